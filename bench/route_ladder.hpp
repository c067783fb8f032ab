// The synthetic boards every router figure is reported on: seven rungs from a 4-part
// 2-layer board to a 300-part 4-layer stress board, plus two kernels (a channel of
// permuted nets between two pad rows, and a TQFP-100 fanned out to a connector). Each is
// a board input made through prepare_board from a circuit bundle written in code with
// the library's generated footprints, at a fixed placement that leaves routing channels
// a person could route by hand. The same rung and seed give an identical input.
//
//   auto input = kv_route_ladder::ladder_input(kv_route_ladder::Rung::L4, 1);
//   auto board = kv_board::build_board(*input, kv_board::EmptyDrawings{});
//
// Nets: about 60 % two-pin, 30 % of three to five pins, 10 % supply nets taking the
// remaining pins; `locality` (0 … 1) is the chance that a net's next pin is taken from
// the nearest free pins rather than anywhere on the board.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kv-board/board.hpp"
#include "kv-board/input.hpp"

namespace kv_route_ladder {

enum class Rung : std::uint8_t { L0, L1, L2, L3, L4, L5, L6 };

std::string_view rung_name(Rung rung);

struct LadderOptions {
  double locality = 0.8;
};

std::expected<kv_board::BoardInput, std::string> ladder_input(Rung rung, std::uint64_t seed,
                                                              LadderOptions options = {});

// The rung's seed-1 input, built once and kept for the process (benchmarks ask for the
// same rungs in every iteration); aborts when the rung can't be built.
const kv_board::BoardInput& cached_ladder_input(Rung rung);

// L0 (seed 1) with N6's pad ringed by a 0.2 mm track of N5 on the top layer and a keep-out
// forbidding vias inside the ring: N6 can't get out while the ring stays. The ring is an
// automatic route or the user's, locked or not, as asked.
std::expected<kv_board::BoardInput, std::string> boxed_in_l0(bool automatic, bool locked);

// Two rows of n header pads 10 mm apart; net i joins top pad i to bottom pad π(i), π a
// seeded permutation. The board has two layers; a one-layer run is the router's layer
// mask's business, so `layers` only documents the caller's intent.
std::expected<kv_board::BoardInput, std::string> channel_kernel_input(std::uint32_t pads,
                                                                      std::uint32_t layers,
                                                                      std::uint64_t seed);

// A TQFP-100 whose pins each run to their own pin of two 2 × 25 headers beside it.
std::expected<kv_board::BoardInput, std::string> escape_kernel_input(std::uint64_t seed);

// build_board of the input without drawings.
std::expected<kv_board::BuiltBoard, std::string> built(
    const std::expected<kv_board::BoardInput, std::string>& input);

}  // namespace kv_route_ladder
