#include "kv-geom/stroke.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kv-geom/boolean.hpp"
#include "kv-geom/shapes.hpp"
#include "ops_fixtures.hpp"

namespace kv_geom {
namespace {

using testing::valid_result;

const ArcTolerance kStrokeOn{.max_error = 200, .outside = false};
const ArcTolerance kStrokeOut{.max_error = 200, .outside = true};

TEST(Stroke, ArgumentErrors) {
  const Segment s{{0, 0}, {10, 0}};
  const std::string arc_msg = "the maximum arc error must be between 1 nm and 1 m, not ";
  struct Case {
    const char* name;
    GeomError got;
    GeomError want;
  };
  const Case cases[] = {
      {"error before width", stroke(s, 0, {.max_error = 0}).error(),
       GeomError::message(arc_msg + "0 nm")},
      {"error too big", stroke_path(std::vector<Point>{}, -5, {.max_error = 1'000'000'001}).error(),
       GeomError::message(arc_msg + "1000000001 nm")},
      {"zero width", stroke(s, 0, kStrokeOn).error(),
       GeomError::message("a stroke's width must be positive, not 0 nm")},
      {"negative width",
       stroke(*CircularArc::new_({0, 0}, {10, 0}, {0, 10}, false), -5, kStrokeOn).error(),
       GeomError::message("a stroke's width must be positive, not -5 nm")},
      {"too wide", stroke(s, 2'000'000'001, kStrokeOn).error(), GeomError::out_of_range(2'000'000'001.0)},
      {"segment out of range", stroke(Segment{{0, 0}, {0, -1'000'000'001}}, 10, kStrokeOn).error(),
       GeomError::out_of_range(-1'000'000'001.0)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // Both ends lie inside, but the cap reaches past the limit.
  const GeomError beyond = stroke(Segment{{999'999'000, 0}, {999'999'500, 0}}, 10'000, kStrokeOn).error();
  EXPECT_EQ(beyond.kind(), GeomError::Kind::OutOfRange);
  EXPECT_GT(beyond.value(), 1e9);
  EXPECT_TRUE(stroke(s, 1, kStrokeOn).has_value());  // h = 0.5
}

TEST(Stroke, Capsule) {
  auto c = stroke(Segment{{0, 0}, {1'000'000, 0}}, 200'000, kStrokeOn);
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->is_counter_clockwise());
  EXPECT_TRUE(c->is_simple());
  // Two long sides and two caps of 26 segments (25 interior vertices each).
  EXPECT_EQ(c->size(), 2u + 25 + 2 + 25);
  const auto has = [&](Point p) {
    return std::find(c->points.begin(), c->points.end(), p) != c->points.end();
  };
  EXPECT_TRUE(has({1'100'000, 0}));
  EXPECT_TRUE(has({-100'000, 0}));
  EXPECT_EQ(c->points[0], (Point{0, -100'000}));

  std::vector<Point> circle;
  circle_points({5, 5}, 50'000, kStrokeOn, circle);
  EXPECT_EQ(stroke(Segment{{5, 5}, {5, 5}}, 100'000, kStrokeOn)->points, circle);
  EXPECT_EQ(circle.size() % 4, 0u);
}

TEST(Stroke, Paths) {
  const Point a{0, 0}, b{100'000, 0}, c{100'000, 80'000};
  EXPECT_TRUE(stroke_path(std::vector<Point>{}, 10, kStrokeOn)->empty());
  const PolygonSet disc = PolygonSet::from_contour(*stroke(Segment{a, a}, 20'000, kStrokeOn));
  EXPECT_EQ(*stroke_path(std::vector{a}, 20'000, kStrokeOn), *simplify(disc, FillRule::NonZero));
  EXPECT_EQ(*stroke_path(std::vector{a, a, a}, 20'000, kStrokeOn),
            *stroke_path(std::vector{a}, 20'000, kStrokeOn));
  EXPECT_EQ(*stroke_path(std::vector{a, a, b, b, c}, 20'000, kStrokeOn),
            *stroke_path(std::vector{a, b, c}, 20'000, kStrokeOn));
  auto back = stroke_path(std::vector{a, b, a}, 20'000, kStrokeOn);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->polygons.size(), 1u);
  EXPECT_TRUE(back->polygons[0].holes.empty());
  auto bend = stroke_path(std::vector{a, b, c}, 20'000, kStrokeOn);
  ASSERT_TRUE(bend.has_value());
  EXPECT_TRUE(valid_result(*bend));
  EXPECT_EQ(bend->polygons.size(), 1u);
}

TEST(Stroke, Arcs) {
  const CircularArc quarter = *CircularArc::new_({0, 0}, {100'000, 0}, {0, 100'000}, false);
  const CircularArc reversed = *CircularArc::new_({0, 0}, {0, 100'000}, {100'000, 0}, true);
  EXPECT_EQ(*stroke(quarter, 20'000, kStrokeOn), *stroke(reversed, 20'000, kStrokeOn));
  auto band = stroke(quarter, 20'000, kStrokeOn);
  ASSERT_TRUE(band.has_value());
  EXPECT_TRUE(valid_result(*band));
  // A band of radii 90,000 to 110,000 over a quarter turn, with round ends.
  const double want = M_PI / 4 * (110'000.0 * 110'000 - 90'000.0 * 90'000) + M_PI * 1e8;
  const double curves = M_PI / 2 * 200'000 + 2 * M_PI * 10'000;
  EXPECT_NEAR(band->area(), want, curves * kStrokeOn.max_error);
  EXPECT_FALSE(rings_contain_point(*band, {0, 0}));
  // At least twice the radius wide: a pie slice through the centre.
  auto pie = stroke(quarter, 200'000, kStrokeOn);
  ASSERT_TRUE(pie.has_value());
  EXPECT_TRUE(rings_contain_point(*pie, {0, 0}));
  EXPECT_TRUE(pie->polygons[0].holes.empty());

  const CircularArc full = *CircularArc::new_({0, 0}, {100'000, 0}, {100'000, 0}, false);
  auto ring = stroke(full, 20'000, kStrokeOn);
  ASSERT_TRUE(ring.has_value());
  ASSERT_EQ(ring->polygons.size(), 1u);
  EXPECT_EQ(ring->polygons[0].holes.size(), 1u);
  auto disc = stroke(full, 200'000, kStrokeOn);
  ASSERT_TRUE(disc.has_value());
  EXPECT_TRUE(disc->polygons[0].holes.empty());

  // An end 1 nm farther out than the start: the band's radii run linearly.
  const CircularArc uneven{{0, 0}, {100'000, 0}, {0, 100'001}, 90.0};
  auto u = stroke(uneven, 20'000, kStrokeOn);
  ASSERT_TRUE(u.has_value());
  EXPECT_TRUE(rings_contain_point(*u, {0, 110'001}));
  EXPECT_FALSE(rings_contain_point(*u, {0, 110'003}));
}

TEST(Stroke, OutsideFlagCoversTheTrueStroke) {
  const Segment s{{0, 0}, {300'000, 100'000}};
  const double h = 25'000;
  auto cover = stroke_path(std::vector{s.a, s.b}, 50'000, kStrokeOut);
  auto within = stroke_path(std::vector{s.a, s.b}, 50'000, kStrokeOn);
  ASSERT_TRUE(cover.has_value() && within.has_value());
  // Points of the true boundary, pulled in by a nanometre for the rounding of vertices.
  for (int k = 0; k < 360; k += 3) {
    const double a = k * M_PI / 180;
    for (Point end : {s.a, s.b}) {
      const Point p{end.x + static_cast<Coord>(std::trunc((h - 1) * std::cos(a))),
                    end.y + static_cast<Coord>(std::trunc((h - 1) * std::sin(a)))};
      EXPECT_TRUE(rings_contain_point(*cover, p)) << k;
    }
  }
  for (const Point& v : within->polygons[0].outer.points) {
    EXPECT_LE(Segment::point_distance(v, s), h + 1);
  }
}

}  // namespace
}  // namespace kv_geom
