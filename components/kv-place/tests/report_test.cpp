#include <gtest/gtest.h>

#include <cmath>

#include "kv-json/record_io.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/layout.hpp"
#include "kv-place/report.hpp"
#include "kv-place/tests/tiny_model.hpp"

namespace kv_place {
namespace {

using testing::chip;
using testing::TinyModel;

PlacePart report_named(PlacePart p, std::string name) {
  p.name = std::move(name);
  return p;
}

void report_put(State& s, std::size_t u, UnitPose p) {
  s.set_unit_pose(u, p);
  s.refresh_unit(u);
}

kv_model::PartPath report_path(std::string_view text) {
  return *kv_model::parse_part_path(text);
}

// ---- numbers and names ----

TEST(ReportNumbers, RoundingDecimalsAndShortestForms) {
  EXPECT_EQ(round_report(-0.0004), 0.0);
  EXPECT_FALSE(std::signbit(round_report(-0.0004)));
  EXPECT_EQ(round_report(1.0005), 1.001);  // halves away from zero (1.0005 lies just above)
  EXPECT_EQ(round_report(-2.5e-3), -0.003);
  struct Row {
    double v;
    const char* two;
  };
  // From the exact double, ties to even: 0.125 is exact, 2.675 lies below its tie.
  for (const Row& r : std::vector<Row>{{0.125, "0.12"}, {0.375, "0.38"}, {2.675, "2.67"}, {0.8, "0.80"}, {-0.2, "-0.20"}})
    EXPECT_EQ(two_decimals(r.v), r.two) << r.v;
  EXPECT_EQ(shortest(2.0), "2");
  EXPECT_EQ(shortest(0.25), "0.25");
  EXPECT_EQ(shortest(0.1), "0.1");
  EXPECT_EQ(shortest(3.0), "3");
}

TEST(ReportNumbers, NameListsShortenAfterTheMaximum) {
  TinyModel t(40, 30);
  std::vector<std::size_t> parts;
  for (const char* n : {"R1", "R2", "R3", "R4", "R5"}) parts.push_back(t.part(report_named(chip(1, 1), n)));
  EXPECT_EQ(name_list(t.model, parts, 3), "`R1`, `R2`, `R3` and 2 more");
  EXPECT_EQ(name_list(t.model, parts, 5), "`R1`, `R2`, `R3`, `R4`, `R5`");
  EXPECT_EQ(name_list(t.model, {}, 3), "");
}

// ---- problems and measures ----

TEST(PlacementProblems, OverlapsByBoxAndSideAndUnchangedPairs) {
  TinyModel t(40, 30);
  const std::size_t a = t.part(report_named(chip(2, 2), "a"));
  const std::size_t b = t.part(report_named(chip(2, 2), "b"));
  PlacePart flipped = report_named(chip(2, 2), "c");
  testing::with_orientations(flipped, {{0, 1}});
  const std::size_t c = t.part(flipped);
  State s(t.model, t.lone_units());
  report_put(s, a, {10, 10, 0});
  report_put(s, b, {12, 10, 0});  // touching: no overlap
  report_put(s, c, {10, 10, 0});  // the other side: no overlap
  EXPECT_FALSE(parts_overlap(s, a, b));
  EXPECT_FALSE(parts_overlap(s, a, c));
  EXPECT_EQ(find_placement_problems(s), std::vector<std::string>{});
  report_put(s, b, {11.9, 10, 0});
  EXPECT_EQ(find_placement_problems(s), std::vector<std::string>{"`a` and `b` overlap"});
  report_put(s, b, {50, 10, 0});
  EXPECT_EQ(find_placement_problems(s), std::vector<std::string>{"`b` is off the board"});
}

TEST(PlacementProblems, TwoUnchangedKeptPartsAreNoProblemButCountAsAnOverlap) {
  TinyModel t(40, 30);
  for (const char* n : {"k1", "k2"}) {
    PlacePart p = report_named(chip(2, 2), n);
    p.keep = true;
    p.existing = {10, 10};
    p.existing_side = 0;
    t.part(p);
  }
  State s(t.model, t.lone_units());
  report_put(s, 0, {10, 10, 0});
  report_put(s, 1, {10, 10, 0});
  EXPECT_EQ(find_placement_problems(s), std::vector<std::string>{});
  const PlacementOutcome out = placement_report({}, s);
  EXPECT_EQ(out.metrics.overlaps, 1u);
  EXPECT_TRUE(out.rows.empty());
  EXPECT_TRUE(out.unplaced.empty());
}

TEST(WireMeasures, HalfPerimeterAndSpanningTreeOfPlacedPins) {
  TinyModel t(40, 30);
  PlacePart one = report_named(chip(1, 1, 1), "p");
  const std::size_t a = t.part(one);
  const std::size_t b = t.part(report_named(chip(1, 1, 1), "q"));
  const std::size_t c = t.part(report_named(chip(1, 1, 1), "r"));
  t.net({{a, 0}, {b, 0}});
  t.net({{c, 0}, {a, 0}}, 1, NetKind::Ground);  // ground nets do not count
  State s(t.model, t.lone_units());
  report_put(s, a, {0, 0, 0});
  EXPECT_EQ(wire_measures(s), (std::pair<double, double>{0, 0}));  // one placed pin
  report_put(s, b, {3, 4, 0});
  report_put(s, c, {30, 20, 0});
  EXPECT_EQ(wire_measures(s), (std::pair<double, double>{7, 5}));
  EXPECT_EQ(congestion_summary(State(t.model, t.lone_units())), CongestionSummary{});
}

TEST(CongestionSummaryTest, TwoMillimetreCellsOfTheirOwn) {
  TinyModel t(40, 30);  // 20 x 15 cells of 2 mm; capacity 2 layers x 2 x 2 / 0.25 = 32
  const std::size_t a = t.part(report_named(chip(1, 1, 1), "a"));
  const std::size_t b = t.part(report_named(chip(1, 1, 1), "b"));
  t.net({{a, 0}, {b, 0}});
  State s(t.model, t.lone_units());
  report_put(s, a, {1, 1, 0});
  report_put(s, b, {3, 1, 0});
  // The 2 x 0 box widens to 2 x 1 and spreads 3 / 2 per mm² over two cells: 1.5 each.
  const CongestionSummary c = congestion_summary(s);
  EXPECT_EQ(c.peak, round_report(1.5 / 32));               // 0.047
  EXPECT_EQ(c.busiest, round_report(3.0 / 32 / 30));       // the busiest tenth: 30 cells
  EXPECT_EQ(c.mean, round_report(3.0 / 32 / 300));
  EXPECT_EQ(c.over, 0.0);
}

// ---- rows and the layout change ----

TEST(PlacementRows, RoundedRowsKeptPartsAndPartsWithoutAPose) {
  TinyModel t(40, 30);
  const std::size_t r1 = t.part(report_named(chip(2, 1), "r1"));
  PlacePart k = report_named(chip(2, 1), "k1");
  k.keep = true;
  k.existing = {20, 20};
  k.existing_side = 0;
  const std::size_t k1 = t.part(k);
  k.name = "k2";
  const std::size_t k2 = t.part(k);
  const std::size_t gone = t.part(report_named(chip(2, 1), "gone"));
  const std::size_t odd = t.part(report_named(chip(2, 1), "not a path!"));
  State s(t.model, t.lone_units());
  report_put(s, r1, {-0.0004, 5.12345, 0});
  report_put(s, k1, {20, 20, 0});       // did not move: no row
  report_put(s, k2, {20.001, 20, 0});   // moved 0.001 mm: a row
  report_put(s, odd, {30, 10, 0});
  (void)gone;                    // no pose: unplaced, and no row from a variant it lacks
  const PlacementOutcome out = placement_report({}, s);
  ASSERT_EQ(out.rows.size(), 3u);
  EXPECT_EQ(out.rows[0], (PlacementRow{"r1", 0, 5.123, 0, 0}));
  EXPECT_FALSE(std::signbit(out.rows[0].x));
  EXPECT_EQ(out.rows[1].name, "k2");
  EXPECT_EQ(out.rows[2].name, "not a path!");
  EXPECT_EQ(out.unplaced, std::vector<std::string>{"gone"});
  const kv_json::Value* layout = out.changes.find("layout");
  ASSERT_TRUE(layout);
  const kv_json::Value* place = layout->find("place");
  ASSERT_TRUE(place && place->is_object());
  EXPECT_EQ(place->object().size(), 2u);  // the row that is no path stays out
  EXPECT_TRUE(place->object().contains("r1"));
  EXPECT_EQ(out.metrics.shifted, 1u);
  EXPECT_EQ(out.metrics.max_shift, 0.001);
  EXPECT_EQ(out.metrics.placed, 3u);
  EXPECT_EQ(out.notes.front(), "To make room, 1 part already on the board moved a little: `k2` (0.00 mm).");
}

TEST(PlacementRows, RemovalsAndBlockNotes) {
  struct Case {
    bool block_keeps_a_part;
    bool had_a_position;
    std::vector<std::string> removed;
    bool note;
  };
  const std::vector<Case> cases = {
      {false, true, {"b", "own"}, false},
      {true, true, {"own"}, true},
      {true, false, {"own"}, false},
  };
  for (const Case& c : cases) {
    TinyModel t(40, 30);
    PlacePart u1 = report_named(chip(2, 1), "b/u1");
    if (c.had_a_position) {
      u1.existing = {5, 5};
      u1.existing_side = 0;
    }
    t.part(u1);
    t.part(report_named(chip(2, 1), "b/u2"));
    PlacePart k = report_named(chip(2, 1), "b/k");
    k.to_place = !c.block_keeps_a_part;
    t.part(k);
    t.part(report_named(chip(2, 1), "own"));
    kv_model::Layout layout;
    layout.place[report_path("b")] = {};
    layout.place[report_path("own")] = {};
    State s(t.model, t.lone_units());
    ReportInput in;
    in.layout = &layout;
    const PlacementOutcome out = placement_report(in, s);
    const kv_json::Value* layout_change = out.changes.find("layout");
    ASSERT_TRUE(layout_change);
    const kv_json::Value* removed = layout_change->find("removePlace");
    ASSERT_TRUE(removed && removed->is_array());
    std::vector<std::string> got;
    for (const kv_json::Value& v : removed->array()) got.push_back(v.string());
    EXPECT_EQ(got, c.removed);
    const std::string note =
        "`b/u1` didn't fit, and its block's placement still puts it where it was: move or unlock the block's other parts.";
    EXPECT_EQ(!out.notes.empty() && out.notes.front() == note, c.note);
  }
}

// ---- statuses ----

TEST(ConstraintStatuses, EdgeSentencesAndLimits) {
  struct Row {
    double right_gap;  // from the courtyard's right side to the board's right edge
    const char* detail;
    bool met;
  };
  const std::vector<Row> rows = {
      {0.8, "`J1` is 0.80 mm from the right edge.", true},
      {1.2, "`J1` is 1.20 mm from the right edge.", false},
      {-0.3, "`J1` is 0.00 mm from the right edge.", true},
  };
  for (const Row& r : rows) {
    TinyModel t(40, 30);
    PlacePart j = report_named(chip(2, 2), "J1");
    j.edge_rule = EdgeRule{std::nullopt, std::size_t{0}, false, SIDE_RIGHT};
    t.part(j);
    auto units = t.lone_units();
    units[0].edge_rule = j.edge_rule;
    units[0].anchor = 0;
    t.model.design_constraints.push_back({{"J1"}, {0}, std::nullopt, "edge", SIDE_RIGHT});
    State s(t.model, units);
    report_put(s, 0, {40 - r.right_gap - 1, 15, 0});
    kv_model::Layout layout;
    layout.constraints.push_back({"edge-j1", kv_model::EdgeConstraint{}});
    ReportInput in;
    in.layout = &layout;
    const auto statuses = design_constraint_statuses(in, s);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0], (ConstraintStatus{"edge-j1", "edge", {"J1"}, r.met, r.detail}));
  }
}

TEST(ConstraintStatuses, NotAppliedMissingPartsAndImpliedOnesOnlyWhenUnmet) {
  TinyModel t(60, 30);
  const std::size_t u1 = t.part(report_named(chip(2, 2), "U1"));
  const std::size_t u2 = t.part(report_named(chip(2, 2), "U2"));
  t.model.design_constraints.push_back({{"U1"}, {u1}, "it names `x`, which isn't on the board", "near", SIDE_NONE});
  t.model.design_constraints.push_back({{"U2"}, {u2}, std::nullopt, "side", SIDE_NONE});
  State s(t.model, t.lone_units());
  report_put(s, u1, {10, 10, 0});
  const Constraint away{AwayRule{{u1}, {u2}, 8}, {ConstraintSource::Kind::Circuit, 0, {}}};
  ReportInput in;
  in.constraints = {away};
  auto design = design_constraint_statuses(in, s);
  ASSERT_EQ(design.size(), 2u);
  EXPECT_EQ(design[0].detail, "Not applied: it names `x`, which isn't on the board.");
  EXPECT_FALSE(design[0].met);
  EXPECT_EQ(design[1].detail, "Some of its parts aren't on the board.");
  report_put(s, u2, {10 + 2 + 6.5, 10, 0});
  design = design_constraint_statuses(in, s);
  EXPECT_EQ(design[1], (ConstraintStatus{"", "side", {"U2"}, true, "Placed as asked."}));
  EXPECT_FALSE(design[0].met);  // still not applied with every part placed
  EXPECT_EQ(implied_constraint_statuses(in, s),
            (std::vector<ConstraintStatus>{
                {"circuit:U1", "away", {"U1", "U2"}, false, "6.50 mm apart, courtyard to courtyard (at least 8)."}}));
  report_put(s, u2, {10 + 2 + 8.2, 10, 0});
  EXPECT_TRUE(implied_constraint_statuses(in, s).empty());
}

// ---- the summary, the room estimate, the JSON forms ----

TEST(PlacementSummary, TheSentenceForEachCase) {
  struct Row {
    std::size_t rows;
    double hpwl;
    std::uint64_t overlaps;
    std::uint64_t violations;
    std::size_t statuses;
    std::vector<std::string> unplaced;
    const char* text;
  };
  const std::vector<Row> table = {
      {12, 184.4, 0, 0, 3, {}, "Placed 12 parts: 184 mm of wire (half-perimeter), no overlaps, every constraint met."},
      {1, 0, 2, 1, 4, {"J1"},
       "Placed 1 part: 0 mm of wire (half-perimeter), but 2 pairs of parts overlap: the placement needs fixing and 1 "
       "of 4 constraints aren't met. `J1` found no room and waits beside the board."},
      {2, 10, 0, 0, 0, {}, "Placed 2 parts: 10 mm of wire (half-perimeter), no overlaps."},
      {2, 10, 0, 2, 5, {}, "Placed 2 parts: 10 mm of wire (half-perimeter), no overlaps, 2 of 5 constraints not met."},
      {2, 10, 1, 0, 5, {"a", "b", "c", "d"},
       "Placed 2 parts: 10 mm of wire (half-perimeter), but 1 pair of parts overlap: the placement needs fixing. `a`, "
       "`b`, `c` and 1 more found no room and wait beside the board."},
  };
  for (const Row& r : table) {
    PlacementOutcome out;
    out.rows.resize(r.rows);
    out.metrics.hpwl = r.hpwl;
    out.metrics.overlaps = r.overlaps;
    out.metrics.violations = r.violations;
    out.constraints.resize(r.statuses);
    out.unplaced = r.unplaced;
    EXPECT_EQ(placement_summary(out), r.text);
  }
}

TEST(FitEstimate, SuggestedBoardsAndTheirSentences) {
  struct Row {
    std::size_t parts;  // 10 x 10 mm courtyards on a 40 x 30 mm board
    double extra_area;  // one more part of this square's area
    std::size_t unplaced;
    std::optional<std::array<double, 2>> suggested;
    const char* note;
  };
  const std::vector<Row> rows = {
      {7, 0, 1, std::array<double, 2>{46, 35},
       "The parts' courtyards take 700 mm² of the board's 1200 mm² (58%); leaving room to route takes about 356 mm² "
       "more. A 46 × 35 mm board would hold them."},
      {6, 0, 1, std::array<double, 2>{44, 33},
       "The parts' courtyards take 600 mm² of the board's 1200 mm² (50%); leaving room to route takes about 133 mm² "
       "more. A 44 × 33 mm board would hold them."},
      {6, 60, 0, std::nullopt, nullptr},  // 660 mm²: density 0.55, all placed
  };
  for (const Row& r : rows) {
    TinyModel t(40, 30);
    for (std::size_t k = 0; k < r.parts; ++k) t.part(chip(10, 10));
    if (r.extra_area > 0) t.part(chip(std::sqrt(r.extra_area), std::sqrt(r.extra_area)));
    const State s(t.model, t.lone_units());
    const Fit fit = fit_estimate(s, r.unplaced);
    EXPECT_EQ(fit.fits, r.unplaced == 0);
    EXPECT_EQ(fit.suggested, r.suggested);
    EXPECT_EQ(fit.note.has_value(), r.note != nullptr);
    if (r.note) {
      EXPECT_EQ(*fit.note, r.note);
    }
    EXPECT_EQ(fit.board_area, 1200);
  }
}

TEST(ReportJson, KeysInTheirDeclaredOrder) {
  const auto keys = [](const kv_json::Value& v) {
    std::vector<std::string> out;
    for (const auto& m : v.object()) out.push_back(m.key);
    return out;
  };
  EXPECT_EQ(keys(write_metrics({})),
            (std::vector<std::string>{"hpwl", "ratsnest", "overlaps", "violations", "congestion", "placed", "shifted",
                                      "maxShift", "density", "moves", "accepted", "millis", "truncated", "seed"}));
  EXPECT_EQ(keys(write_constraint_status({})), (std::vector<std::string>{"id", "kind", "parts", "met", "detail"}));
  EXPECT_EQ(keys(write_fit({})), (std::vector<std::string>{"fits", "partsArea", "boardArea", "density"}));
  Fit f;
  f.suggested = std::array<double, 2>{46, 35};
  f.note = "n";
  EXPECT_EQ(keys(write_fit(f)),
            (std::vector<std::string>{"fits", "partsArea", "boardArea", "density", "suggested", "note"}));
  // Each form reads back to the record it was written from.
  EXPECT_EQ(kv_json::from_value<Fit>(write_fit(f)), f);
  const ConstraintStatus status{"circuit:U1", "away", {"U1", "U2"}, false, "6.50 mm apart."};
  EXPECT_EQ(kv_json::from_value<ConstraintStatus>(write_constraint_status(status)), status);
  PlacementMetrics m;
  m.max_shift = 0.42;
  m.congestion.peak = 1.5;
  m.seed = 7;
  EXPECT_EQ(kv_json::from_value<PlacementMetrics>(write_metrics(m)), m);
  EXPECT_EQ(write_metrics(m).find("maxShift")->number_as_f64(), 0.42);
}

}  // namespace
}  // namespace kv_place
