#include "kv-geom/triangulate.hpp"

#include <gtest/gtest.h>

#include <random>

#include "kv-geom/boolean.hpp"
#include "ops_fixtures.hpp"

namespace kv_geom {
namespace {

using testing::rect_ring;

// Every triangle counter-clockwise with a positive area, every index in range; returns the
// doubled area of the mesh.
I128 checked_area2(const Triangulation& t) {
  EXPECT_EQ(t.indices.size() % 3, 0u);
  I128 sum = 0;
  for (std::uint32_t i : t.indices) EXPECT_LT(i, t.points.size());
  for (const auto& [a, b, c] : t.triangles()) {
    const I128 a2 = cross(a, b, c);
    EXPECT_GT(a2, 0) << a.x << "," << a.y << " " << b.x << "," << b.y << " " << c.x << "," << c.y;
    sum += a2;
  }
  return sum;
}

TEST(Triangulate, Cases) {
  const Contour square = rect_ring(0, 0, 10, 10);
  const Contour hole = rect_ring(2, 2, 4, 4);
  struct Case {
    const char* name;
    PolygonSet input;
    I128 area2;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"square", PolygonSet{{Polygon{square, {}}}}, 200},
      {"clockwise square", PolygonSet{{Polygon{square.reversed(), {}}}}, 200},
      {"hole running the other way", PolygonSet{{Polygon{square, {hole.reversed()}}}}, 192},
      // Rings keep their stored directions: a hole running the same way is covered.
      {"hole running the same way", PolygonSet{{Polygon{square, {hole}}}}, 200},
      {"overlapping squares",
       PolygonSet{{Polygon{square, {}}, Polygon{rect_ring(5, 5, 15, 15), {}}}}, 350},
      {"zero area", PolygonSet{{Polygon{Contour{{{0, 0}, {5, 5}, {10, 10}}}, {}}}}, 0},
  };
  for (const Case& c : cases) {
    auto t = triangulate_polygon(c.input);
    ASSERT_TRUE(t.has_value()) << c.name;
    EXPECT_TRUE(checked_area2(*t) == c.area2) << c.name;
  }
  EXPECT_EQ(triangulate_polygon(PolygonSet{{Polygon{square, {rect_ring(0, 0, 5, -1'000'000'001)}}}})
                .error(),
            GeomError::out_of_range(-1'000'000'001.0));
}

TEST(Triangulate, CoversTheResolvedRegionExactly) {
  // Random polygons with holes and random self-crossing rings: the triangles add up to the
  // doubled area of the region exactly, with no triangle of zero area.
  std::mt19937_64 rng(9);
  int refused = 0;
  for (int trial = 0; trial < 150; ++trial) {
    PolygonSet set;
    const Coord span = trial % 2 ? 60 : 1'000'000;
    for (int k = 0; k < 4; ++k) {
      Polygon p{testing::random_ring(rng, 3 + rng() % 10, 0, span), {}};
      if (trial % 3 == 0)
        p.holes.push_back(testing::random_ring(rng, 3 + rng() % 4, span / 4, span / 2));
      set.polygons.push_back(std::move(p));
    }
    std::vector<RingRef> rings;
    for (const Polygon& p : set.polygons) {
      rings.push_back(p.outer.points);
      for (const Contour& h : p.holes) rings.push_back(h.points);
    }
    auto region = boolean_op(rings, {}, OverlayRule::Subject, FillRule::NonZero);
    auto t = triangulate_polygon(set);
    if (!t) {
      // On rings packed into a few dozen nanometres the resolved region itself may carry
      // the engine's rounding; there the triangulation may refuse, but never be wrong.
      EXPECT_EQ(span, 60) << trial << " " << t.error().fmt();
      ++refused;
      continue;
    }
    EXPECT_TRUE(checked_area2(*t) == region->area2()) << trial;
  }
  EXPECT_LE(refused, 30);
}

TEST(Triangulate, BoardWithManyHoles) {
  Polygon board{rect_ring(0, 0, 1'000'000, 1'000'000), {}};
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 30; ++j) {
      const Coord x = 10'000 + i * 33'000, y = 10'000 + j * 33'000;
      board.holes.push_back(
          rect_ring(x, y, x + 10'000 + (i * j) % 7 * 1'000, y + 10'000).reversed());
    }
  }
  auto t = triangulate_polygon(PolygonSet{{board}});
  ASSERT_TRUE(t.has_value());
  EXPECT_TRUE(checked_area2(*t) == board.area2());
}

}  // namespace
}  // namespace kv_geom
