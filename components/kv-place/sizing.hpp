// Trial boards for the size search: a rectangle of the asked size centred on the origin,
// its corners rounded by a radius that grows with the board, and any board outline as
// one ring of points.
//
//   SeedLayout trial = build_trial_board(40, 30);   // 40 x 30 mm, corners 1.5 mm
//   std::vector<Pt> ring = outline_polygon(resolved_area);
#pragma once

#include <vector>

#include "kv-model/resolve.hpp"
#include "kv-place/geom.hpp"
#include "kv-place/model.hpp"

namespace kv_place {

// min(W, H) / 20 clamped to 0.5 .. 2, to the nearest 0.5 mm (halves away from zero).
double trial_corner_radius(double width, double height);
// A side bound to a parameter with a step: v / step - 1e-9 rounded up, times step; other
// steps leave v as it is.
double round_up_to_step(double v, double step);
// The board override for a size: that rectangle and its corner radius, no seed places.
SeedLayout build_trial_board(double width, double height);

// The outline as one closed ring in mm; arcs in steps of at most 5 degrees, both ends
// included.
std::vector<Pt> outline_polygon(const kv_model::ResolvedArea& shape);

}  // namespace kv_place
