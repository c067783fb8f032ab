// Decoupling: which capacitors join each active part's supply nets to ground
// (the circuit report lists them), and the check that warns when a supply pin
// group has none, proposing a 100 nF capacitor at the pin.
//
//   for (const DecouplingGroup& g : decoupling_groups(ex, netlist, power)) ...;
//   check_decoupling(context, findings);
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/report.hpp"

namespace kv_circuit {

// A capacitor from a supply net to ground as the analysis holds it.
struct DecouplingCandidate {
  std::optional<double> farads;
  std::size_t part = 0;
  bool local = true;
  friend bool operator==(const DecouplingCandidate&, const DecouplingCandidate&) = default;
};

// One active component's power-in pins on one supply net.
struct DecouplingGroup {
  std::vector<std::size_t> pins;  // in pin order
  std::vector<DecouplingCandidate> capacitors;
  std::size_t component = 0;
  std::size_t net = 0;
  friend bool operator==(const DecouplingGroup&, const DecouplingGroup&) = default;
};

// A fitted two-pin capacitor on the member whose other pin is on ground.
std::optional<DecouplingCandidate> decoupling_capacitor_at(
    const Expansion& expansion, const Netlist& netlist, const PowerAnalysis& power,
    std::pair<std::size_t, std::size_t> member);

// The capacitors of a supply net in member order, each marked local.
std::vector<DecouplingCandidate> decoupling_capacitors(
    const Expansion& expansion, const Netlist& netlist, const PowerAnalysis& power,
    const std::vector<std::pair<std::size_t, std::size_t>>& members);

// Groups in component order, then in the order of each net's first pin; the
// small capacitors of each group are marked local.
std::vector<DecouplingGroup> decoupling_groups(const Expansion& expansion, const Netlist& netlist,
                                               const PowerAnalysis& power);

// The report's texts of a group: its pins' numbers, its capacitors' paths.
std::vector<std::string> decoupled_pin_numbers(const std::vector<std::size_t>& pins,
                                               const ExpandedPart& ic);
std::vector<DecouplingCapacitor> decoupled_capacitor_entries(
    const std::vector<DecouplingCandidate>& capacitors, const Expansion& expansion);

// The groups as the circuit report writes them.
std::vector<Decoupled> decoupled_entries(const Expansion& expansion, const Netlist& netlist,
                                         const PowerAnalysis& power);

// The pins the part's own capacitor rules name.
std::set<std::size_t> capacitor_rule_pins(const ErcContext& context, std::size_t component);

}  // namespace kv_circuit
