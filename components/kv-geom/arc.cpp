#include "kv-geom/arc.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kv_geom {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrtHalf = 0.7071067811865476;

std::uint64_t to_u64_saturating(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(v);
}

double distance_f64(Point a, Point b) {
  const U128 dx = abs_u128(I128{sat_sub(a.x, b.x)});
  const U128 dy = abs_u128(I128{sat_sub(a.y, b.y)});
  return std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

std::string whole_number(double v) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

GeomResult<void> check_points(std::initializer_list<Point> points) {
  for (const Point& p : points) {
    if (auto r = check_coord(p.x); !r) return r;
    if (auto r = check_coord(p.y); !r) return r;
  }
  return {};
}

}  // namespace

std::uint64_t ArcTolerance::segments(double radius, double sweep_degrees) const {
  if (!std::isfinite(radius)) return 1;
  const double theta = std::fabs(sweep_degrees) * kDegToRad;
  if (!(theta > 0.0)) return 1;
  // The 1e-9 keeps a quotient that is whole up to rounding noise from gaining a piece.
  const double low = std::max(1.0, std::ceil(8.0 * theta / kTwoPi - 1e-9));
  const double high = std::max(1.0, std::ceil(16384.0 * theta / kTwoPi - 1e-9));
  const double e = max_error < 2 ? 1.0 : static_cast<double>(max_error);
  double ratio = radius / (e + radius);
  ratio = std::isnan(ratio) ? 0.0 : std::min(1.0, std::max(0.0, ratio));
  const double half = std::acos(ratio);
  const double n = 2.0 * half > 0.0 ? std::ceil(theta / (2.0 * half) - 1e-9) : high;
  return to_u64_saturating(std::min(high, std::max(low, n)));
}

GeomResult<void> ArcTolerance::check() const {
  if (max_error < 1 || max_error > 1'000'000'000) {
    return std::unexpected(
        GeomError::message("the maximum arc error must be between 1 nm and 1 m, not " +
                           std::to_string(max_error) + " nm"));
  }
  return {};
}

std::pair<double, double> exact_cos_sin(double degrees) {
  const double q = std::round(degrees / 90.0);
  const double a = degrees - 90.0 * q;
  double c, s;
  if (a == 0.0) {
    c = 1.0;
    s = 0.0;
  } else if (std::fabs(a) == 45.0) {
    c = kSqrtHalf;
    s = a < 0 ? -kSqrtHalf : kSqrtHalf;
  } else {
    c = std::cos(a * kDegToRad);
    s = std::sin(a * kDegToRad);
  }
  // round_to_coord saturates (and maps NaN to 0), so a huge q lands on 3 modulo 4.
  const Coord qi = round_to_coord(q);
  switch (((qi % 4) + 4) % 4) {
    case 1:
      return {-s, c};
    case 2:
      return {-c, -s};
    case 3:
      return {s, -c};
    default:
      return {c, s};
  }
}

void push_distinct(std::vector<Point>& out, Point p) {
  if (out.empty() || out.back() != p) out.push_back(p);
}

Point place_vertex(double cx, double cy, double radius, double degrees) {
  const auto [c, s] = exact_cos_sin(degrees);
  return Point{round_to_coord(cx + radius * c), round_to_coord(cy + radius * s)};
}

void arc_interior_points(double cx, double cy, double r0, double r1, double start_angle,
                         double sweep, std::uint64_t count, bool outside, std::vector<Point>& out) {
  const std::uint64_t n = std::max<std::uint64_t>(count, 1);
  const double nf = static_cast<double>(n);
  if (!outside) {
    for (std::uint64_t i = 1; i < count; ++i) {
      const double t = static_cast<double>(i) / nf;
      push_distinct(out, place_vertex(cx, cy, r0 + (r1 - r0) * t, start_angle + sweep * t));
    }
    return;
  }
  // Vertices over the middle of each piece, pushed out so every edge touches the curve.
  const double g = 1.0 / std::cos(sweep / (2.0 * nf) * kDegToRad);
  for (std::uint64_t k = 1; k < 2 * n; k += 2) {
    const double t = static_cast<double>(k) / (2.0 * nf);
    push_distinct(out, place_vertex(cx, cy, (r0 + (r1 - r0) * t) * g, start_angle + sweep * t));
  }
}

void circle_vertex_points(double cx, double cy, double radius, std::uint64_t count, bool outside,
                          std::vector<Point>& out) {
  const std::uint64_t m = count < 4 ? 3 : count;
  const double mf = static_cast<double>(m);
  if (!outside) {
    for (std::uint64_t i = 0; i < m; ++i) {
      push_distinct(out, place_vertex(cx, cy, radius, static_cast<double>(i) * 360.0 / mf));
    }
    return;
  }
  const double r = radius / std::cos(180.0 / mf * kDegToRad);
  for (std::uint64_t i = 0; i < m; ++i) {
    push_distinct(out, place_vertex(cx, cy, r, (static_cast<double>(i) + 0.5) * 360.0 / mf));
  }
}

void drop_closing_copies(std::vector<Point>& pts) {
  while (pts.size() >= 2 && pts.back() == pts.front()) pts.pop_back();
}

GeomResult<CircularArc> CircularArc::new_(Point center, Point start, Point end, bool clockwise) {
  if (auto r = check_points({center, start, end}); !r) return std::unexpected(r.error());
  if (start == center)
    return std::unexpected(GeomError::message("an arc can't start at its center"));
  const double rs = distance_f64(start, center);
  const double re = distance_f64(end, center);
  if (std::fabs(rs - re) > 10.0) {
    return std::unexpected(
        GeomError::message("the arc's endpoints are at different distances from its center (" +
                           whole_number(rs) + " nm and " + whole_number(re) + " nm)"));
  }
  if (end == start) return CircularArc{center, start, end, clockwise ? -360.0 : 360.0};
  const double a = direction_angle(static_cast<double>(sat_sub(start.x, center.x)),
                                   static_cast<double>(sat_sub(start.y, center.y)));
  const double b = direction_angle(static_cast<double>(sat_sub(end.x, center.x)),
                                   static_cast<double>(sat_sub(end.y, center.y)));
  const double w = clockwise ? normalize_angle(a - b) : normalize_angle(b - a);
  if (w == 0.0) {
    return std::unexpected(
        GeomError::message("the arc's endpoints lie on the same ray from its center"));
  }
  return CircularArc{center, start, end, clockwise ? -w : w};
}

GeomResult<CircularArc> CircularArc::from_polar(Point center, Coord radius, double start_angle,
                                                double sweep) {
  if (radius < 1) {
    return std::unexpected(GeomError::message("an arc needs a positive radius, not " +
                                              std::to_string(radius) + " nm"));
  }
  if (!std::isfinite(start_angle) || !std::isfinite(sweep)) {
    return std::unexpected(GeomError::not_finite());
  }
  if (sweep == 0.0 || std::fabs(sweep) > 360.0) {
    return std::unexpected(GeomError::message(
        "an arc must sweep more than 0° and at most 360°, not " + shortest_decimal(sweep) + "°"));
  }
  const double cx = static_cast<double>(center.x), cy = static_cast<double>(center.y);
  const double r = static_cast<double>(radius);
  const bool full = std::fabs(sweep) == 360.0;
  const Point start = place_vertex(cx, cy, r, start_angle);
  const Point end = full ? start : place_vertex(cx, cy, r, start_angle + sweep);
  if (start == center)
    return std::unexpected(GeomError::message("an arc can't start at its center"));
  if (start == end && !full) {
    return std::unexpected(GeomError::message(
        "the arc is too short for its endpoints to be distinct nanometer points"));
  }
  auto arc = new_(center, start, end, sweep < 0);
  if (!arc) return arc;
  // Keep the sweep asked for, not the one measured between the rounded ends.
  arc->sweep = sweep;
  return arc;
}

GeomResult<CircularArc> CircularArc::through(Point first, Point middle, Point last) {
  if (auto r = check_points({first, middle, last}); !r) return std::unexpected(r.error());
  if (last == first) {
    if (middle == first) {
      return std::unexpected(GeomError::message("a full circle needs two distinct points"));
    }
    const Point c{kv_geom::midpoint(first.x, middle.x), kv_geom::midpoint(first.y, middle.y)};
    return new_(c, first, first, false);
  }
  const I128 bx = sat_sub(middle.x, first.x), by = sat_sub(middle.y, first.y);
  const I128 dx = sat_sub(last.x, first.x), dy = sat_sub(last.y, first.y);
  const I128 cr = bx * dy - by * dx;
  if (cr == 0) {
    return std::unexpected(GeomError::message(
        "the arc's three points are collinear (or repeat), so no circle passes through them"));
  }
  // The points are within range, so |b|^2 * d stays far below the 128-bit limits.
  const I128 b2 = bx * bx + by * by;
  const I128 d2 = dx * dx + dy * dy;
  const I128 ox = div_round_half_away(b2 * dy - d2 * by, 2 * cr);
  const I128 oy = div_round_half_away(d2 * bx - b2 * dx, 2 * cr);
  const auto fits = [](I128 v) { return v >= I128{COORD_MIN} && v <= I128{COORD_MAX}; };
  if (!fits(ox) || !fits(oy)) {
    const double ax = std::fabs(static_cast<double>(ox)), ay = std::fabs(static_cast<double>(oy));
    return std::unexpected(GeomError::out_of_range(std::max(ax, ay)));
  }
  const Point c{sat_add(first.x, static_cast<Coord>(ox)), sat_add(first.y, static_cast<Coord>(oy))};
  return new_(c, first, last, cr < 0);
}

double CircularArc::start_radius() const {
  return distance_f64(start, center);
}
double CircularArc::end_radius() const {
  return distance_f64(end, center);
}

double CircularArc::start_angle() const {
  return direction_angle(static_cast<double>(sat_sub(start.x, center.x)),
                         static_cast<double>(sat_sub(start.y, center.y)));
}

bool CircularArc::is_full_circle() const {
  return std::fabs(sweep) == 360.0;
}

Point CircularArc::mid() const {
  const double rs = start_radius(), re = end_radius();
  return place_vertex(static_cast<double>(center.x), static_cast<double>(center.y),
                      rs + (re - rs) / 2.0, start_angle() + sweep / 2.0);
}

Point CircularArc::point_at(double t) const {
  // A NaN fraction is treated as the start rather than producing an arbitrary point.
  if (!(t > 0.0)) return start;
  if (t >= 1.0) return end;
  const double rs = start_radius(), re = end_radius();
  return place_vertex(static_cast<double>(center.x), static_cast<double>(center.y),
                      rs + (re - rs) * t, start_angle() + t * sweep);
}

double CircularArc::end_angle() const {
  return normalize_angle(start_angle() + sweep);
}

Rect CircularArc::bounds() const {
  const Coord r = round_to_coord(std::ceil(std::max(start_radius(), end_radius())));
  Rect box = Rect::from_corners(start, end);
  const Point extremes[4] = {{sat_add(center.x, r), center.y},
                             {center.x, sat_add(center.y, r)},
                             {sat_sub(center.x, r), center.y},
                             {center.x, sat_sub(center.y, r)}};
  if (is_full_circle()) {
    for (const Point& p : extremes) box = box.include(p);
    return box;
  }
  const double a = start_angle();
  const double span = std::fabs(sweep);
  for (int k = 0; k < 4; ++k) {
    const double delta = 90.0 * k;
    const double need = sweep > 0 ? normalize_angle(delta - a) : normalize_angle(a - delta);
    if (span >= need) box = box.include(extremes[k]);
  }
  return box;
}

GeomResult<std::vector<Point>> CircularArc::flatten(ArcTolerance tol) const {
  if (auto r = tol.check(); !r) return std::unexpected(r.error());
  std::vector<Point> out{start};
  flatten_into(tol, tol.outside, out);
  return out;
}

void CircularArc::flatten_into(ArcTolerance tol, bool outside, std::vector<Point>& out) const {
  const double rs = start_radius(), re = end_radius();
  // A valid arc sweeps at most one turn, so this cap only guards hand-built values.
  const std::uint64_t count = std::min<std::uint64_t>(tol.segments(std::max(rs, re), sweep), 16384);
  arc_interior_points(static_cast<double>(center.x), static_cast<double>(center.y), rs, re,
                      start_angle(), sweep, count, outside, out);
  push_distinct(out, end);
}

}  // namespace kv_geom
