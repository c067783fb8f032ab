#include <gtest/gtest.h>

#include <cmath>

#include "kv-place/legalize.hpp"
#include "kv-place/order.hpp"
#include "kv-place/tests/state_invariants.hpp"
#include "kv-place/tests/tiny_model.hpp"

namespace kv_place {
namespace {

using testing::chip;
using testing::TinyModel;
using testing::with_orientations;

AssemblyMember legalize_member(std::size_t part, Pt at = {}) {
  AssemblyMember m;
  m.part = part;
  m.at = at;
  return m;
}

void put(State& s, std::size_t u, UnitPose p) {
  s.set_unit_pose(u, p);
  s.refresh_unit(u);
}

const PlaceStop NO_STOP{};

// Every field a failed attempt or a rejected ordering could leave changed.
void expect_same_state(const State& a, const State& b) {
  EXPECT_EQ(a.unit_poses, b.unit_poses);
  EXPECT_EQ(a.poses, b.poses);
  EXPECT_EQ(a.unit_edges, b.unit_edges);
  EXPECT_EQ(a.units, b.units);
  EXPECT_EQ(a.net_costs, b.net_costs);
  EXPECT_EQ(a.constraint_costs, b.constraint_costs);
  EXPECT_EQ(a.bins.part_cells, b.bins.part_cells);
}

// ---- orders ----

TEST(RingOffsets, OrderedByDistanceThenIThenJ) {
  EXPECT_EQ(ring_offsets(0), (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(ring_offsets(1), (std::vector<std::pair<int, int>>{
                                 {-1, 0}, {0, -1}, {0, 1}, {1, 0}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}));
  const auto two = ring_offsets(2);
  ASSERT_EQ(two.size(), 16u);
  EXPECT_EQ(std::vector(two.begin(), two.begin() + 4), (std::vector<std::pair<int, int>>{{-2, 0}, {0, -2}, {0, 2}, {2, 0}}));
  EXPECT_EQ(std::vector(two.end() - 4, two.end()), (std::vector<std::pair<int, int>>{{-2, -2}, {-2, 2}, {2, -2}, {2, 2}}));
  EXPECT_EQ(search_step(0, 0.05), 0.25);
  EXPECT_EQ(search_step(5, 0.05), 0.5);
  EXPECT_EQ(search_step(15, 0.05), 1.0);
  EXPECT_EQ(search_step(0, 0.4), 0.4);
}

TEST(LegalizeOrder, CornerThenNamedSideThenAnySideThenFreeLargerFirst) {
  TinyModel t(60, 40);
  const std::size_t small = t.part(chip(2, 1));
  const std::size_t big = t.part(chip(4, 3));
  const std::size_t same = t.part(chip(2, 1));
  const std::size_t hole = t.part(chip(1, 1));
  const std::size_t named = t.part(chip(1, 1));
  const std::size_t any = t.part(chip(3, 3));
  auto units = t.lone_units();
  units[hole].corner = true;
  units[named].edge_rule = EdgeRule{std::nullopt, std::nullopt, false, SIDE_LEFT};
  units[named].anchor = 0;
  units[any].edge_rule = EdgeRule{std::nullopt, std::nullopt, true, SIDE_LEFT};
  units[any].anchor = 0;
  State s(t.model, units);
  s.unit_edges[any] = SIDE_TOP;  // given a side by the global placement
  const std::vector<std::size_t> order = legalize_order(s);
  EXPECT_EQ(order, (std::vector<std::size_t>{hole, named, any, big, small, same}));
  EXPECT_EQ(free_part_start(s, order), 3u);
}

TEST(LegalizeOrder, LargestUnitFirstAndTheSecondPassOrder) {
  std::vector<PlaceUnit> units(4);
  units[0].area = 2;
  units[1].area = 5;
  units[2].area = 2;
  units[3].area = -0.0;
  std::vector<std::size_t> list{3, 2, 0, 1};
  largest_unit_first(units, list);
  EXPECT_EQ(list, (std::vector<std::size_t>{1, 0, 2, 3}));
  EXPECT_EQ(second_pass_order(std::vector<std::size_t>{4, 1}, std::vector<std::size_t>{7, 3},
                              std::vector<std::size_t>{3, 5, 7, 6}),
            (std::vector<std::size_t>{4, 1, 7, 3, 5, 6}));
}

// ---- spot search ----

TEST(FindSpot, LegalTargetsOtherChoicesAndTheOverhangTolerance) {
  TinyModel t(40, 30, 0);
  PlacePart wide = chip(6, 2);
  with_orientations(wide, {{0, 0}, {90, 0}});
  t.part(wide);
  t.part(chip(2, 8));
  State s(t.model, t.lone_units());
  // Legal as given: returned snapped, same choice.
  EXPECT_EQ(find_spot(s, 0, {10.01, 10.02, 0}, false), (UnitPose{10.0, 10.0, 0}));
  // A wall just left of (20, 15) leaves room there only for the upright choice, which
  // the target point tries before any point of ring 1.
  put(s, 1, {17.5, 15, 0});
  EXPECT_EQ(find_spot(s, 0, {20, 15, 0}, false), (UnitPose{20, 15, 1}));
  // Overhang: the box may leave the board box by 0.01 mm, not more.
  // The area rules let the part past the board box, so only the box tolerance decides.
  t.model.option_value = 0.01;
  t.model.board_raster = testing::box_raster({-5, -5, 45, 35}, {-1, -1, 41, 31});
  t.model.inner_raster = t.model.board_raster;
  State lone(t.model, t.lone_units());
  EXPECT_EQ(find_spot(lone, 1, {1.0 - 0.01, 4.0, 0}, false), (UnitPose{0.99, 4.0, 0}));
  const auto beyond = find_spot(lone, 1, {1.0 - 0.02, 4.0, 0}, false);
  ASSERT_TRUE(beyond);
  EXPECT_NE(*beyond, (UnitPose{0.98, 4.0, 0}));
}

TEST(FindSpot, AnAnySideUnitMovesToTheNearestOtherEdgeAndRecordsIt) {
  TinyModel t(40, 30, 0);
  std::vector<std::size_t> blockers;
  // Fill the right edge with fixed parts so the any-side unit cannot stay there.
  for (int k = 0; k < 8; ++k) blockers.push_back(t.part(chip(2, 4)));
  const std::size_t j = t.part(chip(2, 2));
  auto units = t.lone_units();
  units[j].edge_rule = EdgeRule{std::nullopt, std::nullopt, true, SIDE_RIGHT};
  units[j].anchor = 0;
  State s(t.model, units);
  for (std::size_t k = 0; k < blockers.size(); ++k) put(s, k, {39, 2 + 4.0 * static_cast<double>(k), 0});
  s.unit_edges[j] = SIDE_RIGHT;
  // Target near the bottom right: the bottom edge is nearest after the right one.
  const auto p = find_spot(s, j, {38, 2, 0}, false);
  ASSERT_TRUE(p);
  EXPECT_EQ(s.unit_edges[j], SIDE_BOTTOM);
  EXPECT_TRUE(s.unit_legal(j, *p, [j](std::size_t u) { return u == j; }));
}

// ---- making room ----

struct Crowd {
  TinyModel t{12, 6, 0};
  std::vector<std::size_t> parts;
  Crowd(double grid = 0.05) {
    t.model.option_value = grid;
    for (int k = 0; k < 4; ++k) parts.push_back(t.part(chip(2, 2)));
    parts.push_back(t.part(chip(3, 3)));  // the one without room
  }
};

TEST(MakeRoom, PushesNeighboursAsideOrLeavesTheStateExactlyAsItWas) {
  {
    Crowd c;
    State s(c.t.model, c.t.lone_units());
    // Four 2 x 2 parts in the middle row with 1 mm gaps; no 3 x 3 spot is free.
    for (std::size_t k = 0; k < 4; ++k) put(s, k, {1.5 + 3.0 * static_cast<double>(k), 3, 0});
    s.recompute_costs();
    EXPECT_FALSE(find_spot(s, 4, {6, 3, 0}, false));
    const auto p = make_room(s, 4, {6, 3, 0});
    ASSERT_TRUE(p);
    for (std::size_t u = 0; u < 5; ++u) {
      ASSERT_TRUE(s.unit_poses[u]);
      EXPECT_TRUE(s.unit_legal(u, *s.unit_poses[u], [u](std::size_t q) { return q == u; })) << u;
    }
  }
  {
    // Packed wall to wall: nothing can be pushed anywhere.
    TinyModel t(8, 2, 0);
    for (int k = 0; k < 4; ++k) t.part(chip(2, 2));
    t.part(chip(1, 1));
    State s(t.model, t.lone_units());
    for (std::size_t k = 0; k < 4; ++k) put(s, k, {1 + 2.0 * static_cast<double>(k), 1, 0});
    s.recompute_costs();
    const State before = s;
    EXPECT_FALSE(make_room(s, 4, {4, 1, 0}));
    expect_same_state(s, before);
  }
}

TEST(MakeRoom, EdgeUnitsAreNotHandledAndCornerUnitsAreNotPushed) {
  Crowd c;
  auto units = c.t.lone_units();
  for (std::size_t k = 0; k < 4; ++k) units[k].corner = true;
  State s(c.t.model, units);
  for (std::size_t k = 0; k < 4; ++k) put(s, k, {1.5 + 3.0 * static_cast<double>(k), 3, 0});
  s.recompute_costs();
  const State before = s;
  EXPECT_FALSE(make_room(s, 4, {6, 3, 0}));
  expect_same_state(s, before);
  s.unit_edges[4] = SIDE_TOP;
  EXPECT_FALSE(make_room(s, 4, {6, 3, 0}));
}

TEST(MakeRoom, ACoarseGridEndsAPushThatSnapsBackInPlace) {
  // On a 0.25 mm grid a 0.1 mm step rounds back to where it started.
  Crowd c(0.25);
  State s(c.t.model, c.t.lone_units());
  for (std::size_t k = 0; k < 4; ++k) put(s, k, {1.5 + 3.0 * static_cast<double>(k), 3, 0});
  s.recompute_costs();
  const State before = s;
  EXPECT_FALSE(make_room(s, 4, {6, 3, 0}));  // returns at all
  expect_same_state(s, before);
}

// ---- legalisation ----

TEST(LegalizePlacement, OverlappingTargetsEndLegalLargerFirst) {
  TinyModel t(30, 20);
  const std::size_t small = t.part(chip(2, 1));
  const std::size_t big = t.part(chip(4, 3));
  State s(t.model, t.lone_units());
  const std::vector<UnitPose> targets{{15, 10, 0}, {15, 10, 0}};
  legalize_placement(s, targets, {}, NO_STOP);
  EXPECT_EQ(s.unit_poses[big], (UnitPose{15, 10, 0}));  // the larger unit keeps its target
  ASSERT_TRUE(s.unit_poses[small]);
  EXPECT_TRUE(s.unit_legal(small, *s.unit_poses[small], [&](std::size_t u) { return u == small; }));
  EXPECT_EQ(testing::state_breach(s), std::nullopt);
}

TEST(LegalizePlacement, AClusterThatFitsNowhereWholeIsSplitAndItsPartsPlaced) {
  TinyModel t(12, 6, 0);
  const std::size_t a = t.part(chip(4, 4));
  const std::size_t b = t.part(chip(4, 4));
  // Side by side the cluster is 11 mm long with its 3 mm gap; the wall leaves 10 mm.
  const std::size_t wall = t.part(chip(2, 6));
  std::vector<PlaceUnit> units;
  units.push_back(make_placement_unit(t.model, {legalize_member(a), legalize_member(b, {7, 0})}));
  units.push_back(make_placement_unit(t.model, {legalize_member(wall)}));
  units[1].corner = true;
  State s(t.model, units);
  legalize_placement(s, std::vector<UnitPose>{{3, 3, 0}, {11, 3, 0}}, {}, NO_STOP);
  ASSERT_EQ(s.units.size(), 3u);  // split into its two parts, the wall kept
  for (std::size_t u = 0; u < s.units.size(); ++u) {
    ASSERT_TRUE(s.unit_poses[u]) << u;
    EXPECT_TRUE(s.unit_legal(u, *s.unit_poses[u], [u](std::size_t q) { return q == u; }));
  }
  EXPECT_EQ(testing::state_breach(s), std::nullopt);
}

// Two 5 x 4 parts fill a 10 x 4 board; a cluster of two 2 x 2 parts 5 mm apart finds no
// room. Placed first, the cluster blocks both large parts: as many member parts left
// over, so the first result comes back exactly. With the cluster's parts side by side one
// large part still fits beside it: one part left over instead of two, and the new result
// stays.
TEST(LegalizePlacement, TheSecondOrderingStaysOnlyWhenFewerPartsAreLeftOver) {
  struct Row {
    double spacing;
    bool kept;
  };
  for (const Row& r : std::vector<Row>{{5, false}, {2, true}}) {
    SCOPED_TRACE(r.spacing);
    TinyModel t(10, 4, 0);
    const std::size_t a = t.part(chip(5, 4));
    t.part(chip(5, 4));
    const std::size_t c1 = t.part(chip(2, 2));
    const std::size_t c2 = t.part(chip(2, 2));
    t.net({{a, 0}, {c1, 0}});
    std::vector<PlaceUnit> units = t.lone_units();
    units.resize(2);
    units.push_back(make_placement_unit(t.model, {legalize_member(c1), legalize_member(c2, {r.spacing, 0})}));
    State s(t.model, units);
    const std::vector<UnitPose> targets{{2.5, 2, 0}, {7.5, 2, 0}, {r.spacing == 5 ? 2.0 : 1.0, 2, 0}};
    const std::vector<std::size_t> order = legalize_order(s);
    const std::size_t split = free_part_start(s, order);
    std::vector<std::size_t> failed = place_at_targets(s, NO_STOP, targets, order);
    ASSERT_EQ(failed, std::vector<std::size_t>{2});
    s.recompute_costs();
    const State before = s;
    const std::vector<std::size_t> after = retry_clusters_first(s, order, split, failed, targets, NO_STOP);
    if (r.kept) {
      EXPECT_EQ(after.size(), 1u);
      EXPECT_TRUE(s.unit_poses[2]);
    } else {
      EXPECT_EQ(after, failed);
      expect_same_state(s, before);
      EXPECT_EQ(s.bins, before.bins);
      EXPECT_EQ(s.total_net_cost, before.total_net_cost);
    }
  }
}

TEST(LegalizePlacement, AUnitThatFitsNowhereStaysUnplaced) {
  TinyModel t(5, 5, 0);
  t.part(chip(3, 3));
  t.part(chip(3, 3));
  State s(t.model, t.lone_units());
  legalize_placement(s, std::vector<UnitPose>{{2.5, 2.5, 0}, {2.5, 2.5, 0}}, {}, NO_STOP);
  EXPECT_TRUE(s.unit_poses[0]);
  EXPECT_FALSE(s.unit_poses[1]);
  EXPECT_EQ(testing::state_breach(s), std::nullopt);
}

}  // namespace
}  // namespace kv_place
