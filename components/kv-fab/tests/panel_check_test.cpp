// The panel checks (V-score, mouse-bite, service and part rows with their sentences and
// severities) and the panel suggestion's examples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fab_boards.hpp"
#include "kv-fab/panel_check.hpp"

namespace kv_fab {
namespace {

constexpr Coord PANEL_CHECK_MM = 1'000'000;

kv_fabs::Cited cited(double v, bool verified = true) {
  kv_fabs::Cited c;
  c.value = v;
  c.verified = verified;
  return c;
}
kv_fabs::CitedRange range(std::optional<double> lo, std::optional<double> hi,
                          bool verified = true) {
  kv_fabs::CitedRange r;
  r.min = lo;
  r.max = hi;
  r.verified = verified;
  return r;
}

struct PanelCheckHouse {
  kv_fabs::Profile profile;
  kv_fabs::Process process;
  kv_fabs::Options options;
  PanelCheckHouse() {
    profile.name = "JLCPCB";
    process.name = "2-layer FR-4";
    // Every required rule, small enough to raise nothing.
    auto& r = process.rules;
    for (auto* rule : {&r.clearance, &r.track_width, &r.via_drill, &r.via_diameter,
                       &r.via_annular_ring, &r.annular_ring, &r.drill, &r.max_drill, &r.npth_drill,
                       &r.slot_width, &r.npth_slot_width, &r.hole_to_hole, &r.via_to_via,
                       &r.hole_clearance, &r.pth_hole_clearance, &r.pad_to_pad, &r.edge_clearance,
                       &r.silk_width, &r.silk_text_height, &r.silk_clearance, &r.mask_web,
                       &r.mask_expansion, &r.mask_to_trace})
      *rule = cited(0.1);
    options.thickness = 1.6;
    profile.assembly.emplace();
    profile.assembly->panel.emplace();
  }
  kv_fabs::PanelRules& rules() { return *profile.assembly->panel; }
  kv_fabs::ProcessRef ref() const { return {&profile, &process}; }
};

Panel vscored(std::uint32_t columns, std::uint32_t rows, double w, double h) {
  Panel p;
  p.spec.columns = columns;
  p.spec.rows = rows;
  p.spec.separation = VScore{};
  p.size = {w, h};
  p.copper_margins = {5, 5, 5, 5};
  return p;
}

Panel bitten(double hole, double pitch, double tab, double spacing = 2) {
  Panel p;
  p.spec.columns = 2;
  p.spec.rows = 1;
  p.spec.spacing = spacing;
  p.spec.separation = MouseBites{hole, pitch, tab};
  p.size = {100, 50};
  return p;
}

std::vector<std::string> messages(const std::vector<PanelFinding>& f) {
  std::vector<std::string> out;
  for (const auto& x : f) out.push_back((x.advisory ? "A: " : "E: ") + x.message);
  return out;
}

TEST(PanelChecks, VScoreRows) {
  PanelCheckHouse house;
  const kv_board::BuiltBoard board;
  house.process.rules.vscore_clearance = cited(0.4);
  // 1 x 1 without rails: nothing is shared.
  auto p = vscored(1, 1, 50, 50);
  p.copper_margins = {0.2, 0.2, 0.2, 0.2};
  EXPECT_TRUE(check_panel(p, board, house.profile, house.ref(), house.options, nullptr).empty());
  // 2 x 1: left and right are shared; a negative margin reads as 0.
  p = vscored(2, 1, 100, 50);
  p.copper_margins = {0.2, -0.1, 0.1, 0.1};
  p.warnings = {"A tab warning."};
  EXPECT_EQ(messages(check_panel(p, board, house.profile, house.ref(), house.options, nullptr)),
            (std::vector<std::string>{
                "A: A tab warning.",
                "E: The board's copper comes within 0.2 mm of its left edge, which is V-scored, "
                "and JLCPCB keeps copper 0.4 mm from a V-score: keep the copper back, or use "
                "mouse bites.",
                "E: The board's copper comes within 0 mm of its right edge, which is V-scored, "
                "and JLCPCB keeps copper 0.4 mm from a V-score: keep the copper back, or use "
                "mouse bites."}));
  house.process.rules.vscore_clearance.reset();
  EXPECT_EQ(messages(check_panel(vscored(2, 1, 60, 100), board, house.profile, house.ref(),
                                 house.options, nullptr)),
            (std::vector<std::string>{
                "E: JLCPCB 2-layer FR-4 doesn't V-score: separate the boards with mouse bites."}));
  house.process.rules.vscore_clearance = cited(0.4);
  auto& r = house.rules();
  r.vscore_thickness = range(0.6, 1.2, false);
  r.vscore_min_panel = kv_fabs::SizePair{70, 70};
  r.vscore_max_panel = kv_fabs::SizePair{250, 200};
  r.vscore_min_pitch = 25;
  r.vscore_max_lines = cited(20, false);
  p = vscored(2, 1, 60, 100);
  for (Coord x = 0; x <= 21; ++x) p.vscores.push_back({{x * 3 * PANEL_CHECK_MM, 0}, {x * 3 * PANEL_CHECK_MM, 100 * PANEL_CHECK_MM}});
  EXPECT_EQ(messages(check_panel(p, board, house.profile, house.ref(), house.options, nullptr)),
            (std::vector<std::string>{
                "A: JLCPCB V-scores boards 0.6 to 1.2 mm thick, and these are 1.6 mm: use mouse "
                "bites.",
                "E: JLCPCB V-scores panels from 70 x 70 mm, and this one is 60 x 100 mm: add "
                "boards or rails, or use mouse bites.",
                "E: JLCPCB needs V-score lines at least 25 mm apart, and two of these are 3 mm "
                "apart: widen the rails or the boards.",
                "A: JLCPCB V-scores at most 20 lines each way, and 22 run up this panel: use fewer "
                "boards, or mouse bites."}));
  p = vscored(2, 1, 300, 100);
  EXPECT_EQ(messages(check_panel(p, board, house.profile, house.ref(), house.options, nullptr))[1],
            "E: JLCPCB V-scores panels up to 200 x 250 mm, and this one is 300 x 100 mm.");
}

TEST(PanelChecks, MouseBiteRows) {
  PanelCheckHouse house;
  const kv_board::BuiltBoard board;
  const auto run = [&](const Panel& p) {
    return messages(check_panel(p, board, house.profile, house.ref(), house.options, nullptr));
  };
  // Five holes, a 0.3 mm web: nothing.
  EXPECT_TRUE(run(bitten(0.6, 0.9, 5)).empty());
  // Exact multiples stay whole: five holes, no count finding (only the thin web's).
  EXPECT_EQ(run(bitten(0.6, 0.8, 3.8)),
            (std::vector<std::string>{"A: The mouse bites leave 0.2 mm between holes, and fabs "
                                      "keep at least 0.3 mm so the tabs hold through assembly."}));
  EXPECT_EQ(run(bitten(0.6, 0.9, 4)),
            (std::vector<std::string>{
                "A: Each tab has 4 mouse-bite holes, and fabs recommend at least five (JLCPCB: "
                "five to eight): widen the tabs or close up the holes."}));
  EXPECT_EQ(run(bitten(0.6, 0.85, 5)),
            (std::vector<std::string>{"A: The mouse bites leave 0.25 mm between holes, and fabs "
                                      "keep at least 0.3 mm so the tabs hold through assembly."}));
  house.rules().mouse_bite_spacing = range(0.3, 0.4);
  EXPECT_EQ(run(bitten(0.6, 0.85, 5)),
            (std::vector<std::string>{
                "A: JLCPCB asks for 0.3 to 0.4 mm between mouse-bite holes, and these leave 0.25 "
                "mm, so the tabs may break in handling: change the pitch."}));
  EXPECT_TRUE(run(bitten(0.6, 1.1, 5)).back().ends_with("may not snap cleanly: change the pitch."));
  house.process.rules.npth_slot_width = cited(1.0);
  house.process.rules.npth_drill = cited(0.5);
  house.rules().board_spacing = 2;
  house.rules().mouse_bite_hole = range(0.5, 0.8);
  house.rules().tab_min_width = cited(5, true);
  EXPECT_EQ(run(bitten(0.4, 0.8, 4.4, 0.8)),
            (std::vector<std::string>{
                "E: JLCPCB 2-layer FR-4 mills gaps at least 1 mm wide, and the boards are 0.8 mm "
                "apart.",
                "E: JLCPCB 2-layer FR-4 drills non-plated holes from 0.5 mm, and the mouse bites "
                "are 0.4 mm.",
                "A: JLCPCB asks for mouse-bite holes 0.5 to 0.8 mm across, and these are 0.4 mm.",
                "E: JLCPCB needs tabs with mouse bites at least 5 mm wide, so they don't break in "
                "handling, and these are 4.4 mm: widen the tabs."}));
  // M1' only when M1 doesn't apply.
  EXPECT_EQ(run(bitten(0.6, 0.9, 5, 1.6)),
            (std::vector<std::string>{
                "A: JLCPCB asks for 2 mm between routed boards, and these are 1.6 mm apart."}));
}

TEST(PanelChecks, ServiceRows) {
  PanelCheckHouse house;
  const kv_board::BuiltBoard board;
  kv_fabs::Service bites_only;
  bites_only.id = "smt";
  bites_only.name = "Economic PCBA";
  bites_only.separations = {kv_fabs::Separation::MouseBites};
  bites_only.rails_required = true;
  bites_only.fiducials_required = true;
  bites_only.panel_max = kv_fabs::SizePair{250, 200};
  kv_fabs::Service both = bites_only;
  both.id = "std";
  both.name = "Standard PCBA";
  both.separations = {kv_fabs::Separation::MouseBites, kv_fabs::Separation::VScore};
  house.profile.assembly->services = {bites_only, both};
  house.process.rules.vscore_clearance = cited(0.4);
  house.rules().rail_width = 5;
  house.rules().fiducial_inset = 3;
  auto p = vscored(2, 1, 300, 100);
  p.spec.rails = {3, RailSides::TopBottom};
  p.spec.fiducials = Fiducials{1, 2, 2.5, 5};
  p.fiducials = {{1, 1}};
  EXPECT_EQ(messages(check_panel(p, board, house.profile, house.ref(), house.options,
                                 &house.profile.assembly->services[0])),
            (std::vector<std::string>{
                "E: JLCPCB's Economic PCBA takes mouse-bite panels only: use mouse bites, or "
                "Standard PCBA.",
                "E: JLCPCB asks for rails 5 mm wide, and these are 3 mm.",
                "E: JLCPCB needs fiducials at least 3 mm in from the panel's edge, clear of its "
                "conveyor's guides, and these are 2.5 mm in.",
                "E: Economic PCBA takes panels up to 200 x 250 mm, and this one is 300 x 100 mm: "
                "use fewer boards."}));
  kv_fabs::Service single = bites_only;
  single.separations.clear();
  single.rails_required = false;
  single.panel_max.reset();
  p = bitten(0.6, 0.9, 5);
  EXPECT_EQ(messages(check_panel(p, board, house.profile, house.ref(), house.options, &single)),
            (std::vector<std::string>{
                "E: JLCPCB's Economic PCBA assembles single boards only: order the boards "
                "unpanelized, or use Standard PCBA.",
                "A: Economic PCBA needs fiducials for its cameras: put them on the panel's "
                "rails."}));
  single.rails_required = true;
  p.spec.rails = {3, RailSides::All};
  EXPECT_EQ(messages(check_panel(p, board, house.profile, house.ref(), house.options, &single))[1],
            "E: JLCPCB asks for rails 5 mm wide, and these are 3 mm.");
  single.rails_required = false;
  EXPECT_EQ(messages(check_panel(p, board, house.profile, house.ref(), house.options, &single))[1],
            "A: JLCPCB asks for rails 5 mm wide, and these are 3 mm.");
  p.spec.rails = {};
  single.rails_required = true;
  EXPECT_EQ(messages(check_panel(p, board, house.profile, house.ref(), house.options, &single))[1],
            "E: Economic PCBA needs rails for its conveyor: give the panel rails.");
}

TEST(PanelChecks, PartsAtSharedEdges) {
  PanelCheckHouse house;
  house.process.rules.vscore_clearance = cited(0.4);
  const auto fixture = testing::fixture_board("usb_led_board");
  ASSERT_TRUE(fixture);
  auto board = fixture->board;
  const auto box = *kv_board::board_outline_bounds(board.outline);
  for (auto& part : board.parts) part.placed = false;
  auto& part = board.parts[0];
  part.placed = true;
  const Coord cy = (box.min_y + box.max_y) / 2;
  const auto reach = [&](Coord past) {
    part.courtyard = {{box.max_x - 2 * PANEL_CHECK_MM, cy}, {box.max_x + past, cy + PANEL_CHECK_MM}};
  };
  const auto run = [&](const Panel& p) {
    return messages(check_panel(p, board, house.profile, house.ref(), house.options, nullptr));
  };
  auto p = bitten(0.6, 0.9, 5);
  reach(PANEL_CHECK_MM / 2);
  EXPECT_TRUE(run(p).empty());
  reach(2'500'000);
  EXPECT_EQ(run(p), (std::vector<std::string>{
                        "E: " + board.part_phrase(0) +
                        " reaches 2.5 mm past the board's right edge, into the next board or rail "
                        "of the panel: put that edge on the panel's outside, or move the part "
                        "in."}));
  p = vscored(2, 1, 100, 50);
  reach(-PANEL_CHECK_MM / 2);
  EXPECT_EQ(run(p), (std::vector<std::string>{
                        "A: " + board.part_phrase(0) +
                        " is within 1 mm of the V-score along the board's right edge, where "
                        "scoring and breaking can crack parts: JLCPCB keeps parts 1 mm from a "
                        "V-score."}));
  reach(PANEL_CHECK_MM / 10);
  EXPECT_TRUE(run(p)[0].starts_with("E: "));
  // Not shared on a 1 x 1 panel.
  EXPECT_TRUE(run(vscored(1, 1, 50, 50)).empty());
}

TEST(PanelSuggestion, Examples) {
  PanelCheckHouse house;
  auto& r = house.rules();
  r.rail_width = 5;
  r.board_spacing = 2;
  r.mouse_bite_hole = range(0.5, 0.8);
  r.mouse_bite_spacing = range(0.3, 0.4);
  r.tab_min_width = cited(5);
  auto s = suggest_panel(house.profile, {30, 20}, nullptr);
  EXPECT_EQ(s.columns, 1u);
  EXPECT_EQ(s.rails, (Rails{5, RailSides::None}));
  EXPECT_FALSE(s.fiducials);
  EXPECT_FALSE(s.tooling_holes);
  EXPECT_EQ(std::get<MouseBites>(s.separation), (MouseBites{0.6, 1, 5}));
  // The web starts at 0.4: a minimum of 0.35 leaves it there, a maximum of 0.35 lowers it.
  r.mouse_bite_spacing->min = 0.35;
  EXPECT_EQ(std::get<MouseBites>(suggest_panel(house.profile, {30, 20}, nullptr).separation).pitch,
            1);
  r.mouse_bite_spacing = range(0.3, 0.35);
  EXPECT_EQ(std::get<MouseBites>(suggest_panel(house.profile, {30, 20}, nullptr).separation).pitch,
            0.95);
  r.mouse_bite_spacing = range(0.3, 0.4);
  kv_fabs::Service service;
  service.board_min = {70, 70};
  const struct {
    double w, h;
    std::uint32_t columns, rows;
  } rows[] = {{30, 20, 3, 3}, {50, 50, 2, 2}, {100, 80, 1, 1}, {10, 10, 6, 5}, {5, 5, 1, 1}, {0, 0, 1, 1}};
  for (const auto& row : rows) {
    s = suggest_panel(house.profile, {row.w, row.h}, &service);
    EXPECT_EQ(s.columns, row.columns) << row.w;
    EXPECT_EQ(s.rows, row.rows) << row.w;
  }
  EXPECT_EQ(s.rails, (Rails{5, RailSides::TopBottom}));
  EXPECT_EQ(*s.fiducials, (Fiducials{1, 2, 2.5, 10}));
  EXPECT_EQ(*s.tooling_holes, (ToolingHoles{2, 2.5, 5}));
  r.tab_min_width->value = 4;
  EXPECT_EQ(std::get<MouseBites>(suggest_panel(house.profile, {1, 1}, nullptr).separation).tab_width,
            5);
  r.tab_min_width->value = 6;
  EXPECT_EQ(std::get<MouseBites>(suggest_panel(house.profile, {1, 1}, nullptr).separation).tab_width,
            6);
  r.mouse_bite_hole->max = 0.5;
  EXPECT_EQ(std::get<MouseBites>(suggest_panel(house.profile, {1, 1}, nullptr).separation).hole,
            0.5);
  // Without rules.
  kv_fabs::Profile bare;
  s = suggest_panel(bare, {30, 20}, &service);
  EXPECT_EQ(std::get<MouseBites>(s.separation), (MouseBites{0.6, 1, 5}));
  EXPECT_EQ(*s.fiducials, (Fiducials{1, 2, 2.5, 10}));
}

TEST(PanelLists, SingleTabBoardsAndServices) {
  std::vector<PanelCopy> boards(3);
  boards[0].number = 1;
  boards[1].number = 2;
  boards[2].number = 3;
  EXPECT_EQ(single_tab_boards(boards, {1, 2, 1}), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(single_tab_boards(boards, {1}), (std::vector<std::string>{"1"}));
  EXPECT_TRUE(services_with_separation(std::nullopt, {}, kv_fabs::Separation::VScore).empty());
}

}  // namespace
}  // namespace kv_fab
