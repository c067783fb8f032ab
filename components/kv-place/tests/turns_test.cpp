// Leg crossings, half turns, splitting units, relaxing fixed constraints and the report's
// state queries.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "kv-geom/point.hpp"
#include "kv-place/state.hpp"
#include "kv-place/tests/tiny_model.hpp"

namespace kv_place {
namespace {

using testing::chip;
using testing::TinyModel;
using testing::with_orientations;

AssemblyMember turns_member(std::size_t part) {
  AssemblyMember m;
  m.part = part;
  return m;
}

Constraint turns_make(ConstraintRule rule, ConstraintSource::Kind source = ConstraintSource::Kind::Design) {
  Constraint c;
  c.rule = std::move(rule);
  c.source.kind = source;
  return c;
}

// Four one-pad parts: legs 0 -> 1 and 2 -> 3.
struct Legs {
  TinyModel t{40, 40};
  std::size_t p[4] = {};
  std::array<Leg, 2> legs;
  Legs() {
    for (std::size_t& q : p) q = t.part(chip(1, 1, 1));
    legs[0] = {p[0], 0, {{p[1], 0}}};
    legs[1] = {p[2], 0, {{p[3], 0}}};
  }
};

TEST(CountCrossings, Table) {
  struct Row {
    const char* name;
    Pt at[4];
    std::optional<std::uint64_t> count;
  };
  const Row rows[] = {
      {"an X", {{0, 0}, {10, 10}, {0, 10}, {10, 0}}, 1},
      {"parallel", {{0, 0}, {10, 0}, {0, 5}, {10, 5}}, 0},
      {"shared end", {{0, 0}, {10, 10}, {0, 10}, {10, 10}}, 0},
      {"end on the other leg", {{0, 0}, {10, 10}, {0, 10}, {5, 5}}, 0},
      {"collinear", {{0, 0}, {10, 0}, {5, 0}, {15, 0}}, 0},
  };
  for (const Row& r : rows) {
    Legs l;
    State s(l.t.model, l.t.lone_units());
    for (std::size_t i = 0; i < 4; ++i) s.place(l.p[i], {r.at[i].x, r.at[i].y, 0});
    EXPECT_EQ(s.count_crossings(l.legs, false, 0, false), r.count) << r.name;
  }
  Legs l;
  State s(l.t.model, l.t.lone_units());
  s.place(l.p[1], {10, 10, 0});
  s.place(l.p[2], {0, 10, 0});
  s.place(l.p[3], {10, 0, 0});
  EXPECT_FALSE(s.count_crossings(l.legs, false, 0, false));  // a leg's own part off the board
  s.place(l.p[0], {0, 0, 0});
  s.lift(l.p[3]);
  EXPECT_FALSE(s.count_crossings(l.legs, false, 0, false));  // a leg without a placed target
}

TEST(CountCrossings, NearestTargetAndOnwardSegments) {
  TinyModel t(40, 40);
  std::size_t q[5];
  for (std::size_t& x : q) x = t.part(chip(1, 1, 1));
  PlacePart pass = chip(2, 1);  // pins at (-0.6, 0) and (0.6, 0)
  with_orientations(pass, {{0, 0}, {180, 0}});
  const std::size_t p = t.part(pass);
  State s(t.model, t.lone_units());
  s.place(q[0], {0, 0, 0});
  s.place(q[1], {10, 10, 0});
  s.place(q[2], {1, 9, 0});  // nearer target of leg 0
  s.place(q[3], {0, 10, 0});
  s.place(q[4], {10, 0, 0});
  std::array<Leg, 2> legs{Leg{q[0], 0, {{q[1], 0}, {q[2], 0}}}, Leg{q[3], 0, {{q[4], 0}}}};
  EXPECT_EQ(s.count_crossings(legs, false, 0, false), 0u);
  // Leg 0 leads through the pass-through part to q[1]; leg 1 runs straight across.
  s.place(p, {5, 0, 0});
  legs[0].targets = {{p, 0}, {q[1], 0}};
  legs[1] = Leg{q[3], 0, {{q[4], 0}}};
  // Leg 0: (0,0) -> (4.4, 0) then onward (4.4, 0) -> (10, 10), which crosses leg 1.
  EXPECT_EQ(s.count_crossings(legs, true, p, false), 1u);
  // Without the alternative the nearest of all targets is taken: (4.4, 0), no crossing.
  EXPECT_EQ(s.count_crossings(legs, false, p, false), 0u);
}

TEST(CountCrossings, TwoCrossingsCostForty) {
  TinyModel t(40, 40);
  const std::size_t a = t.part(chip(1, 1, 1)), b = t.part(chip(1, 1, 1));
  const std::size_t c = t.part(chip(1, 1, 1)), d = t.part(chip(1, 1, 1));
  const std::size_t p = t.part(chip(2, 1));
  CrossingRule r;
  r.legs = {Leg{a, 0, {{p, 0}, {b, 0}}}, Leg{c, 0, {{d, 0}}}};
  r.part = p;
  t.model.constraints = {turns_make(r, ConstraintSource::Kind::Circuit)};
  State s(t.model, t.lone_units());
  s.place(a, {0, 0, 0});
  s.place(b, {-2, 4, 0});
  s.place(c, {3, 6, 0});
  s.place(d, {3, -4, 0});
  s.place(p, {5, 0, 0});
  // Leg 0 runs (0, 0) -> (4.4, 0) and on to (-2, 4); leg 1 runs down x = 3 and crosses
  // both. Turned, the pass-through pin moves to (5.6, 0): still two.
  EXPECT_EQ(s.count_crossings(r.legs, true, p, false), 2u);
  EXPECT_EQ(s.count_crossings(r.legs, true, p, true), 2u);
  s.recompute_costs();
  EXPECT_DOUBLE_EQ(s.constraint_penalty(0), 40);
  // Leg 1 moved between the two pins: plain 0, turned 2; the smaller counts.
  s.place(c, {5.2, 6, 0});
  s.place(d, {5.2, -4, 0});
  EXPECT_EQ(s.count_crossings(r.legs, true, p, false), 0u);
  EXPECT_EQ(s.count_crossings(r.legs, true, p, true), 2u);
  EXPECT_EQ(s.constraint_error(s.constraints[0])->value, 0);
}

// The count against kv-geom's exact segment test on whole-millimetre points taken to
// nanometres (checked once against a count that took touching segments as crossing).
TEST(CountCrossings, AgreesWithExactSegmentTests) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> coord(0, 12);
  Legs l;
  State s(l.t.model, l.t.lone_units());
  std::size_t crossed = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    Pt at[4];
    for (Pt& a : at) a = {static_cast<double>(coord(rng)), static_cast<double>(coord(rng))};
    for (std::size_t i = 0; i < 4; ++i) s.place(l.p[i], {at[i].x, at[i].y, 0});
    const auto nm = [](Pt a) {
      return kv_geom::Point{static_cast<kv_geom::Coord>(a.x) * 1'000'000,
                            static_cast<kv_geom::Coord>(a.y) * 1'000'000};
    };
    const kv_geom::Segment s0{nm(at[0]), nm(at[1])}, s1{nm(at[2]), nm(at[3])};
    const bool exact = kv_geom::Segment::intersection_kind(s0, s1) == kv_geom::SegmentIntersection::Cross;
    crossed += exact;
    ASSERT_EQ(s.count_crossings(l.legs, false, 0, false), exact ? 1u : 0u) << trial;
  }
  EXPECT_GT(crossed, 300u);
}

// ---- half turns ----

struct Tangle {
  TinyModel t{40, 40};
  std::size_t a = 0, b = 0, p = 0;
  Tangle() {
    a = t.part(chip(1, 1, 1));
    b = t.part(chip(1, 1, 1));
    PlacePart pass = chip(2, 1);
    pass.base.legend_boxes = {{1, -0.5, 3, 0.5}};
    with_orientations(pass, {{0, 0}, {180, 0}});
    p = t.part(pass);
    CrossingRule r;
    r.legs = {Leg{a, 0, {{p, 0}}}, Leg{b, 0, {{p, 1}}}};
    r.part = p;
    t.model.constraints = {turns_make(r, ConstraintSource::Kind::Circuit)};
  }
  // Legs (11, 14) -> (9.4, 10) and (9, 14) -> (10.6, 10) cross; turned they do not.
  void stand(State& s) const {
    s.place(a, {11, 14, 0});
    s.place(b, {9, 14, 0});
    s.place(p, {10, 10, 0});
    s.recompute_costs();
  }
};

TEST(HalfTurns, ATurnThatRemovesACrossingIsKept) {
  Tangle g;
  State s(g.t.model, g.t.lone_units());
  g.stand(s);
  EXPECT_EQ(s.constraint_error(s.constraints[0])->value, 0);  // the smaller of 1 and 0
  EXPECT_EQ(s.count_crossings(std::get<CrossingRule>(s.constraints[0].rule).legs, true, g.p, false), 1u);
  s.untangle_by_half_turns();
  EXPECT_EQ(s.poses[g.p], (Pose{10, 10, 1}));
  EXPECT_EQ(s.count_crossings(std::get<CrossingRule>(s.constraints[0].rule).legs, true, g.p, false), 0u);
  EXPECT_EQ(s.bins.part_cells[g.p], s.bins.range(s.extent_at(g.p, {10, 10, 1})));
}

TEST(HalfTurns, AnIllegalTurnIsPutBackAndNothingIsRecomputed) {
  Tangle g;
  const std::size_t q = g.t.part(chip(2, 1));
  State s(g.t.model, g.t.lone_units());
  g.stand(s);
  s.place(q, {7, 10, 0});  // under the turned legend box (7..9)
  const PartBins bins = s.bins;
  s.total_net_cost = 123;  // a recompute would reset it
  s.untangle_by_half_turns();
  EXPECT_EQ(s.poses[g.p], (Pose{10, 10, 0}));
  EXPECT_EQ(s.bins.part_cells, bins.part_cells);
  EXPECT_EQ(s.total_net_cost, 123);
}

TEST(HalfTurns, NoNamedPartOrNoSameSideTurnLeavesThePart) {
  Tangle g;
  std::get<CrossingRule>(g.t.model.constraints[0].rule).part.reset();
  State s(g.t.model, g.t.lone_units());
  g.stand(s);
  s.untangle_by_half_turns();
  EXPECT_EQ(s.poses[g.p], (Pose{10, 10, 0}));

  Tangle h;
  with_orientations(h.t.model.parts[h.p], {{90, 1}, {270, 0}});
  State s2(h.t.model, h.t.lone_units());
  s2.place(h.a, {11, 14, 0});
  s2.place(h.b, {9, 14, 0});
  s2.place(h.p, {10, 10, 0});
  s2.untangle_by_half_turns();
  EXPECT_EQ(s2.poses[h.p], (Pose{10, 10, 0}));
}

// ---- splitting ----

TEST(SplitUnits, SplitsPickedUnitsWhereTheirPartsStand) {
  TinyModel t(40, 30);
  PlacePart p = chip(2, 1);
  with_orientations(p, {{0, 0}, {90, 0}});
  const std::size_t a = t.part(p), b = t.part(p), c = t.part(p), d = t.part(p);
  p.edge_rule = EdgeRule{std::nullopt, std::nullopt, false, SIDE_TOP};
  const std::size_t e = t.part(p);
  // Part c can stand at 180, which no unit of its own offers.
  t.model.parts[c].variants.push_back(orient_variant(t.model.parts[c].base, SIDE_NONE, 180, false));
  t.net({{a, 0}, {d, 0}});
  PlaceUnit big = make_placement_unit(t.model, {turns_member(a), turns_member(e), turns_member(b), turns_member(c)});
  ASSERT_EQ(big.anchor, 1u);
  big.choices = {{{{0, 0, 0}, {0, 3, 0}, {0, 6, 0}, {0, 9, 0}}, {}}};
  PlaceUnit lone = make_placement_unit(t.model, {turns_member(d)});
  State s(t.model, {big, lone});
  s.set_unit_pose(0, UnitPose{5, 5, 0});
  s.refresh_unit(0);
  s.set_unit_pose(1, UnitPose{20, 20, 1});
  s.refresh_unit(1);
  s.lift(b);
  s.place(c, {14, 5, 2});
  s.unit_held = {true, true};
  std::vector<std::size_t> asked;
  const auto pick = [&](std::size_t u) {
    asked.push_back(u);
    return true;
  };
  const std::vector<Constraint> fresh = {turns_make(StayRule{a, 0, 0})};
  s.split_units(pick, fresh);
  EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1}));
  ASSERT_EQ(s.units.size(), 5u);
  EXPECT_EQ(s.unit_poses[0], (UnitPose{5, 5, 0}));
  EXPECT_EQ(s.unit_poses[1], (UnitPose{8, 5, 0}));
  EXPECT_FALSE(s.unit_poses[2]);  // b had lost its pose
  EXPECT_EQ(s.unit_poses[3], (UnitPose{14, 5, 2}));
  EXPECT_EQ(s.units[3].choices.back().entries, (std::vector<ChoiceEntry>{{2, 0, 0}}));
  EXPECT_EQ(s.units[3].choices.back().box, t.model.parts[c].variants[2].courtyard);
  EXPECT_EQ(s.unit_poses[4], (UnitPose{20, 20, 1}));  // the one-member unit unchanged
  EXPECT_EQ(s.unit_edges, (std::vector<std::uint8_t>{4, SIDE_TOP, 4, 4, 4}));
  EXPECT_TRUE(s.units[1].edge_rule);
  EXPECT_FALSE(s.units[0].edge_rule);
  EXPECT_EQ(s.units[0].anchor, 1u);
  EXPECT_EQ(s.unit_held, (std::vector<bool>(5, false)));
  EXPECT_EQ(s.unit_of_part[c], 3u);
  EXPECT_EQ(s.unit_of_part[d], 4u);
  EXPECT_EQ(s.constraints, fresh);
  EXPECT_EQ(s.unit_constraints[0], std::vector<std::size_t>{0});
  State fresh_state = s;
  fresh_state.recompute_costs();
  EXPECT_EQ(s.total_net_cost, fresh_state.total_net_cost);
  EXPECT_EQ(s.total_constraint_cost, fresh_state.total_constraint_cost);
  EXPECT_GT(s.total_constraint_cost, 0);
}

TEST(SplitUnits, APredicateThatPicksNothingStillReplacesTheConstraints) {
  TinyModel t(40, 30);
  const std::size_t a = t.part(chip(2, 1)), b = t.part(chip(2, 1));
  PlaceUnit ab = make_placement_unit(t.model, {turns_member(a), turns_member(b)});
  ab.choices = {{{{0, 0, 0}, {0, 3, 0}}, {}}};
  State s(t.model, {ab});
  s.set_unit_pose(0, UnitPose{5, 5, 0});
  s.refresh_unit(0);
  s.unit_held = {true};
  s.split_units([](std::size_t) { return false; }, {turns_make(StayRule{b, 8, 5})});
  ASSERT_EQ(s.units.size(), 1u);
  EXPECT_EQ(s.units[0], ab);
  EXPECT_EQ(s.unit_poses[0], (UnitPose{5, 5, 0}));
  EXPECT_EQ(s.unit_held, std::vector<bool>{false});
  EXPECT_EQ(s.constraint_costs, std::vector<double>{0.0});  // b stands on (8, 5)
  EXPECT_EQ(s.unit_constraints[0], std::vector<std::size_t>{0});
}

// ---- relaxing constraints among fixed parts ----

TEST(RelaxFixed, BrokenLimitsMoveToTheMeasure) {
  TinyModel t(40, 30);
  PlacePart kept = chip(2, 1);
  kept.keep = true;
  kept.existing_side = 0;
  kept.existing = {5, 5};
  const std::size_t a = t.part(kept);
  kept.existing = {12, 5};  // courtyard gap 5 from a
  const std::size_t b = t.part(kept);
  kept.existing = {8, 5};  // gap 1 from a
  const std::size_t c = t.part(kept);
  const std::size_t m = t.part(chip(2, 1));  // movable
  t.model.constraints = {
      turns_make(NearRule{{a}, {b}, 2}),  turns_make(NearRule{{a}, {c}, 2}),
      turns_make(AwayRule{{a}, {c}, 3}),  turns_make(NearRule{{a}, {m}, 2}),
      turns_make(GroupRule{{a, b}, std::nullopt}), turns_make(StayRule{a, 0, 0}),
      turns_make(GroupRule{{a, b}, 4.0}), turns_make(IsolationRule{{}, {}, a, c, 2}),
  };
  relax_fixed_constraints(t.model, t.lone_units());
  const auto& k = t.model.constraints;
  EXPECT_DOUBLE_EQ(std::get<NearRule>(k[0].rule).max, 5);
  EXPECT_DOUBLE_EQ(std::get<NearRule>(k[1].rule).max, 2);
  EXPECT_DOUBLE_EQ(std::get<AwayRule>(k[2].rule).min, 1);
  EXPECT_DOUBLE_EQ(std::get<NearRule>(k[3].rule).max, 2);
  EXPECT_FALSE(std::get<GroupRule>(k[4].rule).max);
  EXPECT_EQ(std::get<StayRule>(k[5].rule).x, 0);
  EXPECT_GT(*std::get<GroupRule>(k[6].rule).max, 4);
  EXPECT_DOUBLE_EQ(std::get<IsolationRule>(k[7].rule).min, 1);
}

TEST(RelaxFixed, NothingWithoutAKeptPartAndNothingForKeptPartsInLargerUnits) {
  TinyModel t(40, 30);
  PlacePart fixed = chip(2, 1);
  fixed.to_place = false;
  fixed.existing_side = 0;
  fixed.existing = {5, 5};
  const std::size_t a = t.part(fixed);
  fixed.existing = {12, 5};
  const std::size_t b = t.part(fixed);
  t.model.constraints = {turns_make(NearRule{{a}, {b}, 2})};
  const std::vector<Constraint> before = t.model.constraints;
  relax_fixed_constraints(t.model, t.lone_units());
  EXPECT_EQ(t.model.constraints, before);

  TinyModel u(40, 30);
  PlacePart kept = chip(2, 1);
  kept.keep = true;
  kept.existing_side = 0;
  kept.existing = {5, 5};
  const std::size_t c = u.part(kept);
  kept.existing = {12, 5};
  const std::size_t d = u.part(kept);
  u.model.constraints = {turns_make(NearRule{{c}, {d}, 2})};
  PlaceUnit both = make_placement_unit(u.model, {turns_member(c), turns_member(d)});
  relax_fixed_constraints(u.model, std::vector<PlaceUnit>{both});
  EXPECT_DOUBLE_EQ(std::get<NearRule>(u.model.constraints[0].rule).max, 2);
}

// ---- report and set-up queries ----

TEST(StateQueries, FreeUnitsFixedErrorsBarrierPairsAndShares) {
  TinyModel t(40, 30);
  PlacePart kept = chip(2, 1);
  kept.keep = true;
  const std::size_t a = t.part(kept);
  const std::size_t b = t.part(chip(2, 1)), c = t.part(chip(2, 1));
  PlacePart fixed = chip(2, 1);
  fixed.to_place = false;
  fixed.existing_side = 0;
  fixed.existing = {20, 10};
  const std::size_t f = t.part(fixed);
  t.model.constraints = {turns_make(NearRule{{a}, {f}, 1}), turns_make(NearRule{{b}, {f}, 1}),
                         turns_make(NearRule{{c}, {a}, 1})};
  std::vector<PlaceUnit> units = t.lone_units();
  units.push_back(make_placement_unit(t.model, {turns_member(b), turns_member(a)}));
  State s(t.model, units);
  EXPECT_EQ(s.free_units({0, 1, 2, 4}), (std::vector<std::size_t>{1, 2}));
  s.place(a, {15, 10, 0});
  // Constraint 0 names only a kept and a fixed part; 1 and 2 a movable one.
  EXPECT_EQ(s.fixed_constraint_errors(), (std::vector<std::pair<std::size_t, double>>{{0, 3}}));
  s.place(b, {25, 10, 0});
  s.place(c, {10, 10, 0});
  const IsolationPair pairs[] = {
      {{}, a, c, {}},  // a at 15, c at 10: 3 apart
      {{}, b, f, {}},  // 3 apart as well: the earlier one stays
      {{}, a, b, {}},
  };
  const auto best = s.barrier_closest_pair(pairs);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->first, 0u);
  EXPECT_DOUBLE_EQ(best->second, 3);
  s.lift(c);
  EXPECT_EQ(s.barrier_closest_pair(pairs)->first, 1u);
  const double values[] = {0.5, 0, -1, 1e-13, 2};
  EXPECT_EQ(positive_shares(values, 2), (std::vector<double>{0.25, 1}));
  PlaceModel empty;
  empty.part_gap = 0.2;
  EXPECT_EQ(largest_clearance(empty), 0.2);
}

}  // namespace
}  // namespace kv_place
