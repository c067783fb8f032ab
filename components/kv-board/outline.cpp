#include "kv-board/outline.hpp"

#include <cmath>
#include <compare>
#include <limits>

#include "kv-board/stroke.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-geom/shapes.hpp"
#include "kv-geom/spatial.hpp"
#include "kv-geom/stroke.hpp"

namespace kv_board {

namespace {

using kv_geom::CenteredRect;
using kv_geom::GeomError;
using kv_geom::PathStep;

template <class T>
std::unexpected<std::string> fail(std::expected<T, std::string>& r) {
  return std::unexpected(std::move(r.error()));
}

// The same path run the other way: it starts where the old one ended and takes the old
// steps from last to first; arcs keep their centres and turn the other way.
Path reversed_path(const Path& path) {
  Path out{.start = path.end_point(), .steps = {}};
  out.steps.reserve(path.steps.size());
  for (std::size_t k = path.steps.size(); k-- > 0;) {
    const Point to = k == 0 ? path.start : path.steps[k - 1].end();
    if (const auto* arc = std::get_if<PathStep::Arc>(&path.steps[k].step)) {
      out.arc_to(arc->center, to, !arc->clockwise);
    } else {
      out.line_to(to);
    }
  }
  return out;
}

Point offset(Point p, Coord dx, Coord dy) {
  return Point{kv_geom::sat_add(p.x, dx), kv_geom::sat_add(p.y, dy)};
}

Path circle_path(Point centre, Coord r) {
  Path path{.start = offset(centre, r, 0), .steps = {}};
  path.arc_to(centre, path.start, false);
  return path;
}

std::expected<std::pair<Coord, Coord>, std::string> positive_size(double w_mm, double h_mm,
                                                                  const Phrase& phrase) {
  auto w = value_nm(w_mm, phrase);
  if (!w) return fail(w);
  auto h = value_nm(h_mm, phrase);
  if (!h) return fail(h);
  if (*w < 1 || *h < 1) return std::unexpected(phrase() + " must be positive.");
  return std::pair{*w, *h};
}

}  // namespace

std::expected<DrawingRings, std::string> EmptyDrawings::load(std::string_view name) const {
  return std::unexpected("there's no imported drawing `" + std::string(name) + "` in this project");
}

std::expected<OutlineShape, GeomError> rect_shape(Point centre, Coord width, Coord height,
                                                  Coord corner_radius, Coord chamfer,
                                                  double rotation, ArcTolerance tol) {
  // An odd size puts its extra nanometre on the positive side.
  const Coord x0 = -(width / 2), x1 = width - width / 2;
  const Coord y0 = -(height / 2), y1 = height - height / 2;
  const CenteredRect box{.center = {0, 0}, .width = width, .height = height};
  Path path;
  kv_geom::GeomResult<PolygonSet> polygons;
  if (corner_radius >= 1) {
    const Coord r = corner_radius;
    path.start = {x0 + r, y0};
    path.line_to({x1 - r, y0}).arc_to({x1 - r, y0 + r}, {x1, y0 + r}, false);
    path.line_to({x1, y1 - r}).arc_to({x1 - r, y1 - r}, {x1 - r, y1}, false);
    path.line_to({x0 + r, y1}).arc_to({x0 + r, y1 - r}, {x0, y1 - r}, false);
    path.line_to({x0, y0 + r}).arc_to({x0 + r, y0 + r}, {x0 + r, y0}, false);
    polygons = PolygonSet::rounded_rect(box, r, tol);
  } else if (chamfer >= 1) {
    const Coord c = chamfer;
    path.start = {x0 + c, y0};
    for (Point p : {Point{x1 - c, y0}, Point{x1, y0 + c}, Point{x1, y1 - c}, Point{x1 - c, y1},
                    Point{x0 + c, y1}, Point{x0, y1 - c}, Point{x0, y0 + c}, Point{x0 + c, y0}}) {
      path.line_to(p);
    }
    polygons = PolygonSet::chamfered_rect(box, 0, {c, c, c, c}, tol);
  } else {
    path.start = {x0, y0};
    path.line_to({x1, y0}).line_to({x1, y1}).line_to({x0, y1}).line_to({x0, y0});
    polygons = PolygonSet::rect(box);
  }
  if (!polygons) return std::unexpected(polygons.error());
  auto transform = kv_geom::Transform::new_(rotation, false, centre);
  if (!transform) return std::unexpected(transform.error());
  OutlineShape shape;
  shape.paths.push_back(transform->apply_path(path));
  shape.polygons = transform->apply_polygons(*polygons);
  return shape;
}

std::expected<Path, std::string> points_path(
    std::span<const kv_model::ResolvedOutlinePoint> entries, const Phrase& context) {
  std::optional<Path> path;
  auto step_to = [&](Point p) {
    if (!path) {
      path = Path{.start = p, .steps = {}};
    } else if (path->end_point() != p) {
      path->line_to(p);
    }
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t n = i + 1;
    if (const auto* xy = std::get_if<kv_model::ResolvedXy>(&entries[i])) {
      auto p = point_nm(xy->x, xy->y, [&] { return context() + "'s point " + std::to_string(n); });
      if (!p) return fail(p);
      step_to(*p);
      continue;
    }
    const auto& arc = std::get<kv_model::ResolvedArc>(entries[i]);
    const auto phrase = [&] { return context() + "'s arc " + std::to_string(n); };
    auto centre = point_nm(arc.center.x, arc.center.y, phrase);
    if (!centre) return fail(centre);
    const auto [c0, s0] = kv_geom::exact_cos_sin(arc.from);
    auto start = point_nm(arc.center.x + arc.radius * c0, arc.center.y + arc.radius * s0, phrase);
    if (!start) return fail(start);
    Point end = *start;
    if (std::abs(arc.to - arc.from) < 360.0) {
      const auto [c1, s1] = kv_geom::exact_cos_sin(arc.to);
      auto e = point_nm(arc.center.x + arc.radius * c1, arc.center.y + arc.radius * s1, phrase);
      if (!e) return fail(e);
      end = *e;
    }
    step_to(*start);
    path->arc_to(*centre, end, !(arc.to > arc.from));
  }
  if (!path) return std::unexpected(context() + " has no points.");
  path->close();
  return std::move(*path);
}

std::expected<OutlineShape, std::string> closed_shape(const Path& path, ArcTolerance tol,
                                                      const Phrase& context) {
  auto contour = with_context(path.to_contour(tol), context);
  if (!contour) return fail(contour);
  kv_geom::Contour cleaned = contour->cleaned();
  if (cleaned.size() >= 3) {
    if (const auto crossing = cleaned.self_intersection()) {
      return std::unexpected(context() + " crosses itself near " +
                             point_text(cleaned.points[crossing->first]) +
                             ": reorder its points so its edges don't cross.");
    }
  }
  const kv_geom::I128 area2 = cleaned.area2();
  if (cleaned.size() < 3 || area2 == 0) {
    return std::unexpected(
        context() + " encloses no area: give it at least three points that aren't on one line.");
  }
  OutlineShape shape;
  if (area2 < 0) {
    shape.paths.push_back(reversed_path(path));
    cleaned.reverse();
  } else {
    shape.paths.push_back(path);
  }
  shape.polygons = PolygonSet::from_contour(std::move(cleaned));
  return shape;
}

std::expected<OutlineShape, std::string> outline_shape(const kv_model::ResolvedOutline& outline,
                                                       const DrawingSource& drawings) {
  constexpr std::string_view CONTEXT = "The board outline";
  if (const auto* rect = std::get_if<kv_model::ResolvedRectOutline>(&outline)) {
    auto size = positive_size(rect->size.x, rect->size.y, "The board outline's size");
    if (!size) return fail(size);
    Coord corners = 0, chamfer = 0;
    if (rect->corners) {
      auto r = value_nm(*rect->corners, "The board outline's corners");
      if (!r) return fail(r);
      corners = *r;
    }
    if (rect->chamfer) {
      auto c = value_nm(*rect->chamfer, "The board outline's chamfer");
      if (!c) return fail(c);
      chamfer = *c;
    }
    return with_context(
        rect_shape({0, 0}, size->first, size->second, corners, chamfer, 0.0, OUTLINE_TOLERANCE),
        CONTEXT);
  }
  if (const auto* polygon = std::get_if<kv_model::ResolvedPolygon>(&outline)) {
    auto path = points_path(polygon->points, CONTEXT);
    if (!path) return fail(path);
    return closed_shape(*path, OUTLINE_TOLERANCE, CONTEXT);
  }
  const auto& svg = std::get<kv_model::ResolvedSvgOutline>(outline);
  // The drawing is looked for before its size is read: a missing drawing is the
  // first thing to put right.
  auto rings = drawings.load(svg.asset);
  if (!rings) {
    return std::unexpected("The board outline uses the drawing `" + svg.asset + "`, but " +
                           rings.error() + ".");
  }
  auto size = positive_size(svg.size.x, svg.size.y, "The board outline's size");
  if (!size) return fail(size);
  auto fitted = fit_drawing(*rings, size->first, size->second, kv_geom::Transform{});
  if (!fitted) {
    return std::unexpected("The board outline's drawing `" + svg.asset + "` " + fitted.error());
  }
  return fitted;
}

std::expected<OutlineShape, std::string> area_shape(const kv_model::ResolvedArea& area,
                                                    ArcTolerance tol, const Phrase& context) {
  auto suffixed = [&](const char* suffix) {
    return [&context, suffix] { return context() + suffix; };
  };
  if (const auto* rect = std::get_if<kv_model::ResolvedRectArea>(&area)) {
    const auto position_phrase = suffixed("'s position");
    auto at = point_nm(rect->at.x, rect->at.y, position_phrase);
    if (!at) return fail(at);
    const auto size_phrase = suffixed("'s size");
    auto size = positive_size(rect->size.x, rect->size.y, size_phrase);
    if (!size) return fail(size);
    Coord corners = 0;
    if (rect->corners) {
      const auto corners_phrase = suffixed("'s corners");
      auto r = value_nm(*rect->corners, corners_phrase);
      if (!r) return fail(r);
      corners = *r;
    }
    return with_context(rect_shape(*at, size->first, size->second, corners, 0, rect->rotate, tol),
                        context);
  }
  if (const auto* circle = std::get_if<kv_model::ResolvedCircleArea>(&area)) {
    const auto position_phrase = suffixed("'s position");
    auto at = point_nm(circle->at.x, circle->at.y, position_phrase);
    if (!at) return fail(at);
    const auto diameter_phrase = suffixed("'s diameter");
    auto diameter = value_nm(circle->diameter, diameter_phrase);
    if (!diameter) return fail(diameter);
    const Coord r = *diameter / 2;
    auto polygons = with_context(PolygonSet::circle(*at, r, tol), context);
    if (!polygons) return fail(polygons);
    return OutlineShape{{circle_path(*at, r)}, std::move(*polygons)};
  }
  if (const auto* slot = std::get_if<kv_model::ResolvedSlotArea>(&area)) {
    const auto start_phrase = suffixed("'s start");
    auto from = point_nm(slot->from.x, slot->from.y, start_phrase);
    if (!from) return fail(from);
    const auto end_phrase = suffixed("'s end");
    auto to = point_nm(slot->to.x, slot->to.y, end_phrase);
    if (!to) return fail(to);
    const auto width_phrase = suffixed("'s width");
    auto width = value_nm(slot->width, width_phrase);
    if (!width) return fail(width);
    auto capsule =
        with_context(kv_geom::stroke(kv_geom::Segment{*from, *to}, *width, tol), context);
    if (!capsule) return fail(capsule);
    const Coord r = *width / 2;
    if (*from == *to)
      return OutlineShape{{circle_path(*from, r)}, PolygonSet::from_contour(std::move(*capsule))};
    const kv_geom::I128 dx = kv_geom::I128{to->x} - from->x;
    const kv_geom::I128 dy = kv_geom::I128{to->y} - from->y;
    const double len = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    const double fdx = static_cast<double>(dx), fdy = static_cast<double>(dy);
    const double rr = static_cast<double>(r);
    const Coord nx = kv_geom::round_to_coord(fdy * rr / len);
    const Coord ny = kv_geom::round_to_coord(-fdx * rr / len);
    const Coord mx = kv_geom::round_to_coord(-fdy * rr / len);
    const Coord my = kv_geom::round_to_coord(fdx * rr / len);
    Path path{.start = offset(*from, nx, ny), .steps = {}};
    path.line_to(offset(*to, nx, ny));
    path.arc_to(*to, offset(*to, mx, my), false);
    path.line_to(offset(*from, mx, my));
    path.arc_to(*from, path.start, false);
    return OutlineShape{{std::move(path)}, PolygonSet::from_contour(std::move(*capsule))};
  }
  const auto& polygon = std::get<kv_model::ResolvedPolygon>(area);
  auto path = points_path(polygon.points, context);
  if (!path) return fail(path);
  return closed_shape(*path, tol, context);
}

std::vector<std::vector<Point>> fit_drawing_points(const DrawingRings& rings, double cx, double cy,
                                                   double sx, double sy,
                                                   const kv_geom::Transform& transform) {
  std::vector<std::vector<Point>> out;
  out.reserve(rings.size());
  for (const auto& ring : rings) {
    std::vector<Point> points;
    points.reserve(ring.size());
    for (const auto& [x, y] : ring) {
      points.push_back(transform.apply(
          Point{kv_geom::round_to_coord((x - cx) * sx), kv_geom::round_to_coord((y - cy) * sy)}));
    }
    out.push_back(std::move(points));
  }
  return out;
}

std::expected<OutlineShape, std::string> fit_drawing(const DrawingRings& rings, Coord width,
                                                     Coord height,
                                                     const kv_geom::Transform& transform) {
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
  double max_x = -min_x, max_y = -min_x;
  for (const auto& ring : rings) {
    for (const auto& [x, y] : ring) {
      if (!std::isfinite(x) || !std::isfinite(y))
        return std::unexpected("has a point that isn't a finite number.");
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  if (!(max_x - min_x > 0) || !(max_y - min_y > 0))
    return std::unexpected("has no filled area to scale.");
  const double sx = static_cast<double>(width) / (max_x - min_x);
  const double sy = static_cast<double>(height) / (max_y - min_y);
  const auto points =
      fit_drawing_points(rings, (min_x + max_x) / 2, (min_y + max_y) / 2, sx, sy, transform);
  std::vector<kv_geom::RingRef> subject(points.begin(), points.end());
  auto united =
      kv_geom::boolean_op(subject, {}, kv_geom::OverlayRule::Subject, kv_geom::FillRule::NonZero);
  if (!united) return std::unexpected(united.error().fmt());
  if (united->empty()) return std::unexpected("has no filled area.");
  OutlineShape shape;
  shape.paths = closed_ring_paths(*united);
  shape.polygons = std::move(*united);
  return shape;
}

std::optional<Rect> board_outline_bounds(const OutlineShape& shape) {
  return shape.polygons.bounds();
}

kv_geom::GeomResult<PolygonSet> union_shapes(std::span<const PolygonSet> sets) {
  std::vector<kv_geom::RingRef> subject;
  for (const PolygonSet& set : sets) {
    for (const Polygon& polygon : set.polygons) {
      subject.emplace_back(polygon.outer.points);
      for (const auto& hole : polygon.holes) subject.emplace_back(hole.points);
    }
  }
  return kv_geom::boolean_op(subject, {}, kv_geom::OverlayRule::Subject,
                             kv_geom::FillRule::NonZero);
}

kv_geom::GeomResult<PolygonSet> simplify_ring(std::span<const Point> ring, kv_geom::FillRule fill) {
  const std::vector<kv_geom::RingRef> subject{ring};
  return kv_geom::boolean_op(subject, {}, kv_geom::OverlayRule::Subject, fill);
}

Point nearest_point(Point start, std::span<const Point> points,
                    const kv_geom::PolygonIndex& shape) {
  Point best = start;
  double best_distance = shape.point_distance(start);
  for (Point p : points) {
    const double d = shape.point_distance(p);
    if (std::strong_order(d, best_distance) < 0) {
      best = p;
      best_distance = d;
    }
  }
  return best;
}

std::optional<Polygon> first_polygon_containing(std::vector<Polygon> polygons, Point a, Point b) {
  for (Polygon& polygon : polygons) {
    if (polygon.contains(a) && polygon.contains(b)) return std::move(polygon);
  }
  return std::nullopt;
}

}  // namespace kv_board
