// Repair of open connections: candidates, windows, the repair order, a boxed-in net
// freed by the strict attempt, and attempts that do not help put back exactly.
#include "kv-route/repair.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "negotiate_fixture.hpp"

namespace kv_route {
namespace {

using namespace router_fixture;

Route ring_route(Coord lo, Coord hi, std::uint64_t island, Attach attach, std::uint32_t id = 0) {
  Route ring;
  ring.id = id;
  ring.island = island;
  ring.attach = attach;
  for (auto [p, q] : {std::pair{Point{lo, lo}, Point{hi, lo}},
                      {Point{hi, lo}, Point{hi, hi}},
                      {Point{hi, hi}, Point{lo, hi}},
                      {Point{lo, hi}, Point{lo, lo}}})
    ring.wires.push_back({0, p, q, 200'000});
  return ring;
}

TEST(RepairWindow, ClampedLocationAndGrowth) {
  struct Case {
    Point point;
    std::optional<Point> at;
    bool blockers;
    Rect window;
  };
  const std::vector<Case> cases{
      {{0, 0}, std::nullopt, false, {-2'000'000, -2'000'000, 2'000'000, 2'000'000}},
      {{0, 0}, std::nullopt, true, {-1'500'000, -1'500'000, 1'500'000, 1'500'000}},
      {{0, 0}, Point{3'000'000, -1'000'000}, true, {-1'500'000, -2'500'000, 4'500'000, 1'500'000}},
      {{0, 0}, Point{50'000'000, -9'000'000}, false,
       {-2'000'000, -8'000'000, 8'000'000, 2'000'000}},  // clamped to ±6 mm
  };
  for (const auto& c : cases) EXPECT_EQ(repair_window(c.point, c.at, c.blockers), c.window);
}

TEST(RepairOrder, HalfPerimeterThenIndex) {
  World w = hand_world(4, 4, 1);
  std::vector<NetJob> jobs;
  const Rect boxes[] = {{0, 0, 10, 10}, {0, 0, 5, 5}, {0, 0, 20, 0}, {3, 3, 8, 8}, {0, 0, 1, 1}};
  for (std::size_t i = 0; i < 5; ++i) {
    jobs.push_back(job_of(i + 1));
    jobs.back().bbox = boxes[i];
  }
  Router r = make_router(std::move(w), jobs, std::vector<std::vector<Island>>(5));
  EXPECT_EQ(repair_order(r, {0, 1, 2, 3, 4}), (std::vector<std::uint64_t>{4, 1, 3, 0, 2}));
}

TEST(RepairCandidates, OpenRecordsThenTheFirstIslandOutsideTheRoot) {
  World w = hand_world(40, 40, 1);
  const Grid g = w.grid;
  Router r = make_router(std::move(w), {job_of(1), job_of(2), job_of(3)},
                         {{pad_at(g, 1, 1), pad_at(g, 5, 1)},
                          {pad_at(g, 1, 9), pad_at(g, 5, 9), pad_at(g, 9, 9)},
                          {pad_at(g, 1, 20), pad_at(g, 9, 20)}});
  std::set<RepairKey> tried;
  // Job 0: left out, never a candidate.
  r.left_out[0] = 1;
  // Job 1: no open records; its root is island 1, so the first island outside the root's
  // group is island 0.
  r.states[1].root = 1;
  // Job 2: two open records at one point are one key.
  OpenConnection o;
  o.located = true;
  o.at = {3 * P, 20 * P};
  o.point = {9 * P, 20 * P};
  o.blockers = {7};
  r.states[2].open = {o, o};

  auto c = next_repair_candidate(r, tried);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(*c, (RepairCandidate{false, {}, 1, {1 * P, 9 * P}, {}}));
  tried.insert({c->job, c->point.x, c->point.y});
  c = next_repair_candidate(r, tried);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(*c, (RepairCandidate{true, o.at, 2, o.point, {7}}));
  tried.insert({c->job, c->point.x, c->point.y});
  EXPECT_FALSE(next_repair_candidate(r, tried).has_value());
  // Without a root: the first island that has points.
  r.states[1].root.reset();
  std::set<RepairKey> none;
  EXPECT_EQ(next_repair_candidate(r, none)->point, (Point{1 * P, 9 * P}));
}

// Net 1's first pad sits inside a ring of net 3 that joins net 3's two pads the long way,
// so net 1 is left with one join open.
Router boxed_in_router() {
  World w = hand_world(40, 40, 1);
  const Grid g = w.grid;
  Router r = make_router(std::move(w), {job_of(1), job_of(3)},
                         {{pad_at(g, 20, 20), pad_at(g, 35, 20)},
                          {pad_at(g, 15, 15), pad_at(g, 25, 25)}});
  enter_route(r, 1, ring_route(15 * P, 25 * P, 1, Attach::to_island(0)));
  r.states[1].next_id = 1;
  r.shared = false;
  add_route(r, 0);
  return r;
}

// The strict attempt rips the ring, routes net 1 out and net 3 the short way round.
TEST(Repair, StrictAttemptFreesABoxedInNet) {
  Router r = boxed_in_router();
  ASSERT_EQ(open_joins(r, 1), 0u);
  ASSERT_EQ(open_joins(r, 0), 1u);

  ::setenv("KV_ROUTE_DEBUG", "1", 1);
  ::testing::internal::CaptureStderr();
  std::vector<std::uint64_t> progress;
  const bool cut = repair_pass(
      r, FAR, std::chrono::seconds(5),
      [&](std::uint64_t, std::uint64_t done, std::uint64_t) { progress.push_back(done); });
  const std::string log = ::testing::internal::GetCapturedStderr();
  ::unsetenv("KV_ROUTE_DEBUG");
  EXPECT_EQ(log, "  repair N1: 1 \u2192 0 left\n");
  EXPECT_FALSE(cut);
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(open_total(r), 0u);
  EXPECT_TRUE(find_conflicts(r).empty());
  for (std::size_t j = 0; j < 2; ++j) EXPECT_EQ(open_joins(r, j), joins_by_union_find(r, j));
  EXPECT_EQ(r.phase_deadline, r.deadline);
  EXPECT_FALSE(r.shared);
}

// Net 1's far pad is walled in by a left-out net, so no attempt can help: net 3's route in
// the window is ripped and routed again, and everything is put back. The strict attempt
// alone leaves the world byte for byte as it was; the whole pass gives every state back.
TEST(Repair, AttemptsThatDoNotHelpAreUndoneExactly) {
  World w = hand_world(60, 60, 1);
  const Grid g = w.grid;
  Router r = make_router(std::move(w), {job_of(1), job_of(3), job_of(5)},
                         {{pad_at(g, 5, 30), pad_at(g, 30, 30)},
                          {pad_at(g, 12, 5), pad_at(g, 12, 55)},
                          {}});
  enter_route(r, 2, ring_route(20 * P, 40 * P, 0, Attach::to_pour()));
  r.left_out[2] = 1;
  r.shared = false;
  add_route(r, 1);  // net 3 straight down x = 15, across net 1's way
  add_route(r, 0);
  ASSERT_EQ(open_joins(r, 0), 1u);
  ASSERT_EQ(open_joins(r, 1), 0u);
  const auto states = r.states;
  const auto cells = r.world.routes;
  EXPECT_FALSE(repair_routes(r, 0, Rect{0, 0, 60 * P, 60 * P}, FAR, false));
  EXPECT_EQ(r.states, states);
  EXPECT_TRUE(r.world.routes == cells);
  EXPECT_FALSE(r.shared);

  ::setenv("KV_ROUTE_DEBUG", "1", 1);
  ::testing::internal::CaptureStderr();
  repair_pass(r, FAR, std::chrono::seconds(2), nullptr);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ::unsetenv("KV_ROUTE_DEBUG");
  // The shared attempt's negotiation writes its own lines first.
  const std::string line = "\n  repair N1: 1 \u2192 1 left (undone)\n";
  ASSERT_GE(log.size(), line.size());
  EXPECT_EQ(log.substr(log.size() - line.size()), line) << log;
  EXPECT_EQ(r.states, states);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    ASSERT_EQ(r.world.routes[i].net, cells[i].net) << i;
    ASSERT_EQ(r.world.routes[i].code, cells[i].code) << i;
  }
}

// The pass tells when a deadline may have cut it short: its own deadline come, or an
// attempt that ran to halfway to its deadline (5 s, on a clock that moves 3 s at each read).
TEST(Repair, PassTellsWhenADeadlineMayHaveCutItShort) {
  struct Row {
    const char* why;
    bool past_deadline;
    bool moving_clock;
    bool cut;
  };
  const Row rows[] = {{"far from every deadline", false, false, false},
                      {"the pass's deadline come", true, false, true},
                      {"an attempt ran halfway to its deadline", false, true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    Router r = boxed_in_router();
    ASSERT_EQ(open_joins(r, 0), 1u);
    const auto start = std::chrono::steady_clock::now();
    auto at = start;
    if (row.moving_clock) {
      r.clock = [&] { return at += std::chrono::seconds(3); };
    }
    const auto deadline = row.past_deadline ? start - std::chrono::seconds(1) : FAR;
    EXPECT_EQ(repair_pass(r, deadline, std::chrono::seconds(5), nullptr), row.cut);
  }
}

// A window that reaches no other net's route changes nothing and keeps nothing.
TEST(Repair, EmptyWindowIsNotKept) {
  World w = hand_world(40, 40, 1);
  const Grid g = w.grid;
  Router r = make_router(std::move(w), {job_of(1)}, {{pad_at(g, 5, 5), pad_at(g, 30, 30)}});
  const auto states = r.states;
  EXPECT_FALSE(repair_routes(r, 0, Rect{0, 0, 40 * P, 40 * P}, FAR, false));
  EXPECT_FALSE(repair_routes(r, 0, Rect{0, 0, 40 * P, 40 * P}, FAR, true));
  EXPECT_EQ(r.states, states);
}

}  // namespace
}  // namespace kv_route
