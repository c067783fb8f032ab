// Drawn things as plain areas: what one layer's artwork covers, what a set of closed
// outline paths encloses, and the union of a board's plated or non-plated holes. The
// panel and the package's read-back compare such areas.
//
//   auto copper = artwork_area(*art.layer(0, 0), {.max_error = 200});
//   auto board = outline_area(art.profile, {.max_error = 200});
//   auto npth = drill_outline(art.drills, false, 200, false);
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "kv-board/artwork.hpp"
#include "kv-fab/drill_files.hpp"
#include "kv-fab/order.hpp"
#include "kv-geom/polygon.hpp"

namespace kv_fab {

// Every flash, draw and region of the layer united; failures read
// "The board's {layer} artwork: {message}".
std::expected<kv_geom::PolygonSet, FabError> artwork_area(const kv_board::ArtLayer& layer,
                                                          kv_geom::ArcTolerance tol);

// One drawn item's own area, as the layer's area takes it.
kv_geom::GeomResult<kv_geom::PolygonSet> artwork_item_area(const kv_board::ArtFlash& flash,
                                                           kv_geom::ArcTolerance tol);
kv_geom::GeomResult<kv_geom::PolygonSet> artwork_item_area(const kv_board::ArtDraw& draw,
                                                           kv_geom::ArcTolerance tol);
kv_geom::GeomResult<kv_geom::PolygonSet> artwork_item_area(const kv_board::ArtRegion& region,
                                                           kv_geom::ArcTolerance tol);

// The area inside the closed paths, a path inside another cutting a hole whatever its
// direction; failures read "The board's outline: {message}".
std::expected<kv_geom::PolygonSet, FabError> outline_area(const std::vector<kv_geom::Path>& paths,
                                                          kv_geom::ArcTolerance tol);

// The holes whose plating is the one asked for, united: round holes (and slots with equal
// ends) as circles, other slots as stroked segments. Failures read
// "The board's holes: {message}".
std::expected<kv_geom::PolygonSet, std::string> drill_outline(const std::vector<FabHole>& holes,
                                                              bool plated, Coord max_error,
                                                              bool outside);

}  // namespace kv_fab
