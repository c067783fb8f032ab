#include "kv-geom/overlay.hpp"

#include <gtest/gtest.h>

#include "ops_fixtures.hpp"

#include <algorithm>
#include <random>

#include "kv-geom/arrangement.hpp"

namespace kv_geom {
namespace {

// Repeated points among many: against sorting a copy, on random clouds dense enough to
// repeat now and then, and on rows that share x or y without repeating.
TEST(RepeatedPoint, ManyPointsAgreeWithSorting) {
  std::mt19937_64 random(5);
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = 17 + random() % 400;
    const Coord spread = round % 2 ? 40 : 4'000'000'000;
    std::vector<Point> points;
    for (std::size_t i = 0; i < n; ++i)
      points.push_back(Point{static_cast<Coord>(random() % spread) - spread / 2,
                             static_cast<Coord>(random() % spread) - spread / 2});
    std::vector<Point> sorted = points;
    std::sort(sorted.begin(), sorted.end());
    const bool expected = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
    EXPECT_EQ(has_repeated_point(points), expected) << round;
  }
  std::vector<Point> rows;
  for (Coord x = 0; x < 30; ++x) rows.push_back({x, 7});
  for (Coord y = 0; y < 30; ++y) rows.push_back({7, y + 100});
  EXPECT_FALSE(has_repeated_point(rows));
  rows.push_back({29, 7});
  EXPECT_TRUE(has_repeated_point(rows));
}

using testing::rect_ring;
using testing::valid_result;

GeomResult<PolygonSet> run(const std::vector<Contour>& rings, FillRule fill) {
  std::vector<RingRef> refs = testing::refs(rings);
  return overlay_rings(refs, {}, OverlayRule::Subject, fill);
}

TEST(OverlayRings, HolesGoToTheSmallestContainingOuterRing) {
  const Coord mm = 1'000'000;
  const std::vector<Contour> rings = {
      rect_ring(0, 0, 10 * mm, 10 * mm), rect_ring(2 * mm, 2 * mm, 8 * mm, 8 * mm),
      rect_ring(3 * mm, 3 * mm, 7 * mm, 7 * mm), rect_ring(4 * mm, 4 * mm, 6 * mm, 6 * mm)};
  auto r = run(rings, FillRule::EvenOdd);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->polygons.size(), 2u);
  EXPECT_TRUE(valid_result(*r));
  EXPECT_EQ(r->polygons[0].outer, rect_ring(0, 0, 10 * mm, 10 * mm));
  EXPECT_EQ(r->polygons[0].holes,
            std::vector{rect_ring(2 * mm, 2 * mm, 8 * mm, 8 * mm).reversed().rotated_to_least()});
  EXPECT_EQ(r->polygons[1].outer, rect_ring(3 * mm, 3 * mm, 7 * mm, 7 * mm));
  EXPECT_EQ(r->polygons[1].holes.size(), 1u);
}

TEST(OverlayRings, HoleTouchingItsOuterRingAtAVertexStays) {
  // The hole's corner (0, 5) lies on the outer ring's left edge.
  const Contour hole{{{0, 5}, {5, 2}, {5, 8}}};
  const std::vector<Contour> rings = {rect_ring(0, 0, 10, 10), hole.reversed()};
  auto r = run(rings, FillRule::NonZero);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(valid_result(*r));
  EXPECT_EQ(r->area(), 100.0 - 15.0);
}

TEST(OverlayRings, ManyIslandsWithHoles) {
  // 16 islands use no index for the hole search, 17 do; the holes land the same way.
  for (int n : {16, 17}) {
    std::vector<Contour> rings;
    for (int i = 0; i < n; ++i) {
      const Coord x = i * 100;
      rings.push_back(rect_ring(x, 0, x + 50, 50));
      rings.push_back(rect_ring(x + 10, 10, x + 20, 20).reversed());
    }
    auto r = run(rings, FillRule::NonZero);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->polygons.size(), static_cast<std::size_t>(n));
    EXPECT_TRUE(valid_result(*r));
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(r->polygons[i].holes.size(), 1u);
      EXPECT_EQ(r->polygons[i].holes[0].points[0], (Point{i * 100 + 10, 10}));
    }
  }
}

TEST(OverlayRings, PolygonOrder) {
  const Polygon a{rect_ring(0, 0, 10, 10), {}};
  const Polygon b{rect_ring(0, 0, 10, 10), {rect_ring(1, 1, 2, 2)}};
  const Polygon c{rect_ring(0, 5, 10, 10), {}};
  const Polygon d{Contour{{{0, 0}, {10, 0}, {10, 10}}}, {}};
  EXPECT_TRUE(polygon_less(a, b));  // a hole list that is a prefix comes first
  EXPECT_TRUE(polygon_less(b, c));
  EXPECT_TRUE(polygon_less(d, a));  // an outer ring that is a prefix comes first
  EXPECT_FALSE(polygon_less(a, a));
  EXPECT_TRUE(run({}, FillRule::NonZero)->empty());
}

}  // namespace
}  // namespace kv_geom
