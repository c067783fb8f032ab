// The verification's own steps: which objects of a drill map stay to be held
// against the outline, and the roles the read-back gives the package's files.
#include "kv-fab/verify.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-geom/shapes.hpp"

namespace kv_fab {
namespace {

using kv_gerber::X2Attribute;

TEST(KeepProfileObjects, OnlyProfileObjectsStayInOrder) {
  kv_gerber::GerberImage image;
  image.attribute_sets = {{},
                          {X2Attribute{".AperFunction", {"Profile"}}},
                          {X2Attribute{".AperFunction", {"OtherDrill", "x"}}},
                          {X2Attribute{".N", {"GND"}}, X2Attribute{".AperFunction", {"Profile"}}}};
  // Profile, another function, none, Profile (its function after another attribute).
  for (std::uint32_t set : {1u, 2u, 0u, 3u}) {
    kv_gerber::ImageObject o;
    o.attribute_set = set;
    o.position = {set, 0};
    image.objects.push_back(o);
  }
  keep_profile_objects(image.objects, image);
  ASSERT_EQ(image.objects.size(), 2u);
  EXPECT_EQ(image.objects[0].attribute_set, 1u);
  EXPECT_EQ(image.objects[1].attribute_set, 3u);

  kv_gerber::GerberImage plain;
  plain.objects.resize(3);
  plain.attribute_sets = {{X2Attribute{".N", {"a"}}}};
  keep_profile_objects(plain.objects, plain);
  EXPECT_TRUE(plain.objects.empty());
}

TEST(FabFileTexts, PlannedFabricationFilesWithAnEntryInPlanOrder) {
  const std::vector<ArchiveEntry> entries = {{"b.ipc", "netlist"}, {"b.GTL", "top"}, {"b.GTL", "second"},
                                             {"b.GKO", "outline"}, {"b-BOM.csv", "bom"}};
  std::vector<const ArchiveEntry*> texts;
  for (const ArchiveEntry& e : entries) texts.push_back(&e);
  const std::vector<PlannedFile> plan = {{PackageFileKind::BottomCopper, "b.GBL"},  // no entry
                                         {PackageFileKind::TestNetlist, "b.ipc"},
                                         {PackageFileKind::TopCopper, "b.GTL"},  // the first entry of the name
                                         {PackageFileKind::BillOfMaterials, "b-BOM.csv"},  // not a fab file
                                         {PackageFileKind::BoardOutline, "b.gko"}};  // names match byte for byte
  const std::vector<FabFileText> got = fab_file_texts(plan, texts);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "b.ipc");
  EXPECT_EQ(got[0].kind, PackageFileKind::TestNetlist);
  EXPECT_EQ(got[0].text, "netlist");
  EXPECT_EQ(got[1].name, "b.GTL");
  EXPECT_EQ(got[1].kind, PackageFileKind::TopCopper);
  EXPECT_EQ(got[1].text, "top");
  EXPECT_TRUE(fab_file_texts(plan, {}).empty());
}

std::string gerber(std::string_view function) {
  std::string text = "%FSLAX46Y46*%\n%MOMM*%\n";
  if (!function.empty()) text += "%TF.FileFunction," + std::string(function) + "*%\n";
  text += "%ADD10C,0.1*%\nD10*\nX0Y0D02*\nX1000000Y0D01*\nM02*\n";
  return text;
}

TEST(ReadBackFiles, RolesFromAttributesElseNames) {
  using kv_gerber::FileRole;
  using kv_gerber::RoleKind;
  const std::string mask = gerber("Soldermask,Bot"), named = gerber(""), inner = gerber("Copper,L4,Bot");
  const std::string drill = "M48\nMETRIC\nT1C0.300\n%\nT1\nX1.0Y1.0\nM30\n";
  const std::vector<FabFileText> files = {{"b.GTL", PackageFileKind::TopCopper, mask},
                                          {"b.GBL", PackageFileKind::BottomCopper, named},
                                          {"b.G1", PackageFileKind::InnerCopper1, inner},
                                          {"b-NPTH.drl", PackageFileKind::NonPlatedHoles, drill}};
  auto read = read_back_files(files);
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->size(), 4u);
  EXPECT_EQ((*read)[0].role, (FileRole{RoleKind::SolderMask, 1, 0, 0}));  // the attribute, not the name
  // Without an attribute the name decides, on the copper count the attributes name (4 here).
  EXPECT_EQ((*read)[1].role, (FileRole{RoleKind::Copper, 0, 4, 0}));
  EXPECT_EQ((*read)[3].role, (FileRole{RoleKind::Drill, 0, 1, 4}));

  const std::vector<FabFileText> broken = {{"b.GTL", PackageFileKind::TopCopper, mask},
                                           {"b.GBL", PackageFileKind::BottomCopper, "%FSLAX46Y46*%\n%MOMM*%\nX0Y0D03"}};
  read = read_back_files(broken);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().starts_with("b.GBL: ")) << read.error();
}

}  // namespace
}  // namespace kv_fab

namespace kv_fab {
namespace {

// A 10 x 10 mm square read back moved along x: the widest difference against
// the tolerance, and where the finding puts it on a board and on a panel.
TEST(CompareWithBoard, ToleranceAndPlace) {
  const auto square = [](kv_geom::Coord x) {
    return *kv_geom::PolygonSet::rect(kv_geom::CenteredRect{{x + 5'000'000, 5'000'000}, 10'000'000, 10'000'000});
  };
  struct Case {
    const char* what;
    kv_geom::Coord shift;
    bool panel;
    std::string message;  // empty: no finding
    bool placed;
  };
  const std::vector<Case> cases = {
      {"within the tolerance", 1'000, false, "", false},
      // The width is found to a sixteenth of the tolerance: 1,200 nm is surely beyond it.
      {"beyond it", 1'200, false, "The Top copper (a.gtl) differs from the board by up to 0.001 mm near (", true},
      {"on a panel's frame", 20'000, true,
       "The Top copper (a.gtl) differs from the board by up to 0.020 mm on the panel's frame near (", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FabPlan plan;
    // The board sits away from the square, so the difference lies on the frame.
    if (c.panel) plan.panel_boards = {PanelBoard{1, {}, kv_geom::Rect{50'000'000, 50'000'000, 60'000'000, 60'000'000}}};
    std::vector<PackageFinding> findings;
    compare_with_board(plan, "Top copper", "a.gtl", square(0), square(c.shift), 1'000, PackageCheck::Layer, findings);
    if (c.message.empty()) {
      EXPECT_TRUE(findings.empty()) << findings.front().message;
      continue;
    }
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_TRUE(findings[0].message.starts_with(c.message)) << findings[0].message;
    EXPECT_TRUE(findings[0].message.ends_with(": the file isn't the board.")) << findings[0].message;
    EXPECT_EQ(findings[0].at.has_value(), c.placed);
    EXPECT_EQ(findings[0].check, PackageCheck::Layer);
    EXPECT_EQ(findings[0].severity, Severity::Error);
    EXPECT_EQ(findings[0].file, "a.gtl");
  }
}

}  // namespace
}  // namespace kv_fab
