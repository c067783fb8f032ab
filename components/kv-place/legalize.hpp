// Legalisation: every unit of a start, lifted after the overlap-priced annealing, is put
// back at the legal pose nearest its annealed place. Corner units go first, then units
// held on a board edge, then the free units, larger before smaller. Units that find no
// room are handled by splitting clusters, a second ordering with the large leftovers
// first, pushing neighbours aside (`make_room`) and last by placing what is left part by
// part. Whatever still fits nowhere stays unplaced; the caller counts it.
//
//   std::vector<UnitPose> targets = legalize_start_positions(state, global_rows);
//   for (std::size_t u = 0; u < state.units.size(); ++u) lift_unit(state, u);
//   legalize_placement(state, targets, cost_terms, stop);
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kv-place/anneal.hpp"
#include "kv-place/state.hpp"

namespace kv_place {

// Unit indices sorted stably by rank (corner 0, named side 1, any side 2, free 3), then
// area descending (total order), then index.
std::vector<std::size_t> legalize_order(const State& state);
// The position of the first unit that is not a corner unit and has no edge.
std::size_t free_part_start(const State& state, std::span<const std::size_t> order);

// Ring k's integer offsets (8k of them; ring 0 is the origin), by i² + j², then i, then j.
std::vector<std::pair<int, int>> ring_offsets(int k);
// The widening step after covering d mm: 0.25, 0.5 from 5, 1.0 from 15; at least the grid.
double search_step(double d, double grid);

// A legal pose along the side near the target, or none.
std::optional<UnitPose> slide_along_edge(State& state, std::size_t unit, const UnitPose& target, Side side);
// The legal pose nearest the target (rings for a free unit, its edge otherwise); records
// a new side for an any-side unit that found room on another edge.
std::optional<UnitPose> find_spot(State& state, std::size_t unit, const UnitPose& target, bool late);

// The positions legalisation starts from: the unit's pose, else its global row.
std::vector<UnitPose> legalize_start_positions(const State& state, std::span<const UnitPose> rows);

// Places every listed unit without a pose at its spot; returns the units that found none.
std::vector<std::size_t> place_at_targets(State& state, const PlaceStop& stop,
                                          std::span<const UnitPose> targets,
                                          std::span<const std::size_t> list);

// Puts a free unit near the target by pushing the units in its way aside; on failure
// the poses are exactly as on entry.
std::optional<UnitPose> make_room(State& state, std::size_t unit, const UnitPose& target);
// make_room for each failed unit in order; returns the ones still without room.
std::vector<std::size_t> make_room_for_failed(std::vector<std::size_t> failed, State& state,
                                              std::span<const UnitPose> targets);

// The second ordering: when failed free clusters exist, every unit is placed again with
// those clusters right after the corner and edge units; the new result is kept only when
// it leaves fewer member parts unplaced, else the state is restored exactly. Returns the
// failed list in effect.
std::vector<std::size_t> retry_clusters_first(State& state, std::span<const std::size_t> order, std::size_t t,
                                              std::vector<std::size_t> failed, std::span<const UnitPose> targets,
                                              const PlaceStop& stop);

void legalize_placement(State& state, std::span<const UnitPose> targets,
                        std::span<const Constraint> constraints, const PlaceStop& stop);

}  // namespace kv_place
