#include <gtest/gtest.h>

#include <cstdlib>

#include "kv-board/connectivity.hpp"
#include "kv-board/obstacles.hpp"
#include "kv-route/cleanup.hpp"
#include "kv-route/negotiate.hpp"
#include "negotiate_fixture.hpp"
#include "route_check.hpp"
#include "route_ladder.hpp"

namespace kv_route {
namespace {
using namespace kv_route::router_fixture;

// Real copper of every route against every other net's, by the exact stroke test.
bool copper_clean(const Router& r) {
  std::vector<std::pair<std::uint64_t, LayerStroke>> all;
  for (std::size_t j = 0; j < r.jobs.size(); ++j)
    for (const Route& route : r.states[j].routes)
      for (const LayerStroke& s : route_strokes(route, r.world.grid.layers)) all.push_back({j, s});
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t k = i + 1; k < all.size(); ++k) {
      const auto& [a, sa] = all[i];
      const auto& [b, sb] = all[k];
      if (r.jobs[a].net == r.jobs[b].net || sa.layer != sb.layer) continue;
      const Coord c = std::max(r.jobs[a].clearance, r.jobs[b].clearance);
      if (Stroke::gap_cmp(sa.stroke, sb.stroke, c) == std::strong_ordering::less) return false;
    }
  return true;
}

// Four nets crossing each other in a grid pattern on two layers: the first pass lets
// them overlap, the hard pass leaves no clash and every net joined.
TEST(HardPass, CrossingNetsEndClean) {
  World w = hand_world(80, 80, 2);
  const Grid g = w.grid;
  std::vector<NetJob> jobs = {job_of(1), job_of(2), job_of(3), job_of(4)};
  std::vector<std::vector<Island>> islands = {{pad_at(g, 0, 25), pad_at(g, 79, 25)},
                                              {pad_at(g, 0, 55), pad_at(g, 79, 55)},
                                              {pad_at(g, 25, 0), pad_at(g, 25, 79)},
                                              {pad_at(g, 55, 0), pad_at(g, 55, 79)}};
  Router r = make_router(std::move(w), jobs, islands);
  r.costs.via = 400.0f;  // the first pass would rather cross than drill
  first_pass(r, nullptr);
  ASSERT_FALSE(find_conflicts(r).empty());
  r.costs.via = SearchCosts::make(2, P, RouteSwitches{}).via;
  const float p0 = r.costs.overlap;
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> calls;
  route_hard_pass(r, FAR, FAR, [&](std::uint64_t a, std::uint64_t k, std::uint64_t n) {
    calls.push_back({a, k, n});
  });
  EXPECT_TRUE(find_conflicts(r).empty());
  EXPECT_TRUE(copper_clean(r));
  EXPECT_GT(r.rounds, 0u);
  EXPECT_FALSE(calls.empty());
  EXPECT_EQ(r.costs.overlap, p0);
  EXPECT_FALSE(r.shared);
  EXPECT_EQ(r.phase_deadline, r.deadline);
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    EXPECT_EQ(open_joins(r, j), 0u) << "job " << j;
    EXPECT_EQ(open_joins(r, j), joins_by_union_find(r, j));
  }
  // The grid's routed copper is the routes' copper stamped afresh: the same codes, and
  // each cell's owner one of the nets whose own copper gives that code (equal codes of
  // two nets keep whichever was stamped first).
  auto stamped = [&](std::optional<std::size_t> only) {
    World fresh = r.world;
    for (auto& c : fresh.routes) c = {NO_CODE, -1, c.cost};
    for (std::size_t j = 0; j < jobs.size(); ++j)
      if (!only || *only == j)
        for (const Route& route : r.states[j].routes)
          for (const LayerStroke& s : route_strokes(route, 2))
            fresh.add_route_wire(s.layer, s.stroke, jobs[j].net);
    return fresh.routes;
  };
  const auto all = stamped(std::nullopt);
  std::vector<std::vector<RouteCell>> alone;
  for (std::size_t j = 0; j < jobs.size(); ++j) alone.push_back(stamped(j));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const RouteCell& c = r.world.routes[i];
    ASSERT_EQ(c.code, all[i].code) << "cell " << i;
    if (c.code == NO_CODE) continue;
    ASSERT_GE(c.net, 1);
    ASSERT_EQ(alone[static_cast<std::size_t>(c.net - 1)][i].code, c.code) << "cell " << i;
  }
}

// The referee and the searches agree: where the first pass leaves a clash, the later
// net's search had the earlier net's copper in view on its way through, closer than its
// own track needs, so the rounds price every clash they are asked to remove. Seen from
// the later net with its own copper taken out again (the grid then holds what its search
// read), some cell of its route within 0.5 mm of the site must count against it.
TEST(HardPass, EveryClashOfTheFirstPassWasInTheSearchesView) {
  struct Row {
    Coord width_a, width_b, clearance_a, clearance_b;
    int layout;  // 0: the later net crosses, 1: crosses at 45 degrees, 2: starts beside
  };
  const Row rows[] = {{200'000, 200'000, 150'000, 150'000, 0},
                      {400'000, 200'000, 150'000, 200'000, 0},
                      {200'000, 400'000, 200'000, 150'000, 1},
                      {250'000, 250'000, 150'000, 150'000, 1},
                      {200'000, 200'000, 150'000, 150'000, 2},
                      {400'000, 250'000, 150'000, 200'000, 2}};
  for (const Row& row : rows) {
    World w = hand_world(60, 60, 2);
    const Grid g = w.grid;
    NetJob a = job_of(1), b = job_of(2);
    a.width = a.base_width = row.width_a;
    b.width = b.base_width = row.width_b;
    a.clearance = row.clearance_a;
    b.clearance = row.clearance_b;
    std::vector<Island> pads_b = {pad_at(g, 30, 0), pad_at(g, 30, 59)};
    if (row.layout == 1) pads_b = {pad_at(g, 2, 2), pad_at(g, 57, 57)};
    if (row.layout == 2) pads_b = {pad_at(g, 5, 33), pad_at(g, 54, 33)};
    Router r = make_router(std::move(w), {a, b}, {{pad_at(g, 0, 30), pad_at(g, 59, 30)}, pads_b});
    r.costs.via = 1000.0f;  // the first pass would rather cross than drill
    first_pass(r, nullptr);
    const auto sites = find_conflicts(r);
    ASSERT_FALSE(sites.empty()) << "row " << row.width_a << "/" << row.width_b;
    std::vector<std::pair<Point, std::vector<std::uint32_t>>> seen;
    for (const ConflictSite& s : sites) {
      ASSERT_EQ(s.job_b, 1u);
      std::vector<std::uint32_t> cells;
      for (const Route& route : r.states[1].routes)
        if (route.id == s.route_b) cells = route.cells;
      seen.push_back({s.at, cells});
    }
    std::vector<std::uint32_t> ids;
    for (const Route& route : r.states[1].routes) ids.push_back(route.id);
    rip_routes(r, 1, ids);
    const std::uint16_t need = r.options[1].track_room[0];
    for (const auto& [at, cells] : seen) {
      bool priced = false;
      for (const std::uint32_t c : cells) {
        const std::uint64_t in = c % g.plane_size();
        const double dx = static_cast<double>(static_cast<Coord>(in % g.columns) * P - at.x);
        const double dy = static_cast<double>(static_cast<Coord>(in / g.columns) * P - at.y);
        const RouteCell& cell = r.world.routes[c];
        if (dx * dx + dy * dy <= 2.5e11 && cell.net == 1 && cell.code < need) priced = true;
      }
      EXPECT_TRUE(priced) << "site at (" << at.x << ", " << at.y << "), widths " << row.width_a
                          << "/" << row.width_b;
    }
  }
}

// A rounds deadline already past: no round, no history, the price unchanged; the settle
// still runs (and with nothing to settle, changes nothing).
TEST(HardPass, RoundsDeadlinePassedRunsNoRound) {
  World w = hand_world(60, 60, 2);
  const Grid g = w.grid;
  Router r =
      make_router(std::move(w), {job_of(1), job_of(2)},
                  {{pad_at(g, 0, 30), pad_at(g, 59, 30)}, {pad_at(g, 30, 0), pad_at(g, 30, 59)}});
  r.costs.via = 1000.0f;
  first_pass(r, nullptr);
  ASSERT_FALSE(find_conflicts(r).empty());
  const auto now = std::chrono::steady_clock::now();
  r.clock = [now] { return now; };
  const float p0 = r.costs.overlap;
  route_hard_pass(r, now, FAR, nullptr);
  EXPECT_EQ(r.rounds, 0u);
  EXPECT_EQ(r.costs.overlap, p0);
  for (const RouteCell& c : r.world.routes) ASSERT_EQ(c.cost, 0.0f);
  EXPECT_TRUE(find_conflicts(r).empty());  // the settle re-routed the loser with a via
}

// A job boxed in by a left-out job's copper: the rounds and the settle cannot free it,
// its hard re-route crosses the left-out copper and is undone; it keeps its blocks, the
// left-out job keeps its route.
TEST(HardPass, BlockedJobsHardRerouteIsUndone) {
  World w = hand_world(40, 40, 1);
  const Grid g = w.grid;
  Router r = make_router(std::move(w), {job_of(3), job_of(1)},
                         {{}, {pad_at(g, 20, 20), pad_at(g, 35, 20)}});
  Route ring;
  const Coord a = 15 * P, b = 25 * P;
  for (auto [p, q] : {std::pair{Point{a, a}, Point{b, a}},
                      {Point{b, a}, Point{b, b}},
                      {Point{b, b}, Point{a, b}},
                      {Point{a, b}, Point{a, a}}})
    ring.wires.push_back({0, p, q, 200'000});
  enter_route(r, 0, ring);
  r.left_out[0] = 1;
  first_pass(r, nullptr);
  ASSERT_FALSE(find_conflicts(r).empty());
  const auto cells_before = r.world.routes;
  route_hard_pass(r, FAR, FAR, nullptr);
  EXPECT_TRUE(find_conflicts(r).empty());
  ASSERT_EQ(r.states[0].routes.size(), 1u);
  EXPECT_EQ(r.states[0].routes[0].wires, ring.wires);
  EXPECT_TRUE(r.states[1].routes.empty());
  ASSERT_FALSE(r.states[1].open.empty());
  EXPECT_EQ(r.states[1].open.back().blockers, (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(open_joins(r, 1), 1u);
  for (std::size_t i = 0; i < r.world.routes.size(); ++i) ASSERT_NE(r.world.routes[i].net, 1);
}

// The log of a board without clashes, word for word up to the timings.
TEST(HardPass, LogOfACleanBoard) {
  World w = hand_world(30, 30, 1);
  const Grid g = w.grid;
  Router r = make_router(std::move(w), {job_of(1)}, {{pad_at(g, 2, 2), pad_at(g, 20, 2)}});
  first_pass(r, nullptr);
  ::setenv("KV_ROUTE_DEBUG", "1", 1);
  ::testing::internal::CaptureStderr();
  route_hard_pass(r, FAR, FAR, nullptr);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ::unsetenv("KV_ROUTE_DEBUG");
  EXPECT_EQ(log.rfind("  round 1: 0 conflicts, 0 nets, present 1.5; ", 0), 0u) << log;
  EXPECT_NE(log.find("\n    hard pass: 0 of 0 jobs rerouted in "), std::string::npos) << log;
  EXPECT_NE(log.find(" s, 0 left; 0 searches (0 missed), 0 expanded\n"), std::string::npos) << log;
}

// Two left-out jobs whose routes cross: nobody may be ripped, so the count of clashes
// never falls below its first value and the rounds stop after the tenth round without a
// new minimum; every round adds 0.6 to each cell of either route within 0.5 mm of the
// site; the end records the clash as a block of the higher job and rips nothing.
TEST(HardPass, StalledRoundsStopAfterTen) {
  World w = hand_world(40, 40, 1);
  Router r = make_router(std::move(w), {job_of(1), job_of(2)}, {{}, {}});
  Route a, b;
  a.wires = {{0, {0, 20 * P}, {39 * P, 20 * P}, 200'000}};
  b.wires = {{0, {20 * P, 0}, {20 * P, 39 * P}, 200'000}};
  a.cells = route_cells(r.world.grid, a.wires, a.vias);
  b.cells = route_cells(r.world.grid, b.wires, b.vias);
  enter_route(r, 0, a);
  enter_route(r, 1, b);
  r.left_out = {1, 1};
  ASSERT_EQ(find_conflicts(r).size(), 1u);
  const float p0 = r.costs.overlap;
  route_hard_pass(r, FAR, FAR, nullptr);
  EXPECT_EQ(r.rounds, 10u);
  EXPECT_EQ(r.costs.overlap, p0);
  const std::uint32_t centre = 20 * 40 + 20;
  EXPECT_FLOAT_EQ(r.world.routes[centre].cost, 10 * 2 * 0.6f);    // a cell of both routes
  EXPECT_FLOAT_EQ(r.world.routes[20 * 40 + 25].cost, 10 * 0.6f);  // 0.5 mm along one
  EXPECT_EQ(r.world.routes[20 * 40 + 26].cost, 0.0f);             // 0.6 mm: too far
  EXPECT_EQ(r.states[0].routes.size(), 1u);
  EXPECT_EQ(r.states[1].routes.size(), 1u);
  EXPECT_TRUE(r.states[0].open.empty());
  ASSERT_EQ(r.states[1].open.size(), 1u);
  EXPECT_EQ(r.states[1].open[0].blockers, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(r.states[1].open[0].point, (Point{20 * P, 20 * P}));
}

TEST(HardPass, OverlapFactorTable) {
  struct Case {
    float price;
    double elapsed;
    std::uint64_t round;
    double remaining;
    float factor;
  };
  const std::vector<Case> cases = {
      {2.5f, 2.0, 5, 10.0, 1.5f},   // q 0.5 s, g 20: 16^(1/20) is below 1.5
      {39.0f, 2.0, 5, 10.0, 1.5f},  // 40/39 close to 1
      {2.5f, 2.0, 5, 0.4, 16.0f},   // one round left at most: straight to 40
      {50.0f, 2.0, 5, 0.4, 1.5f},   // at or above 40 still × 1.5
      {2.5f, 0.0, 2, 10.0, 1.5f},   // no time spent yet
      {2.5f, 2.0, 5, -3.0, 16.0f},  // past the deadline counts as none left
      {10.0f, 1.0, 3, 2.0, static_cast<float>(std::max(1.5, std::pow(4.0, 1.0 / 4.0)))},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(overlap_factor(c.price, c.elapsed, c.round, c.remaining), c.factor)
        << c.price << " " << c.remaining;
}

TEST(HardPass, LosersRerouteSetsAndSnapshots) {
  Router r = make_router(hand_world(10, 10, 1), {job_of(1), job_of(2), job_of(3)}, {{}, {}, {}});
  r.left_out = {1, 0, 0};
  struct Case {
    std::uint64_t a, b;
    std::uint64_t loser;
  };
  for (const Case c : {Case{0, 2, 2}, Case{1, 2, 2}, Case{1, 1, 1}}) {
    ConflictSite s{c.a, c.b, {0, 0}, 0, 0};
    EXPECT_EQ(site_loser(r, s), c.loser) << c.a << " " << c.b;
  }
  r.left_out = {0, 0, 1};
  EXPECT_EQ(site_loser(r, {0, 2, {0, 0}, 0, 0}), 0u);
  r.left_out = {1, 0, 1};
  EXPECT_EQ(site_loser(r, {0, 2, {0, 0}, 0, 0}), 2u);
  const std::vector<Clash> clashes = {{2, 1, 0, 0}, {0, 1, 0, 0}, {2, 2, 0, 1}};
  EXPECT_EQ(reroute_set(clashes, r.left_out), (std::set<std::uint64_t>{1}));
  r.states[1].next_id = 7;
  const auto snap = snapshot_states(r, {1, 2});
  ASSERT_EQ(snap.size(), 2u);
  EXPECT_EQ(snap[0].first, 1u);
  EXPECT_EQ(snap[0].second.next_id, 7u);
}

// ---- tidying ----

Route hand_route(const Grid& g, const NetJob& job, std::uint32_t id, std::uint64_t island,
                 Attach attach, std::vector<Point> corners) {
  Route r;
  r.id = id;
  r.island = island;
  r.attach = attach;
  for (std::size_t i = 0; i + 1 < corners.size(); ++i)
    r.wires.push_back({0, corners[i], corners[i + 1], job.width});
  r.cells = route_cells(g, r.wires, r.vias);
  return r;
}

TEST(Tidy, DetourReplacedStraightRouteLeftAlone) {
  World w = hand_world(60, 40, 1);
  const Grid g = w.grid;
  std::vector<NetJob> jobs = {job_of(1), job_of(2)};
  Router r =
      make_router(std::move(w), jobs,
                  {{pad_at(g, 10, 10), pad_at(g, 40, 10)}, {pad_at(g, 10, 30), pad_at(g, 40, 30)}});
  enter_route(r, 0,
              hand_route(g, jobs[0], 0, 0, Attach::to_island(1),
                         {{10 * P, 10 * P}, {10 * P, 20 * P}, {40 * P, 20 * P}, {40 * P, 10 * P}}));
  enter_route(
      r, 1,
      hand_route(g, jobs[1], 0, 0, Attach::to_island(1), {{10 * P, 30 * P}, {40 * P, 30 * P}}));
  r.states[0].next_id = r.states[1].next_id = 1;
  const auto candidates = detour_candidates(r);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].job, 0u);
  EXPECT_GT(candidates[0].excess, 2.0);
  for (std::size_t i = 0; i < r.world.routes.size(); i += 3) r.world.routes[i].cost = 0.5f;
  const auto history = r.world.routes;
  const SearchCosts costs = r.costs;
  r.costs.turn_90 = 77.0f;
  const SearchCosts odd = r.costs;

  // A deadline already past: nothing tried, history and prices as they were.
  r.clock = [] { return std::chrono::steady_clock::time_point{} + std::chrono::hours(2); };
  EXPECT_EQ(tidy_routes(r, std::chrono::steady_clock::time_point{} + std::chrono::hours(1)), 0u);
  EXPECT_EQ(r.world.routes, history);
  EXPECT_EQ(r.costs, odd);

  r.clock = [] { return std::chrono::steady_clock::now(); };
  EXPECT_EQ(tidy_routes(r, FAR), 1u);
  EXPECT_EQ(r.costs, odd);
  ASSERT_EQ(r.states[0].routes.size(), 1u);
  EXPECT_EQ(r.states[0].routes[0].id, 1u);
  EXPECT_LT(route_cost(r.states[0].routes[0], 200'000), 3.2);
  EXPECT_EQ(r.states[1].routes[0].id, 0u);  // the straight route was no candidate
  for (std::size_t i = 0; i < r.world.routes.size(); ++i)
    ASSERT_EQ(r.world.routes[i].cost, history[i].cost);
  EXPECT_EQ(open_joins(r, 0), 0u);
  (void)costs;
}

// A detour whose cheaper way crosses another net's copper is put back exactly.
TEST(Tidy, ChangeThatWouldClashIsUndone) {
  World w = hand_world(60, 40, 1);
  const Grid g = w.grid;
  std::vector<NetJob> jobs = {job_of(1), job_of(2)};
  Router r = make_router(std::move(w), jobs, {{pad_at(g, 10, 10), pad_at(g, 40, 10)}, {}});
  // A wall of net 2 across the straight way; net 2 asks for 0.6 mm, but the grid keeps
  // only the base clearance around it (its class's extra is not in this world), so the
  // cheaper way past the wall's end comes too close and the change goes back.
  r.jobs[1].clearance = 600'000;
  enter_route(r, 1,
              hand_route(g, jobs[1], 0, 0, Attach::to_pour(), {{25 * P, 5 * P}, {25 * P, 39 * P}}));
  enter_route(r, 0,
              hand_route(g, jobs[0], 0, 0, Attach::to_island(1),
                         {{10 * P, 10 * P}, {10 * P, 1 * P}, {40 * P, 1 * P}, {40 * P, 10 * P}}));
  r.states[0].next_id = 1;
  const auto before = r.checkpoint();
  const auto candidates = detour_candidates(r);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(tidy_routes(r, FAR), 0u);
  EXPECT_EQ(r.states[0].routes, before.states[0].routes);
  EXPECT_EQ(r.world.routes, before.cells);
  // With the clearance the grid knows, the same change is kept.
  r.jobs[1].clearance = 150'000;
  EXPECT_EQ(tidy_routes(r, FAR), 1u);
}

TEST(Tidy, DetourOrderTable) {
  std::vector<DetourCandidate> list = {
      {0.5, 1, 2}, {2.0, 3, 0}, {0.5, 0, 9}, {0.5, 0, 1}, {2.0, 0, 4}};
  std::sort(list.begin(), list.end(), detour_order);
  EXPECT_EQ(list, (std::vector<DetourCandidate>{
                      {2.0, 0, 4}, {2.0, 3, 0}, {0.5, 0, 1}, {0.5, 0, 9}, {0.5, 1, 2}}));
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {

// Ladder boards through the whole negotiated router; once the hard pass leaves no clash,
// the board's own obstacle index, told nothing of the grid, finds every wire and via
// clear of every other net's copper (each wire added to it before the next is tested),
// and each job's open joins agree with a union-find over its routes.
TEST(HardPass, LadderBoardsEndCleanByTheBoardsOwnObstacles) {
  struct Row {
    kv_route_ladder::Rung rung;
    std::uint64_t seed;
  };
  for (const Row row : {Row{kv_route_ladder::Rung::L0, 1}, Row{kv_route_ladder::Rung::L1, 1},
                        Row{kv_route_ladder::Rung::L1, 2}}) {
    SCOPED_TRACE(std::string(kv_route_ladder::rung_name(row.rung)) + " seed " +
                 std::to_string(row.seed));
    auto board = kv_route_ladder::built(kv_route_ladder::ladder_input(row.rung, row.seed));
    ASSERT_TRUE(board.has_value()) << board.error();
    const auto connectivity = kv_board::board_connectivity(*board, nullptr);
    const WorldRules rules = WorldRules::of(board->recommended);
    auto jobs =
        plan_net_order(*board, connectivity, std::nullopt, {rules.clearance, rules.track_width});
    const WorldSettings settings = route_check::world_settings(jobs, rules.clearance, 100'000);
    World world = build_route_world(*board, settings);
    const std::uint64_t layers = world.grid.layers;
    const auto layer_codes = world.layers;
    const auto now = std::chrono::steady_clock::now();
    Router r = Router::make(*board, connectivity, std::move(world), jobs,
                            SearchCosts::make(layers, settings.pitch), 0xFF, PadEscapes{}, nullptr,
                            now + std::chrono::seconds(60));
    first_pass(r, nullptr);
    route_hard_pass(r, now + std::chrono::seconds(20), now + std::chrono::seconds(40), nullptr);
    ASSERT_TRUE(find_conflicts(r).empty());

    auto obstacles = kv_board::board_obstacles(*board, nullptr);
    ASSERT_TRUE(obstacles.has_value()) << obstacles.error();
    std::uint64_t wires = 0, vias = 0, open = 0;
    for (std::size_t j = 0; j < r.jobs.size(); ++j) {
      const std::size_t net = r.jobs[j].net;
      for (const Route& route : r.states[j].routes) {
        for (const Wire& w : route.wires) {
          const Stroke s =
              w.a == w.b ? Stroke::dot(w.a, w.width) : Stroke::segment(w.a, w.b, w.width);
          const auto hits = obstacles->hits(layer_codes[w.layer], s, net, 0);
          EXPECT_TRUE(hits.empty()) << r.jobs[j].name << " wire " << w.a.x << "," << w.a.y << " - "
                                    << w.b.x << "," << w.b.y << " layer " << w.layer;
          ++wires;
        }
        for (const RouteVia& v : route.vias) {
          const auto hits = obstacles->via_conflicts(v.at.x, v.at.y, v.diameter, v.drill, net);
          EXPECT_TRUE(hits.empty()) << r.jobs[j].name << " via " << v.at.x << "," << v.at.y;
          ++vias;
        }
      }
      for (const Route& route : r.states[j].routes) {
        for (const Wire& w : route.wires)
          obstacles->add_stroke(
              layer_codes[w.layer], net,
              w.a == w.b ? Stroke::dot(w.a, w.width) : Stroke::segment(w.a, w.b, w.width), 0);
        for (const RouteVia& v : route.vias)
          for (const auto code : layer_codes)
            obstacles->add_stroke(code, net, Stroke::dot(v.at, v.diameter), 0);
      }
      EXPECT_EQ(open_joins(r, j), joins_by_union_find(r, j)) << r.jobs[j].name;
      open += open_joins(r, j);
    }
    EXPECT_GT(wires, 10u);
    EXPECT_EQ(open, 0u);
    (void)vias;
  }
}

}  // namespace
}  // namespace kv_route
