// How every engine sees a pad's copper: its stroke (the exact form that clearance,
// connectivity and obstacle tests use), its outline, the shape grown by a margin (mask,
// paste, clearance areas), boxes and the pad's own transform.
//
//   auto s = pad_stroke(BoardPadShape{BoardPadShape::Oval{1'500'000, 600'000}}, 0, {0, 0},
//                       "Pad 1");   // segment (-450000, 0)-(450000, 0), pen 600000
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "kv-board/board.hpp"
#include "kv-board/units.hpp"

namespace kv_board {

// The chamfered outline's flattening inside the curve, and the custom offset's error.
inline constexpr ArcTolerance PAD_STROKE_TOLERANCE{.max_error = 1'000, .outside = false};
inline constexpr ArcTolerance CUSTOM_GROW_TOLERANCE{.max_error = 5'000, .outside = true};

// The pad's copper as a stroke, turned by `rotation` and moved to `position`; a failure is
// "{label}: {geometry message}".
std::expected<Stroke, std::string> pad_stroke(const BoardPadShape& shape, double rotation,
                                              Point position, const Phrase& label);

// A segment or a point drawn with a round pen.
struct Capsule {
  std::variant<Point, Segment> shape;
  Coord width = 0;
  bool operator==(const Capsule&) const = default;
};
Rect capsule_bounds(const Capsule& capsule);

}  // namespace kv_board
