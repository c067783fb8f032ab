#include "kv-geom/path.hpp"

namespace kv_geom {

namespace {

GeomResult<void> check_point(Point p) {
  if (auto r = check_coord(p.x); !r) return r;
  return check_coord(p.y);
}

GeomResult<void> check_points(const std::vector<Point>& pts) {
  for (const Point& p : pts) {
    if (auto r = check_point(p); !r) return r;
  }
  return {};
}

// start, then each element's points; arcs flattened with the outside flag chosen per arc.
template <class OutsideOf>
std::vector<Point> flatten_elements(Point start, const std::vector<PathElement>& elements,
                                    ArcTolerance tol, OutsideOf outside_of) {
  std::vector<Point> out{start};
  for (const PathElement& e : elements) {
    if (const auto* seg = std::get_if<Segment>(&e)) {
      push_distinct(out, seg->b);
    } else {
      const auto& arc = std::get<CircularArc>(e);
      arc.flatten_into(tol, outside_of(arc), out);
    }
  }
  return out;
}

}  // namespace

Point PathStep::end() const {
  return std::visit([](const auto& s) { return s.end; }, step);
}

std::optional<Path> Path::from_points(std::span<const Point> points) {
  if (points.empty()) return std::nullopt;
  Path p{points[0], {}};
  p.steps.reserve(points.size() - 1);
  for (const Point& q : points.subspan(1)) p.line_to(q);
  return p;
}

Path& Path::line_to(Point end) {
  steps.push_back(PathStep{PathStep::Line{end}});
  return *this;
}

Path& Path::arc_to(Point center, Point end, bool clockwise) {
  steps.push_back(PathStep{PathStep::Arc{center, end, clockwise}});
  return *this;
}

Path& Path::close() {
  if (!is_closed()) line_to(start);
  return *this;
}

Point Path::end_point() const {
  return steps.empty() ? start : steps.back().end();
}

bool Path::is_closed() const {
  return !steps.empty() && steps.back().end() == start;
}

GeomResult<std::vector<PathElement>> Path::elements() const {
  if (auto r = check_point(start); !r) return std::unexpected(r.error());
  std::vector<PathElement> out;
  out.reserve(steps.size());
  Point current = start;
  for (const PathStep& step : steps) {
    if (const auto* line = std::get_if<PathStep::Line>(&step.step)) {
      if (auto r = check_point(line->end); !r) return std::unexpected(r.error());
      out.emplace_back(Segment{current, line->end});
      current = line->end;
    } else {
      const auto& a = std::get<PathStep::Arc>(step.step);
      auto arc = CircularArc::new_(a.center, current, a.end, a.clockwise);
      if (!arc) return std::unexpected(arc.error());
      out.emplace_back(*arc);
      current = a.end;
    }
  }
  return out;
}

GeomResult<Rect> Path::bounds() const {
  auto elems = elements();
  if (!elems) return std::unexpected(elems.error());
  Rect box{start.x, start.y, start.x, start.y};
  for (const PathElement& e : *elems) {
    if (const auto* seg = std::get_if<Segment>(&e)) {
      box = box.include(seg->a).include(seg->b);
    } else {
      box = Rect::union_(box, std::get<CircularArc>(e).bounds());
    }
  }
  return box;
}

GeomResult<std::vector<Point>> Path::polyline(ArcTolerance tol) const {
  if (auto r = tol.check(); !r) return std::unexpected(r.error());
  auto elems = elements();
  if (!elems) return std::unexpected(elems.error());
  std::vector<Point> out =
      flatten_elements(start, *elems, tol, [&](const CircularArc&) { return tol.outside; });
  if (auto r = check_points(out); !r) return std::unexpected(r.error());
  return out;
}

GeomResult<Contour> Path::to_contour(ArcTolerance tol) const {
  if (auto r = tol.check(); !r) return std::unexpected(r.error());
  if (!is_closed()) {
    return std::unexpected(
        GeomError::message("the path must end where it starts to enclose an area"));
  }
  auto elems = elements();
  if (!elems) return std::unexpected(elems.error());
  // The direction of the ring decides which arcs bulge out of the area, so it is measured
  // first on chords alone.
  const std::vector<Point> probe =
      flatten_elements(start, *elems, tol, [](const CircularArc&) { return false; });
  if (auto r = check_points(probe); !r) return std::unexpected(r.error());
  const bool ccw = probe.size() >= 3 && ring_area2(probe) > 0;
  std::vector<Point> out = flatten_elements(start, *elems, tol, [&](const CircularArc& arc) {
    return (arc.sweep > 0) != (tol.outside != ccw);
  });
  if (auto r = check_points(out); !r) return std::unexpected(r.error());
  while (out.size() > 1 && out.back() == out.front()) out.pop_back();
  return Contour{std::move(out)};
}

}  // namespace kv_geom
