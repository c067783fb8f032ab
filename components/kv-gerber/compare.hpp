// How far two shapes differ: the area of their symmetric difference and the width of its
// widest part, so that a long sliver thinner than the tolerance doesn't count and one
// blob wider than it does.
//
//   auto c = compare_shapes(board_copper, read_back, 1'000);
//   if (c && c->width > c->tolerance) report(*c->widest_point);
#pragma once

#include <optional>

#include "kv-geom/polygon.hpp"
#include "kv-gerber/attributes.hpp"

namespace kv_gerber {

struct ShapeComparison {
  std::optional<kv_geom::Point> widest_point;
  double area = 0.0;         // mm²
  kv_geom::Coord width = 0;  // twice the deepest inset of the difference
  kv_geom::Coord tolerance = 0;
  bool operator==(const ShapeComparison&) const = default;
};

struct InsetDepth {
  kv_geom::Coord depth = 0;
  std::optional<kv_geom::Point> point;
  bool operator==(const InsetDepth&) const = default;
};

GerberResult<ShapeComparison> compare_shapes(const kv_geom::PolygonSet& a,
                                             const kv_geom::PolygonSet& b,
                                             kv_geom::Coord tolerance);
// The largest shrink that leaves some area, to within the precision (at least 1 nm).
kv_geom::GeomResult<InsetDepth> deepest_inset(const kv_geom::PolygonSet& set,
                                              kv_geom::Coord precision);

}  // namespace kv_gerber
