// Paths: a start point followed by straight and circular-arc steps.
//
//   Path p{.start = {1000, 0}};
//   p.arc_to({0, 0}, {1000, 0}, /*clockwise=*/false);      // a full circle
//   auto ring = p.to_contour({.max_error = 1000, .outside = true});   // covers the circle
//   auto line = Path::from_points(pts)->polyline(tol);
//
// Paths hold no checked invariant; everything is checked when they are resolved
// (elements) or flattened (polyline, to_contour).
#pragma once

#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "kv-geom/arc.hpp"
#include "kv-geom/polygon.hpp"

namespace kv_geom {

struct PathStep {
  struct Line {
    Point end;
    bool operator==(const Line&) const = default;
  };
  struct Arc {
    Point center;
    Point end;
    bool clockwise = false;
    bool operator==(const Arc&) const = default;
  };
  std::variant<Line, Arc> step;

  bool operator==(const PathStep&) const = default;
  Point end() const;
};

struct Path {
  Point start;
  std::vector<PathStep> steps;

  bool operator==(const Path&) const = default;

  static std::optional<Path> from_points(std::span<const Point> points);
  Path& line_to(Point end);
  Path& arc_to(Point center, Point end, bool clockwise);
  // Appends a line back to start unless the path already ends there (with >= 1 step).
  Path& close();
  Point end_point() const;
  bool is_closed() const;

  GeomResult<std::vector<PathElement>> elements() const;
  GeomResult<Rect> bounds() const;
  GeomResult<std::vector<Point>> polyline(ArcTolerance tol) const;
  // A closed path as a ring in its own direction; with tol.outside it covers the true
  // shape, without it it lies within it.
  GeomResult<Contour> to_contour(ArcTolerance tol) const;
};

}  // namespace kv_geom
