// Pin multiplexing: the placer's pin planner as the circuit build sees it,
// and the check that gives the signals of peripheral interfaces their pins.
#pragma once

#include <optional>
#include <string>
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

}  // namespace kv_circuit
