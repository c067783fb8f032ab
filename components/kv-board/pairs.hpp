// Differential pairs of a built board: a net's partner by name, the pitch the pair's
// tracks run at, the pairs of the board, and how much of a routed pair runs side by side.
//
//   for (auto [a, b] : board.diff_pairs())
//     if (auto c = pair_coupling(board, a, b)) use(c->length_a, c->length_b, c->coupled);
#pragma once

#include <cstddef>
#include <optional>
#include <tuple>
#include <vector>

#include "kv-board/board.hpp"

namespace kv_board {

struct PairCoupling {
  double length_a = 0;  // mm
  double length_b = 0;  // mm
  double coupled = 0;   // mm of the sampled (shorter) net beside the other at the pitch
  bool operator==(const PairCoupling&) const = default;
};

// Total track length of a net in nm: lines by length, arcs by sweep times mean radius.
double net_track_length(const BuiltBoard& board, std::size_t net);

// Every piece of every track of the net, arcs as chords within 5,000 nm, with the layer.
std::vector<std::tuple<Point, CopperCode, Point>> net_track_segments(const BuiltBoard& board,
                                                                     std::size_t net);

// How far (nm) from the pitch a piece of net a's pair may run and still count as beside
// its partner: a tenth of the pair's gap, at least 25,000 nm. None when the class has no
// pair.
std::optional<double> pair_beside_tolerance(const BuiltBoard& board, std::size_t a);

// None when net a's class has no pair.
std::optional<PairCoupling> pair_coupling(const BuiltBoard& board, std::size_t a, std::size_t b);

}  // namespace kv_board
