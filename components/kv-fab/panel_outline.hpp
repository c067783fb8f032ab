// The outline of the board a panel repeats, as the panel preview sends it: every
// edge path (the outline's, then each cut-out's) flattened into points in mm.
#pragma once

#include <array>
#include <vector>

namespace kv_board {
struct BuiltBoard;
}

namespace kv_fab {

// Arcs flattened within 5,000 nm; a path that can't be flattened or gives no
// points is left out.
std::vector<std::vector<std::array<double, 2>>> panel_outline_points(
    const kv_board::BuiltBoard& board);

}  // namespace kv_fab
