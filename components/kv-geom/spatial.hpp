// A spatial index over one polygon set for many point-location, clearance and distance
// questions: the set, the box of its outer rings and an R-tree over every ring edge.
//
//   auto index = PolygonIndex::build(std::move(copper));           // GeomResult
//   if (index->clearance_cmp(track, width, clearance) < 0) report(...);   // too close
//   double gap = index->set_distance(other);                       // 0 when touching
//
// Decisions (orderings, yes/no) are exact integer tests; distances are doubles refined
// exactly over the edges within a first bound. Segment comparisons take their limit
// doubled (width + 2 * clearance) so that no half-width is rounded. An index is never
// changed after building, so any number of threads may query one index.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kv-geom/polygon.hpp"

namespace kv_geom {

struct IndexedEdge {
  Segment segment;
  RectF envelope;
  std::uint32_t polygon = 0;
  std::uint32_t ring = 0;  // 0 for the outer ring, k for the k-th hole

  // The squared distance that bounds a nearest-edge search (q rounded to nanometres).
  double distance_2(double qx, double qy) const;
};

struct RingCrossing {
  std::uint32_t polygon = 0;
  std::uint32_t ring = 0;
  std::int32_t step = 0;
};

class PolygonIndex {
 public:
  // Fails only with the OutOfRange of the first coordinate outside COORD_LIMIT.
  static GeomResult<PolygonIndex> build(PolygonSet set);

  PolygonIndex(PolygonIndex&&) noexcept;
  PolygonIndex& operator=(PolygonIndex&&) noexcept;
  ~PolygonIndex();

  const std::optional<Rect>& bounds() const { return bounds_; }
  const PolygonSet& polygons() const { return polygons_; }
  std::size_t edge_count() const;

  PointLocation locate(Point p) const;

  // Orderings of a distance against a limit: less means closer than the limit.
  std::strong_ordering point_clearance_cmp(Point p, Coord clearance) const;
  bool point_within(Point p, Coord distance) const;
  std::strong_ordering clearance_cmp(const Segment& s, Coord width, Coord clearance) const;
  bool segment_within(const Segment& s, Coord distance) const;
  // Twice the distance from s to the set's edges against l2; no containment test.
  std::strong_ordering segment_gap_cmp(const Segment& s, I128 l2) const;
  std::strong_ordering set_clearance_cmp(const PolygonSet& other, Coord clearance) const;
  bool set_within(const PolygonSet& other, Coord distance) const;

  // Distances in nanometres: 0 when touching or inside, infinity without edges.
  double point_distance(Point p) const;
  double segment_distance(const Segment& s) const;
  double set_distance(const PolygonSet& other) const;

  // Every edge whose envelope meets the box grown by ceil(radius) + 1.
  std::vector<IndexedEdge> edges_near(const Rect& box, double radius) const;

 private:
  struct Tree;
  PolygonIndex() = default;
  bool outside(Point p) const { return locate(p) == PointLocation::Outside; }
  const IndexedEdge* nearest_edge(Point p) const;

  std::optional<Rect> bounds_;
  PolygonSet polygons_;
  std::unique_ptr<Tree> tree_;
};

}  // namespace kv_geom
