// Pin planning: where every pad will be once a placement is applied, and the planner the
// circuit build asks which of a part's candidate pins each open interface signal takes,
// preferring pins near the parts the signal talks to and wires that do not cross.
//
//   PlacedPinPlanner planner(plan_pins(board, outcome.rows));
//   kv_circuit::Circuit circuit = kv_circuit::build_circuit(design, library, &planner);
//
// Lengths are millimetres; names and pad numbers compare byte for byte.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kv-circuit/pinmux.hpp"
#include "kv-place/geom.hpp"
#include "kv-place/report.hpp"

namespace kv_board {
struct BuiltBoard;
}

namespace kv_place {

// (part name, pad number).
using PinKey = std::pair<std::string, std::string>;
// The mean position of the part's pads that carry the number.
using PinPositions = std::map<PinKey, Pt>;

struct PointSum {
  double x = 0;
  double y = 0;
  double count = 0;
};
struct PointMean {
  PinKey key;
  Pt mean;
  bool operator==(const PointMean&) const = default;
};
// Each key's mean, in key order; the map is consumed.
std::vector<PointMean> point_means(std::map<PinKey, PointSum>&& sums);

// Per entry in [first, last): for each of its candidate positions, the sum of the
// distances to the entry's targets (0 without targets).
std::vector<std::vector<double>> candidate_distance_sums(std::size_t first, std::size_t last,
                                                         std::span<const std::vector<Pt>> candidates,
                                                         std::span<const std::vector<Pt>> targets);
// Per signal, its candidates' names in candidate order.
std::vector<std::vector<std::string>> candidate_names(std::span<const kv_circuit::PlanSignal> signals);

// Pad positions with the rows applied (the last row of a name wins); parts without a row
// keep their board places when placed, else are left out.
PinPositions plan_pins(const kv_board::BuiltBoard& board, std::span<const PlacementRow> placement);

// Wires t1-p1 and t2-p2 cross: each pair of ends strictly on both sides of the other's
// line. Touching or collinear wires do not.
bool wires_cross(Pt t1, Pt p1, Pt t2, Pt p2);

// The chosen candidate of every signal, or none when a candidate has no position, no
// signal has a target, or no complete choice without a repeated pin exists.
std::optional<std::vector<std::size_t>> choose_pins(const PinPositions& positions,
                                                    const kv_circuit::PinPlanRequest& request);

// The planner over a placed board's pad positions.
class PlacedPinPlanner final : public kv_circuit::PinPlanner {
 public:
  explicit PlacedPinPlanner(PinPositions positions) : positions_(std::move(positions)) {}
  std::optional<std::vector<std::size_t>> plan(const kv_circuit::PinPlanRequest& request) const override {
    return choose_pins(positions_, request);
  }
  const PinPositions& positions() const { return positions_; }

 private:
  PinPositions positions_;
};

// ---- the search, exposed for its tests ----

struct PinSearch {
  // Per row: candidate positions, pad numbers, costs; the mean target when the row has one.
  std::vector<std::vector<Pt>> points;
  std::vector<std::vector<std::string>> numbers;
  std::vector<std::vector<double>> costs;
  std::vector<std::optional<Pt>> targets;
};
// Σ cost + 3 per crossing pair of wires.
double assignment_total(const PinSearch& search, std::span<const std::size_t> choice);
// Depth first over rows in order, candidates by ascending cost, bounded by the best total.
std::optional<std::vector<std::size_t>> search_pins(const PinSearch& search);
// Fewest candidates first, then swaps while a pass improves by more than 1e-9.
std::optional<std::vector<std::size_t>> heuristic_pins(const PinSearch& search);
// Whether the exhaustive search runs: the product of max(candidates, 1) within 20,000.
bool pins_exhaustive(const PinSearch& search);

}  // namespace kv_place
