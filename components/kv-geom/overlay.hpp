// One overlay run and everything done to its answer before a caller sees it: holes given
// to the smallest outer ring that contains them, every polygon made canonical and the list
// sorted in the polygon order.
//
//   std::vector<RingRef> subject{ring_a.points, ring_b.points};
//   auto set = overlay_rings(subject, {}, OverlayRule::Subject, FillRule::NonZero);
//
// Rings that stand apart, touch or overlap are evaluated exactly by the kernel's own
// arrangement (arrangement.hpp); rings that only cross go to the polygon overlay engine,
// which is trusted for the region it covers there, not for the orientation of its rings
// nor for which outer ring it lists a hole under.
#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <vector>

#include "kv-geom/polygon.hpp"

namespace kv_geom {

// Which points a list of rings covers, by the winding number w around the point.
// Note the order: NonZero is 0 and EvenOdd is 1.
enum class FillRule : std::uint8_t { NonZero = 0, EvenOdd = 1, Positive = 2, Negative = 3 };

// The region an overlay returns, from the subject region S and the clip region C.
enum class OverlayRule : std::uint8_t {
  Subject = 0,     // S alone; the clip is ignored
  Intersect = 2,   // S and C
  Union = 3,       // S or C
  Difference = 4,  // S and not C
  Xor = 6,         // exactly one of S and C
};

// A borrowed closed ring: the last point joins the first, which is not repeated.
using RingRef = std::span<const Point>;

// One overlay of all rings (each with at least 3 points and coordinates within
// COORD_LIMIT). The only failure is an internal fault (of the engine, or snap rounding
// that does not settle), reported instead of an empty or partial result.
GeomResult<PolygonSet> overlay_rings(std::span<const RingRef> subject,
                                     std::span<const RingRef> clip, OverlayRule rule,
                                     FillRule fill);

// The engine's own outlines for one subject-only run, in its order, each shape's outer
// outline followed by its holes; clockwise asks for the opposite orientation. No holes are
// assigned and nothing is sorted.
GeomResult<std::vector<Contour>> engine_outlines(RingRef ring, FillRule fill, bool clockwise);

// The polygon order: outer rings point by point (x, then y; a prefix first), then the hole
// lists ring by ring (a prefix first).
std::strong_ordering ring_cmp(const Contour& a, const Contour& b);
std::strong_ordering polygon_cmp(const Polygon& a, const Polygon& b);
inline bool polygon_less(const Polygon& a, const Polygon& b) {
  return polygon_cmp(a, b) < 0;
}

// The absolute doubled area of a ring, exact.
U128 ring_size(RingRef ring);

// The error of an engine run that failed on valid input (an internal fault).
GeomError engine_fault();

// The box of a ring; (0, 0, 0, 0) for a ring without points.
Rect ring_box(RingRef ring);

}  // namespace kv_geom
