// Convex hulls and the distance from a point to the filled region inside one,
// as the silkscreen clearance measures pads: along a straight line the
// distance to a filled convex region falls, may stay flat, and rises again,
// which the ternary search and bisections of the clearance rely on.
#pragma once

#include <span>
#include <vector>

#include "kv-library/footprint/footprint.hpp"

namespace kv_library {

// Monotone chain: the corners counter-clockwise, starting at the least point
// in (x, y) order (IEEE totalOrder, so -0 sorts before +0), collinear points
// dropped, the first corner not repeated. Fewer than three distinct points
// come back sorted and without duplicates; all collinear gives the two ends.
std::vector<Point> convex_hull(std::vector<Point> points);

// 0 inside or on the hull (corners counter-clockwise, as convex_hull gives
// them), else the distance to its nearest edge; 0 with no corners. A point
// whose comparisons are all NaN is never put outside.
double distance_to_convex_outline(double x, double y, std::span<const Point> corners);

}  // namespace kv_library
