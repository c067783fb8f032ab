// Shape builders: rectangles by centre and size, circles, ovals, rounded and chamfered
// rectangles. The outlines themselves are built by Contour::circle, Contour::oval, ... and
// their PolygonSet twins (polygon.hpp); this header adds the box type and the helpers.
//
//   CenteredRect r{.center = {0, 0}, .width = 3, .height = 2};
//   auto box = r.to_rect();                       // (-1, -1, 2, 1)
//   auto pad = Contour::rounded_rect(r, 1, {.max_error = 5'000});
//   std::vector<Point> ring; circle_points({0, 0}, 2.5e5, tol, ring);   // for strokes
#pragma once

#include <array>
#include <vector>

#include "kv-geom/polygon.hpp"

namespace kv_geom {

struct CenteredRect {
  Point center;
  Coord width = 0;
  Coord height = 0;

  bool operator==(const CenteredRect&) const = default;

  // The box spanned by two corners in any order (never fails).
  static CenteredRect from_corners(Point p, Point q);
  // Checked: centre in range, 1 <= width, height <= 2,000,000,000.
  GeomResult<Rect> to_rect() const;
  // Unchecked box; a negative size counts as 0.
  Rect bounds() const;
  // The four corners counter-clockwise from the minimum corner, range-checked.
  GeomResult<Contour> contour() const;
};

// The treatment of one rectangle corner.
struct CornerShape {
  enum class Kind : std::uint8_t { Sharp = 0, Chamfer = 1, Round = 2 };
  Kind kind = Kind::Sharp;
  Coord size = 0;  // chamfer size or corner radius
  bool operator==(const CornerShape&) const = default;
};

// Corners 0..3 counter-clockwise from (min_x, min_y); starts where corner 0 ends. No checks.
Contour corner_contour(const Rect& rect, const std::array<CornerShape, 4>& corners,
                       ArcTolerance tol);

// Appends the vertices of a circle with a real radius (count a multiple of 4, vertices on
// the curve or outside it as tol.outside says); no checks.
void circle_points(Point center, double radius, ArcTolerance tol, std::vector<Point>& out);

}  // namespace kv_geom
