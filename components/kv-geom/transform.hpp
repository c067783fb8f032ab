// Placement transforms: mirror x, rotate about the origin, then move.
//
//   auto t = Transform::new_(90.0, /*mirror=*/false, {100, 0});   // checked
//   Point q = t->apply({3, 4});
//   Transform back = t->inverse();                 // exact for multiples of 90 degrees
//   PolygonSet placed = t->apply_polygons(footprint);
//
// Quarter turns are exact integer swaps; multiples of 45 degrees use exactly sqrt(1/2).
// A mirroring transform reverses the point order of every ring, so ring orientation
// survives. `Transform::rotation` is the stored angle; the pure-rotation constructor is
// `Transform::from_rotation`.
#pragma once

#include <span>
#include <vector>

#include "kv-geom/arc.hpp"
#include "kv-geom/path.hpp"
#include "kv-geom/polygon.hpp"

namespace kv_geom {

struct Transform {
  double rotation = 0.0;  // degrees, [0, 360)
  bool mirror = false;
  Point offset;

  bool operator==(const Transform&) const = default;

  static GeomResult<Transform> new_(double rotation, bool mirror, Point offset);
  static GeomResult<Transform> from_rotation(double degrees);

  Point apply(Point p) const;
  // first, then second, as one transform.
  static Transform then(const Transform& first, const Transform& second);
  Transform inverse() const;
  std::vector<Point> apply_points(std::span<const Point> points) const;
  Segment apply_segment(const Segment& s) const;
  CircularArc apply_arc(const CircularArc& arc) const;
  Path apply_path(const Path& path) const;
  Polygon apply_polygon(const Polygon& polygon) const;
  PolygonSet apply_polygons(const PolygonSet& set) const;
};

}  // namespace kv_geom
