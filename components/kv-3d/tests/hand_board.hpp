// A small board made field by field: a 20 x 10 mm outline from the origin, holes as given,
// masks and outer copper in the stack-up, no parts.
#pragma once

#include <vector>

#include "kv-board/board.hpp"

namespace kv_3d::testing {

constexpr kv_geom::Coord MM = 1'000'000;

inline kv_board::BoardHole round_hole(double x, double y, double d, bool plated) {
  kv_board::BoardHole h;
  h.centre = {static_cast<kv_geom::Coord>(x * MM), static_cast<kv_geom::Coord>(y * MM)};
  h.diameter = static_cast<kv_geom::Coord>(d * MM);
  h.plated = plated;
  return h;
}

inline kv_board::BoardHole slot_hole(double x0, double y0, double x1, double y1, double d,
                                     bool plated) {
  kv_board::BoardHole h;
  h.shape = kv_board::BoardHole::Shape::Slot;
  h.start = {static_cast<kv_geom::Coord>(x0 * MM), static_cast<kv_geom::Coord>(y0 * MM)};
  h.end = {static_cast<kv_geom::Coord>(x1 * MM), static_cast<kv_geom::Coord>(y1 * MM)};
  h.centre = h.start;
  h.diameter = static_cast<kv_geom::Coord>(d * MM);
  h.plated = plated;
  return h;
}

inline kv_geom::Path rect_path(double x0, double y0, double x1, double y1) {
  auto p = [](double x, double y) {
    return kv_geom::Point{static_cast<kv_geom::Coord>(x * MM), static_cast<kv_geom::Coord>(y * MM)};
  };
  kv_geom::Path path{p(x0, y0), {}};
  path.line_to(p(x1, y0)).line_to(p(x1, y1)).line_to(p(x0, y1)).close();
  return path;
}

inline kv_board::BuiltBoard hand_board(std::vector<kv_board::BoardHole> holes) {
  kv_board::BuiltBoard b;
  b.thickness = 1'600'000;
  b.outline.paths = {rect_path(0, 0, 20, 10)};
  b.outline.polygons = kv_geom::PolygonSet::from_contour(
      kv_geom::Contour{{{0, 0}, {20 * MM, 0}, {20 * MM, 10 * MM}, {0, 10 * MM}}});
  b.area = b.outline.polygons;
  using K = kv_board::StackKind::Kind;
  b.stackup = {{"F.Mask", {K::Mask, 0, 0, 0}, 10'000},
               {"F.Cu", {K::Copper, 0, 0, 1}, 35'000},
               {"Core", {K::Dielectric, 0, 0, 0}, 1'530'000},
               {"B.Cu", {K::Copper, 0, 3, 1}, 35'000},
               {"B.Mask", {K::Mask, 1, 0, 0}, 20'000}};
  b.holes = std::move(holes);
  return b;
}

}  // namespace kv_3d::testing
