#include "kv-interactive/geom.hpp"

#include <gtest/gtest.h>

namespace kv_interactive {
namespace {

TEST(CornerRoute, BothPosturesAndStraightLines) {
  struct Row {
    Point a, b;
    bool diagonal_first;
    Path want;
  } rows[] = {
      {{0, 0}, {10, 4}, true, {{0, 0}, {4, 4}, {10, 4}}},
      {{0, 0}, {10, 4}, false, {{0, 0}, {6, 0}, {10, 4}}},
      {{0, 0}, {-4, -10}, true, {{0, 0}, {-4, -4}, {-4, -10}}},
      {{0, 0}, {-4, -10}, false, {{0, 0}, {0, -6}, {-4, -10}}},
      {{3, 3}, {3, 3}, true, {{3, 3}, {3, 3}}},
      {{0, 0}, {5, -5}, false, {{0, 0}, {5, -5}}},
      {{0, 0}, {0, 9}, true, {{0, 0}, {0, 9}}},
  };
  for (const Row& r : rows) EXPECT_EQ(corner_route(r.a, r.b, r.diagonal_first), r.want);
}

TEST(SimplifyPath, DropsRepeatsAndStraightPointsButKeepsTurnsBack) {
  struct Row {
    Path in, want;
  } rows[] = {
      {{{0, 0}, {0, 0}, {5, 0}, {10, 0}, {10, 5}}, {{0, 0}, {10, 0}, {10, 5}}},
      {{{0, 0}, {10, 0}, {5, 0}}, {{0, 0}, {10, 0}, {5, 0}}},
      {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {3, 3}}, {{0, 0}, {3, 3}}},
      {{{0, 0}, {5, 0}, {5, 5}}, {{0, 0}, {5, 0}, {5, 5}}},
      {{}, {}},
  };
  for (Row r : rows) {
    simplify_path(r.in);
    EXPECT_EQ(r.in, r.want);
  }
}

TEST(AcuteJunction, SharpTurnsAndSameNetCopperOnThePath) {
  EXPECT_EQ(acute_junction({{0, 0}, {10, 0}, {0, 1}}, {}), (Point{10, 0}));
  EXPECT_EQ(acute_junction({{0, 0}, {10, 0}, {20, 10}, {20, 20}, {10, 20}}, {}), std::nullopt);
  // Same-net copper ending in the middle of the path's segment at 45 degrees.
  EXPECT_EQ(acute_junction({{0, 0}, {20, 0}}, {{{10, 0}, {20, 10}}}), (Point{10, 0}));
  // At a right angle it is no acute junction.
  EXPECT_EQ(acute_junction({{0, 0}, {20, 0}}, {{{10, 0}, {10, 10}}}), std::nullopt);
}

TEST(Directions, OrderTowardsAVectorAndSegmentDirections) {
  std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7};
  order_towards(all, 10, 0);
  EXPECT_EQ(all, (std::vector<int>{0, 1, 7, 2, 6, 3, 5, 4}));
  EXPECT_EQ(segment_direction({0, 0}, {5, 5}), 1);
  EXPECT_EQ(segment_direction({0, 0}, {-5, 0}), 4);
  EXPECT_EQ(segment_direction({0, 0}, {1, -1}), 7);
  EXPECT_EQ(segment_direction({2, 2}, {2, 2}), std::nullopt);
}

TEST(PlanPath, CornerRouteUnlessLimitsOrCopperForbidIt) {
  const Point s{0, 0}, g{10'000, 4'000};
  EXPECT_EQ(plan_path(s, s, {}, true, 100, {}), (Path{s, s}));
  EXPECT_EQ(plan_path(s, g, {}, true, 100, {}), corner_route(s, g, true));
  EXPECT_EQ(plan_path(s, g, {}, false, 100, {}), corner_route(s, g, false));
  // The diagonal first leg is forbidden: the other posture leaves along x.
  DirectionLimits no_diagonal;
  no_diagonal.bytes[0] = 1 << 1;
  EXPECT_EQ(plan_path(s, g, no_diagonal, true, 100, {}), corner_route(s, g, false));
  // Every direction out of the start forbidden: nothing fits, the corner route stays.
  DirectionLimits none;
  none.bytes[0] = 0xff;
  EXPECT_EQ(plan_path(s, g, none, true, 100, {}), corner_route(s, g, true));
  // Leaving along x and the diagonal both forbidden: the leg along y first.
  DirectionLimits only_up;
  only_up.bytes[0] = (1 << 0) | (1 << 1);
  EXPECT_EQ(plan_path(s, g, only_up, true, 100, {}), (Path{s, {0, 4'000}, g}));
}

}  // namespace
}  // namespace kv_interactive
