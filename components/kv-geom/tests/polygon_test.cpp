#include "kv-geom/polygon.hpp"

#include <gtest/gtest.h>

#include <random>

namespace kv_geom {
namespace {

using PolygonPts = std::vector<Point>;

const Contour kPolygonSquare{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
const Contour kPolygonHole{{{2, 2}, {4, 2}, {4, 4}, {2, 4}}};

TEST(Contour, AreaAndOrientation) {
  EXPECT_TRUE(kPolygonSquare.area2() == 200);
  EXPECT_EQ(kPolygonSquare.area(), 100.0);
  EXPECT_TRUE(kPolygonSquare.reversed().area2() == -200);
  EXPECT_EQ(kPolygonSquare.reversed().area(), 100.0);
  EXPECT_TRUE((Contour{{{10, 0}, {10, 10}, {0, 10}, {0, 0}}}.area2() == 200));
  for (const Contour& degenerate :
       {Contour{{{1, 1}}}, Contour{{{1, 1}, {5, 5}}}, Contour{{{0, 0}, {1, 1}, {2, 2}}}}) {
    EXPECT_TRUE(degenerate.area2() == 0);
    EXPECT_FALSE(degenerate.is_counter_clockwise());
    Polygon p{degenerate, {}};
    p.orient();
    EXPECT_EQ(p.outer, degenerate);
  }
  EXPECT_EQ(kPolygonSquare.bounds(), (Rect{0, 0, 10, 10}));
  EXPECT_EQ(Contour{}.bounds(), std::nullopt);
}

TEST(Polygon, AreasIgnoreRingDirection) {
  for (bool rev_outer : {false, true}) {
    for (bool rev_hole : {false, true}) {
      const Polygon p{rev_outer ? kPolygonSquare.reversed() : kPolygonSquare,
                      {rev_hole ? kPolygonHole.reversed() : kPolygonHole}};
      EXPECT_TRUE(p.area2() == 192);
      EXPECT_EQ(p.area(), 96.0);
      EXPECT_EQ(p.vertex_count(), 8u);
    }
  }
  const Polygon inverted{kPolygonHole, {kPolygonSquare}};
  EXPECT_LT(inverted.area(), 0.0);
  EXPECT_EQ(PolygonSet{}.area(), 0.0);
  const PolygonSet twice{{Polygon{kPolygonSquare, {}}, Polygon{kPolygonSquare, {}}}};
  EXPECT_EQ(twice.area(), 200.0);
  EXPECT_EQ(twice.vertex_count(), 8u);
}

TEST(PolygonSet, BoundsAndRangeCheck) {
  const PolygonSet hole_only{{Polygon{Contour{}, {kPolygonHole}}}};
  EXPECT_EQ(hole_only.bounds(), std::nullopt);
  const PolygonSet hole_outside{{Polygon{kPolygonHole, {Contour{{{50, 50}, {60, 50}, {60, 60}}}}}}};
  EXPECT_EQ(hole_outside.bounds(), (Rect{2, 2, 4, 4}));
  const PolygonSet two{{Polygon{kPolygonSquare, {}}, Polygon{Contour{{{20, -5}, {30, -5}, {30, 0}}}, {}}}};
  EXPECT_EQ(two.bounds(), (Rect{0, -5, 30, 10}));

  const PolygonSet edges{{Polygon{Contour{{{1'000'000'000, -1'000'000'000}}}, {}}}};
  EXPECT_TRUE(edges.check_range());
  const PolygonSet in_hole{{Polygon{kPolygonSquare, {Contour{{{1, 1}, {1'000'000'001, 5}}}}}}};
  EXPECT_EQ(in_hole.check_range().error(), GeomError::out_of_range(1'000'000'001.0));
  const PolygonSet first_wins{
      {Polygon{Contour{{{-2'000'000'000, 0}}}, {}}, Polygon{Contour{{{3'000'000'000, 0}}}, {}}}};
  EXPECT_EQ(first_wins.check_range().error(), GeomError::out_of_range(-2e9));
}

TEST(CleanRing, NormalForm) {
  struct Case {
    PolygonPts in, out;
  };
  const Case cases[] = {
      {{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {{{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{10, 0}, {10, 10}, {0, 10}, {0, 0}}},
      {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, {{0, 0}, {10, 0}, {10, 10}}},
      {{{0, 0}, {10, 0}, {20, 0}, {10, 0}, {10, 10}}, {{0, 0}, {10, 0}, {10, 10}}},
      {{{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 10}, {10, 10}}, {{0, 0}, {10, 0}, {10, 10}}},
      {{{0, 0}, {1, 1}, {2, 2}, {5, 5}}, {}},
      {{{0, 0}, {10, 0}, {0, 0}}, {}},
      {{{3, 3}}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    const Contour got = clean_ring(c.in);
    EXPECT_EQ(got.points, c.out);
    EXPECT_EQ(clean_ring(got.points), got) << "cleaning is idempotent";
  }
}

// Cleaning random rings is idempotent and leaves no repeats or collinear triples.
TEST(CleanRing, RandomRingsAreIdempotent) {
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<Coord> c(0, 4);
  std::uniform_int_distribution<int> len(0, 12);
  for (int i = 0; i < 5000; ++i) {
    PolygonPts pts(static_cast<std::size_t>(len(rng)));
    for (Point& p : pts) p = {c(rng), c(rng)};
    const Contour once = clean_ring(pts);
    EXPECT_EQ(clean_ring(once.points), once);
    const std::size_t n = once.size();
    ASSERT_TRUE(n == 0 || n >= 3);
    for (std::size_t k = 0; k < n; ++k) {
      const Point a = once.points[k], b = once.points[(k + 1) % n], d = once.points[(k + 2) % n];
      EXPECT_NE(a, b);
      EXPECT_NE(cross(a, b, d), 0);
    }
  }
}

TEST(Polygon, CanonicalForm) {
  const Polygon cw{Contour{{{10, 10}, {10, 0}, {0, 0}, {0, 10}}}, {}};
  EXPECT_EQ(cw.canonical().outer.points, (PolygonPts{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));

  const Contour h1{{{3, 0}, {3, 1}, {4, 1}}};  // clockwise already
  const Contour h2{{{2, 5}, {3, 5}, {3, 6}}};  // counter-clockwise: gets reversed
  const Contour h3{{{2, 3}, {2, 2}, {1, 2}}};
  const Polygon p{Contour{{{0, 10}, {-20, -20}, {20, -20}}}, {h1, h2, h3}};
  const Polygon c = p.canonical();
  EXPECT_EQ(c.outer.points, (PolygonPts{{-20, -20}, {20, -20}, {0, 10}}));
  ASSERT_EQ(c.holes.size(), 3u);
  EXPECT_EQ(c.holes[0].points, (PolygonPts{{1, 2}, {2, 3}, {2, 2}}));
  EXPECT_EQ(c.holes[1].points, (PolygonPts{{2, 5}, {3, 6}, {3, 5}}));
  EXPECT_EQ(c.holes[2].points, (PolygonPts{{3, 0}, {3, 1}, {4, 1}}));
  EXPECT_EQ(c.canonical(), c);

  // A ring that passes twice through its least point starts at the first visit.
  const Contour twice{{{5, 5}, {0, 0}, {5, -5}, {9, 0}, {0, 0}, {5, 1}}};
  EXPECT_EQ(twice.rotated_to_least().points.front(), (Point{0, 0}));
  EXPECT_EQ(twice.rotated_to_least().points[1], (Point{5, -5}));
  EXPECT_EQ(Contour{}.rotated_to_least(), Contour{});
}

TEST(PolygonSet, ConstructionAndRingSequences) {
  const PolygonSet s = PolygonSet::from_contour(kPolygonSquare.reversed());
  ASSERT_EQ(s.size(), 1u);
  EXPECT_GT(s.polygons[0].outer.area2(), 0);
  const PolygonSet e = PolygonSet::from_contour(Contour{});
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(e.polygons[0].outer.empty());

  const Polygon p{Contour{{{0, 0}, {1, 1}, {2, 2}}}, {kPolygonHole}};
  const auto cleaned = PolygonSet::from_polygon(p).clean_rings();
  ASSERT_EQ(cleaned.size(), 1u);
  EXPECT_FALSE(cleaned[0].second);
  EXPECT_LT(cleaned[0].first.area2(), 0);

  const PolygonSet two{{Polygon{kPolygonSquare, {kPolygonHole, Contour{}}}, Polygon{Contour{}, {}}}};
  const auto rings = two.rings();
  ASSERT_EQ(rings.size(), 4u);
  EXPECT_EQ(rings[1], kPolygonHole);
  EXPECT_TRUE(rings[2].empty());
  EXPECT_EQ(two.polygons[0].rings().size(), 3u);
}

}  // namespace
}  // namespace kv_geom
