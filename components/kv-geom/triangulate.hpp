// Triangulation of polygon sets into points and counter-clockwise triangles, for meshes.
//
//   auto mesh = triangulate_polygon(set);      // GeomResult<Triangulation>
//   for (auto [a, b, c] : mesh->triangles()) draw(a, b, c);
//
// All rings of the set are first resolved together under the non-zero rule with their
// stored directions (overlapping polygons merge), then each resolved polygon is joined
// into one ring through its holes and cut into ears with exact integer tests, looked up
// through a grid so that boards with thousands of holes stay fast. Every triangle has a
// positive doubled area. Where rounding of the resolution leaves a polygon whose rings
// cross (a hole poking a hair out of its outer ring or into another hole), that polygon
// is resolved again with its crossings made vertices, rather than refused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kv-geom/polygon.hpp"

namespace kv_geom {

struct Triangulation {
  std::vector<Point> points;
  std::vector<std::uint32_t> indices;  // 3k, 3k+1, 3k+2 name triangle k

  bool operator==(const Triangulation&) const = default;

  // The whole triples of indices as their three points, in index order.
  std::vector<std::array<Point, 3>> triangles() const;
};

GeomResult<Triangulation> triangulate_polygon(const PolygonSet& set);

// A point inside the set: the centroid, floored, of the triangle with the greatest doubled
// area (the last of equals); none for a set without triangles.
GeomResult<std::optional<Point>> interior_point(const PolygonSet& set);

}  // namespace kv_geom
