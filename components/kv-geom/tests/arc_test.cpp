#include "kv-geom/arc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kv_geom {
namespace {

using Pts = std::vector<Point>;

TEST(ArcTolerance, SegmentCountRule) {
  struct Case {
    Coord max_error;
    double radius, sweep;
    std::uint64_t count;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1000, 1e6, 360, 71}, {1000, 1e6, 180, 36}, {1000, 1e6, 90, 18},   {100, 1e6, 360, 223},
      {1000, 100, 360, 8},  {1, 1e9, 360, 16384}, {1000, 1e6, 0.001, 1}, {1000, inf, 360, 1},
      {1000, 1e6, -90, 18}, {1000, 1e6, 0, 1},    {5000, 5e5, 360, 23},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((ArcTolerance{c.max_error, false}.segments(c.radius, c.sweep)), c.count)
        << c.radius << " " << c.sweep;
  }
}

TEST(ArcTolerance, CheckMessage) {
  for (Coord e : {Coord{0}, Coord{1'000'000'001}, Coord{-5}}) {
    auto r = ArcTolerance{e, false}.check();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().fmt(), "the maximum arc error must be between 1 nm and 1 m, not " +
                                   std::to_string(e) + " nm");
  }
  EXPECT_TRUE((ArcTolerance{1, false}.check()));
  EXPECT_TRUE((ArcTolerance{1'000'000'000, false}.check()));
}

TEST(ExactCosSin, ExactAtMultiplesOf45) {
  const double h = 0.7071067811865476;
  struct Case {
    double deg, c, s;
  };
  const Case cases[] = {{0, 1, 0},  {90, 0, 1},   {180, -1, 0},  {270, 0, -1}, {-90, 0, -1},
                        {45, h, h}, {135, -h, h}, {225, -h, -h}, {315, h, -h}, {720, 1, 0}};
  for (const Case& c : cases) {
    auto [co, si] = exact_cos_sin(c.deg);
    EXPECT_EQ(co, c.c + 0.0) << c.deg;
    EXPECT_EQ(si, c.s + 0.0) << c.deg;
  }
}

TEST(Flattening, KernelsPlaceVertices) {
  Pts p;
  arc_interior_points(0, 0, 1000, 1000, 0, 90, 2, false, p);
  EXPECT_EQ(p, (Pts{{707, 707}}));
  p.clear();
  arc_interior_points(0, 0, 1000, 1000, 0, 90, 2, true, p);
  EXPECT_EQ(p, (Pts{{1000, 414}, {414, 1000}}));
  p.clear();
  circle_vertex_points(0, 0, 1000, 4, false, p);
  EXPECT_EQ(p, (Pts{{1000, 0}, {0, 1000}, {-1000, 0}, {0, -1000}}));
  p.clear();
  circle_vertex_points(0, 0, 1000, 4, true, p);
  EXPECT_EQ(p, (Pts{{1000, 1000}, {-1000, 1000}, {-1000, -1000}, {1000, -1000}}));
  p.clear();
  circle_vertex_points(0, 0, 1000, 2, false, p);
  EXPECT_EQ(p.size(), 3u);
}

TEST(CircularArc, NewDerivesTheSweep) {
  const Point c{0, 0}, s{1000, 0};
  EXPECT_EQ(CircularArc::new_(c, s, {0, 1000}, false)->sweep, 90.0);
  EXPECT_EQ(CircularArc::new_(c, s, {0, 1000}, true)->sweep, -270.0);
  EXPECT_EQ(CircularArc::new_(c, s, {0, 1010}, false)->sweep, 90.0);
  EXPECT_EQ(CircularArc::new_(c, s, s, false)->sweep, 360.0);
  EXPECT_EQ(CircularArc::new_(c, s, s, true)->sweep, -360.0);
  struct Case {
    Point center, start, end;
    GeomError error;
  };
  const Case errors[] = {
      {c,
       s,
       {0, 1011},
       GeomError::message(
           "the arc's endpoints are at different distances from its center (1000 nm and 1011 nm)")},
      {c,
       s,
       {2000, 0},
       GeomError::message(
           "the arc's endpoints are at different distances from its center (1000 nm and 2000 nm)")},
      {c,
       s,
       {1005, 0},
       GeomError::message("the arc's endpoints lie on the same ray from its center")},
      {c, c, s, GeomError::message("an arc can't start at its center")},
      {{0, 1'000'000'001}, s, s, GeomError::out_of_range(1'000'000'001.0)},
      {c, s, {-3'000'000'000, 0}, GeomError::out_of_range(-3e9)},
  };
  for (const Case& e : errors)
    EXPECT_EQ(CircularArc::new_(e.center, e.start, e.end, false).error(), e.error);
}

TEST(CircularArc, FromPolarAndThrough) {
  auto a = CircularArc::from_polar({0, 0}, 1000, 0, 90);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (CircularArc{{0, 0}, {1000, 0}, {0, 1000}, 90.0}));
  EXPECT_EQ(CircularArc::from_polar({0, 0}, 1000, 30, 360)->sweep, 360.0);
  EXPECT_EQ(CircularArc::from_polar({0, 0}, 1000, 0, -45.5)->sweep, -45.5);
  struct Case {
    Coord r;
    double start, sweep;
    std::string message;
  };
  const Case errors[] = {
      {0, 0, 90, "an arc needs a positive radius, not 0 nm"},
      {1000, 0, 0, "an arc must sweep more than 0° and at most 360°, not 0°"},
      {1000, 0, 400, "an arc must sweep more than 0° and at most 360°, not 400°"},
      {1000, 0, -360.5, "an arc must sweep more than 0° and at most 360°, not -360.5°"},
      {1, 0, 0.001, "the arc is too short for its endpoints to be distinct nanometer points"},
      {1000, std::nan(""), 90, "the value is not a finite number"},
  };
  for (const Case& e : errors) {
    auto r = CircularArc::from_polar({0, 0}, e.r, e.start, e.sweep);
    ASSERT_FALSE(r) << e.message;
    EXPECT_EQ(r.error().fmt(), e.message);
  }

  auto t = CircularArc::through({0, 0}, {1000, 1000}, {2000, 0});
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (CircularArc{{1000, 0}, {0, 0}, {2000, 0}, -180.0}));
  auto full = CircularArc::through({0, 0}, {1000, 0}, {0, 0});
  EXPECT_EQ(*full, (CircularArc{{500, 0}, {0, 0}, {0, 0}, 360.0}));
  EXPECT_EQ(CircularArc::through({0, 0}, {1, 1}, {2, 2}).error().fmt(),
            "the arc's three points are collinear (or repeat), so no circle passes through them");
  EXPECT_EQ(CircularArc::through({3, 3}, {3, 3}, {3, 3}).error().fmt(),
            "a full circle needs two distinct points");
  // Nearly collinear points put the centre far beyond the coordinate range.
  EXPECT_EQ(CircularArc::through({-1'000'000'000, 0}, {0, 1}, {1'000'000'000, 0}).error().kind(),
            GeomError::Kind::OutOfRange);
}

TEST(CircularArc, Measures) {
  const CircularArc q{{0, 0}, {1000, 0}, {0, 1000}, 90.0};
  EXPECT_EQ(q.bounds(), (Rect{0, 0, 1000, 1000}));
  EXPECT_EQ(q.mid(), (Point{707, 707}));
  EXPECT_EQ(q.end_angle(), 90.0);
  EXPECT_EQ((CircularArc{{0, 0}, {707, 707}, {-707, 707}, 90.0}.bounds()),
            (Rect{-707, 707, 707, 1000}));
  EXPECT_EQ((CircularArc{{0, 0}, {1000, 0}, {0, 1000}, -270.0}.bounds()),
            (Rect{-1000, -1000, 1000, 1000}));
  EXPECT_EQ((CircularArc{{5, 5}, {6, 5}, {6, 5}, 360.0}.bounds()), (Rect{4, 4, 6, 6}));
  const CircularArc odd{{0, 0}, {1000, 3}, {-3, 1000}, 90.0};
  EXPECT_EQ(odd.point_at(-1), odd.start);
  EXPECT_EQ(odd.point_at(2), odd.end);
  EXPECT_EQ(odd.point_at(std::nan("")), odd.start);
}

TEST(CircularArc, Flatten) {
  const CircularArc q{{0, 0}, {1000, 0}, {0, 1000}, 90.0};
  Pts expected{{1000, 0}, {707, 707}, {0, 1000}};
  // A maximum error of 300 nm gives two pieces for this quarter turn.
  EXPECT_EQ(*q.flatten({300, false}), expected);
  EXPECT_EQ(*q.flatten({300, true}), (Pts{{1000, 0}, {1000, 414}, {414, 1000}, {0, 1000}}));
  const CircularArc full{{0, 0}, {1000, 0}, {1000, 0}, 360.0};
  auto ring = *full.flatten({1000, false});
  EXPECT_EQ(ring.front(), ring.back());
  EXPECT_EQ(ring.size(), 9u);
  EXPECT_EQ(q.flatten({0, false}).error().fmt(),
            "the maximum arc error must be between 1 nm and 1 m, not 0 nm");
  EXPECT_EQ(q.flatten({1'000'000'001, false}).error().fmt(),
            "the maximum arc error must be between 1 nm and 1 m, not 1000000001 nm");
  EXPECT_TRUE(q.flatten({1, false}));
  EXPECT_TRUE(q.flatten({1'000'000'000, false}));
}

// Chord flattening stays within the tolerance of the true curve (plus the rounding of
// vertices to whole nanometres); outside flattening never cuts inside it.
TEST(CircularArc, FlattenStaysWithinTolerance) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<Coord> rad(50, 5'000'000);
  std::uniform_real_distribution<double> ang(0, 360), sw(-360, 360);
  std::uniform_int_distribution<Coord> err(1, 20'000);
  for (int i = 0; i < 300; ++i) {
    auto arc = CircularArc::from_polar({1234, -987}, rad(rng), ang(rng), sw(rng));
    if (!arc) continue;
    const Coord e = err(rng);
    const double r = arc->start_radius();
    for (bool outside : {false, true}) {
      auto pts = *arc->flatten({e, outside});
      for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
        // The middle of every edge lies within e (+ rounding) inside the curve, or outside it.
        const double mx = (pts[k].x + pts[k + 1].x) / 2.0 - 1234,
                     my = (pts[k].y + pts[k + 1].y) / 2.0 + 987;
        const double d = std::hypot(mx, my);
        if (outside) {
          EXPECT_GE(d, r - 2.0) << r << " " << e;
        } else {
          EXPECT_GE(d, r - e - 2.0) << r << " " << e;
        }
        const double vx = pts[k].x - 1234.0, vy = pts[k].y + 987.0;
        EXPECT_LE(std::hypot(vx, vy), r + (outside ? e : 0) + 2.0);
      }
    }
  }
}

}  // namespace
}  // namespace kv_geom
