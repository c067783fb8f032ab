// Pin planning: pad positions under a new placement, the crossing test, the exhaustive
// search and the heuristic, the cases that give no plan, and the 20,000 bound.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "kv-board/board.hpp"
#include "kv-place/order.hpp"
#include "kv-place/pins.hpp"

namespace kv_place {
namespace {

using kv_circuit::PinPlanRequest;
using kv_circuit::PlanSignal;

TEST(PinHelpers, MeansDistanceSumsAndNames) {
  std::map<PinKey, PointSum> sums;
  sums[{"U1", "1"}] = {3, 3, 3};  // (0, 0), (2, 0), (1, 3)
  sums[{"A1", "2"}] = {4, -2, 2};
  const auto means = point_means(std::move(sums));
  ASSERT_EQ(means.size(), 2u);
  EXPECT_EQ(means[0], (PointMean{{"A1", "2"}, {2, -1}}));
  EXPECT_EQ(means[1], (PointMean{{"U1", "1"}, {1, 1}}));
  EXPECT_TRUE(point_means({}).empty());

  const std::vector<std::vector<Pt>> candidates = {{{0, 0}, {3, 0}}, {}, {{1, 1}}};
  const std::vector<std::vector<Pt>> targets = {{{3, 4}, {0, 1}}, {{1, 1}}, {}};
  const auto sums2 = candidate_distance_sums(0, 3, candidates, targets);
  ASSERT_EQ(sums2.size(), 3u);
  EXPECT_DOUBLE_EQ(sums2[0][0], 6.0);
  EXPECT_DOUBLE_EQ(sums2[0][1], 4.0 + std::sqrt(10.0));
  EXPECT_TRUE(sums2[1].empty());
  EXPECT_EQ(sums2[2], std::vector<double>{0.0});
  EXPECT_EQ(candidate_distance_sums(1, 3, candidates, targets).size(), 2u);

  std::vector<PlanSignal> signals(2);
  signals[0].candidates = {{"5", "PA5"}, {"7", "PA7"}};
  EXPECT_EQ(candidate_names(signals), (std::vector<std::vector<std::string>>{{"PA5", "PA7"}, {}}));
}

TEST(PinHelpers, Orders) {
  std::vector<std::size_t> signals = {0, 1, 2, 3};
  const std::size_t counts[] = {3, 1, 3, 0};
  fewest_candidates_first(counts, signals);
  EXPECT_EQ(signals, (std::vector<std::size_t>{3, 1, 0, 2}));
  std::vector<std::size_t> cands = {0, 1, 2, 3};
  const double costs[] = {2.0, 0.0, -0.0, 1.0};
  cheapest_candidate_first(costs, cands);
  EXPECT_EQ(cands, (std::vector<std::size_t>{2, 1, 3, 0}));
}

TEST(PinHelpers, WiresCrossOnlyStrictly) {
  struct Row {
    Pt t1, p1, t2, p2;
    bool cross;
  };
  const Row rows[] = {
      {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true},
      {{0, 0}, {10, 10}, {5, 5}, {10, 0}, false},   // an end on the other wire
      {{0, 0}, {10, 0}, {5, 0}, {20, 0}, false},    // collinear
      {{0, 0}, {1, 1}, {0, 10}, {10, 0}, false},    // short of the other wire
      {{0, 0}, {10, 0}, {0, 5}, {10, 5}, false},    // parallel
  };
  for (const Row& r : rows) {
    EXPECT_EQ(wires_cross(r.t1, r.p1, r.t2, r.p2), r.cross);
    EXPECT_EQ(wires_cross(r.t2, r.p2, r.t1, r.p1), r.cross);
  }
}

// The planned part "U1" with its pins at the given places and the peers on "J1".
struct Problem {
  PinPositions positions;
  PinPlanRequest request;
  void pin(const std::string& number, Pt at) { positions[{"U1", number}] = at; }
  void peer(const std::string& number, Pt at) { positions[{"J1", number}] = at; }
  void signal(std::vector<std::string> candidates, std::vector<std::string> peers) {
    PlanSignal& s = request.signals.emplace_back();
    for (auto& c : candidates) s.candidates.push_back({c, "P" + c});
    for (auto& p : peers) s.peers.push_back({"J1", p});
  }
  Problem() { request.part = "U1"; }
};

TEST(ChoosePins, APinSomewhatWorseThatAvoidsACrossingWins) {
  // Row A's wire to pin 1 crosses row B's wire; pin 2 lies `extra` mm farther away.
  for (const auto& [extra, want] : {std::pair{2.0, std::size_t{1}}, std::pair{4.0, std::size_t{0}}}) {
    SCOPED_TRACE(extra);
    Problem p;
    p.peer("a", {0, 10});
    p.peer("b", {10, 10});
    p.pin("1", {10, 0});
    const double far = std::hypot(10.0, 10.0) + extra;
    p.pin("2", {-std::sqrt(far * far - 100), 0});
    p.pin("3", {0, 0});
    p.signal({"1", "2"}, {"a"});
    p.signal({"3"}, {"b"});
    const auto got = choose_pins(p.positions, p.request);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (std::vector<std::size_t>{want, 0}));
  }
}

TEST(ChoosePins, NoPlanWhenAPinIsUnknownNothingIsTargetedOrPinsRunOut) {
  Problem base;
  base.peer("a", {0, 10});
  base.pin("1", {0, 0});
  base.pin("2", {5, 0});
  {
    Problem p = base;
    p.signal({"1", "9"}, {"a"});  // pin 9 has no pad
    EXPECT_EQ(choose_pins(p.positions, p.request), std::nullopt);
  }
  {
    Problem p = base;
    p.signal({"1", "2"}, {"zz"});  // the peer is on no placed part
    EXPECT_EQ(choose_pins(p.positions, p.request), std::nullopt);
  }
  {
    Problem p = base;
    p.signal({"1"}, {"a"});
    p.signal({"1"}, {});
    EXPECT_EQ(choose_pins(p.positions, p.request), std::nullopt);
  }
  {
    Problem p = base;
    p.signal({"1", "2"}, {"a"});
    p.signal({}, {"a"});
    EXPECT_EQ(choose_pins(p.positions, p.request), std::nullopt);
  }
  {
    // A signal without targets takes what is left.
    Problem p = base;
    p.signal({"1", "2"}, {});
    p.signal({"1", "2"}, {"a"});
    EXPECT_EQ(choose_pins(p.positions, p.request), (std::vector<std::size_t>{1, 0}));
  }
}

// Rows of pins on a line, every row may take any of `n` pins, peers spread above.
Problem spread(std::size_t rows, std::size_t n) {
  Problem p;
  std::vector<std::string> pins;
  for (std::size_t k = 0; k < n; ++k) {
    pins.push_back(std::to_string(k));
    p.pin(pins.back(), {static_cast<double>(k), 0});
  }
  for (std::size_t r = 0; r < rows; ++r) {
    const std::string peer = "q" + std::to_string(r);
    p.peer(peer, {static_cast<double>((r * 7) % n), 8.0 + static_cast<double>(r % 3)});
    p.signal(pins, {peer});
  }
  return p;
}

PinSearch search_of(const Problem& p) {
  PinSearch s;
  for (const PlanSignal& sig : p.request.signals) {
    auto& pts = s.points.emplace_back();
    auto& nums = s.numbers.emplace_back();
    std::vector<Pt> targets;
    for (const auto& c : sig.candidates) {
      pts.push_back(p.positions.at({"U1", c.number}));
      nums.push_back(c.number);
    }
    for (const auto& peer : sig.peers) targets.push_back(p.positions.at({"J1", peer.number}));
    s.targets.push_back(targets.empty() ? std::nullopt : std::optional<Pt>(targets[0]));
    auto& costs = s.costs.emplace_back();
    for (const Pt& c : pts) costs.push_back(targets.empty() ? 0 : std::hypot(c.x - targets[0].x, c.y - targets[0].y));
  }
  return s;
}

TEST(ChoosePins, TheBoundIsTwentyThousandCombinations) {
  PinSearch s;
  s.points = {std::vector<Pt>(100), std::vector<Pt>(200)};
  EXPECT_TRUE(pins_exhaustive(s));
  s.points = {std::vector<Pt>(100), std::vector<Pt>(210)};
  EXPECT_FALSE(pins_exhaustive(s));
  s.points = {std::vector<Pt>(100), {}, std::vector<Pt>(200)};  // an empty row counts 1
  EXPECT_TRUE(pins_exhaustive(s));
  s.points.assign(64, std::vector<Pt>(2));  // 2^64 wraps to 0
  EXPECT_FALSE(pins_exhaustive(s));
}

TEST(ChoosePins, LargeProblemsTakeTheHeuristicAndSmallOnesTheBest) {
  // 3 rows of 28 pins: 21,952 combinations.
  const Problem big = spread(3, 28);
  const PinSearch s = search_of(big);
  ASSERT_FALSE(pins_exhaustive(s));
  const auto got = choose_pins(big.positions, big.request);
  ASSERT_TRUE(got);
  EXPECT_EQ(got, heuristic_pins(s));
  EXPECT_EQ(std::set<std::size_t>(got->begin(), got->end()).size(), 3u);

  // Within the bound the search finds the least total; the heuristic is never better.
  for (std::size_t rows : {2u, 3u, 4u}) {
    SCOPED_TRACE(rows);
    const Problem small = spread(rows, 6);
    const PinSearch ss = search_of(small);
    ASSERT_TRUE(pins_exhaustive(ss));
    const auto best = search_pins(ss);
    const auto quick = heuristic_pins(ss);
    ASSERT_TRUE(best && quick);
    EXPECT_EQ(choose_pins(small.positions, small.request), best);
    EXPECT_LE(assignment_total(ss, *best), assignment_total(ss, *quick) + 1e-12);
    // Brute force over every assignment without repeats.
    double least = INFINITY;
    std::vector<std::size_t> c(rows, 0);
    for (;;) {
      if (std::set<std::size_t>(c.begin(), c.end()).size() == rows) least = std::min(least, assignment_total(ss, c));
      std::size_t i = 0;
      while (i < rows && ++c[i] == 6) c[i++] = 0;
      if (i == rows) break;
    }
    EXPECT_DOUBLE_EQ(assignment_total(ss, *best), least);
  }
}

TEST(PlanPins, PadsFollowTheNewPlacementMirroredOnTheBottom) {
  kv_board::BuiltBoard board;
  const auto pad = [&](std::string number, kv_geom::Point at) {
    kv_board::BoardPad p;
    p.number = std::move(number);
    p.position = at;
    board.pads.push_back(p);
  };
  // U1 placed at (10, 0) mm turned 90: its pads are at local (1, 0), (-1, 0) twice (a split
  // pad) and one bare hole.
  kv_board::BoardPart u1;
  u1.id = "U1";
  u1.placed = true;
  u1.transform = *kv_geom::Transform::new_(90, false, {10'000'000, 0});
  u1.pads = {0, 4};
  pad("1", u1.transform.apply({1'000'000, 0}));
  pad("2", u1.transform.apply({-1'000'000, 0}));
  pad("2", u1.transform.apply({-1'000'000, 2'000'000}));
  pad("", u1.transform.apply({0, 0}));
  kv_board::BoardPart j1;  // not placed, no row: left out
  j1.id = "J1";
  j1.pads = {4, 5};
  pad("1", {0, 0});
  kv_board::BoardPart r1;  // placed, no row: keeps its board place
  r1.id = "R1";
  r1.placed = true;
  r1.pads = {5, 6};
  pad("1", {3'500'000, -1'250'000});
  board.parts = {u1, j1, r1};

  const PinPositions kept = plan_pins(board, {});
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.at({"U1", "1"}), (Pt{10, 1}));
  EXPECT_EQ(kept.at({"U1", "2"}), (Pt{9, -1}));
  EXPECT_EQ(kept.at({"R1", "1"}), (Pt{3.5, -1.25}));
  EXPECT_FALSE(kept.contains({"J1", "1"}));

  const std::vector<PlacementRow> rows = {
      {"U1", 0, 0, 0, 0}, {"U1", 5, 5, 270, 1}, {"J1", 1, 2, 180, 0}};
  const PinPositions moved = plan_pins(board, rows);
  // Bottom at 270: x mirrored, then turned by -270 = 90.
  EXPECT_EQ(moved.at({"U1", "1"}), (Pt{5, 4}));
  EXPECT_EQ(moved.at({"U1", "2"}), (Pt{4, 6}));
  EXPECT_EQ(moved.at({"J1", "1"}), (Pt{1, 2}));
  EXPECT_EQ(moved.at({"R1", "1"}), (Pt{3.5, -1.25}));
}

}  // namespace
}  // namespace kv_place
