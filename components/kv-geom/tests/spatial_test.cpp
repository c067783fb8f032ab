#include "kv-geom/spatial.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "kv-geom/boolean.hpp"
#include "ops_fixtures.hpp"

namespace kv_geom {
namespace {

using testing::rect_ring;
using testing::rect_set;
constexpr auto kSpatialLess = std::strong_ordering::less;
constexpr auto kSpatialEqual = std::strong_ordering::equal;
constexpr auto kSpatialGreater = std::strong_ordering::greater;

PolygonIndex index_of(PolygonSet set) {
  return std::move(*PolygonIndex::build(std::move(set)));
}

TEST(PolygonIndex, BuildAndEmpty) {
  const PolygonIndex empty = index_of({});
  EXPECT_EQ(empty.locate({0, 0}), PointLocation::Outside);
  EXPECT_EQ(empty.point_clearance_cmp({0, 0}, 5), kSpatialGreater);
  EXPECT_EQ(empty.segment_gap_cmp(Segment{{0, 0}, {1, 1}}, 100), kSpatialGreater);
  EXPECT_EQ(empty.point_distance({0, 0}), std::numeric_limits<double>::infinity());
  EXPECT_EQ(empty.set_distance(rect_set(0, 0, 1, 1)), std::numeric_limits<double>::infinity());
  EXPECT_EQ(PolygonIndex::build(rect_set(0, 0, 1'000'000'001, 5)).error(),
            GeomError::out_of_range(1'000'000'001.0));
  EXPECT_TRUE(PolygonIndex::build(rect_set(0, 0, 1'000'000'000, 5)).has_value());
}

TEST(PolygonIndex, Locate) {
  const Contour diamond{{{0, -10}, {10, 0}, {0, 10}, {-10, 0}}};
  const PolygonIndex d = index_of(PolygonSet::from_contour(diamond));
  const PolygonIndex holed = index_of(PolygonSet::from_polygon(
      Polygon{rect_ring(0, 0, 10, 10), {rect_ring(2, 2, 4, 4).reversed()}}));
  struct Case {
    const PolygonIndex* index;
    Point p;
    PointLocation want;
  };
  const Case cases[] = {
      {&d, {-5, 0}, PointLocation::Inside},       {&d, {5, 5}, PointLocation::Boundary},
      {&d, {-10, 0}, PointLocation::Boundary},    {&d, {15, 0}, PointLocation::Outside},
      {&holed, {3, 3}, PointLocation::Outside},   {&holed, {2, 3}, PointLocation::Boundary},
      {&holed, {5, 10}, PointLocation::Boundary}, {&holed, {5, 5}, PointLocation::Inside},
      {&holed, {11, 5}, PointLocation::Outside},
  };
  for (const Case& c : cases) EXPECT_EQ(c.index->locate(c.p), c.want) << c.p.x << "," << c.p.y;
}

TEST(PolygonIndex, Clearances) {
  const PolygonIndex square = index_of(rect_set(0, 0, 10, 10));
  EXPECT_EQ(square.point_clearance_cmp({5, 13}, 4), kSpatialLess);
  EXPECT_EQ(square.point_clearance_cmp({5, 13}, 3), kSpatialEqual);
  EXPECT_EQ(square.point_clearance_cmp({5, 13}, 2), kSpatialGreater);
  EXPECT_EQ(square.point_distance({5, 13}), 3.0);
  const Segment inside{{5, 5}, {50, 50}};
  EXPECT_EQ(square.clearance_cmp(inside, 1, 0), kSpatialLess);
  EXPECT_EQ(square.clearance_cmp(inside, 0, 0), kSpatialEqual);
  EXPECT_EQ(square.clearance_cmp(inside, 0, -1), kSpatialGreater);
  EXPECT_EQ(square.clearance_cmp(Segment{{-5, 5}, {20, 5}}, 2, 0), kSpatialLess);  // crosses an edge

  // A 2,000 nm track whose centre line keeps 5,000 nm from the set.
  const PolygonIndex board = index_of(rect_set(0, 0, 100'000, 100'000));
  const Segment track{{0, 105'000}, {100'000, 105'000}};
  EXPECT_EQ(board.clearance_cmp(track, 2'000, 4'000), kSpatialEqual);
  EXPECT_EQ(board.clearance_cmp(track, 2'000, 4'001), kSpatialLess);
  EXPECT_TRUE(board.segment_within(track, 5'000));
  EXPECT_FALSE(board.segment_within(track, 4'999));
  EXPECT_EQ(board.segment_distance(track), 5'000.0);

  // Sets that touch at a point, and a set lying wholly inside a polygon of the index.
  const PolygonSet corner = rect_set(100'000, 100'000, 110'000, 110'000);
  EXPECT_TRUE(board.set_within(corner, 0));
  EXPECT_EQ(board.set_distance(corner), 0.0);
  EXPECT_EQ(board.set_distance(rect_set(10, 10, 20, 20)), 0.0);
  EXPECT_EQ(board.set_clearance_cmp(rect_set(100'003, 0, 100'010, 5), 3), kSpatialEqual);
  EXPECT_EQ(board.set_distance(rect_set(100'003, 0, 100'010, 5)), 3.0);
}

TEST(PolygonIndex, AgreesWithDirectQueries) {
  std::mt19937_64 rng(13);
  PolygonSet pieces;
  for (int i = 0; i < 60; ++i)
    pieces.polygons.push_back(Polygon{testing::random_ring(rng, 6, 0, 100'000), {}});
  const PolygonSet set = *simplify(pieces, FillRule::NonZero);
  const PolygonIndex index = index_of(set);
  std::uniform_int_distribution<Coord> d(-20'000, 120'000);
  for (int q = 0; q < 2'000; ++q) {
    const Point p{d(rng), d(rng)};
    ASSERT_EQ(index.locate(p), locate_in_rings(set, p)) << p.x << "," << p.y;
    double brute = std::numeric_limits<double>::infinity();
    for (const Polygon& poly : set.polygons) {
      for (const Contour& ring : poly.rings()) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
          brute =
              std::min(brute, Segment::point_distance(
                                  p, Segment{ring.points[i], ring.points[(i + 1) % ring.size()]}));
        }
      }
    }
    if (index.locate(p) != PointLocation::Outside) brute = 0;
    ASSERT_EQ(index.point_distance(p), brute);
    const Coord c = static_cast<Coord>(brute);
    EXPECT_NE(index.point_clearance_cmp(p, c + 1), kSpatialGreater);
    if (brute > 1) {
      EXPECT_EQ(index.point_clearance_cmp(p, c - 1), kSpatialGreater);
    }
  }
}

TEST(PolygonIndex, SetQueriesAgreeWithPairwiseDistances) {
  // A board with rows of holes, an island in every other hole, and small random sets
  // around them: some lie wholly in a hole and enclose its island, so only the island's
  // first point shows that they meet.
  PolygonSet board;
  Polygon plane{rect_ring(0, 0, 100'000, 100'000), {}};
  for (Coord i = 0; i < 5; ++i) {
    for (Coord j = 0; j < 5; ++j) {
      const Coord x = 5'000 + i * 19'000, y = 5'000 + j * 19'000;
      plane.holes.push_back(rect_ring(x, y, x + 12'000, y + 12'000).reversed());
      if ((i + j) % 2 == 0)
        board.polygons.push_back(Polygon{rect_ring(x + 4'000, y + 4'000, x + 8'000, y + 8'000), {}});
    }
  }
  board.polygons.insert(board.polygons.begin(), plane);
  const PolygonIndex index = index_of(board);
  auto edges_of = [](const PolygonSet& set) {
    std::vector<Segment> out;
    for (const Polygon& poly : set.polygons)
      for (const Contour& ring : poly.rings())
        for (std::size_t i = 0; i < ring.size(); ++i)
          out.push_back({ring.points[i], ring.points[(i + 1) % ring.size()]});
    return out;
  };
  auto first_points_in = [](const PolygonSet& from, const PolygonSet& in) {
    for (const Polygon& poly : from.polygons)
      for (const Contour& ring : poly.rings())
        if (!ring.empty() && locate_in_rings(in, ring.points[0]) != PointLocation::Outside)
          return true;
    return false;
  };
  const std::vector<Segment> board_edges = edges_of(board);
  std::mt19937_64 rng(31);
  std::uniform_int_distribution<Coord> d(-5'000, 105'000), w(500, 11'000);
  for (int q = 0; q < 400; ++q) {
    const Coord x = d(rng), y = d(rng), size = w(rng);
    const PolygonSet other = q % 4 == 0 ? rect_set(x - size, y - size, x + size, y + size)
                                        : PolygonSet{{Polygon{testing::random_ring(rng, 5, 0, size), {}}}};
    PolygonSet placed = other;
    if (q % 4 != 0)
      for (Point& p : placed.polygons[0].outer.points) p = {p.x + x, p.y + y};
    if (q < 25) {
      // Inside hole q, round its island when it has one.
      const Coord hx = 5'000 + q / 5 * 19'000, hy = 5'000 + q % 5 * 19'000;
      placed = rect_set(hx + 1'000, hy + 1'000, hx + 11'000, hy + 11'000);
    }
    double brute = std::numeric_limits<double>::infinity();
    if (first_points_in(placed, board) || first_points_in(board, placed)) {
      brute = 0;
    } else {
      for (const Segment& a : edges_of(placed))
        for (const Segment& b : board_edges) brute = std::min(brute, Segment::distance(a, b));
    }
    ASSERT_EQ(index.set_distance(placed), brute) << q;
    const Coord c = static_cast<Coord>(brute);
    EXPECT_TRUE(index.set_within(placed, c + 1)) << q;
    if (brute > 1) {
      EXPECT_FALSE(index.set_within(placed, c - 1)) << q;
    }
  }
}

}  // namespace
}  // namespace kv_geom
