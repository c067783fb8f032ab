// Trimming the field side of an isolation barrier to the parts and nets that
// belong to it alone.
//
//   prune_isolation_field_parts(field, barrier);
//   prune_isolation_field_nets(field_nets, field, barrier, netlist, ex.components);
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "kv-circuit/expand.hpp"
#include "kv-circuit/netlist.hpp"

namespace kv_circuit {

// Drops from the field parts every part that is also a barrier part.
void prune_isolation_field_parts(std::set<std::size_t>& field,
                                 const std::set<std::size_t>& barrier);

// Drops every field net that reaches a fitted part outside both sets.
void prune_isolation_field_nets(std::set<std::size_t>& nets, const std::set<std::size_t>& field,
                                const std::set<std::size_t>& barrier, const Netlist& netlist,
                                const std::vector<ExpandedPart>& components);

}  // namespace kv_circuit
