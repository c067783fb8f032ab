// Parts on the board: each footprint pad made a board pad (and a drilled pad of a placed
// part a board hole), each part placed with its courtyard and keep-outs, parts without a
// placement parked in columns beside the board, and the decoupling groups.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/input.hpp"
#include "kv-board/units.hpp"

namespace kv_board {

// "{designator} (`{path}`)", or "Part `{path}`" without a designator.
std::string part_label(const std::string& designator, const std::string& path);
// "{part label}'s pad {number}", or "{part label}'s hole {place from 1}" without a number.
std::string pad_label(const std::string& part_label, const std::string& number, std::size_t index);

// Where the board build puts one part.
struct PartSpot {
  double x = 0;  // mm, placed parts
  double y = 0;
  Point parked;  // nm, parts without a placement
  double rotation = 0;
  bool bottom = false;
  std::optional<bool> locked;  // present exactly when the layout places the part
};

// What one pad build reads and appends to.
struct PadContext {
  BuiltBoard& board;
  const kv_geom::Transform& part_transform;
  const std::string& path;
  const Phrase& part_label;
  const PinNets& pin_nets;
  std::size_t part = 0;
  bool bottom = false;
  bool placed = false;
  std::optional<Rect>* bounds = nullptr;  // the part's running box
};

// Appends one board pad (and, for a placed part, its hole first).
std::expected<void, std::string> build_pad(PadContext& context, const kv_library::Pad& pad,
                                           std::size_t index);

// Appends the part's pads, holes, keep-outs and, last, the part.
std::expected<void, std::string> build_part(BuiltBoard& board, const BoardPartInput& part,
                                            const PartSpot& spot, const PinNets& pin_nets);

// A parked origin for each part of the input without a placement (by input index), in
// columns right of the outline's box.
std::expected<std::map<std::size_t, Point>, std::string> park_unplaced_parts(
    const BoardInput& input, const Rect& outline_box, const BuiltBoard& board);

}  // namespace kv_board
