// Trial boards: the corner radius table, the step rounding of a parameter-bound side, and
// the outline rings of every board shape with their point counts and starts. The pieces
// of fitting and growing the board: parts at an edge, kept and new parts, edge-rule
// sides, the side to grow, quoted names and the size shortfall texts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "kv-place/sizing.hpp"
#include "kv-place/tests/tiny_model.hpp"

namespace kv_place {
namespace {

void expect_near(Pt a, Pt b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
}

TEST(TrialBoard, CornerRadiusGrowsInHalfMillimetres) {
  struct Row {
    double w, h, r;
  };
  const Row rows[] = {{30, 20, 1}, {25, 40, 1.5}, {12, 50, 0.5}, {5, 5, 0.5}, {100, 90, 2}, {35, 35, 2},
                      {34.9, 40, 1.5}, {15, 15, 1}};
  for (const Row& r : rows) EXPECT_EQ(trial_corner_radius(r.w, r.h), r.r) << r.w << " x " << r.h;
  const SeedLayout trial = build_trial_board(30, 20);
  EXPECT_EQ(trial.board, (SeedBoard{30, 20, 1}));
  EXPECT_FALSE(trial.seeds);
}

TEST(TrialBoard, AParameterStepRoundsUp) {
  EXPECT_EQ(round_up_to_step(41, 5), 45);
  EXPECT_EQ(round_up_to_step(45.0000000001, 5), 45);
  EXPECT_EQ(round_up_to_step(45, 5), 45);
  EXPECT_EQ(round_up_to_step(41, 0), 41);
  EXPECT_EQ(round_up_to_step(41, -1), 41);
}

TEST(OutlinePolygon, CountsAndStarts) {
  using namespace kv_model;
  {
    const auto ring = outline_polygon(ResolvedRectArea{{0, 0}, {30, 20}, 1.0, 0});
    ASSERT_EQ(ring.size(), 76u);
    expect_near(ring[0], {14, -10});   // the bottom-right corner from -90 degrees
    expect_near(ring[18], {15, -9});
    expect_near(ring[19], {15, 9});
  }
  {
    const auto ring = outline_polygon(ResolvedRectArea{{5, 1}, {30, 20}, std::nullopt, 90});
    ASSERT_EQ(ring.size(), 4u);
    EXPECT_EQ(ring[0], (Pt{15, -14}));  // (-15, -10) turned a quarter exactly, then moved
    EXPECT_EQ(ring[2], (Pt{-5, 16}));
    EXPECT_EQ(outline_polygon(ResolvedRectArea{{0, 0}, {30, 20}, 0.0, 0}).size(), 4u);
  }
  {
    // A radius past half the smaller side is clamped to it.
    const auto ring = outline_polygon(ResolvedRectArea{{0, 0}, {30, 20}, 50.0, 0});
    ASSERT_EQ(ring.size(), 76u);
    expect_near(ring[0], {5, -10});
  }
  {
    const auto ring = outline_polygon(ResolvedCircleArea{{1, 2}, 10});
    ASSERT_EQ(ring.size(), 72u);
    expect_near(ring[0], {6, 2});
    expect_near(ring[18], {1, 7});
  }
  {
    const auto ring = outline_polygon(ResolvedSlotArea{{0, 0}, {10, 0}, 2});
    ASSERT_EQ(ring.size(), 74u);
    expect_near(ring[0], {10, -1});
    expect_near(ring[36], {10, 1});
    expect_near(ring[37], {0, 1});
    expect_near(ring[73], {0, -1});
  }
  {
    ResolvedPolygon p;
    p.points = {ResolvedXy{0, 0}, ResolvedArc{{10, 0}, 2, 0, 7}, ResolvedArc{{0, 10}, 1, 90, 90}, ResolvedXy{0, 5}};
    const auto ring = outline_polygon(p);
    ASSERT_EQ(ring.size(), 1u + 3u + 2u + 1u);  // 7 degrees in 2 steps, 0 degrees in 1
    EXPECT_EQ(ring[0], (Pt{0, 0}));
    expect_near(ring[1], {12, 0});
    expect_near(ring[2], {10 + 2 * std::cos(3.5 * std::numbers::pi / 180), 2 * std::sin(3.5 * std::numbers::pi / 180)});
    expect_near(ring[4], {0, 11});
    expect_near(ring[5], {0, 11});
  }
}

}  // namespace
}  // namespace kv_place

namespace kv_place {
namespace {

// Parts of a 4 x 2 mm courtyard on a 50 x 40 board box (0, 0) .. (50, 40).
PlaceModel edge_model() {
  PlaceModel m;
  const auto add = [&](std::string name, double x, double y, double rotation, std::uint8_t side, bool to_place) {
    PlacePart p = testing::chip(4, 2);
    p.name = std::move(name);
    p.existing = {x, y};
    p.existing_rotation = rotation;
    p.existing_side = side;
    p.to_place = to_place;
    p.board_index = m.parts.size() + 10;
    m.parts.push_back(std::move(p));
  };
  add("right_in", 50 - 2 - 1.4, 20, 0, 0, false);   // courtyard ends 1.4 mm inside the right edge
  add("right_out", 50 - 2 - 1.5, 20, 0, 0, false);  // 1.5 mm inside
  add("past", 51, 10, 0, 0, false);                  // reaches past the right edge
  add("turned", 50 - 1 - 1.0, 30, 90, 0, false);    // turned: 1 mm half width, 1.0 mm inside
  add("new", 0, 0, 0, NO_SIDE, true);                // not placed yet
  add("kept/b", 2.5, 1, 0, 1, false);               // at the left and bottom edges, bottom side
  add("unplaced", 0, 0, 0, NO_SIDE, false);
  return m;
}

const Box BOARD{0, 0, 50, 40};

TEST(GrowthPieces, PartsAtAnEdge) {
  const PlaceModel m = edge_model();
  const std::vector<std::size_t> kept = kept_part_indices(m, 0, m.parts.size(), {});
  EXPECT_EQ(kept, (std::vector<std::size_t>{0, 1, 2, 3, 5}));
  EXPECT_EQ(parts_at_grown_edge(m, kept, BOARD, SIDE_RIGHT), (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_EQ(parts_at_grown_edge(m, kept, BOARD, SIDE_LEFT), (std::vector<std::size_t>{5}));
  EXPECT_EQ(parts_at_grown_edge(m, kept, BOARD, SIDE_BOTTOM), (std::vector<std::size_t>{5}));
  EXPECT_TRUE(parts_at_grown_edge(m, kept, BOARD, SIDE_TOP).empty());
  EXPECT_EQ(count_parts_at_edge(m, kept, BOARD, SIDE_RIGHT), 3u);
  // A part without a place is at no edge, whatever its position says.
  const std::vector<std::size_t> loose{4, 6};
  for (Side s : {SIDE_RIGHT, SIDE_TOP, SIDE_LEFT, SIDE_BOTTOM}) EXPECT_EQ(count_parts_at_edge(m, loose, BOARD, s), 0u);
  // A board box of NaN puts nothing at an edge.
  const Box nan{0, 0, std::nan(""), 40};
  EXPECT_FALSE(part_at_edge(m, 0, nan, SIDE_RIGHT));
}

TEST(GrowthPieces, KeptNewAndExcludedParts) {
  const PlaceModel m = edge_model();
  EXPECT_EQ(new_part_indices(m), (std::vector<std::size_t>{4}));
  EXPECT_TRUE(new_part_indices(PlaceModel{}).empty());
  const std::vector<std::size_t> excluded{11, 15};  // board parts of "right_out" and "kept/b"
  EXPECT_EQ(kept_part_indices(m, 0, m.parts.size(), excluded), (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_EQ(kept_part_indices(m, 2, 4, {}), (std::vector<std::size_t>{2, 3}));
}

TEST(GrowthPieces, EdgeRuleSidesAndTheGrowthSide) {
  PlaceModel m = edge_model();
  m.parts[0].edge_rule = EdgeRule{std::nullopt, std::nullopt, false, SIDE_TOP};
  m.parts[1].edge_rule = EdgeRule{std::nullopt, std::nullopt, true, SIDE_LEFT};  // any edge
  m.parts[2].edge_rule = EdgeRule{std::nullopt, std::nullopt, false, SIDE_TOP};
  const std::vector<std::size_t> all{0, 1, 2, 3};
  EXPECT_EQ(edge_rule_sides(m, all), (std::vector<Side>{SIDE_TOP, SIDE_TOP}));
  EXPECT_TRUE(edge_rule_sides(m, std::vector<std::size_t>{1, 3}).empty());

  const std::vector<std::size_t> kept = kept_part_indices(m, 0, m.parts.size(), {});
  const Side right_first[2] = {SIDE_RIGHT, SIDE_LEFT};
  const Side top_first[2] = {SIDE_TOP, SIDE_RIGHT};
  // Every part may move: the first side.
  EXPECT_EQ(choose_growth_side(m, kept, BOARD, right_first, {}), SIDE_RIGHT);
  // Only "kept" is in scope: the right edge holds others, the left only it.
  const std::vector<std::string> only_kept{"kept"};
  EXPECT_EQ(choose_growth_side(m, kept, BOARD, right_first, only_kept), SIDE_LEFT);
  EXPECT_EQ(choose_growth_side(m, kept, BOARD, top_first, only_kept), SIDE_TOP);
  // "kept" as an entry covers "kept/b" but "kep" covers nothing.
  const std::vector<std::string> prefix{"kep"};
  EXPECT_EQ(choose_growth_side(m, kept, BOARD, right_first, prefix), std::nullopt);
}

TEST(GrowthPieces, WhenGrowingOnOneSideApplies) {
  struct Row {
    const char* name;
    std::function<void(kv_model::Layout&)> edit;
    std::size_t old_parts, new_parts;
    bool locked, applies;
  };
  using kv_model::Layout;
  const Row rows[] = {
      {"a plain layout", [](Layout&) {}, 3, 2, false, true},
      {"one via", [](Layout& l) { l.vias.emplace_back(); }, 3, 2, false, false},
      {"one track", [](Layout& l) { l.tracks.emplace_back(); }, 3, 2, false, false},
      {"one keep-out", [](Layout& l) { l.keepouts.emplace_back(); }, 3, 2, false, false},
      {"one graphic", [](Layout& l) { l.graphics.emplace_back(); }, 3, 2, false, false},
      {"a zone over the whole board", [](Layout& l) { l.zones.emplace_back(); }, 3, 2, false, true},
      {"a drawn zone", [](Layout& l) { l.zones.emplace_back().outline = kv_model::Area{}; }, 3, 2, false, false},
      {"a region constraint",
       [](Layout& l) { l.constraints.push_back({"r", kv_model::RegionConstraint{}}); }, 3, 2, false, false},
      {"a near constraint", [](Layout& l) { l.constraints.push_back({"n", kv_model::NearConstraint{}}); }, 3, 2,
       false, true},
      {"no old part", [](Layout&) {}, 0, 2, false, false},
      {"no new part", [](Layout&) {}, 3, 0, false, false},
      {"a locked old part", [](Layout&) {}, 3, 2, true, false},
  };
  for (const Row& r : rows) {
    Layout l;
    r.edit(l);
    EXPECT_EQ(growth_applies(l, r.old_parts, r.new_parts, r.locked), r.applies) << r.name;
  }
}

TEST(GrowthPieces, PullAxisAndSide) {
  PlaceModel m = edge_model();
  // "turned" (at (48, 30), 90 degrees) has pins at x = -1.6 and 1.6 in its own frame:
  // turned they sit at (48, 28.4) and (48, 31.6).
  const PlaceNet to_new{{{3, 1}, {4, 0}}, 2.0, NetKind::Signal, "a"};
  const PlaceNet zero{{{0, 0}, {4, 1}}, 0.0, NetKind::Ground, "gnd"};
  const PlaceNet old_only{{{0, 0}, {1, 0}}, 1.0, NetKind::Signal, "b"};
  m.nets = {to_new, zero, old_only};
  const Pt pull = growth_pull(m, BOARD);
  EXPECT_NEAR(pull.x, 2.0 * (48 - 25), 1e-12);
  EXPECT_NEAR(pull.y, 2.0 * (31.6 - 20), 1e-12);

  const std::vector<Side> none, left{SIDE_LEFT, SIDE_TOP}, top{SIDE_TOP, SIDE_BOTTOM};
  EXPECT_TRUE(grows_vertically(left, {100, 0}));  // a part held to the left edge
  EXPECT_FALSE(grows_vertically(top, {0, 100}));
  EXPECT_TRUE(grows_vertically(none, {1, 1}));
  EXPECT_FALSE(grows_vertically(none, {2, -1}));

  EXPECT_EQ(growth_sides(true, {0, 0}, 0, 0), (std::array<Side, 2>{SIDE_TOP, SIDE_BOTTOM}));
  EXPECT_EQ(growth_sides(true, {0, -1}, 1, 1), (std::array<Side, 2>{SIDE_BOTTOM, SIDE_TOP}));
  // Pulled right with more old parts at the right edge: the left goes first.
  EXPECT_EQ(growth_sides(false, {5, 0}, 3, 1), (std::array<Side, 2>{SIDE_LEFT, SIDE_RIGHT}));
  EXPECT_EQ(growth_sides(false, {-5, 0}, 1, 3), (std::array<Side, 2>{SIDE_LEFT, SIDE_RIGHT}));

  EXPECT_EQ(growth_length(300, 40, 30), 41);
  EXPECT_EQ(growth_length(900, 40, 30), 60);
  EXPECT_EQ(growth_length(10, 0.5, 0.2), 20);  // across taken as at least 1
}

TEST(GrowthPieces, ShiftAndNote) {
  const Box board{-18.34567, -10, 21.65433, 14};
  // Growing right onto a 52 mm board keeps the left edge flush: -26 + 18.34567.
  EXPECT_EQ(growth_shift(SIDE_RIGHT, 52, 24, board), (Pt{-7.654, -2}));
  EXPECT_EQ(growth_shift(SIDE_LEFT, 52, 24, board), (Pt{4.346, -2}));
  EXPECT_EQ(growth_shift(SIDE_TOP, 40, 30, board), (Pt{-1.654, -5}));
  EXPECT_EQ(growth_shift(SIDE_BOTTOM, 40, 30, board), (Pt{-1.654, 1}));
  EXPECT_EQ(growth_shift(std::nullopt, 40, 24, board), (Pt{-1.654, -2}));
  const Box shifted{-30.34567, -12, 9.65433, 12};
  EXPECT_EQ(growth_shift(SIDE_RIGHT, 12, 24, shifted).x, 24.346);
  EXPECT_EQ(growth_shift(SIDE_LEFT, 12, 24, {-30, -12, -6.34567, 12}).x, 12.346);

  EXPECT_EQ(growth_note(12, SIDE_LEFT, 12.34567, {}),
            "The board grew 12 mm on its left side for the new parts; the parts already placed moved 12.3 mm with "
            "the rest of the layout, as they were.");
  const std::vector<std::string> released{"j1", "mcu/u1"};
  EXPECT_EQ(growth_note(7.5, SIDE_TOP, 3.75, released),
            "The board grew 7.5 mm on its top side for the new parts; the parts already placed moved 3.8 mm with "
            "the rest of the layout, as they were, but `j1`, `mcu/u1` at that edge, placed again.");
}

TEST(FitBoard, TheRequestAsUsed) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    FitRequest in;
    FitTerms out;
  };
  const Row rows[] = {
      {{}, {}},
      {{0.0, -5.0, 0.0, std::nullopt}, {}},
      {{inf, 30.0, 3.0, std::nullopt}, {std::nullopt, 30.0, 1.0, std::nullopt, false}},
      {{40.0, std::nan(""), 0.25, 10.0}, {40.0, std::nullopt, 0.25, std::nullopt, true}},
      {{std::nullopt, std::nullopt, -1.0, 0.1}, {std::nullopt, std::nullopt, 0, std::nullopt, true}},
      {{std::nullopt, std::nullopt, std::nullopt, 1.5}, {std::nullopt, std::nullopt, 0, 1.5, true}},
  };
  for (const Row& r : rows) EXPECT_EQ(fit_terms(r.in), r.out);
}

TEST(FitBoard, EarlyRefusals) {
  const std::vector<std::string> two{"j1", "sw/k1"};
  EXPECT_EQ(stuck_parts_sentence({two.begin(), 1}, "52.3 mm wide (it's 50 mm)"),
            "`j1` can't move (it is locked, or not among the parts to place), and the board leaves it outside: it "
            "needs to be at least 52.3 mm wide (it's 50 mm). Unlock it, or give the board more room.");
  EXPECT_EQ(stuck_parts_sentence(two, "52.3 mm wide (it's 50 mm) and 31.0 mm high (it's 30 mm)"),
            "`j1`, `sw/k1` can't move (they are locked, or not among the parts to place), and the board leaves them "
            "outside: it needs to be at least 52.3 mm wide (it's 50 mm) and 31.0 mm high (it's 30 mm). Unlock "
            "them, or give the board more room.");
  // Width 30 and an edge clearance of 1: 40 x 12 goes (12 + 2 <= 30), 40 x 31 does not.
  EXPECT_TRUE(fits_requested_board(40, 12, 1, 30.0, std::nullopt));
  EXPECT_FALSE(fits_requested_board(40, 31, 1, 30.0, std::nullopt));
  EXPECT_TRUE(fits_requested_board(40, 28, 1, std::nullopt, 30.0));
  EXPECT_TRUE(fits_requested_board(40, 28.000001, 1, std::nullopt, 30.0));
  EXPECT_FALSE(fits_requested_board(40, 31, -3, 30.0, std::nullopt));
  EXPECT_TRUE(fits_requested_board(29, 3, -3, 30.0, std::nullopt));  // a negative clearance counts as 0
  // Both sides: either quarter turn.
  EXPECT_TRUE(fits_requested_board(18, 38, 1, 40.0, 20.0));
  EXPECT_FALSE(fits_requested_board(19, 38, 1, 40.0, 20.0));
  EXPECT_EQ(part_size_entry("j1", 40, 31), "`j1` (40.0 \u00d7 31.0 mm)");
  const std::vector<std::string> entries{part_size_entry("j1", 40, 31), part_size_entry("u1", 35.25, 33)};
  EXPECT_EQ(unholdable_parts_sentence(30.0, std::nullopt, entries),
            "A board 30 mm wide can't hold `j1` (40.0 \u00d7 31.0 mm), `u1` (35.2 \u00d7 33.0 mm) in any turn, "
            "with the edge clearance.");
  EXPECT_EQ(unholdable_parts_sentence(std::nullopt, 32.5, {entries.begin(), 1}),
            "A board 32.5 mm high can't hold `j1` (40.0 \u00d7 31.0 mm) in any turn, with the edge clearance.");
  EXPECT_EQ(unholdable_parts_sentence(30.0, 20.0, {entries.begin(), 1}),
            "A board 30 \u00d7 20 mm can't hold `j1` (40.0 \u00d7 31.0 mm) in any turn, with the edge clearance.");
}

TEST(FitBoard, SpreadingMargin) {
  const std::vector<std::pair<double, double>> one{{10, 10}};
  EXPECT_EQ(spreading_margin(one, 200), 2.0);  // 12 x 12 is still below twice the area
  const double m = spreading_margin(one, 125);
  EXPECT_NEAR(m, std::sqrt(125.0) - 10, 1e-11);
  EXPECT_GE((10 + m) * (10 + m), 125);
  EXPECT_EQ(spreading_margin({}, 0), 2.0);
  const std::vector<std::pair<double, double>> two{{4, 2}, {1, 1}};
  const double small = spreading_margin(two, 9 * 1.01);
  EXPECT_LT(small, 0.1);  // below 0.1 mm: no spreading
  EXPECT_EQ(spreading_note(1.18, 44, 32.5),
            "The parts keep 1.2 mm apart for tracks and vias, as asked: the board is 44 \u00d7 32.5 mm.");
  EXPECT_EQ(spreading_failed_note(0.75, true),
            "The parts don't fit 0.8 mm apart for routing on the board given, so they keep their usual spacing.");
  EXPECT_EQ(spreading_failed_note(2, false),
            "The parts don't fit 2.0 mm apart for routing, so they keep their usual spacing.");
}

TEST(SizeSearch, StartSizes) {
  // Area 1200 (twice the courtyards), aspect 4:3.
  EXPECT_EQ(start_board_size(1200, 4.0 / 3, 5, 3, 3, std::nullopt, std::nullopt), (BoardSize{40, 30}));
  // A large part or a wide fixed reach raises the floor.
  EXPECT_EQ(start_board_size(1200, 4.0 / 3, 48, 3, 3, std::nullopt, std::nullopt), (BoardSize{50, 50}));
  EXPECT_EQ(start_board_size(1200, 1, 5, 30, 2, std::nullopt, std::nullopt).width, 61);
  EXPECT_EQ(start_board_size(1200, 1, 5, 3, 3, 60.0, std::nullopt), (BoardSize{60, 20}));
  EXPECT_EQ(start_board_size(1200, 1, 5, 3, 3, 600.0, std::nullopt), (BoardSize{600, 7}));
  EXPECT_EQ(start_board_size(1200, 1, 5, 3, 3, std::nullopt, 24.0), (BoardSize{50, 24}));
  EXPECT_EQ(start_board_size(1200, 1, 5, 3, 3, 10.0, 12.0), (BoardSize{10, 12}));
}

TEST(SizeSearch, TheSidesAFailedAttemptGrows) {
  PlaceModel m = edge_model();
  m.parts[0].edge_rule = EdgeRule{std::nullopt, std::nullopt, false, SIDE_TOP};   // right_in: top
  m.parts[1].edge_rule = EdgeRule{std::nullopt, std::nullopt, false, SIDE_LEFT};  // right_out: left
  m.parts[2].edge_rule = EdgeRule{std::nullopt, std::nullopt, true, SIDE_LEFT};   // past: any edge
  struct Row {
    std::vector<std::string> unfit, previous;
    bool width_may_grow, height_requested;
    GrowSides grow;
  };
  const Row rows[] = {
      {{"right_in"}, {}, true, false, {true, false}},            // held to the top: width only
      {{"right_in"}, {}, false, false, {true, true}},            // ... unless the width can't grow
      {{"right_out"}, {}, true, false, {false, true}},           // held to the left: height only
      {{"right_out"}, {}, true, true, {true, true}},             // the height requested: width too
      {{"past"}, {}, true, false, {true, true}},                 // any edge: both
      {{"turned"}, {}, true, false, {true, true}},               // no edge rule: both
      {{"nobody"}, {}, true, false, {true, true}},               // not in the model: both
      {{"right_in", "right_out"}, {}, true, false, {true, true}},
      {{"right_in"}, {"right_in"}, true, false, {true, true}},   // the same list twice: both
      {{"right_in"}, {"right_out"}, true, false, {true, false}},
  };
  for (const Row& r : rows)
    EXPECT_EQ(sides_to_grow(m, r.unfit, r.previous, r.width_may_grow, r.height_requested), r.grow)
        << r.unfit.front() << " " << r.width_may_grow << r.height_requested;
}

TEST(SizeSearch, FailureSentences) {
  const std::vector<std::string> unfit{"j1", "mcu/u1"};
  EXPECT_EQ(size_search_failure(40.0, 30.0, 40, 30, unfit),
            "A 40 \u00d7 30 mm board doesn't hold these parts: `j1`, `mcu/u1` didn't fit (a constraint may keep them "
            "apart).");
  EXPECT_EQ(size_search_failure(40.0, std::nullopt, 40, 55.5, unfit),
            "No board 40 mm wide, up to 55.5 mm high, holds these parts: `j1`, `mcu/u1` didn't fit (a constraint "
            "may keep them apart).");
  EXPECT_EQ(size_search_failure(std::nullopt, 30.0, 61.25, 30, unfit),
            "No board 30 mm high, up to 61.25 mm wide, holds these parts: `j1`, `mcu/u1` didn't fit (a constraint "
            "may keep them apart).");
  EXPECT_EQ(size_search_failure(std::nullopt, std::nullopt, 74, 56, {unfit.begin(), 1}),
            "No board up to 74 \u00d7 56 mm holds these parts: a constraint may keep them apart, or a part may not "
            "fit any board of this shape (`j1` didn't fit).");
}

TEST(SizeSearch, Shrinking) {
  const BoardSize fitted{50, 40};
  // Parts spanning 40 x 30: 44 x 34 is tried; spanning 43 x 38: 47 x 40 is not.
  const BoardSize small = shrink_proposal(false, std::nullopt, std::nullopt, fitted, {44, 34});
  EXPECT_EQ(small, (BoardSize{44, 34}));
  EXPECT_TRUE(shrink_worth_trying(fitted, small));
  const BoardSize tall = shrink_proposal(false, std::nullopt, std::nullopt, fitted, {47, 42});
  EXPECT_EQ(tall, (BoardSize{47, 40}));
  EXPECT_FALSE(shrink_worth_trying(fitted, tall));
  // A requested side stays; an aspect scales both sides together (never up).
  EXPECT_EQ(shrink_proposal(false, 50.0, std::nullopt, fitted, {30.2, 20.5}), (BoardSize{50, 21}));
  EXPECT_EQ(shrink_proposal(true, std::nullopt, std::nullopt, fitted, {30, 32}), (BoardSize{40, 32}));
  EXPECT_EQ(shrink_proposal(true, std::nullopt, std::nullopt, fitted, {60, 20}), (BoardSize{50, 40}));
  EXPECT_EQ(shrink_proposal(true, 50.0, std::nullopt, fitted, {30, 20}), (BoardSize{50, 20}));
  // A failed try grows by 8 %, never past the fitted size.
  EXPECT_EQ(shrink_regrown(fitted, {44, 34}), (BoardSize{48, 37}));
  EXPECT_EQ(shrink_regrown(fitted, {48, 38}), (BoardSize{50, 40}));
}

TEST(SizeSearch, ReleasedPartsNote) {
  const std::vector<std::string> two{"j1", "j2"};
  EXPECT_EQ(released_parts_note({two.begin(), 1}, 40, 30.5),
            "`j1` didn't fit the 40 \u00d7 30.5 mm board where it was, so it was placed again.");
  EXPECT_EQ(released_parts_note(two, 40, 30),
            "`j1`, `j2` didn't fit the 40 \u00d7 30 mm board where they were, so they were placed again.");
}

TEST(GrowthPieces, NamesAndShortfalls) {
  const PlaceModel m = edge_model();
  EXPECT_EQ(quoted_part_names(m, std::vector<std::size_t>{3, 5}), (std::vector<std::string>{"`turned`", "`kept/b`"}));
  PlaceModel unnamed;
  unnamed.parts.emplace_back();
  EXPECT_EQ(quoted_part_names(unnamed, std::vector<std::size_t>{0}), (std::vector<std::string>{"``"}));

  struct Row {
    DimensionRecord width, height;
    std::vector<std::string> texts;
  };
  const Row rows[] = {
      {{true, 50, 52.34, "wide"}, {false, 0, 0, "high"}, {"52.3 mm wide (it's 50 mm)"}},
      {{true, 50, 52.34, "wide"}, {true, 30.5, 31, "high"}, {"52.3 mm wide (it's 50 mm)", "31.0 mm high (it's 30.5 mm)"}},
      {{true, 50, 50.0000005, "wide"}, {true, 30, 30, "high"}, {}},
      {{true, 50, 50.0000011, "wide"}, {false, 30, 99, "high"}, {"50.0 mm wide (it's 50 mm)"}},
      {{false, 50, 80, "wide"}, {true, 40, 39, "high"}, {}},
  };
  for (const Row& r : rows) EXPECT_EQ(dimension_shortfalls(r.width, r.height), r.texts);
}

}  // namespace
}  // namespace kv_place
