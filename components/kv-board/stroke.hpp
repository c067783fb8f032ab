// The copper (and legend) primitive: a dot, a segment or a polygon with holes, drawn
// with a round pen. Every yes/no answer is exact: two strokes break a clearance c when
// 2·d < wa + wb + 2c, d being the distance of their centre geometry and the sum formed in
// 128 bits, so half widths are never rounded. Floats serve reported distances only.
//
//   Stroke a = Stroke::dot({0, 0}, 100), b = Stroke::dot({150, 0}, 100);
//   Stroke::gap_cmp(a, b, 50) == std::strong_ordering::equal;   Stroke::gap(a, b) == 50.0
#pragma once

#include <compare>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kv-geom/arc.hpp"
#include "kv-geom/path.hpp"
#include "kv-geom/point.hpp"
#include "kv-geom/polygon.hpp"

namespace kv_geom {
class PolygonIndex;
}

namespace kv_board {

class KeyHasher;

using kv_geom::ArcTolerance;
using kv_geom::Coord;
using kv_geom::I128;
using kv_geom::Point;
using kv_geom::Polygon;
using kv_geom::PolygonSet;
using kv_geom::Rect;
using kv_geom::Segment;

struct Stroke {
  // A dot is a Point, a segment a Segment, a filled outline a Polygon (rings closed
  // implicitly).
  std::variant<Point, Segment, Polygon> shape;
  Coord width = 0;  // nm, zero or positive

  bool operator==(const Stroke&) const = default;

  static Stroke dot(Point p, Coord width) { return {p, width}; }
  static Stroke segment(Point a, Point b, Coord width) { return {Segment{a, b}, width}; }
  static Stroke polygon(Polygon polygon, Coord width) { return {std::move(polygon), width}; }

  // The shape's box (a polygon's outer ring, the zero box when empty) grown by
  // (width + 1) / 2.
  Rect bounds() const;

  static std::strong_ordering gap_cmp(const Stroke& a, const Stroke& b, Coord clearance);
  static bool touches(const Stroke& a, const Stroke& b);
  // Edge to edge in nm: negative when overlapping, +infinity with nothing to measure.
  static double gap(const Stroke& a, const Stroke& b);
  // The area covered, grown by the margin; failures name the stroke's place.
  std::expected<PolygonSet, std::string> outline(Coord margin, ArcTolerance tol) const;
  // The kind's number and the shape, without the width (fill_keys.cpp).
  void hash_into(KeyHasher& hasher) const;
};

// The point where two strokes meet or come closest.
Point stroke_contact_point(const Stroke& a, const Stroke& b);

// Against a zero-width indexed polygon set (a fill).
std::strong_ordering polygons_gap_cmp(const kv_geom::PolygonIndex& index, const Stroke& stroke,
                                      Coord clearance);
double polygons_gap(const kv_geom::PolygonIndex& index, const Stroke& stroke);

// Inner steps, exposed for the tests and the fill.
bool polygons_overlap(const Polygon& p, const Polygon& q);
std::strong_ordering polygon_segment_gap_cmp(const Polygon& polygon, Coord wp,
                                             const Segment& segment, Coord ws, Coord clearance);
double polygon_segment_distance(const Polygon& polygon, const Segment& segment);

// Every edge of a polygon: rings in order (outer first), each ring's closing edge
// included; a one-point ring gives one zero-length edge, an empty ring none.
std::vector<Segment> ring_edges(const Polygon& polygon);
// True at the first edge that meets the segment.
bool ring_edge_meets(std::span<const Segment> edges, const Segment& segment);
// True at the first edge that meets any edge of the polygon.
bool ring_meets_polygon(std::span<const Segment> edges, const Polygon& polygon);
// The least Segment::distance over edge pairs of a set and a polygon; NaN distances
// leave the running minimum alone; +infinity without pairs.
double polygon_edges_min_distance(const PolygonSet& set, const Polygon& polygon);
// One closed straight-sided path per ring of every polygon, outer ring first.
std::vector<kv_geom::Path> closed_ring_paths(const PolygonSet& set);

}  // namespace kv_board
