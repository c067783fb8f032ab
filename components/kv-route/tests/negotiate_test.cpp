#include "kv-route/negotiate.hpp"
#include "negotiate_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>

namespace kv_route {
namespace {
using namespace kv_route::router_fixture;

// The all-pairs reference of the conflict finder: every shape against every shape of
// another net on its layer, by the exact stroke test alone; keyed as the finder
// de-duplicates (jobs, routes, 0.2 mm cell of the contact point).
using SiteKey = std::tuple<std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t, std::int64_t,
                           std::int64_t>;
std::set<SiteKey> brute_force_sites(const Router& r) {
  struct Shape {
    std::uint64_t job, layer;
    std::uint32_t id;
    Stroke stroke;
  };
  std::vector<Shape> shapes;
  for (std::size_t j = 0; j < r.jobs.size(); ++j)
    for (const Route& route : r.states[j].routes)
      for (const LayerStroke& s : route_strokes(route, r.world.grid.layers))
        shapes.push_back({j, s.layer, route.id, s.stroke});
  std::set<SiteKey> out;
  for (std::size_t i = 0; i < shapes.size(); ++i)
    for (std::size_t k = i + 1; k < shapes.size(); ++k) {
      const Shape &a = shapes[i], &b = shapes[k];
      if (a.layer != b.layer || r.jobs[a.job].net == r.jobs[b.job].net) continue;
      const Coord c =
          std::max({r.jobs[a.job].clearance, r.jobs[b.job].clearance,
                    barrier_distance(r.world.blocks, r.jobs[a.job].net, r.jobs[b.job].net)});
      if (Stroke::gap_cmp(a.stroke, b.stroke, c) != std::strong_ordering::less) continue;
      const Point at = kv_board::stroke_contact_point(a.stroke, b.stroke);
      const bool lower = a.job < b.job;
      out.insert({lower ? a.job : b.job, lower ? b.job : a.job, lower ? a.id : b.id,
                  lower ? b.id : a.id, at.x / 200'000, at.y / 200'000});
    }
  for (std::size_t j = 0; j < r.jobs.size(); ++j) {
    std::vector<std::pair<std::uint32_t, Point>> vias;
    for (const Route& route : r.states[j].routes)
      for (const RouteVia& v : route.vias) vias.push_back({route.id, v.at});
    const double limit = static_cast<double>(r.world.rules.via_to_via + r.jobs[j].via_drill);
    for (std::size_t p = 0; p < vias.size(); ++p)
      for (std::size_t q = p + 1; q < vias.size(); ++q) {
        const double dx = static_cast<double>(vias[p].second.x - vias[q].second.x);
        const double dy = static_cast<double>(vias[p].second.y - vias[q].second.y);
        if (dx * dx + dy * dy < limit * limit)
          out.insert({j, j, vias[p].first, vias[q].first, vias[p].second.x / 200'000,
                      vias[p].second.y / 200'000});
      }
  }
  return out;
}

std::set<SiteKey> keys_of(const std::vector<ConflictSite>& sites) {
  std::set<SiteKey> out;
  for (const ConflictSite& s : sites)
    out.insert({s.job_a, s.job_b, s.route_a, s.route_b, s.at.x / 200'000, s.at.y / 200'000});
  return out;
}

// ---- scenarios ----

// Two nets cross on one layer of two: the first pass lets the second cross the first at
// a price, the finder sees the clash, the second net loses it and, routed again outside
// shared mode, takes a via instead.
TEST(Negotiate, CrossingNetsResolvedByAVia) {
  World w = hand_world(60, 60, 2);
  const Grid g = w.grid;
  std::vector<NetJob> jobs = {job_of(1), job_of(2)};
  std::vector<std::vector<Island>> islands = {{pad_at(g, 0, 30), pad_at(g, 59, 30)},
                                              {pad_at(g, 30, 5), pad_at(g, 30, 55)}};
  Router r = make_router(std::move(w), jobs, islands);
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> progress;
  r.costs.via = 1000.0f;  // dearer than crossing at the present price
  first_pass(r, [&](std::uint64_t a, std::uint64_t k, std::uint64_t n) {
    progress.push_back({a, k, n});
  });
  EXPECT_EQ(progress, (decltype(progress){{0, 1, 2}, {0, 2, 2}}));
  EXPECT_EQ(open_total(r), 0u);
  const auto sites = find_conflicts(r);
  ASSERT_FALSE(sites.empty());
  EXPECT_EQ(keys_of(sites), brute_force_sites(r));
  EXPECT_EQ(route_conflicts(r, 1), (std::vector<ConflictSide>{{0, 0, 0}}));
  EXPECT_EQ(route_conflicts(r, 0), (std::vector<ConflictSide>{{0, 1, 0}}));

  EXPECT_EQ(rip_conflicts(r, clashes_of(sites)), (std::set<std::uint64_t>{1}));
  EXPECT_TRUE(r.states[1].routes.empty());
  EXPECT_EQ(open_joins(r, 1), 1u);
  for (std::size_t i = 0; i < r.world.routes.size(); ++i)
    EXPECT_NE(r.world.routes[i].net, 2) << "cell " << i << " still holds the ripped copper";

  r.costs.via = SearchCosts::make(2, P, RouteSwitches{}).via;
  r.shared = false;
  add_route(r, 1);
  EXPECT_EQ(open_joins(r, 1), 0u);
  ASSERT_EQ(r.states[1].routes.size(), 1u);
  EXPECT_EQ(r.states[1].routes[0].id, 1u);  // ids are never reused
  EXPECT_GE(r.states[1].routes[0].vias.size(), 2u);
  EXPECT_TRUE(find_conflicts(r).empty());
  for (std::size_t j = 0; j < 2; ++j) EXPECT_EQ(open_joins(r, j), joins_by_union_find(r, j));
}

// A net boxed in by another's routed copper: outside shared mode the connection stays
// open, located at the first blocked cell and naming the net in the way; in shared mode
// it crosses and records nothing open.
TEST(Negotiate, BoxedInNetNamesItsBlocker) {
  World w = hand_world(40, 40, 1);
  const Grid g = w.grid;
  std::vector<NetJob> jobs = {job_of(1), job_of(3)};
  std::vector<std::vector<Island>> islands = {{pad_at(g, 20, 20), pad_at(g, 35, 20)}, {}};
  Router r = make_router(std::move(w), jobs, islands);
  // A ring of net 3 around the first pad.
  Route ring;
  ring.id = 0;
  const Coord a = 15 * P, b = 25 * P;
  for (auto [p, q] : {std::pair{Point{a, a}, Point{b, a}},
                      {Point{b, a}, Point{b, b}},
                      {Point{b, b}, Point{a, b}},
                      {Point{a, b}, Point{a, a}}})
    ring.wires.push_back({0, p, q, 200'000});
  enter_route(r, 1, ring);
  r.shared = false;
  add_route(r, 0);
  ASSERT_EQ(r.states[0].open.size(), 1u);
  const OpenConnection& open = r.states[0].open[0];
  EXPECT_TRUE(open.located);
  EXPECT_EQ(open.blockers, (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(open.point, (Point{35 * P, 20 * P}));
  EXPECT_EQ(open.layer, 0u);
  EXPECT_TRUE(std::abs(open.at.x - b) <= 5 * P || std::abs(open.at.x - a) <= 5 * P);
  EXPECT_FALSE(r.shared);
  EXPECT_EQ(open_joins(r, 0), 1u);

  r.shared = true;
  add_route(r, 0);
  EXPECT_TRUE(r.states[0].open.empty());
  EXPECT_EQ(open_joins(r, 0), 0u);
  EXPECT_FALSE(find_conflicts(r).empty());

  // Copper of a net that no job routes takes the way: located, but nobody to name.
  World w2 = hand_world(40, 40, 1);
  for (const Wire& wire : ring.wires)
    w2.add_route_wire(0, Stroke::segment(wire.a, wire.b, wire.width), 6);
  Router alone = make_router(std::move(w2), {job_of(1)}, {islands[0]});
  alone.shared = false;
  add_route(alone, 0);
  ASSERT_EQ(alone.states[0].open.size(), 1u);
  EXPECT_TRUE(alone.states[0].open[0].located);
  EXPECT_TRUE(alone.states[0].open[0].blockers.empty());
}

// A net with an inner plane grows the pour way: each island with cells and without a
// route of its own goes down to the plane; islands are not joined to each other.
TEST(Negotiate, PourNetGrowsEveryIslandToThePlane) {
  World w = hand_world(30, 30, 3);
  const Grid g = w.grid;
  NetJob pour = job_of(4);
  pour.pour = 1;
  Island empty;
  std::vector<std::vector<Island>> islands = {
      {pad_at(g, 5, 5), pad_at(g, 25, 5), empty, pad_at(g, 15, 25)}};
  Router r = make_router(std::move(w), {pour}, islands);
  ASSERT_EQ(r.pour_map.size(), 1u);
  EXPECT_EQ(std::count(r.pour_map[1].begin(), r.pour_map[1].end(), 1), 900);
  add_route(r, 0);
  const auto& routes = r.states[0].routes;
  ASSERT_EQ(routes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(routes[i].attach, Attach::to_pour());
    EXPECT_EQ(routes[i].cells.back() / g.plane_size(), 1u);
  }
  EXPECT_EQ(routes[2].island, 3u);
  EXPECT_TRUE(r.states[0].open.empty());  // the island without cells leaves no record
  EXPECT_EQ(open_joins(r, 0), 1u);        // it still counts as open
  // Grown again: islands that start a route are not searched again.
  add_route(r, 0);
  EXPECT_EQ(r.states[0].routes.size(), 3u);
}

// A tree of four islands in a row: the root is the island with the most pads, the
// nearest island joins next, and ripping the middle route takes every route that hangs
// on it (unless the forest switch keeps them).
TEST(Negotiate, TreeGrowsNearestFirstAndRipUpTakesWhatHangsOnIt) {
  World w = hand_world(80, 20, 2);
  const Grid g = w.grid;
  std::vector<Island> row = {pad_at(g, 10, 10), pad_at(g, 30, 10), pad_at(g, 50, 10),
                             pad_at(g, 70, 10)};
  row[1].pads = 3;
  Router r = make_router(std::move(w), {job_of(1)}, {row});
  add_route(r, 0);
  EXPECT_EQ(r.states[0].root, 1u);
  const auto& routes = r.states[0].routes;
  ASSERT_EQ(routes.size(), 3u);
  // Islands 0 and 2 are equally near the root: the lower index goes first.
  EXPECT_EQ(routes[0].island, 0u);
  EXPECT_EQ(routes[0].attach, Attach::to_island(1));
  EXPECT_EQ(routes[1].island, 2u);
  EXPECT_EQ(routes[2].island, 3u);
  EXPECT_EQ(open_joins(r, 0), 0u);
  EXPECT_EQ(open_joins(r, 0), joins_by_union_find(r, 0));
  const std::uint32_t middle = routes[1].id;
  const Attach far_end = routes[2].attach;
  const bool hangs = far_end == Attach::to_route(middle) || far_end == Attach::to_island(2);
  ASSERT_TRUE(hangs) << attach_text(far_end);

  struct Case {
    bool forest;
    std::size_t left;
  };
  for (const Case c : {Case{true, 2}, Case{false, 1}}) {
    Router copy = r;
    for (const Route& route : copy.states[0].routes) insert_route(copy, 0, route);
    const RouterCheckpoint before = copy.checkpoint();
    rip_routes(copy, 0, std::vector<std::uint32_t>{middle}, c.forest);
    EXPECT_EQ(copy.states[0].routes.size(), c.left) << "forest " << c.forest;
    EXPECT_EQ(open_joins(copy, 0), joins_by_union_find(copy, 0));
    if (!c.forest) {
      EXPECT_EQ(open_joins(copy, 0), 2u);
    }
    copy.restore(before);
    EXPECT_EQ(copy.checkpoint(), before);
  }
}

// Checkpoint, rip, re-route with other prices and a job appended, restore: routes,
// left-out bytes, every routed cell (history too) and the block's count planes come back
// byte for byte; the job added since is gone; the timers keep what they counted.
TEST(Negotiate, RestoreGivesBackTheRoutingState) {
  World w = hand_world(50, 50, 2);
  IsolationBlock block;
  block.sides.assign(8, 0);
  block.sides[1] = 2;
  block.sides[2] = 2;
  block.width = 50;
  block.height = 50;
  block.core_columns = {0, 49};
  block.core_rows = {0, 49};
  block.reach = 500'000;
  for (int s = 0; s < 2; ++s) {
    block.distance_planes[s].assign(50 * 50 * 2, 65'535);
    block.count_planes[s].assign(50 * 50 * 2, 0);
  }
  w.blocks.push_back(block);
  const Grid g = w.grid;
  Router r =
      make_router(std::move(w), {job_of(1), job_of(2)},
                  {{pad_at(g, 5, 25), pad_at(g, 45, 25)}, {pad_at(g, 25, 5), pad_at(g, 25, 45)}});
  first_pass(r, nullptr);
  for (std::size_t i = 0; i < r.world.routes.size(); i += 7) r.world.routes[i].cost = 0.25f;
  const RouterCheckpoint saved = r.checkpoint();
  const World world_before = r.world;
  const auto states_before = r.states;
  ASSERT_TRUE(std::any_of(saved.marks[0][1].begin(), saved.marks[0][1].end(),
                          [](std::uint16_t v) { return v != 0; }));

  rip_routes(r, 0, std::vector<std::uint32_t>{0});
  r.left_out[1] = 1;
  for (auto& c : r.world.routes) c.cost += 1.0f;
  r.shared = false;
  add_route(r, 0);
  r.jobs.push_back(job_of(3));
  r.islands.push_back({pad_at(g, 1, 1)});
  r.options.push_back(r.options[0]);
  r.states.emplace_back();
  r.left_out.push_back(0);
  const RouterTime grown = r.grow_time;

  r.restore(saved);
  EXPECT_EQ(r.jobs.size(), 2u);
  EXPECT_EQ(r.islands.size(), 2u);
  EXPECT_EQ(r.options.size(), 2u);
  EXPECT_EQ(r.states, states_before);
  EXPECT_EQ(r.left_out, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(r.world, world_before);
  EXPECT_EQ(r.grow_time, grown);
  EXPECT_FALSE(r.shared);  // not part of the routing state
}

// ---- the conflict finder against all pairs ----

// Random routes of four jobs (sometimes two of one net, sometimes across a barrier): the
// finder's sites and each job's own conflicts equal the all-pairs reference. Queries not
// grown by the clearance fail here on most trials.

TEST(Negotiate, ConflictFinderEqualsAllPairs) {
  std::mt19937 rng(2024);
  int sites = 0;
  for (int trial = 0; trial < 120; ++trial) {
    World w = hand_world(40, 40, 1 + rng() % 3);
    if (rng() % 2) {
      IsolationBlock b;
      b.sides.assign(8, 0);
      b.sides[1] = 1;
      b.sides[2] = 2;
      b.distance = 300'000 + static_cast<Coord>(rng() % 400'000);
      w.blocks.push_back(b);
    }
    const std::uint64_t layers = w.grid.layers;
    std::vector<NetJob> jobs;
    for (int j = 0; j < 4; ++j) {
      jobs.push_back(job_of(1 + rng() % 3));  // sometimes two jobs of one net
      jobs.back().clearance = 100'000 + static_cast<Coord>(rng() % 200'000);
    }
    Router r = make_router(std::move(w), jobs, std::vector<std::vector<Island>>(4));
    auto coord = [&] { return static_cast<Coord>(rng() % 4'000'000) - 200'000; };
    for (std::size_t j = 0; j < 4; ++j)
      for (int k = 0; k < 3; ++k) {
        Route route;
        route.id = static_cast<std::uint32_t>(k * 2 + rng() % 2);
        for (int n = rng() % 3; n >= 0; --n) {
          const Point a{coord(), coord()};
          const Point b = rng() % 4 ? Point{coord(), coord()} : a;
          route.wires.push_back(
              {rng() % layers, a, b, 100'000 + static_cast<Coord>(rng() % 300'000)});
        }
        if (rng() % 2) route.vias.push_back({{coord(), coord()}, 600'000, 300'000});
        r.states[j].routes.push_back(route);
      }
    const auto found = find_conflicts(r);
    EXPECT_EQ(keys_of(found), brute_force_sites(r)) << "trial " << trial;
    sites += static_cast<int>(found.size());
    // Each job's own view agrees with the finder's pairs of other nets.
    for (std::size_t j = 0; j < 4; ++j) {
      std::set<ConflictSide> expected;
      for (const SiteKey& k : brute_force_sites(r)) {
        const auto [a, b, ra, rb, x, y] = k;
        if (a == b) continue;
        if (a == j) expected.insert({ra, b, rb});
        if (b == j) expected.insert({rb, a, ra});
      }
      const auto mine = route_conflicts(r, j);
      EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
      EXPECT_EQ(std::set<ConflictSide>(mine.begin(), mine.end()), expected) << "trial " << trial;
      EXPECT_EQ(std::set<ConflictSide>(mine.begin(), mine.end()).size(), mine.size());
    }
  }
  EXPECT_GT(sites, 200);
}

// Sites of the same two routes within one 0.2 mm cell are one; cells truncate toward
// zero, so −0.1 mm and +0.1 mm share cell 0; a via over a wire on one layer of three is
// one site, over another via one site, not three.
TEST(Negotiate, ConflictSitesTable) {
  struct Case {
    const char* what;
    std::vector<Wire> a_wires;
    std::vector<RouteVia> a_vias;
    std::vector<Wire> b_wires;
    std::vector<RouteVia> b_vias;
    std::size_t sites;
  };
  const RouteVia via{{0, 0}, 600'000, 300'000};
  const std::vector<Case> cases = {
      {"two crossings 1 mm apart",
       {{0, {-2'000'000, 0}, {2'000'000, 0}, 200'000}},
       {},
       {{0, {-500'000, -1'000'000}, {-500'000, 1'000'000}, 200'000},
        {0, {500'000, -1'000'000}, {500'000, 1'000'000}, 200'000}},
       {},
       2},
      {"crossings at -0.1 and +0.1 mm share cell 0",
       {{0, {-2'000'000, 0}, {2'000'000, 0}, 200'000}},
       {},
       {{0, {-100'000, -1'000'000}, {-100'000, 1'000'000}, 50'000},
        {0, {100'000, -1'000'000}, {100'000, 1'000'000}, 50'000}},
       {},
       1},
      {"crossings at -0.3 and +0.3 mm do not",
       {{0, {-2'000'000, 0}, {2'000'000, 0}, 200'000}},
       {},
       {{0, {-300'000, -1'000'000}, {-300'000, 1'000'000}, 50'000},
        {0, {300'000, -1'000'000}, {300'000, 1'000'000}, 50'000}},
       {},
       2},
      {"via over a wire on layer 1",
       {{1, {-1'000'000, 0}, {1'000'000, 0}, 200'000}},
       {},
       {},
       {via},
       1},
      {"via over a via", {}, {via}, {}, {via}, 1},
      {"apart",
       {{0, {0, 0}, {1'000'000, 0}, 200'000}},
       {},
       {{0, {0, 1'000'000}, {1'000'000, 1'000'000}, 200'000}},
       {},
       0},
  };
  for (const Case& c : cases) {
    Router r = make_router(hand_world(10, 10, 3), {job_of(1), job_of(2)}, {{}, {}});
    r.states[0].routes.push_back({{}, c.a_wires, c.a_vias, Attach::to_pour(), 0, 0});
    r.states[1].routes.push_back({{}, c.b_wires, c.b_vias, Attach::to_pour(), 0, 0});
    EXPECT_EQ(find_conflicts(r).size(), c.sites) << c.what;
    // Two jobs of one net never clash.
    r.jobs[1].net = 1;
    EXPECT_TRUE(find_conflicts(r).empty()) << c.what;
  }
  // Two vias of one job closer than the via spacing: a site of that job alone.
  Router r = make_router(hand_world(10, 10, 2), {job_of(1)}, {{}});
  r.states[0].routes.push_back({{}, {}, {{{0, 0}, 600'000, 300'000}}, Attach::to_pour(), 0, 0});
  r.states[0].routes.push_back(
      {{}, {}, {{{540'000, 0}, 600'000, 300'000}}, Attach::to_pour(), 0, 1});
  r.states[0].routes.push_back(
      {{}, {}, {{{1'200'000, 0}, 600'000, 300'000}}, Attach::to_pour(), 0, 2});
  EXPECT_EQ(find_conflicts(r), (std::vector<ConflictSite>{{0, 0, {0, 0}, 0, 1}}));
}

// Who loses a clash.
TEST(Negotiate, RipConflictsTable) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> left_out;
    Clash clash;
    std::set<std::uint64_t> ripped;
    std::vector<std::size_t> routes_left;  // per job
  };
  const std::vector<Case> cases = {
      {"within one job the larger id goes", {1, 0, 0}, {0, 0, 0, 1}, {0}, {1, 2, 2}},
      {"the higher index loses", {0, 0, 0}, {0, 2, 1, 0}, {2}, {2, 2, 1}},
      {"the higher alone left out: the lower loses", {0, 0, 1}, {0, 2, 1, 0}, {0}, {1, 2, 2}},
      {"both left out: nobody loses", {1, 0, 1}, {0, 2, 1, 0}, {}, {2, 2, 2}},
      {"the lower left out: the higher loses", {1, 0, 0}, {2, 0, 1, 0}, {2}, {2, 2, 1}},
  };
  for (const Case& c : cases) {
    Router r = make_router(hand_world(20, 20, 1), {job_of(1), job_of(2), job_of(3)}, {{}, {}, {}});
    for (std::size_t j = 0; j < 3; ++j)
      for (std::uint32_t id = 0; id < 2; ++id) {
        Route route;
        route.id = id;
        route.attach = Attach::to_pour();
        route.wires = {{0,
                        {Coord(id) * 5 * P, Coord(j) * 5 * P},
                        {Coord(id) * 5 * P + P, Coord(j) * 5 * P},
                        200'000}};
        enter_route(r, j, route);
      }
    r.left_out = c.left_out;
    EXPECT_EQ(rip_conflicts(r, std::vector<Clash>{c.clash}), c.ripped) << c.what;
    for (std::size_t j = 0; j < 3; ++j)
      EXPECT_EQ(r.states[j].routes.size(), c.routes_left[j]) << c.what << " job " << j;
  }
}

// ---- router state and the first pass ----

TEST(Negotiate, FirstPassCountsDeadlinesAndLeftOutJobs) {
  const World w = hand_world(30, 30, 1);
  const Grid g = w.grid;
  const std::vector<std::vector<Island>> islands = {
      {pad_at(g, 2, 2), pad_at(g, 20, 2)}, {pad_at(g, 2, 10), pad_at(g, 20, 10)}, {}};
  using Calls = std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> left_out;
    int deadline_after;  // jobs grown before the clock reaches the deadline; −1 never
    bool cancel;
    Calls calls;
    std::uint64_t open;
  };
  const std::vector<Case> cases = {
      {"every job", {0, 0, 0}, -1, false, {{0, 1, 3}, {0, 2, 3}, {0, 3, 3}}, 0},
      {"a left-out job is not counted", {1, 0, 0}, -1, false, {{0, 1, 2}, {0, 2, 2}}, 0},
      {"a deadline already passed", {0, 0, 0}, 0, false, {}, 2},
      {"the deadline after one job", {0, 0, 0}, 1, false, {{0, 1, 3}}, 1},
      {"cancelled", {0, 0, 0}, -1, true, {}, 2},
  };
  for (const Case& c : cases) {
    std::atomic<bool> cancel = c.cancel;
    Router r = make_router(w, {job_of(1), job_of(2), job_of(3)}, islands, &cancel);
    r.left_out = c.left_out;
    // The router's clock moves one second per job grown; the phase deadline is the limit.
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    int grown = 0;
    r.clock = [&] { return start + std::chrono::seconds(grown); };
    if (c.deadline_after >= 0) r.phase_deadline = start + std::chrono::seconds(c.deadline_after);
    Calls calls;
    r.shared = false;
    first_pass(r, [&](std::uint64_t a, std::uint64_t k, std::uint64_t n) {
      calls.push_back({a, k, n});
      ++grown;
    });
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_TRUE(r.shared) << c.what;
    EXPECT_EQ(open_total(r), c.open) << c.what;
  }
}

TEST(Negotiate, OpenJoinsAndGroups) {
  const World w = hand_world(30, 30, 2);
  const Grid g = w.grid;
  NetJob pour = job_of(1);
  pour.pour = 1;
  Router r = make_router(w, {pour, job_of(2), job_of(3)},
                         {{pad_at(g, 1, 1), pad_at(g, 5, 5), pad_at(g, 9, 9)},
                          {pad_at(g, 1, 1), pad_at(g, 5, 5), pad_at(g, 9, 9), pad_at(g, 12, 12)},
                          {}});
  r.states[0].routes = {{{}, {}, {}, Attach::to_pour(), 0, 0},
                        {{}, {}, {}, Attach::to_pour(), 2, 1},
                        {{}, {}, {}, Attach::to_pour(), 2, 2}};
  EXPECT_EQ(open_joins(r, 0), 1u);  // three islands, two of them with routes
  // Island 3 to 1, then island 2 to the route of island 3, a route to a missing id and
  // one to the pour join nothing more.
  r.states[1].routes = {{{}, {}, {}, Attach::to_island(1), 3, 0},
                        {{}, {}, {}, Attach::to_route(0), 2, 1},
                        {{}, {}, {}, Attach::to_route(9), 0, 2},
                        {{}, {}, {}, Attach::to_pour(), 0, 3}};
  EXPECT_EQ(island_groups(r, 1), (std::vector<std::uint64_t>{0, 1, 1, 1}));
  EXPECT_EQ(open_joins(r, 1), 1u);
  EXPECT_EQ(open_joins(r, 1), joins_by_union_find(r, 1));
  EXPECT_EQ(open_joins(r, 2), 0u);  // no islands
  EXPECT_EQ(open_total(r), 2u);
  r.left_out[0] = 1;
  EXPECT_EQ(open_total(r), 1u);
}

TEST(Negotiate, WindowsGrowAndDropRepeats) {
  const Grid g{0, 0, P, 200, 100, 2};
  auto request = [](std::vector<Point> pts, Point anchor) {
    ConnectionRequest q;
    q.points = std::move(pts);
    q.anchor = anchor;
    return q;
  };
  struct Case {
    const char* what;
    ConnectionRequest q;
    bool wide, shared;
    std::vector<Window> windows;
  };
  const std::vector<Case> cases = {
      {"small box, shared",
       request({{5'000'000, 5'000'000}}, {6'000'000, 5'000'000}),
       false,
       true,
       {{20, 90, 20, 80, false}, {0, 140, 0, 99, false}}},
      {"small box, alone: the whole grid last",
       request({{5'000'000, 5'000'000}}, {6'000'000, 5'000'000}),
       true,
       false,
       {{20, 90, 20, 80, false}, {0, 140, 0, 99, true}, {0, 199, 0, 99, true}}},
      {"beyond the grid, not wide: once",
       request({{-90'000'000, -90'000'000}}, {-90'000'000, -90'000'000}),
       false,
       false,
       {{0, 199, 0, 99, false}}},
      {"beyond the grid, wide: twice",
       request({{-90'000'000, -90'000'000}}, {-90'000'000, -90'000'000}),
       true,
       false,
       {{0, 199, 0, 99, false}, {0, 199, 0, 99, true}}},
      {"a long box grows by a third of its size",
       request({{0, 0}, {15'000'000, 0}}, {0, 0}),
       false,
       true,
       {{0, 199, 0, 50, false}, {0, 199, 0, 99, false}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(connection_windows(g, c.q, c.wide, c.shared), c.windows) << c.what;
}

TEST(Negotiate, BarrierDistanceTable) {
  auto block = [](std::vector<std::uint8_t> sides, Coord d) {
    IsolationBlock b;
    b.sides = std::move(sides);
    b.distance = d;
    return b;
  };
  struct Case {
    const char* what;
    std::vector<IsolationBlock> blocks;
    std::uint64_t u, v;
    Coord distance;
  };
  const std::vector<Case> cases = {
      {"none", {}, 0, 1, 0},
      {"opposite sides", {block({1, 2}, 200'000)}, 0, 1, 200'000},
      {"the larger of two", {block({1, 2}, 200'000), block({2, 1}, 500'000)}, 0, 1, 500'000},
      {"same side", {block({1, 1}, 200'000)}, 0, 1, 0},
      {"a net on no side", {block({0, 2}, 200'000)}, 0, 1, 0},
      {"a net beyond the list", {block({1}, 200'000)}, 0, 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(barrier_distance(c.blocks, c.u, c.v), c.distance) << c.what;
}

TEST(Negotiate, DurationsCarryAndStopOnOverflow) {
  RouterTime t;
  t.add(std::chrono::nanoseconds(999'999'999));
  t.add(std::chrono::nanoseconds(2));
  EXPECT_EQ(t, (RouterTime{1, 1}));
  t.seconds = std::numeric_limits<std::uint64_t>::max();
  EXPECT_DEATH(t.add(std::chrono::seconds(1)), "overflow when adding durations");
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {
using namespace kv_route::router_fixture;

// One connection across a wall of another net's copper, in widening windows: the first
// window (3 mm around the pads) and the second (8 mm) are tried before the whole grid,
// which only a search outside shared mode reaches; in shared mode the wall is crossed.
TEST(RouteConnection, WindowsWidenUntilAPathIsFound) {
  struct Case {
    const char* what;
    Coord wall_from, wall_to;  // y of the wall's ends
    bool shared;
    std::uint64_t searches;
    bool clean;
  };
  const std::vector<Case> cases = {
      {"no wall", 0, 0, false, 1, true},
      {"a wall across the first window", 6'000'000, 14'000'000, false, 2, true},
      {"a wall across the second window", 1'000'000, 19'000'000, false, 3, true},
      {"shared: crossed in the first window, not clean, second tried", 1'000'000, 19'000'000, true,
       2, false},
  };
  for (const Case& c : cases) {
    World w = hand_world(200, 200, 1);
    const Grid g = w.grid;
    Router r = make_router(std::move(w), {job_of(1), job_of(3)},
                           {{pad_at(g, 50, 100), pad_at(g, 70, 100)}, {}});
    if (c.wall_to > c.wall_from) {
      Route wall;
      wall.wires = {{0, {60 * P, c.wall_from}, {60 * P, c.wall_to}, 200'000}};
      enter_route(r, 1, wall);
    }
    r.shared = c.shared;
    ConnectionRequest q;
    q.sources = {{r.islands[0][0].cells[0], 0.0f}};
    q.targets = {r.islands[0][1].cells[0]};
    q.points = r.islands[0][0].points;
    q.anchor = r.islands[0][1].points[0];
    const auto found = route_connection(r, r.jobs[0], r.options[0], q);
    ASSERT_TRUE(found.has_value()) << c.what;
    EXPECT_EQ(r.scratch.searches, c.searches) << c.what;
    EXPECT_EQ(found->conflicts.empty(), c.clean) << c.what;
  }
}

// A net on the first side of a barrier searches only inside the barrier's core: in shared
// mode (two windows) a connection whose windows lie outside it is not searched at all.
TEST(RouteConnection, FirstSideNetsStayInTheBarriersCore) {
  for (const std::uint8_t side : {1, 2}) {
    World w = hand_world(250, 250, 1);
    IsolationBlock b;
    b.sides.assign(8, 0);
    b.sides[1] = side;
    b.width = 250;
    b.height = 250;
    b.core_columns = {0, 10};
    b.core_rows = {0, 10};
    for (int s = 0; s < 2; ++s) {
      b.distance_planes[s].assign(250 * 250, 65'535);
      b.count_planes[s].assign(250 * 250, 0);
    }
    w.blocks.push_back(b);
    const Grid g = w.grid;
    Router r = make_router(std::move(w), {job_of(1)}, {{pad_at(g, 200, 200), pad_at(g, 210, 200)}});
    r.shared = true;
    ConnectionRequest q;
    q.sources = {{r.islands[0][0].cells[0], 0.0f}};
    q.targets = {r.islands[0][1].cells[0]};
    q.points = r.islands[0][0].points;
    q.anchor = r.islands[0][1].points[0];
    const auto found = route_connection(r, r.jobs[0], r.options[0], q);
    if (side == 1) {
      EXPECT_EQ(found, std::unexpected(SearchFailure::Exhausted));
      EXPECT_EQ(r.scratch.searches, 0u);
    } else {
      EXPECT_TRUE(found.has_value());  // the second side's windows are not cut
    }
  }
}

// A cancel during the third window drops the path kept from the first. The pads sit in a
// walled room whose corridor opens only beyond the second window, and every arrival at the
// goal is a sharp corner (its cell carries copper leaving in all eight directions), so the
// first two windows each end with a sharp path after a few hundred cells, well before the
// search first looks at the flag; the third, the whole grid, runs into it. Without the
// cancel the first window's sharp path comes back after three searches.
TEST(RouteConnection, CancelInTheThirdWindowDropsTheKeptPath) {
  for (const bool cancelled : {false, true}) {
    World w = hand_world(400, 400, 1);
    const Grid g = w.grid;
    for (std::uint64_t y = 0; y < 400; ++y)
      for (std::uint64_t x = 0; x < 250; ++x) {
        const bool room = x >= 85 && x <= 135 && y >= 185 && y <= 215;
        const bool corridor = x > 135 && y >= 196 && y <= 204;
        if (!room && !corridor) w.cells.edit()[y * 400 + x].code = 0;
      }
    std::atomic<bool> cancel{cancelled};
    Router r = make_router(std::move(w), {job_of(1)}, {{pad_at(g, 100, 200), pad_at(g, 120, 200)}},
                           &cancel);
    r.shared = false;
    ConnectionRequest q;
    q.sources = {{r.islands[0][0].cells[0], 0.0f}};
    q.targets = {r.islands[0][1].cells[0]};
    q.points = r.islands[0][0].points;
    q.anchor = r.islands[0][1].points[0];
    const TrackMarks marks{{r.islands[0][1].cells[0], 0xFF}};
    q.marks = &marks;
    const auto found = route_connection(r, r.jobs[0], r.options[0], q);
    EXPECT_EQ(r.scratch.searches, 3u) << cancelled;
    if (cancelled) {
      EXPECT_EQ(found, std::unexpected(SearchFailure::Cancelled));
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_TRUE(found->sharp_end);
    }
  }
}

// The partner bonus: a pair side running straight beside its routed partner costs 0.3 a
// step less wherever the partner's copper lies within one pitch of the pair's spacing
// (keep = (clearance + width/2)/50 = 5,000 codes, slack 2,000): 0.4 mm from the partner's
// centre line (code 5,999) it does, 0.5 mm (7,999) and 0.8 mm do not; a side whose partner
// has no copper, and a signal, get nothing.
TEST(RouteConnection, PartnerBonusWithinOnePitchOfTheSpacing) {
  struct Case {
    const char* what;
    JobKind::Tag tag;
    bool partner_routed;
    std::uint64_t row;  // the run's row; the partner's line is row 100
    float bonus;        // the cost below the same run as a signal
  };
  const std::vector<Case> cases = {
      {"0.4 mm from the partner", JobKind::Tag::Pair, true, 104, 0.3f * 160},
      {"0.5 mm from the partner", JobKind::Tag::Pair, true, 105, 0.0f},
      {"0.8 mm from the partner", JobKind::Tag::Pair, true, 108, 0.0f},
      {"partner without copper", JobKind::Tag::Pair, false, 104, 0.0f},
      {"a signal", JobKind::Tag::Signal, true, 104, 0.0f},
  };
  const auto cost_of = [](JobKind::Tag tag, bool partner_routed, std::uint64_t row) {
    World w = hand_world(200, 200, 1);
    const Grid g = w.grid;
    NetJob side = job_of(1), partner = job_of(2);
    side.kind = {tag, 1};
    partner.kind = {JobKind::Tag::Pair, 0};
    Router r =
        make_router(std::move(w), {side, partner}, {{pad_at(g, 20, row), pad_at(g, 180, row)}, {}});
    if (partner_routed) {
      Route run;
      run.wires = {{0, {10 * P, 100 * P}, {190 * P, 100 * P}, 200'000}};
      enter_route(r, 1, run);
    }
    r.shared = false;
    ConnectionRequest q;
    q.sources = {{r.islands[0][0].cells[0], 0.0f}};
    q.targets = {r.islands[0][1].cells[0]};
    q.points = r.islands[0][0].points;
    q.anchor = r.islands[0][1].points[0];
    const auto found = route_connection(r, r.jobs[0], r.options[0], q);
    EXPECT_TRUE(found.has_value());
    EXPECT_EQ(found ? found->steps.size() : 0u, 161u);  // straight along its row
    return found ? found->cost : -1.0f;
  };
  for (const Case& c : cases) {
    const float plain = cost_of(JobKind::Tag::Signal, false, c.row);
    EXPECT_NEAR(plain - cost_of(c.tag, c.partner_routed, c.row), c.bonus, 1e-3) << c.what;
  }
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {
using namespace kv_route::router_fixture;

// Escape vias as ports: with the first layer walled off and no via of the search's own
// allowed, the batch island leaves by its port (stub and via at the front of the route)
// and reaches the tree through the tree island's port (its stub and via appended). A
// tree port crowded by another net's copper (room for a track, not for a via) is skipped
// outside shared mode (the connection then fails), offered in it; a pair side offers no
// ports. (Taking crowding as no crowding fails the second row.)
TEST(Negotiate, PortsCarryTheConnectionThroughVias) {
  struct Case {
    const char* what;
    bool crowd_tree_port;
    bool pair;
    bool shared;
    bool connected;
  };
  const std::vector<Case> cases = {
      {"both ports", false, false, false, true},
      {"tree port crowded", true, false, false, false},
      {"tree port crowded, shared mode", true, false, true, true},
      {"a pair side", false, true, false, false},
  };
  for (const Case& c : cases) {
    World w = hand_world(80, 40, 2);
    for (auto& m : w.via_marks.edit()) m = 2;
    const Grid g = w.grid;
    auto with_port = [&](std::uint64_t x, std::uint64_t via_x) {
      Island is = pad_at(g, x, 20);
      ViaPort port;
      port.via = {{static_cast<Coord>(via_x) * P, 20 * P}, 600'000, 300'000};
      port.stub = {0, {static_cast<Coord>(x) * P, 20 * P}, port.via.at, 200'000};
      port.cell = 20 * 80 + via_x;
      is.ports = {port};
      return is;
    };
    std::vector<Island> islands = {with_port(10, 12), with_port(70, 68)};
    islands[1].pads = 2;  // the root
    std::vector<NetJob> jobs = {job_of(1), job_of(3), job_of(4)};
    if (c.pair) jobs[0].kind = {JobKind::Tag::Pair, 5};  // a partner beyond the list
    Router r = make_router(std::move(w), jobs, {islands, {}, {}});
    Route wall;
    wall.wires = {{0, {40 * P, -1'000'000}, {40 * P, 5'000'000}, 200'000}};
    enter_route(r, 1, wall);
    if (c.crowd_tree_port) {
      Route dot;  // 0.35 mm of room at the port: enough for a track, not for a via
      dot.wires = {{1, {68 * P, 2'450'000}, {68 * P, 2'450'000}, 200'000}};
      enter_route(r, 2, dot);
    }
    r.shared = c.shared;
    add_route(r, 0);
    EXPECT_EQ(open_joins(r, 0), c.connected ? 0u : 1u) << c.what;
    if (!c.connected || c.shared) continue;  // shared mode may cross the wall instead
    ASSERT_EQ(r.states[0].routes.size(), 1u) << c.what;
    const Route& route = r.states[0].routes[0];
    EXPECT_EQ(route.island, 0u) << c.what;
    EXPECT_EQ(route.attach, Attach::to_island(1)) << c.what;
    EXPECT_EQ(route.wires.front(), islands[0].ports[0].stub) << c.what;
    EXPECT_EQ(route.vias.front(), islands[0].ports[0].via) << c.what;
    EXPECT_EQ(route.wires.back(), islands[1].ports[0].stub) << c.what;
    EXPECT_EQ(route.vias.back(), islands[1].ports[0].via) << c.what;
  }
}

}  // namespace
}  // namespace kv_route
