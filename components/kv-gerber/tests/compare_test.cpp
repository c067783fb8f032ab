// Shape comparison: the width of the widest part of the difference, not its area, and
// where that part lies.
#include <gtest/gtest.h>

#include "kv-geom/boolean.hpp"
#include "kv-geom/shapes.hpp"
#include "kv-gerber/compare.hpp"

namespace kv_gerber {
namespace {

using kv_geom::Coord;
using kv_geom::Point;
using kv_geom::PolygonSet;

constexpr Coord MM = 1'000'000;

PolygonSet square(Coord x0, Coord y0, Coord size) {
  return PolygonSet::from_contour(
      {{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}}});
}

TEST(CompareShapes, EqualShapes) {
  const auto c = compare_shapes(square(0, 0, 10 * MM), square(0, 0, 10 * MM), 1000);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (ShapeComparison{std::nullopt, 0.0, 0, 1000}));
}

TEST(CompareShapes, NegativeToleranceFailsFirst) {
  // Coordinates the kernel refuses would fail later; the tolerance is tested before.
  const auto c = compare_shapes(square(0, 0, 4'000'000'000), PolygonSet{}, -1);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text(), "a comparison's tolerance can't be negative");
}

TEST(CompareShapes, ShiftedSquare) {
  // Two 0.5 mm strips: width 0.5 mm within the precision, the point inside a strip.
  for (Coord tol : {Coord{0}, Coord{15}, Coord{32}, Coord{1000}}) {
    SCOPED_TRACE(tol);
    const auto c = compare_shapes(square(0, 0, 10 * MM), square(MM / 2, 0, 10 * MM), tol);
    ASSERT_TRUE(c);
    const Coord precision = std::max<Coord>(tol / 16, 1);
    EXPECT_LE(std::abs(c->width - MM / 2), 2 * precision + 2);
    EXPECT_NEAR(c->area, 10.0, 1e-9);
    ASSERT_TRUE(c->widest_point);
    const bool in_strip = (c->widest_point->x >= 0 && c->widest_point->x <= MM / 2) ||
                          (c->widest_point->x >= 10 * MM && c->widest_point->x <= 10 * MM + MM / 2);
    EXPECT_TRUE(in_strip) << c->widest_point->x;
  }
}

TEST(CompareShapes, RingIsItsThickness) {
  // One disc 20 µm larger all round: a long thin ring of large area but width 20 µm.
  const kv_geom::ArcTolerance fine{.max_error = 20, .outside = false};
  const auto c = compare_shapes(*PolygonSet::circle({0, 0}, 5 * MM, fine),
                                *PolygonSet::circle({0, 0}, 5 * MM + 20'000, fine), 1000);
  ASSERT_TRUE(c);
  EXPECT_NEAR(static_cast<double>(c->width), 20'000, 2 * 62 + 2 * 20 + 2);
  EXPECT_GT(c->area, 0.62);
}

TEST(CompareShapes, DeepestInset) {
  EXPECT_EQ(*deepest_inset(PolygonSet{}, 1), InsetDepth{});
  const auto d = deepest_inset(square(0, 0, 2 * MM), 10);
  ASSERT_TRUE(d);
  EXPECT_NEAR(static_cast<double>(d->depth), MM, 10);
  EXPECT_EQ(d->point, (Point{MM, MM}));
}

}  // namespace
}  // namespace kv_gerber
