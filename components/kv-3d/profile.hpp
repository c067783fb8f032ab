// The board's area for slabs and its exact boundary for exact solids, and the small loop
// builders the body generators share.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kv-3d/records.hpp"
#include "kv-board/board.hpp"
#include "kv-geom/path.hpp"

namespace kv_3d {

struct DrillRegions {
  kv_geom::PolygonSet holes;           // every hole at its full drill size
  kv_geom::PolygonSet finished_holes;  // plated holes 25 um smaller in radius
};

// A drill as the stroke that cuts it: a segment for a slot whose ends differ, else a dot.
kv_board::Stroke drill_stroke(const kv_board::BoardHole& hole);

std::expected<DrillRegions, std::string> drill_regions(const std::vector<kv_board::BoardHole>& drills);
// The board's area less every drilled hole at full size.
std::expected<kv_geom::PolygonSet, std::string> board_region_without_holes(
    const kv_board::BuiltBoard& board);
// One closed outline path as lines and arcs; arcs of 179 degrees or more are split.
std::expected<ProfileLoop, std::string> board_profile_path(const kv_geom::Path& path);
// None when the outline or a cut-out is not one path, or the areas disagree.
std::expected<std::optional<BoardProfile>, std::string> build_board_profile(
    const kv_board::BuiltBoard& board);

std::vector<ProfileSegment> rounded_rect_segments(Vec2 centre, Vec2 size, double radius);
std::vector<ProfileLoop> one_ccw_loop(std::vector<ProfileSegment> segments);
std::vector<std::vector<ProfileLoop>> region_loops(const kv_geom::PolygonSet& set);
// Two counter-clockwise half arcs starting at +X and -X of the centre.
ProfileLoop circle_loop(Vec2 centre, double radius);
// The signed area of the segments' start points.
double start_point_area(const std::vector<ProfileSegment>& segments);

}  // namespace kv_3d
