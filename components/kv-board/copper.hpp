// The board's copper seen from above: every pad, track piece, via and copper drawing as
// a stroke on one layer with a box tree per layer; the area just outside the board for
// edge distances; the holes near a stroke; and whether a fill island reaches copper of
// its net.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/units.hpp"
#include "kv-geom/spatial.hpp"

namespace kv_board {

// Arcs of tracks and drawings flatten within this, drawn with a pen 1,000 nm wider so
// that the flattened copper still covers the true arc.
inline constexpr ArcTolerance COPPER_ARC_TOLERANCE{.max_error = 500, .outside = false};
inline constexpr Coord COPPER_ARC_WIDENING = 1'000;

// The items of the board in item order (pads of placed parts, track pieces, vias, copper
// drawings on the board's layers); fills `copper` and `copper_trees`.
void index_copper(BuiltBoard& board);

// The board area's box grown by 10 mm, less the area; failures name "The board's frame"
// or "The board's edge".
std::expected<kv_geom::PolygonIndex, std::string> board_surround(const PolygonSet& area);

// The holes as capsules (a dot of the diameter, a slot's segment of its width), by box.
CopperTree board_hole_index(const BuiltBoard& board);
// The holes closer than 0.15 mm to the stroke, edge to edge; ascending, once each.
std::vector<std::size_t> holes_near_stroke(const BuiltBoard& board, const CopperTree& holes,
                                           const Stroke& stroke);
// A hole as the stroke the proximity test measures.
Stroke hole_stroke(const BoardHole& hole);

// The island's index, and whether it reaches an anchor strictly inside it or copper of
// the net on the layer (overlapping, or touching with a zero-width fill).
std::expected<std::pair<kv_geom::PolygonIndex, bool>, std::string> island_connected(
    const Polygon& island, const Phrase& context, std::span<const Point> anchors,
    const BuiltBoard& board, CopperCode layer, std::size_t net);

}  // namespace kv_board
