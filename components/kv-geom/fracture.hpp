// Fracturing: every polygon becomes one ring that runs around its outer boundary and,
// through cuts of zero width, around each of its holes (outer part counter-clockwise,
// holes clockwise), for outputs that only take outlines without holes.
//
//   auto rings = fracture_polygon(set);        // GeomResult<std::vector<Contour>>
//   auto ring = fracture(polygon);             // empty when the outer ring is degenerate
//
// Holes are joined from left to right: a ray to the left from a hole's leftmost vertex
// finds the nearest edge, and the vertex seen at the smallest angle inside the triangle so
// formed becomes the end of the cut. Every test is exact integer arithmetic.
#pragma once

#include <cstdint>
#include <vector>

#include "kv-geom/polygon.hpp"

namespace kv_geom {

struct HoleEntry {
  Point leftmost;            // the hole's least point (x, then y), first occurrence
  std::uint32_t hole = 0;    // position among the kept holes
  std::uint32_t vertex = 0;  // index of leftmost within the hole's points
  bool operator==(const HoleEntry&) const = default;
};

struct FractureNode {
  Point point;
  std::uint32_t prev = 0;
  std::uint32_t next = 0;
};

// One ring per polygon; a hole that is not inside its outer ring is an error, never a
// ring that crosses itself.
GeomResult<Contour> fracture(const Polygon& polygon);

// The same ring found by walking the whole ring for every hole, as the search is defined;
// `fracture` looks only near each hole and must give the same ring.
GeomResult<Contour> fracture_by_walk(const Polygon& polygon);

// A ring of the same kind for meshes, which need no particular one: where the walk's
// answer hangs on the order of the ring (a vertex of the ring on a hole's ray, copies of
// one point), the search decides near the hole instead of walking the whole ring, so that
// many holes in a row cost about n log n instead of n squared. The ring may differ from
// `fracture`'s; every cut still leaves into the inside and crosses no edge.
GeomResult<Contour> fracture_near(const Polygon& polygon);

// Every polygon in order; empty rings are left out; the first error ends it.
GeomResult<std::vector<Contour>> fracture_polygon(const PolygonSet& set);

}  // namespace kv_geom
