// Points, segments and axis-aligned boxes: the kernel's smallest value types.
//
//   Point p{10, 20};                      auto q = Point::new_checked(x, y);   // checked
//   Segment s{{0, 0}, {10, 0}};           s.contains(p); s.angle();
//   Rect r = Rect::from_corners(p, q);    r.inflate(-3); Rect::union_opt(a, b);
//   Segment::intersection_kind(s1, s2);   Segment::gap_cmp(s1, s2, width + 2 * clearance);
//
// All operations are total: differences saturate and products are exact 128-bit values.
// Orderings of a distance against a limit are std::strong_ordering (less = too close).
// `union` is a keyword, so the box union is `Rect::union_`.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>

#include "kv-geom/units.hpp"

namespace kv_geom {

struct Point {
  Coord x = 0;
  Coord y = 0;

  // OutOfRange with x when x is outside ±COORD_LIMIT, else with y.
  static GeomResult<Point> new_checked(Coord x, Coord y);
  bool in_range() const { return coord_in_range(x) && coord_in_range(y); }

  // Equality field by field; the order is by x, then by y.
  friend constexpr bool operator==(const Point&, const Point&) = default;
  friend constexpr std::strong_ordering operator<=>(const Point&, const Point&) = default;
};

// x, then y, each through mm_to_nm; the first error is returned.
GeomResult<Point> point_from_mm(double x_mm, double y_mm);

// Direction of (dx, dy) in degrees in [0, 360): exact on the axes, 0 for the zero vector.
double direction_angle(double dx, double dy);

// Doubled-cross orientation helpers, exact in 128 bits over saturating differences.
// cross(a, b, p) = (b - a) x (p - a): positive when p lies left of a -> b.
// Inline: every geometric decision of the kernel goes through them.
inline I128 cross(Point a, Point b, Point p) {
  // Each product stays below 2^126 in magnitude, so their difference cannot overflow.
  const I128 dx = sat_sub(b.x, a.x);
  const I128 dy = sat_sub(b.y, a.y);
  const I128 px = sat_sub(p.x, a.x);
  const I128 py = sat_sub(p.y, a.y);
  return dx * py - dy * px;
}
inline int orient(Point a, Point b, Point p) {
  const I128 c = cross(a, b, p);
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

// Whether direction d comes strictly before e going counter-clockwise from the +x axis
// (directions as differences of two points; the zero vector counts as +x).
bool angle_less(Point d, Point e);

// How two segments meet.
enum class SegmentIntersection : std::uint8_t { Disjoint = 0, Touch = 1, Cross = 2, Overlap = 3 };

// An exact squared distance num / den (den is 1 at an end, the squared length inside).
struct SquaredDistance {
  U128 num = 0;
  U128 den = 1;
  bool operator==(const SquaredDistance&) const = default;
};

// The ordering of 0 against a (doubled) limit: less when the limit is positive.
constexpr std::strong_ordering zero_cmp(I128 limit) {
  if (limit > 0) return std::strong_ordering::less;
  if (limit == 0) return std::strong_ordering::equal;
  return std::strong_ordering::greater;
}

struct Segment {
  Point a;
  Point b;

  friend constexpr bool operator==(const Segment&, const Segment&) = default;

  // True when p lies on the closed segment.
  bool contains(Point p) const;
  // Direction from a to b in [0, 360); 0 for a zero-length segment.
  double angle() const;

  // Segment tests and measures (exact decisions; floats only for returned distances).
  static SegmentIntersection intersection_kind(const Segment& s1, const Segment& s2);
  static bool intersects(const Segment& s1, const Segment& s2);
  // The rounded point where the interiors cross; none unless the kind is Cross.
  static std::optional<Point> crossing_point(const Segment& s1, const Segment& s2);
  static SquaredDistance point_dist2(Point p, const Segment& s);
  static double point_distance(Point p, const Segment& s);
  static double distance(const Segment& s1, const Segment& s2);
  // p within d of s, inclusive; false for a negative d.
  static bool point_within(Point p, const Segment& s, Coord d);
  // Twice the distance between the segments against the doubled limit l2.
  static std::strong_ordering gap_cmp(const Segment& s1, const Segment& s2, I128 l2);
  // Edge-to-edge distance of two tracks against the clearance (l2 = w1 + w2 + 2c).
  static std::strong_ordering clearance_cmp(const Segment& s1, Coord w1, const Segment& s2,
                                            Coord w2, Coord clearance);
};

// A floating-point box for R-tree envelopes and drawing; min <= max per axis.
struct RectF {
  std::array<double, 2> min{};
  std::array<double, 2> max{};
  bool operator==(const RectF&) const = default;
};

struct Rect {
  Coord min_x = 0;
  Coord min_y = 0;
  Coord max_x = 0;
  Coord max_y = 0;

  friend constexpr bool operator==(const Rect&, const Rect&) = default;

  static Rect from_corners(Point p, Point q);
  Rect normalized() const;
  static Rect union_(const Rect& a, const Rect& b);
  static std::optional<Rect> union_opt(const std::optional<Rect>& a, const std::optional<Rect>& b);
  // The common box; boxes that only touch give a box of zero width or height.
  static std::optional<Rect> intersection(const Rect& a, const Rect& b);
  bool contains_point(Point p) const;
  bool contains_rect(const Rect& other) const;
  Rect include(Point p) const;
  Point center() const;
  // Grows by d on every side; shrinking past the middle collapses onto the centre line.
  Rect inflate(Coord d) const;
  RectF to_f64() const;
  Coord width() const { return sat_sub(max_x, min_x); }
  Coord height() const { return sat_sub(max_y, min_y); }
};

// Whether two boxes meet; boxes that only touch meet.
inline bool boxes_meet(const Rect& a, const Rect& b) {
  return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

namespace detail {
// The gap between two spans on one axis, 0 when they overlap or touch.
inline I128 span_gap(Coord lo1, Coord hi1, Coord lo2, Coord hi2) {
  if (hi1 < lo2) return I128{lo2} - hi1;
  if (hi2 < lo1) return I128{lo1} - hi2;
  return 0;
}
}  // namespace detail

// The squared gap between two boxes, exactly, 0 when they meet. Each axis gap is below
// 2^64, so a square fits; a sum that could pass the 128-bit range saturates instead.
inline I128 box_gap2(const Rect& a, const Rect& b) {
  const I128 dx = detail::span_gap(a.min_x, a.max_x, b.min_x, b.max_x);
  const I128 dy = detail::span_gap(a.min_y, a.max_y, b.min_y, b.max_y);
  constexpr I128 AXIS_LIMIT = I128{1} << 62;
  if (dx >= AXIS_LIMIT || dy >= AXIS_LIMIT) return AXIS_LIMIT * AXIS_LIMIT;
  return dx * dx + dy * dy;
}

// Whether two boxes lie within r of each other, edge to edge, exactly.
inline bool boxes_within(const Rect& a, const Rect& b, Coord r) {
  const I128 dx = detail::span_gap(a.min_x, a.max_x, b.min_x, b.max_x);
  const I128 dy = detail::span_gap(a.min_y, a.max_y, b.min_y, b.max_y);
  if (dx > r || dy > r) return false;
  return dx * dx + dy * dy <= I128{r} * r;
}

}  // namespace kv_geom
