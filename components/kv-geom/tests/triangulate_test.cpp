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

// Whether the set winds at most once anywhere: no two edges cross, no hole vertex lies
// outside its outer ring or inside another hole, and resolving each polygon's own rings
// where they wind once or more leaves its area as it is. The overlay rounds crossings to whole
// nanometres, which can leave a hole poking out of its outer ring or into another hole.
bool consistent(const PolygonSet& set) {
  std::vector<Segment> edges;
  for (const Polygon& p : set.polygons) {
    for (const Contour& ring : p.rings()) {
      for (std::size_t k = 0; k < ring.size(); ++k) {
        edges.push_back({ring.points[k], ring.points[(k + 1) % ring.size()]});
      }
    }
  }
  for (std::size_t i = 0; i < edges.size(); ++i) {
    for (std::size_t j = i + 1; j < edges.size(); ++j) {
      const Segment &s = edges[i], &t = edges[j];
      if (orient(s.a, s.b, t.a) * orient(s.a, s.b, t.b) < 0 &&
          orient(t.a, t.b, s.a) * orient(t.a, t.b, s.b) < 0) {
        return false;
      }
    }
  }
  for (const Polygon& p : set.polygons) {
    for (std::size_t h = 0; h < p.holes.size(); ++h) {
      for (const Point& v : p.holes[h].points) {
        if (auto w = ring_winding(p.outer.points, v); w && *w == 0) return false;
        for (std::size_t k = 0; k < p.holes.size(); ++k) {
          if (auto w = ring_winding(p.holes[k].points, v); k != h && w && *w != 0) return false;
        }
      }
    }
    std::vector<RingRef> rings{p.outer.points};
    for (const Contour& h : p.holes) rings.push_back(h.points);
    auto again = boolean_op(rings, {}, OverlayRule::Subject, FillRule::Positive);
    if (!again || again->area2() != p.area2()) return false;
  }
  return testing::valid_result(set);
}

TEST(Triangulate, CoversTheResolvedRegionExactly) {
  // Random polygons with holes and random self-crossing rings: the triangles add up to the
  // doubled area of the region exactly, with no triangle of zero area, and nothing is
  // refused. Where the overlay's rounding left the region winding twice somewhere, the
  // triangulation covers it as repaired, within the rounding of the crossings.
  std::mt19937_64 rng(9);
  for (int trial = 0; trial < 600; ++trial) {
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
    ASSERT_TRUE(region.has_value());
    auto t = triangulate_polygon(set);
    ASSERT_TRUE(t.has_value()) << trial << " " << t.error().fmt();
    const I128 area2 = checked_area2(*t);
    // Wide rings leave the overlay nothing to round that matters.
    if (span != 60 || consistent(*region)) {
      EXPECT_TRUE(area2 == region->area2()) << trial;
    } else {
      EXPECT_LE(std::abs(static_cast<double>(area2 - region->area2())),
                testing::rounding_allowance(*region))
          << trial;
    }
  }
}

// Whether the open triangles t and u share a point: no side of either has the other wholly on
// its outer side.
bool interiors_meet(const std::array<Point, 3>& t, const std::array<Point, 3>& u) {
  auto separates = [](const std::array<Point, 3>& a, const std::array<Point, 3>& b) {
    for (std::size_t k = 0; k < 3; ++k) {
      const Point p = a[k], q = a[(k + 1) % 3];
      if (cross(p, q, b[0]) <= 0 && cross(p, q, b[1]) <= 0 && cross(p, q, b[2]) <= 0) return true;
    }
    return false;
  };
  return !separates(t, u) && !separates(u, t);
}

TEST(Triangulate, CutsRegionsOfGridCellsExactly) {
  // Unions of random cells of a 9 by 9 grid: cells that meet at a corner only, holes
  // touching the outer ring or each other at corners and along edges, pinched rings. The
  // overlay adds no point to such unions, so the region is known exactly: the triangles
  // must not overlap, must lie in chosen cells and must add up to the cells' area.
  std::mt19937_64 rng(21);
  constexpr int N = 9;
  for (int trial = 0; trial < 400; ++trial) {
    const Coord size = trial % 3 == 0 ? 1 : (trial % 3 == 1 ? 2 : 1'000);
    const unsigned fill = 35 + trial % 45;
    std::array<std::array<bool, N>, N> chosen{};
    PolygonSet set;
    I128 want = 0;
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) {
        chosen[i][j] = rng() % 100 < fill;
        if (!chosen[i][j]) continue;
        set.polygons.push_back(
            Polygon{rect_ring(i * size, j * size, (i + 1) * size, (j + 1) * size), {}});
        want += 2 * I128{size} * size;
      }
    }
    auto t = triangulate_polygon(set);
    ASSERT_TRUE(t.has_value()) << trial << " " << t.error().fmt();
    EXPECT_TRUE(checked_area2(*t) == want) << trial;
    const auto triangles = t->triangles();
    for (std::size_t a = 0; a < triangles.size(); ++a) {
      const auto& [p, q, r] = triangles[a];
      // The middle, in thirds of a cell, lies inside a chosen cell or on its border.
      const I128 mx = I128{p.x} + q.x + r.x, my = I128{p.y} + q.y + r.y;
      bool inside = false;
      for (int i = 0; i < N && !inside; ++i) {
        for (int j = 0; j < N && !inside; ++j) {
          inside = chosen[i][j] && 3 * I128{i} * size <= mx && mx <= 3 * I128{i + 1} * size &&
                   3 * I128{j} * size <= my && my <= 3 * I128{j + 1} * size;
        }
      }
      EXPECT_TRUE(inside) << trial << " triangle " << a;
      for (std::size_t b = a + 1; b < triangles.size(); ++b) {
        EXPECT_FALSE(interiors_meet(triangles[a], triangles[b])) << trial << " " << a << " " << b;
      }
    }
  }
}

// A union of one self-crossing ring under the even-odd rule (found by fuzzing): holes meet
// the outer ring and one another at vertices, and a hole's leftmost point lies inside an
// edge of the ring it touches. Its fractured ring passes such points with corners the
// clipper refuses, so the touching holes are joined where they touch and it is cut again.
TEST(Triangulate, HolesTouchingAtVertices) {
  const Polygon poly{
      Contour{{{-798120000, -30000},
               {-5940116, -271},
               {-5940000, -30000},
               {-5889558, -269},
               {1290000, 0},
               {7650115, 0},
               {0, -7680000},
               {30961890, 0},
               {45870000, 0},
               {42619284, 678721},
               {944940000, 15660000},
               {309825357, 303355693},
               {453090000, 447180000},
               {308520915, 303946582},
               {-7680000, 447180000},
               {-7124919, 304514555}}},
      {Contour{{{-7124919, 304514555},
                {-150000, 307200000},
                {2400000, 253440000},
                {61957697, 59661349},
                {9421163, 7610197},
                {7650000, 7980000},
                {-5889558, -269},
                {-5940116, -271}}},
       Contour{{{1740000, 0}, {9421163, 7610197}, {14230465, 6606057}, {7749503, 99776}}},
       Contour{{{7650115, 0}, {7749503, 99776}, {33058176, 519977}, {30961890, 0}}},
       Contour{
           {{14230465, 6606057}, {63165347, 55732103}, {76800000, 11370000}, {37775425, 1690076}}},
       Contour{{{33058176, 519977}, {37775425, 1690076}, {42619284, 678721}}},
       Contour{{{61957697, 59661349},
                {308520915, 303946582},
                {309825357, 303355693},
                {63165347, 55732103}}}}};
  const PolygonSet set{{poly}};
  auto t = triangulate_polygon(set);
  ASSERT_TRUE(t.has_value()) << t.error().fmt();
  EXPECT_TRUE(checked_area2(*t) == set.area2());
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

// Many holes in one polygon, laid out so that the hole joining meets every tie it has to
// settle: rows of holes whose leftmost points lie level with vertices of the holes before
// them, holes touching at corners and along edges, octagons like drilled vias, holes
// touching the outer ring. The triangles must cover the polygon exactly: their areas add
// up to its area, no two overlap, and each lies inside the polygon and in no hole.
TEST(Triangulate, ManyHolesCoverThePolygonExactly) {
  // Both run clockwise, as holes do.
  auto octagon = [](Coord cx, Coord cy, Coord r) {
    const Coord s = r * 5 / 12;  // about r tan(22.5 degrees)
    return Contour{{{cx - r, cy - s}, {cx - r, cy + s}, {cx - s, cy + r}, {cx + s, cy + r},
                    {cx + r, cy + s}, {cx + r, cy - s}, {cx + s, cy - r}, {cx - s, cy - r}}};
  };
  auto diamond = [](Coord cx, Coord cy, Coord r) {
    return Contour{{{cx - r, cy}, {cx, cy + r}, {cx + r, cy}, {cx, cy - r}}};
  };
  struct Case {
    const char* name;
    Polygon input;
  };
  std::vector<Case> cases;
  for (Coord gap : {0, 3, 20}) {
    Polygon squares{rect_ring(0, 0, 500, 500), {}};
    for (Coord i = 0; i < 7; ++i)
      for (Coord j = 0; j < 7; ++j) {
        const Coord x = 10 + i * (40 + gap), y = 10 + j * (40 + gap);
        squares.holes.push_back(rect_ring(x, y, x + 40, y + 40).reversed());
      }
    cases.push_back({gap == 0 ? "squares sharing edges" : "squares in rows", squares});
  }
  {
    // Each diamond's left corner lies on the ray from the next one and touches it.
    Polygon diamonds{rect_ring(0, 0, 300, 300), {}};
    for (Coord i = 0; i < 6; ++i)
      for (Coord j = 0; j < 6; ++j) diamonds.holes.push_back(diamond(30 + i * 40, 30 + j * 40, 20));
    cases.push_back({"diamonds touching corner to corner", diamonds});
  }
  {
    Polygon vias{rect_ring(0, 0, 1'200'000, 1'200'000), {}};
    for (Coord i = 0; i < 12; ++i)
      for (Coord j = 0; j < 12; ++j)
        vias.holes.push_back(octagon(50'000 + i * 100'000, 50'000 + j * 100'000, 24'000));
    cases.push_back({"vias in rows", vias});
  }
  {
    Polygon edge{rect_ring(0, 0, 200, 200), {}};
    for (Coord j = 0; j < 10; ++j) {
      edge.holes.push_back(Contour{{{0, 10 + j * 20}, {8, 4 + j * 20}, {8, 16 + j * 20}}}.reversed());
      edge.holes.push_back(rect_ring(8, 4 + j * 20, 30, 16 + j * 20).reversed());
    }
    cases.push_back({"holes on the outer ring and on each other", edge});
  }
  for (const Case& c : cases) {
    const Polygon& poly = c.input;
    auto t = triangulate_polygon(PolygonSet{{poly}});
    ASSERT_TRUE(t.has_value()) << c.name << ": " << t.error().fmt();
    EXPECT_TRUE(checked_area2(*t) == poly.oriented().area2()) << c.name;
    // Three times the polygon, so that a triangle's corner sum is its middle exactly.
    Polygon thrice = poly.oriented();
    for (Contour* ring : {&thrice.outer}) for (Point& q : ring->points) q = {3 * q.x, 3 * q.y};
    for (Contour& ring : thrice.holes) for (Point& q : ring.points) q = {3 * q.x, 3 * q.y};
    const auto triangles = t->triangles();
    std::size_t outside = 0, overlaps = 0;
    for (std::size_t a = 0; a < triangles.size(); ++a) {
      const auto& [p, q, r] = triangles[a];
      if (thrice.locate({p.x + q.x + r.x, p.y + q.y + r.y}) != PointLocation::Inside) ++outside;
      for (std::size_t b = a + 1; b < triangles.size(); ++b)
        overlaps += interiors_meet(triangles[a], triangles[b]);
    }
    EXPECT_EQ(outside, 0u) << c.name;
    EXPECT_EQ(overlaps, 0u) << c.name;
  }
}

}  // namespace
}  // namespace kv_geom

namespace kv_geom {
namespace {

// The interior point is the floored centroid of the largest triangle, the last of equal
// ones: a square splits into two equal halves, so the first half must not win.
TEST(Triangulate, InteriorPointTakesTheLastOfEqualTriangles) {
  const PolygonSet square = PolygonSet::from_contour(testing::rect_ring(0, 0, 10, 10));
  const auto mesh = triangulate_polygon(square);
  ASSERT_TRUE(mesh);
  const auto triangles = mesh->triangles();
  ASSERT_EQ(triangles.size(), 2u);
  const auto floored_centroid = [](const std::array<Point, 3>& t) {
    const auto third = [](Coord s) { return s >= 0 ? s / 3 : -((-s + 2) / 3); };
    return Point{third(t[0].x + t[1].x + t[2].x), third(t[0].y + t[1].y + t[2].y)};
  };
  ASSERT_NE(floored_centroid(triangles[0]), floored_centroid(triangles[1]));
  const auto inside = interior_point(square);
  ASSERT_TRUE(inside && *inside);
  EXPECT_EQ(**inside, floored_centroid(triangles[1]));

  // Floored, not truncated: a triangle left of the origin.
  const PolygonSet left = PolygonSet::from_contour(Contour{{{-10, 0}, {-9, 0}, {-10, 1}}});
  const auto p = interior_point(left);
  ASSERT_TRUE(p && *p);
  EXPECT_EQ(**p, (Point{-10, 0}));  // (-29/3, 1/3) floored
}

}  // namespace
}  // namespace kv_geom
