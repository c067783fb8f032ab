// Pour ties: after the zones are filled over the routed board, a thermal pad that one
// spoke (or one track into its pocket) alone holds to its pour gets one more joint, a
// short straight track from its centre outwards that ends well inside solid copper of
// the pour, in a direction no copper of its net already takes and no other net blocks.
//
//   auto ties = tie_pours(board, fills, 250'000);
//   if (ties) tracks = tie_tracks(*ties, board, ids);
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-model/layout.hpp"
#include "kv-route/grid.hpp"
#include "kv-route/output.hpp"

namespace kv_route {

struct PourTie {
  std::size_t net = 0;
  Point start;  // the pad's centre
  Point end;    // inside the pour
  Coord width = 0;
  kv_board::CopperCode layer = 0;
  bool operator==(const PourTie&) const = default;
};

// The ties of the starved thermal pads of the fills, in the order made; each tie joins
// the obstacles the later ones must keep clear of. Fails only when the board's obstacles
// cannot be built.
std::expected<std::vector<PourTie>, std::string> tie_pours(const kv_board::BuiltBoard& board,
                                                           const std::vector<kv_board::ZoneFill>& fills,
                                                           Coord width);

// The positions of the pieces that hold the point inside them, off their edges.
std::vector<std::size_t> pours_around_pad(std::span<const kv_board::FillPiece> pieces, Point centre);

// One layout track per tie, named from the id source.
std::vector<kv_model::Track> tie_tracks(std::span<const PourTie> ties,
                                        const kv_board::BuiltBoard& board, IdSource& ids);

}  // namespace kv_route
