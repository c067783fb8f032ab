#include "kv-route/rows.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "escape_fixture.hpp"
#include "kv-board/connectivity.hpp"

namespace kv_route {
namespace {

using testing::EscapeBoard;
constexpr auto ROWS_MM = testing::MM;

struct RowCase {
  EscapeBoard e;
  kv_board::Connectivity connectivity;
  std::vector<NetJob> jobs;
};

// A part at (10, 10) mm with the pads given as (x offset, net) on one row along x.
RowCase row_part(const std::vector<std::pair<Coord, std::string>>& pads, bool placed = true) {
  RowCase c;
  c.e.part("U1", {10 * ROWS_MM, 10 * ROWS_MM}, 3 * ROWS_MM, ROWS_MM);
  c.e.b.parts.back().placed = placed;
  int n = 0;
  for (const auto& [x, net] : pads) c.e.pad(std::to_string(++n), 300'000, 800'000, {x, 0}, net);
  return c;
}

RowCase& finish(RowCase& c) {
  kv_board::index_copper(c.e.b);
  c.connectivity = kv_board::board_connectivity(c.e.b, nullptr);
  c.jobs = plan_net_order(c.e.b, c.connectivity, std::nullopt, {200'000, 250'000});
  return c;
}

std::size_t pairs_of(RowCase& c) {
  finish(c);
  std::size_t n = 0;
  for (const auto& row : find_rows(c.e.b, c.connectivity, c.jobs)) n += row.size();
  return n;
}

TEST(FindRows, PairsNeedAForeignPadBetweenWithinTwoMillimetres) {
  struct Row {
    std::vector<std::pair<Coord, std::string>> pads;
    std::size_t pairs;
    const char* why;
  };
  const Row rows[] = {
      {{{0, "A"}, {650'000, "B"}, {1'300'000, "A"}}, 1, "a foreign pad between"},
      {{{0, "A"}, {1'300'000, "A"}, {2'600'000, "B"}}, 0, "nothing between"},
      {{{0, "A"}, {ROWS_MM, "B"}, {2 * ROWS_MM, "A"}}, 1, "2 mm apart"},
      {{{0, "A"}, {ROWS_MM, "B"}, {2 * ROWS_MM + 1, "A"}}, 0, "2 mm and 1 nm apart"},
      // The foreign centre 0.1 mm beyond the pair's end, on the corridor's edge.
      {{{0, "A"}, {ROWS_MM, "A"}, {1'100'000, "B"}}, 1, "on the corridor's edge"},
      {{{0, "A"}, {ROWS_MM, "A"}, {1'100'001, "B"}}, 0, "just outside the corridor"},
      // Three of one net around two foreign pads: every pair has one between.
      {{{0, "A"}, {500'000, "B"}, {ROWS_MM, "A"}, {1'500'000, "C"}, {2 * ROWS_MM, "A"}}, 3, "three pads"},
  };
  for (const Row& r : rows) {
    RowCase c = row_part(r.pads);
    EXPECT_EQ(pairs_of(c), r.pairs) << r.why;
  }
}

TEST(FindRows, PadsThatAreNeverPaired) {
  const std::vector<std::pair<Coord, std::string>> aba{{0, "A"}, {650'000, "B"}, {1'300'000, "A"}};
  {
    RowCase c = row_part(aba, false);
    EXPECT_EQ(pairs_of(c), 0u) << "unplaced part";
  }
  {
    RowCase c = row_part(aba);
    c.e.b.pads[2].layers = {kv_board::B_CU};
    EXPECT_EQ(pairs_of(c), 0u) << "different layers";
  }
  {
    RowCase c = row_part(aba);
    c.e.b.pads[2].layers = {kv_board::F_CU, kv_board::B_CU};
    c.e.b.pads[0].layers = {kv_board::F_CU, kv_board::B_CU};
    EXPECT_EQ(pairs_of(c), 0u) << "two layers";
  }
  {
    RowCase c = row_part(aba);
    // Already joined by a track around the B pad: one island.
    kv_board::BoardTrack t;
    t.id = "t1";
    t.net = c.e.net("A");
    t.width = 200'000;
    t.layer = kv_board::F_CU;
    for (const auto& [a, b] : {std::pair{Point{10 * ROWS_MM, 10 * ROWS_MM}, Point{10 * ROWS_MM, 11 * ROWS_MM}},
                               std::pair{Point{10 * ROWS_MM, 11 * ROWS_MM}, Point{11'300'000, 11 * ROWS_MM}},
                               std::pair{Point{11'300'000, 11 * ROWS_MM}, Point{11'300'000, 10 * ROWS_MM}}})
      t.pieces.push_back({kv_board::TrackPiece::Line{a, b}});
    c.e.b.tracks.push_back(t);
    EXPECT_EQ(pairs_of(c), 0u) << "one island";
  }
}

TEST(FindRows, RowPadsAndIslandsOfPads) {
  RowCase c = row_part({{0, "A"}, {650'000, "B"}, {1'300'000, "A"}, {1'950'000, "C"}});
  c.e.b.pads[1].layers = {kv_board::F_CU, kv_board::B_CU};
  c.e.b.pads[3].hole = kv_board::BoardHole{};
  c.e.pad("5", 300'000, 800'000, {2'600'000, 0}, std::nullopt);
  EXPECT_EQ(row_pads_of_part(c.e.b, c.e.b.parts[0].pads), (std::vector<std::size_t>{0, 2}));
  std::vector<kv_board::CopperIsland> islands(3);
  islands[0].pads = {0, 1};
  islands[1].pads = {2};
  islands[2].pads = {1};
  const std::map<std::uint64_t, std::uint64_t> want{{0, 0}, {1, 2}, {2, 1}};
  EXPECT_EQ(island_of_pad(islands), want);
}

TEST(FindRows, TheFirstJobOfTheNetThatIsNoPourIsUsed) {
  RowCase c = row_part({{0, "A"}, {650'000, "B"}, {1'300'000, "A"}});
  finish(c);
  const std::size_t a = c.e.net("A");
  const auto it = std::find_if(c.jobs.begin(), c.jobs.end(), [&](const NetJob& j) { return j.net == a; });
  ASSERT_NE(it, c.jobs.end());
  NetJob plane = *it;
  plane.pour = 1;
  NetJob pour = *it;
  pour.kind.tag = JobKind::Tag::Pour;
  NetJob good = *it;
  {
    const std::vector<NetJob> jobs{plane, pour, good};
    const auto rows = find_rows(c.e.b, c.connectivity, jobs);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].job, 2u);
    EXPECT_EQ(rows[0][0].pad_a, 0u);
    EXPECT_EQ(rows[0][0].pad_b, 2u);
  }
  const std::vector<NetJob> none{plane, pour};
  EXPECT_TRUE(find_rows(c.e.b, c.connectivity, none).empty());
  EXPECT_TRUE(find_rows(c.e.b, c.connectivity, {}).empty());
}

TEST(QuotedNames, EscapesQuotesBackslashesAndControls) {
  const std::vector<std::string> names{"GND", "A\"B", "C\\D", "E\nF", std::string("G\x01", 2)};
  EXPECT_EQ(quoted_names(names),
            "[\"GND\", \"A\\\"B\", \"C\\\\D\", \"E\\nF\", \"G\\u{1}\"]");
  EXPECT_EQ(quoted_names({}), "[]");
}

struct RowRun {
  std::vector<RowRoute> routes;
  std::string debug;
};

RowRun run_rows(RowCase& c) {
  finish(c);
  const World world = build_route_world(c.e.b, {50'000, 300'000, 600'000, 300'000, 300'000});
  const World before = world;
  const std::atomic<bool> cancel{false};
  setenv("KV_ROUTE_DEBUG", "0", 1);
  ::testing::internal::CaptureStderr();
  auto routes = route_rows(c.e.b, c.connectivity, world, c.jobs, {},
                           SearchCosts::make(world.grid.layers, world.grid.pitch), 0b11, &cancel);
  RowRun r{std::move(routes), ::testing::internal::GetCapturedStderr()};
  unsetenv("KV_ROUTE_DEBUG");
  EXPECT_EQ(world, before);  // the core's world is never changed
  return r;
}

TEST(RouteRows, InterleavedPadsAreJoinedInsideTheirConfinement) {
  RowCase c = row_part({{0, "A"}, {650'000, "B"}, {1'300'000, "A"}});
  const RowRun r = run_rows(c);
  // The router's own lines come first; the row's verdict ends the text.
  EXPECT_TRUE(r.debug.ends_with("\n  rows: [\"A\"] joined ahead\n")) << r.debug;
  ASSERT_FALSE(r.routes.empty());
  const Rect inner{10 * ROWS_MM - 2'500'000, 10 * ROWS_MM - 2'500'000, 11'300'000 + 2'500'000,
                   10 * ROWS_MM + 2'500'000};
  for (const RowRoute& rr : r.routes) {
    EXPECT_EQ(rr.net, c.e.net("A"));
    EXPECT_EQ(rr.pad_a, 0u);
    EXPECT_EQ(rr.pad_b, 2u);
    for (const Wire& w : rr.route.wires) {
      EXPECT_TRUE(inner.contains_point(w.a)) << w.a.x << ", " << w.a.y;
      EXPECT_TRUE(inner.contains_point(w.b)) << w.b.x << ", " << w.b.y;
    }
  }
}

TEST(RouteRows, ARowWithAnUnjoinablePairReturnsNothing) {
  // Pad 3 of A is fenced in by a closed B ring on both layers' only way out (one layer).
  RowCase c = row_part({{0, "A"}, {650'000, "B"}, {1'300'000, "A"}});
  kv_board::BoardTrack ring;
  ring.id = "ring";
  ring.net = c.e.net("B");
  ring.width = 200'000;
  ring.layer = kv_board::F_CU;
  const Coord x0 = 10'900'000, x1 = 11'700'000, y0 = 9'400'000, y1 = 10'600'000;
  const Point corners[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  for (int i = 0; i < 4; ++i) ring.pieces.push_back({kv_board::TrackPiece::Line{corners[i], corners[i + 1]}});
  c.e.b.tracks.push_back(ring);
  c.e.b.copper_layers = {kv_board::F_CU};
  const RowRun r = run_rows(c);
  EXPECT_TRUE(r.routes.empty());
  EXPECT_TRUE(r.debug.ends_with("\n  rows: [\"A\"] not all joined, left to the routing\n")) << r.debug;
}

// On one layer a tall B pad between the A pads must be gone round. At 3.6 mm the way
// round stays within 2.5 mm of the row and is joined; at 4.6 mm it would leave the fence
// and the row is left to the routing, although the open board routes it.
TEST(RouteRows, RoutesStayInsideTheFenceOrAreNotMade) {
  struct Row {
    Coord height;
    bool joined;
  };
  for (const Row r : {Row{3'600'000, true}, Row{4'600'000, false}}) {
    RowCase c = row_part({{0, "A"}, {1'300'000, "A"}});
    c.e.pad("3", 300'000, r.height, {650'000, 0}, "B");
    c.e.b.copper_layers = {kv_board::F_CU};
    const RowRun run = run_rows(c);
    EXPECT_EQ(run.routes.empty(), !r.joined) << r.height;
    for (const RowRoute& rr : run.routes)
      for (const Wire& w : rr.route.wires)
        for (const Point p : {w.a, w.b}) EXPECT_LE(std::abs(p.y - 10 * ROWS_MM), 2'500'000) << r.height;
    // The same pair routed on the open world: joined either way.
    const World world = build_route_world(c.e.b, {50'000, 300'000, 600'000, 300'000, 300'000});
    Router router = Router::make(c.e.b, c.connectivity, world, c.jobs,
                                 SearchCosts::make(world.grid.layers, world.grid.pitch), 0b1, {},
                                 nullptr, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    first_pass(router, [](std::uint64_t, std::uint64_t, std::uint64_t) {});
    const std::size_t a = c.e.net("A");
    for (std::size_t j = 0; j < router.jobs.size(); ++j)
      if (router.jobs[j].net == a) {
        EXPECT_EQ(open_joins(router, j), 0u) << r.height;
      }
  }
}

}  // namespace
}  // namespace kv_route
