// Pair ports, sites and chains; the legs of one pair over a scripted coupled-run step; the
// polyline geometry the runs and the length bumps share.
#include "kv-route/pair.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "kv-board/tests/hand_board.hpp"
#include "scoped_env.hpp"

namespace kv_route {
namespace {

using kv_board::F_CU;
using kv_board::B_CU;
using kv_board::testing::HandBoard;

constexpr Coord PAIR_MM = 1'000'000;

using kv_route_tests::ScopedEnv;

PairPort port(std::uint64_t ia, Point a, std::uint64_t ib, Point b, Heading h = {}) {
  return {h, ia, a, ib, b};
}

Island anchors(std::vector<Point> points) {
  Island i;
  i.points = std::move(points);
  return i;
}

// ---- records ----

TEST(PairSite, CentreTruncatesAndHeadingCancels) {
  struct Case {
    const char* name;
    std::vector<PairPort> ports;
    Point centre;
    Heading heading;
  };
  const double tiny = 1e-9 / std::sqrt(2.0);
  const Case cases[] = {
      {"ends 1 and 2 halve to 1", {port(0, {1, 1}, 0, {2, 2})}, {1, 1}, {}},
      {"ends -1 and -2 halve to -1", {port(0, {-1, -1}, 0, {-2, -2})}, {-1, -1}, {}},
      {"opposite headings cancel",
       {port(0, {0, 0}, 0, {0, 0}, {1, 0}), port(0, {10, 0}, 0, {10, 0}, {-1, 0})},
       {5, 0},
       {}},
      {"a sum of exactly 1e-9 is no heading", {port(0, {0, 0}, 0, {0, 0}, {1e-9, 0})}, {0, 0}, {}},
      {"a sum just above 1e-9 is scaled to unit",
       {port(0, {0, 0}, 0, {0, 0}, {2e-9, 0})},
       {0, 0},
       {1, 0}},
      {"diagonal tiny sum stays none", {port(0, {0, 0}, 0, {0, 0}, {tiny, tiny})}, {0, 0}, {}},
      // Midpoints 1, 1, 2: the mean 4/3 truncates to 1; -4/3 to -1.
      {"mean of midpoints toward zero",
       {port(0, {1, -1}, 0, {1, -1}), port(0, {1, -1}, 0, {1, -1}), port(0, {2, -2}, 0, {2, -2})},
       {1, -1},
       {}},
      {"same headings add to the unit",
       {port(0, {0, 0}, 0, {0, 0}, {0, 1}), port(0, {0, 0}, 0, {0, 0}, {0, 1})},
       {0, 0},
       {0, 1}},
  };
  for (const Case& c : cases) {
    const PairSite s = pair_site(c.ports);
    EXPECT_EQ(s.centre, c.centre) << c.name;
    EXPECT_NEAR(s.heading.x, c.heading.x, 1e-15) << c.name;
    EXPECT_NEAR(s.heading.y, c.heading.y, 1e-15) << c.name;
    EXPECT_EQ(s.ports, c.ports) << c.name;
  }
}

TEST(PairSite, LabelText) {
  struct Case {
    PairSite site;
    const char* text;
  };
  const Case cases[] = {
      {{{port(0, {}, 0, {})}, {12 * PAIR_MM, -3 * PAIR_MM}, {}}, "(12.0, -3.0) (1 ports, out 0.00,0.00)"},
      {{{port(0, {}, 0, {}), port(0, {}, 0, {})}, {12'500'000, 250'001}, {0.6, -0.8}},
       "(12.5, 0.250001) (2 ports, out 0.60,-0.80)"},
      {{{port(0, {}, 0, {})}, {1, 0}, {0.7071067811865476, 0.7071067811865476}},
       "(1e-06, 0.0) (1 ports, out 0.71,0.71)"},
  };
  for (const Case& c : cases) EXPECT_EQ(pair_site_label(c.site), c.text);
}

TEST(PairTolerance, MillimetresToNanometres) {
  EXPECT_EQ(pair_tolerance_nm(std::nullopt), 150'000);
  EXPECT_EQ(pair_tolerance_nm(0.1), 100'000);
  EXPECT_EQ(pair_tolerance_nm(0.0000025), 3);  // 2.5 nm away from zero
  EXPECT_EQ(pair_tolerance_nm(0.0), 0);
}

TEST(NoteRunFailure, PrintsOnlyFailures) {
  ScopedEnv debug("KV_ROUTE_DEBUG", "0");  // set at all means on
  PairRun run;
  run.side = -1.0;
  ::testing::internal::CaptureStderr();
  const auto kept = note_run_failure(run, "the tracks would cross");
  const auto lost = note_run_failure(std::nullopt, "the tracks would cross");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "  pair not coupled: the tracks would cross\n");
  EXPECT_EQ(kept, run);
  EXPECT_FALSE(lost);
  ScopedEnv quiet("KV_ROUTE_DEBUG", nullptr);
  ::testing::internal::CaptureStderr();
  (void)note_run_failure(std::nullopt, "no room for the run");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// ---- two ports ----

TEST(CandidatePorts, ThreeMillimetresIncludedInScanOrder) {
  const std::vector<Island> a{anchors({{0, 0}, {10 * PAIR_MM, 0}}), anchors({{20 * PAIR_MM, 0}})};
  const std::vector<Island> b{anchors({{0, 3 * PAIR_MM}, {3 * PAIR_MM + 1, 0}}),
                              anchors({{10 * PAIR_MM, 1'800'000}, {20 * PAIR_MM + 1'800'000, 2'400'000}})};
  const auto ports = candidate_ports(a, b);
  // (0,0)–(0,3 mm) is exactly 3 mm; (0,0)–(3 mm + 1, 0) is not; the 1.8/2.4 mm diagonal is 3 mm.
  EXPECT_EQ(ports, (std::vector<PairPort>{port(0, {0, 0}, 0, {0, 3 * PAIR_MM}),
                                          port(0, {10 * PAIR_MM, 0}, 1, {10 * PAIR_MM, 1'800'000}),
                                          port(1, {20 * PAIR_MM, 0}, 1, {20 * PAIR_MM + 1'800'000, 2'400'000})}));
}

TEST(ChooseTwoPorts, RulesTable) {
  struct Case {
    const char* name;
    std::vector<PairPort> ports;
    std::optional<std::pair<std::size_t, std::size_t>> chosen;
  };
  // Net a above net b at both ends of a pair running along +x.
  const auto up = [](std::uint64_t ia, std::uint64_t ib, Coord x) {
    return port(ia, {x, 100'000}, ib, {x, -100'000});
  };
  const auto down = [](std::uint64_t ia, std::uint64_t ib, Coord x) {
    return port(ia, {x, -100'000}, ib, {x, 100'000});
  };
  const Case cases[] = {
      {"one island per net: no two ports", {up(0, 0, 0), up(0, 0, 10 * PAIR_MM)}, std::nullopt},
      {"same island of b only", {up(0, 0, 0), up(1, 0, 10 * PAIR_MM)}, std::nullopt},
      {"midpoints exactly 2 mm apart qualify", {up(0, 0, 0), up(1, 1, 2 * PAIR_MM)}, std::pair{0u, 1u}},
      {"1.999 mm apart do not", {up(0, 0, 0), up(1, 1, 1'999'000)}, std::nullopt},
      {"nets swap sides between the ends", {up(0, 0, 0), down(1, 1, 10 * PAIR_MM)}, std::nullopt},
      {"both below the axis also qualify", {down(0, 0, 0), down(1, 1, 10 * PAIR_MM)}, std::pair{0u, 1u}},
      {"a tie keeps the first pair",
       {up(0, 0, 0), up(1, 1, 5 * PAIR_MM), up(2, 2, 10 * PAIR_MM)},
       std::pair{0u, 2u}},
      {"equal spans: m = 0 first, then 1", {up(0, 0, 0), up(1, 1, 5 * PAIR_MM), up(2, 2, -5 * PAIR_MM)},
       std::pair{1u, 2u}},
      {"the strictly farther later pair wins",
       {up(0, 0, 0), up(1, 1, 5 * PAIR_MM), up(2, 2, 5 * PAIR_MM + 1)},
       std::pair{0u, 2u}},
      {"anchors on the axis give no side", {port(0, {0, 0}, 0, {1, 0}), port(1, {10 * PAIR_MM, 0}, 1, {10 * PAIR_MM + 1, 0})},
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = choose_two_ports(c.ports);
    ASSERT_EQ(got.has_value(), c.chosen.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->first, c.ports[c.chosen->first]) << c.name;
      EXPECT_EQ(got->second, c.ports[c.chosen->second]) << c.name;
    }
  }
}

// ---- chained mode ----

TEST(PairPadEnds, StubEndsHeadingsAndIslandPositions) {
  HandBoard h{{F_CU, B_CU}, 3};
  h.board.parts[0].position = {0, 0};
  kv_board::BoardPart second;
  second.position = {10 * PAIR_MM, 10 * PAIR_MM};
  h.board.parts.push_back(second);
  const std::size_t p0 = h.pad({3 * PAIR_MM, 4 * PAIR_MM}, 200'000, 1);
  const std::size_t p1 = h.pad({10 * PAIR_MM, 10 * PAIR_MM}, 200'000, 1);  // at its part's centre
  h.board.pads[p1].part = 1;
  const std::size_t p2 = h.pad({0, -2 * PAIR_MM}, 200'000, 1);
  Connectivity c;
  c.islands.resize(4);
  c.islands[3].pads = {p1, p2};
  c.islands[1].pads = {p0};
  PadEscapes escapes;
  escapes[p2].stub.end = {100'000, -2'500'000};
  const std::vector<std::uint64_t> islands{3, 1};
  const auto ends = pair_pad_ends(h.board, c, islands, escapes);
  EXPECT_EQ(ends, (std::vector<PadEnd>{{{10 * PAIR_MM, 10 * PAIR_MM}, {}, 0, 1},
                                       {{100'000, -2'500'000}, {0, -1}, 0, 0},
                                       {{3 * PAIR_MM, 4 * PAIR_MM}, {0.6, 0.8}, 1, 0}}));
}

TEST(ChainPorts, SamePartPortsClaimTheirAnchors) {
  // A pad of a at x = 0 on part 0 sits between b pads of part 0 (1 mm) and part 1 (-1 mm).
  const std::vector<PadEnd> a{{{0, 0}, {0, 1}, 0, 0}, {{20 * PAIR_MM, 0}, {1, 0}, 1, 2}};
  const std::vector<PadEnd> b{{{1 * PAIR_MM, 0}, {0, 1}, 0, 0},
                              {{-1 * PAIR_MM, 0}, {1, 0}, 1, 1},
                              {{20 * PAIR_MM, 3 * PAIR_MM}, {-1, 0}, 2, 3}};
  const auto ports = chain_ports(a, b);
  // The cross-part port at (0,0) goes; the far pair of parts 2 and 3 stays (no claim there),
  // its opposite headings giving none.
  EXPECT_EQ(ports, (std::vector<PairPort>{port(0, {0, 0}, 0, {1 * PAIR_MM, 0}, {0, 1}),
                                          port(1, {20 * PAIR_MM, 0}, 2, {20 * PAIR_MM, 3 * PAIR_MM})}));
  // A cross-part port whose b anchor is claimed goes too.
  const std::vector<PadEnd> a2{{{0, 0}, {0, 1}, 0, 0}, {{2 * PAIR_MM, 0}, {0, 1}, 1, 5}};
  const std::vector<PadEnd> b2{{{1 * PAIR_MM, 0}, {0, 1}, 0, 0}};
  EXPECT_EQ(chain_ports(a2, b2), (std::vector<PairPort>{port(0, {0, 0}, 0, {1 * PAIR_MM, 0}, {0, 1})}));
}

TEST(GroupSites, SharedIslandsJoinTransitively) {
  const std::vector<PairPort> ports{
      port(0, {0, 0}, 0, {0, 0}),          // 0: group of label 0
      port(1, {10 * PAIR_MM, 0}, 1, {10 * PAIR_MM, 0}),  // 1: joins 3 through island_b 2? no: label 1
      port(2, {20 * PAIR_MM, 0}, 2, {20 * PAIR_MM, 0}),  // 2
      port(3, {10 * PAIR_MM, 2}, 2, {10 * PAIR_MM, 2}),  // 3: shares b 2 with port 2
      port(1, {10 * PAIR_MM, 4}, 3, {10 * PAIR_MM, 4}),  // 4: shares a 1 with port 1
      port(3, {0, 6}, 0, {0, 6}),              // 5: shares b 0 with 0 and a 3 with 3
  };
  const auto sites = group_sites(ports);
  // 0, 5, 3, 2 are one group (label 0); 1 and 4 the other (label 1).
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(sites[0].ports,
            (std::vector<PairPort>{ports[0], ports[2], ports[3], ports[5]}));
  EXPECT_EQ(sites[1].ports, (std::vector<PairPort>{ports[1], ports[4]}));
  EXPECT_EQ(sites[1].centre, (Point{10 * PAIR_MM, 2}));
  EXPECT_TRUE(group_sites({}).empty());
}

PairSite pair_at(Coord x, Coord y) { return pair_site({port(0, {x, y}, 0, {x, y})}); }

TEST(ChainOrder, EndsIntermediatesAndNearestNext) {
  struct Case {
    const char* name;
    std::vector<PairSite> sites;
    std::optional<std::vector<std::uint64_t>> order;
  };
  // Ends 10.8 mm apart; (4.5, 6) mm lies 7.5 and 8.7 mm from them: 16.2 mm, exactly 1.5×.
  const Case cases[] = {
      {"one site", {pair_at(0, 0)}, std::nullopt},
      {"two sites", {pair_at(5 * PAIR_MM, 0), pair_at(0, 0)}, std::vector<std::uint64_t>{0, 1}},
      {"a detour of exactly 1.5 times is visited",
       {pair_at(0, 0), pair_at(4'500'000, 6 * PAIR_MM), pair_at(10'800'000, 0)},
       std::vector<std::uint64_t>{0, 1, 2}},
      {"a nanometre more is not",
       {pair_at(0, 0), pair_at(4'500'000, 6 * PAIR_MM + 1), pair_at(10'800'000, 0)},
       std::vector<std::uint64_t>{0, 2}},
      {"nearest next, the lower end position first",
       {pair_at(10 * PAIR_MM, 0), pair_at(8 * PAIR_MM, 0), pair_at(0, 0), pair_at(2 * PAIR_MM, 0), pair_at(5 * PAIR_MM, 0)},
       std::vector<std::uint64_t>{0, 1, 4, 3, 2}},
      {"the first of equally far end pairs, the earlier of equally near",
       {pair_at(0, 0), pair_at(0, 4 * PAIR_MM), pair_at(4 * PAIR_MM, 4 * PAIR_MM), pair_at(4 * PAIR_MM, 0)},
       std::vector<std::uint64_t>{0, 1, 3, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(chain_order(c.sites), c.order) << c.name;
}

// ---- one pair ----

TEST(PairFanIn, LengthByModeAndDistance) {
  struct Case {
    bool chained;
    Coord dx;
    std::optional<Coord> fan_in;
  };
  const Case cases[] = {
      {false, 100 * PAIR_MM, 1'500'000},   {false, 0, 1'500'000},
      {true, 3'500'000, 750'000},     {true, 3'400'000, std::nullopt},
      {true, 10 * PAIR_MM, 2'500'000},     {true, 6 * PAIR_MM, 2'000'000},
      {true, 3'500'001, 750'000},  // 750,000.5 truncates
  };
  for (const Case& c : cases)
    EXPECT_EQ(pair_fan_in_length(c.chained, {0, 0}, {c.dx, 0}), c.fan_in) << c.dx;
}

// A world of 40 × 40 cells of 0.5 mm on two layers.
World pair_world() {
  World w;
  w.grid = {0, 0, 500'000, 40, 40, 2};
  w.layers = {F_CU, B_CU};
  return w;
}

struct PairFixture {
  kv_board::BuiltBoard board;
  World world = pair_world();
  kv_board::Obstacles obstacles;
  NetJob a, b;
  std::vector<Island> islands_a, islands_b;
  std::set<std::size_t> under;
  PairFixture() {
    a.net = 1;
    b.net = 2;
    world.cells.edit().resize(40 * 40 * 2);
    world.extra_clearance = {0, 0, 0};
    world.reach = 300'000;
  }
  PairContext context() const {
    return {board, world, obstacles, a, b, islands_a, islands_b, under};
  }
};

// A straight run of each net along the leg, one grid pitch either side of the centres.
PairRun straight_run(const PairRunRequest& r, std::uint8_t under = 0) {
  PairRun run;
  run.start_port = r.start.ports.front();
  run.end_port = r.end.ports.front();
  const Point s = r.start.centre, e = r.end.centre;
  run.run_wires_a = {{0, {s.x, s.y + 500'000}, {e.x, e.y + 500'000}, 100'000}};
  run.run_wires_b = {{0, {s.x, s.y - 500'000}, {e.x, e.y - 500'000}, 100'000}};
  run.wires_a = run.run_wires_a;
  run.wires_b = run.run_wires_b;
  run.vias_b = {{{e.x, e.y - 500'000}, 300'000, 150'000}};
  run.under_flag = under;
  return run;
}

struct Call {
  std::size_t start_ports = 0;
  Point start, end;
  Coord fan_in = 0;
  bool chained = false, heading = false;
  PreferredStart previous;
  std::size_t laid_a = 0, laid_b = 0;
  bool world_has_earlier_copper = false;
};

TEST(RoutePair, TwoPortsOneAttemptAndTheRoutes) {
  PairFixture f;
  const std::vector<PairSite> sites{pair_site({port(2, {2 * PAIR_MM, 5 * PAIR_MM}, 3, {2 * PAIR_MM, 5 * PAIR_MM})}),
                                    pair_site({port(0, {12 * PAIR_MM, 5 * PAIR_MM}, 1, {12 * PAIR_MM, 5 * PAIR_MM})})};
  const std::vector<std::uint64_t> order{0, 1};
  std::vector<Call> calls;
  const World before = f.world;
  const PairRunner runner = [&](const PairContext&, const PairRunRequest& r) {
    calls.push_back({r.start.ports.size(), r.start.centre, r.end.centre, r.fan_in, r.chained,
                     r.heading, r.previous, r.laid_a.size(), r.laid_b.size(), false});
    return std::optional<PairRun>(straight_run(r));
  };
  ScopedEnv debug("KV_ROUTE_DEBUG", "1");
  ::testing::internal::CaptureStderr();
  const auto routed = route_pair(f.context(), sites, order, false, 150'000, runner);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "  pair sites [\"(2.0, 5.0) (1 ports, out 0.00,0.00)\", \"(12.0, 5.0) (1 ports, out "
            "0.00,0.00)\"], runs through [0, 1]\n"
            "  pair coupled: 1 of 1 runs, 10.00 / 10.00 mm\n");
  ASSERT_TRUE(routed);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].fan_in, 1'500'000);
  EXPECT_FALSE(calls[0].heading);
  EXPECT_FALSE(calls[0].previous.ok);
  EXPECT_EQ(f.world, before);  // the caller's world is stamped by the caller only
  EXPECT_EQ(routed->net_a, 1u);
  EXPECT_EQ(routed->net_b, 2u);
  EXPECT_FALSE(routed->compare_without);
  EXPECT_EQ(routed->a.root, 2u);
  EXPECT_EQ(routed->b.root, 3u);
  ASSERT_EQ(routed->a.routes.size(), 1u);
  const Route& ra = routed->a.routes[0];
  EXPECT_EQ(ra.attach, Attach::to_island(2));  // hangs from the start island
  EXPECT_EQ(ra.island, 0u);
  EXPECT_EQ(ra.id, 0u);
  EXPECT_EQ(ra.cells, route_cells(f.world.grid, ra.wires, ra.vias));
  EXPECT_FALSE(ra.cells.empty());
  const Route& rb = routed->b.routes[0];
  EXPECT_EQ(rb.attach, Attach::to_island(3));
  EXPECT_EQ(rb.island, 1u);
  EXPECT_EQ(rb.vias.size(), 1u);
  EXPECT_EQ(routed->a.next_id, 1u);
  EXPECT_TRUE(routed->a.wires.empty());
  EXPECT_TRUE(routed->a.open.empty());
}

TEST(RoutePair, ChainedLegsAttemptsAndAFailedMiddleLeg) {
  PairFixture f;
  // Four sites along x, 8 mm apart; sites 1 and 2 have headings.
  std::vector<PairSite> sites;
  for (std::uint64_t k = 0; k < 4; ++k) {
    const Coord x = static_cast<Coord>(k) * 8 * PAIR_MM + 1 * PAIR_MM;
    const Heading h = (k == 1 || k == 2) ? Heading{0, 1} : Heading{};
    sites.push_back(pair_site({port(k, {x, 10 * PAIR_MM}, k + 10, {x, 10 * PAIR_MM}, h)}));
  }
  const std::vector<std::uint64_t> order{0, 1, 2, 3};
  std::vector<Call> calls;
  const PairRunner runner = [&](const PairContext&, const PairRunRequest& r) {
    const bool earlier = !(r.world == f.world);
    calls.push_back({r.start.ports.size(), r.start.centre, r.end.centre, r.fan_in, r.chained,
                     r.heading, r.previous, r.laid_a.size(), r.laid_b.size(), earlier});
    // The middle leg (1 → 2) fails on both attempts.
    if (r.start.centre.x == 9 * PAIR_MM) return std::optional<PairRun>();
    return std::optional<PairRun>(straight_run(r, 0));
  };
  ScopedEnv debug("KV_ROUTE_DEBUG", "1");
  ::testing::internal::CaptureStderr();
  const auto routed = route_pair(f.context(), sites, order, true, 150'000, runner);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("  pair coupled: 2 of 3 runs, 16.00 / 16.00 mm\n"), std::string::npos) << err;
  ASSERT_TRUE(routed);
  // Leg 0→1: headed, first attempt works. Leg 1→2: two attempts fail. Leg 2→3: headed,
  // starts with the previous end not ok.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_TRUE(calls[0].heading);
  EXPECT_EQ(calls[0].fan_in, 2'500'000);
  EXPECT_TRUE(calls[0].chained);
  EXPECT_FALSE(calls[0].world_has_earlier_copper);
  EXPECT_TRUE(calls[1].heading);
  EXPECT_FALSE(calls[2].heading);
  EXPECT_TRUE(calls[1].previous.ok);
  EXPECT_EQ(calls[1].previous.island_a, 1u);
  EXPECT_EQ(calls[1].previous.island_b, 11u);
  EXPECT_EQ(calls[1].laid_a, 1u);
  EXPECT_EQ(calls[1].laid_b, 3u);  // one wire and the via as a dot on both layers
  EXPECT_TRUE(calls[1].world_has_earlier_copper);
  EXPECT_TRUE(calls[3].heading);
  EXPECT_FALSE(calls[3].previous.ok);
  EXPECT_TRUE(routed->compare_without);  // chained mode
  ASSERT_EQ(routed->a.routes.size(), 2u);
  EXPECT_EQ(routed->a.routes[1].id, 1u);
  EXPECT_EQ(routed->a.routes[1].attach, Attach::to_island(2));
  EXPECT_EQ(routed->a.routes[1].island, 3u);
  EXPECT_EQ(routed->b.next_id, 2u);
}

TEST(RoutePair, FewerThanTwoSitesAndNoRunAtAll) {
  PairFixture f;
  const std::vector<PairSite> sites{pair_at(0, 0), pair_at(5 * PAIR_MM, 0)};
  std::size_t asked = 0;
  const PairRunner never = [&](const PairContext&, const PairRunRequest&) {
    ++asked;
    return std::optional<PairRun>();
  };
  ScopedEnv debug("KV_ROUTE_DEBUG", "1");
  const std::vector<std::uint64_t> one{0};
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(route_pair(f.context(), sites, one, false, 150'000, never));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "  pair sites [\"(0.0, 0.0) (1 ports, out 0.00,0.00)\", \"(5.0, 0.0) (1 ports, out "
            "0.00,0.00)\"], runs through [0]\n  pair not coupled: no two ports\n");
  const std::vector<std::uint64_t> both{0, 1};
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(route_pair(f.context(), sites, both, false, 150'000, never));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("pair coupled"), std::string::npos);
  EXPECT_EQ(asked, 1u);
  // A chained leg shorter than the fan-in floor is skipped without asking.
  const std::vector<PairSite> close{pair_at(0, 0), pair_at(3'400'000, 0)};
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(route_pair(f.context(), close, both, true, 150'000, never));
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(asked, 1u);
}

TEST(RoutePair, UnderFlagAsksForTheBoardWithout) {
  PairFixture f;
  const std::vector<PairSite> sites{pair_at(0, 0), pair_at(10 * PAIR_MM, 0)};
  const std::vector<std::uint64_t> order{0, 1};
  const PairRunner boxed = [&](const PairContext&, const PairRunRequest& r) {
    return std::optional<PairRun>(straight_run(r, 1));
  };
  const auto routed = route_pair(f.context(), sites, order, false, 150'000, boxed);
  ASSERT_TRUE(routed);
  EXPECT_TRUE(routed->compare_without);
}

// ---- geometry ----

TEST(NearestOnLayer, ClampsRoundsAndKeepsTheFirst) {
  const std::vector<Wire> wires{{1, {0, 0}, {10, 0}, 5},
                                {0, {0, 0}, {10, 0}, 5},
                                {0, {20, 5}, {20, 5}, 5},
                                {0, {0, 10}, {10, 10}, 5}};
  EXPECT_EQ(nearest_on_layer(wires, 2, {0, 0}), std::nullopt);
  // Beyond the end of the layer's first wire: its end; the other layer is never asked.
  EXPECT_EQ(nearest_on_layer(wires, 0, {15, 1}), (std::pair<I128, Point>{26, {10, 0}}));
  EXPECT_EQ(nearest_on_layer(wires, 1, {15, 1}), (std::pair<I128, Point>{26, {10, 0}}));
  // A wire of zero length gives its point.
  EXPECT_EQ(nearest_on_layer(wires, 0, {22, 6}), (std::pair<I128, Point>{5, {20, 5}}));
  // Halfway between the two parallel wires: the first wins.
  EXPECT_EQ(nearest_on_layer(wires, 0, {5, 5}), (std::pair<I128, Point>{25, {5, 0}}));
  // t = 0.5 over (5, 5): t·dx = 2.5 rounds to 3; over (−5, −5) −2.5 rounds to −3.
  const std::vector<Wire> up{{0, {0, 0}, {5, 5}, 1}};
  const std::vector<Wire> down{{0, {0, 0}, {-5, -5}, 1}};
  EXPECT_EQ(nearest_on_layer(up, 0, {5, 0})->second, (Point{3, 3}));
  EXPECT_EQ(nearest_on_layer(down, 0, {-5, 0})->second, (Point{-3, -3}));
  EXPECT_EQ(nearest_on_layer(up, 0, {-7, -1})->second, (Point{0, 0}));  // t clamped to 0
}

TEST(RunWires, EqualPointsGiveNoWire) {
  const std::vector<Point> line{{0, 0}, {0, 0}, {5, 0}, {5, 5}, {5, 5}};
  EXPECT_EQ(run_wires(line, 1, 7),
            (std::vector<Wire>{{1, {0, 0}, {5, 0}, 7}, {1, {5, 0}, {5, 5}, 7}}));
  EXPECT_TRUE(run_wires(std::vector<Point>{{1, 1}}, 0, 7).empty());
}

TEST(OffsetPolyline, LeftRightAndMitres) {
  const std::vector<Point> straight{{0, 0}, {10 * PAIR_MM, 0}};
  EXPECT_EQ(offset_polyline(straight, 200'000, 1.0),
            (std::vector<Point>{{0, 200'000}, {10 * PAIR_MM, 200'000}}));
  EXPECT_EQ(offset_polyline(straight, 200'000, -1.0),
            (std::vector<Point>{{0, -200'000}, {10 * PAIR_MM, -200'000}}));
  // A left turn of 90°: the inner corner point moves by d on both axes.
  const std::vector<Point> ell{{0, 0}, {10 * PAIR_MM, 0}, {10 * PAIR_MM, 10 * PAIR_MM}};
  EXPECT_EQ(offset_polyline(ell, 200'000, 1.0),
            (std::vector<Point>{{0, 200'000}, {9'800'000, 200'000}, {9'800'000, 10 * PAIR_MM}}));
  // 45°: the mitre (p + q)/(1 + p·q) = d·tan(22.5°) along the first segment.
  const std::vector<Point> bend{{0, 0}, {10 * PAIR_MM, 0}, {20 * PAIR_MM, 10 * PAIR_MM}};
  const auto out = offset_polyline(bend, 1'000'000, 1.0);
  EXPECT_EQ(out[1], (Point{10 * PAIR_MM - 414'214, 1'000'000}));
}

// Every offset segment keeps d from the line of its centreline segment (within rounding) on
// random polylines of 45° steps; a plain normal average at the corners breaks it.
TEST(OffsetPolyline, SegmentsKeepTheirDistance) {
  std::mt19937 rng(83);
  const int dirs[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<Point> line{{0, 0}};
    int dir = static_cast<int>(rng() % 8);
    for (int k = 0; k < 6; ++k) {
      dir = (dir + static_cast<int>(rng() % 3) + 7) % 8;  // −45°, 0 or +45°
      const Coord len = static_cast<Coord>(1 + rng() % 10) * PAIR_MM;
      line.push_back({line.back().x + dirs[dir][0] * len, line.back().y + dirs[dir][1] * len});
    }
    const double d = 150'000.0 + static_cast<double>(rng() % 200'000);
    const double side = (trial % 2) ? 1.0 : -1.0;
    const auto out = offset_polyline(line, d, side);
    ASSERT_EQ(out.size(), line.size());
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      const double dx = static_cast<double>(line[i + 1].x - line[i].x);
      const double dy = static_cast<double>(line[i + 1].y - line[i].y);
      const double m = std::hypot(dx, dy);
      for (const Point q : {out[i], out[i + 1]}) {
        const double signed_d =
            (dx * static_cast<double>(q.y - line[i].y) - dy * static_cast<double>(q.x - line[i].x)) / m;
        EXPECT_NEAR(signed_d, d * side, 1.5) << trial << " segment " << i;
      }
    }
  }
}

TEST(TracksKeepApart, GapAgainstClearancePerLayer) {
  const Wire x{0, {0, 0}, {10 * PAIR_MM, 0}, 200'000};
  const auto at_gap = [](Coord gap, std::uint64_t layer) {
    return Wire{layer, {0, 200'000 + gap}, {10 * PAIR_MM, 200'000 + gap}, 200'000};
  };
  const std::vector<Wire> first{x};
  EXPECT_TRUE(tracks_keep_apart(150'000, first, std::vector<Wire>{at_gap(150'000, 0)}));
  EXPECT_FALSE(tracks_keep_apart(150'000, first, std::vector<Wire>{at_gap(149'999, 0)}));
  EXPECT_TRUE(tracks_keep_apart(150'000, first, std::vector<Wire>{at_gap(0, 1)}));
  EXPECT_TRUE(tracks_keep_apart(150'000, first, {}));
  // A dot wire (a via as a wire) counts as a disc.
  EXPECT_TRUE(tracks_keep_apart(150'000, first,
                                std::vector<Wire>{{0, {5 * PAIR_MM, 400'000}, {5 * PAIR_MM, 400'000}, 300'000}}));
  EXPECT_FALSE(tracks_keep_apart(150'000, first,
                                 std::vector<Wire>{{0, {5 * PAIR_MM, 399'999}, {5 * PAIR_MM, 399'999}, 300'000}}));
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {

// Two pads of each net at x = 2 and 12 mm, net a 0.2 mm above net b; one island per pad.
struct PlanFixture {
  HandBoard h{{F_CU, B_CU}, 3};
  Connectivity c;
  World world;
  kv_board::Obstacles obstacles;
  std::vector<NetJob> plan;
  PlanFixture() {
    world.grid = {0, 0, 100'000, 150, 100, 2};
    world.layers = {F_CU, B_CU};
    world.cells.assign(world.grid.cell_count(), WorldCell{});
    world.routes.assign(world.grid.cell_count(), RouteCell{});
    world.via_marks.assign(world.grid.plane_size(), 0);
    world.lanes.assign(world.grid.plane_size(), -1);
    world.extra_clearance.assign(3, 0);
    world.reach = 1'000'000;
    const Point pair_at[] = {{2 * PAIR_MM, 5'200'000}, {12 * PAIR_MM, 5'200'000}, {2 * PAIR_MM, 4'800'000},
                        {12 * PAIR_MM, 4'800'000}};
    c.islands.resize(4);
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t p = h.pad(pair_at[k], 200'000, k < 2 ? 1 : 2);
      h.board.pads[p].shape.shape = kv_board::BoardPadShape::Rect{200'000, 100'000};
      c.islands[k].pads = {p};
      c.islands[k].net = k < 2 ? 1 : 2;
    }
    NetJob a;
    a.net = 1;
    a.kind = {JobKind::Tag::Pair, 1};
    a.pad_groups = {0, 1};
    a.width = 100'000;
    NetJob b = a;
    b.net = 2;
    b.kind = {JobKind::Tag::Pair, 0};
    b.pad_groups = {2, 3};
    plan = {a, b};
  }
};

struct Asked {
  bool chained = false;
  bool heading = false;
  Coord fan_in = 0;
  Point start, end;
};

TEST(RoutePairs, TwoPortsStampTheWiresOnly) {
  PlanFixture f;
  const World before = f.world;
  std::vector<Asked> asked;
  const PairRunner runner = [&](const PairContext& c, const PairRunRequest& r) {
    EXPECT_EQ(c.islands_a.size(), 2u);
    EXPECT_EQ(c.islands_b.size(), 2u);
    asked.push_back({r.chained, r.heading, r.fan_in, r.start.centre, r.end.centre});
    return std::optional<PairRun>(straight_run(r));
  };
  const auto pairs = route_pairs(f.h.board, f.c, f.world, f.obstacles, f.plan, nullptr, 100'000,
                                 nullptr, runner, PairSwitches{});
  ASSERT_EQ(pairs.size(), 1u);  // handled once, at the earlier entry
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].chained);
  EXPECT_EQ(asked[0].fan_in, 1'500'000);
  EXPECT_EQ(asked[0].start, (Point{2 * PAIR_MM, 5 * PAIR_MM}));
  EXPECT_EQ(asked[0].end, (Point{12 * PAIR_MM, 5 * PAIR_MM}));
  EXPECT_EQ(pairs[0].net_a, 1u);
  EXPECT_EQ(pairs[0].net_b, 2u);
  EXPECT_FALSE(pairs[0].compare_without);
  // One wire per net; net b's via is not an obstacle.
  EXPECT_EQ(f.obstacles.entries.size(), 2u);
  EXPECT_NE(f.world, before);
}

TEST(RoutePairs, ChainedModeAfterTwoPortsFail) {
  struct Case {
    const char* name;
    PairSwitches switches;
    bool single_islands;
    std::size_t calls;
    std::size_t routed;
    const char* debug;
  };
  const Case cases[] = {
      {"two ports fail, the chain routes", {true, false}, false, 3, 1, ""},
      {"the chain switched off", {false, false}, false, 1, 0, ""},
      {"one island per net: no two ports and one site", {true, false}, true, 0, 0,
       "  pair not coupled: no two ports\n"},
  };
  for (const Case& c : cases) {
    PlanFixture f;
    if (c.single_islands) {
      f.c.islands[0].pads.push_back(f.c.islands[1].pads[0]);
      f.c.islands[2].pads.push_back(f.c.islands[3].pads[0]);
      f.plan[0].pad_groups = {0};
      f.plan[1].pad_groups = {2};
    }
    std::vector<Asked> asked;
    const PairRunner runner = [&](const PairContext&, const PairRunRequest& r) {
      asked.push_back({r.chained, r.heading, r.fan_in, r.start.centre, r.end.centre});
      // Only the second chained attempt (without the heading) finds a run.
      if (!r.chained || r.heading) return std::optional<PairRun>();
      return std::optional<PairRun>(straight_run(r));
    };
    ScopedEnv debug("KV_ROUTE_DEBUG", "1");
    ::testing::internal::CaptureStderr();
    const auto pairs = route_pairs(f.h.board, f.c, f.world, f.obstacles, f.plan, nullptr,
                                   100'000, nullptr, runner, c.switches);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(asked.size(), c.calls) << c.name;
    EXPECT_EQ(pairs.size(), c.routed) << c.name;
    if (c.calls == 3) {
      EXPECT_TRUE(asked[1].chained && asked[1].heading) << c.name;
      EXPECT_EQ(asked[1].fan_in, 2'500'000) << c.name;
      EXPECT_TRUE(pairs[0].compare_without) << c.name;
    }
    if (*c.debug) {
      EXPECT_NE(err.find(c.debug), std::string::npos) << c.name << err;
    }
  }
}

TEST(PairUnderSet, EscapedPadsOfPartsWithAHeatsinkPad) {
  HandBoard h{{F_CU, B_CU}, 3};
  kv_board::BoardPart second;
  h.board.parts.push_back(second);
  const std::size_t p0 = h.pad({0, 0}, 100'000, 1);
  const std::size_t p1 = h.pad({PAIR_MM, 0}, 100'000, 1);
  const std::size_t sink = h.pad({2 * PAIR_MM, 0}, 100'000, 0);
  const std::size_t p3 = h.pad({9 * PAIR_MM, 0}, 100'000, 2);
  h.board.pads[sink].function.kind = kv_board::PadFunction::Kind::HeatsinkPad;
  h.board.pads[p3].part = 1;
  h.board.parts[0].pads = {0, 3};
  h.board.parts[1].pads = {3, 4};
  PadEscapes escapes;
  escapes[p0] = {};
  escapes[p3] = {};
  EXPECT_EQ(pair_under_set(h.board, &escapes, true), (std::set<std::size_t>{p0}));
  EXPECT_TRUE(pair_under_set(h.board, &escapes, false).empty());
  EXPECT_TRUE(pair_under_set(h.board, nullptr, true).empty());
  (void)p1;
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {

// ---- pieces of one coupled run ----

NetJob pair_job(Coord width, Coord clearance, Coord gap) {
  NetJob j;
  j.width = width;
  j.clearance = clearance;
  j.pair_gap = gap;
  return j;
}

TEST(PairRunSizes, FromNetAAndTheLargerClearance) {
  // clr = 200 µm from net b; the gap 100 µm rises to clr.
  const PairRunSizes s = pair_run_sizes(pair_job(100'000, 150'000, 100'000),
                                        pair_job(300'000, 200'000, 900'000));
  EXPECT_EQ(s, (PairRunSizes{100'000, 200'000, 200'000, 150'000.0, 15'000, 417'000.0, 434'000,
                             151'000.0}));
  // An odd pitch: h0 = 150,000.5, margin ceil(15,000.05) = 15,001, gap/2 truncated.
  const PairRunSizes odd = pair_run_sizes(pair_job(100'000, 150'000, 200'001),
                                          pair_job(100'000, 100'000, 0));
  EXPECT_EQ(odd.gap, 200'001);
  EXPECT_EQ(odd.h0, 150'000.5);
  EXPECT_EQ(odd.margin, 15'001);
  EXPECT_EQ(odd.reach, 150'000.0 + 100'000 + 100'000 + 15'001 + 2'000);
  EXPECT_EQ(odd.band, 2 * (100'000 + 100'000 + 15'001 + 2'000));
}

TEST(RunStepThresholds, CodesAndClamp) {
  EXPECT_EQ(run_step_thresholds(417'000.0, 100'000), (std::array<std::uint16_t, 2>{8'400, 8'460}));
  EXPECT_EQ(run_step_thresholds(2'000'000.0, 100'000)[0], 40'013);
  EXPECT_EQ(run_step_thresholds(1e9, 100'000), (std::array<std::uint16_t, 2>{65'534, 65'534}));
}

TEST(RunWindow, GrowsByHalfTheLargerSideOrFiveMillimetres) {
  const Grid g{0, 0, 100'000, 400, 400, 2};
  struct Case {
    const char* name;
    Grid grid;
    Point from, to;
    CellWindow window;
  };
  const Case cases[] = {
      {"2 mm apart: 5 mm", g, {10 * PAIR_MM, 10 * PAIR_MM}, {12 * PAIR_MM, 10 * PAIR_MM}, {50, 170, 50, 150}},
      {"20 mm by 2 mm: 10 mm, clamped", g, {10 * PAIR_MM, 10 * PAIR_MM}, {30 * PAIR_MM, 12 * PAIR_MM}, {0, 399, 0, 220}},
      {"off the node: first rounds up, last down", {50'000, 50'000, 100'000, 400, 400, 1},
       {10 * PAIR_MM, 10 * PAIR_MM}, {10 * PAIR_MM, 10 * PAIR_MM}, {50, 149, 50, 149}},
      {"outside the grid: whole axes", g, {-90 * PAIR_MM, -90 * PAIR_MM}, {-80 * PAIR_MM, -90 * PAIR_MM}, {0, 399, 0, 399}},
  };
  for (const Case& c : cases) EXPECT_EQ(run_window(c.grid, c.from, c.to), c.window) << c.name;
}

TEST(CentrelinePoints, MergesStraightRunsExactly) {
  const Grid g{1'000, 0, 100'000, 10, 10, 2};
  const auto cell = [&](std::uint32_t x, std::uint32_t y, std::uint32_t layer = 0) {
    return (layer * 10 + y) * 10 + x;
  };
  const std::vector<std::uint32_t> straight{cell(1, 1), cell(2, 1), cell(3, 1), cell(4, 1)};
  EXPECT_EQ(centreline_points(g, straight),
            (std::vector<Point>{{101'000, 100'000}, {401'000, 100'000}}));
  const std::vector<std::uint32_t> ell{cell(1, 1), cell(2, 1), cell(2, 2), cell(2, 3), cell(3, 4)};
  EXPECT_EQ(centreline_points(g, ell),
            (std::vector<Point>{{101'000, 100'000}, {201'000, 100'000}, {201'000, 300'000},
                                {301'000, 400'000}}));
  // A repeated point is skipped; a step back is a new point, not a merge.
  const std::vector<std::uint32_t> back{cell(1, 1), cell(1, 1, 1), cell(2, 1), cell(1, 1)};
  EXPECT_EQ(centreline_points(g, back),
            (std::vector<Point>{{101'000, 100'000}, {201'000, 100'000}, {101'000, 100'000}}));
}

TEST(SiteCells, RadiusCostsAndTheCone) {
  const Grid g{0, 0, 100'000, 20, 20, 2};
  PairSite site = pair_site({port(0, {1 * PAIR_MM, 1 * PAIR_MM}, 0, {1 * PAIR_MM, 1 * PAIR_MM})});
  const auto all = site_cells(site, g, 1, 100'000, false);
  // The centre node and its four neighbours at one pitch (the codes keep 2 nm: 1,999 × 50 nm),
  // on layer 1.
  ASSERT_EQ(all.size(), 5u);
  for (const auto& [c, cost] : all) {
    EXPECT_GE(c, 400u);
    EXPECT_TRUE(cost == 0.0f || cost == 0.9995f) << c;
  }
  site.heading = {1, 0};
  const auto cone = site_cells(site, g, 1, 100'000, true);
  // The site's own cell and the +x neighbour.
  EXPECT_EQ(cone, (std::vector<std::pair<std::uint32_t, float>>{{400 + 10 * 20 + 10, 0.0f},
                                                                {400 + 10 * 20 + 11, 0.9995f}}));
  // Without the flag the heading is ignored.
  EXPECT_EQ(site_cells(site, g, 1, 100'000, false), all);
  // A heading away from every cell within the radius: all cells (here the one 40 µm below).
  PairSite between = pair_site({port(0, {1 * PAIR_MM, 1'040'000}, 0, {1 * PAIR_MM, 1'040'000})});
  between.heading = {0, 1};
  const auto wide = site_cells(between, g, 0, 50'000, false);
  EXPECT_EQ(wide, (std::vector<std::pair<std::uint32_t, float>>{{10 * 20 + 10, 0.3995f}}));
  EXPECT_EQ(site_cells(between, g, 0, 50'000, true), wide);
}

TEST(RunLayer, FirstLayerBothSitesReach) {
  const Grid g{0, 0, 100'000, 10, 10, 2};
  const auto island_on = [](std::vector<std::uint32_t> cells) {
    Island i;
    i.cells = std::move(cells);
    return i;
  };
  // Islands 0 on layer 1 only, 1 on layers 0 and 1, 2 on layer 0 only.
  const std::vector<Island> a{island_on({105}), island_on({5, 105}), island_on({7})};
  const std::vector<Island> b = a;
  const PairSite only1 = pair_site({port(0, {}, 0, {})});
  const PairSite only0 = pair_site({port(2, {}, 2, {})});
  const PairSite both = pair_site({port(1, {}, 1, {})});
  const PairSite mixed = pair_site({port(0, {}, 2, {})});  // a on 1, b on 0: reaches none
  EXPECT_EQ(run_layer(only1, only0, a, b, g), std::nullopt);
  EXPECT_EQ(run_layer(both, both, a, b, g), 0u);
  EXPECT_EQ(run_layer(both, only1, a, b, g), 1u);
  EXPECT_EQ(run_layer(mixed, both, a, b, g), std::nullopt);
  EXPECT_EQ(run_layer(PairSite{}, both, a, b, g), std::nullopt);
  EXPECT_EQ(run_layer(both, both, a, b, Grid{0, 0, 100'000, 10, 10, 0}), std::nullopt);
}

TEST(ChooseRunPorts, SidesCrossingsAndTies) {
  // A centreline along +x from (0, 0) to (10, 0) mm, tracks 0.2 mm either side.
  const std::vector<Point> line{{0, 0}, {10 * PAIR_MM, 0}};
  const double h = 200'000;
  const auto site_of = [](std::vector<PairPort> ports) { return pair_site(std::move(ports)); };
  const PairPort a_up_start = port(0, {-PAIR_MM, 200'000}, 0, {-PAIR_MM, -200'000});
  const PairPort a_down_start = port(1, {-PAIR_MM, -200'000}, 1, {-PAIR_MM, 200'000});
  const PairPort a_up_end = port(2, {11 * PAIR_MM, 200'000}, 2, {11 * PAIR_MM, -200'000});
  const PairPort a_down_end = port(3, {11 * PAIR_MM, -200'000}, 3, {11 * PAIR_MM, 200'000});
  const std::size_t first[] = {0}, two[] = {0, 1};
  const PreferredStart none;

  // Two-port mode: net a above at both ends is the +1 side; the ends lie h off the line.
  {
    const auto s = site_of({a_up_start}), e = site_of({a_up_end});
    const auto got = choose_run_ports(line, h, s, first, e, first, false, false, none);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->side, 1.0);
    EXPECT_EQ(got->ends, (std::array<Point, 4>{Point{0, 200'000}, Point{0, -200'000},
                                              Point{10 * PAIR_MM, 200'000}, Point{10 * PAIR_MM, -200'000}}));
    const auto down = choose_run_ports(line, h, site_of({a_down_start}), first,
                                       site_of({a_down_end}), first, false, false, none);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->side, -1.0);
    // Swapped sides between the ends: the tracks would cross.
    EXPECT_FALSE(choose_run_ports(line, h, s, first, site_of({a_down_end}), first, false, false,
                                  none));
    // An anchor difference along the line (a cross of +0) counts as +1.
    const PairPort along = port(0, {-PAIR_MM, 0}, 0, {-2 * PAIR_MM, 0});
    const auto on = choose_run_ports(line, h, site_of({along}), first, e, first, false, false, none);
    ASSERT_TRUE(on);
    EXPECT_EQ(on->side, 1.0);
  }
  // Chained mode: one crossed end needs the dive switch, two never qualify.
  {
    const auto s = site_of({a_up_start}), e_cross = site_of({a_down_end});
    EXPECT_FALSE(choose_run_ports(line, h, s, first, e_cross, first, true, false, none));
    const auto dived = choose_run_ports(line, h, s, first, e_cross, first, true, true, none);
    ASSERT_TRUE(dived);  // +1 crosses at the end, −1 at the start; +1 is kept
    EXPECT_EQ(dived->side, 1.0);
    // Net a below at both ends: s = −1 crosses nowhere and wins over +1's two crossings.
    const auto low = choose_run_ports(line, h, site_of({a_down_start}), first,
                                      site_of({a_down_end}), first, true, true, none);
    ASSERT_TRUE(low);
    EXPECT_EQ(low->side, -1.0);
  }
  // Ties and the preferred start: equal costs keep the earlier start port; the preferred
  // islands cost 3 mm less than the others.
  {
    const PairPort twin = port(5, {-PAIR_MM, 200'000}, 5, {-PAIR_MM, -200'000});
    const auto s = site_of({a_up_start, twin});
    const auto e = site_of({a_up_end});
    const auto tie = choose_run_ports(line, h, s, two, e, first, true, false, none);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->start, 0u);
    const auto pref = choose_run_ports(line, h, s, two, e, first, true, false, {true, 5, 5});
    ASSERT_TRUE(pref);
    EXPECT_EQ(pref->start, 1u);
    // Only the listed start ports are considered.
    const std::size_t second[] = {1};
    EXPECT_EQ(choose_run_ports(line, h, s, second, e, first, true, false, none)->start, 1u);
  }
}

TEST(ChooseRunPorts, EqualTotalsKeepSideOne) {
  // Chained mode, both ports' anchors on the centreline's own axis beyond its ends: either
  // side costs the same and crosses nowhere, so +1 (tried first) is kept. Moving net a's
  // anchors 1 µm below the axis makes −1 cheaper by a hair, and −1 wins.
  const std::vector<Point> line{{0, 0}, {10 * PAIR_MM, 0}};
  const double h = 200'000;
  const std::size_t first[] = {0};
  struct Case {
    const char* name;
    Coord nudge;  // net a's anchors across the axis
    double side;
    std::array<Point, 4> ends;
  };
  const Case cases[] = {
      {"equal totals", 0, 1.0,
       {Point{0, 200'000}, Point{0, -200'000}, Point{10 * PAIR_MM, 200'000}, Point{10 * PAIR_MM, -200'000}}},
      {"side -1 cheaper", -1'000, -1.0,
       {Point{0, -200'000}, Point{0, 200'000}, Point{10 * PAIR_MM, -200'000}, Point{10 * PAIR_MM, 200'000}}},
  };
  for (const Case& c : cases) {
    const auto s = pair_site({port(0, {-PAIR_MM, c.nudge}, 0, {-2 * PAIR_MM, 0})});
    const auto e = pair_site({port(1, {11 * PAIR_MM, c.nudge}, 1, {12 * PAIR_MM, 0})});
    const auto got = choose_run_ports(line, h, s, first, e, first, true, false, {});
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->side, c.side) << c.name;
    EXPECT_EQ(got->ends, c.ends) << c.name;
    EXPECT_EQ(got->start, 0u) << c.name;
    EXPECT_EQ(got->end, 0u) << c.name;
  }
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {

// ---- boxed-in pads ----

// An 8 × 8 mm world of 0.1 mm cells on two layers; pad "1" of U1 (net 1) at (4, 4) mm.
struct BoxFixture {
  HandBoard h{{F_CU, B_CU}, 4};
  World world;
  std::size_t pad = 0;
  BoxFixture() {
    world.grid = {0, 0, 100'000, 81, 81, 2};
    world.layers = {F_CU, B_CU};
    world.cells.assign(world.grid.cell_count(), WorldCell{});
    world.extra_clearance.assign(4, 0);
    world.reach = 1'000'000;
    world.rules.track_width = 100'000;
    world.rules.clearance = 100'000;
    h.board.parts[0].designator = "U1";
    pad = add_pad({4 * PAIR_MM, 4 * PAIR_MM}, "1");
  }
  std::size_t add_pad(Point pair_at, const char* number, std::vector<kv_board::CopperCode> layers = {F_CU}) {
    const std::size_t p = h.pad(pair_at, 300'000, 1, std::move(layers));
    h.board.pads[p].number = number;
    return p;
  }
  // A square of net copper around (x, y), side 2·half, with a gap on its right side.
  std::vector<Wire> ring(Point c, Coord half, std::uint64_t layer, std::size_t net, bool gap = false) {
    const Point p0{c.x - half, c.y - half}, p1{c.x + half, c.y - half}, p2{c.x + half, c.y + half},
        p3{c.x - half, c.y + half};
    std::vector<Wire> wires{{layer, p0, p1, 100'000}, {layer, p2, p3, 100'000}, {layer, p3, p0, 100'000}};
    if (gap) {
      wires.push_back({layer, p1, {p1.x, c.y - 500'000}, 100'000});
      wires.push_back({layer, {p2.x, c.y + 500'000}, p2, 100'000});
    } else {
      wires.push_back({layer, p1, p2, 100'000});
    }
    for (const Wire& w : wires) world.add_fixed_copper(layer, wire_stroke(w), net);
    return wires;
  }
};

const std::array<Point, 4> FAR_ANCHORS{Point{0, 0}, Point{0, 0}, Point{0, 0}, Point{0, 0}};

TEST(BoxesInPad, RulesTable) {
  struct Case {
    const char* name;
    std::function<std::vector<Wire>(BoxFixture&)> setup;
    std::set<std::size_t> under;
    std::array<Point, 4> anchors = FAR_ANCHORS;
    std::uint8_t answer;
    const char* debug = "";
  };
  const Point c{4 * PAIR_MM, 4 * PAIR_MM};
  const Case cases[] = {
      {"enclosed by the other net", [&](BoxFixture& f) { return f.ring(c, PAIR_MM, 0, 2); }, {}, FAR_ANCHORS,
       2, "  pair boxes in pad 1 of U1\n"},
      {"enclosed, in the under-set", [&](BoxFixture& f) { return f.ring(c, PAIR_MM, 0, 2); }, {0},
       FAR_ANCHORS, 1},
      {"a gap lets it out", [&](BoxFixture& f) { return f.ring(c, PAIR_MM, 0, 2, true); }, {}, FAR_ANCHORS, 0},
      {"the pad's own net does not block", [&](BoxFixture& f) { return f.ring(c, PAIR_MM, 0, 1); }, {},
       FAR_ANCHORS, 0},
      {"a pad at an anchor is not tested", [&](BoxFixture& f) { return f.ring(c, PAIR_MM, 0, 2); }, {},
       {Point{0, 0}, Point{0, 0}, c, Point{0, 0}}, 0},
      {"a pad of an unplaced part is not tested",
       [&](BoxFixture& f) {
         f.h.board.parts[0].placed = false;
         return f.ring(c, PAIR_MM, 0, 2);
       },
       {}, FAR_ANCHORS, 0},
      {"a drilled pad is not tested",
       [&](BoxFixture& f) {
         f.h.board.pads[f.pad].hole = kv_board::BoardHole{};
         return f.ring(c, PAIR_MM, 0, 2);
       },
       {}, FAR_ANCHORS, 0},
      {"no run wire within 2.5 mm: not tested",
       [&](BoxFixture& f) {
         (void)f.ring(c, PAIR_MM, 0, 2);
         return std::vector<Wire>{{0, {c.x + 2'500'000, 0}, {c.x + 2'500'000, 8 * PAIR_MM}, 100'000}};
       },
       {}, FAR_ANCHORS, 0},
      {"a run wire just inside 2.5 mm tests it",
       [&](BoxFixture& f) {
         (void)f.ring(c, PAIR_MM, 0, 2);
         return std::vector<Wire>{{0, {c.x + 2'499'999, 0}, {c.x + 2'499'999, 8 * PAIR_MM}, 100'000}};
       },
       {}, FAR_ANCHORS, 2, "  pair boxes in pad 1 of U1\n"},
      {"enclosed on one of its two layers",
       [&](BoxFixture& f) {
         f.h.board.pads[f.pad].layers = {F_CU, B_CU};
         return f.ring(c, PAIR_MM, 1, 2);
       },
       {}, FAR_ANCHORS, 2, "  pair boxes in pad 1 of U1\n"},
      {"a second enclosed pad outside the under-set",
       [&](BoxFixture& f) {
         f.add_pad({4 * PAIR_MM + 300'000, 4 * PAIR_MM}, "2");
         return f.ring(c, PAIR_MM, 0, 2);
       },
       {0}, FAR_ANCHORS, 2, "  pair boxes in pad 2 of U1\n"},
  };
  ScopedEnv debug("KV_ROUTE_DEBUG", "1");
  for (const Case& k : cases) {
    BoxFixture f;
    const auto wires = k.setup(f);
    ::testing::internal::CaptureStderr();
    const auto got = boxes_in_pad(f.h.board, f.world, wires, {}, k.anchors, k.under);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), k.debug) << k.name;
    EXPECT_EQ(got, k.answer) << k.name;
  }
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {

// ---- one coupled run on a blank board ----

// 20 × 10 mm of 0.1 mm cells on two layers; net a's pads 0.3 mm above net b's and 0.3 mm
// below at x = 2 and 18 mm, one island each; a pair gap of 0.3 mm.
struct RunFixture {
  HandBoard h{{F_CU, B_CU}, 4};
  World world;
  kv_board::Obstacles obstacles;
  NetJob a, b;
  std::vector<Island> islands_a, islands_b;
  std::set<std::size_t> under;
  SearchState state;
  RunFixture() {
    world.grid = {0, 0, 100'000, 200, 100, 2};
    world.layers = {F_CU, B_CU};
    world.cells.assign(world.grid.cell_count(), WorldCell{});
    world.routes.assign(world.grid.cell_count(), RouteCell{});
    world.via_marks.assign(world.grid.plane_size(), 0);
    world.lanes.assign(world.grid.plane_size(), -1);
    world.extra_clearance.assign(4, 0);
    world.reach = 1'000'000;
    world.rules.clearance = 100'000;
    world.rules.track_width = 100'000;
    for (NetJob* j : {&a, &b}) {
      j->width = 100'000;
      j->base_width = 100'000;
      j->clearance = 100'000;
      j->pair_gap = 300'000;
      j->via_diameter = 600'000;
      j->via_drill = 300'000;
      j->kind = {JobKind::Tag::Pair, 0};
    }
    a.net = 1;
    b.net = 2;
    for (const Coord x : {2 * PAIR_MM, 18 * PAIR_MM}) {
      islands_a.push_back(pad_island(x, 5'300'000, 1));
      islands_b.push_back(pad_island(x, 4'700'000, 2));
    }
    state = SearchState::make(world);
  }
  Island pad_island(Coord x, Coord y, std::size_t net, std::uint64_t layer = 0) {
    h.pad({x, y}, 200'000, net);
    Island is;
    const auto col = static_cast<std::uint32_t>(x / 100'000), row = static_cast<std::uint32_t>(y / 100'000);
    is.cells = {static_cast<std::uint32_t>(layer * 20'000 + row * 200 + col)};
    is.points = {{x, y}};
    is.pads = 1;
    return is;
  }
  PairContext context() const {
    return {h.board, world, obstacles, a, b, islands_a, islands_b, under};
  }
  std::vector<PairSite> sites() const {
    return {pair_site({port(0, islands_a[0].points[0], 0, islands_b[0].points[0])}),
            pair_site({port(1, islands_a[1].points[0], 1, islands_b[1].points[0])})};
  }
};

// Each net's wires run from its start island to its end island, each wire's copper joining
// the next (a fan-in starts at a cell centre within half a width of the moved track end).
void expect_chain(const std::vector<Wire>& wires, Point from, Point to, const char* net) {
  ASSERT_FALSE(wires.empty()) << net;
  EXPECT_EQ(wires.front().a, from) << net;
  EXPECT_EQ(wires.back().b, to) << net;
  for (std::size_t i = 0; i + 1 < wires.size(); ++i) {
    const double gap = std::hypot(static_cast<double>(wires[i].b.x - wires[i + 1].a.x),
                                  static_cast<double>(wires[i].b.y - wires[i + 1].a.y));
    EXPECT_LE(gap, static_cast<double>(wires[i].width) / 2) << net << " wire " << i;
  }
}

TEST(RoutePairRun, TwoPortsOnABlankBoard) {
  RunFixture f;
  const auto sites = f.sites();
  const PairRunRequest request{f.world, sites[0], sites[1], 1'500'000, false, false, {}, {}, {},
                               nullptr};
  const auto run = route_pair_run(f.context(), request, f.state, false, true);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->side, 1.0);
  EXPECT_EQ(run->start_port, sites[0].ports[0]);
  EXPECT_EQ(run->end_port, sites[1].ports[0]);
  EXPECT_EQ(run->under_flag, 0);
  // The coupled stretch: h = 0.201 mm either side of a straight centreline along y = 5 mm.
  ASSERT_EQ(run->run_wires_a.size(), 1u);
  EXPECT_EQ(run->run_wires_a[0].a.y, 5'201'000);
  EXPECT_EQ(run->run_wires_a[0].b.y, 5'201'000);
  ASSERT_EQ(run->run_wires_b.size(), 1u);
  EXPECT_EQ(run->run_wires_b[0].a.y, 4'799'000);
  expect_chain(run->wires_a, {2 * PAIR_MM, 5'300'000}, {18 * PAIR_MM, 5'300'000}, "a");
  expect_chain(run->wires_b, {2 * PAIR_MM, 4'700'000}, {18 * PAIR_MM, 4'700'000}, "b");
  EXPECT_TRUE(run->vias_a.empty());
  EXPECT_TRUE(tracks_keep_apart(100'000, run->wires_a, run->wires_b));
  // Through route_pair: one route per net from island 0 to island 1.
  const PairRunner runner = [&](const PairContext& c, const PairRunRequest& r) {
    return route_pair_run(c, r, f.state, false, true);
  };
  const std::uint64_t order[] = {0, 1};
  const auto pair = route_pair(f.context(), sites, order, false, 150'000, runner);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->a.routes.size(), 1u);
  EXPECT_EQ(pair->a.routes[0].wires, run->wires_a);
}

TEST(RoutePairRun, FailuresNameTheirReason) {
  ScopedEnv debug("KV_ROUTE_DEBUG", "1");
  {
    RunFixture f;  // a wall of another net across the board on both layers
    for (std::uint64_t l = 0; l < 2; ++l)
      f.world.add_fixed_copper(l, Stroke::segment({10 * PAIR_MM, 0}, {10 * PAIR_MM, 10 * PAIR_MM}, 200'000), 3);
    const auto sites = f.sites();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(route_pair_run(f.context(),
                                {f.world, sites[0], sites[1], 1'500'000, false, false, {}, {}, {}, nullptr},
                                f.state, false, true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "  pair not coupled: no room for the run\n");
  }
  {
    RunFixture f;  // the end pads only on layer 1
    f.islands_a[1].cells[0] += 20'000;
    f.islands_b[1].cells[0] += 20'000;
    const auto sites = f.sites();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(route_pair_run(f.context(),
                                {f.world, sites[0], sites[1], 1'500'000, false, false, {}, {}, {}, nullptr},
                                f.state, false, true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "  pair not coupled: no layer for both ports\n");
  }
  {
    RunFixture f;  // net a below net b at the end: the tracks would cross
    std::swap(f.islands_a[1], f.islands_b[1]);
    const auto sites = f.sites();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(route_pair_run(f.context(),
                                {f.world, sites[0], sites[1], 1'500'000, false, false, {}, {}, {}, nullptr},
                                f.state, false, true));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("  pair not coupled: the tracks would cross\n"), std::string::npos) << err;
  }
  {
    RunFixture f;  // the pair's earlier run of net b lies on this run's net a track
    const auto sites = f.sites();
    const std::vector<Wire> earlier{{0, {5 * PAIR_MM, 5'201'000}, {6 * PAIR_MM, 5'201'000}, 100'000}};
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(route_pair_run(f.context(),
                                {f.world, sites[0], sites[1], 1'500'000, false, false, {}, {}, earlier, nullptr},
                                f.state, false, true));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("  pair not coupled: the two tracks too close\n"), std::string::npos) << err;
  }
}

// Pad "1" of U2 (net 3) sits 1 mm above the run's path in a pocket of net 0 copper open
// only toward the run: walls at x = 9.2 and 10.8 mm from y = 5.5 to 7 mm, a roof at 7 mm.
// Before the run the pad gets out through the 1.6 mm mouth; net a's track across the mouth
// leaves 0.2 mm under each wall's end, too little for the narrowest track. U2 also has a
// heat-sink pad, so with the pad escaped it can be in the under-set.
struct PocketFixture : RunFixture {
  std::size_t boxed = 0;
  PocketFixture() {
    h.board.parts[0].pads = {0, 4};
    kv_board::BoardPart u2;
    u2.placed = true;
    u2.designator = "U2";
    u2.pads = {4, 6};
    h.board.parts.push_back(u2);
    boxed = h.pad({10 * PAIR_MM, 6'200'000}, 300'000, 3);
    h.board.pads[boxed].number = "1";
    h.board.pads[boxed].part = 1;
    const std::size_t sink = h.pad({10 * PAIR_MM, 9 * PAIR_MM}, 300'000, std::nullopt);
    h.board.pads[sink].part = 1;
    h.board.pads[sink].function.kind = kv_board::PadFunction::Kind::HeatsinkPad;
    const Point p0{9'200'000, 5'500'000}, p1{9'200'000, 7 * PAIR_MM}, p2{10'800'000, 7 * PAIR_MM},
        p3{10'800'000, 5'500'000};
    for (const auto& [u, v] : {std::pair{p0, p1}, std::pair{p1, p2}, std::pair{p2, p3}})
      world.add_fixed_copper(0, Stroke::segment(u, v, 100'000), 0);
  }
};

TEST(RoutePairRun, BoxedInPadRefusedThenAcceptedThroughTheUnderSet) {
  ScopedEnv debug("KV_ROUTE_DEBUG", "1");
  {
    // The pocket alone does not box the pad in: it is the run that would.
    PocketFixture f;
    const std::array<Point, 4> far{Point{0, 0}, Point{0, 0}, Point{0, 0}, Point{0, 0}};
    const std::vector<Wire> beside{{0, {9 * PAIR_MM, 4 * PAIR_MM}, {11 * PAIR_MM, 4 * PAIR_MM}, 100'000}};
    EXPECT_EQ(boxes_in_pad(f.h.board, f.world, beside, {}, far, f.under), 0);
  }
  {
    PocketFixture f;
    const auto sites = f.sites();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(route_pair_run(f.context(),
                                {f.world, sites[0], sites[1], 1'500'000, false, false, {}, {}, {}, nullptr},
                                f.state, false, true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "  pair run [(3.5, 5.0), (16.5, 5.0)]\n  pair boxes in pad 1 of U2\n"
              "  pair not coupled: it would box a pad in\n");
  }
  {
    // Escaped, and its part has a heat-sink pad: the run may box it in, and the pair asks
    // for the board without it to weigh against.
    PocketFixture f;
    PadEscapes escapes;
    escapes[f.boxed] = {};
    f.under = pair_under_set(f.h.board, &escapes, true);
    ASSERT_EQ(f.under, (std::set<std::size_t>{f.boxed}));
    const auto sites = f.sites();
    ::testing::internal::CaptureStderr();
    const auto run = route_pair_run(f.context(),
                                    {f.world, sites[0], sites[1], 1'500'000, false, false, {}, {}, {}, nullptr},
                                    f.state, false, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "  pair run [(3.5, 5.0), (16.5, 5.0)]\n");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->under_flag, 1);
    // Net a's track does cross the pocket's mouth.
    ASSERT_EQ(run->run_wires_a.size(), 1u);
    EXPECT_LT(run->run_wires_a[0].a.x, 9'200'000);
    EXPECT_GT(run->run_wires_a[0].b.x, 10'800'000);
    EXPECT_EQ(run->run_wires_a[0].a.y, 5'201'000);
    const PairRunner runner = [&](const PairContext& c, const PairRunRequest& r) {
      return route_pair_run(c, r, f.state, false, true);
    };
    const std::uint64_t order[] = {0, 1};
    ::testing::internal::CaptureStderr();
    const auto pair = route_pair(f.context(), sites, order, false, 150'000, runner);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(pair);
    EXPECT_TRUE(pair->compare_without);
  }
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {

// ---- fan-in dives ----

TEST(DiveToTrack, OnLayerFanInAndJoin) {
  RunFixture f;
  const Island& island = f.islands_a[0];  // (2, 5.3) mm on layer 0
  const Wire track{0, {3'500'000, 5'200'000}, {10 * PAIR_MM, 5'200'000}, 100'000};
  const auto fan = dive_to_track(island, f.world, f.a, track, 0, 0, DiveMode::OnLayer, f.state,
                                 nullptr, true);
  ASSERT_TRUE(fan);
  EXPECT_TRUE(fan->vias.empty());
  ASSERT_FALSE(fan->wires.empty());
  // From a cell on the track's centre line to the island's cell.
  EXPECT_EQ(fan->wires.front().a.y, 5'200'000);
  EXPECT_EQ(fan->join, fan->wires.front().a);  // the cell lies on the wire: it is its own foot
  EXPECT_GE(fan->join.x, 3'500'000);
  EXPECT_EQ(fan->wires.back().b, (Point{2 * PAIR_MM, 5'300'000}));
  for (const Wire& w : fan->wires) {
    EXPECT_EQ(w.width, 100'000);
    EXPECT_EQ(w.layer, 0u);
  }
  // A dot of a track end: the join is its point.
  const Wire dot{0, {3 * PAIR_MM, 5'200'000}, {3 * PAIR_MM, 5'200'000}, 100'000};
  const auto to_dot = dive_to_track(island, f.world, f.a, dot, 1, 0, DiveMode::OnLayer, f.state,
                                    nullptr, true);
  ASSERT_TRUE(to_dot);
  EXPECT_EQ(to_dot->join, (Point{3 * PAIR_MM, 5'200'000}));
}

TEST(DiveToTrack, DivingUnderAWall) {
  RunFixture f;
  // Another net's wall across the board between the island and the track, on layer 0 only.
  f.world.add_fixed_copper(0, Stroke::segment({4 * PAIR_MM, 0}, {4 * PAIR_MM, 10 * PAIR_MM}, 200'000), 3);
  const Island& island = f.islands_a[0];
  const Wire track{0, {6 * PAIR_MM, 5'300'000}, {12 * PAIR_MM, 5'300'000}, 100'000};
  ScopedEnv debug("KV_ROUTE_DEBUG", "1");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(dive_to_track(island, f.world, f.a, track, 0, 0, DiveMode::OnLayer, f.state,
                             nullptr, true));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "  pair not coupled: no way from a pad to its track on its layer\n");
  const auto fan = dive_to_track(island, f.world, f.a, track, 0, 0, DiveMode::Under, f.state,
                                 nullptr, true);
  ASSERT_TRUE(fan);
  EXPECT_EQ(fan->vias.size(), 2u);
  EXPECT_TRUE(std::any_of(fan->wires.begin(), fan->wires.end(),
                          [](const Wire& w) { return w.layer == 1; }));
  for (const RouteVia& v : fan->vias) {
    EXPECT_EQ(v.diameter, 600'000);
    EXPECT_EQ(v.drill, 300'000);
  }
  // A world of one layer has nowhere to dive: nothing, silently.
  RunFixture flat;
  flat.world.grid.layers = 1;
  flat.world.layers = {F_CU};
  flat.world.cells.edit().resize(flat.world.grid.cell_count());
  flat.state = SearchState::make(flat.world);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(dive_to_track(flat.islands_a[0], flat.world, flat.a, track, 0, 0, DiveMode::Under,
                             flat.state, nullptr, true));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {

// On the 0.1 mm grid: the fan-in never meets its track at an acute angle. The island
// lies up and ahead of a short end wire, so the straight way in would come down at 45°
// against the track's direction; the arrival mask (the octant pointing back along the
// track, the angle rounded half away from zero) turns it into a square or open join.
TEST(DiveToTrack, NeverJoinsItsTrackAtAnAcuteAngle) {
  struct Case {
    const char* name;
    Wire end_wire;
    int end;
    Point island;
  };
  // The track leaves the joined end along +x (0°), along 20° (rounds to 0°) and along
  // 22.5° exactly (rounds away from zero, to 45°).
  const Case cases[] = {
      {"start, along +x", {0, {3'500'000, 5'200'000}, {4'000'000, 5'200'000}, 100'000}, 0, {4'800'000, 6'400'000}},
      {"end, along +x", {0, {4'000'000, 5'200'000}, {3'500'000, 5'200'000}, 100'000}, 1, {4'800'000, 6'400'000}},
      {"start, 20 degrees", {0, {3'500'000, 5'200'000}, {3'969'846, 5'371'010}, 100'000}, 0, {4'800'000, 6'800'000}},
      {"start, 22.5 degrees", {0, {3'500'000, 5'200'000}, {3'961'940, 5'391'342}, 100'000}, 0, {3'700'000, 6'600'000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    const Island island = f.pad_island(c.island.x, c.island.y, 1);
    const auto fan = dive_to_track(island, f.world, f.a, c.end_wire, c.end, 0, DiveMode::OnLayer,
                                   f.state, nullptr, true);
    ASSERT_TRUE(fan);
    ASSERT_FALSE(fan->wires.empty());
    const Point end_point = c.end == 0 ? c.end_wire.a : c.end_wire.b;
    const Point other = c.end == 0 ? c.end_wire.b : c.end_wire.a;
    // The track's way on from the join, and the fan-in's way off it.
    const double tx = static_cast<double>(other.x - end_point.x), ty = static_cast<double>(other.y - end_point.y);
    const Wire& first = fan->wires.front();
    const double fx = static_cast<double>(first.b.x - first.a.x), fy = static_cast<double>(first.b.y - first.a.y);
    // Rounded to octants: k back along the track, o off it; o = k ± 1 is the acute join
    // (o = k runs the fan-in in along the track itself).
    const auto octant = [](double x, double y) {
      return static_cast<int>(static_cast<std::uint64_t>(std::llround(std::atan2(y, x) / (M_PI / 4))) & 7);
    };
    const int k = octant(tx, ty), o = octant(fx, fy);
    EXPECT_NE((o - k + 8) % 8, 1) << "fan-in leaves at " << o << ", track at " << k;
    EXPECT_NE((o - k + 8) % 8, 7) << "fan-in leaves at " << o << ", track at " << k;
    EXPECT_EQ(fan->wires.back().b, c.island);
  }
}

TEST(RoutePairs, StandardRunnerCouplesAPairOnAHandBoard) {
  PlanFixture f;
  // Pads 0.6 mm apart across the pair, a 0.3 mm gap and 0.1 mm clearance.
  const Coord ys[] = {5'300'000, 5'300'000, 4'700'000, 4'700'000};
  for (std::size_t k = 0; k < 4; ++k) f.h.board.pads[k].position.y = ys[k];
  for (std::size_t k = 0; k < 4; ++k)
    f.h.board.pads[k].stroke = Stroke::dot(f.h.board.pads[k].position, 200'000);
  for (NetJob& j : f.plan) {
    j.clearance = 100'000;
    j.pair_gap = 300'000;
    j.base_width = 100'000;
    j.via_diameter = 600'000;
    j.via_drill = 300'000;
  }
  f.world.rules.clearance = 100'000;
  f.world.rules.track_width = 100'000;
  f.h.board.parts[0].placed = true;
  const auto pairs = route_pairs(f.h.board, f.c, f.world, f.obstacles, f.plan, nullptr, 100'000,
                                 nullptr);
  ASSERT_EQ(pairs.size(), 1u);
  const PairRoute& p = pairs[0];
  ASSERT_EQ(p.a.routes.size(), 1u);
  ASSERT_EQ(p.b.routes.size(), 1u);
  const auto& wa = p.a.routes[0].wires;
  const auto& wb = p.b.routes[0].wires;
  EXPECT_TRUE(tracks_keep_apart(100'000, wa, wb));
  // Both nets run from island 0 to island 1, and every wire is an obstacle now.
  EXPECT_EQ(p.a.routes[0].attach, Attach::to_island(0));
  EXPECT_EQ(p.a.routes[0].island, 1u);
  EXPECT_EQ(f.obstacles.entries.size(), wa.size() + wb.size());
  // Nearly equal lengths: the run is symmetric about its centreline.
  const auto length = [](const std::vector<Wire>& ws) {
    double sum = 0;
    for (const Wire& w : ws) sum += std::hypot(static_cast<double>(w.b.x - w.a.x), static_cast<double>(w.b.y - w.a.y));
    return sum;
  };
  EXPECT_NEAR(length(wa), length(wb), 150'000.0);
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {

// ---- length bumps ----

double total_length(std::span<const Wire> wires) {
  double sum = 0;
  for (const Wire& w : wires)
    sum += std::hypot(static_cast<double>(w.b.x - w.a.x), static_cast<double>(w.b.y - w.a.y));
  return sum;
}

const BumpTest ANY = [](std::span<const Wire>) { return true; };

TEST(MakeBumps, GoldenGeometryAtWidth150um) {
  const Wire piece{1, {0, 0}, {10 * PAIR_MM, 0}, 150'000};
  struct Case {
    double wanted;
    std::optional<double> gain;  // none: no bump
    std::size_t bumps;
  };
  const Case cases[] = {
      {62'132.0, std::nullopt, 0},  // below (√2 − 1)·W = 62,132.03
      {62'133.0, 62'132.86, 1},     // h = 75,001, g = h/2: the short uprights vanish
      {200'000.0, 199'998.07, 1},   // h = 187,867
      {500'000.0, 499'998.07, 1},   // h = 337,867
      {1'824'264.0, 1'824'262.07, 1},  // h = floor(999,999.96)
      {3'000'000.0, 2'999'996.14, 2},  // two bumps of 837,867
      {12'000'000.0, 10'945'584.41, 6},  // six bumps capped at 1 mm: as much as there is
  };
  for (const Case& c : cases) {
    const auto got = make_bumps(piece, 1.0, c.wanted, ANY);
    ASSERT_EQ(got.has_value(), c.gain.has_value()) << c.wanted;
    if (!got) continue;
    EXPECT_NEAR(got->gain, *c.gain, 0.01) << c.wanted;
    // The gain is what the path really adds (each corner rounds to the nanometre).
    EXPECT_NEAR(total_length(got->wires) - 10.0 * PAIR_MM, got->gain, 2.0 * c.bumps) << c.wanted;
    EXPECT_EQ(got->wires.front().a, piece.a);
    EXPECT_EQ(got->wires.back().b, piece.b);
    std::size_t tops = 0;
    for (const Wire& w : got->wires) {
      EXPECT_EQ(w.layer, 1u);
      EXPECT_EQ(w.width, 150'000);
      EXPECT_GE(w.a.y, 0);  // side +1: the left of +x
      if (w.a.y == w.b.y && w.a.y > 0) ++tops;
    }
    EXPECT_EQ(tops, c.bumps) << c.wanted;
  }
  // The 500 µm bump in full: in the middle of the room, corners from (4.775, 0) mm.
  const auto one = make_bumps(piece, 1.0, 500'000.0, ANY);
  std::vector<Point> points{one->wires.front().a};
  for (const Wire& w : one->wires) points.push_back(w.b);
  EXPECT_EQ(points, (std::vector<Point>{{0, 0},
                                        {4'775'000, 0},
                                        {4'850'000, 75'000},
                                        {4'850'000, 262'867},
                                        {4'925'000, 337'867},
                                        {5'075'000, 337'867},
                                        {5'150'000, 262'867},
                                        {5'150'000, 75'000},
                                        {5'225'000, 0},
                                        {10 * PAIR_MM, 0}}));
  // Side −1 mirrors it.
  const auto below = make_bumps(piece, -1.0, 500'000.0, ANY);
  EXPECT_EQ(below->wires[1].b, (Point{4'850'000, -75'000}));
}

TEST(MakeBumps, OffsetsRoomAndTheAcceptanceTest) {
  const Wire piece{0, {0, 0}, {10 * PAIR_MM, 0}, 150'000};
  // Refusing anything left of 5 mm: the middle (s = 4) and s = 3 fail, s = 5 is taken.
  std::vector<double> tried;
  const BumpTest right = [&](std::span<const Wire> wires) {
    tried.push_back(static_cast<double>(wires.front().b.x));
    return wires.front().b.x >= 5 * PAIR_MM;
  };
  const auto got = make_bumps(piece, 1.0, 500'000.0, right);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->wires.front().b, (Point{5'931'250, 0}));  // 150,000 + 5/8 · 9,250,000
  EXPECT_EQ(tried.front(), 4'775'000.0);
  // Nothing accepted: none.
  EXPECT_FALSE(make_bumps(piece, 1.0, 500'000.0, [](std::span<const Wire>) { return false; }));
  // Room for the full bump (4g + W = 450 µm, W from each end) at 750 µm; a nanometre less
  // takes the 0.75 height (140,900 nm).
  const Wire just{0, {0, 0}, {750'000, 0}, 150'000};
  EXPECT_NEAR(make_bumps(just, 1.0, 200'000.0, ANY)->gain, 199'998.07, 0.01);
  const Wire short_piece{0, {0, 0}, {749'999, 0}, 150'000};
  EXPECT_NEAR(make_bumps(short_piece, 1.0, 200'000.0, ANY)->gain, 116'725.38, 0.01);
  const Wire tiny{0, {0, 0}, {500'000, 0}, 150'000};
  EXPECT_FALSE(make_bumps(tiny, 1.0, 200'000.0, ANY));
}

TEST(MatchRunLengths, BumpsTheShorterStretchAwayFromThePartner) {
  // Net b 1 mm shorter on a straight run; a fan-in wire of b is off the stretch.
  PairRun run;
  run.side = 1.0;  // net a on the left (above): b's bumps go down
  run.run_wires_a = {{0, {0, 200'000}, {10 * PAIR_MM, 200'000}, 150'000}};
  run.run_wires_b = {{0, {0, -200'000}, {10 * PAIR_MM, -200'000}, 150'000}};
  run.wires_a = {{0, {-1 * PAIR_MM, 200'000}, {0, 200'000}, 150'000}, run.run_wires_a[0],
                 {0, {10 * PAIR_MM, 200'000}, {10 * PAIR_MM + 1'000'000, 200'000}, 150'000}};
  run.wires_b = {{0, {0, -1'200'000}, {0, -200'000}, 150'000}, run.run_wires_b[0]};
  std::vector<PairRun> runs{run};
  match_run_lengths(runs, 150'000, ANY, ANY);
  const double la = total_length(runs[0].wires_a), lb = total_length(runs[0].wires_b);
  EXPECT_LE(std::abs(la - lb), 150'000.0);
  EXPECT_EQ(runs[0].wires_a, run.wires_a);  // the longer net is left alone
  EXPECT_EQ(runs[0].wires_b.front(), run.wires_b.front());  // fan-ins are never bumped
  for (const Wire& w : runs[0].wires_b) EXPECT_LE(w.a.y, -200'000);
  // Within the tolerance already: nothing changes.
  std::vector<PairRun> close{run};
  close[0].wires_b[0].a.y = -2'100'000;  // 0.1 mm short
  const auto before = close;
  match_run_lengths(close, 150'000, ANY, ANY);
  EXPECT_EQ(close, before);
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {

// ---- orders and debug text ----

Wire piece(Point a, Point b, std::uint64_t layer = 0, Coord width = 100) { return {layer, a, b, width}; }

TEST(PairOrders, RunsWiresAndBumpSegments) {
  // Runs by side 1's coupled length: 5, 5, 0 (no wires: −0.0), 7.
  std::vector<PairRun> runs(4);
  runs[0].run_wires_b = {piece({0, 0}, {3, 4})};
  runs[1].run_wires_b = {piece({0, 0}, {0, 2}), piece({0, 2}, {0, 5})};
  runs[3].run_wires_b = {piece({0, 0}, {7, 0})};
  runs[3].run_wires_a = {piece({0, 0}, {1, 0})};
  runs[2].run_wires_a = {piece({0, 0}, {100, 0})};
  EXPECT_EQ(pair_run_order(runs, 1), (std::vector<std::size_t>{3, 0, 1, 2}));
  EXPECT_EQ(pair_run_order(runs, 0), (std::vector<std::size_t>{2, 3, 0, 1}));
  // −0.0 (no coupled wire) sorts after a run of zero-length wires (+0.0).
  std::vector<PairRun> zero(2);
  zero[1].run_wires_a = {piece({5, 5}, {5, 5})};
  EXPECT_EQ(pair_run_order(zero, 0), (std::vector<std::size_t>{1, 0}));

  // Exact 128-bit squares: the far corner of the coordinate range keeps its length.
  const Coord big = 4'000'000'000'000'000'000;
  const std::vector<Wire> wires{piece({0, 0}, {3, 4}), piece({0, 0}, {5, 0}), piece({-big, 0}, {big, 0}),
                                piece({1, 1}, {1, 1}), piece({0, 0}, {0, 6})};
  EXPECT_EQ(run_wire_order(wires), (std::vector<std::size_t>{2, 4, 0, 1, 3}));
  EXPECT_DOUBLE_EQ(piece_length({-big, 0}, {big, 0}), 8e18);

  std::vector<BumpSegment> segs{{2.0, 1, 3}, {5.0, 2, 0}, {2.0, 0, 4}, {2.0, 1, 1}, {5.0, 2, 0}, {-0.0, 0, 0}, {0.0, 1, 0}};
  sort_bump_segments(segs);
  EXPECT_EQ(segs, (std::vector<BumpSegment>{{5.0, 2, 0}, {5.0, 2, 0}, {2.0, 0, 4}, {2.0, 1, 1}, {2.0, 1, 3},
                                            {0.0, 1, 0}, {-0.0, 0, 0}}));
  EXPECT_TRUE(std::signbit(segs.back().length));
}

TEST(PairSideWires, WiresThenAViaDotPerLayer) {
  PairRun run;
  run.wires_a = {piece({0, 0}, {10, 0}, 1, 150)};
  run.wires_b = {piece({0, 5}, {10, 5})};
  run.vias_a = {{{4, 4}, 600, 300}, {{8, 8}, 500, 250}};
  const auto a = pair_side_wires(run, 2, 0);
  EXPECT_EQ(a, (std::vector<Wire>{piece({0, 0}, {10, 0}, 1, 150), piece({4, 4}, {4, 4}, 0, 600),
                                  piece({4, 4}, {4, 4}, 1, 600), piece({8, 8}, {8, 8}, 0, 500),
                                  piece({8, 8}, {8, 8}, 1, 500)}));
  EXPECT_EQ(pair_side_wires(run, 2, 1), run.wires_b);
  EXPECT_EQ(pair_side_wires(run, 0, 0), run.wires_a);
}

TEST(PairDebugText, WiresConflictsAndListings) {
  EXPECT_EQ(wire_debug(piece({1000, -2000}, {3000, -2000}, 1, 150'000)),
            "Wire { layer: 1, a: [1000, -2000], b: [3000, -2000], width: 150000 }");
  using T = kv_board::ObstacleKind::Tag;
  const std::pair<kv_board::ObstacleHit, const char*> hits[] = {
      {{{T::Copper, 3}, 200'000}, "Conflict { hit: Copper(3), required: 200000 }"},
      {{{T::Edge, 0}, 250'000}, "Conflict { hit: Edge, required: 250000 }"},
      {{{T::Hole, 7}, 1}, "Conflict { hit: Hole(7), required: 1 }"},
      {{{T::Keepout, 0}, 0}, "Conflict { hit: Keepout(0), required: 0 }"},
  };
  for (const auto& [hit, text] : hits) EXPECT_EQ(conflict_debug(hit), text);

  // Too close: only pairs on one layer nearer than the clearance are listed.
  const std::vector<Wire> a{piece({0, 0}, {1000, 0}, 0, 100), piece({0, 0}, {1000, 0}, 1, 100)};
  const std::vector<Wire> b{piece({0, 250}, {1000, 250}, 0, 100), piece({0, 400}, {1000, 400}, 0, 100)};
  EXPECT_EQ(too_close_listing(200, a, b),
            "  pair Wire { layer: 0, a: [0, 0], b: [1000, 0], width: 100 } too close to "
            "Wire { layer: 0, a: [0, 250], b: [1000, 250], width: 100 }\n");
  EXPECT_EQ(too_close_listing(100, a, b), "");
}

TEST(PairDebugText, HitListingNamesTheCopperItMeets) {
  HandBoard h;
  auto built = kv_board::board_obstacles(h.board, nullptr);
  ASSERT_TRUE(built.has_value());
  kv_board::Obstacles obstacles = std::move(*built);
  obstacles.clearance = 250'000;  // the routed piece 200 µm away is too close
  obstacles.search_radius = obstacles.copper_reach();
  const auto tag = obstacles.add_stroke(F_CU, 1, Stroke::segment({0, 300'000}, {1'000'000, 300'000}, 100'000), 9);
  const Wire w = piece({0, 0}, {1'000'000, 0}, 0, 100'000);
  const std::string text = hit_listing(obstacles, F_CU, w, 0);
  EXPECT_NE(text.find("  pair wire Wire { layer: 0, a: [0, 0], b: [1000000, 0], width: 100000 } hits [Conflict { hit: Copper(" +
                      std::to_string(tag) + ")"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n    routed net Some(1) Segment { a: [0, 300000], b: [1000000, 300000] } width 100000\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace kv_route
