// The layout's own items made board records: tracks of lines and arcs, vias with their
// holes, zones with their rule values settled, design keep-outs and the isolation
// barriers. Each step walks its list in order and stops at the first failure.
#pragma once

#include <expected>
#include <string>

#include "kv-board/board.hpp"
#include "kv-board/input.hpp"

namespace kv_board {

std::expected<void, std::string> build_tracks(BuiltBoard& board, const BoardInput& input);
// A hole, then the via, for each via.
std::expected<void, std::string> build_vias(BuiltBoard& board, const BoardInput& input);
std::expected<void, std::string> build_zones(BuiltBoard& board, const BoardInput& input);
// After the footprint keep-outs already listed.
std::expected<void, std::string> build_design_keepouts(BuiltBoard& board, const BoardInput& input);
std::expected<void, std::string> build_barriers(BuiltBoard& board);

}  // namespace kv_board
