// The orders in which the placer hands out room: mounting holes to the corners first,
// board edges to the units that most clearly belong to one, the halves of a bisection,
// the pin windows along a host's sides, the deepest cluster members first, a side row
// along its axis; and two list filters the same steps use.
//
// Every sort is stable; doubles compare in the IEEE total order (-0 before +0, NaN
// last), texts byte by byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kv-place/cluster.hpp"
#include "kv-place/model.hpp"

namespace kv_place {

// a < b in the IEEE total order.
bool total_less(double a, double b);

// Units whose first member is a mounting hole first, then by that member's name.
void unit_name_order(const PlaceModel& model, std::span<const PlaceUnit> units,
                     std::vector<std::size_t>& indices);

// A flexible edge unit's claim: its sides from nearest to farthest and how much nearer
// the first is than the second.
struct EdgeClaim {
  std::size_t unit = 0;
  std::array<Side, 4> sides{};
  double margin = 0;
  bool operator==(const EdgeClaim&) const = default;
};
// Largest margin first, then unit index.
void edge_claim_order(std::vector<EdgeClaim>& claims);

struct BisectionItem {
  double x = 0;
  double y = 0;
  std::size_t id = 0;
  double weight = 0;
  bool operator==(const BisectionItem&) const = default;
};
// Along y when the region is taller than wide, else along x; then by id.
void bisection_order(std::span<BisectionItem> items, const Box& region);

// A stretch along one side of a host around one of its pads.
struct PinWindow {
  double lo = 0;
  Side side = SIDE_NONE;
  double hi = 0;
  bool operator==(const PinWindow&) const = default;
};
// By side, then by lower end.
void channel_order(std::vector<PinWindow>& windows);

// Part indices by depth, deepest first; equal depths keep their order.
void cluster_depth_order(std::span<const std::size_t> depth, std::vector<std::size_t>& parts);

// Indices ordered by their coordinate (total order), then by index.
void row_axis_order(std::span<const double> coordinate, std::vector<std::size_t>& indices);

// Unit indices by area descending (total order), equal areas by index.
// Pin planning: signals by their candidate count ascending, then index.
void fewest_candidates_first(std::span<const std::size_t> counts, std::vector<std::size_t>& signals);
// One signal's candidates by summed distance ascending, then index.
void cheapest_candidate_first(std::span<const double> costs, std::vector<std::size_t>& candidates);
void largest_unit_first(std::span<const PlaceUnit> units, std::vector<std::size_t>& indices);
// P, then Q, then the entries of R that Q does not hold, each in its order.
std::vector<std::size_t> second_pass_order(std::span<const std::size_t> p, std::span<const std::size_t> q,
                                           std::span<const std::size_t> r);

// The parts in no unit, and of each unit the first listed part it holds.
std::vector<std::size_t> one_part_per_unit(std::span<const std::size_t> parts,
                                           std::span<const std::optional<std::size_t>> unit_of_part);

// The signal nets of the part's pads, in pad order, on which part c also has a pad (a net
// once per such pad).
std::vector<std::size_t> shared_signal_nets(const PlaceModel& model, std::size_t part, std::size_t c);
// How many distinct nets that is.
std::size_t shared_signal_net_count(const PlaceModel& model, std::size_t part, std::size_t c);

}  // namespace kv_place
