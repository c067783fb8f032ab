#include "kv-geom/transform.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace kv_geom {
namespace {

using TransformPts = std::vector<Point>;

Transform make(double rot, bool mirror, Point offset = {}) {
  return *Transform::new_(rot, mirror, offset);
}

TEST(Transform, NewNormalisesAndChecks) {
  EXPECT_EQ(make(-90, false).rotation, 270.0);
  EXPECT_EQ(make(360, false).rotation, 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Transform::new_(nan, false, {5'000'000'000, 0}).error(), GeomError::not_finite());
  EXPECT_EQ(Transform::new_(0, false, {2'000'000'000, 5'000'000'000}).error(),
            GeomError::out_of_range(2e9));
  EXPECT_EQ(Transform::new_(0, false, {0, -5'000'000'000}).error(), GeomError::out_of_range(-5e9));
  EXPECT_EQ(Transform::from_rotation(nan).error(), GeomError::not_finite());
  EXPECT_EQ(*Transform::from_rotation(-45), (Transform{315.0, false, {}}));
}

TEST(Transform, ApplyMapsPoints) {
  struct Case {
    double rot;
    bool mirror;
    Point in, out;
  };
  const Case cases[] = {
      {90, false, {10, 0}, {0, 10}},
      {90, false, {3, 4}, {-4, 3}},
      {270, false, {3, 4}, {4, -3}},
      {180, false, {3, 4}, {-3, -4}},
      {0, true, {3, 4}, {-3, 4}},
      {90, true, {3, 4}, {-4, -3}},
      {45, false, {1000, 0}, {707, 707}},
      {45, false, {0, 1000}, {-707, 707}},
      {315, false, {1000, 0}, {707, -707}},
      {30, false, {1000, 0}, {866, 500}},
      {135, false, {1000, 0}, {-707, 707}},
      {0, true, {COORD_MIN, 0}, {COORD_MAX, 0}},
      {90, false, {0, COORD_MIN}, {COORD_MAX, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(make(c.rot, c.mirror).apply(c.in), c.out) << c.rot;
  EXPECT_EQ(make(0, false, {10, 10}).apply({COORD_MAX, COORD_MAX}), (Point{COORD_MAX, COORD_MAX}));
  EXPECT_EQ(make(45, false).apply({COORD_MAX, COORD_MAX}), (Point{0, COORD_MAX}));
}

TEST(Transform, ComposeAndInvert) {
  const Transform m = make(0, true);
  EXPECT_EQ(Transform::then(m, m), (Transform{0.0, false, {}}));
  EXPECT_EQ(make(90, false, {100, 0}).inverse(), (Transform{270.0, false, {0, 100}}));

  // Quarter turns with or without mirror invert exactly; then() agrees with applying twice.
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<Coord> c(-1'000'000'000, 1'000'000'000);
  std::uniform_int_distribution<int> quarter(0, 3);
  for (int i = 0; i < 2000; ++i) {
    const Transform t = make(90.0 * quarter(rng), (i & 1) != 0, {c(rng), c(rng)});
    const Transform u = make(90.0 * quarter(rng), (i & 2) != 0, {c(rng), c(rng)});
    const Point p{c(rng), c(rng)};
    EXPECT_EQ(t.inverse().apply(t.apply(p)), p);
    EXPECT_EQ(Transform::then(t, u).apply(p), u.apply(t.apply(p)));
  }
  // Other angles come back within rounding.
  std::uniform_real_distribution<double> deg(-720, 720);
  for (int i = 0; i < 2000; ++i) {
    const Transform t = make(deg(rng), (i & 1) != 0, {c(rng), c(rng)});
    const Point p{c(rng), c(rng)};
    const Point back = t.inverse().apply(t.apply(p));
    EXPECT_LE(std::abs(back.x - p.x), 2);
    EXPECT_LE(std::abs(back.y - p.y), 2);
  }
}

TEST(Transform, MirrorKeepsRingOrientation) {
  const Transform m = make(0, true);
  EXPECT_EQ(m.apply_points(TransformPts{{1, 0}, {2, 0}, {3, 1}}), (TransformPts{{-3, 1}, {-2, 0}, {-1, 0}}));
  EXPECT_EQ(m.apply_points(TransformPts{{1, 2}}), (TransformPts{{-1, 2}}));
  const Polygon sq{{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
                   {Contour{{{2, 2}, {2, 4}, {4, 4}, {4, 2}}}}};
  const Polygon placed = make(90, true, {5, 5}).apply_polygon(sq);
  EXPECT_GT(placed.outer.area2(), 0);
  EXPECT_LT(placed.holes[0].area2(), 0);
  EXPECT_EQ(
      make(0, true).apply_polygons(PolygonSet::from_polygon(sq)).polygons[0].outer.points.front(),
      (Point{0, 10}));

  const CircularArc arc{{0, 0}, {1000, 0}, {0, 1000}, 90.0};
  EXPECT_EQ(m.apply_arc(arc), (CircularArc{{0, 0}, {-1000, 0}, {0, 1000}, -90.0}));
  EXPECT_EQ(m.apply_segment({{1, 2}, {3, 4}}), (Segment{{-1, 2}, {-3, 4}}));
  Path p{{1000, 0}, {}};
  p.arc_to({0, 0}, {0, 1000}, false).line_to({0, 0});
  Path q{{-1000, 0}, {}};
  q.arc_to({0, 0}, {0, 1000}, true).line_to({0, 0});
  EXPECT_EQ(m.apply_path(p), q);
}

}  // namespace
}  // namespace kv_geom
