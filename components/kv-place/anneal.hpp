// Simulated annealing of a placement state and its deterministic polish.
//
// A pass draws moves of units (shifts, swaps, turns, pulls towards the connected pins),
// prices each incrementally through the state, accepts it by the Metropolis rule at a
// falling temperature and shrinks its window as the run converges. The polish that ends
// a start is a descent without random choices: the free units slide together, then each
// unit tries a fixed list of nearby poses, and kept parts go back to where they were.
//
//   PlaceRng rng = seed_start_generator(seed, 0);
//   AnnealOutcome out = anneal_placement(state, rng, {1.0, 0.1, 0.03, 0.55, false}, stop,
//                                        [](double) {});
//   if (!out) return cancelled;          // the stop flag was set
//
// Every draw of the generator is in a fixed order, so a run that no deadline cuts short
// depends only on the state and the generator words.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "kv-place/state.hpp"

namespace kv_place {

// The stop controls of a placement: a flag another thread may set, and a deadline.
struct PlaceStop {
  const std::atomic<bool>* cancel = nullptr;
  std::optional<std::chrono::steady_clock::time_point> deadline;

  bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
  bool late() const { return deadline && std::chrono::steady_clock::now() >= *deadline; }
};
using PlaceLimits = PlaceStop;

// xoshiro256**.
struct PlaceRng {
  std::uint64_t s[4] = {0, 0, 0, 0};
  bool operator==(const PlaceRng&) const = default;

  std::uint64_t next();
  // (r >> 11) * 2^-53.
  double uniform();
  // The high 64 bits of r * n.
  std::size_t index(std::size_t n);
};

// The generator of start i: SplitMix64 from seed + i * 0xD1B54A32D192ED03 (wrapping).
PlaceRng seed_start_generator(std::uint64_t seed, std::uint64_t start);

struct AnnealOptions {
  double effort = 1.0;
  double window = 0.1;
  double temperature = 0.03;
  double time_share = 0.55;
  bool legal_only = false;
};

struct AnnealStats {
  std::uint64_t moves = 0;
  std::uint64_t accepted = 0;
  bool time_limited = false;
  bool operator==(const AnnealStats&) const = default;
};
// Empty when the pass was cancelled.
using AnnealOutcome = std::optional<AnnealStats>;

struct Move {
  std::size_t unit = 0;
  double x = 0;
  double y = 0;
  std::size_t choice = 0;
  bool operator==(const Move&) const = default;
};

enum class TrialResult : std::uint8_t { Refused, Rejected, Accepted };

// round(round(v / g) * g * 1e6) / 1e6, halves away from zero.
double snap_to_grid(double v, double grid);

// The pose with its box centre clamped into the board box, then on the grid.
UnitPose snap_pose(const State& state, std::size_t unit, const UnitPose& pose);
// The pose held against the unit's edge when the unit has one.
UnitPose edge_snap(const State& state, std::size_t unit, const UnitPose& pose);
// The pose whose box centre in the choice lies at (cx, cy), snapped and held on its edge.
UnitPose pose_at_centre(const State& state, std::size_t unit, std::size_t choice, Pt centre);
Pt unit_centre(const State& state, std::size_t unit, const UnitPose& pose);

// The indices, ascending, of the units with a pose that are neither corner units nor held.
std::vector<std::size_t> movable_units(const State& state);
// The poses of the listed units, in list order, each with its unit.
std::vector<std::pair<std::size_t, std::optional<UnitPose>>> note_unit_poses(
    const State& state, std::span<const std::size_t> units);
// (distance, unit, kept pose) of every placed unit standing away from its kept pose.
std::vector<std::tuple<double, std::size_t, UnitPose>> kept_pose_differences(const State& state);
// The positions of the net's pins on placed parts outside the members, in net order.
std::vector<Pt> other_pin_positions(const State& state, std::size_t net,
                                    std::span<const AssemblyMember> members);
// The net-weighted mean of the pins the unit's nets reach outside it; none without any.
std::optional<Pt> connected_centroid(const State& state, std::size_t unit);

// One proposal: no move, one move, or two (a swap).
std::vector<Move> propose_move(const State& state, PlaceRng& rng, std::span<const std::size_t> movable,
                               double window);
// Applies, prices and keeps or undoes the moves; draws only for an uphill trial at T > 0
// when not greedy.
TrialResult try_moves(State& state, std::span<const Move> moves, double temperature,
                      bool overlaps_allowed, double overlap_weight, bool greedy, PlaceRng& rng);

// One annealing pass; `progress` gets s / 150 after every temperature step.
AnnealOutcome anneal_placement(State& state, PlaceRng& rng, const AnnealOptions& options,
                               const PlaceStop& stop, const std::function<void(double)>& progress);

// The group shift distances: 8 .. 0.05 mm, each max(snap(d), g), repeats dropped.
std::vector<double> polish_steps(double grid);
// Kept units back at their kept poses where those are free, nearest first.
void return_kept_units(State& state);
AnnealOutcome polish_placement(State& state, PlaceRng& rng, const PlaceStop& stop);

}  // namespace kv_place
