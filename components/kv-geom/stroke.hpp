// Strokes: the area swept by a disc of diameter `width` along a segment, an arc or an open
// polyline, with round ends and round joins.
//
//   auto capsule = stroke(Segment{a, b}, 200'000, {.max_error = 200});   // one Contour
//   auto track = stroke_path(points, 250'000, {.max_error = 1'000, .outside = true});
//   auto ring = stroke(*CircularArc::new_(c, s, s, false), 100'000, tol);  // annulus
//
// A single segment is built directly as one capsule; everything else is built as one
// piece per element and merged by one union. With tol.outside the polygon covers the true
// stroke, without it the polygon lies within it.
#pragma once

#include <span>
#include <vector>

#include "kv-geom/arc.hpp"
#include "kv-geom/polygon.hpp"

namespace kv_geom {

GeomResult<Contour> stroke(const Segment& segment, Coord width, ArcTolerance tol);
GeomResult<PolygonSet> stroke(const CircularArc& arc, Coord width, ArcTolerance tol);
GeomResult<PolygonSet> stroke_path(std::span<const Point> points, Coord width, ArcTolerance tol);

// No tolerance or width checks; coordinates are checked element by element.
GeomResult<PolygonSet> stroke_elements(std::span<const PathElement> elements, double half_width,
                                       ArcTolerance tol);

// Appends the counter-clockwise capsule of a -> b with half width h (a circle when a == b).
void capsule_points(Point a, Point b, double h, ArcTolerance tol, std::vector<Point>& out);

}  // namespace kv_geom
