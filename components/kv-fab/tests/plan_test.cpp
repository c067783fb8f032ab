// The fabrication plan on hand-made boards: what stops it, the board and the
// panel it lays out, the files it lists, its findings in step order, and where
// a point of the package's files lies in the findings' words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kv-fab/plan.hpp"
#include "kv-fab/text.hpp"
#include "kv-fab/tests/plan_board.hpp"
#include "kv-fabs/process.hpp"

namespace kv_fab {
namespace {

using kv_geom::Point;

BomLine bom_line(std::vector<std::string> designators, std::optional<std::string> lcsc, std::optional<std::string> mpn) {
  BomLine line;
  line.designators = std::move(designators);
  line.lcsc = std::move(lcsc);
  line.mpn = std::move(mpn);
  return line;
}

TEST(PlanBuilders, DesignatorsWithoutPartNumber) {
  const std::vector<BomLine> lines = {bom_line({"C1", "C2"}, std::nullopt, "GRM155"),
                                      bom_line({"R1"}, "C25744", std::nullopt), bom_line({"U1"}, "", std::nullopt),
                                      bom_line({"J1", "J2"}, std::nullopt, std::nullopt)};
  struct Case {
    bool by_lcsc;
    std::vector<std::string> want;  // line order, flattened; an empty number counts as one
  };
  const std::vector<Case> cases = {
      {true, {"C1", "C2", "J1", "J2"}},
      {false, {"R1", "U1", "J1", "J2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(designators_without_part_number(lines, c.by_lcsc), c.want) << c.by_lcsc;
  EXPECT_TRUE(designators_without_part_number({}, true).empty());
}

TEST(PlanBuilders, DesignatorCaseKeys) {
  const std::vector<BomLine> lines = {bom_line({"r1", "Rz9"}, std::nullopt, std::nullopt),
                                      bom_line({"\xc3\xa9" "c1", "a_b-{}"}, std::nullopt, std::nullopt)};
  const auto keys = designator_case_keys(lines);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"R1", "r1"}, {"RZ9", "Rz9"}, {"\xc3\xa9" "C1", "\xc3\xa9" "c1"}, {"A_B-{}", "a_b-{}"}};
  ASSERT_EQ(keys.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(keys[i].first, want[i].first) << i;
    EXPECT_EQ(keys[i].second, want[i].second) << i;
  }
  // The designator is the line's own text, not a copy.
  EXPECT_EQ(keys[1].second.data(), lines[0].designators[1].data());
}

TEST(PlanBuilders, PanelCopiesInMm) {
  std::vector<PanelCopy> copies(3);
  copies[0] = {.offset_x = 0, .offset_y = 0, .number = 1};
  copies[1] = {.offset_x = 12'345'678, .offset_y = -1, .number = 2};
  copies[2] = {.offset_x = std::numeric_limits<std::int64_t>::min(), .offset_y = 5'000'000, .number = 7};
  EXPECT_EQ(panel_copies_in_mm(copies),
            (std::vector<PanelCopyMm>{{1, 0.0, 0.0}, {2, 12.345678, -0.000001}, {7, -9223372036854.775808, 5.0}}));
  EXPECT_TRUE(panel_copies_in_mm({}).empty());
}

TEST(DescribePlace, SingleBoard) {
  struct Case {
    Point origin, point;
    std::string text;
    std::array<double, 2> at;
  };
  const std::vector<Case> cases = {
      {{10'000'000, 5'000'000}, {1'234'567, 0}, "near (11.235, 5.000) mm", {11.234567, 5}},
      {{0, 0}, {-1'500, -499}, "near (-0.002, 0.000) mm", {-0.0015, -0.000499}},  // halves away from zero; no "-0"
      {{0, 0}, {999'999'500, 1}, "near (1000.000, 0.000) mm", {999.9995, 0.000001}},
  };
  for (const auto& c : cases) {
    const Place p = describe_place(c.origin, {}, c.point);
    EXPECT_EQ(p.text, c.text);
    ASSERT_TRUE(p.at.has_value());
    EXPECT_DOUBLE_EQ((*p.at)[0], c.at[0]);
    EXPECT_DOUBLE_EQ((*p.at)[1], c.at[1]);
  }
  // The shift by the origin saturates.
  const auto high = std::numeric_limits<kv_geom::Coord>::max();
  EXPECT_EQ(describe_place({high, 0}, {}, {high, 0}).text, "near (9223372036854.776, 0.000) mm");
  const auto low = std::numeric_limits<kv_geom::Coord>::min();
  EXPECT_EQ(describe_place({low, 0}, {}, {-1, 0}).text, "near (-9223372036854.776, 0.000) mm");
}

TEST(DescribePlace, PanelBoardsAndFrame) {
  // Two boards side by side, 20 x 10 mm each, from (5, 5) mm with a 2 mm gap.
  const std::vector<PanelBoard> boards = {
      {.number = 1, .offset = {5'000'000, 5'000'000}, .box = {5'000'000, 5'000'000, 25'000'000, 15'000'000}},
      {.number = 2, .offset = {27'000'000, 5'000'000}, .box = {27'000'000, 5'000'000, 47'000'000, 15'000'000}},
  };
  EXPECT_EQ(describe_place({}, boards, {30'000'000, 6'000'000}),
            (Place{"on board 2 near (3.000, 1.000) mm", std::array<double, 2>{3, 1}}));
  // An edge shared by the box counts; the first board holding it wins.
  EXPECT_EQ(describe_place({}, boards, {25'000'000, 15'000'000}).text, "on board 1 near (20.000, 10.000) mm");
  EXPECT_EQ(describe_place({}, boards, {26'000'000, 6'000'000}),
            (Place{"on the panel's frame near (26.000, 6.000) mm from its lower-left corner", std::nullopt}));
}


// ---- plan_fabrication ----

using testing::MM;
using testing::PlanBoard;

kv_fabs::ProcessRef plan_process(std::string_view key) { return *kv_fabs::find_process(key); }

PlanBoard plan_board_for(std::string_view key, std::uint32_t layers = 2) {
  return testing::process_board(key, layers);
}

// A through-hole part J1 with one plated pad hole of 1 mm at (20, 20) mm.
void add_through_hole_part(PlanBoard& b) {
  const std::size_t j1 = b.part("j1", "J1", "PinHeader_1x01", {20, 20});
  kv_board::BoardPad& pad = b.pad(j1, "1", {0, 0}, {2, 2}, true);
  kv_board::BoardHole hole = *pad.hole;
  hole.owner = {kv_board::HoleOwner::Kind::Pad, b.board.pads.size() - 1};
  b.board.holes.push_back(hole);
}

FabOrder plan_order_for(std::string_view key) {
  FabOrder order;
  order.form.process = std::string(key);
  order.form.options = kv_fabs::default_options(plan_process(key));
  order.form.quantity = 5;
  order.process = plan_process(key);
  return order;
}

PackageInput input_of(const PlanBoard& b, std::string name = "My board") {
  return PackageInput{.board_name = std::move(name), .fab = b.input()};
}

std::vector<std::string> plan_messages(const FabPlan& plan) {
  std::vector<std::string> out;
  for (const PackageFinding& f : plan.findings) out.push_back(f.message);
  return out;
}

std::vector<PackageFileKind> plan_kinds(const std::vector<PlannedFile>& files) {
  std::vector<PackageFileKind> out;
  for (const PlannedFile& f : files) out.push_back(f.kind);
  return out;
}

TEST(PlanFabrication, StopsAtAMissingOutlineWhateverElseIsWrong) {
  PlanBoard b = plan_board_for("jlcpcb/2-layer");
  b.board.outline = {};
  b.board.zones.emplace_back();  // unfilled zones and a 4-layer process are only findings
  const FabOrder order = plan_order_for("jlcpcb/4-layer");
  auto plan = plan_fabrication(input_of(b), order);
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().message, "The board has no outline: give it one before ordering.");
  EXPECT_EQ(plan.error().kind, FabError::Kind::Design);
}

TEST(PlanFabrication, SingleBoardOriginCopiesAndNames) {
  const PlanBoard b = plan_board_for("jlcpcb/2-layer");
  const FabOrder order = plan_order_for("jlcpcb/2-layer");
  auto plan = plan_fabrication(input_of(b), order);
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  EXPECT_EQ(plan->origin, (Point{10 * MM, 5 * MM}));
  EXPECT_EQ(plan->copies, (std::vector<BoardCopy>{{-10 * MM, -5 * MM, 1}}));
  EXPECT_EQ(plan->board_size, (std::array<double, 2>{50, 40}));
  EXPECT_EQ(plan->base_name, "My board");
  EXPECT_EQ(plan->archive_name, "My-board-gerbers.zip");
  EXPECT_EQ(plan->layer_count, 2u);
  EXPECT_FALSE(plan->panel.has_value());
  EXPECT_FALSE(plan->assembly.has_value());
  EXPECT_EQ(plan->order, &order);
  // No holes: no drill files and no drill map; no stencil or assembly: no paste.
  EXPECT_EQ(plan_kinds(plan->files.archive),
            (std::vector<PackageFileKind>{PackageFileKind::TopCopper, PackageFileKind::BottomCopper,
                                          PackageFileKind::TopSolderMask, PackageFileKind::BottomSolderMask,
                                          PackageFileKind::TopSilkscreen, PackageFileKind::BottomSilkscreen,
                                          PackageFileKind::BoardOutline}));
  EXPECT_EQ(plan->files.beside, (std::vector<PlannedFile>{{PackageFileKind::ReadMe, "My-board-README.txt"}}));
  EXPECT_EQ(plan->expected_nets.job, "My board");
  EXPECT_EQ(describe_place(*plan, {0, 0}).text, "near (10.000, 5.000) mm");

  FabOrder stencil = plan_order_for("jlcpcb/2-layer");
  stencil.form.stencil = true;
  plan = plan_fabrication(input_of(b), stencil);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->files.archive[6].kind, PackageFileKind::TopPaste);
  EXPECT_EQ(plan->files.archive[7].kind, PackageFileKind::BottomPaste);
}

// A single-sided board has no plating: its part holes are planned as
// non-plated so that a drill file holds them (a plated-holes file isn't made
// for one copper layer, so plated holes would be drilled by no file).
TEST(PlanFabrication, OneLayerBoardDrillsEveryHoleNonPlated) {
  struct Case {
    std::string_view process;
    std::uint32_t layers;
    bool plated;
    std::vector<PackageFileKind> drill_files;
  };
  const std::vector<Case> cases = {
      {"jlcpcb/1-layer", 1, false, {PackageFileKind::NonPlatedHoles, PackageFileKind::DrillMap}},
      {"jlcpcb/2-layer", 2, true, {PackageFileKind::PlatedHoles, PackageFileKind::DrillMap}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.process);
    PlanBoard b = plan_board_for(c.process, c.layers);
    add_through_hole_part(b);
    const FabOrder order = plan_order_for(c.process);
    auto plan = plan_fabrication(input_of(b), order);
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    ASSERT_EQ(plan->artwork.drills.size(), 1u);
    EXPECT_EQ(plan->artwork.drills[0].plated, c.plated);
    std::vector<PackageFileKind> drills;
    for (const PlannedFile& f : plan->files.archive)
      if (f.kind >= PackageFileKind::PlatedHoles && f.kind <= PackageFileKind::DrillMap) drills.push_back(f.kind);
    EXPECT_EQ(drills, c.drill_files);
    // The board itself keeps its plated hole.
    EXPECT_TRUE(b.board.holes[0].plated);
  }
}

TEST(PlanFabrication, BoardFindingsInStepOrder) {
  PlanBoard b = plan_board_for("jlcpcb/2-layer");
  b.board.zones.emplace_back();
  FabOrder order = plan_order_for("jlcpcb/4-layer");
  order.form.stackup = "no-such";
  auto plan = plan_fabrication(input_of(b), order);
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  const std::string name = plan_process("jlcpcb/4-layer").process->name;
  const std::vector<std::string> got = plan_messages(*plan);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], "JLCPCB " + name + " makes 4-layer boards, and this board has 2: choose a 2-layer process.");
  EXPECT_EQ(got[1], "The board's zones aren't filled, so its pours would be missing: fill them before ordering.");
  EXPECT_EQ(got.back(), "JLCPCB " + name + " doesn't build the stackup no-such: choose JLC04161H-7628, or leave it "
                                           "to the options.");
  EXPECT_EQ(plan->findings[0].check, PackageCheck::Board);
  EXPECT_EQ(plan->findings.back().check, PackageCheck::Order);
  for (const PackageFinding& f : plan->findings) EXPECT_FALSE(f.at.has_value());
}

TEST(PlanFabrication, StackupAdvice) {
  struct Case {
    std::vector<std::string> listed;
    std::string advice;
  };
  const std::vector<Case> cases = {
      {{}, "leave the stackup to the fab"},
      {{"a"}, "choose a, or leave it to the options"},
      {{"a", "b"}, "choose one of a and b, or leave it to the options"},
      {{"a", "b", "c"}, "choose one of a, b and c, or leave it to the options"},
  };
  const PlanBoard b = plan_board_for("jlcpcb/2-layer");
  for (const Case& c : cases) {
    kv_fabs::Profile profile = *plan_process("jlcpcb/2-layer").profile;
    kv_fabs::Process proc = *plan_process("jlcpcb/2-layer").process;
    proc.stackups = c.listed;
    FabOrder order = plan_order_for("jlcpcb/2-layer");
    order.process = {&profile, &proc};
    order.form.stackup = "x";
    auto plan = plan_fabrication(input_of(b), order);
    ASSERT_TRUE(plan.has_value());
    ASSERT_FALSE(plan->findings.empty());
    EXPECT_EQ(plan->findings.back().message,
              "JLCPCB " + proc.name + " doesn't build the stackup x: " + c.advice + ".");
  }
}

TEST(PlanFabrication, StackupAgainstTheOptions) {
  const PlanBoard b = plan_board_for("jlcpcb/2-layer");
  const kv_fabs::Stackup* listed = kv_fabs::stackups(plan_process("jlcpcb/2-layer")).at(0);
  FabOrder order = plan_order_for("jlcpcb/2-layer");
  order.form.stackup = listed->id;
  order.form.options.thickness = listed->thickness;
  order.form.options.outer_copper = listed->outer_copper + 0.0000005;  // within the tolerance
  auto plan = plan_fabrication(input_of(b), order);
  ASSERT_TRUE(plan.has_value());
  for (const std::string& m : plan_messages(*plan)) EXPECT_EQ(m.find("The stackup"), std::string::npos) << m;

  order.form.options.thickness = listed->thickness + 0.01;
  order.form.options.outer_copper = 2;
  plan = plan_fabrication(input_of(b), order);
  ASSERT_TRUE(plan.has_value());
  const std::vector<std::string> got = plan_messages(*plan);
  const std::string expected = "The stackup " + listed->id + " is " + format_decimal(listed->thickness, 3) +
                               " mm with " + format_decimal(listed->outer_copper, 2) + " oz copper, and the order asks for " +
                               format_decimal(listed->thickness + 0.01, 3) +
                               " mm with 2 oz copper: choose a stackup that matches the options, or change them.";
  EXPECT_NE(std::find(got.begin(), got.end(), expected), got.end()) << expected;
}

TEST(PlanFabrication, UploadDetectionByExtension) {
  kv_fabs::Profile profile = *plan_process("generic/2-layer").profile;
  const kv_fabs::Process* proc = plan_process("generic/2-layer").process;
  kv_fabs::Detection detection;
  detection.drill_extensions = {"drl", "xln"};
  profile.outputs.package.detection = detection;
  profile.outputs.files[kv_fabs::FileKey::Pth] = "{board}-PTH.txt";
  profile.outputs.files[kv_fabs::FileKey::IpcD356] = "{board}.DRL";
  profile.outputs.files[kv_fabs::FileKey::EdgeCuts] = "{board}-outline";
  PlanBoard b = plan_board_for("generic/2-layer");
  add_through_hole_part(b);
  FabOrder order = plan_order_for("generic/2-layer");
  order.process = {&profile, proc};
  auto plan = plan_fabrication(input_of(b, "board"), order);
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  std::vector<PackageFinding> archive;
  for (const PackageFinding& f : plan->findings)
    if (f.check == PackageCheck::Archive) archive.push_back(f);
  ASSERT_EQ(archive.size(), 2u);
  EXPECT_EQ(archive[0].message, "Generic reads drill files by their extension (drl, xln), so it wouldn't take "
                                "board-PTH.txt for one.");
  EXPECT_EQ(archive[0].file, "board-PTH.txt");
  EXPECT_EQ(archive[1].message, "Generic would take board.DRL for a drill file.");
  EXPECT_EQ(archive[1].severity, Severity::Error);

  // A read-me inside the archive counts once only outputs are taken.
  profile.outputs.package.detection->only_outputs = true;
  profile.outputs.package.readme_in_archive = true;
  plan = plan_fabrication(input_of(b, "board"), order);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->files.archive.back(), (PlannedFile{PackageFileKind::ReadMe, "README.txt"}));
  EXPECT_EQ(plan->findings.back().message,
            "Generic's upload takes only layer, drill and netlist files, and README.txt isn't one.");
}

TEST(PlanFabrication, PanelLayout) {
  const PlanBoard b = plan_board_for("jlcpcb/2-layer");
  FabOrder order = plan_order_for("jlcpcb/2-layer");
  order.form.panel = PanelSpec{};
  order.form.panel->columns = 2;
  order.form.panel->rows = 2;
  order.form.panel->separation = VScore{};
  auto plan = plan_fabrication(input_of(b), order);
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  ASSERT_TRUE(plan->panel.has_value());
  EXPECT_EQ(plan->base_name, "My board panel");
  EXPECT_EQ(plan->archive_name, "My-board-panel-gerbers.zip");
  EXPECT_EQ(plan->origin, (Point{0, 0}));
  EXPECT_EQ(plan->board_size, plan->panel->size);
  EXPECT_EQ(plan->artwork, plan->panel->artwork);
  ASSERT_EQ(plan->copies.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(plan->copies[i].offset_x, plan->panel->copies[i].offset_x);
    EXPECT_EQ(plan->copies[i].number, plan->panel->copies[i].number);
  }
  // A point inside copy 2 is on board 2; its lower-left corner lies on the
  // edge copy 1 shares with it (no spacing), and the first copy takes it.
  const PanelCopy& second = plan->panel->copies[1];
  Place place = describe_place(*plan, {20 * MM + second.offset_x, 15 * MM + second.offset_y});
  EXPECT_EQ(place.text, "on board 2 near (20.000, 15.000) mm");
  EXPECT_EQ(place.at, (std::array<double, 2>{20, 15}));
  place = describe_place(*plan, {10 * MM + second.offset_x, 5 * MM + second.offset_y});
  EXPECT_EQ(place.text, "on board 1 near (60.000, 5.000) mm");

  PlanBoard bad = plan_board_for("jlcpcb/2-layer");
  bad.board.minimum.hole_clearance = -1 * MM;
  plan = plan_fabrication(input_of(bad), order);
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().message, "The panel's hole clearance must be a length from 0 to 10 m, not -1 mm.");
}

TEST(PlanFabrication, AssemblyPartChecks) {
  PlanBoard b = plan_board_for("jlcpcb/2-layer");
  for (auto [path, designator] : {std::pair{"r1", "R1"}, std::pair{"r2", "r1"}}) {
    const std::size_t part = b.part(path, designator, "R_0603", {30, 20});
    b.pad(part, "1", {-0.8, 0}, {0.8, 0.9});
    b.pad(part, "2", {0.8, 0}, {0.8, 0.9});
    b.component(path).value = "10k";
  }
  FabOrder order = plan_order_for("jlcpcb/2-layer");
  order.form.assembly = AssemblyForm{{kv_fabs::Side::Top}, std::nullopt};
  auto plan = plan_fabrication(input_of(b), order);
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  ASSERT_TRUE(plan->assembly.has_value());
  const std::vector<std::string> got = plan_messages(*plan);
  const std::string unsourced =
      "R1 and r1 have no LCSC part number, so JLCPCB can't source them: add one to the part's sourcing, or leave "
      "it off and solder it yourself.";
  const std::string cased = "R1 and r1 differ only by case, and fabs upper-case designators: rename one.";
  const auto a = std::find(got.begin(), got.end(), unsourced);
  const auto g = std::find(got.begin(), got.end(), cased);
  ASSERT_NE(a, got.end());
  ASSERT_NE(g, got.end());
  EXPECT_LT(a, g);
  // The assembly documents go beside the archive, before the read-me.
  ASSERT_EQ(plan->files.beside.size(), 3u);
  EXPECT_EQ(plan->files.beside[0].kind, PackageFileKind::BillOfMaterials);
  EXPECT_EQ(plan->files.beside[1].kind, PackageFileKind::PickAndPlace);
  EXPECT_EQ(plan->files.beside[2].kind, PackageFileKind::ReadMe);
  // Assembly asks for the paste layers.
  EXPECT_NE(std::find(plan_kinds(plan->files.archive).begin(), plan_kinds(plan->files.archive).end(),
                      PackageFileKind::TopPaste),
            plan_kinds(plan->files.archive).end());

  kv_fabs::Profile bare = *plan_process("jlcpcb/2-layer").profile;
  bare.assembly.reset();
  order.process = {&bare, plan_process("jlcpcb/2-layer").process};
  plan = plan_fabrication(input_of(b), order);
  ASSERT_TRUE(plan.has_value());
  EXPECT_FALSE(plan->assembly.has_value());
  EXPECT_EQ(plan->findings.back().message,
            "JLCPCB doesn't assemble boards: order bare boards, or choose a fab that does.");
  EXPECT_EQ(plan->files.beside.size(), 1u);
}

}  // namespace
}  // namespace kv_fab
