#include "kv-geom/stroke.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "kv-geom/boolean.hpp"
#include "kv-geom/shapes.hpp"

namespace kv_geom {
namespace {

constexpr Coord MAX_WIDTH = 2'000'000'000;

GeomResult<double> check_stroke(Coord width, ArcTolerance tol) {
  if (auto ok = tol.check(); !ok) return std::unexpected(ok.error());
  if (width < 1) {
    return std::unexpected(GeomError::message("a stroke's width must be positive, not " +
                                              std::to_string(width) + " nm"));
  }
  if (width > MAX_WIDTH) return std::unexpected(GeomError::out_of_range(double(width)));
  return static_cast<double>(width) * 0.5;
}

GeomResult<void> check_points(std::initializer_list<Point> points) {
  for (const Point& p : points) {
    if (auto ok = check_coord(p.x); !ok) return ok;
    if (auto ok = check_coord(p.y); !ok) return ok;
  }
  return {};
}

double radius(Point p, Point c) {
  const I128 dx = sat_sub(p.x, c.x), dy = sat_sub(p.y, c.y);
  return std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

// Removes end vertices equal to the piece's first one while two remain.
void close_piece(std::vector<Point>& out, std::size_t start) {
  while (out.size() - start >= 2 && out.back() == out[start]) out.pop_back();
}

void push_circle_vertex(std::vector<Point>& out, Point c, double r, double degrees) {
  push_distinct(out, place_vertex(static_cast<double>(c.x), static_cast<double>(c.y), r, degrees));
}

// The pieces of one arc element: a band (or a pie slice) and two end discs, or for a full
// circle an outer disc and a clockwise inner circle that the union leaves open.
void arc_pieces(const CircularArc& arc, double h, ArcTolerance tol,
                std::vector<std::vector<Point>>& pieces) {
  const Point c = arc.center;
  const double cx = static_cast<double>(c.x), cy = static_cast<double>(c.y);
  Point p0 = arc.start, p1 = arc.end;
  double s = arc.sweep;
  if (s < 0) {
    std::swap(p0, p1);
    s = -s;
  }
  const double r0 = radius(p0, c);
  const double r1 = radius(p1, c);
  if (s == 360.0) {
    pieces.emplace_back();
    circle_points(c, h + r0, tol, pieces.back());
    if (r0 > h) {
      std::vector<Point> inner;
      std::uint64_t count = tol.segments(r0 - h, 360.0);
      count = (count + 3) / 4 * 4;
      circle_vertex_points(cx, cy, r0 - h, count, !tol.outside, inner);
      drop_closing_copies(inner);
      std::reverse(inner.begin(), inner.end());
      pieces.push_back(std::move(inner));
    }
    return;
  }
  const double k = direction_angle(static_cast<double>(sat_sub(p0.x, c.x)),
                                   static_cast<double>(sat_sub(p0.y, c.y)));
  const double e = k + s;
  std::vector<Point> band;
  push_circle_vertex(band, c, h + r0, k);
  arc_interior_points(cx, cy, h + r0, h + r1, k, s, tol.segments(h + std::max(r0, r1), s),
                      tol.outside, band);
  push_circle_vertex(band, c, h + r1, e);
  if (std::min(r0, r1) > h) {
    push_circle_vertex(band, c, r1 - h, e);
    arc_interior_points(cx, cy, r1 - h, r0 - h, e, -s, tol.segments(std::max(r0, r1) - h, s),
                        !tol.outside, band);
    push_circle_vertex(band, c, r0 - h, k);
  } else {
    push_distinct(band, c);
  }
  close_piece(band, 0);
  pieces.push_back(std::move(band));
  pieces.emplace_back();
  circle_points(p0, h, tol, pieces.back());
  pieces.emplace_back();
  circle_points(p1, h, tol, pieces.back());
}

}  // namespace

void capsule_points(Point a, Point b, double h, ArcTolerance tol, std::vector<Point>& out) {
  if (a == b) {
    circle_points(a, h, tol, out);
    return;
  }
  const std::size_t start = out.size();
  const double dx = static_cast<double>(sat_sub(b.x, a.x));
  const double dy = static_cast<double>(sat_sub(b.y, a.y));
  const I128 idx = sat_sub(b.x, a.x), idy = sat_sub(b.y, a.y);
  const double len = std::sqrt(static_cast<double>(idx * idx + idy * idy));
  const double nx = h * dy / len;
  const double ny = -h * dx / len;
  const double l = direction_angle(nx, ny);
  std::uint64_t n = tol.segments(h, 180.0);
  n += n % 2;  // an even count puts a vertex (or a tangent point) on the segment's line
  auto shifted = [](Point p, double ox, double oy) {
    return Point{round_to_coord(static_cast<double>(p.x) + ox),
                 round_to_coord(static_cast<double>(p.y) + oy)};
  };
  push_distinct(out, shifted(a, nx, ny));
  push_distinct(out, shifted(b, nx, ny));
  arc_interior_points(static_cast<double>(b.x), static_cast<double>(b.y), h, h, l, 180.0, n,
                      tol.outside, out);
  push_distinct(out, shifted(b, -nx, -ny));
  push_distinct(out, shifted(a, -nx, -ny));
  arc_interior_points(static_cast<double>(a.x), static_cast<double>(a.y), h, h, l + 180.0, 180.0, n,
                      tol.outside, out);
  close_piece(out, start);
}

GeomResult<Contour> stroke(const Segment& segment, Coord width, ArcTolerance tol) {
  auto h = check_stroke(width, tol);
  if (!h) return std::unexpected(h.error());
  if (auto ok = check_points({segment.a, segment.b}); !ok) return std::unexpected(ok.error());
  Contour out;
  capsule_points(segment.a, segment.b, *h, tol, out.points);
  for (const Point& p : out.points) {
    if (auto ok = check_points({p}); !ok) return std::unexpected(ok.error());
  }
  return out;
}

GeomResult<PolygonSet> stroke_elements(std::span<const PathElement> elements, double half_width,
                                       ArcTolerance tol) {
  std::vector<std::vector<Point>> pieces;
  pieces.reserve(elements.size());
  for (const PathElement& element : elements) {
    if (const Segment* line = std::get_if<Segment>(&element)) {
      if (auto ok = check_points({line->a, line->b}); !ok) return std::unexpected(ok.error());
      pieces.emplace_back();
      capsule_points(line->a, line->b, half_width, tol, pieces.back());
    } else {
      const CircularArc& arc = std::get<CircularArc>(element);
      if (auto ok = check_points({arc.center, arc.start, arc.end}); !ok) {
        return std::unexpected(ok.error());
      }
      arc_pieces(arc, half_width, tol, pieces);
    }
  }
  std::vector<RingRef> rings(pieces.begin(), pieces.end());
  return boolean_op(rings, {}, OverlayRule::Subject, FillRule::NonZero);
}

GeomResult<PolygonSet> stroke(const CircularArc& arc, Coord width, ArcTolerance tol) {
  auto h = check_stroke(width, tol);
  if (!h) return std::unexpected(h.error());
  const PathElement element = arc;
  return stroke_elements(std::span(&element, 1), *h, tol);
}

GeomResult<PolygonSet> stroke_path(std::span<const Point> points, Coord width, ArcTolerance tol) {
  auto h = check_stroke(width, tol);
  if (!h) return std::unexpected(h.error());
  if (points.empty()) return PolygonSet{};
  std::vector<Point> pts;
  pts.reserve(points.size());
  for (const Point& p : points) push_distinct(pts, p);
  std::vector<PathElement> elements;
  if (pts.size() == 1) {
    elements.emplace_back(Segment{pts[0], pts[0]});
  } else {
    elements.reserve(pts.size() - 1);
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      elements.emplace_back(Segment{pts[i], pts[i + 1]});
    }
  }
  return stroke_elements(elements, *h, tol);
}

}  // namespace kv_geom
