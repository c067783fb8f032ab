// Global placement: the first position of every placement unit, the seed of every start.
// Corner units are pinned at the board's corners and side middles, edge units held
// against their side, everything else placed by a quadratic wirelength solve (a sparse
// system per axis, Jacobi-preconditioned conjugate gradient) and spread over a region
// sized for the units' area by recursive bisection; each unit's arrangement is then
// improved greedily by half-perimeter wirelength, and the solve and the spreading run
// once more with pin-accurate offsets. No random numbers, no deadline.
//
//   State s(model, units);
//   std::vector<UnitPose> rows = global_place(s);   // one row per unit; flexible edge
//                                                   // units get their sides in s.unit_edges
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kv-place/order.hpp"
#include "kv-place/state.hpp"

namespace kv_place {

// Per unit, the fixed x and y of its origin (corner and edge holds).
struct UnitAnchors {
  std::optional<double> x;
  std::optional<double> y;
  bool operator==(const UnitAnchors&) const = default;
};

// The four sides ordered from the nearest to the farthest from the point, each with its
// distance in half-sizes of the box (ties in the order right, top, left, bottom).
std::array<std::pair<Side, double>, 4> nearest_edge(const Box& box, Pt p);

// The length a unit takes along a side: its first allowed choice's box, plus 1 mm.
double edge_length(const State& state, std::size_t unit, Side side);

// The first allowed choice of each unit of the range for its side (0 for no side or
// when none is allowed).
std::vector<std::size_t> first_choices(const State& state, std::size_t begin, std::size_t end);
// A unit's first allowed choice on a side.
std::size_t first_allowed_choice(const State& state, std::size_t unit, Side side);

// The box centre of each listed unit at its position and choice.
std::vector<Pt> unit_box_centres(const State& state, std::span<const std::size_t> choices,
                                 std::span<const Pt> positions, std::span<const std::size_t> units);
// (centre, unit, padded area) with the area margin of the part gap plus 0.8 mm.
std::vector<BisectionItem> unit_area_records(const State& state, std::span<const std::size_t> choices,
                                             std::span<const std::size_t> units,
                                             std::span<const Pt> centres);
// Pairs (a, b) of parts in different units (a part in no unit against one in a unit
// counts; two parts in no unit do not), in the order A then B; the cursor keeps its place.
struct CrossUnitCursor {
  std::size_t a = 0;
  std::size_t b = 0;
};
std::optional<std::pair<std::size_t, std::size_t>> next_cross_unit_pair(const State& state,
                                                                        std::span<const std::size_t> a,
                                                                        std::span<const std::size_t> b,
                                                                        CrossUnitCursor& cursor);
bool in_unit_list(std::span<const std::size_t> units, std::size_t unit);

// The origin of every unit minimising the weighted squared spring lengths of the nets
// and the near constraints, with a weak pull to the board centre.
std::vector<Pt> solve_placement(const State& state, std::span<const std::size_t> choices,
                                std::span<const UnitAnchors> anchors, bool pin_mode);

// A symmetric sparse system A x = b: diagonal plus off-diagonal row lists, and the
// cliques of large nets (every pair of their variables joined by -weight), which are
// multiplied out in time linear in their size.
struct SpringClique {
  std::vector<std::size_t> variables;  // distinct
  double weight = 0;
};
struct SparseSystem {
  std::vector<double> diagonal;
  std::vector<std::vector<std::pair<std::size_t, double>>> rows;
  std::vector<SpringClique> cliques;
  std::vector<double> rhs;
};
// Jacobi-preconditioned conjugate gradient to a relative residual of 1e-9 within
// max(4n, 50) iterations.
std::vector<double> solve_conjugate_gradient(const SparseSystem& system);

// Obstacles (fixed parts grown by half the gap) and the cut of a region at the fraction
// f of its free area.
double find_cut(std::span<const Box> obstacles, const Box& region, bool along_y, double f);
// Appends a target centre (unit, x, y) per item; reorders the items.
void bisect_units(std::span<BisectionItem> items, const Box& region, std::span<const Box> obstacles,
                  std::vector<std::pair<std::size_t, Pt>>& out);
// Moves the free units (anchored on neither axis) over a region of the board sized for
// their padded area at a density of 0.6, keeping their relative order.
void spread_units(const State& state, std::vector<Pt>& origins, std::span<const std::size_t> choices,
                  std::span<const UnitAnchors> anchors);

// The half-perimeter wirelength of the unit's nets with the unit at the candidate pose
// and every other unit at its row.
double unit_wirelength(const State& state, std::span<const UnitPose> rows, std::size_t unit,
                       const UnitPose& candidate);
// Two greedy passes over the units' choices, each kept only when it lowers the unit's
// wirelength by more than 1e-9; a new choice keeps the box centre (or stays flush with
// the unit's edge).
void improve_choices(const State& state, std::vector<UnitPose>& rows);

// One row per unit, in unit order; writes the sides of the flexible edge units.
std::vector<UnitPose> global_place(State& state);

}  // namespace kv_place
