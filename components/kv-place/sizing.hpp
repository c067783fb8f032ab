// Trial boards for the size search: a rectangle of the asked size centred on the origin,
// its corners rounded by a radius that grows with the board, and any board outline as
// one ring of points.
//
//   SeedLayout trial = build_trial_board(40, 30);   // 40 x 30 mm, corners 1.5 mm
//   std::vector<Pt> ring = outline_polygon(resolved_area);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-model/resolve.hpp"
#include "kv-place/geom.hpp"
#include "kv-place/model.hpp"

namespace kv_board {
struct BuiltBoard;
}

namespace kv_place {

// min(W, H) / 20 clamped to 0.5 .. 2, to the nearest 0.5 mm (halves away from zero).
double trial_corner_radius(double width, double height);
// A side bound to a parameter with a step: v / step - 1e-9 rounded up, times step; other
// steps leave v as it is.
double round_up_to_step(double v, double step);
// The board override for a size: that rectangle and its corner radius, no seed places.
SeedLayout build_trial_board(double width, double height);

// The outline as one closed ring in mm; arcs in steps of at most 5 degrees, both ends
// included.
std::vector<Pt> outline_polygon(const kv_model::ResolvedArea& shape);

// ---- fitting and growing the board: selections and texts ----

// The parts the run places, in model order.
std::vector<std::size_t> new_part_indices(const PlaceModel& model);
// The parts in [first, last) the run keeps: not to place, with a place, and whose board
// part is not excluded.
std::vector<std::size_t> kept_part_indices(const PlaceModel& model, std::size_t first, std::size_t last,
                                           std::span<const std::size_t> excluded);
// The edge each listed part's edge rule names; rules taking any edge give nothing.
std::vector<Side> edge_rule_sides(const PlaceModel& model, std::span<const std::size_t> parts);
// Whether a part's courtyard, at its place, ends within 1.5 mm of the board box's side
// (or past it); a part without a place is at no edge.
bool part_at_edge(const PlaceModel& model, std::size_t part, const Box& board, Side side);
// The listed parts at that edge, in list order.
std::vector<std::size_t> parts_at_grown_edge(const PlaceModel& model, std::span<const std::size_t> parts,
                                             const Box& board, Side side);
std::size_t count_parts_at_edge(const PlaceModel& model, std::span<const std::size_t> parts, const Box& board,
                                Side side);
// Whether a listed part is placed and locked on the board.
bool any_placed_part_locked(const PlaceModel& model, const kv_board::BuiltBoard& board,
                            std::span<const std::size_t> parts);
// The first of the two sides at whose edge every listed part may be placed again (any
// part when `scope` is empty, else one whose path is an entry or lies below one).
std::optional<Side> choose_growth_side(const PlaceModel& model, std::span<const std::size_t> parts,
                                       const Box& board, const Side (&sides)[2],
                                       std::span<const std::string> scope);
// Each name between backquotes.
std::vector<std::string> quoted_part_names(const PlaceModel& model, std::span<const std::size_t> parts);
std::vector<std::string> quoted_board_part_names(const kv_board::BuiltBoard& board,
                                                 std::span<const std::size_t> parts);
std::vector<std::string_view> placed_board_part_names(const kv_board::BuiltBoard& board);

struct DimensionRecord {
  bool fixed = false;  // the options fix this side to a positive finite size
  double given = 0;
  double needed = 0;
  std::string_view label;  // "wide" or "high"
};
// "52.3 mm wide (it's 50 mm)" for each fixed side the parts need more than 1e-6 past.
std::vector<std::string> dimension_shortfalls(const DimensionRecord& width, const DimensionRecord& height);

}  // namespace kv_place
