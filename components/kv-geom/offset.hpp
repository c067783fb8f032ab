// Growing and shrinking polygon sets by a distance, with round, mitred or square corners.
//
//   auto grown = offset_polygon(set, 10'000, OffsetJoin::miter(2.0), {.max_error = 5'000});
//   auto shrunk = offset_polygon_simple(set, -1'000, {.max_error = 1'000, .outside = false});
//
// Each ring is offset on its own into a raw outline (edges moved to their right, joins
// where the moved edges part, the ring's own vertex where they overlap); outlines that may
// cross themselves are cleaned by the overlay engine, and all outlines are finally united
// under the positive fill rule, so clockwise hole outlines cut what outer outlines cover.
// Sets of 4,000 ring points or more are offset ring by ring on the data-parallel pool.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kv-geom/boolean.hpp"
#include "kv-geom/polygon.hpp"

namespace kv_geom {

// The corner treatment where moved edges part.
struct OffsetJoin {
  enum class Kind : std::uint8_t { Round = 0, Miter = 1, Square = 2 };
  Kind kind = Kind::Round;
  double limit = 2.0;  // read only for Miter: the farthest miter point, in multiples of |d|

  static OffsetJoin round() { return {Kind::Round, 2.0}; }
  static OffsetJoin miter(double limit) { return {Kind::Miter, limit}; }
  static OffsetJoin square() { return {Kind::Square, 2.0}; }
  bool operator==(const OffsetJoin&) const = default;
};

// Positive d grows the material of the set, negative shrinks it, 0 only merges.
GeomResult<PolygonSet> offset_polygon(const PolygonSet& set, Coord d, OffsetJoin join,
                                      ArcTolerance tol);
GeomResult<PolygonSet> offset_polygon_simple(const PolygonSet& set, Coord d, ArcTolerance tol);

// The raw outline of one ring; may cross itself.
std::vector<Point> offset_ring(std::span<const Point> ring, double d, OffsetJoin join,
                               ArcTolerance tol);

// True when every corner turns the same way as the second point's (ring of >= 3 points).
bool ring_is_convex(std::span<const Point> ring);

// The cleaned outlines of one offset input ring (cleaned, oriented, with its outer flag).
GeomResult<std::vector<Contour>> offset_ring_pieces(std::span<const Point> ring, bool outer,
                                                    double d, OffsetJoin join, ArcTolerance tol);

// One subject-only engine run over one outline, flattened into the engine's outlines.
GeomResult<std::vector<Contour>> simplify_contour(std::span<const Point> outline, FillRule fill,
                                                  bool clockwise);

// The union of outlines under a fill rule.
GeomResult<PolygonSet> simplify_contours(std::span<const Contour> outlines, FillRule fill);

}  // namespace kv_geom
