#include "kv-circuit/isolation.hpp"

namespace kv_circuit {

void prune_isolation_field_parts(std::set<std::size_t>& field,
                                 const std::set<std::size_t>& barrier) {
  for (std::size_t b : barrier) field.erase(b);
}

void prune_isolation_field_nets(std::set<std::size_t>& nets, const std::set<std::size_t>& field,
                                const std::set<std::size_t>& barrier, const Netlist& netlist,
                                const std::vector<ExpandedPart>& components) {
  std::erase_if(nets, [&](std::size_t n) {
    for (const auto& [c, pin] : netlist.nets[n].members) {
      if (!components[c].fitted()) continue;
      if (!field.contains(c) && !barrier.contains(c)) return true;
    }
    return false;
  });
}

}  // namespace kv_circuit
