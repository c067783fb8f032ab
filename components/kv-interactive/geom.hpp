// Trace geometry of the interactive router: 45-degree octagons around points.
#pragma once

#include <optional>
#include <vector>

#include "kv-interactive/world.hpp"

namespace kv_interactive {

// The least d >= 0 with d * d >= 2 * m * m, exactly.
Coord diagonal_margin(Coord m);

// The octagon of the points' x, y, x + y and x − y bounds moved out by m along x and y
// and by `diagonal_margin`(m) along the diagonals; none without points.
std::optional<Octagon> octagon_around(const std::vector<Point>& points, Coord m);

// Whether p lies strictly inside on all four axes.
bool strictly_inside(const Octagon& o, Point p);

}  // namespace kv_interactive
