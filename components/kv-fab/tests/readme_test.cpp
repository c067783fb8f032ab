// The package read-me.
#include <gtest/gtest.h>

#include <algorithm>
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

kv_fabs::Stackup stackup(std::string id, std::string name) {
  kv_fabs::Stackup s;
  s.id = std::move(id);
  s.name = std::move(name);
  return s;
}

struct Fixture {
  kv_fabs::Profile profile;
  kv_fabs::Process process;
  OrderForm order;
  ReadmeInput input;
  Fixture() {
    profile.id = "demo";
    profile.name = "DemoFab";
    profile.upload.page = "https://demo.example/upload";
    process.id = "std2";
    process.name = "Standard";
    process.layers = 2;
    order.options = kv_fabs::Options{.thickness = 1.6, .outer_copper = 1, .inner_copper = 0.5, .mask = "matte-black",
                                     .silk = "white", .finish = "hasl-lead-free", .castellated = false};
    order.quantity = 5;
    input.process = {&profile, &process};
    input.order = &order;
    input.board = "Demo";
    input.version = "1.2.3";
    input.created = "2026-01-02T03:04:05Z";
    input.outline = kv_geom::Rect{.min_x = 10'000'000, .min_y = 5'000'000, .max_x = 60'000'000, .max_y = 35'000'000};
    input.files.archive = {{K::TopCopper, "Demo-F_Cu.gbr"}, {K::PlatedHoles, "Demo-PTH.drl"}, {K::ReadMe, "README.txt"}};
  }
};

std::vector<std::string> readme_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
    lines.push_back(text.substr(from, end - from));
  if (from != text.size()) lines.push_back("no CRLF after: " + text.substr(from));
  return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(WriteReadme, BareTwoLayerBoard) {
  Fixture f;
  const std::string text = write_readme(f.input);
  EXPECT_EQ(text,
            "Demo\r\n"
            "====\r\n"
            "\r\n"
            "Fabrication files for DemoFab, written by Korvane 1.2.3 on 2026-01-02T03:04:05Z.\r\n"
            "\r\n"
            "Order\r\n"
            "-----\r\n"
            "Process:         DemoFab Standard (std2)\r\n"
            "Copper layers:   2\r\n"
            "Board size:      50.00 x 30.00 mm\r\n"
            "Thickness:       1.6 mm\r\n"
            "Outer copper:    1 oz (35 um)\r\n"
            "Solder mask:     matte black\r\n"
            "Silkscreen:      white\r\n"
            "Surface finish:  lead-free HASL (hasl-lead-free)\r\n"
            "Quantity:        5 boards\r\n"
            "Assembly:        none (bare boards)\r\n"
            "\r\n"
            "Files\r\n"
            "-----\r\n"
            "Demo-F_Cu.gbr  Top copper (Gerber X2, Copper,L1,Top)\r\n"
            "Demo-PTH.drl   Plated holes (Excellon, millimeters)\r\n"
            "README.txt     Read me (this file)\r\n"
            "\r\n"
            "Notes\r\n"
            "-----\r\n"
            "- Every file measures from one origin: the board outline's lower-left corner.\r\n"
            "- Gerber X2 (Ucamco Gerber Layer Format Specification 2026.05), millimeters, format 4.6; each file's "
            "attributes say what it is.\r\n"
            "- Plated and non-plated holes are in separate drill files; sizes are finished hole sizes.\r\n"
            "- Upload: https://demo.example/upload\r\n");
}

TEST(WriteReadme, TitleStackupStencilAndCastellation) {
  Fixture f;
  f.input.board = "\xC3\xA9\xC3\xA9";
  f.input.copper_layers = 4;
  f.order.stencil = true;
  f.order.options.castellated = true;
  f.order.options.finish = "Immersion-Gold";
  f.input.created.reset();
  auto lines = readme_lines(write_readme(f.input));
  EXPECT_EQ(lines[0], "??");
  EXPECT_EQ(lines[1], "==");
  EXPECT_EQ(lines[3], "Fabrication files for DemoFab, written by Korvane 1.2.3.");
  EXPECT_TRUE(has_line(lines, "Inner copper:    0.5 oz (17.5 um)"));
  EXPECT_TRUE(has_line(lines, "Stackup:         the fab's standard stackup for this thickness and copper"));
  EXPECT_TRUE(has_line(lines, "Castellated:     yes"));
  EXPECT_TRUE(has_line(lines, "Surface finish:  Immersion-Gold"));
  EXPECT_TRUE(has_line(lines, "Stencil:         yes (from the paste layers)"));

  f.input.board.clear();
  f.input.stackup = stackup("JLC04161H-7628", "JLC04161H-7628 (1.6 mm, 7628 under the outer layers)");
  lines = readme_lines(write_readme(f.input));
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "=");
  EXPECT_TRUE(has_line(lines, "Stackup:         JLC04161H-7628 (1.6 mm, 7628 under the outer layers)"));
  f.input.stackup = stackup("S4", "Four layers");
  EXPECT_TRUE(has_line(readme_lines(write_readme(f.input)), "Stackup:         Four layers (S4)"));

  f.input.copper_layers = 2;
  lines = readme_lines(write_readme(f.input));
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Stackup"); }));
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Inner"); }));
}

}  // namespace
}  // namespace kv_fab
