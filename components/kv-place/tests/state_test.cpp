#include "kv-place/state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kv-place/tests/tiny_model.hpp"

namespace kv_place {
namespace {

using testing::chip;
using testing::TinyModel;
using testing::with_orientations;

constexpr double INF = std::numeric_limits<double>::infinity();

AssemblyMember state_member(std::size_t part) {
  AssemblyMember m;
  m.part = part;
  return m;
}

// Places part p alone at (x, y) with variant v (through its own unit when it has one).
void state_put(State& s, std::size_t p, double x, double y, std::size_t v = 0) {
  s.place(p, {x, y, v});
}

Constraint make(ConstraintRule rule, ConstraintSource::Kind source = ConstraintSource::Kind::Design) {
  Constraint c;
  c.rule = std::move(rule);
  c.source.kind = source;
  return c;
}

// ---- construction and the part index ----

TEST(StateBuild, GridsOfASmallBoard) {
  TinyModel t(10, 4);
  const State s(t.model, {});
  EXPECT_DOUBLE_EQ(s.congestion.cell, 2.0);
  EXPECT_EQ(s.congestion.nx, 5u);
  EXPECT_EQ(s.congestion.ny, 2u);
  EXPECT_EQ(s.bins.nx, 20u);
  EXPECT_EQ(s.bins.ny, 18u);
  EXPECT_EQ(s.bins.origin_x, -20);
  EXPECT_TRUE(s.unit_edges.empty());
  EXPECT_TRUE(s.unit_poses.empty());
  EXPECT_TRUE(s.unit_held.empty());
  EXPECT_TRUE(s.unit_constraints.empty());
}

TEST(StateBuild, FixedPartsStartAtTheirPlacesWithTheMatchingVariant) {
  TinyModel t(40, 30);
  PlacePart p = chip(2, 1);
  with_orientations(p, {{0, 0}, {90, 0}, {90, 1}});
  p.to_place = false;
  p.existing = {10, 10};
  p.existing_side = 1;
  p.existing_rotation = 90;
  const std::size_t a = t.part(p);
  p.existing_rotation = 45;  // matches no variant
  const std::size_t b = t.part(p);
  p.existing_side = NO_SIDE;  // not on the board
  const std::size_t c = t.part(p);
  const State s(t.model, t.lone_units());
  EXPECT_EQ(s.poses[a], (Pose{10, 10, 2}));
  EXPECT_EQ(s.poses[b], (Pose{10, 10, 0}));
  EXPECT_FALSE(s.poses[c]);
  EXPECT_TRUE(s.bins.part_cells[a]);
  EXPECT_EQ(s.unit_of_part[c], 2u);
  // Fixed parts need no unit pose to be placed.
  EXPECT_FALSE(s.unit_poses[0]);
}

TEST(StateBuild, QueryMarginIsTheLargestSpacing) {
  TinyModel t(40, 30);
  PlacePart p = chip(2, 1);
  p.clearance = 0.4;
  p.base.reaches = {0, 1.25, 0, 0};
  t.part(p);
  t.model.part_gap = 0.3;
  t.model.pin1_mark_clearance = std::nan("");
  const State s(t.model, {});
  EXPECT_DOUBLE_EQ(s.query_margin, 1.25 + 1e-6);
}

TEST(PartBins, FarPartsClampIntoTheBorderAndRemovalSwaps) {
  TinyModel t(10, 4);
  const std::size_t a = t.part(chip(2, 1)), b = t.part(chip(2, 1)), c = t.part(chip(2, 1));
  State s(t.model, t.lone_units());
  state_put(s, a, 1000, 1000);
  EXPECT_EQ(s.bins.part_cells[a], (CellRange{19, 17, 19, 17}));
  EXPECT_EQ(s.parts_near(Box{900, 900, 901, 901}, {}), (std::vector<std::size_t>{a}));
  state_put(s, b, -500, -500);
  EXPECT_EQ(s.bins.part_cells[b], (CellRange{0, 0, 0, 0}));
  state_put(s, c, 1000, 1000);
  state_put(s, b, 1000, 1000);
  EXPECT_EQ(s.bins.cells.back(), (std::vector<std::uint32_t>{0, 2, 1}));
  s.lift(a);
  EXPECT_EQ(s.bins.cells.back(), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_FALSE(s.poses[a]);
  EXPECT_FALSE(s.bins.part_cells[a]);
}

TEST(PartBins, AHugeBoardKeepsABoundedGridAndCompleteQueries) {
  TinyModel t(20000, 10, 0.5);
  const std::size_t a = t.part(chip(2, 1)), b = t.part(chip(2, 1));
  State s(t.model, t.lone_units());
  EXPECT_EQ(s.bins.nx, 2048u);
  EXPECT_EQ(s.bins.ny, 20u);
  s.place(a, {15000, 5, 0});
  s.place(b, {19990, 5, 0});
  EXPECT_EQ(s.parts_near(Box{15000, 5, 15000, 5}, {}), (std::vector<std::size_t>{a, b}));
}

TEST(PartBins, RepeatedAndWrappingQueriesReportEveryPart) {
  TinyModel t(20, 20);
  for (int i = 0; i < 6; ++i) t.part(chip(2, 1));
  State s(t.model, t.lone_units());
  for (std::size_t p = 0; p < 6; ++p) state_put(s, p, 2.0 + 3.0 * static_cast<double>(p), 10);
  const Box q{0, 9, 20, 11};
  const std::vector<std::size_t> first = s.parts_near(q, {});
  EXPECT_EQ(first.size(), 6u);
  EXPECT_EQ(s.parts_near(q, {}), first);
  s.visit_stamp = std::numeric_limits<std::uint32_t>::max();
  std::ranges::fill(s.visit_marks, 0u);  // every mark is stale ...
  s.visit_marks[3] = 1;                  // ... one of them equal to the stamp after the wrap
  EXPECT_EQ(s.parts_near(q, {}), first);
  EXPECT_EQ(s.visit_stamp, 1u);
  // Parts of excluded units are left out.
  const std::size_t skip[] = {1, 4};
  EXPECT_EQ(s.parts_near(q, skip).size(), 4u);
}

TEST(UnitPose, AShortChoicePlacesOnlyItsMembersAndClearingClearsAll) {
  TinyModel t(40, 30);
  const std::size_t a = t.part(chip(2, 1)), b = t.part(chip(2, 1));
  PlaceUnit u;
  u.members = {state_member(a), state_member(b)};
  u.choices = {{{{0, 1, 2}}, {-1, -0.5, 1, 0.5}}};
  u.anchor = 2;
  State s(t.model, {u});
  s.poses[b] = Pose{7, 7, 0};
  s.set_unit_pose(0, UnitPose{10, 10, 0});
  EXPECT_EQ(s.poses[a], (Pose{11, 12, 0}));
  EXPECT_EQ(s.poses[b], (Pose{7, 7, 0}));
  EXPECT_FALSE(s.bins.part_cells[a]);  // the index waits for the refresh
  s.refresh_unit(0);
  EXPECT_TRUE(s.bins.part_cells[a]);
  EXPECT_TRUE(s.bins.part_cells[b]);
  s.set_unit_pose(0, std::nullopt);
  EXPECT_FALSE(s.poses[a]);
  EXPECT_FALSE(s.poses[b]);
  s.refresh_unit(0);
  for (const auto& cell : s.bins.cells) EXPECT_TRUE(cell.empty());
}

TEST(UnitPose, KeptPoseOnlyForALoneKeptPlacedPart) {
  TinyModel t(40, 30);
  PlacePart p = chip(2, 1);
  with_orientations(p, {{0, 0}, {90, 0}});
  p.keep = true;
  p.existing = {10, 8};
  p.existing_side = 0;
  p.existing_rotation = 90;
  const std::size_t a = t.part(p);
  p.keep = false;
  const std::size_t b = t.part(p);
  p.keep = true;
  p.existing_side = NO_SIDE;
  const std::size_t c = t.part(p);
  PlaceUnit pair;
  pair.members = {state_member(a), state_member(b)};
  pair.choices = {{{{0, 0, 0}, {0, 3, 0}}, {}}};
  std::vector<PlaceUnit> units = t.lone_units();
  for (ChoiceEntry& e : units[a].choices[1].entries) e.dx = 1;  // offset of the 90 choice
  units.push_back(pair);
  const State s(t.model, units);
  EXPECT_EQ(s.kept_pose(a), (UnitPose{9, 8, 1}));
  EXPECT_FALSE(s.kept_pose(b));
  EXPECT_FALSE(s.kept_pose(c));
  EXPECT_FALSE(s.kept_pose(3));
}

// ---- net costs ----

struct NetCase {
  const char* name;
  std::vector<std::optional<Pt>> pins;  // one per pin; none = not placed
  double weight;
  NetKind kind;
  double cost;
  std::optional<Box> box;
};

TEST(NetCost, Table) {
  const NetCase cases[] = {
      {"weight 0", {Pt{0, 0}, Pt{3, 4}}, 0, NetKind::Signal, 0, std::nullopt},
      {"two pins", {Pt{0, 0}, Pt{3, 4}}, 2, NetKind::Signal, 14, Box{0, 0, 3, 4}},
      {"three, one off", {Pt{0, 0}, std::nullopt, Pt{3, 4}}, 1, NetKind::Signal, 7, Box{0, 0, 3, 4}},
      {"three, two off", {Pt{1, 1}, std::nullopt, std::nullopt}, 1, NetKind::Signal, 0, std::nullopt},
      {"three placed", {Pt{0, 0}, Pt{5, 1}, Pt{2, 6}}, 1, NetKind::Signal, 11, Box{0, 0, 5, 6}},
      {"five, two placed", {Pt{0, 0}, std::nullopt, std::nullopt, Pt{3, -4}, std::nullopt}, 1.5,
       NetKind::Signal, 10.5, Box{0, -4, 3, 0}},
      {"square tree", {Pt{0, 0}, Pt{10, 0}, Pt{10, 10}, Pt{0, 10}}, 2, NetKind::Signal, 60,
       Box{0, 0, 10, 10}},
      // Prim on the rectilinear metric: 1 + 10 + 1, not the half-perimeter 11.
      {"two rungs", {Pt{0, 0}, Pt{10, 0}, Pt{0, 1}, Pt{10, 1}}, 1, NetKind::Signal, 12,
       Box{0, 0, 10, 1}},
      {"power has no box", {Pt{0, 0}, Pt{3, 4}}, 1, NetKind::Power, 7, std::nullopt},
  };
  for (const NetCase& c : cases) {
    TinyModel t(40, 30);
    std::vector<PinRef> pins;
    for (std::size_t i = 0; i < c.pins.size(); ++i) pins.push_back({t.part(chip(1, 1, 1)), 0});
    const std::size_t n = t.net(pins, c.weight, c.kind);
    State s(t.model, t.lone_units());
    for (std::size_t i = 0; i < c.pins.size(); ++i)
      if (c.pins[i]) state_put(s, i, c.pins[i]->x, c.pins[i]->y);
    s.recompute_costs();
    EXPECT_DOUBLE_EQ(s.net_cost(n), c.cost) << c.name;
    EXPECT_EQ(s.net_boxes[n], c.box) << c.name;
    EXPECT_DOUBLE_EQ(s.total_net_cost, c.cost) << c.name;
  }
}

TEST(NetCost, NetPointsNotPinPoints) {
  TinyModel t(40, 30);
  PlacePart p = chip(2, 1);
  p.base.net_points = {{-2, 0}, {2, 0}};
  p.variants = {orient_variant(p.base, SIDE_NONE, 0, false)};
  const std::size_t a = t.part(p), b = t.part(p);
  t.net({{a, 1}, {b, 0}});
  State s(t.model, t.lone_units());
  state_put(s, a, 0, 0);
  state_put(s, b, 10, 0);
  EXPECT_EQ(s.net_pin_position(a, 1), (Pt{2, 0}));
  EXPECT_EQ(s.pin_position(a, 1), (Pt{0.6, 0}));
  EXPECT_DOUBLE_EQ(s.net_cost(0), 6);
}

TEST(UpdateCosts, EmptyListsAndUnchangedBoxesTouchNothing) {
  TinyModel t(40, 30);
  const std::size_t a = t.part(chip(2, 1)), b = t.part(chip(2, 1)), c = t.part(chip(2, 1));
  t.net({{a, 0}, {b, 0}});
  t.net({{b, 1}, {c, 1}});
  State s(t.model, t.lone_units());
  state_put(s, a, 5, 5);
  state_put(s, b, 20, 9);
  state_put(s, c, 30, 20);
  s.recompute_costs();
  const Congestion before = s.congestion;
  const double total = s.total_net_cost;
  EXPECT_EQ(s.update_costs({}, {}), 0.0);
  const std::size_t nets[] = {0, 1};
  EXPECT_DOUBLE_EQ(s.update_costs(nets, {}), total);
  EXPECT_EQ(s.congestion, before);  // bit for bit: nothing was taken out and put back
  state_put(s, c, 31, 20);
  const std::size_t moved[] = {1};
  s.update_costs(moved, {});
  EXPECT_NE(s.congestion.demand, before.demand);
  state_put(s, c, 30, 20);
  s.update_costs(moved, {});
  for (std::size_t i = 0; i < before.demand.size(); ++i)
    EXPECT_NEAR(s.congestion.demand[i], before.demand[i], 1e-12);
}

TEST(AffectedBy, SharedNetsAndConstraintsOnce) {
  TinyModel t(40, 30);
  const std::size_t a = t.part(chip(2, 1)), b = t.part(chip(2, 1)), c = t.part(chip(2, 1));
  t.net({{a, 0}, {b, 0}});
  t.net({{b, 1}, {c, 1}});
  t.net({{a, 1}, {c, 0}});
  t.model.constraints = {make(NearRule{{a}, {b}, 1}), make(StayRule{c, 0, 0}),
                         make(GroupRule{{a, b, c}, std::nullopt})};
  const State s(t.model, t.lone_units());
  EXPECT_EQ(s.unit_constraints[a], (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(s.unit_constraints[c], (std::vector<std::size_t>{1, 2}));
  const std::size_t list[] = {0, 1};
  const auto [nets, cons] = s.affected_by(list);
  EXPECT_EQ(nets, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(cons, (std::vector<std::size_t>{0, 2}));
}

TEST(AffectedBy, NetsInsideAUnitFollowItsTurns) {
  TinyModel t(40, 30);
  PlacePart p = chip(2, 1);
  with_orientations(p, {{0, 0}, {90, 0}});
  const std::size_t a = t.part(p), b = t.part(p);
  t.net({{a, 0}, {b, 1}});
  AssemblyMember ma = state_member(a), mb = state_member(b);
  mb.at = {4, 0};
  State s(t.model, {make_placement_unit(t.model, {ma, mb})});
  EXPECT_TRUE(s.units[0].nets.empty());  // the net never leaves the unit
  s.set_unit_pose(0, UnitPose{10, 10, 0});
  s.refresh_unit(0);
  s.recompute_costs();
  const std::size_t list[] = {0};
  const auto [nets, cons] = s.affected_by(list);
  EXPECT_EQ(nets, std::vector<std::size_t>{0});
  s.set_unit_pose(0, UnitPose{10, 10, 1});  // turned: the net's length changes
  s.refresh_unit(0);
  s.update_costs(nets, cons);
  State fresh = s;
  fresh.recompute_costs();
  EXPECT_EQ(s.net_costs, fresh.net_costs);
  EXPECT_NE(s.net_costs[0], 0);
}

TEST(ResetCongestion, RebuildsTheGridAndReentersTheBoxes) {
  TinyModel t(100, 50);
  const std::size_t a = t.part(chip(2, 1)), b = t.part(chip(2, 1));
  t.net({{a, 0}, {b, 0}});
  State s(t.model, t.lone_units());
  state_put(s, a, 10, 10);
  state_put(s, b, 40, 30);
  s.reset_congestion(2.0);
  EXPECT_DOUBLE_EQ(s.congestion.cell, 6.25);
  EXPECT_EQ(s.congestion.nx, 16u);
  EXPECT_EQ(s.congestion.ny, 8u);
  double sum = 0;
  for (double d : s.congestion.demand) sum += d;
  EXPECT_NEAR(sum, 30 + 20, 1e-9);
  EXPECT_TRUE(s.net_boxes[0]);
}

// ---- constraint penalties and measures ----

struct PenaltyCase {
  const char* name;
  Constraint constraint;
  double x1;  // part 1 stands at (x1, 0); part 0 at (0, 0); both 2 x 1 courtyards
  double penalty;
};

TEST(ConstraintPenalty, Table) {
  using K = ConstraintSource::Kind;
  const double nan = std::nan("");
  const PenaltyCase cases[] = {
      {"near met exactly", make(NearRule{{0}, {1}, 2}), 4, 0},
      {"near 0.5 over", make(NearRule{{0}, {1}, 1.5}), 4, 60 * (0.25 + 0.5)},
      {"near NaN limit", make(NearRule{{0}, {1}, nan}), 4, 0},
      {"away 1 short", make(AwayRule{{0}, {1}, 3}, K::Circuit), 4, 40},
      {"away met", make(AwayRule{{0}, {1}, 2}, K::Circuit), 4, 0},
      {"group without max", make(GroupRule{{0, 1}, std::nullopt}), 10, 5},
      {"group with max", make(GroupRule{{0, 1}, 9.0}, K::Labelled), 10, 20 * 2},
      {"stay 1 away", make(StayRule{1, 9, 0}, K::Kept), 10, 60},
      {"isolation short", make(IsolationRule{{}, {}, 0, 1, 3}, K::Barrier), 4, 60 * 2},
      // The net's pins run from 3.4 to 4.6: 2.4 from part 0, 0.6 short.
      {"field net from the barrier", make(FieldNetRule{{1}, {}, 0, 0, 3}, K::Barrier), 4, 20 * 0.96},
      {"field net from the design", make(FieldNetRule{{1}, {}, 0, 0, 3}, K::Design), 4, 60 * 0.96},
      {"field net kept", make(FieldNetRule{{1}, {}, 0, 0, 3}, K::Kept), 4, 30 * 0.96},
      {"facing straight ahead", make(FacingRule{0, 1, {{1, 0}}}), 4, 0},
      {"crossing", make(CrossingRule{}), 4, 0},
  };
  for (const PenaltyCase& c : cases) {
    TinyModel t(40, 30);
    PlacePart p = chip(2, 1);
    p.base.outline = {0, 0, 0, 0};  // groups measure the corners of a point
    p.variants = {orient_variant(p.base, SIDE_NONE, 0, false)};
    const std::size_t a = t.part(p), b = t.part(p);
    t.net({{b, 0}, {b, 1}});
    t.model.constraints = {c.constraint};
    State s(t.model, t.lone_units());
    state_put(s, a, 0, 0);
    state_put(s, b, c.x1, 0);
    s.recompute_costs();
    EXPECT_NEAR(s.constraint_penalty(0), c.penalty, 1e-9) << c.name;
    EXPECT_NEAR(s.total_constraint_cost, c.penalty, 1e-9) << c.name;
    s.lift(b);
    EXPECT_EQ(s.constraint_penalty(0), 0.0) << c.name << " unplaced";
  }
}

TEST(ConstraintError, FacingMisalignment) {
  TinyModel t(40, 30);
  const std::size_t a = t.part(chip(2, 1)), b = t.part(chip(1, 1, 1)), c = t.part(chip(1, 1, 1));
  t.model.constraints = {make(FacingRule{a, 1, {{b, 0}, {c, 0}}})};
  State s(t.model, t.lone_units());
  state_put(s, a, 0, 0);  // pins at (-0.6, 0) and (0.6, 0): the axis points along +x
  state_put(s, b, 0.6, 3);
  state_put(s, c, 0.6, -3);  // as near as b: the earlier target stays
  const auto m = s.constraint_error(s.constraints[0]);
  ASSERT_TRUE(m);
  EXPECT_DOUBLE_EQ(m->value, 3);
  EXPECT_DOUBLE_EQ(s.constraint_penalty(0), 6);
  state_put(s, c, -1.4, 0);  // straight behind and nearer: twice the distance
  EXPECT_NEAR(s.constraint_error(s.constraints[0])->value, 4, 1e-12);
}

TEST(ConstraintError, NearAwayAndNearPinEdges) {
  TinyModel t(40, 30);
  const std::size_t a = t.part(chip(2, 1)), b = t.part(chip(2, 1)), c = t.part(chip(2, 1));
  t.net({{a, 1}, {b, 0}});
  State s(t.model, t.lone_units());
  state_put(s, a, 0, 0);
  state_put(s, b, 2, 0);  // touching courtyards
  const auto err = [&](ConstraintRule r) { return s.constraint_error(make(std::move(r))); };
  EXPECT_EQ(err(NearRule{{a}, {b}, 1})->value, 0);
  EXPECT_EQ(err(AwayRule{{a}, {b}, 1})->value, 0);
  EXPECT_FALSE(err(NearRule{{a}, {}, 1}));
  EXPECT_FALSE(err(NearRule{{a}, {a}, 1}));            // never against itself
  EXPECT_FALSE(err(NearRule{{a}, {c}, 1}));            // no placed pair
  state_put(s, b, 5, 0);
  EXPECT_DOUBLE_EQ(err(NearRule{{a, b}, {a}, 1})->value, 3);
  // Pad 0 of b shares a net with a's pad 1 only: gap from a's pad 1 (0.4..0.8) to b's
  // pad 0 (4.2..4.6).
  EXPECT_NEAR(err(NearPinRule{a, b, {0}, 1})->value, 3.4, 1e-12);
  EXPECT_FALSE(err(NearPinRule{c, b, {0}, 1}));  // c is not placed
  state_put(s, c, 0, 5);
  // b's pad 1 has no net: every pad of c is measured, the nearer is pad 1.
  EXPECT_NEAR(err(NearPinRule{c, b, {1}, 1})->value, std::hypot(4.6, 4.6), 1e-12);
  EXPECT_FALSE(err(NearPinRule{a, b, {}, 1}));
}

TEST(ConstraintError, GroupAndFieldNetEdges) {
  TinyModel t(40, 30);
  PlacePart p = chip(2, 1);
  p.base.outline = {0, 0, 0, 0};
  p.variants = {orient_variant(p.base, SIDE_NONE, 0, false)};
  const std::size_t a = t.part(p), b = t.part(p), c = t.part(p);
  const std::size_t n = t.net({{b, 0}, {c, 0}});
  State s(t.model, t.lone_units());
  const auto err = [&](ConstraintRule r) { return s.constraint_error(make(std::move(r))); };
  EXPECT_FALSE(err(GroupRule{{a, b}, std::nullopt}));
  state_put(s, a, 0, 0);
  EXPECT_EQ(*err(GroupRule{{a, b}, std::nullopt}), (Measure{0, INF}));
  state_put(s, b, 3, 0);
  state_put(s, c, 10, 0);
  EXPECT_DOUBLE_EQ(err(GroupRule{{a, b, c}, 4.0})->value, 10);  // collinear: the outer pair
  EXPECT_DOUBLE_EQ(err(GroupRule{{a, b, c}, 4.0})->limit, 4);

  s.lift(c);
  EXPECT_FALSE(err(FieldNetRule{{b, c}, {}, n, a, 1}));  // one placed pin
  state_put(s, c, 10, 0);
  state_put(s, a, 5, 4);
  // The pin row runs at y = 0 from 2.4 to 9.4; the courtyard of a starts at y = 3.5.
  EXPECT_DOUBLE_EQ(err(FieldNetRule{{b, c}, {}, n, a, 3.5})->value, 3.5);  // the coarse gap
  EXPECT_DOUBLE_EQ(err(FieldNetRule{{b, c}, {}, n, a, 9})->value, 3.5);
  EXPECT_DOUBLE_EQ(err(FieldNetRule{{b, c}, {1}, n, a, 9})->value, 3.8);  // pad 1 of a only
}

TEST(IsolationGap, CourtyardsOrPads) {
  TinyModel t(40, 30);
  const std::size_t a = t.part(chip(2, 1)), b = t.part(chip(2, 1));
  const std::size_t pads0[] = {0}, pads1[] = {1};
  EXPECT_DOUBLE_EQ(isolation_gap(t.model, {{}, a, {0, 0, 0}}, {{}, b, {5, 0, 0}}), 3);
  EXPECT_NEAR(isolation_gap(t.model, {pads0, a, {0, 0, 0}}, {pads1, b, {5, 0, 0}}), 5.8, 1e-12);
  EXPECT_EQ(isolation_gap(t.model, {pads1, a, {0, 0, 0}}, {pads0, b, {1.2, 0, 0}}), 0);
}

// ---- pair costs ----

TEST(PairOverlap, SpacingSidesAndPartners) {
  TinyModel t(40, 30);
  PlacePart p = chip(2, 1);
  with_orientations(p, {{0, 0}, {0, 1}});
  const std::size_t a = t.part(p), b = t.part(p), j = t.part(p), k = t.part(p);
  t.model.spacing = {{0.2}};
  EXPECT_NEAR(pair_overlap(t.model, a, {0, 0, 0}, b, {1.5, 0, 0}), 0.7 * 1.2, 1e-12);
  EXPECT_EQ(pair_overlap(t.model, a, {0, 0, 0}, b, {1.5, 0, 1}), 0);  // other side
  EXPECT_EQ(pair_overlap(t.model, a, {0, 0, 0}, b, {2.2, 0, 0}), 0);  // grown boxes touch
  t.model.part_gap = 1.0;
  EXPECT_NEAR(pair_overlap(t.model, a, {0, 0, 0}, b, {2.5, 0, 0}), 0.5 * 2, 1e-12);
  t.model.partners[a] = j;
  t.model.partners[b] = j;  // same partner: no part gap
  EXPECT_EQ(pair_overlap(t.model, a, {0, 0, 0}, b, {2.5, 0, 0}), 0);
  t.model.partners[b] = k;
  EXPECT_GT(pair_overlap(t.model, a, {0, 0, 0}, b, {2.5, 0, 0}), 0);
  t.model.parts[j].clearance = 1.5;  // partners: the pair room is 0, the gap rule is off
  EXPECT_EQ(pair_overlap(t.model, a, {0, 0, 0}, j, {2.3, 0, 0}), 0);
}

TEST(CentrePull, CentredKeptAndCornerUnits) {
  TinyModel t(40, 30);
  const std::size_t a = t.part(chip(2, 2));
  PlacePart kept = chip(2, 2);
  kept.keep = true;
  const std::size_t k = t.part(kept);
  State s(t.model, t.lone_units());
  EXPECT_EQ(s.centre_pull(a, UnitPose{20, 15, 0}), 0);
  EXPECT_EQ(s.centre_pull(a, std::nullopt), 0);
  EXPECT_DOUBLE_EQ(s.centre_pull(a, UnitPose{23, 19, 0}), 5 * 2 * 0.02);
  EXPECT_EQ(s.centre_pull(k, UnitPose{0, 0, 0}), 0);
  s.units[a].corner = true;
  EXPECT_EQ(s.centre_pull(a, UnitPose{23, 19, 0}), 0);
}

}  // namespace
}  // namespace kv_place
