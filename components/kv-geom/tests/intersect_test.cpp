#include <gtest/gtest.h>

#include <compare>
#include <optional>
#include <random>

#include "kv-geom/point.hpp"

namespace kv_geom {
namespace {

using SI = SegmentIntersection;
constexpr auto kLess = std::strong_ordering::less;
constexpr auto kEqual = std::strong_ordering::equal;
constexpr auto kGreater = std::strong_ordering::greater;

TEST(SegmentIntersection, Kinds) {
  struct Case {
    Segment s1, s2;
    SI kind;
  };
  const Segment base{{0, 0}, {10, 0}};
  const Case cases[] = {
      {base, {{5, 0}, {15, 0}}, SI::Overlap},
      {base, {{10, 0}, {20, 0}}, SI::Touch},
      {base, {{11, 0}, {20, 0}}, SI::Disjoint},
      {base, {{5, 0}, {5, 5}}, SI::Touch},
      {base, {{5, -5}, {5, 5}}, SI::Cross},
      {base, {{5, 1}, {6, 5}}, SI::Disjoint},
      {{{0, 0}, {0, 10}}, {{0, 5}, {0, 15}}, SI::Overlap},
      {{{0, 0}, {0, 10}}, {{0, 10}, {0, 20}}, SI::Touch},
      {{{5, 0}, {5, 0}}, base, SI::Touch},
      {{{5, 0}, {5, 0}}, {{5, 0}, {5, 0}}, SI::Touch},
      {{{5, 0}, {5, 0}}, {{6, 0}, {6, 0}}, SI::Disjoint},
      {{{0, 0}, {10, 10}}, {{10, 0}, {0, 10}}, SI::Cross},
      {{{0, 0}, {4, 4}}, {{2, 2}, {9, 9}}, SI::Overlap},
      {{{0, 0}, {4, 4}}, {{5, 5}, {9, 9}}, SI::Disjoint},
      {{{COORD_MIN, COORD_MIN}, {COORD_MAX, COORD_MAX}},
       {{COORD_MIN, COORD_MAX}, {COORD_MAX, COORD_MIN}},
       SI::Cross},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Segment::intersection_kind(c.s1, c.s2), c.kind);
    EXPECT_EQ(Segment::intersection_kind(c.s2, c.s1), c.kind);
    EXPECT_EQ(Segment::intersects(c.s1, c.s2), c.kind != SI::Disjoint);
  }
}

TEST(SegmentIntersection, CrossingPointRoundsHalfAway) {
  EXPECT_EQ(Segment::crossing_point({{0, 0}, {3, 1}}, {{0, 1}, {3, 0}}), (Point{2, 1}));
  EXPECT_EQ(Segment::crossing_point({{0, 0}, {-3, -1}}, {{0, -1}, {-3, 0}}), (Point{-2, -1}));
  EXPECT_EQ(Segment::crossing_point({{0, 0}, {10, 10}}, {{10, 0}, {0, 10}}), (Point{5, 5}));
  EXPECT_EQ(Segment::crossing_point({{0, 0}, {10, 0}}, {{5, 0}, {5, 5}}), std::nullopt);
  // Far outside the coordinate range nothing overflows.
  EXPECT_TRUE(Segment::crossing_point({{COORD_MIN, COORD_MIN}, {COORD_MAX, COORD_MAX}},
                                      {{COORD_MIN, COORD_MAX}, {COORD_MAX, COORD_MIN}})
                  .has_value());
}

TEST(SegmentDistance, ExactAndFloat) {
  const Segment s{{0, 0}, {10, 0}};
  EXPECT_EQ(Segment::point_dist2({5, 7}, s), (SquaredDistance{4900, 100}));
  EXPECT_EQ(Segment::point_dist2({13, 4}, s), (SquaredDistance{25, 1}));
  EXPECT_EQ(Segment::point_dist2({-1, 1}, s), (SquaredDistance{2, 1}));
  EXPECT_DOUBLE_EQ(Segment::point_distance({5, 7}, s), 7.0);
  EXPECT_DOUBLE_EQ(Segment::point_distance({13, 4}, s), 5.0);
  EXPECT_DOUBLE_EQ(Segment::distance({{0, 0}, {10, 10}}, {{10, 0}, {0, 10}}), 0.0);
  EXPECT_DOUBLE_EQ(Segment::distance(s, {{0, 3}, {10, 3}}), 3.0);
  EXPECT_TRUE(Segment::point_within({5, 1000}, s, 1000));
  EXPECT_FALSE(Segment::point_within({5, 1000}, s, 999));
  EXPECT_FALSE(Segment::point_within({5, 0}, s, -1));
  EXPECT_TRUE(Segment::point_within({5, 0}, s, 0));
}

TEST(SegmentDistance, GapAndClearanceOrderings) {
  struct Case {
    Segment s1, s2;
    I128 l2;
    std::strong_ordering expected;
  };
  const Segment s{{0, 0}, {10, 0}};
  const Segment t{{0, 5}, {10, 5}};
  const Segment touching{{10, 0}, {20, 0}};
  const Case cases[] = {
      {s, t, 10, kEqual},          {s, t, 11, kLess},
      {s, t, 9, kGreater},         {s, touching, 0, kEqual},
      {s, touching, -1, kGreater}, {s, touching, 1, kLess},
      {s, t, -5, kGreater},        {s, t, I128{1} << 100, kLess},
  };
  for (const Case& c : cases) EXPECT_EQ(Segment::gap_cmp(c.s1, c.s2, c.l2), c.expected);
  const Segment u{{0, 0}, {1'000'000, 0}}, v{{0, 5'000}, {1'000'000, 5'000}};
  EXPECT_EQ(Segment::clearance_cmp(u, 2'000, v, 2'000, 3'000), kEqual);
  EXPECT_EQ(Segment::clearance_cmp(u, 2'000, v, 2'000, 3'001), kLess);
  EXPECT_EQ(Segment::clearance_cmp(u, 2'000, v, 2'000, 2'999), kGreater);
}

// The exact comparison agrees with the floating-point distance wherever the two are far
// enough apart for the float to be trusted.
TEST(SegmentDistance, GapAgreesWithFloatDistance) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<Coord> coord(-1000, 1000);
  std::uniform_int_distribution<int> limit(0, 3000);
  for (int i = 0; i < 5000; ++i) {
    const Segment a{{coord(rng), coord(rng)}, {coord(rng), coord(rng)}};
    const Segment b{{coord(rng), coord(rng)}, {coord(rng), coord(rng)}};
    const int l2 = limit(rng);
    const double twice = 2.0 * Segment::distance(a, b);
    const auto got = Segment::gap_cmp(a, b, l2);
    if (twice < l2 - 1e-6) {
      EXPECT_EQ(got, kLess);
    }
    if (twice > l2 + 1e-6) {
      EXPECT_EQ(got, kGreater);
    }
  }
}

}  // namespace
}  // namespace kv_geom
