#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "kv-geom/polygon.hpp"

namespace kv_geom {
namespace {

using PL = PointLocation;

const Contour kSquare{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
const Contour kHole{{{2, 2}, {4, 2}, {4, 4}, {2, 4}}};

TEST(Locate, Polygon) {
  struct Case {
    Polygon poly;
    Point p;
    PL where;
  };
  const Polygon square{kSquare, {}};
  const Polygon square_cw{kSquare.reversed(), {}};
  const Polygon diamond{Contour{{{5, 0}, {10, 5}, {5, 10}, {0, 5}}}, {}};
  const Polygon holed{kSquare, {kHole}};
  const Polygon two_holes{
      kSquare,
      {Contour{{{1, 1}, {6, 1}, {6, 6}, {1, 6}}}, Contour{{{4, 4}, {9, 4}, {9, 9}, {4, 9}}}}};
  const Polygon twice_around{
      Contour{{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}}, {}};
  const Case cases[] = {
      {square, {5, 5}, PL::Inside},
      {square, {10, 5}, PL::Boundary},
      {square, {5, 10}, PL::Boundary},
      {square, {0, 0}, PL::Boundary},
      {square, {11, 5}, PL::Outside},
      {square, {-1, 0}, PL::Outside},
      {square_cw, {5, 5}, PL::Inside},
      {square_cw, {10, 5}, PL::Boundary},
      {square_cw, {-1, 0}, PL::Outside},
      {diamond, {2, 5}, PL::Inside},
      {diamond, {-2, 5}, PL::Outside},
      {diamond, {12, 5}, PL::Outside},
      {holed, {3, 3}, PL::Outside},
      {holed, {2, 3}, PL::Boundary},
      {holed, {5, 5}, PL::Inside},
      {two_holes, {5, 5}, PL::Outside},
      {two_holes, {4, 5}, PL::Outside},
      {two_holes, {5, 8}, PL::Outside},
      {two_holes, {2, 8}, PL::Inside},
      {two_holes, {9, 6}, PL::Boundary},
      {Polygon{Contour{}, {}}, {0, 0}, PL::Outside},
      {Polygon{kSquare, {Contour{}}}, {5, 5}, PL::Inside},
      {twice_around, {5, 5}, PL::Inside},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.poly.locate(c.p), c.where) << c.p.x << "," << c.p.y;
    EXPECT_EQ(c.poly.contains(c.p), c.where != PL::Outside);
  }
}

TEST(Locate, ContourContains) {
  EXPECT_TRUE((Contour{{{3, 3}}}.contains({3, 3})));
  EXPECT_FALSE((Contour{{{3, 3}}}.contains({3, 4})));
  EXPECT_FALSE(Contour{}.contains({0, 0}));
  EXPECT_TRUE(kSquare.contains({0, 5}));
  EXPECT_TRUE(kSquare.reversed().contains({1, 1}));
}

TEST(Locate, Sets) {
  const Polygon a{kSquare, {}};
  const Polygon b{Contour{{{5, 0}, {15, 0}, {15, 10}, {5, 10}}}, {}};
  const Polygon touching{Contour{{{10, 0}, {20, 0}, {20, 10}, {10, 10}}}, {}};
  // (10, 5) is on an edge of the first square and strictly inside b.
  EXPECT_EQ(locate_in_rings({{a, b}}, {10, 5}), PL::Inside);
  EXPECT_EQ(locate_in_rings({{b, a}}, {10, 5}), PL::Inside);
  EXPECT_EQ(locate_in_rings({{a, touching}}, {10, 5}), PL::Boundary);
  EXPECT_EQ(locate_in_rings({{a, touching}}, {30, 5}), PL::Outside);
  EXPECT_EQ(locate_in_rings({}, {0, 0}), PL::Outside);
  EXPECT_FALSE(rings_contain_point({}, {0, 0}));
  const Polygon holed{kSquare, {kHole}};
  EXPECT_EQ(locate_in_rings({{holed}}, {2, 3}), PL::Boundary);
  EXPECT_EQ(locate_in_rings({{holed}}, {3, 3}), PL::Outside);
  EXPECT_EQ(locate_in_rings({{holed, Polygon{kHole, {}}}}, {3, 3}), PL::Inside);
  EXPECT_TRUE(rings_contain_point({{holed}}, {0, 0}));
}

// Reference: the winding number by summed angles, on points kept off every edge.
int brute_winding(const std::vector<Point>& ring, double px, double py) {
  double total = 0;
  for (std::size_t k = 0; k < ring.size(); ++k) {
    const Point a = ring[k], b = ring[(k + 1) % ring.size()];
    const double a1 = std::atan2(a.y - py, a.x - px), a2 = std::atan2(b.y - py, b.x - px);
    double d = a2 - a1;
    while (d > M_PI) d -= 2 * M_PI;
    while (d < -M_PI) d += 2 * M_PI;
    total += d;
  }
  return static_cast<int>(std::lround(total / (2 * M_PI)));
}

TEST(Locate, AgreesWithBruteForceWinding) {
  std::mt19937_64 rng(9);
  std::uniform_int_distribution<Coord> c(-10, 10);
  std::uniform_int_distribution<int> len(3, 9);
  for (int i = 0; i < 2000; ++i) {
    std::vector<Point> ring(static_cast<std::size_t>(len(rng)));
    for (Point& p : ring) p = {2 * c(rng), 2 * c(rng)};
    // Points with odd coordinates never lie on an edge between even vertices... unless
    // the edge passes through them diagonally; check the boundary first and skip those.
    const Point q{2 * c(rng) + 1, 2 * c(rng) + 1};
    const auto w = ring_winding(ring, q);
    bool on_edge = false;
    for (std::size_t k = 0; k < ring.size(); ++k) {
      on_edge |= Segment{ring[k], ring[(k + 1) % ring.size()]}.contains(q);
    }
    ASSERT_EQ(!w.has_value(), on_edge);
    if (on_edge) continue;
    EXPECT_EQ(*w, brute_winding(ring, static_cast<double>(q.x), static_cast<double>(q.y)));
    EXPECT_EQ(Contour{ring}.contains(q), *w != 0);
  }
}

}  // namespace
}  // namespace kv_geom
