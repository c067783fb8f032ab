// The edge sweep behind Contour::self_intersection and Contour::is_simple, usable over the
// edges of several rings at once.
//
//   auto edges = ring_edges(ring.points, 0);
//   auto more = ring_edges(other.points, 1); edges.insert(edges.end(), more...);
//   std::vector<std::size_t> sizes{ring.size(), other.size()};
//   if (auto hit = find_ring_intersection(edges, sizes)) use(hit->first, hit->point);
//
// Within one ring only neighbouring edges may share their common point; between rings a
// touch is allowed but a crossing or an overlap is reported.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "kv-geom/polygon.hpp"

namespace kv_geom {

struct RingEdge {
  Point a;
  Point b;
  std::size_t ring = 0;
  std::size_t index = 0;
  bool operator==(const RingEdge&) const = default;
};

struct RingIntersection {
  RingEdge first;
  RingEdge second;
  Point point;
  bool operator==(const RingIntersection&) const = default;
};

std::vector<RingEdge> ring_edges(std::span<const Point> points, std::size_t ring);

// Every edge's ring must index ring_sizes with a non-zero count.
std::optional<RingIntersection> find_ring_intersection(std::span<const RingEdge> edges,
                                                       std::span<const std::size_t> ring_sizes);

}  // namespace kv_geom
