// Pin multiplexing: the design's pin map checked against the parts' pin
// functions, half-duplex lines, and the automatic choice of pins (by the
// placer's pin planner when the build has one) for the interface signals the
// pin map leaves open. Assigned pins are joined to their signals' links.
//
//   auto assignments = kv_circuit::check_pinmux(builder, design, planner, findings);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-circuit/netlist.hpp"

namespace kv_circuit {

struct PlanCandidate {
  std::string number;
  std::string name;
};
struct PlanPeer {
  std::string part;
  std::string number;
};
struct PlanSignal {
  std::string signal;
  std::string function;
  std::vector<PlanCandidate> candidates;
  std::vector<PlanPeer> peers;
};
struct PinPlanRequest {
  std::string part;
  std::string interface;
  std::string peripheral;
  std::vector<PlanSignal> signals;
};

// Proposes microcontroller pins for interface signals: index i of the answer
// picks a candidate of signal i.
class PinPlanner {
 public:
  virtual ~PinPlanner() = default;
  virtual std::optional<std::vector<std::size_t>> plan(const PinPlanRequest& request) const = 0;
};

struct MuxAssignment {
  std::string interface;  // the interface label
  std::string signal;
  std::string function;
  std::size_t component = 0;
  std::size_t interface_index = 0;
  std::size_t pin = 0;
  AssignmentSource source = AssignmentSource::pinmux;
};

std::vector<MuxAssignment> check_pinmux(NetlistBuilder& builder, const kv_model::Design& design,
                                        const PinPlanner* planner, Findings& findings);

// Pin assignments by part, interface (bytes), then pin number (natural order).
void order_pin_assignments(std::vector<PinAssignment>& list);

// One pin per candidate list, none repeated nor fixed: the tightest span, then
// the smallest sum, by exhaustive search while the combinations are at most
// 20,000; else greedily around the running mean. None when no choice is complete.
std::optional<std::vector<std::size_t>> choose_pins(
    const std::vector<std::vector<std::size_t>>& candidates, const std::vector<std::size_t>& fixed);

// (signal, the part's function name) of a part interface, in the signal order
// of its definition.
std::vector<std::pair<std::string, std::string>> order_signals_by_definition(const Expansion& ex,
                                                                             std::size_t component,
                                                                             std::size_t interface);

}  // namespace kv_circuit
