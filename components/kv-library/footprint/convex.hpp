// Convex hulls and the distance from a point to the filled region inside one,
// as the silkscreen clearance measures pads: along a straight line the
// distance to a filled convex region falls, may stay flat, and rises again,
// which the ternary search and bisections of the clearance rely on.
#pragma once

#include <cstdint>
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

// The same distance for many points against one hull: each edge's start,
// direction and squared length are worked out once, and the clamped ends of
// an edge skip the division. Every result is bit for bit the one
// distance_to_convex_outline gives for the same corners.
class ConvexOutline {
 public:
  ConvexOutline() = default;
  explicit ConvexOutline(std::span<const Point> corners);
  double distance(double x, double y) const noexcept;
  // Exactly distance(x, y) <= limit and distance(x, y) < limit, stopping at
  // the first edge that settles it. `hint` is the edge to try first; it is
  // set to the edge that settled a true answer, so that a search whose
  // points move little finds its edge at once. Any value is accepted.
  bool within(double x, double y, double limit, std::size_t& hint) const noexcept;
  bool closer_than(double x, double y, double limit, std::size_t& hint) const noexcept;

  // The edges that may come within `limit` of a point of the box from `lo` to
  // `hi`, into `out`: every other edge lies farther than `limit` from every
  // such point by more than rounding can make up. All edges when a
  // coordinate or the limit is too large or not finite to tell.
  void edges_near(Point lo, Point hi, double limit, std::vector<std::uint32_t>& out) const;
  // The same answers for a point of the box that `near` was made for, with a
  // limit no greater than the one it was made with, measuring only those
  // edges; `hint` picks among them.
  bool within(double x, double y, double limit, std::size_t& hint,
              std::span<const std::uint32_t> near) const noexcept;
  bool closer_than(double x, double y, double limit, std::size_t& hint,
                   std::span<const std::uint32_t> near) const noexcept;
  // distance(x, y) for a point of the box that `near` was made for with
  // `near_limit`: from those edges alone when the answer is at most that
  // limit, else from all of them.
  double distance(double x, double y, std::span<const std::uint32_t> near,
                  double near_limit) const noexcept;

 private:
  struct Edge {
    double ax, ay;  // start corner
    double ex, ey;  // end minus start
    double len2;    // ex * ex + ey * ey
    // A finite, non-zero len2: the projection's sign and its size against
    // len2 then decide a clamped parameter without dividing.
    bool exact_clamp;
  };
  static double squared_distance(const Edge& e, double x, double y) noexcept;
  bool outside(double x, double y, std::size_t from) const noexcept;
  template <bool OrEqual>
  bool below(double x, double y, double limit, std::size_t& hint,
             std::span<const std::uint32_t> near) const noexcept;

  std::vector<Edge> edges_;
  std::vector<std::uint32_t> all_;  // 0, 1, ... n - 1
  bool moderate_ = true;            // every corner finite and within REACH of the origin
};

}  // namespace kv_library
