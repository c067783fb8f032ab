// Pair lengths after routing: how long each half of a differential pair is and how much of
// it runs coupled, length bumps on the shorter half's own automatic tracks, and the core's
// step that keeps those bumps only when they cost nothing.
//
//   PairMeasure m = measure_pair(outcome.board, outcome.tracks, "USB_DP", "USB_DM");
//   auto done = match_pair_lengths(context, outcome, report.findings);   // bumps or none
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-board/drc.hpp"
#include "kv-board/obstacles.hpp"
#include "kv-model/layout.hpp"
#include "kv-route/variants.hpp"

namespace kv_route {

// Both lengths in mm and the coupled length over the shorter one (at most 1; 0 when the
// shorter is not above 0 or the pair cannot be measured).
struct PairMeasure {
  double length_a = 0;
  double length_b = 0;
  double share = 0;
  bool operator==(const PairMeasure&) const = default;
};
// The board's coupling measure when both nets exist and have a pair class; else the
// lengths of the listed tracks of each net and no share.
PairMeasure measure_pair(const BuiltBoard& board, std::span<const kv_model::Track> tracks,
                         std::string_view a, std::string_view b);
// The coupled share of every pair of the board, in its order.
std::vector<double> pair_shares(const BuiltBoard& board);

using PairNetFilter = std::function<bool(std::size_t)>;

// For each pair of the board whose nets pass the filter and whose lengths differ by more
// than the tolerance (nm): bumps on the straight pieces of the shorter net's tracks of the
// list that are automatic and not locked, longest first, where the partner does not run
// beside at pitch, clear of other copper and 1.5 mm from every avoid point. Accepted bump
// copper is added to the obstacles. The whole new list (same order, bumped paths longer)
// when some bump was made.
std::optional<std::vector<kv_model::Track>> lengthen_pair(const BuiltBoard& board,
                                                          std::span<const kv_model::Track> tracks,
                                                          kv_board::Obstacles& obstacles,
                                                          const PairNetFilter& filter,
                                                          Coord tolerance,
                                                          std::span<const Point> avoid);

// Puts the points (nm) into the track's path right after point `segment`, as plain points
// in millimetres. Positions past the path's end append.
void splice_track_points(kv_model::Track& track, std::size_t segment, std::span<const Point> points);

// Bumps the chosen outcome's own tracks (at most two tries, the second away from the spots
// the first try's new findings name) and keeps them only with no new unwaived error or
// warning, no more open connections and no pair falling under half coupled. The new
// report when the outcome was replaced, none when it was left as it was.
std::expected<std::optional<kv_board::DrcReport>, std::string> match_pair_lengths(
    const RouteContext& context, RoutingOutcome& outcome,
    std::span<const kv_board::DrcFinding> previous);

}  // namespace kv_route
