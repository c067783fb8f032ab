#include "kv-geom/transform.hpp"

#include <algorithm>
#include <cmath>

namespace kv_geom {

namespace {

// Mirror, then rotate; no offset.
Point rotate_mirror(Point p, double rotation, bool mirror) {
  Coord x = mirror ? sat_neg(p.x) : p.x;
  Coord y = p.y;
  if (std::fmod(rotation, 90.0) == 0.0) {
    // Quarter turns are exact integer swaps.
    const double k = std::clamp(rotation / 90.0, 0.0, 255.0);
    switch (static_cast<int>(k)) {
      case 0:
        return {x, y};
      case 1:
        return {sat_neg(y), x};
      case 2:
        return {sat_neg(x), sat_neg(y)};
      default:
        return {y, sat_neg(x)};
    }
  }
  const auto [c, s] = exact_cos_sin(rotation);
  const double fx = static_cast<double>(x), fy = static_cast<double>(y);
  return {round_to_coord(c * fx - s * fy), round_to_coord(c * fy + s * fx)};
}

}  // namespace

GeomResult<Transform> Transform::new_(double rotation, bool mirror, Point offset) {
  if (!std::isfinite(rotation)) return std::unexpected(GeomError::not_finite());
  if (auto r = check_coord(offset.x); !r) return std::unexpected(r.error());
  if (auto r = check_coord(offset.y); !r) return std::unexpected(r.error());
  return Transform{normalize_angle(rotation), mirror, offset};
}

GeomResult<Transform> Transform::from_rotation(double degrees) {
  if (!std::isfinite(degrees)) return std::unexpected(GeomError::not_finite());
  return Transform{normalize_angle(degrees), false, {}};
}

Point Transform::apply(Point p) const {
  const Point q = rotate_mirror(p, rotation, mirror);
  return {sat_add(q.x, offset.x), sat_add(q.y, offset.y)};
}

Transform Transform::then(const Transform& first, const Transform& second) {
  const double rot = second.mirror ? normalize_angle(second.rotation - first.rotation)
                                   : normalize_angle(second.rotation + first.rotation);
  return Transform{rot, first.mirror != second.mirror, second.apply(first.offset)};
}

Transform Transform::inverse() const {
  const double rot = mirror ? normalize_angle(rotation) : normalize_angle(-rotation);
  const Point o = rotate_mirror(offset, rot, mirror);
  return Transform{rot, mirror, {sat_neg(o.x), sat_neg(o.y)}};
}

std::vector<Point> Transform::apply_points(std::span<const Point> points) const {
  std::vector<Point> out;
  out.reserve(points.size());
  for (const Point& p : points) out.push_back(apply(p));
  // A mirror turns a ring inside out; reversing keeps its orientation.
  if (mirror && out.size() >= 2) std::reverse(out.begin(), out.end());
  return out;
}

Segment Transform::apply_segment(const Segment& s) const {
  return {apply(s.a), apply(s.b)};
}

CircularArc Transform::apply_arc(const CircularArc& arc) const {
  return CircularArc{apply(arc.center), apply(arc.start), apply(arc.end),
                     mirror ? -arc.sweep : arc.sweep};
}

Path Transform::apply_path(const Path& path) const {
  Path out{apply(path.start), {}};
  out.steps.reserve(path.steps.size());
  for (const PathStep& step : path.steps) {
    if (const auto* line = std::get_if<PathStep::Line>(&step.step)) {
      out.steps.push_back(PathStep{PathStep::Line{apply(line->end)}});
    } else {
      const auto& arc = std::get<PathStep::Arc>(step.step);
      out.steps.push_back(
          PathStep{PathStep::Arc{apply(arc.center), apply(arc.end), arc.clockwise != mirror}});
    }
  }
  return out;
}

Polygon Transform::apply_polygon(const Polygon& polygon) const {
  Polygon out{Contour{apply_points(polygon.outer.points)}, {}};
  out.holes.reserve(polygon.holes.size());
  for (const Contour& h : polygon.holes) out.holes.push_back(Contour{apply_points(h.points)});
  return out;
}

PolygonSet Transform::apply_polygons(const PolygonSet& set) const {
  PolygonSet out;
  out.polygons.reserve(set.polygons.size());
  for (const Polygon& p : set.polygons) out.polygons.push_back(apply_polygon(p));
  return out;
}

}  // namespace kv_geom
