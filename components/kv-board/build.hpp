// The board build: a BoardInput made into a BuiltBoard. The one place where the
// design's millimetres become nanometres and names become indices. A pure function of
// its input and the drawings it reads: equal inputs give equal boards.
#pragma once

#include <atomic>
#include <expected>
#include <string>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/input.hpp"
#include "kv-board/outline.hpp"
#include "kv-board/zone_fill.hpp"

namespace kv_board {

std::expected<BuiltBoard, std::string> build_board(const BoardInput& input,
                                                   const DrawingSource& drawings);
// The same build, ending with FillCancelled between its steps (and between parts) once
// `cancel` is set, so a build nobody waits for stops early; none never stops.
std::expected<BuiltBoard, FillError> build_board(const BoardInput& input,
                                                 const DrawingSource& drawings,
                                                 const std::atomic<bool>* cancel);

// The frame's pieces, each a step of the build.
std::vector<CopperCode> board_copper_layers(std::uint32_t layers);
// Copper round(weight × 35,000) nm each; dielectrics share what the copper leaves of the
// thickness (summed in 128 bits, 0 below 1 nm).
std::vector<StackEntry> board_stackup(const std::vector<CopperCode>& layers, Coord thickness,
                                      double outer_copper, double inner_copper);
// Every net named by the pin map's values, tracks, vias and zones, sorted by name, once
// each, with its class.
std::vector<BoardNet> board_nets(const BoardInput& input);

}  // namespace kv_board
