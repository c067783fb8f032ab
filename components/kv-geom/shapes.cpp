#include "kv-geom/shapes.hpp"

#include <algorithm>

namespace kv_geom {

namespace {

constexpr Coord kMaxSize = 2'000'000'000;

GeomError positive_size(const char* label, Coord value) {
  return GeomError::message(std::string(label) + " must be positive, not " + std::to_string(value) +
                            " nm");
}

GeomError corner_size(const char* label, Coord half, Coord value) {
  return GeomError::message("the " + std::string(label) +
                            " must be between 0 and half the smaller side (" +
                            std::to_string(half) + " nm), not " + std::to_string(value) + " nm");
}

GeomResult<Contour> checked(std::vector<Point> pts) {
  for (const Point& p : pts) {
    if (auto r = check_coord(p.x); !r) return std::unexpected(r.error());
    if (auto r = check_coord(p.y); !r) return std::unexpected(r.error());
  }
  return Contour{std::move(pts)};
}

std::uint64_t round_up_to(std::uint64_t n, std::uint64_t k) {
  return (n + k - 1) / k * k;
}

// The full-turn count raised to a multiple of 4, so the axis points (or the axis-parallel
// tangents when outside) are always among the vertices.
std::uint64_t circle_count(ArcTolerance tol, double radius) {
  return round_up_to(std::min<std::uint64_t>(tol.segments(radius, 360.0), 16384), 4);
}

// p + s * (dx, dy) with dx, dy in {-1, 0, 1}, saturating.
Point step(Point p, Coord s, int dx, int dy) {
  const auto move = [s](Coord v, int d) {
    return d > 0 ? sat_add(v, s) : (d < 0 ? sat_sub(v, s) : v);
  };
  return {move(p.x, dx), move(p.y, dy)};
}

PolygonSet as_set(Contour c) {
  return PolygonSet::from_contour(std::move(c));
}

template <class T>
GeomResult<PolygonSet> to_set(GeomResult<T> r) {
  if (!r) return std::unexpected(r.error());
  return as_set(std::move(*r));
}

}  // namespace

CenteredRect CenteredRect::from_corners(Point p, Point q) {
  const Coord w = sat_sub(std::max(p.x, q.x), std::min(p.x, q.x));
  const Coord h = sat_sub(std::max(p.y, q.y), std::min(p.y, q.y));
  return CenteredRect{
      {sat_add(std::min(p.x, q.x), w / 2), sat_add(std::min(p.y, q.y), h / 2)}, w, h};
}

GeomResult<Rect> CenteredRect::to_rect() const {
  if (auto r = check_coord(center.x); !r) return std::unexpected(r.error());
  if (auto r = check_coord(center.y); !r) return std::unexpected(r.error());
  if (width < 1) return std::unexpected(positive_size("width", width));
  if (width > kMaxSize) return std::unexpected(GeomError::out_of_range(static_cast<double>(width)));
  if (height < 1) return std::unexpected(positive_size("height", height));
  if (height > kMaxSize) {
    return std::unexpected(GeomError::out_of_range(static_cast<double>(height)));
  }
  const Coord x0 = center.x - width / 2, y0 = center.y - height / 2;
  return Rect{x0, y0, x0 + width, y0 + height};
}

Rect CenteredRect::bounds() const {
  const Coord w = std::max<Coord>(width, 0), h = std::max<Coord>(height, 0);
  const Coord x0 = sat_sub(center.x, w / 2), y0 = sat_sub(center.y, h / 2);
  return Rect{x0, y0, sat_add(x0, w), sat_add(y0, h)};
}

GeomResult<Contour> CenteredRect::contour() const {
  auto r = to_rect();
  if (!r) return std::unexpected(r.error());
  return checked(
      {{r->min_x, r->min_y}, {r->max_x, r->min_y}, {r->max_x, r->max_y}, {r->min_x, r->max_y}});
}

Contour corner_contour(const Rect& rect, const std::array<CornerShape, 4>& corners,
                       ArcTolerance tol) {
  struct Corner {
    Point at;
    int ix, iy, ox, oy;
    double arc_start;
  };
  const Corner table[4] = {{{rect.min_x, rect.min_y}, 0, -1, 1, 0, 180.0},
                           {{rect.max_x, rect.min_y}, 1, 0, 0, 1, 270.0},
                           {{rect.max_x, rect.max_y}, 0, 1, -1, 0, 0.0},
                           {{rect.min_x, rect.max_y}, -1, 0, 0, -1, 90.0}};
  std::vector<Point> pts;
  std::size_t first = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const Corner& c = table[k];
    const CornerShape& shape = corners[k];
    switch (shape.kind) {
      case CornerShape::Kind::Sharp:
        push_distinct(pts, c.at);
        break;
      case CornerShape::Kind::Chamfer:
        push_distinct(pts, step(c.at, shape.size, -c.ix, -c.iy));
        push_distinct(pts, step(c.at, shape.size, c.ox, c.oy));
        break;
      case CornerShape::Kind::Round: {
        const Coord r = shape.size;
        const Point p = step(c.at, r, -c.ix, -c.iy);
        push_distinct(pts, p);
        const Point centre = step(p, r, c.ox, c.oy);
        const double rf = static_cast<double>(r);
        const std::uint64_t q = std::min<std::uint64_t>(tol.segments(rf, 90.0), 4096);
        arc_interior_points(static_cast<double>(centre.x), static_cast<double>(centre.y), rf, rf,
                            c.arc_start, 90.0, q, tol.outside, pts);
        push_distinct(pts, step(c.at, r, c.ox, c.oy));
        break;
      }
    }
    if (k == 0) first = pts.size() - 1;
  }
  drop_closing_copies(pts);
  // Start where corner 0 ends, on the bottom side.
  first = std::min(first, pts.size() - 1);
  std::rotate(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(first), pts.end());
  return Contour{std::move(pts)};
}

void circle_points(Point center, double radius, ArcTolerance tol, std::vector<Point>& out) {
  circle_vertex_points(static_cast<double>(center.x), static_cast<double>(center.y), radius,
                       circle_count(tol, radius), tol.outside, out);
  drop_closing_copies(out);
}

GeomResult<Contour> Contour::circle(Point center, Coord radius, ArcTolerance tol) {
  if (auto r = tol.check(); !r) return std::unexpected(r.error());
  if (radius < 1) return std::unexpected(positive_size("a circle's radius", radius));
  std::vector<Point> pts;
  circle_points(center, static_cast<double>(radius), tol, pts);
  return checked(std::move(pts));
}

GeomResult<Contour> Contour::oval(const CenteredRect& rect, ArcTolerance tol) {
  if (auto r = tol.check(); !r) return std::unexpected(r.error());
  auto box = rect.to_rect();
  if (!box) return std::unexpected(box.error());
  const double x0 = static_cast<double>(box->min_x), x1 = static_cast<double>(box->max_x);
  const double y0 = static_cast<double>(box->min_y), y1 = static_cast<double>(box->max_y);
  const Coord w = box->max_x - box->min_x, h = box->max_y - box->min_y;
  const double r = static_cast<double>(std::min(w, h)) / 2.0;
  const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
  std::vector<Point> pts;
  if (w == h) {
    circle_vertex_points(cx, cy, r, circle_count(tol, r), tol.outside, pts);
    drop_closing_copies(pts);
    return checked(std::move(pts));
  }
  const std::uint64_t m = round_up_to(std::min<std::uint64_t>(tol.segments(r, 180.0), 8192), 2);
  const auto cap = [&](double ccx, double ccy, double from) {
    arc_interior_points(ccx, ccy, r, r, from, 180.0, m, tol.outside, pts);
  };
  if (w > h) {
    const Coord left = round_to_coord(x0 + r), right = round_to_coord(x1 - r);
    push_distinct(pts, {left, box->min_y});
    push_distinct(pts, {right, box->min_y});
    cap(x1 - r, cy, 270.0);
    push_distinct(pts, {right, box->max_y});
    push_distinct(pts, {left, box->max_y});
    cap(x0 + r, cy, 90.0);
  } else {
    const Coord bottom = round_to_coord(y0 + r), top = round_to_coord(y1 - r);
    push_distinct(pts, {box->max_x, bottom});
    push_distinct(pts, {box->max_x, top});
    cap(cx, y1 - r, 0.0);
    push_distinct(pts, {box->min_x, top});
    push_distinct(pts, {box->min_x, bottom});
    cap(cx, y0 + r, 180.0);
  }
  return checked(std::move(pts));
}

GeomResult<Contour> Contour::rounded_rect(const CenteredRect& rect, Coord radius,
                                          ArcTolerance tol) {
  if (auto r = tol.check(); !r) return std::unexpected(r.error());
  auto box = rect.to_rect();
  if (!box) return std::unexpected(box.error());
  const Coord half = std::min(box->max_x - box->min_x, box->max_y - box->min_y) / 2;
  if (radius < 0 || radius > half) {
    return std::unexpected(corner_size("corner radius", half, radius));
  }
  const CornerShape shape =
      radius == 0 ? CornerShape{} : CornerShape{CornerShape::Kind::Round, radius};
  return checked(corner_contour(*box, {shape, shape, shape, shape}, tol).points);
}

GeomResult<Contour> Contour::chamfered_rect(const CenteredRect& rect, Coord radius,
                                            const std::array<Coord, 4>& chamfers,
                                            ArcTolerance tol) {
  if (auto r = tol.check(); !r) return std::unexpected(r.error());
  auto box = rect.to_rect();
  if (!box) return std::unexpected(box.error());
  const Coord half = std::min(box->max_x - box->min_x, box->max_y - box->min_y) / 2;
  if (radius < 0 || radius > half) {
    return std::unexpected(corner_size("corner radius", half, radius));
  }
  std::array<CornerShape, 4> shapes{};
  for (std::size_t k = 0; k < 4; ++k) {
    const Coord c = chamfers[k];
    if (c < 0 || c > half) return std::unexpected(corner_size("chamfer", half, c));
    if (c != 0) {
      shapes[k] = {CornerShape::Kind::Chamfer, c};
    } else if (radius > 0) {
      shapes[k] = {CornerShape::Kind::Round, radius};
    }
  }
  return checked(corner_contour(*box, shapes, tol).points);
}

GeomResult<PolygonSet> PolygonSet::rect(const CenteredRect& rect) {
  return to_set(rect.contour());
}

GeomResult<PolygonSet> PolygonSet::circle(Point center, Coord radius, ArcTolerance tol) {
  return to_set(Contour::circle(center, radius, tol));
}

GeomResult<PolygonSet> PolygonSet::oval(const CenteredRect& rect, ArcTolerance tol) {
  return to_set(Contour::oval(rect, tol));
}

GeomResult<PolygonSet> PolygonSet::rounded_rect(const CenteredRect& rect, Coord radius,
                                                ArcTolerance tol) {
  return to_set(Contour::rounded_rect(rect, radius, tol));
}

GeomResult<PolygonSet> PolygonSet::chamfered_rect(const CenteredRect& rect, Coord radius,
                                                  const std::array<Coord, 4>& chamfers,
                                                  ArcTolerance tol) {
  return to_set(Contour::chamfered_rect(rect, radius, chamfers, tol));
}

}  // namespace kv_geom
