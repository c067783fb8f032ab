#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>

#include "kv-place/anneal.hpp"
#include "kv-place/tests/state_invariants.hpp"
#include "kv-place/tests/tiny_model.hpp"

namespace kv_place {
namespace {

using testing::chip;
using testing::TinyModel;

// ---- the generator (expected values from tests/data/place_rng.py) ----

TEST(PlaceRng, StartGeneratorsMatchThePublishedSequences) {
  struct Row {
    std::uint64_t seed;
    std::uint64_t start;
    std::array<std::uint64_t, 4> words;
    std::array<std::uint64_t, 4> outputs;
  };
  const std::vector<Row> rows = {
      {1, 0,
       {0x910a2dec89025cc1, 0xbeeb8da1658eec67, 0xf893a2eefb32555e, 0x71c18690ee42c90b},
       {0xb3f2af6d0fc710c5, 0x853b559647364cea, 0x92f89756082a4514, 0x642e1c7bc266a3a7}},
      {1, 1,
       {0x6078bf180ff8632f, 0xd11f5a75f7215b2a, 0x44a8d3980c1c4143, 0x322c5e079a6ed5e2},
       {0x41735e386e83315a, 0xb6549e035b28aa96, 0xcad9afa49d1106c0, 0x2966dc27f696ddbe}},
      // The same start seed reached directly, with the wrap-around.
      {1 + 0xD1B54A32D192ED03ULL, 0,
       {0x6078bf180ff8632f, 0xd11f5a75f7215b2a, 0x44a8d3980c1c4143, 0x322c5e079a6ed5e2},
       {0x41735e386e83315a, 0xb6549e035b28aa96, 0xcad9afa49d1106c0, 0x2966dc27f696ddbe}},
  };
  for (const Row& r : rows) {
    PlaceRng rng = seed_start_generator(r.seed, r.start);
    EXPECT_EQ((std::array<std::uint64_t, 4>{rng.s[0], rng.s[1], rng.s[2], rng.s[3]}), r.words);
    for (std::uint64_t out : r.outputs) EXPECT_EQ(rng.next(), out);
  }
  PlaceRng a = seed_start_generator(1, 0);
  EXPECT_DOUBLE_EQ(a.uniform(), 0.7029218331588505);
  EXPECT_EQ(a.index(10), 5u);
  PlaceRng b = seed_start_generator(1, 1);
  EXPECT_DOUBLE_EQ(b.uniform(), 0.2556666267178229);
  EXPECT_EQ(b.index(10), 7u);
  // Start 2 of seed 1 wraps: 1 + 2 * 0xD1B54A32D192ED03 mod 2^64.
  EXPECT_EQ(seed_start_generator(1, 2), seed_start_generator(0xA36A9465A325DA07ULL, 0));
}

// ---- poses ----

TEST(SnapPose, ClampsTheBoxCentreThenSnapsToTheGridAndTheNanometre) {
  TinyModel t(40, 30);
  t.model.option_value = 0.3;
  t.part(chip(4, 2));
  State s(t.model, t.lone_units());
  struct Row {
    UnitPose in;
    UnitPose out;
  };
  const std::vector<Row> rows = {
      {{10.14, 5.16, 0}, {10.2, 5.1, 0}},     // nearest multiples of 0.3
      {{10.0, 5.0, 0}, {9.9, 5.1, 0}},
      {{-3, 40, 0}, {0, 30, 0}},              // centre clamped into the board box
      {{41.0, -0.2, 0}, {39.9, 0, 0}},        // 40 is no multiple of 0.3: 39.9
  };
  for (const Row& r : rows) {
    const UnitPose p = snap_pose(s, 0, r.in);
    EXPECT_DOUBLE_EQ(p.x, r.out.x);
    EXPECT_DOUBLE_EQ(p.y, r.out.y);
    EXPECT_EQ(p.x, std::round(p.x * 1e6) / 1e6);
  }
}

TEST(PolishSteps, DistancesFollowTheGrid) {
  EXPECT_EQ(polish_steps(1.0), (std::vector<double>{8, 4, 2, 1}));
  EXPECT_EQ(polish_steps(0.05), (std::vector<double>{8, 4, 2, 1, 0.5, 0.25, 0.1, 0.05}));
  EXPECT_EQ(polish_steps(0.3), (std::vector<double>{8.1, 3.9, 2.1, 0.9, 0.6, 0.3}));
}

// ---- proposals ----

struct Pair {
  TinyModel t{60, 40};
  std::size_t a;
  std::size_t b;
  Pair() {
    a = t.part(chip(2, 1));
    b = t.part(chip(2, 1));
    t.net({{a, 0}, {b, 1}});
  }
};

TEST(ProposeMove, EmptyForAnUnplacedUnitAndAKeptUnitShiftsAtMostThreeMillimetres) {
  Pair p;
  p.t.model.parts[p.a].keep = true;
  p.t.model.parts[p.a].existing = {20, 20};
  p.t.model.parts[p.a].existing_side = 0;
  State s(p.t.model, p.t.lone_units());
  s.set_unit_pose(0, UnitPose{20, 20, 0});
  s.refresh_unit(0);
  const std::vector<std::size_t> list{0, 1};
  PlaceRng rng = seed_start_generator(5, 0);
  std::size_t shifts = 0;
  for (int k = 0; k < 2000; ++k) {
    const std::vector<Move> m = propose_move(s, rng, list, 25.0);
    for (const Move& mv : m) {
      EXPECT_EQ(mv.unit, 0u);  // unit 1 has no pose; a kept unit never swaps
      EXPECT_LE(std::abs(mv.x - 20), 3.0 + 1e-9);
      EXPECT_LE(std::abs(mv.y - 20), 3.0 + 1e-9);
      ++shifts;
    }
  }
  EXPECT_GT(shifts, 600u);
}

// ---- trials ----

TEST(TryMoves, RejectionsAndRefusalsLeaveTheStateAsItWas) {
  Pair p;
  State s(p.t.model, p.t.lone_units());
  s.set_unit_pose(0, UnitPose{10, 10, 0});
  s.refresh_unit(0);
  s.set_unit_pose(1, UnitPose{14, 10, 0});
  s.refresh_unit(1);
  s.recompute_costs();
  const auto poses = s.unit_poses;
  const double net = s.total_net_cost;
  PlaceRng rng = seed_start_generator(1, 0);
  const PlaceRng before = rng;
  // Onto the other part, overlaps refused: refused before any pricing, no draw.
  const Move onto{0, 14, 10, 0};
  EXPECT_EQ(try_moves(s, {&onto, 1}, 10.0, false, 0, false, rng), TrialResult::Refused);
  EXPECT_EQ(s.unit_poses, poses);
  // Far away, at T = 0: rejected without a draw, everything restored.
  const Move away{0, 40, 30, 0};
  EXPECT_EQ(try_moves(s, {&away, 1}, 0.0, false, 0, false, rng), TrialResult::Rejected);
  EXPECT_EQ(rng, before);
  EXPECT_EQ(s.unit_poses, poses);
  EXPECT_NEAR(s.total_net_cost, net, 1e-12);
  EXPECT_EQ(testing::state_breach(s), std::nullopt);
  // Greedy: the same move is rejected without a draw whatever the temperature.
  EXPECT_EQ(try_moves(s, {&away, 1}, 1e9, false, 0, true, rng), TrialResult::Rejected);
  EXPECT_EQ(rng, before);
  // Uphill at T > 0 draws once.
  try_moves(s, {&away, 1}, 1e-3, false, 0, false, rng);
  PlaceRng once = before;
  once.next();
  EXPECT_EQ(rng, once);
  // Closer: accepted, the index and the costs follow.
  const Move closer{0, 11, 10, 0};
  EXPECT_EQ(try_moves(s, {&closer, 1}, 0.0, false, 0, true, rng), TrialResult::Accepted);
  EXPECT_EQ(s.unit_poses[0], (UnitPose{11, 10, 0}));
  EXPECT_EQ(testing::state_breach(s), std::nullopt);
}

// ---- the annealing pass ----

TEST(AnnealPlacement, NoMovableUnitDoesNothing) {
  Pair p;
  State s(p.t.model, p.t.lone_units());
  PlaceRng rng = seed_start_generator(1, 0);
  int reports = 0;
  const AnnealOutcome out = anneal_placement(s, rng, {}, {}, [&](double) { ++reports; });
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (AnnealStats{0, 0, false}));
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(rng, seed_start_generator(1, 0));
}

State placed_pair(Pair& p) {
  State s(p.t.model, p.t.lone_units());
  s.set_unit_pose(0, UnitPose{10, 10, 0});
  s.refresh_unit(0);
  s.set_unit_pose(1, UnitPose{40, 30, 0});
  s.refresh_unit(1);
  s.recompute_costs();
  return s;
}

TEST(AnnealPlacement, StopsAtAPassedDeadlineAndOnCancelAfterTheWarmUp) {
  Pair p;
  {
    State s = placed_pair(p);
    PlaceRng rng = seed_start_generator(1, 0);
    PlaceStop late;
    late.deadline = std::chrono::steady_clock::now();
    const AnnealOutcome out = anneal_placement(s, rng, {1.0, 0.1, 0.03, 0.55, false}, late, [](double) {});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (AnnealStats{0, 0, true}));
    EXPECT_NE(rng, seed_start_generator(1, 0));  // the warm-up still ran
    EXPECT_EQ(testing::state_breach(s), std::nullopt);
  }
  {
    State s = placed_pair(p);
    PlaceRng rng = seed_start_generator(1, 0);
    const std::atomic<bool> cancel{true};
    const PlaceStop stop{&cancel, std::nullopt};
    EXPECT_FALSE(anneal_placement(s, rng, {}, stop, [](double) {}));
    EXPECT_NE(rng, seed_start_generator(1, 0));
  }
}

TEST(AnnealPlacement, APassBringsConnectedPartsTogetherAndReportsUpToTheEnd) {
  Pair p;
  State s = placed_pair(p);
  const double before = s.total_net_cost;
  PlaceRng rng = seed_start_generator(3, 0);
  std::vector<double> reports;
  const AnnealOutcome out = anneal_placement(s, rng, {1.0, 0.1, 0.1, 0.75, true}, {}, [&](double f) { reports.push_back(f); });
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->time_limited);
  EXPECT_GT(out->moves, 0u);
  EXPECT_LT(s.total_net_cost, before / 4);
  ASSERT_FALSE(reports.empty());
  EXPECT_DOUBLE_EQ(reports.front(), 1.0 / 150);
  EXPECT_LE(reports.back(), 1.0);
  EXPECT_EQ(testing::state_breach(s), std::nullopt);
  // With overlaps allowed the pass runs at least 100 steps.
  State again = placed_pair(p);
  reports.clear();
  ASSERT_TRUE(anneal_placement(again, rng, {1.0, 0.1, 0.03, 0.55, false}, {}, [&](double f) { reports.push_back(f); }));
  EXPECT_GE(reports.size(), 100u);
  EXPECT_LE(reports.size(), 150u);
}

// ---- the polish ----

TEST(PolishPlacement, KeptUnitsGoBackNearestFirstWhereTheirSpotIsFree) {
  TinyModel t(60, 40);
  const std::size_t a = t.part(chip(2, 1));
  const std::size_t b = t.part(chip(2, 1));
  const std::size_t c = t.part(chip(2, 1));
  for (std::size_t k : {a, b}) {
    t.model.parts[k].keep = true;
    t.model.parts[k].existing = {20, 20};
    t.model.parts[k].existing_side = 0;
  }
  t.net({{a, 0}, {c, 0}});
  State s(t.model, t.lone_units());
  // Both want (20, 20); a stands nearer to it and wins, b stays; the cost is not asked.
  s.set_unit_pose(0, UnitPose{21, 20, 0});
  s.set_unit_pose(1, UnitPose{20, 22.5, 0});
  s.set_unit_pose(2, UnitPose{50, 20, 0});
  for (std::size_t u = 0; u < 3; ++u) s.refresh_unit(u);
  s.recompute_costs();
  return_kept_units(s);
  EXPECT_EQ(s.unit_poses[0], (UnitPose{20, 20, 0}));
  EXPECT_EQ(s.unit_poses[1], (UnitPose{20, 22.5, 0}));
  EXPECT_EQ(testing::state_breach(s), std::nullopt);
}

TEST(PolishPlacement, ADescentThatNeverOverlapsAndEndsAtADeadlineWithoutPhaseThree) {
  Pair p;
  p.t.model.parts[p.a].keep = true;
  p.t.model.parts[p.a].existing = {10, 10};
  p.t.model.parts[p.a].existing_side = 0;
  {
    State s = placed_pair(p);
    s.set_unit_pose(0, UnitPose{12, 10, 0});
    s.refresh_unit(0);
    s.recompute_costs();
    PlaceRng rng = seed_start_generator(1, 0);
    const PlaceRng before = rng;
    const AnnealOutcome out = polish_placement(s, rng, {});
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->time_limited);
    EXPECT_GT(out->accepted, 0u);
    EXPECT_EQ(rng, before);  // greedy trials never draw
    EXPECT_EQ(s.unit_poses[0], (UnitPose{10, 10, 0}));  // the kept unit went home
    EXPECT_TRUE(s.unit_legal(1, *s.unit_poses[1], [](std::size_t u) { return u == 1; }));
    EXPECT_EQ(testing::state_breach(s), std::nullopt);
  }
  {
    State s = placed_pair(p);
    s.set_unit_pose(0, UnitPose{12, 10, 0});
    s.refresh_unit(0);
    s.recompute_costs();
    PlaceRng rng = seed_start_generator(1, 0);
    PlaceStop late;
    late.deadline = std::chrono::steady_clock::now();
    const AnnealOutcome out = polish_placement(s, rng, late);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (AnnealStats{0, 0, true}));
    EXPECT_EQ(s.unit_poses[0], (UnitPose{12, 10, 0}));  // no phase 3
  }
}

}  // namespace
}  // namespace kv_place
