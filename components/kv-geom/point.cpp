#include "kv-geom/point.hpp"

#include <algorithm>
#include <cmath>

namespace kv_geom {

GeomResult<Point> Point::new_checked(Coord x, Coord y) {
  if (auto r = check_coord(x); !r) return std::unexpected(r.error());
  if (auto r = check_coord(y); !r) return std::unexpected(r.error());
  return Point{x, y};
}

GeomResult<Point> point_from_mm(double x_mm, double y_mm) {
  auto x = mm_to_nm(x_mm);
  if (!x) return std::unexpected(x.error());
  auto y = mm_to_nm(y_mm);
  if (!y) return std::unexpected(y.error());
  return Point{*x, *y};
}

double direction_angle(double dx, double dy) {
  if (dx == 0.0 && dy == 0.0) return 0.0;
  // Measure only in the first quadrant so that the axes come out exactly.
  int k = 0;
  while (!(dx > 0.0 && dy >= 0.0) && k < 4) {
    const double nx = dy;
    dy = -dx;
    dx = nx;
    ++k;
  }
  return normalize_angle(std::atan2(dy, dx) * 57.29577951308232 + 90.0 * k);
}

bool angle_less(Point d, Point e) {
  // Half-plane first (upper with +x, then lower with -x), then the turn between them.
  const bool lower_d = d.y < 0 || (d.y == 0 && d.x < 0);
  const bool lower_e = e.y < 0 || (e.y == 0 && e.x < 0);
  if (lower_d != lower_e) return !lower_d;
  return cross(Point{0, 0}, d, e) > 0;
}

bool Segment::contains(Point p) const {
  if (cross(a, b, p) != 0) return false;
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

double Segment::angle() const {
  return direction_angle(static_cast<double>(sat_sub(b.x, a.x)),
                         static_cast<double>(sat_sub(b.y, a.y)));
}

Rect Rect::from_corners(Point p, Point q) {
  return Rect{std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
}

Rect Rect::normalized() const {
  return Rect{std::min(min_x, max_x), std::min(min_y, max_y), std::max(min_x, max_x),
              std::max(min_y, max_y)};
}

Rect Rect::union_(const Rect& a, const Rect& b) {
  return Rect{std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
              std::max(a.max_y, b.max_y)};
}

std::optional<Rect> Rect::union_opt(const std::optional<Rect>& a, const std::optional<Rect>& b) {
  if (a && b) return union_(*a, *b);
  return a ? a : b;
}

std::optional<Rect> Rect::intersection(const Rect& a, const Rect& b) {
  if (b.max_x < a.min_x || a.max_x < b.min_x || b.max_y < a.min_y || a.max_y < b.min_y) {
    return std::nullopt;
  }
  return Rect{std::max(a.min_x, b.min_x), std::max(a.min_y, b.min_y), std::min(a.max_x, b.max_x),
              std::min(a.max_y, b.max_y)};
}

bool Rect::contains_point(Point p) const {
  return min_x <= p.x && p.x <= max_x && min_y <= p.y && p.y <= max_y;
}

bool Rect::contains_rect(const Rect& other) const {
  return contains_point({other.min_x, other.min_y}) && contains_point({other.max_x, other.max_y});
}

Rect Rect::include(Point p) const {
  return Rect{std::min(min_x, p.x), std::min(min_y, p.y), std::max(max_x, p.x),
              std::max(max_y, p.y)};
}

Point Rect::center() const {
  return Point{midpoint(min_x, max_x), midpoint(min_y, max_y)};
}

namespace {
void inflate_axis(Coord& lo, Coord& hi, Coord d) {
  Coord new_hi = sat_add(hi, d);
  Coord new_lo = sat_sub(lo, d);
  if (new_hi < new_lo) {
    // Shrunk past the middle: collapse onto the centre line rather than invert.
    const Coord m = midpoint(new_lo, new_hi);
    new_hi = m;
    new_lo = m;
  }
  lo = new_lo;
  hi = new_hi;
}
}  // namespace

Rect Rect::inflate(Coord d) const {
  Rect r = *this;
  inflate_axis(r.min_x, r.max_x, d);
  inflate_axis(r.min_y, r.max_y, d);
  return r;
}

RectF Rect::to_f64() const {
  const double x0 = static_cast<double>(min_x), x1 = static_cast<double>(max_x);
  const double y0 = static_cast<double>(min_y), y1 = static_cast<double>(max_y);
  return RectF{{std::min(x0, x1), std::min(y0, y1)}, {std::max(x0, x1), std::max(y0, y1)}};
}

}  // namespace kv_geom
