#include "kv-fab/areas.hpp"

#include <variant>

#include "kv-fab/gerber_files.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-geom/shapes.hpp"
#include "kv-geom/stroke.hpp"
#include "kv-geom/transform.hpp"

namespace kv_fab {

using kv_geom::GeomResult;
using kv_geom::PolygonSet;

namespace {
GeomResult<PolygonSet> flash_shape(const kv_board::Aperture& aperture, kv_geom::ArcTolerance tol);
}  // namespace

GeomResult<PolygonSet> artwork_item_area(const kv_board::ArtFlash& flash, kv_geom::ArcTolerance tol) {
  auto place = kv_geom::Transform::new_(flash.rotation, false, flash.position);
  if (!place) return std::unexpected(place.error());
  auto shape = flash_shape(flash.aperture, tol);
  if (!shape) return std::unexpected(shape.error());
  return place->apply_polygons(*shape);
}

GeomResult<PolygonSet> artwork_item_area(const kv_board::ArtDraw& draw, kv_geom::ArcTolerance tol) {
  if (const auto* arc = std::get_if<kv_geom::CircularArc>(&draw.piece.piece))
    return kv_geom::stroke(*arc, draw.width, tol);
  const auto& line = std::get<kv_board::TrackPiece::Line>(draw.piece.piece);
  auto s = kv_geom::stroke(kv_geom::Segment{line.a, line.b}, draw.width, tol);
  if (!s) return std::unexpected(s.error());
  return PolygonSet::from_contour(std::move(*s));
}

GeomResult<PolygonSet> artwork_item_area(const kv_board::ArtRegion& region, kv_geom::ArcTolerance) {
  return kv_geom::simplify(PolygonSet::from_contour(region.contour), kv_geom::FillRule::NonZero);
}

namespace {

GeomResult<PolygonSet> flash_shape(const kv_board::Aperture& aperture, kv_geom::ArcTolerance tol) {
  using A = kv_board::Aperture;
  const Point o{0, 0};
  return std::visit(
      [&](const auto& s) -> GeomResult<PolygonSet> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, A::Circle>) {
          return PolygonSet::circle(o, s.diameter / 2, tol);
        } else if constexpr (std::is_same_v<S, A::Rectangle>) {
          return PolygonSet::rect(kv_geom::CenteredRect{o, s.width, s.height});
        } else if constexpr (std::is_same_v<S, A::RoundedRectangle>) {
          return PolygonSet::rounded_rect(kv_geom::CenteredRect{o, s.width, s.height}, s.radius,
                                          tol);
        } else if constexpr (std::is_same_v<S, A::Oval>) {
          return PolygonSet::oval(kv_geom::CenteredRect{o, s.width, s.height}, tol);
        } else {
          return kv_geom::simplify(PolygonSet::from_contour(kv_geom::Contour{s.points}),
                                   kv_geom::FillRule::NonZero);
        }
      },
      aperture.shape);
}

GeomResult<std::vector<PolygonSet>> layer_pieces(const kv_board::ArtLayer& layer,
                                                 kv_geom::ArcTolerance tol) {
  std::vector<PolygonSet> pieces;
  pieces.reserve(layer.flashes.size() + layer.draws.size() + layer.regions.size());
  const auto add = [&](const auto& items) -> GeomResult<void> {
    for (const auto& item : items) {
      auto s = artwork_item_area(item, tol);
      if (!s) return std::unexpected(s.error());
      pieces.push_back(std::move(*s));
    }
    return {};
  };
  if (auto r = add(layer.flashes); !r) return std::unexpected(r.error());
  if (auto r = add(layer.draws); !r) return std::unexpected(r.error());
  if (auto r = add(layer.regions); !r) return std::unexpected(r.error());
  return pieces;
}

GeomResult<PolygonSet> layer_area(const kv_board::ArtLayer& layer, kv_geom::ArcTolerance tol) {
  auto pieces = layer_pieces(layer, tol);
  if (!pieces) return std::unexpected(pieces.error());
  return kv_geom::union_rings(*pieces);
}

GeomResult<PolygonSet> paths_area(const std::vector<kv_geom::Path>& paths,
                                  kv_geom::ArcTolerance tol) {
  std::vector<kv_geom::Contour> rings;
  rings.reserve(paths.size());
  for (const auto& path : paths) {
    auto points = path.polyline(tol);
    if (!points) return std::unexpected(points.error());
    while (points->size() > 1 && points->back() == points->front()) points->pop_back();
    rings.push_back(kv_geom::Contour{std::move(*points)});
  }
  // A cut-out is a hole in the board whichever way its path runs: the board's own
  // outline and cut-out paths may all be counter-clockwise, and a non-zero union
  // would fill every cut-out in.
  return kv_geom::union_polygon_list(rings, kv_geom::FillRule::EvenOdd);
}

GeomResult<PolygonSet> holes_area(const std::vector<FabHole>& holes, bool plated,
                                  kv_geom::ArcTolerance tol) {
  std::vector<PolygonSet> shapes;
  for (const auto& hole : holes) {
    if (hole.plated != plated) continue;
    if (hole.shape == kv_board::BoardHole::Shape::Slot && hole.start != hole.end) {
      auto s = kv_geom::stroke(kv_geom::Segment{hole.start, hole.end}, hole.diameter, tol);
      if (!s) return std::unexpected(s.error());
      shapes.push_back(PolygonSet::from_contour(std::move(*s)));
    } else {
      auto s = PolygonSet::circle(hole.centre, hole.diameter / 2, tol);
      if (!s) return std::unexpected(s.error());
      shapes.push_back(std::move(*s));
    }
  }
  return kv_geom::union_rings(shapes);
}

}  // namespace

std::expected<PolygonSet, FabError> artwork_area(const kv_board::ArtLayer& layer,
                                                 kv_geom::ArcTolerance tol) {
  return with_geometry_context(layer_area(layer, tol),
                               "The board's " + kv_board::art_layer_name(layer.layer) + " artwork");
}

std::expected<PolygonSet, FabError> outline_area(const std::vector<kv_geom::Path>& paths,
                                                 kv_geom::ArcTolerance tol) {
  return with_geometry_context(paths_area(paths, tol), "The board's outline");
}

std::expected<PolygonSet, std::string> drill_outline(const std::vector<FabHole>& holes,
                                                     bool plated, Coord max_error, bool outside) {
  auto area = holes_area(holes, plated, kv_geom::ArcTolerance{max_error, outside});
  if (!area) return std::unexpected("The board's holes: " + area.error().fmt());
  return std::move(*area);
}

}  // namespace kv_fab
