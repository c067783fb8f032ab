// The package read-me.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-fab/readme.hpp"

namespace kv_fab {
namespace {

using K = PackageFileKind;

TEST(Readme, FieldPadding) {
  EXPECT_EQ(readme_field("Thickness", "1.6 mm"), "Thickness:       1.6 mm");
  EXPECT_EQ(readme_field("Surface finish", "OSP (osp)"), "Surface finish:  OSP (osp)");
  EXPECT_EQ(readme_field("Sixteen letters!", "x"), "Sixteen letters!:x");  // 17 with its colon: no pad
  EXPECT_EQ(readme_field("Seventeen letters", "x"), "Seventeen letters:x");
  EXPECT_EQ(readme_field("", "x"), ":                x");
}

TEST(Readme, CopperWeights) {
  EXPECT_EQ(copper_weight_text(1), "1 oz (35 um)");
  EXPECT_EQ(copper_weight_text(0.5), "0.5 oz (17.5 um)");
  EXPECT_EQ(copper_weight_text(2), "2 oz (70 um)");
  EXPECT_EQ(copper_weight_text(1.25), "1.25 oz (43.8 um)");  // 43.75 to one place, ties to even
}

TEST(Readme, SurfaceFinishes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"osp", "OSP (osp)"},
      {"enig", "ENIG (enig)"},
      {"enepig", "ENEPIG (enepig)"},
      {"hasl", "HASL (with lead) (hasl)"},
      {"hasl-lead-free", "lead-free HASL (hasl-lead-free)"},
      {"immersion-silver", "immersion silver (immersion-silver)"},
      {"immersion-tin", "immersion tin (immersion-tin)"},
      {"hard-gold", "hard gold (hard-gold)"},
      {"Immersion-Gold", "Immersion-Gold"},  // unknown codes as they are, exact case compared
      {"ENIG", "ENIG"},
      {"gold \xC2\xB5", "gold u"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(surface_finish_text(code), text) << code;
}

TEST(Readme, FileDescriptions) {
  const kv_fabs::DrillFormat mm{};
  kv_fabs::DrillFormat inch_g85;
  inch_g85.units = kv_fabs::DrillUnits::Inch;
  inch_g85.slots = kv_fabs::SlotStyle::G85;
  struct Case {
    K kind;
    std::uint32_t layers;
    const kv_fabs::DrillFormat* drill;
    bool slots;
    std::string text;
  };
  const std::vector<Case> cases = {
      {K::TopCopper, 2, &mm, false, "Gerber X2, Copper,L1,Top"},
      {K::BottomCopper, 4, &mm, false, "Gerber X2, Copper,L4,Bot"},
      {K::InnerCopper1, 4, &mm, false, "Gerber X2, Copper,L2,Inr"},
      {K::InnerCopper1, 2, &mm, false, ""},  // a 2-layer board has no such file
      {K::TopSolderMask, 2, &mm, false, "Gerber X2, Soldermask,Top"},
      {K::BoardOutline, 2, &mm, false, "Gerber X2, Profile,NP"},
      {K::DrillMap, 2, &mm, false, "Gerber X2, Drillmap"},
      {K::PlatedHoles, 2, &mm, false, "Excellon, millimeters"},
      {K::PlatedHoles, 2, &mm, true, "Excellon, millimeters, routed slots"},
      {K::NonPlatedHoles, 2, &inch_g85, true, "Excellon, inches, G85 slots"},
      {K::NonPlatedHoles, 2, &inch_g85, false, "Excellon, inches"},
      {K::TestNetlist, 2, &mm, false, "IPC-D-356A"},
      {K::ReadMe, 2, &mm, false, "this file"},
      {K::BillOfMaterials, 2, &mm, false, ""},
      {K::PickAndPlace, 2, &mm, false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe_package_file(c.kind, c.layers, *c.drill, c.slots), c.text) << title(c.kind);
}

}  // namespace
}  // namespace kv_fab
