#include "kv-geom/fracture.hpp"

#include <gtest/gtest.h>

#include <random>

#include "kv-geom/boolean.hpp"
#include "ops_fixtures.hpp"

namespace kv_geom {
namespace {

using testing::rect_ring;
using FracturePts = std::vector<Point>;

Contour ring(FracturePts pts) {
  return Contour{std::move(pts)};
}

TEST(Fracture, JoinsHolesFromLeftToRight) {
  const Contour square = rect_ring(0, 0, 10, 10);
  struct Case {
    const char* name;
    Polygon input;
    FracturePts want;
  };
  const Case cases[] = {
      {"no holes, clockwise",
       {ring({{0, 10}, {10, 10}, {10, 0}, {0, 0}}), {}},
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"one hole",
       {square, {rect_ring(4, 4, 6, 6)}},
       {{0, 0}, {4, 4}, {4, 6}, {6, 6}, {6, 4}, {4, 4}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"side by side, right one first",
       {rect_ring(0, 0, 20, 10), {rect_ring(12, 4, 14, 6), rect_ring(4, 4, 6, 6)}},
       {{0, 0},
        {4, 4},
        {4, 6},
        {6, 6},
        {6, 4},
        {12, 4},
        {12, 6},
        {14, 6},
        {14, 4},
        {12, 4},
        {6, 4},
        {4, 4},
        {0, 0},
        {20, 0},
        {20, 10},
        {0, 10}}},
      {"cut of zero length",
       {square, {ring({{0, 5}, {3, 3}, {3, 7}})}},
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}, {3, 7}, {3, 3}, {0, 5}}},
      {"one above the other, upper first",
       {square, {rect_ring(2, 6, 4, 8), rect_ring(2, 2, 4, 4)}},
       {{0, 0},
        {2, 6},
        {2, 8},
        {4, 8},
        {4, 6},
        {2, 6},
        {0, 0},
        {2, 2},
        {2, 4},
        {4, 4},
        {4, 2},
        {2, 2},
        {0, 0},
        {10, 0},
        {10, 10},
        {0, 10}}},
      {"degenerate hole dropped",
       {square, {ring({{1, 1}, {2, 2}, {3, 3}}), rect_ring(4, 4, 6, 6)}},
       {{0, 0}, {4, 4}, {4, 6}, {6, 6}, {6, 4}, {4, 4}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"degenerate outer ring", {ring({{0, 0}, {5, 5}, {9, 9}}), {rect_ring(1, 1, 2, 2)}}, {}},
  };
  for (const Case& c : cases) {
    auto got = fracture(c.input);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->points, c.want) << c.name;
  }
  // A hole whose leftmost point is a ring vertex is joined at that vertex.
  auto at_vertex = fracture(Polygon{square, {ring({{0, 10}, {3, 6}, {5, 8}})}});
  ASSERT_TRUE(at_vertex.has_value());
  EXPECT_EQ(std::count(at_vertex->points.begin(), at_vertex->points.end(), Point{0, 10}), 2);
}

TEST(Fracture, Errors) {
  const Contour square = rect_ring(0, 0, 10, 10);
  const std::string tail = " isn't inside its polygon's outer ring, so it can't be joined to it";
  struct Case {
    const char* name;
    Polygon input;
    GeomError want;
  };
  const Case cases[] = {
      {"left of the ring",
       {square, {ring({{1, 1}, {1, 1}}), rect_ring(-8, 2, -6, 4)}},
       GeomError::message("hole 2" + tail)},
      {"above the ring", {square, {rect_ring(2, 20, 4, 22)}}, GeomError::message("hole 1" + tail)},
      // To the right of the ring there is a downward edge on the ray, so the bridge search
      // alone would join it into a ring that crosses itself.
      {"right of the ring",
       {square, {rect_ring(4, 4, 6, 6), rect_ring(14, 4, 16, 6)}},
       GeomError::message("hole 2" + tail)},
      {"out of range in a hole",
       {ring({{0, 0}, {1, 1}}), {rect_ring(0, 0, 1'000'000'001, 5)}},
       GeomError::out_of_range(1'000'000'001.0)},
  };
  for (const Case& c : cases) {
    auto got = fracture(c.input);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.want) << c.name;
  }
  // The first failure discards every ring made so far.
  const PolygonSet set{{Polygon{square, {}}, Polygon{square, {rect_ring(2, 20, 4, 22)}}}};
  EXPECT_FALSE(fracture_polygon(set).has_value());
  EXPECT_TRUE(fracture_polygon({})->empty());
}

// No edge of a fractured ring crosses another, and two edges share a stretch only as the
// two ways along one cut.
::testing::AssertionResult cuts_cross_nothing(const Contour& ring) {
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Segment e{ring.points[i], ring.points[(i + 1) % n]};
    for (std::size_t j = i + 1; j < n; ++j) {
      const Segment f{ring.points[j], ring.points[(j + 1) % n]};
      const SegmentIntersection k = Segment::intersection_kind(e, f);
      const bool cut_pair = e.a == f.b && e.b == f.a;
      if (k == SegmentIntersection::Cross || (k == SegmentIntersection::Overlap && !cut_pair)) {
        return ::testing::AssertionFailure()
               << "edges " << i << " and " << j << " meet: (" << e.a.x << "," << e.a.y << ")-("
               << e.b.x << "," << e.b.y << ") and (" << f.a.x << "," << f.a.y << ")-(" << f.b.x
               << "," << f.b.y << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Fracture, RingsAreWeaklySimpleAndKeepTheArea) {
  // A grid of holes in a board: the ring encloses exactly the polygon's area and its cuts
  // never cross an edge.
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 20; ++trial) {
    Polygon p{rect_ring(0, 0, 100'000, 100'000), {}};
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 8; ++j) {
        const Coord x = 2'000 + i * 12'000 + static_cast<Coord>(rng() % 4'000);
        const Coord y = 2'000 + j * 12'000 + static_cast<Coord>(rng() % 4'000);
        if (rng() % 3 == 0) continue;
        Contour hole = testing::random_ring(rng, 3, 0, 5'000);
        for (Point& q : hole.points) q = {q.x + x, q.y + y};
        p.holes.push_back(std::move(hole));
      }
    }
    std::erase_if(p.holes, [](const Contour& h) { return h.area2() == 0; });
    auto got = fracture(p);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got, fracture_by_walk(p)) << trial;
    EXPECT_TRUE(got->area2() == p.area2()) << trial;
    EXPECT_TRUE(cuts_cross_nothing(*got)) << trial;
    // The cuts are travelled once each way: the ring is its polygon again under union.
    auto back = simplify(PolygonSet{{Polygon{*got, {}}}}, FillRule::NonZero);
    auto want = simplify(PolygonSet{{p.oriented()}}, FillRule::NonZero);
    EXPECT_EQ(*back, *want) << trial;
  }
}

TEST(Fracture, LookingNearEachHoleFindsTheRingOfTheWalk) {
  // Aligned rows of squares tie on the ray; touching squares share corners and edges.
  for (Coord gap : {0, 2, 5}) {
    Polygon p{rect_ring(0, 0, 1'000, 1'000), {}};
    for (Coord i = 0; i < 12; ++i) {
      for (Coord j = 0; j < 12; ++j) {
        const Coord x = 20 + i * (40 + gap), y = 20 + j * (40 + gap);
        p.holes.push_back(rect_ring(x, y, x + 40, y + 40).reversed());
      }
    }
    p.holes.push_back(Contour{{{0, 500}, {10, 490}, {10, 510}}});  // on the outer ring
    auto got = fracture(p);
    ASSERT_TRUE(got.has_value()) << gap;
    EXPECT_EQ(*got, *fracture_by_walk(p)) << gap;
    // Deciding the ties near each hole may give another ring, but as sound a one.
    auto near = fracture_near(p);
    ASSERT_TRUE(near.has_value()) << gap;
    EXPECT_TRUE(cuts_cross_nothing(*near)) << gap;
    EXPECT_TRUE(near->area2() == p.oriented().area2()) << gap;
  }
}

TEST(Fracture, CutsCrossNoEdge) {
  // A hole touching a horizontal edge of the ring: the ray-and-triangle search alone cuts
  // from (0, 2) across the edge (6, 0)-(6, 4).
  const Polygon touching{ring({{0, 2}, {6, 0}, {6, 4}, {10, 4}, {11, 8}}),
                         {ring({{9, 4}, {9, 6}, {10, 5}})}};
  auto got = fracture(touching);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(cuts_cross_nothing(*got));
  EXPECT_EQ(got->area2(), touching.oriented().area2());

  // Differences of touching rectangles and 45-degree triangles leave holes touching their
  // outer rings and one another.
  std::mt19937_64 rng(112);
  std::uniform_int_distribution<Coord> d(0, 12);
  for (int trial = 0; trial < 300; ++trial) {
    const Coord scale = trial % 2 ? 1 : 1000;
    PolygonSet cutters;
    for (int i = 0; i < 3 + trial % 12; ++i) {
      const Coord x = d(rng) * scale, y = d(rng) * scale, w = (1 + d(rng) / 3) * scale;
      cutters.polygons.push_back(Polygon{
          rng() % 2 ? rect_ring(x, y, x + w, y + w) : ring({{x, y}, {x + w, y}, {x, y + w}}), {}});
    }
    auto diff = difference(testing::rect_set(0, 0, 12 * scale, 12 * scale), cutters);
    ASSERT_TRUE(diff.has_value());
    for (const Polygon& poly : diff->polygons) {
      for (auto fracture_fn : {fracture, fracture_by_walk, fracture_near}) {
        auto ring_got = fracture_fn(poly);
        ASSERT_TRUE(ring_got.has_value()) << trial;
        EXPECT_TRUE(cuts_cross_nothing(*ring_got)) << trial;
        EXPECT_EQ(ring_got->area2(), poly.area2()) << trial;
      }
    }
  }
}

}  // namespace
}  // namespace kv_geom
