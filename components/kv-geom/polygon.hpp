// Area types: a closed ring (Contour), a ring with holes (Polygon) and a list of polygons
// (PolygonSet), with their three normal forms:
//   oriented  (Polygon::orient)    outer ring counter-clockwise, holes clockwise;
//   cleaned   (clean_ring)         no repeats, no collinear triples, >= 3 points or empty;
//   canonical (Polygon::canonical) oriented, rings start at their least point, holes sorted.
//
//   Contour c{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
//   I128 a2 = c.area2();                         // 200, exact
//   PolygonSet s = PolygonSet::from_contour(std::move(c));
//   if (auto r = s.check_range(); !r) return std::unexpected(r.error());
//
// Shape builders (shapes.hpp), point location (locate.cpp) and the self-intersection test
// (selfcross.hpp) are declared here as members and live in their own sources.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kv-geom/arc.hpp"
#include "kv-geom/point.hpp"

namespace kv_geom {

struct CenteredRect;  // shapes.hpp

// Where a point lies relative to a ring, polygon or set (non-zero winding rule).
enum class PointLocation : std::uint8_t { Inside = 0, Boundary = 1, Outside = 2 };

struct Contour {
  std::vector<Point> points;

  bool operator==(const Contour&) const = default;

  std::size_t size() const { return points.size(); }
  bool empty() const { return points.empty(); }

  // Twice the signed enclosed area: positive counter-clockwise, 0 below three points.
  I128 area2() const;
  double area() const;  // |area2| / 2
  bool is_counter_clockwise() const { return area2() > 0; }
  void reverse();
  Contour reversed() const;
  std::optional<Rect> bounds() const;
  Contour cleaned() const;
  Contour rotated_to_least() const;

  // On the ring, or inside by the non-zero winding rule.
  bool contains(Point p) const;

  // At least three points, a non-zero area and no self-intersection.
  bool is_simple() const;
  // Edge indices (i, j), i < j, of the first pair that breaks simplicity.
  std::optional<std::pair<std::size_t, std::size_t>> self_intersection() const;

  // Shape builders: counter-clockwise outlines, range-checked.
  static GeomResult<Contour> circle(Point center, Coord radius, ArcTolerance tol);
  static GeomResult<Contour> oval(const CenteredRect& rect, ArcTolerance tol);
  static GeomResult<Contour> rounded_rect(const CenteredRect& rect, Coord radius, ArcTolerance tol);
  static GeomResult<Contour> chamfered_rect(const CenteredRect& rect, Coord radius,
                                            const std::array<Coord, 4>& chamfers, ArcTolerance tol);
};

// Bounds of any list of points; none when empty.
std::optional<Rect> points_bounds(std::span<const Point> points);

// Doubled signed area of any list of points taken as a ring.
I128 ring_area2(std::span<const Point> points);

// The cleaned form of a ring; may start elsewhere than the input, may be empty.
Contour clean_ring(std::span<const Point> points);

// First position of the least point (smallest x, then y); 0 for an empty list.
std::size_t least_point_index(std::span<const Point> points);

// The non-zero winding ring test: nullopt when p lies on the ring, else the winding number.
std::optional<std::int32_t> ring_winding(std::span<const Point> ring, Point p);

struct Polygon {
  Contour outer;
  std::vector<Contour> holes;

  bool operator==(const Polygon&) const = default;

  // |outer| minus the magnitudes of the holes, whatever the ring directions.
  I128 area2() const;
  double area() const;
  std::size_t vertex_count() const;
  GeomResult<void> check_range() const;
  // The outer ring, then the holes in order (empty rings included).
  std::vector<std::reference_wrapper<const Contour>> rings() const;
  void orient();
  Polygon oriented() const;
  Polygon canonical() const;

  PointLocation locate(Point p) const;
  bool contains(Point p) const { return locate(p) != PointLocation::Outside; }
};

struct PolygonSet {
  std::vector<Polygon> polygons;

  bool operator==(const PolygonSet&) const = default;

  bool empty() const { return polygons.empty(); }
  std::size_t size() const { return polygons.size(); }

  static PolygonSet from_contour(Contour contour);
  static PolygonSet from_polygon(Polygon polygon);

  I128 area2() const;
  double area() const;
  // The union of the outer rings' bounds; holes never widen it.
  std::optional<Rect> bounds() const;
  std::size_t vertex_count() const;
  GeomResult<void> check_range() const;
  // Copies of every ring, polygon by polygon, outer ring first.
  std::vector<Contour> rings() const;
  // For each polygon, oriented: (cleaned ring, is_outer) pairs, empty rings left out.
  std::vector<std::pair<Contour, bool>> clean_rings() const;

  // Shape builders: the outline of the Contour twin as a one-polygon set.
  static GeomResult<PolygonSet> rect(const CenteredRect& rect);
  static GeomResult<PolygonSet> circle(Point center, Coord radius, ArcTolerance tol);
  static GeomResult<PolygonSet> oval(const CenteredRect& rect, ArcTolerance tol);
  static GeomResult<PolygonSet> rounded_rect(const CenteredRect& rect, Coord radius,
                                             ArcTolerance tol);
  static GeomResult<PolygonSet> chamfered_rect(const CenteredRect& rect, Coord radius,
                                               const std::array<Coord, 4>& chamfers,
                                               ArcTolerance tol);
};

// Point location in a whole set: Inside as soon as one polygon holds the point strictly.
PointLocation locate_in_rings(const PolygonSet& set, Point p);
bool rings_contain_point(const PolygonSet& set, Point p);

}  // namespace kv_geom
