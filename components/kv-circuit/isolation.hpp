// The isolation barriers of a circuit: where an isolating part (declared by a
// block, or an optocoupler, relay or current sensor standing alone) splits the
// board into a field side and a logic side, with the gap their copper keeps.
//
//   circuit.isolation = isolation_domains(ex, netlist, power);
//   prune_isolation_field_parts(field, barrier);
//   prune_isolation_field_nets(field_nets, field, barrier, netlist, ex.components);
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-circuit/power.hpp"

namespace kv_circuit {

// Drops from the field parts every part that is also a barrier part.
void prune_isolation_field_parts(std::set<std::size_t>& field,
                                 const std::set<std::size_t>& barrier);

// Drops every field net that reaches a fitted part outside both sets.
void prune_isolation_field_nets(std::set<std::size_t>& nets, const std::set<std::size_t>& field,
                                const std::set<std::size_t>& barrier, const Netlist& netlist,
                                const std::vector<ExpandedPart>& components);

// Every barrier of the circuit: those of blocks first, then the stand-alone
// isolators; empty when the circuit has none.
std::vector<Isolation> isolation_domains(const Expansion& ex, const Netlist& netlist,
                                         const PowerAnalysis& power);

// What a walk from one side of an isolating part met.
struct SideWalk {
  std::set<std::size_t> nets;
  std::set<std::size_t> parts;
  bool reaches_connector = false;
  bool touches_supply = false;
};

// Walks out from the given pins of the isolator through two-pin passives,
// stopping at grounds, supplies and connectors.
SideWalk walk_isolator_side(const Expansion& ex, const Netlist& netlist, const PowerAnalysis& power,
                            std::size_t isolator, std::span<const std::size_t> pins);

// (min x, min y, max x, max y) of a pad turned by its rotation.
using PadBox = std::array<double, 4>;

// The boxes of the pads whose number equals one of the pins' numbers, pins in
// order, pads in footprint order.
std::vector<PadBox> pad_boxes(const ExpandedPart& part, std::span<const std::size_t> pins);

// The smallest distance between a box of one list and one of the other; none
// when either list is empty.
std::optional<double> min_box_distance(std::span<const PadBox> a, std::span<const PadBox> b);

}  // namespace kv_circuit
