// Room codes, search costs, route cost and the grid search: tables of the edge cases,
// hand-made worlds that each show one rule, and a differential check against a textbook
// Dijkstra over the same cells, steps and vias.
#include "kv-route/search.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <queue>
#include <random>
#include <set>
#include <vector>

namespace kv_route {
namespace {

constexpr Coord SEARCH_P = 100'000;

World blank_world(std::uint64_t cols, std::uint64_t rows, std::uint64_t layers) {
  World w;
  w.grid = {0, 0, SEARCH_P, cols, rows, layers};
  w.cells.assign(w.grid.cell_count(), WorldCell{});
  w.routes.assign(w.grid.cell_count(), RouteCell{});
  w.via_marks.assign(w.grid.plane_size(), 0);
  w.lanes.assign(w.grid.plane_size(), -1);
  return w;
}

struct Fixture {
  World w;
  SearchCosts costs;
  SearchState state;
  SearchRequest q;

  Fixture(std::uint64_t cols, std::uint64_t rows, std::uint64_t layers)
      : w(blank_world(cols, rows, layers)),
        costs(SearchCosts::make(layers, SEARCH_P, RouteSwitches{})),
        state(SearchState::make(w)) {
    q.costs = &costs;
    q.x_max = static_cast<std::uint32_t>(cols - 1);
    q.y_max = static_cast<std::uint32_t>(rows - 1);
    q.max_expansions = 1'000'000;
    q.net = 1;
    q.room.track_room = {20, 20};
    q.room.neck_room = {10, 10};
    q.room.via_room = 20;
    q.room.via_layers = 0xFF;
  }
  std::uint32_t cell(std::uint64_t x, std::uint64_t y, std::uint64_t l = 0) const {
    return static_cast<std::uint32_t>((l * w.grid.rows + y) * w.grid.columns + x);
  }
  // A foreign obstacle at the cell: room `code` for every net but its own.
  void obstacle(std::uint32_t c, std::uint16_t code = 0) {
    w.cells.edit()[c].code = code;
    w.cells.edit()[c].net = 9;
  }
  void from_to(std::uint32_t a, std::uint32_t b) {
    q.starts = {{a, 0.0f}};
    q.goals = {b};
    const std::uint64_t in = b % w.grid.plane_size();
    q.target = {static_cast<Coord>(in % w.grid.columns) * SEARCH_P,
                static_cast<Coord>(in / w.grid.columns) * SEARCH_P};
  }
  std::expected<SearchPath, SearchFailure> run(SearchSwitches sw = {}) {
    return grid_search(state, w, q, sw);
  }
};

std::vector<std::uint32_t> cells_of(const SearchPath& p) {
  std::vector<std::uint32_t> out;
  for (const auto& s : p.steps) out.push_back(s.cell);
  return out;
}

// ---- room codes ----

TEST(RoomCodes, Table) {
  struct Case {
    const char* name;
    Coord pitch, clearance, width, via;
    bool wide;
    Coord neck;
    RoomCodes want;
  };
  const std::vector<Case> cases = {
      {"the worked example",
       150'000,
       150'000,
       200'000,
       600'000,
       false,
       0,
       {false, {0, 0}, {5226, 5451}, 9001, 0b101}},
      {"an odd width uses its truncated half",
       150'000,
       150'000,
       200'001,
       600'001,
       false,
       0,
       {false, {0, 0}, {5226, 5451}, 9001, 0b101}},
      {"a reach of 0 clamps to 65,534",
       150'000,
       0,
       1,
       0,
       true,
       1,
       {true, {65'534, 65'534}, {65'534, 65'534}, 1, 0b101}},
      {"neck codes from the narrower width",
       150'000,
       150'000,
       200'000,
       600'000,
       true,
       100'000,
       {true, {4282, 4563}, {5226, 5451}, 9001, 0b101}},
      {"a negative result clamps to 0",
       150'000,
       -1'000'000,
       200'000,
       0,
       false,
       0,
       {false, {0, 0}, {0, 0}, 0, 0b101}},
  };
  for (const auto& c : cases) {
    NetJob j;
    j.clearance = c.clearance;
    j.width = c.width;
    j.via_diameter = c.via;
    j.wide = c.wide;
    j.base_width = c.neck;
    EXPECT_EQ(job_room_codes(j, c.pitch, 0b101), c.want) << c.name;
  }
}

// ---- costs ----

TEST(SearchCosts, DefaultsScaleWithThePitch) {
  const SearchCosts a = SearchCosts::make(3, 100'000, RouteSwitches{});
  EXPECT_EQ(a.layer_factors, (std::vector<std::array<float, 4>>{{1.0f, 1.0f, 1.0f, 1.0f},
                                                                {1.05f, 1.05f, 1.05f, 1.05f},
                                                                {1.05f, 1.05f, 1.05f, 1.05f}}));
  EXPECT_FLOAT_EQ(a.via, 25.0f);
  EXPECT_FLOAT_EQ(a.via_costly, 5.0f);
  EXPECT_FLOAT_EQ(a.turn_45, 0.5f);
  EXPECT_FLOAT_EQ(a.turn_90, 5.0f);
  EXPECT_FLOAT_EQ(a.via_on_lane, 30.0f);
  EXPECT_EQ(a.spoke, 2.0f);
  EXPECT_EQ(a.via_spoke, 0.0f);
  EXPECT_EQ(a.overlap, 1.5f);
  EXPECT_EQ(a.heuristic_weight, 1.1f);
  const SearchCosts b = SearchCosts::make(0, 250'000, RouteSwitches{});
  EXPECT_TRUE(b.layer_factors.empty());
  EXPECT_FLOAT_EQ(b.via, 10.0f);
  RouteSwitches sw;
  sw.spoke = 3.0f;
  sw.via_spoke = 0.5f;
  const SearchCosts c = SearchCosts::make(1, 100'000, sw);
  EXPECT_EQ(c.spoke, 3.0f);
  EXPECT_FLOAT_EQ(c.via_spoke, 5.0f);
  // A switch text that is no number leaves the default.
  const auto unread = read_route_switches([](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "KV_ROUTE_SPOKE") return "fast";
    return std::nullopt;
  });
  EXPECT_EQ(SearchCosts::make(1, 100'000, unread).spoke, 2.0f);
}

TEST(RouteCost, Table) {
  const Coord MM = 1'000'000;
  auto w = [](Coord ax, Coord ay, Coord bx, Coord by, Coord width = 200'000,
              std::uint64_t layer = 0) {
    return Wire{layer, {ax, ay}, {bx, by}, width};
  };
  struct Case {
    const char* name;
    std::vector<Wire> wires;
    std::size_t vias;
    double want;
  };
  const std::vector<Case> cases = {
      {"no wires", {}, 0, 0.0},
      {"10 mm straight", {w(0, 0, 10 * MM, 0, 200'000, 2)}, 0, 10.0},
      {"narrower than nominal: 1.5 times", {w(0, 0, 10 * MM, 0, 150'000)}, 0, 15.0},
      {"a right angle adds 0.5", {w(0, 0, MM, 0), w(MM, 0, MM, MM)}, 0, 2.5},
      {"45° adds 0.05", {w(0, 0, MM, 0), w(MM, 0, 2 * MM, MM)}, 0, 1.0 + 0.05 + std::sqrt(2.0)},
      {"doubling back adds 1.0", {w(0, 0, MM, 0), w(MM, 0, 0, 0)}, 0, 3.0},
      {"135° adds 1.0", {w(0, 0, MM, 0), w(MM, 0, 0, MM)}, 0, 2.0 + std::sqrt(2.0)},
      {"sectors are coarse",
       {w(0, 0, MM, MM), w(MM, MM, 3 * MM, 2 * MM)},
       0,
       std::sqrt(2.0) + std::sqrt(5.0)},
      {"other layers or no contact: no turn",
       {w(0, 0, MM, 0), w(MM, 0, MM, MM, 200'000, 1), w(5 * MM, 0, 5 * MM, MM, 200'000, 1)},
       0,
       3.0},
      {"a zero-length wire has no direction",
       {w(0, 0, MM, 0), w(MM, 0, MM, 0), w(MM, 0, MM, MM)},
       0,
       2.0},
      {"vias count 2.5 each", {w(0, 0, MM, 0)}, 2, 6.0},
  };
  for (const auto& c : cases) {
    Route r;
    r.wires = c.wires;
    r.vias.resize(c.vias);
    EXPECT_NEAR(route_cost(r, 200'000), c.want, 1e-12) << c.name;
  }
}

TEST(Search, SharpEndLine) {
  EXPECT_EQ(sharp_end_line(3, 1, 1'250'000, -75'000),
            "    sharp end: net 3 layer 1 at (1.250, -0.075)");
}

// ---- hand-made worlds ----

TEST(Search, StraightRunAndStatistics) {
  Fixture f(10, 5, 1);
  f.from_to(f.cell(1, 2), f.cell(6, 2));
  const auto p = f.run();
  ASSERT_TRUE(p);
  EXPECT_EQ(cells_of(*p), (std::vector<std::uint32_t>{f.cell(1, 2), f.cell(2, 2), f.cell(3, 2),
                                                      f.cell(4, 2), f.cell(5, 2), f.cell(6, 2)}));
  EXPECT_FLOAT_EQ(p->cost, 5.0f);
  EXPECT_FALSE(p->sharp_end);
  EXPECT_TRUE(p->conflicts.empty());
  EXPECT_EQ(f.state.searches, 1u);
  EXPECT_EQ(f.state.total_expansions, f.state.expansions);
  EXPECT_EQ(f.state.failed_searches, 0u);
  // An empty start list fails with nothing expanded, counted as a failure.
  f.q.starts.clear();
  EXPECT_EQ(f.run(), std::unexpected(SearchFailure::Exhausted));
  EXPECT_EQ(f.state.expansions, 0u);
  EXPECT_EQ(f.state.searches, 2u);
  EXPECT_EQ(f.state.failed_searches, 1u);
}

TEST(Search, StartThatIsAGoal) {
  Fixture f(6, 6, 1);
  f.q.starts = {{f.cell(2, 2), 4.5f}};
  f.q.goals = {f.cell(2, 2)};
  f.q.max_expansions = 0;
  const auto p = f.run();
  ASSERT_TRUE(p);
  EXPECT_EQ(cells_of(*p), (std::vector<std::uint32_t>{f.cell(2, 2)}));
  EXPECT_EQ(p->cost, 4.5f);
  EXPECT_EQ(f.state.expansions, 0u);
}

TEST(Search, TurnsArePriced) {
  // An L-shaped corridor: the corner is cut by a diagonal step between two 45° turns,
  // unless 45° turns cost more than one 90° turn.
  Fixture f(6, 6, 1);
  for (std::uint64_t y = 0; y < 6; ++y)
    for (std::uint64_t x = 0; x < 6; ++x)
      if (!(y == 1 && x <= 4) && !(x == 4 && y >= 1)) f.obstacle(f.cell(x, y));
  f.from_to(f.cell(1, 1), f.cell(4, 4));
  const auto p = f.run();
  ASSERT_TRUE(p);
  EXPECT_FLOAT_EQ(p->cost, 4.0f + 1.4142135f + 2 * f.costs.turn_45);
  f.costs.turn_45 = 100.0f;
  const auto q = f.run();
  ASSERT_TRUE(q);
  EXPECT_FLOAT_EQ(q->cost, 6.0f + f.costs.turn_90);
}

TEST(Search, NeckedGap) {
  // A wall at x = 5 with one cell of room 15: a track needs 20, a necked track 10.
  auto make = [](std::vector<NeckDisk> disks, bool allowed, bool anywhere) {
    auto f = std::make_unique<Fixture>(11, 9, 1);
    for (std::uint64_t y = 0; y < 9; ++y) f->obstacle(f->cell(5, y), y == 4 ? 15 : 0);
    f->from_to(f->cell(1, 4), f->cell(9, 4));
    f->q.room.neck_allowed = allowed;
    f->q.neck_anywhere = anywhere;
    f->q.neck_disks = std::move(disks);
    return f;
  };
  struct Case {
    const char* name;
    std::vector<NeckDisk> disks;
    bool allowed, anywhere, found;
  };
  const std::vector<Case> cases = {
      {"no neck", {{5 * SEARCH_P, 4 * SEARCH_P, 1}}, false, false, false},
      {"neck, no disk", {}, true, false, false},
      {"neck anywhere", {}, true, true, true},
      {"a disk on the gap", {{5 * SEARCH_P, 4 * SEARCH_P, 1}}, true, false, true},
      {"a disk before the gap: the step out of the gap is outside",
       {{4 * SEARCH_P, 4 * SEARCH_P, 1}},
       true,
       false,
       false},
      {"disks before and after: one end inside suffices",
       {{4 * SEARCH_P, 4 * SEARCH_P, 1}, {6 * SEARCH_P, 4 * SEARCH_P, 1}},
       true,
       false,
       true},
      // R = r + 1, strict: 99,999 from the gap's node needs r ≥ 99,999.
      {"a disk that just reaches the gap", {{4 * SEARCH_P + 1, 4 * SEARCH_P, 99'999}}, true, false, true},
      {"a disk 1 nm short of the gap", {{4 * SEARCH_P + 1, 4 * SEARCH_P, 99'998}}, true, false, false},
  };
  for (const auto& c : cases) {
    auto f = make(c.disks, c.allowed, c.anywhere);
    const auto p = f->run();
    ASSERT_EQ(p.has_value(), c.found) << c.name;
    if (!p) continue;
    // Only the steps into and out of the gap neck down, each at 1.5 times.
    for (const auto& s : p->steps) {
      const bool gap_step = s.cell == f->cell(5, 4) || s.cell == f->cell(6, 4);
      EXPECT_EQ(s.necked, gap_step) << c.name;
    }
    EXPECT_FLOAT_EQ(p->cost, 6.0f + 2 * 1.5f) << c.name;
  }
}

TEST(Search, ViaForcedByAWall) {
  Fixture f(12, 6, 2);
  for (std::uint64_t y = 0; y < 6; ++y) f.obstacle(f.cell(6, y));
  f.from_to(f.cell(1, 2), f.cell(10, 2));
  const auto p = f.run();
  ASSERT_TRUE(p);
  int vias = 0;
  for (std::size_t i = 0; i + 1 < p->steps.size(); ++i) {
    const std::uint32_t a = p->steps[i].cell, b = p->steps[i + 1].cell;
    const std::uint64_t plane = f.w.grid.plane_size();
    if (a / plane == b / plane) continue;
    ++vias;
    ASSERT_EQ(a % plane, b % plane);
    const std::uint64_t x = a % plane % 12, y = a % plane / 12;
    EXPECT_EQ((x + y) % 2, 0u) << "a via only on the checkerboard";
    if (i + 2 < p->steps.size()) {
      EXPECT_EQ(p->steps[i + 2].cell / plane, b / plane) << "never a via after a via";
    }
  }
  EXPECT_EQ(vias, 2);
  // No via may land on layer 1: no way past the wall.
  f.q.room.via_layers = 0b01;
  EXPECT_EQ(f.run(), std::unexpected(SearchFailure::Exhausted));
  // Via marks 2 on every column: no way either; marks 1 price each via higher.
  f.q.room.via_layers = 0xFF;
  const float plain = p->cost;
  std::ranges::fill(f.w.via_marks.edit(), 1);
  const auto costly = f.run();
  ASSERT_TRUE(costly);
  EXPECT_FLOAT_EQ(costly->cost, plain + 2 * f.costs.via_costly);
  std::ranges::fill(f.w.via_marks.edit(), 2);
  EXPECT_EQ(f.run(), std::unexpected(SearchFailure::Exhausted));
  // A keep-out over the wall's neighbourhood refuses the vias there.
  std::ranges::fill(f.w.via_marks.edit(), 0);
  f.q.via_keepouts = {{6 * SEARCH_P, 2 * SEARCH_P}};
  f.q.via_keepout_radius = 20 * SEARCH_P;
  EXPECT_EQ(f.run(), std::unexpected(SearchFailure::Exhausted));
  f.q.via_keepouts.clear();
  f.q.vias_allowed = false;
  EXPECT_EQ(f.run(), std::unexpected(SearchFailure::Exhausted));
}

TEST(Search, GoalOnAnotherLayerInAOneColumnWindow) {
  Fixture f(8, 8, 3);
  f.q.x_min = f.q.x_max = 3;
  f.q.y_min = f.q.y_max = 2;  // x + y odd: only the start may hold a via
  f.from_to(f.cell(3, 2, 0), f.cell(3, 2, 2));
  const auto p = f.run();
  ASSERT_TRUE(p);
  EXPECT_EQ(cells_of(*p), (std::vector<std::uint32_t>{f.cell(3, 2, 0), f.cell(3, 2, 2)}));
  EXPECT_FLOAT_EQ(p->cost, f.costs.via);
  // A goal outside the window is ignored.
  f.q.goals = {f.cell(4, 2, 0)};
  EXPECT_EQ(f.run(), std::unexpected(SearchFailure::Exhausted));
}

TEST(Search, AcuteJunctions) {
  // A one-row corridor; the net's copper leaves (3, 1) at 45° back towards the path.
  Fixture f(8, 3, 1);
  f.q.y_min = f.q.y_max = 1;
  f.from_to(f.cell(1, 1), f.cell(6, 1));
  TrackMarks marks{{f.cell(3, 1), 1u << 3}};
  f.q.direction_masks = &marks;
  EXPECT_EQ(f.run(), std::unexpected(SearchFailure::Exhausted));
  EXPECT_TRUE(f.run(SearchSwitches{50'000, false}));
  // The same mark on a goal: not refused on the way in, but the goal is sharp; with no
  // other goal it is the fallback answer.
  f.q.goals = {f.cell(3, 1)};
  const std::uint64_t before = f.state.sharp_ends;
  const auto p = f.run();
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->sharp_end);
  EXPECT_EQ(p->steps.back().cell, f.cell(3, 1));
  EXPECT_EQ(f.state.sharp_ends, before + 1);
  // A goal reached otherwise later wins over the held one.
  f.q.goals = {f.cell(3, 1), f.cell(0, 1)};
  f.q.target = {3 * SEARCH_P, SEARCH_P};
  const auto q = f.run();
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->sharp_end);
  EXPECT_EQ(q->steps.back().cell, f.cell(0, 1));
  // A start goal is never sharp.
  f.q.starts = {{f.cell(3, 1), 0.0f}};
  const auto s = f.run();
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->sharp_end);
  // The start's own mark refuses the steps at 45° to it.
  Fixture g(7, 5, 1);
  g.from_to(g.cell(2, 2), g.cell(4, 2));
  const auto straight = g.run();
  ASSERT_TRUE(straight);
  EXPECT_EQ(straight->steps[1].cell, g.cell(3, 2));
  TrackMarks start_marks{{g.cell(2, 2), 1u << 1}};
  g.q.direction_masks = &start_marks;
  const auto t = g.run(SearchSwitches{50'000, false});
  ASSERT_TRUE(t);
  EXPECT_NE(t->steps[1].cell, g.cell(3, 2)) << "direction 0 lies at 45° to the start's mark";
  EXPECT_NE(t->steps[1].cell, g.cell(2, 3)) << "so does direction 2";
}

TEST(Search, BudgetsCancelAndDeadline) {
  Fixture f(120, 120, 1);
  f.from_to(f.cell(1, 1), f.cell(118, 118));
  f.q.max_expansions = 0;
  EXPECT_EQ(f.run(), std::unexpected(SearchFailure::Limit));
  EXPECT_EQ(f.state.cap_hits, 1u);
  f.q.max_expansions = 1'000'000;
  // A cancel set before the search is first seen after 4,096 expansions; a search that
  // needs fewer answers normally.
  std::atomic<bool> cancel{true};
  f.q.cancel = &cancel;
  f.q.costs = &f.costs;
  SearchCosts blind = f.costs;
  blind.heuristic_weight = 0.0f;  // no heuristic: a Dijkstra that floods
  f.q.costs = &blind;
  EXPECT_EQ(f.run(), std::unexpected(SearchFailure::Cancelled));
  EXPECT_EQ(f.state.expansions, 4096u);
  f.q.costs = &f.costs;
  EXPECT_TRUE(f.run());
  cancel = false;
  // A deadline in the past: Limit after 4,096 expansions, without a cap hit.
  f.q.costs = &blind;
  f.q.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(f.run(), std::unexpected(SearchFailure::Limit));
  EXPECT_EQ(f.state.expansions, 4096u);
  EXPECT_EQ(f.state.cap_hits, 1u);
  EXPECT_EQ(f.state.failed_searches, 3u);
}

TEST(Search, RoutedCopperOfOtherNets) {
  // Another net's routed copper across a corridor at x = 4.
  Fixture f(9, 3, 1);
  f.q.y_min = f.q.y_max = 1;
  f.from_to(f.cell(1, 1), f.cell(7, 1));
  f.w.routes[f.cell(4, 1)] = {5, 7, 0.0f};
  EXPECT_EQ(f.run(), std::unexpected(SearchFailure::Exhausted));
  f.q.overlap_allowed = true;
  const auto p = f.run();
  ASSERT_TRUE(p);
  // The steps into and out of the cell each cost 2.5.
  EXPECT_FLOAT_EQ(p->cost, 4.0f + 2 * 2.5f);
  EXPECT_EQ(p->conflicts, (std::vector<std::uint32_t>{f.cell(4, 1)}));
  // The net's own copper, or the allowed second net's, is no obstacle.
  f.q.overlap_allowed = false;
  f.q.alt_net = 7;
  f.q.alt_allowed = true;
  const auto q = f.run();
  ASSERT_TRUE(q);
  EXPECT_FLOAT_EQ(q->cost, 6.0f);
  EXPECT_TRUE(q->conflicts.empty());
}

TEST(Search, Barrier) {
  Fixture f(9, 3, 1);
  f.q.y_min = f.q.y_max = 1;
  f.from_to(f.cell(1, 1), f.cell(7, 1));
  IsolationBlock b;
  b.column = 3;
  b.row = 0;
  b.width = 3;
  b.height = 3;
  for (int s = 0; s < 2; ++s) {
    b.distance_planes[s].assign(9, 65'535);
    b.count_planes[s].assign(9, 0);
  }
  b.distance_planes[1].edit()[b.plane_index(4, 1, 0)] = 30;
  f.w.blocks.push_back(b);
  f.q.barrier_checks = {{0, 1, 40, 20, 40}};
  EXPECT_EQ(f.run(), std::unexpected(SearchFailure::Exhausted));
  f.q.barrier_checks = {{0, 0, 40, 20, 40}};  // the other side's planes are clear
  EXPECT_TRUE(f.run());
  f.q.barrier_checks = {{0, 1, 30, 20, 40}};
  const auto p = f.run();
  ASSERT_TRUE(p);
  EXPECT_FLOAT_EQ(p->cost, 6.0f);
  // A mark of that side's routed copper: a conflict, refused unless overlap is allowed.
  f.w.blocks[0].count_planes[1][b.plane_index(5, 1, 0)] = 1;
  EXPECT_EQ(f.run(), std::unexpected(SearchFailure::Exhausted));
  f.q.overlap_allowed = true;
  const auto q = f.run();
  ASSERT_TRUE(q);
  EXPECT_FLOAT_EQ(q->cost, 4.0f + 2 * 2.5f);
}

TEST(Search, SpecialCellsGoalCostsAndNegativeExtraCost) {
  Fixture f(8, 3, 1);
  f.q.y_min = f.q.y_max = 1;
  f.from_to(f.cell(1, 1), f.cell(5, 1));
  f.w.cells.edit()[f.cell(2, 1)].spoke = 4;        // foreign spoke: ×2
  f.w.cells.edit()[f.cell(3, 1)].lane = 1;         // the net's own lane: ×1
  f.w.cells.edit()[f.cell(4, 1)].escape_axis = 1;  // along the marked axis: ×3
  f.q.goal_costs = {{f.cell(5, 1), 0.25f}, {f.cell(5, 1), 9.0f}};
  const auto p = f.run();
  ASSERT_TRUE(p);
  EXPECT_FLOAT_EQ(p->cost, 2.0f + 1.0f + 3.0f + 1.0f + 0.25f);
  // A bonus larger than a step's price makes the step free, never cheaper than nothing.
  f.q.extra_cost = [](std::uint32_t) { return -10.0f; };
  const auto q = f.run();
  ASSERT_TRUE(q);
  EXPECT_FLOAT_EQ(q->cost, 0.25f);
  EXPECT_EQ(q->steps.size(), 5u);
}

TEST(Search, SameRequestSamePathAlsoAfterAGenerationWrap) {
  Fixture f(30, 30, 2);
  std::mt19937 rng(7);
  for (int i = 0; i < 150; ++i) f.obstacle(static_cast<std::uint32_t>(rng() % f.w.cells.size()));
  f.from_to(f.cell(1, 1), f.cell(28, 27, 1));
  f.obstacle(f.cell(1, 1), 65'535);
  f.obstacle(f.cell(28, 27, 1), 65'535);
  const auto first = f.run();
  ASSERT_TRUE(first);
  EXPECT_EQ(f.run(), first);
  // Stale stamps that would read as current after the wrap: stamp 1, every bit set.
  const auto stale = [&f] {
    for (auto& n : f.state.nodes) n = {0.0f, (1u << 9) | 0x1FFu};
    std::fill(f.state.masks.begin(), f.state.masks.end(), std::uint8_t{0xFF});
    std::fill(f.state.neck_stamps.begin(), f.state.neck_stamps.end(), 1u);
    std::fill(f.state.keepout_stamps.begin(), f.state.keepout_stamps.end(), 1u);
  };
  f.state.generation = std::numeric_limits<std::uint32_t>::max() - 1;
  stale();
  EXPECT_EQ(f.run(), first);  // generation max
  EXPECT_EQ(f.state.generation, std::numeric_limits<std::uint32_t>::max());
  stale();
  EXPECT_EQ(f.run(), first);  // wrapped: everything zeroed, generation 1
  EXPECT_EQ(f.state.generation, 1u);
  // Nodes hold the generation's low 23 bits: when those come round to 0, nodes of stamp
  // 0 must not read as current either.
  f.state.generation = (1u << 23) - 1;
  for (auto& n : f.state.nodes) n = {0.0f, 0x1FFu};
  EXPECT_EQ(f.run(), first);
  EXPECT_EQ(f.state.generation, 1u);
}

// ---- differential: a textbook Dijkstra over the same graph ----

// States (cell, how it was reached: 0 start, 1 planar, 2 via); the search's rules with no
// turn costs, marks or special cells: a step needs its room in both cells, a via its room
// on every layer and a mark other than 2, from a start or an even cell reached planar.
double dijkstra(const World& w, const SearchRequest& q, const SearchCosts& c) {
  const Grid& g = w.grid;
  const std::uint64_t plane = g.plane_size();
  const std::uint64_t n = g.cell_count();
  std::vector<double> dist(n * 3, std::numeric_limits<double>::infinity());
  using Item = std::pair<double, std::uint64_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> pq;
  std::vector<char> goal(n, 0);
  for (auto cell : q.goals) goal[cell] = 1;
  for (auto [cell, cost] : q.starts) {
    dist[cell * 3] = cost;
    pq.push({cost, cell * 3});
  }
  auto room = [&](std::uint64_t cell) {
    const WorldCell& wc = w.cells[cell];
    return wc.net == q.net ? wc.second_code : wc.code;
  };
  const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1}, dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  while (!pq.empty()) {
    auto [d, s] = pq.top();
    pq.pop();
    if (d > dist[s]) continue;
    const std::uint64_t cell = s / 3, kind = s % 3;
    if (goal[cell]) return d;
    const std::uint64_t layer = cell / plane, x = cell % plane % g.columns,
                        y = cell % plane / g.columns;
    auto relax = [&](std::uint64_t to, double nd) {
      if (nd < dist[to]) {
        dist[to] = nd;
        pq.push({nd, to});
      }
    };
    for (int k = 0; k < 8; ++k) {
      const std::int64_t nx = std::int64_t(x) + dx[k], ny = std::int64_t(y) + dy[k];
      if (nx < 0 || ny < 0 || nx >= std::int64_t(g.columns) || ny >= std::int64_t(g.rows)) continue;
      const std::uint64_t to = layer * plane + std::uint64_t(ny) * g.columns + std::uint64_t(nx);
      const std::uint16_t need = q.room.track_room[k & 1];
      if (room(cell) < need || room(to) < need) continue;
      const double len = (k & 1) ? std::sqrt(2.0) : 1.0;
      relax(to * 3 + 1, d + c.layer_factors[layer][k % 4] * len * (1.0 + w.routes[to].cost));
    }
    if (kind == 2 || (kind == 1 && (x + y) % 2 != 0)) continue;
    const std::uint64_t column = cell % plane;
    if (w.via_marks[column] == 2) continue;
    bool ok = true;
    for (std::uint64_t l = 0; l < g.layers; ++l)
      ok = ok && room(l * plane + column) >= q.room.via_room;
    if (!ok) continue;
    const double via = c.via + (w.via_marks[column] == 1 ? c.via_costly : 0.0);
    for (std::uint64_t l = 0; l < g.layers; ++l) {
      if (l == layer) continue;
      const std::uint64_t to = l * plane + column;
      relax(to * 3 + 2, d + via * (1.0 + w.routes[to].cost));
    }
  }
  return std::numeric_limits<double>::infinity();
}

// The path's own rules: steps between neighbours, no turn of 135° or more, vias only on
// even columns (or at the start) and never two in a row.
void expect_legal(const World& w, const SearchPath& p, const SearchRequest& q) {
  const Grid& g = w.grid;
  const std::uint64_t plane = g.plane_size();
  int last_dir = -1;
  bool last_via = false;
  for (std::size_t i = 0; i + 1 < p.steps.size(); ++i) {
    const std::uint64_t a = p.steps[i].cell, b = p.steps[i + 1].cell;
    const std::int64_t ax = a % plane % g.columns, ay = a % plane / g.columns;
    const std::int64_t bx = b % plane % g.columns, by = b % plane / g.columns;
    if (a / plane != b / plane) {
      ASSERT_EQ(a % plane, b % plane);
      EXPECT_FALSE(last_via) << "a via after a via";
      EXPECT_TRUE(i == 0 || (ax + ay) % 2 == 0) << "a via off the checkerboard";
      last_via = true;
      last_dir = -1;
      continue;
    }
    const std::int64_t dx = bx - ax, dy = by - ay;
    ASSERT_TRUE(std::max(std::abs(dx), std::abs(dy)) == 1) << "not a neighbour";
    const int dirs[3][3] = {{5, 4, 3}, {6, -1, 2}, {7, 0, 1}};
    const int d = dirs[dx + 1][dy + 1];
    if (last_dir >= 0) {
      const int s = ((last_dir - d) % 8 + 8) % 8;
      EXPECT_LT(std::min(s, 8 - s), 3) << "a turn of 135° or more";
    }
    last_dir = d;
    last_via = false;
  }
  EXPECT_EQ(std::count(q.goals.begin(), q.goals.end(), p.steps.back().cell), 1);
}

TEST(Search, MatchesDijkstraOnRandomWorlds) {
  std::mt19937 rng(12345);
  int compared = 0, legal = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const std::uint64_t cols = 6 + rng() % 12, rows = 6 + rng() % 10, layers = 1 + rng() % 3;
    Fixture f(cols, rows, layers);
    f.costs.turn_45 = f.costs.turn_90 = 0.0f;
    // One factor per layer: with axes priced alike a sharp turn is never the cheaper way,
    // so the search's refusal of them cannot change the optimum.
    for (auto& lf : f.costs.layer_factors) lf.fill(1.0f + static_cast<float>(rng() % 100) / 100.0f);
    const std::uint16_t codes[4] = {0, 15, 25, 65'535};
    for (std::size_t i = 0; i < f.w.cells.size(); ++i) {
      f.w.cells.edit()[i].code = rng() % 3 == 0 ? codes[rng() % 4] : 65'535;
      f.w.cells.edit()[i].net = rng() % 4 == 0 ? 1 : 9;  // sometimes the net's own obstacle
      f.w.cells.edit()[i].second_code = codes[rng() % 4];
      f.w.routes[i].cost = rng() % 4 == 0 ? static_cast<float>(rng() % 300) / 100.0f : 0.0f;
    }
    for (auto& m : f.w.via_marks.edit()) m = static_cast<std::uint8_t>(rng() % 5 == 0 ? 2 : rng() % 2);
    f.q.room.track_room = {20, 22};
    f.q.room.via_room = 18;
    auto random_cell = [&] { return static_cast<std::uint32_t>(rng() % f.w.cells.size()); };
    f.q.starts = {{random_cell(), 0.0f}, {random_cell(), 0.0f}};
    f.q.goals = {random_cell(), random_cell()};
    const std::uint64_t in = f.q.goals[0] % f.w.grid.plane_size();
    f.q.target = {Coord(in % cols) * SEARCH_P, Coord(in / cols) * SEARCH_P};
    const double best = dijkstra(f.w, f.q, f.costs);
    for (const float weight : {1.0f, 1.3f, 2.0f, 3.0f}) {
      f.costs.heuristic_weight = weight;
      // The heuristic aims at one goal; with two goals it could overestimate the other,
      // so the exact comparison uses one goal.
      SearchRequest one = f.q;
      one.goals.resize(1);
      const double best_one = dijkstra(f.w, one, f.costs);
      const auto p = grid_search(f.state, f.w, one, SearchSwitches{});
      ASSERT_EQ(p.has_value(), std::isfinite(best_one)) << "trial " << trial;
      if (!p) continue;
      const double tol = 1e-4 * std::max(1.0, best_one);
      if (weight == 1.0f) {
        EXPECT_NEAR(p->cost, best_one, tol) << "trial " << trial;
      } else {
        // Without re-expansion a consistent heuristic keeps the weight's bound.
        EXPECT_GE(p->cost, best_one - tol) << "trial " << trial;
        EXPECT_LE(p->cost, weight * best_one + tol) << "trial " << trial << " weight " << weight;
      }
      expect_legal(f.w, *p, one);
      ++compared;
    }
    // With the default turn prices the cheapest way is no longer the textbook one, but
    // the path's own rules hold at every weight: a cell reopened after its neighbours
    // were reached from it would bend their trace-back through its newer arrival.
    SearchCosts priced = SearchCosts::make(layers, SEARCH_P);
    priced.layer_factors = f.costs.layer_factors;
    for (const float weight : {0.0f, 1.0f, 1.1f, 1.3f, 2.0f, 3.0f, 6.0f}) {
      priced.heuristic_weight = weight;
      SearchRequest q = f.q;
      q.goals.resize(1);
      q.costs = &priced;
      const auto p = grid_search(f.state, f.w, q, SearchSwitches{});
      if (!p) continue;
      expect_legal(f.w, *p, q);
      ++legal;
    }
    (void)best;
  }
  EXPECT_GT(compared, 200);
  EXPECT_GT(legal, 500);
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {

// Routes made from search paths: their wires walk exactly the path's cells of planar
// steps, and their cells and strokes agree with the wires and vias.
TEST(Search, RoutesFromPathsAgreeWithTheirCopper) {
  std::mt19937 rng(99);
  int checked = 0;
  for (int trial = 0; trial < 100; ++trial) {
    const std::uint64_t cols = 8 + rng() % 10, rows = 8 + rng() % 10, layers = 1 + rng() % 3;
    Fixture f(cols, rows, layers);
    for (std::size_t i = 0; i < f.w.cells.size(); ++i)
      if (rng() % 4 == 0) f.obstacle(static_cast<std::uint32_t>(i));
    const auto a = static_cast<std::uint32_t>(rng() % f.w.cells.size());
    const auto b = static_cast<std::uint32_t>(rng() % f.w.cells.size());
    f.from_to(a, b);
    const auto p = f.run();
    if (!p || p->steps.size() < 2) continue;  // a path of one step has no copper
    NetJob j;
    j.width = 2;
    j.via_diameter = 600'000;
    j.via_drill = 300'000;
    const Route r = route_from_path(f.w.grid, j, 0, 0, {}, p->steps);
    const Grid& g = f.w.grid;
    const std::uint64_t plane = g.plane_size();
    std::set<std::uint32_t> planar, walked, vias;
    for (std::size_t i = 0; i + 1 < p->steps.size(); ++i) {
      const std::uint32_t s = p->steps[i].cell, t = p->steps[i + 1].cell;
      if (s / plane == t / plane) {
        planar.insert(s);
        planar.insert(t);
      }
    }
    for (const Wire& w : r.wires) {
      const std::int64_t ax = w.a.x / SEARCH_P, ay = w.a.y / SEARCH_P, bx = w.b.x / SEARCH_P, by = w.b.y / SEARCH_P;
      const std::int64_t n = std::max(std::abs(bx - ax), std::abs(by - ay));
      ASSERT_GT(n, 0);
      for (std::int64_t k = 0; k <= n; ++k)
        walked.insert(static_cast<std::uint32_t>(w.layer * plane +
                                                 std::uint64_t(ay + k * (by - ay) / n) * cols +
                                                 std::uint64_t(ax + k * (bx - ax) / n)));
    }
    EXPECT_EQ(walked, planar) << "trial " << trial;
    for (const RouteVia& v : r.vias)
      for (std::uint64_t l = 0; l < layers; ++l)
        vias.insert(static_cast<std::uint32_t>(l * plane + std::uint64_t(v.at.y / SEARCH_P) * cols +
                                               std::uint64_t(v.at.x / SEARCH_P)));
    std::set<std::uint32_t> all = walked;
    all.insert(vias.begin(), vias.end());
    for (const auto& s : p->steps) EXPECT_TRUE(all.contains(s.cell)) << "trial " << trial;
    EXPECT_EQ(route_cells(g, r.wires, r.vias), std::vector<std::uint32_t>(all.begin(), all.end()))
        << "trial " << trial;
    const auto strokes = route_strokes(r, layers);
    ASSERT_EQ(strokes.size(), r.wires.size() + r.vias.size() * layers);
    for (std::size_t i = 0; i < r.wires.size(); ++i) {
      EXPECT_EQ(strokes[i].layer, r.wires[i].layer);
      EXPECT_EQ(strokes[i].stroke, Stroke::segment(r.wires[i].a, r.wires[i].b, 2));
    }
    ++checked;
  }
  EXPECT_GT(checked, 40);
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {

// The path's own rules at every weight, on small worlds with uneven room, history and
// prices (turns sometimes paid for, a 45° turn sometimes rewarded): there an expanded
// cell is often reached again more cheaply, and reopening it would bend the trace-back
// of the cells reached from it through its newer arrival.
TEST(Search, PathRulesHoldAtEveryWeight) {
  std::mt19937 rng(77);
  int checked = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const std::uint64_t cols = 3 + rng() % 10, rows = 3 + rng() % 10, layers = 1 + rng() % 3;
    Fixture f(cols, rows, layers);
    for (std::size_t i = 0; i < f.w.cells.size(); ++i) {
      f.w.cells.edit()[i].code = static_cast<std::uint16_t>(rng() % 2 ? rng() % 40 : 65'535);
      f.w.cells.edit()[i].net = 9;
      if (rng() % 2 == 0) f.w.routes[i].cost = static_cast<float>(rng() % 800) / 100.0f;
    }
    for (auto& m : f.w.via_marks.edit()) m = static_cast<std::uint8_t>(rng() % 3);
    f.q.room.track_room = {static_cast<std::uint16_t>(rng() % 30),
                           static_cast<std::uint16_t>(rng() % 30)};
    f.q.room.via_room = static_cast<std::uint16_t>(rng() % 30);
    if (rng() % 2) f.costs.turn_45 = -static_cast<float>(rng() % 64) / 16.0f;
    if (rng() % 2) f.costs.turn_90 = static_cast<float>(rng() % 64) / 16.0f;
    f.from_to(static_cast<std::uint32_t>(rng() % f.w.cells.size()),
              static_cast<std::uint32_t>(rng() % f.w.cells.size()));
    f.q.starts.push_back({static_cast<std::uint32_t>(rng() % f.w.cells.size()), 0.0f});
    for (const float weight : {1.1f, 1.5f, 2.0f, 4.0f, 8.0f}) {
      f.costs.heuristic_weight = weight;
      const auto p = f.run(SearchSwitches{1'000'000, true});
      if (!p) continue;
      expect_legal(f.w, *p, f.q);
      ++checked;
    }
  }
  EXPECT_GT(checked, 3000);
}

// Above a weight of 1 no cell is expanded twice, with greedy mode or without.
// Searches on random worlds whose step prices often tie or nearly tie, at weights with
// and without closing; one FNV-1a digest over every search's expansions, outcome, cost
// bits and path cells.
std::uint64_t pinned_digest() {
  std::uint64_t h = 14695981039346656037ull;
  auto mix = [&](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  };
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 120; ++trial) {
    const std::uint64_t cols = 12 + rng() % 20, rows = 12 + rng() % 16, layers = 1 + rng() % 2;
    World w = blank_world(cols, rows, layers);
    for (std::size_t i = 0; i < w.cells.size(); ++i) {
      if (rng() % 5 == 0) {
        w.cells.edit()[i].code = 0;
        w.cells.edit()[i].net = 9;
      }
      // Costs in coarse steps: many ways cost the same up to rounding.
      w.routes[i].cost = rng() % 3 == 0 ? static_cast<float>(rng() % 4) * 0.25f : 0.0f;
    }
    SearchCosts costs = SearchCosts::make(layers, SEARCH_P, RouteSwitches{});
    SearchState state = SearchState::make(w);
    SearchRequest q;
    q.costs = &costs;
    q.x_max = static_cast<std::uint32_t>(cols - 1);
    q.y_max = static_cast<std::uint32_t>(rows - 1);
    q.max_expansions = 1'000'000;
    q.net = 1;
    q.room.track_room = {20, 20};
    q.room.via_room = 20;
    q.room.via_layers = 0xFF;
    const auto a = static_cast<std::uint32_t>(rng() % w.cells.size());
    const auto b = static_cast<std::uint32_t>(rng() % w.cells.size());
    q.starts = {{a, 0.0f}};
    q.goals = {b};
    const std::uint64_t in = b % w.grid.plane_size();
    q.target = {static_cast<Coord>(in % cols) * SEARCH_P, static_cast<Coord>(in / cols) * SEARCH_P};
    for (const float weight : {0.0f, 1.0f, 1.1f, 2.0f}) {
      costs.heuristic_weight = weight;
      for (const std::uint64_t close_after : {std::uint64_t{0}, std::uint64_t{1'000'000}}) {
        const auto p = grid_search(state, w, q, SearchSwitches{close_after, true});
        mix(state.expansions);
        mix(p ? 255u : static_cast<std::uint64_t>(p.error()));
        if (!p) continue;
        mix(std::bit_cast<std::uint32_t>(p->cost));
        for (const auto& s : p->steps) mix(s.cell);
      }
    }
  }
  return h;
}

// Which cell is expanded next is fixed by the open list's order (key bits, then the
// earlier push) and by which popped entries count as stale; the heap may be laid out or
// kept differently only as long as that sequence stays. The digest was taken with every
// stale entry left in the heap, so it changes when a kept entry is dropped or a dropped
// one is expanded.
TEST(Search, ExpansionSequenceIsPinned) {
  EXPECT_EQ(pinned_digest(), 10072265828420089813ull);
}

TEST(Search, NoCellIsExpandedTwice) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 60; ++trial) {
    Fixture f(25, 25, 2);
    for (std::size_t i = 0; i < f.w.cells.size(); ++i) {
      if (rng() % 3 == 0) f.obstacle(static_cast<std::uint32_t>(i));
      f.w.routes[i].cost = static_cast<float>(rng() % 400) / 100.0f;
    }
    f.from_to(static_cast<std::uint32_t>(rng() % f.w.cells.size()),
              static_cast<std::uint32_t>(rng() % f.w.cells.size()));
    f.q.goals.clear();  // no goal: the search runs until the open list is empty
    for (const float weight : {1.1f, 1.5f, 3.0f}) {
      f.costs.heuristic_weight = weight;
      for (const std::uint64_t close_after : {std::uint64_t{0}, std::uint64_t{1'000'000}}) {
        EXPECT_EQ(f.run(SearchSwitches{close_after, true}),
                  std::unexpected(SearchFailure::Exhausted));
        EXPECT_LE(f.state.expansions, f.w.cells.size())
            << "trial " << trial << " weight " << weight << " close after " << close_after;
      }
    }
  }
}

}  // namespace
}  // namespace kv_route
