// The assembly plan on hand-made boards: which parts land in which list, how
// lines merge and sort, the rows' centres and angles under the houses' rules,
// the counts, the panel plan and the part figures.
#include "kv-fab/assembly_plan.hpp"

#include <gtest/gtest.h>

#include <random>

#include "kv-fab/rows.hpp"
#include "kv-fab/tests/plan_board.hpp"
#include "kv-fabs/price.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/codec.hpp"

namespace kv_fab {
namespace {

using kv_fabs::Side;
using testing::MM;
using testing::PlanBoard;

const AssemblyForm TOP{{Side::Top}, std::nullopt};
const AssemblyForm BOTH{{Side::Top, Side::Bottom}, std::string("standard")};

kv_fabs::Profile profile_with(kv_fabs::Rotation rotation) {
  kv_fabs::Profile p;
  p.id = "test";
  p.assembly.emplace();
  p.assembly->rotation = std::move(rotation);
  return p;
}

const kv_fabs::Profile& generic() { return *kv_fabs::find_profile("generic"); }
const kv_fabs::Profile& assembly_plan_jlcpcb() { return *kv_fabs::find_profile("jlcpcb"); }

std::vector<std::string> designators_of(const std::vector<LeftOff>& list) {
  std::vector<std::string> out;
  for (const auto& l : list) out.push_back(l.designator);
  return out;
}

// A two-pad chip part.
std::size_t chip(PlanBoard& b, std::string path, std::string designator, std::string footprint,
                 std::array<double, 2> at, double rotation = 0, bool bottom = false) {
  const auto p = b.part(std::move(path), std::move(designator), std::move(footprint), at,
                        rotation, bottom);
  b.pad(p, "1", {-0.5, 0}, {0.6, 0.5});
  b.pad(p, "2", {0.5, 0}, {0.6, 0.5});
  return p;
}

TEST(AssemblyPlanLists, WhereEachPartGoes) {
  PlanBoard b;
  chip(b, "r1", "R1", "R_0402", {5, 5});
  chip(b, "r2", "R2", "R_0402", {10, 5});
  b.component("r2").dnp = true;
  chip(b, "r3", "R3", "R_0402", {15, 5});
  b.assembly.exclude.push_back(*kv_model::parse_part_path("r3"));
  chip(b, "q1", "Q1", "R_0402", {20, 5}, 0, true);  // bottom, only the top asked for
  const auto j1 = b.part("j1", "J1", "PinHeader", {25, 5});
  b.pad(j1, "1", {0, 0}, {1.7, 1.7}, true);
  b.pad(j1, "2", {2.54, 0}, {1.7, 1.7}, true);
  chip(b, "r4", "R4", "R_0402", {30, 5});
  b.board.parts.back().placed = false;  // beside the board
  chip(b, "r5", "R5", "R_0402", {35, 5});
  b.board.parts.back().exclude_from_bom = true;
  b.board.parts.back().exclude_from_position = true;
  chip(b, "r6", "R6", "R_0402", {40, 5});
  b.board.parts.back().exclude_from_bom = true;
  chip(b, "r7", "R7", "R_0402", {45, 5});
  b.board.parts.back().exclude_from_position = true;
  chip(b, "r8", "R8", "R_0402", {5, 10});
  b.board.parts.back().exclude_from_bom = true;
  b.board.parts.back().do_not_place = true;
  chip(b, "r_led", "", "R_0402", {10, 10});  // listed under its path

  const auto plan = plan_assembly(b.input(), TOP, 5, generic(), {0, 0}, false);
  std::vector<std::string> rows;
  for (const auto& r : plan.rows) rows.push_back(r.designator);
  EXPECT_EQ(rows, (std::vector<std::string>{"R1", "R6", "r_led"}));
  ASSERT_EQ(plan.bom.size(), 1u);  // R1, R7 and r_led share value and footprint
  EXPECT_EQ(plan.bom[0].designators, (std::vector<std::string>{"R1", "R7", "r_led"}));
  ASSERT_EQ(plan.dnp.size(), 1u);
  EXPECT_EQ(plan.dnp[0].designators, (std::vector<std::string>{"R2"}));
  EXPECT_EQ(plan.left_off, (std::vector<LeftOff>{{"J1", LeaveReason::ThroughHole},
                                                  {"Q1", LeaveReason::Side},
                                                  {"R2", LeaveReason::Dnp},
                                                  {"R3", LeaveReason::Excluded},
                                                  {"R8", LeaveReason::Dnp}}));
  ASSERT_EQ(plan.hand_soldered.size(), 3u);
  EXPECT_EQ(plan.hand_soldered[0].reason, LeaveReason::Excluded);
  EXPECT_EQ(plan.hand_soldered[0].line.designators, (std::vector<std::string>{"R3"}));
  EXPECT_EQ(plan.hand_soldered[1].reason, LeaveReason::Side);
  EXPECT_EQ(plan.hand_soldered[2].reason, LeaveReason::ThroughHole);
  EXPECT_EQ(plan.hand_soldered[2].line.mount, "THT");
  EXPECT_EQ(plan.smt_joints, 8u);  // R1, R6, R7, r_led
  EXPECT_EQ(plan.tht_joints, 0u);
  EXPECT_EQ(plan.placements, 3u);
  EXPECT_EQ(plan.extended_lines, 1u);  // no class counts as extended
  EXPECT_EQ(plan.sides, (std::vector<Side>{Side::Top}));
  EXPECT_EQ(plan.board_size, (std::array<double, 2>{50, 40}));
  EXPECT_EQ(plan.quantity, 5u);
  EXPECT_EQ(plan.service, "");
}

TEST(AssemblyPlanLines, SameLcscNumberOneLineTheHighestRatedValue) {
  PlanBoard b;
  const std::array<std::pair<const char*, const char*>, 4> caps = {
      {{"c1525", "100nF 16V"}, {"C1525", "100nF 16V"}, {"c1525", "100nF 50V X7R"},
       {"c1525", "100nF 16V"}}};
  for (std::size_t i = 0; i < caps.size(); ++i) {
    const std::string path = "c" + std::to_string(i + 1);
    chip(b, path, "C" + std::to_string(i + 1), i % 2 ? "C_0603" : "C_0402",
         {5.0 + 5.0 * double(i), 5});
    auto& c = b.component(path);
    c.sourcing.lcsc = caps[i].first;
    c.value = caps[i].second;
    c.title = i == 2 ? "Capacitor 50V" : "Capacitor";
    c.sourcing.jlc = kv_library::JlcClass::basic;
  }
  const auto plan = plan_assembly(b.input(), TOP, 1, generic(), {0, 0}, true);
  ASSERT_EQ(plan.bom.size(), 1u);
  EXPECT_EQ(plan.bom[0].designators, (std::vector<std::string>{"C1", "C2", "C3", "C4"}));
  EXPECT_EQ(plan.bom[0].value, "100nF 50V X7R");
  EXPECT_EQ(plan.bom[0].description, "Capacitor 50V");
  EXPECT_EQ(plan.bom[0].lcsc, "c1525");  // the first part's, never changed
  EXPECT_EQ(plan.basic_lines, 1u);
  EXPECT_EQ(plan.extended_lines, 0u);
}

TEST(AssemblyPlanLines, WithoutNumbersTheSixPartKey) {
  PlanBoard b;
  chip(b, "r1", "R1", "R_0402", {5, 5});
  chip(b, "r2", "R2", "R_0603", {10, 5});
  chip(b, "r3", "R3", "R_0402", {15, 5});
  chip(b, "r10", "R10", "R_0402", {20, 5});
  chip(b, "c12", "C12", "C_0402", {25, 5});
  chip(b, "c3", "C3", "C_0402", {30, 5});
  for (const char* p : {"r1", "r2", "r3", "r10"}) b.component(p).value = "10k";
  for (const char* p : {"c12", "c3"}) b.component(p).value = "1uF";
  b.component("r3").sourcing.manufacturer = "Yageo";
  const auto plan = plan_assembly(b.input(), TOP, 1, generic(), {0, 0}, true);
  std::vector<std::vector<std::string>> lines;
  for (const auto& l : plan.bom) lines.push_back(l.designators);
  EXPECT_EQ(lines, (std::vector<std::vector<std::string>>{
                       {"C3", "C12"}, {"R1", "R10"}, {"R2"}, {"R3"}}));
}

// ---- rows ----

struct AngleCase {
  const char* what;
  double rotation;
  bool bottom;
  std::optional<kv_fabs::BottomAngles> rule;
  double placed;
  double written;
  std::uint8_t bottom_code;
};

TEST(AssemblyPlanRows, AnglesUnderTheBottomRule) {
  const std::vector<AngleCase> cases = {
      {"top at -90", -90, false, std::nullopt, 270, 270, 2},
      {"a hair under a turn", 359.9999999995, false, std::nullopt, 0, 0, 2},
      {"bottom from below", 30, true, kv_fabs::BottomAngles::FromBelow, 150, 30, 1},
      {"bottom from top", 30, true, kv_fabs::BottomAngles::FromTop, 150, 150, 0},
      {"bottom without a rule", 30, true, std::nullopt, 150, 150, 2},
      {"top under a rule", 30, false, kv_fabs::BottomAngles::FromBelow, 30, 30, 2},
  };
  for (const auto& c : cases) {
    PlanBoard b;
    chip(b, "r1", "R1", "R_0402", {5, 5}, c.rotation, c.bottom);
    kv_fabs::Rotation rotation;
    if (c.rule) rotation.bottom = kv_fabs::BottomRule{*c.rule, "", "", true};
    const auto plan =
        plan_assembly(b.input(), BOTH, 1, profile_with(rotation), {0, 0}, true);
    ASSERT_EQ(plan.rows.size(), 1u) << c.what;
    EXPECT_DOUBLE_EQ(plan.rows[0].correction.placed, c.placed) << c.what;
    EXPECT_DOUBLE_EQ(plan.rows[0].rotation, c.written) << c.what;
    EXPECT_EQ(plan.rows[0].correction.bottom, c.bottom_code) << c.what;
  }
}

TEST(AssemblyPlanRows, FamilyOffsetsByTheLongestPrefix) {
  kv_fabs::Rotation rotation;
  rotation.offsets = {{"SOP-", 270, "a", std::nullopt}, {"SOP-4_", 0, "b", std::nullopt},
                      {"SOT-23", 90, "c", std::nullopt}};
  rotation.offsets_verified = false;
  PlanBoard b;
  b.part("u1", "U1", "SOP-4_3.8x4.1mm_P2.54mm", {5, 5});
  b.part("u2", "U2", "SOP-8_3.9x4.9mm", {10, 5});
  b.part("u3", "U3", "Housing_X", {15, 5});
  b.footprint(2).aliases = {"SOT-23-3_Alias"};
  b.part("u4", "U4", "Nothing", {20, 5}, 10);
  const auto plan = plan_assembly(b.input(), TOP, 1, profile_with(rotation), {0, 0}, true);
  ASSERT_EQ(plan.rows.size(), 4u);
  EXPECT_DOUBLE_EQ(plan.rows[0].rotation, 0);
  EXPECT_EQ(plan.rows[0].correction.family->prefix, "SOP-4_");
  EXPECT_DOUBLE_EQ(plan.rows[1].rotation, 270);
  EXPECT_DOUBLE_EQ(plan.rows[2].rotation, 90);
  EXPECT_EQ(plan.rows[2].correction.family,
            (FamilyOffset{"SOT-23-3_Alias", "SOT-23", 90, "c", false}));
  EXPECT_EQ(plan.rows[2].footprint, "SOT-23-3_Alias");  // the first alias names the footprint
  EXPECT_EQ(plan.rows[3].correction.family, std::nullopt);
  EXPECT_DOUBLE_EQ(plan.rows[3].rotation, 10);
}

TEST(AssemblyPlanRows, BuiltInHouses) {
  PlanBoard b;
  chip(b, "u1", "U1", "SOT-23-5", {5, 5});
  chip(b, "u2", "U2", "SOT-23-5", {10, 5}, 90, true);
  const auto jlc = plan_assembly(b.input(), BOTH, 1, assembly_plan_jlcpcb(), {0, 0}, true);
  ASSERT_EQ(jlc.rows.size(), 2u);
  EXPECT_DOUBLE_EQ(jlc.rows[0].rotation, 180);
  ASSERT_TRUE(jlc.rows[0].correction.family);
  EXPECT_EQ(jlc.rows[0].correction.family->prefix, "SOT-23");
  EXPECT_FALSE(jlc.rows[0].correction.family->verified);
  EXPECT_DOUBLE_EQ(jlc.rows[1].rotation, 270);
  EXPECT_EQ(jlc.rows[1].correction.bottom, 1);
  const auto plain = plan_assembly(b.input(), BOTH, 1, generic(), {0, 0}, true);
  EXPECT_DOUBLE_EQ(plain.rows[1].rotation, 90);
  EXPECT_EQ(plain.rows[1].correction.bottom, 2);
}

TEST(AssemblyPlanRows, CentrePinOneOriginAndTheDesignsCorrections) {
  PlanBoard b;
  const auto u = b.part("u1", "U1", "X", {10, 10}, 0);
  b.pad(u, "3", {-1, 0}, {0.5, 0.5});
  b.pad(u, "10", {3, 2}, {0.5, 0.5});
  b.pad(u, "2", {1, 0}, {0.5, 0.5});
  b.pad(u, "", {9, 9}, {0.5, 0.5}).layers.clear();  // no copper: doesn't count
  b.assembly.offsets[*kv_model::parse_part_path("u1")] = {0, -0.5};
  b.assembly.rotations[*kv_model::parse_part_path("u1")] = 45;
  const auto plan = plan_assembly(b.input(), TOP, 1, generic(), {2 * MM, MM}, true);
  ASSERT_EQ(plan.rows.size(), 1u);
  const PlacementRow& r = plan.rows[0];
  // The pads' box runs from (8.75, 9.75) to (13.25, 12.25).
  EXPECT_DOUBLE_EQ(r.x, 11 - 2);
  EXPECT_DOUBLE_EQ(r.y, 11 - 1 - 0.5);
  EXPECT_DOUBLE_EQ(r.ref_x, 8);
  EXPECT_DOUBLE_EQ(r.ref_y, 9);
  EXPECT_DOUBLE_EQ(r.pad_x, 11 - 2);  // pin "2", the lowest number
  EXPECT_DOUBLE_EQ(r.pad_y, 9);
  EXPECT_DOUBLE_EQ(r.rotation, 45);
  EXPECT_EQ(r.correction.part, 45);
  EXPECT_EQ(r.correction.shift, (std::array<double, 2>{0, -0.5}));
}

TEST(AssemblyPlanRows, UnknownZeroOnTapeHousesOnly) {
  for (const auto zero : {kv_fabs::ZeroOrientation::Tape, kv_fabs::ZeroOrientation::Ipc7351b}) {
    PlanBoard b;
    const auto u = b.part("u1", "U1", "Odd", {10, 10});
    for (const char* n : {"1", "2", "3"}) b.pad(u, n, {double(n[0] - '0'), 0}, {0.5, 0.5});
    b.footprint(u).description = "Manufacturer's land pattern of the odd part";
    chip(b, "r1", "R1", "R_0402", {5, 5});  // two numbers only
    b.footprint(1).description = "Manufacturer's land pattern";
    kv_fabs::Rotation rotation;
    rotation.zero = zero;
    const auto plan = plan_assembly(b.input(), TOP, 1, profile_with(rotation), {0, 0}, true);
    ASSERT_EQ(plan.rows.size(), 2u);
    EXPECT_FALSE(plan.rows[0].correction.unknown_zero);  // R1
    EXPECT_EQ(plan.rows[1].correction.unknown_zero, zero == kv_fabs::ZeroOrientation::Tape);
  }
}

// ---- joints ----

TEST(AssemblyPlanJoints, PegsAndHiddenJoints) {
  PlanBoard b;
  const auto j = b.part("j1", "J1", "USB_C", {10, 10});
  b.board.parts[j].mount = kv_library::Mount::smd;
  for (int i = 0; i < 4; ++i) b.pad(j, std::to_string(i + 1), {0.5 * i, 0}, {0.3, 1});
  b.pad(j, "S1", {-3, 0}, {1, 1}, true);
  b.pad(j, "S2", {4, 0}, {1, 1}, true);
  const auto u = b.part("u1", "U1", "QFN-16", {20, 10});
  b.pad(u, "1", {0, 0}, {0.3, 0.3});
  const auto m = b.part("m1", "M1", "Module", {30, 10});
  b.pad(m, "1", {0, 0}, {1, 1});
  b.footprint(m).pads[0].property = kv_library::PadProperty::castellated;
  const auto w = b.part("w1", "W1", "Package_wson-8", {40, 10});  // any case counts
  b.pad(w, "1", {0, 0}, {0.3, 0.3});
  // Two modules of one pattern, only the second with a castellated pad.
  for (const char* name : {"M2", "M3"}) {
    const auto k = b.part(name, name, "Relay", {35, 20});
    b.pad(k, "1", {0, 0}, {1, 1});
  }
  b.footprint(b.board.parts.size() - 1).pads[0].property = kv_library::PadProperty::castellated;
  const auto plan = plan_assembly(b.input(), TOP, 1, generic(), {0, 0}, false);
  EXPECT_EQ(plan.pegged, (std::vector<Pegged>{{"J1", 2}}));
  EXPECT_EQ(plan.tht_joints, 2u);
  EXPECT_EQ(plan.smt_joints, 9u);
  // U1 and W1 by their names, M1 and M3 by their castellated pads.
  EXPECT_EQ(plan.hidden_joint_parts, 4u);
  EXPECT_TRUE(plan.left_off.empty());      // an SMD part with pegs is placed
}

// ---- panel ----

TEST(AssemblyPanelPlan, CopiesMultiplyTheCounts) {
  PlanBoard b;
  chip(b, "r1", "R1", "R_0402", {5, 5});
  chip(b, "r2", "R2", "R_0402", {10, 5});
  b.component("r2").dnp = true;
  const auto plan = plan_assembly(b.input(), TOP, 1, generic(), {0, 0}, true);
  const std::vector<PanelCopy> one = {{0, 0, 1, 1, 1}};
  EXPECT_EQ(panel_assembly_plan(plan, one, {50, 40}), plan);

  std::vector<PanelCopy> four;
  for (std::uint32_t n = 1; n <= 4; ++n)
    four.push_back({std::int64_t(n - 1) * 60 * MM, 0, n, n, 1});
  const auto panel = panel_assembly_plan(plan, four, {240, 40});
  EXPECT_EQ(panel.bom[0].designators,
            (std::vector<std::string>{"R1_1", "R1_2", "R1_3", "R1_4"}));
  EXPECT_EQ(panel.dnp[0].designators.size(), 4u);
  EXPECT_EQ(panel.smt_joints, 4 * plan.smt_joints);
  EXPECT_EQ(panel.placements, 4u);
  EXPECT_EQ(panel.extended_lines, plan.extended_lines);
  EXPECT_EQ(panel.board_size, (std::array<double, 2>{240, 40}));
  ASSERT_EQ(panel.rows.size(), 4u);
  EXPECT_EQ(panel.rows[3].designator, "R1_4");
  EXPECT_DOUBLE_EQ(panel.rows[3].x, plan.rows[0].x + 180);
  EXPECT_EQ(designators_of(panel.left_off),
            (std::vector<std::string>{"R2_1", "R2_2", "R2_3", "R2_4"}));
}

TEST(AssemblyPanelPlan, FiguresAloneAreThePanelPlanWithoutItsLists) {
  // Every figure set apart from its default, every list filled: the figures alone, and
  // the full panel plan less its lists, are the board's figures with the size given and
  // the joints, placements and hidden-joint parts multiplied, for one copy and several.
  PlanBoard b;
  chip(b, "r1", "R1", "R_0402", {5, 5});
  chip(b, "r2", "R2", "R_0402", {10, 5});
  b.component("r2").dnp = true;
  AssemblyPlan plan = plan_assembly(b.input(), TOP, 1, generic(), {0, 0}, true);
  plan.min_pitch = 0.4;
  plan.min_ball_pitch = 0.5;
  plan.smallest_chip = "0201";
  plan.service = "economic";
  plan.sides = {kv_fabs::Side::Top, kv_fabs::Side::Bottom};
  plan.board_size = {50, 40};
  plan.quantity = 7;
  plan.smt_joints = 11;
  plan.tht_joints = 3;
  plan.placements = 5;
  plan.basic_lines = 2;
  plan.preferred_lines = 4;
  plan.extended_lines = 6;
  plan.hidden_joint_parts = 1;
  plan.hand_soldered.push_back({plan.bom[0], LeaveReason::Excluded});
  plan.pegged.push_back({"J1", 2});
  ASSERT_FALSE(plan.bom.empty() || plan.dnp.empty() || plan.rows.empty() || plan.left_off.empty());
  for (const std::uint32_t n : {1u, 3u}) {
    std::vector<PanelCopy> copies;
    for (std::uint32_t k = 1; k <= n; ++k)
      copies.push_back({std::int64_t(k - 1) * 60 * MM, 0, k, k, 1});
    AssemblyPlan want = plan;
    want.board_size = {180, 40};
    want.smt_joints *= n;
    want.tht_joints *= n;
    want.placements *= n;
    want.hidden_joint_parts *= n;
    AssemblyPlan full = panel_assembly_plan(plan, copies, {180, 40});
    EXPECT_FALSE(full.bom.empty() || full.rows.empty() || full.hand_soldered.empty() ||
                 full.pegged.empty());
    for (AssemblyPlan* p : {&want, &full}) {
      p->bom.clear();
      p->dnp.clear();
      p->rows.clear();
      p->left_off.clear();
      p->hand_soldered.clear();
      p->pegged.clear();
    }
    EXPECT_EQ(full, want) << n;
    EXPECT_EQ(panel_plan_figures(plan, n, {180, 40}), want) << n;
  }
}

// ---- figures ----

kv_library::Footprint pads_at(std::vector<std::array<double, 2>> at, std::array<double, 2> size,
                              std::string name = "X") {
  kv_library::Footprint fp;
  fp.name = std::move(name);
  for (std::size_t i = 0; i < at.size(); ++i)
    fp.pads.push_back(kv_library::Pad::smd(std::to_string(i + 1), kv_library::PadShape::rect,
                                           at[i], size));
  return fp;
}

TEST(AssemblyFigures, PitchesOfPadRows) {
  std::vector<std::array<double, 2>> soic;
  for (int i = 0; i < 4; ++i) soic.push_back({-2.7, 1.905 - 1.27 * i});
  for (int i = 0; i < 4; ++i) soic.push_back({2.7, -1.905 + 1.27 * i});
  auto qfn = pads_at({{-1, 0.25}, {-1, -0.25}, {1, 0.25}, {1, -0.25}}, {0.6, 0.25});
  qfn.pads.push_back(
      kv_library::Pad::smd("17", kv_library::PadShape::rect, {0, 0}, {1.5, 1.5}));
  std::vector<std::array<double, 2>> grid, ring;
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) grid.push_back({0.5 * x, 0.5 * y});
  for (int i = 0; i < 4; ++i) {
    ring.push_back({0.5 * i, 0});
    ring.push_back({0.5 * i, 1.5});
  }
  const auto stacked = pads_at({{0, 0}, {0.004, 0.003}, {0.65, 0}}, {0.3, 0.3});
  const auto close = pads_at({{0, 0}, {0.49999, 0}, {0.99998, 0}}, {0.3, 0.3});
  const std::vector<std::string> none{"X"}, bga{"BGA-64"};
  struct Case {
    const char* what;
    kv_library::Footprint fp;
    std::vector<std::string> names;
    std::optional<double> pitch;
    std::optional<double> ball;
  };
  const std::vector<Case> cases = {
      {"SOIC-8", pads_at(soic, {1.5, 0.6}), none, 1.27, std::nullopt},
      {"QFN with an exposed pad", qfn, none, 0.5, std::nullopt},
      {"BGA-64", pads_at(grid, {0.3, 0.3}), bga, std::nullopt, 0.5},
      {"ringed BGA", pads_at(ring, {0.3, 0.3}), bga, 0.5, std::nullopt},
      {"grid without the name", pads_at(grid, {0.3, 0.3}), none, 0.5, std::nullopt},
      {"stacked pads once", stacked, none, std::nullopt, std::nullopt},
      {"rounded to 0.001", close, none, 0.5, std::nullopt},
      {"two pads", pads_at({{0, 0}, {1, 0}}, {0.5, 0.5}), none, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const PartFigures f = footprint_figures(&c.fp, c.names);
    EXPECT_EQ(f.pitch, c.pitch) << c.what;
    EXPECT_EQ(f.ball_pitch, c.ball) << c.what;
  }
}

TEST(AssemblyFigures, ChipCodesAreWholeTokens) {
  const std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> cases = {
      {{"C_0402_1005Metric"}, "0402"},
      {{"R0402"}, std::nullopt},
      {{"R_0402"}, "0402"},
      {{"Thing", "alias-01005"}, "01005"},
      {{"SOT-23"}, std::nullopt},
  };
  for (const auto& [names, code] : cases)
    EXPECT_EQ(footprint_figures(nullptr, names).chip, code) << names.back();
}

TEST(AssemblyFigures, ThePlanKeepsTheSmallest) {
  PlanBoard b;
  chip(b, "r1", "R1", "R_0603", {5, 5});
  chip(b, "r2", "R2", "R_0402", {10, 5});
  chip(b, "r3", "R3", "R_0805", {15, 5});
  const auto u = b.part("u1", "U1", "SOIC-8", {20, 10});
  for (int i = 0; i < 4; ++i) b.pad(u, std::to_string(i + 1), {1.27 * i, 0}, {0.6, 1.5});
  const auto j = b.part("j1", "J1", "R_0201", {30, 10});  // through-hole: not measured
  b.pad(j, "1", {0, 0}, {1.7, 1.7}, true);
  const auto plan = plan_assembly(b.input(), TOP, 1, generic(), {0, 0}, true);
  EXPECT_EQ(plan.smallest_chip, "0402");
  EXPECT_EQ(plan.min_pitch, 1.27);
  EXPECT_EQ(plan.min_ball_pitch, std::nullopt);
  const auto figures = part_figures(b.input(), plan);
  ASSERT_EQ(figures.size(), 4u);
  EXPECT_EQ(figures[3], (PartFigures{"U1", 1.27, std::nullopt, std::nullopt}));
}

// Parts of one footprint name each hold their own copy of the footprint: one
// whose pads differ gets its own figures, one whose pads match the same.
TEST(AssemblyFigures, PartsOfOneNameByTheirOwnPads) {
  PlanBoard b;
  const std::vector<std::pair<const char*, double>> parts = {
      {"U1", 1.27}, {"U2", 0.65}, {"U3", 1.27}, {"U4", 0.5}};
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const auto u = b.part("u" + std::to_string(k + 1), parts[k].first, "SOIC-8",
                          {20.0 * double(k + 1), 10});
    for (int i = 0; i < 4; ++i)
      b.pad(u, std::to_string(i + 1), {parts[k].second * i, 0}, {0.4, 1.5});
  }
  const auto plan = plan_assembly(b.input(), TOP, 1, generic(), {0, 0}, true);
  const auto figures = part_figures(b.input(), plan);
  ASSERT_EQ(figures.size(), parts.size());
  for (std::size_t k = 0; k < parts.size(); ++k)
    EXPECT_EQ(figures[k], (PartFigures{parts[k].first, parts[k].second, std::nullopt,
                                       std::nullopt}));
  EXPECT_EQ(plan.min_pitch, 0.5);
}

// The view's pieces in their keys' order, nulls for absent optionals, the
// reasons as words, and each read back to the same record.
TEST(AssemblyPlanJson, LinesAndNotesAsTheViewWritesThem) {
  BomLine full{{"C1", "C2"}, "10uF 25V", "C_0805", "C15850", "CL21A106KAYNNNE", "Samsung",
               "Capacitor", "SMD", kv_fabs::PartClass::Basic};
  BomLine bare{{"J1"}, "Conn", "PinHeader", std::nullopt, std::nullopt, std::nullopt,
               "", "THT", std::nullopt};
  const std::string full_json =
      R"({"designators":["C1","C2"],"value":"10uF 25V","footprint":"C_0805","lcsc":"C15850",)"
      R"("mpn":"CL21A106KAYNNNE","manufacturer":"Samsung","description":"Capacitor",)"
      R"("mount":"SMD","class":"basic"})";
  const std::string bare_json =
      R"({"designators":["J1"],"value":"Conn","footprint":"PinHeader","lcsc":null,"mpn":null,)"
      R"("manufacturer":null,"description":"","mount":"THT","class":null})";
  EXPECT_EQ(kv_json::to_json_text(full), full_json);
  EXPECT_EQ(kv_json::to_json_text(bare), bare_json);
  for (const BomLine& line : {full, bare}) {
    auto back = kv_json::from_text<BomLine>(kv_json::to_json_text(line));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, line);
  }

  const HandSolderedLine hand{bare, LeaveReason::ThroughHole};
  const std::string hand_json = kv_json::to_json_text(hand);
  EXPECT_EQ(hand_json, bare_json.substr(0, bare_json.size() - 1) + R"(,"reason":"throughHole"})");
  auto hand_back = kv_json::from_text<HandSolderedLine>(hand_json);
  ASSERT_TRUE(hand_back.has_value());
  EXPECT_EQ(*hand_back, hand);

  const struct {
    LeaveReason reason;
    std::string_view json;
  } reasons[] = {
      {LeaveReason::Dnp, R"({"designator":"R1","reason":"dnp"})"},
      {LeaveReason::Excluded, R"({"designator":"R1","reason":"excluded"})"},
      {LeaveReason::Side, R"({"designator":"R1","reason":"side"})"},
      {LeaveReason::ThroughHole, R"({"designator":"R1","reason":"throughHole"})"},
  };
  for (const auto& c : reasons) {
    const LeftOff left{"R1", c.reason};
    EXPECT_EQ(kv_json::to_json_text(left), c.json);
    auto back = kv_json::from_text<LeftOff>(c.json);
    ASSERT_TRUE(back.has_value()) << c.json;
    EXPECT_EQ(*back, left);
  }
  EXPECT_FALSE(kv_json::from_text<LeftOff>(R"({"designator":"R1","reason":"through_hole"})"));

  const Pegged pegged{"U3", 2};
  EXPECT_EQ(kv_json::to_json_text(pegged), R"({"designator":"U3","pegs":2})");
}

}  // namespace
}  // namespace kv_fab

namespace kv_fab {
namespace {

// A board of seeded random parts: repeated and unordered designators, both
// sides, every mount, dnp, excluded and left-out parts, parts sharing LCSC and
// manufacturer numbers in both cases, values that rate differently, aliases,
// castellated pads, unplaced parts.
PlanBoard random_board(std::uint32_t seed) {
  PlanBoard b;
  std::mt19937 rng(seed);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* footprints[] = {"R_0603", "C_0402", "QFN-16", "PinHeader", "BGA-64", "SOIC-8"};
  const char* values[] = {"10k", "100n 50V", "100n 16V", "1uF"};
  const char* numbers[] = {"C25744", "c25744", "C1525"};
  const int parts = 10 + pick(30);
  for (int i = 0; i < parts; ++i) {
    const std::string path = "p" + std::to_string(i);
    const std::string designator =
        std::string(pick(2) ? "R" : "U") + std::to_string(pick(3) == 0 ? pick(4) : parts - i);
    const auto p = b.part(path, designator, footprints[pick(6)], {2.0 + pick(45), 2.0 + pick(35)},
                          45.0 * pick(8), pick(4) == 0);
    const bool tht = pick(4) == 0;
    const int pads = 1 + pick(10);
    for (int k = 0; k < pads; ++k)
      b.pad(p, std::to_string(1 + k), {0.5 * (k % 4), 0.5 * (k / 4)}, {0.3 + 0.1 * pick(3), 0.4},
            tht ? pick(5) != 0 : pick(8) == 0);
    if (pick(6) == 0) b.footprint(p).pads.front().property = kv_library::PadProperty::castellated;
    if (pick(5) == 0) b.footprint(p).aliases = {"QFN-16_alias"};
    kv_board::BoardPart& part = b.board.parts[p];
    part.placed = pick(10) != 0;
    part.do_not_place = pick(12) == 0;
    part.exclude_from_bom = pick(8) == 0;
    part.exclude_from_position = pick(8) == 0;
    const int mount = pick(3);
    if (mount == 1) part.mount = kv_library::Mount::smd;
    if (mount == 2) part.mount = kv_library::Mount::through_hole;
    if (pick(4) != 0) {
      kv_circuit::Component& c = b.component(path);
      c.value = values[pick(4)];
      if (pick(2)) c.sourcing.lcsc = numbers[pick(3)];
      if (pick(3) == 0) c.sourcing.mpn = pick(2) ? "NE555" : "ne555";
      if (pick(2))
        c.sourcing.jlc = pick(2) ? kv_library::JlcClass::basic : kv_library::JlcClass::extended;
      c.dnp = pick(10) == 0;
    }
    if (pick(8) == 0) b.assembly.exclude.push_back(*kv_model::parse_part_path(path));
  }
  return b;
}

template <class T>
std::vector<std::string> assembly_plan_designators(const std::vector<T>& items) {
  std::vector<std::string> out;
  for (const T& item : items) out.push_back(item.designator);
  return out;
}

// One pass over the parts serves plans of every request in turn, each the
// plan made afresh; and each plan holds its lists in the orders the sorts give
// and the figures part_figures works out on its own.
TEST(AssemblyPlanShared, OnePassServesEveryRequest) {
  const struct Request {
    AssemblyForm form;
    bool solders;
  } requests[] = {{BOTH, true}, {BOTH, false}, {TOP, true}, {{{Side::Bottom}, "x"}, false}};
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    const PlanBoard b = random_board(seed);
    const FabInput input = b.input();
    const PlanParts parts = plan_parts(input);
    for (const Request& r : requests) {
      const AssemblyPlan fresh = plan_assembly(input, r.form, 3, assembly_plan_jlcpcb(), {MM, MM}, r.solders);
      const AssemblyPlan shared =
          plan_assembly(input, parts, r.form, 3, assembly_plan_jlcpcb(), {MM, MM}, r.solders);
      EXPECT_EQ(shared, fresh) << "seed " << seed;
      AssemblyPlan without_rows = fresh;
      without_rows.rows.clear();
      EXPECT_EQ(plan_assembly(input, parts, r.form, 3, assembly_plan_jlcpcb(), {MM, MM}, r.solders, false),
                without_rows)
          << "seed " << seed;

      for (const auto* lines : {&fresh.bom, &fresh.dnp}) {
        std::vector<BomLine> sorted = *lines;
        for (BomLine& line : sorted) sort_designators(line.designators);
        sort_bom_lines(sorted);
        EXPECT_EQ(sorted, *lines) << "seed " << seed;
      }
      // Lines of one first designator keep the order of their keys (no part
      // here has a library part id).
      const auto keys_in_order = [&](const BomLine& a, const BomLine& b) {
        if (a.designators.front() != b.designators.front()) return true;
        return bom_line_key(a, "") < bom_line_key(b, "");
      };
      for (const auto* lines : {&fresh.bom, &fresh.dnp})
        for (std::size_t i = 1; i < lines->size(); ++i)
          EXPECT_TRUE(keys_in_order((*lines)[i - 1], (*lines)[i])) << "seed " << seed;
      std::vector<HandSolderedLine> hand = fresh.hand_soldered;
      sort_hand_soldered(hand);
      EXPECT_EQ(hand, fresh.hand_soldered) << "seed " << seed;
      for (std::size_t i = 1; i < hand.size(); ++i) {
        if (hand[i - 1].reason == hand[i].reason) {
          EXPECT_TRUE(keys_in_order(hand[i - 1].line, hand[i].line)) << "seed " << seed;
        }
      }
      std::vector<LeftOff> left_off = fresh.left_off;
      sort_part_notes(left_off);
      EXPECT_EQ(left_off, fresh.left_off) << "seed " << seed;
      std::vector<PlacementRow> rows = fresh.rows;
      sort_placement_rows(rows);
      EXPECT_EQ(assembly_plan_designators(rows), assembly_plan_designators(fresh.rows)) << "seed " << seed;

      std::optional<double> pitch;
      std::optional<std::string> chip;
      std::optional<double> chip_size;
      for (const PartFigures& f : part_figures(input, fresh)) {
        if (f.pitch && (!pitch || *f.pitch < *pitch)) pitch = f.pitch;
        const double size = f.chip ? kv_fabs::package_size(*f.chip).value_or(1e9) : 0;
        if (f.chip && (!chip || size < *chip_size)) {
          chip = f.chip;
          chip_size = size;
        }
      }
      EXPECT_EQ(fresh.min_pitch, pitch) << "seed " << seed;
      EXPECT_EQ(fresh.smallest_chip, chip) << "seed " << seed;
      // The figures read off the shared parts are the ones worked out afresh.
      EXPECT_EQ(part_figures(plan_parts(input), fresh), part_figures(input, fresh))
          << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace kv_fab
