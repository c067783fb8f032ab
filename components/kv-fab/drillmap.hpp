// The drill map: a Gerber drawing of the board outline with one symbol per tool on every
// hole and slot, a centre dot on each, and under the board a title and a legend row per
// tool. The package's verification reads the dots' attributes back, so their text
// ("Drill 0.300mm plated") keeps its exact form.
//
//   auto text = write_drill_map(art.drills, art.profile, "Demo", request, context);
//   holes_and_slots(1, 2) == "1 hole and 2 slots";
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-fab/drill_files.hpp"
#include "kv-fab/gerber_files.hpp"

namespace kv_fab {

// The strokes of one tool's symbol at one point, in nm.
struct DrillSymbol {
  std::vector<std::vector<Point>> polylines;
  std::vector<std::pair<Point, Coord>> circles;  // centre, radius
  bool operator==(const DrillSymbol&) const = default;
};

inline constexpr Coord MAP_LINE_WIDTH = 150'000;
inline constexpr Coord MAP_DOT_DIAMETER = 150'000;
inline constexpr double MAP_TEXT_HEIGHT_MM = 1.2;
inline constexpr Coord MAP_TEXT_WIDTH = 180'000;
inline constexpr Coord MAP_SYMBOL_MIN = 800'000;
inline constexpr Coord MAP_SYMBOL_MAX = 2'000'000;
inline constexpr Coord MAP_LEGEND_DROP = 4'000'000;
inline constexpr Coord MAP_LEGEND_ROW = 2'600'000;
inline constexpr Coord MAP_LEGEND_SYMBOL = 1'500'000;
inline constexpr Coord MAP_LEGEND_SYMBOL_X = 750'000;
inline constexpr Coord MAP_LEGEND_TEXT_X = 2'500'000;

// A length in nm from floating point: half away from zero, NaN 0, saturating.
Coord round_nm(double value);

// Tool k's symbol (k mod 16 picks the shape, every 16 tools add a ring) about a centre.
DrillSymbol drill_symbol(std::uint64_t k, Point centre, Coord size);

// The symbol's polylines and circles (two counter-clockwise half arcs), 0.15 mm wide.
kv_gerber::GerberResult<void> draw_symbol(kv_gerber::GerberWriter& writer,
                                          const DrillSymbol& symbol,
                                          const kv_gerber::AperFunction& function);

// One line of stroke text, 1.2 mm high, left-aligned at the anchor, as NonMaterial.
kv_gerber::GerberResult<void> draw_map_text(kv_gerber::GerberWriter& writer,
                                            std::string_view text, Point anchor);

// "12 holes", "1 slot", "1 hole and 2 slots"; "0 holes" for none at all.
std::string holes_and_slots(std::uint64_t holes, std::uint64_t slots);

// The tools (finished diameter, plated) of the holes: plated first, then by diameter,
// each once.
std::vector<std::pair<Coord, bool>> drill_tools(const std::vector<FabHole>& holes);

std::expected<std::string, FabError> write_drill_map(const std::vector<FabHole>& holes,
                                                     const std::vector<kv_geom::Path>& outline,
                                                     std::string_view name,
                                                     const GerberFileRequest& request,
                                                     const FileContext& context);

}  // namespace kv_fab
