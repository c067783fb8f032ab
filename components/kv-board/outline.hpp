// The closed shapes of the design as board geometry: the outline (a rectangle, a list
// of points and arcs, or an imported drawing stretched to a size) and the areas of
// cut-outs, keep-outs and zones. Each comes out twice: closed paths that keep the
// design's arcs, and their flattened polygons. Every failure is one sentence naming the
// shape by the caller's phrase.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-board/units.hpp"
#include "kv-geom/arc.hpp"
#include "kv-geom/overlay.hpp"
#include "kv-geom/path.hpp"
#include "kv-geom/polygon.hpp"
#include "kv-geom/transform.hpp"
#include "kv-model/resolve.hpp"

namespace kv_geom {
class PolygonIndex;
}

namespace kv_board {

using kv_geom::ArcTolerance;
using kv_geom::Path;
using kv_geom::Polygon;
using kv_geom::PolygonSet;
using kv_geom::Rect;

struct OutlineShape {
  std::vector<Path> paths;  // closed, arcs kept
  PolygonSet polygons;      // their flattened area
  bool operator==(const OutlineShape&) const = default;
};

// A drawing's rings: points in millimetres, y up, any orientation, may overlap.
using DrawingRings = std::vector<std::vector<std::pair<double, double>>>;

// How the board build reaches imported drawings by name; a failure is a clause (lower
// case first, no final period).
class DrawingSource {
 public:
  virtual ~DrawingSource() = default;
  virtual std::expected<DrawingRings, std::string> load(std::string_view name) const = 0;
};

// For builds without a drawing folder.
class EmptyDrawings final : public DrawingSource {
 public:
  std::expected<DrawingRings, std::string> load(std::string_view name) const override;
};

// The outline and the areas' tolerances: outlines and zones flatten inside the curve,
// cut-outs and keep-outs outside it.
inline constexpr ArcTolerance OUTLINE_TOLERANCE{.max_error = 5'000, .outside = false};
inline constexpr ArcTolerance CUTOUT_TOLERANCE{.max_error = 5'000, .outside = true};

std::expected<OutlineShape, kv_geom::GeomError> rect_shape(Point centre, Coord width, Coord height,
                                                           Coord corner_radius, Coord chamfer,
                                                           double rotation, ArcTolerance tol);
std::expected<Path, std::string> points_path(
    std::span<const kv_model::ResolvedOutlinePoint> entries, const Phrase& context);
std::expected<OutlineShape, std::string> closed_shape(const Path& path, ArcTolerance tol,
                                                      const Phrase& context);
std::expected<OutlineShape, std::string> outline_shape(const kv_model::ResolvedOutline& outline,
                                                       const DrawingSource& drawings);
std::expected<OutlineShape, std::string> area_shape(const kv_model::ResolvedArea& area,
                                                    ArcTolerance tol, const Phrase& context);
// The drawing stretched onto width × height about the origin, then through the transform;
// a failure is a clause that the caller completes.
std::expected<OutlineShape, std::string> fit_drawing(const DrawingRings& rings, Coord width,
                                                     Coord height,
                                                     const kv_geom::Transform& transform);
// Each point (x − cx)·sx, (y − cy)·sy, rounded to nm (NaN 0, saturating), then transformed.
std::vector<std::vector<Point>> fit_drawing_points(const DrawingRings& rings, double cx, double cy,
                                                   double sx, double sy,
                                                   const kv_geom::Transform& transform);

// Small operations over shapes.
std::optional<Rect> board_outline_bounds(const OutlineShape& shape);
// One union of every ring of every set, non-zero fill.
kv_geom::GeomResult<PolygonSet> union_shapes(std::span<const PolygonSet> sets);
kv_geom::GeomResult<PolygonSet> simplify_ring(std::span<const Point> ring, kv_geom::FillRule fill);
// The point nearest the indexed shape; ties keep the earlier point.
Point nearest_point(Point start, std::span<const Point> points, const kv_geom::PolygonIndex& shape);
// The first polygon holding both points (boundaries count, hole interiors do not).
std::optional<Polygon> first_polygon_containing(std::vector<Polygon> polygons, Point a, Point b);
// References to the cut-outs' polygons, in order.
template <class Cutout>
std::vector<const PolygonSet*> cutout_polygon_refs(std::span<const Cutout> cutouts) {
  std::vector<const PolygonSet*> refs;
  refs.reserve(cutouts.size());
  for (const auto& cutout : cutouts) refs.push_back(&cutout.shape.polygons);
  return refs;
}

}  // namespace kv_board
