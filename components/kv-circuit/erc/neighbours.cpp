// Resistor queries over a net's two-pin neighbours that the pin, bus and
// datasheet-rule families add to the context's own: pull-downs, and pull-ups
// that count a supply still to come through an open supply-input port.
#include "kv-circuit/erc/context.hpp"

namespace kv_circuit {

std::vector<ResistorLink> ErcContext::pull_downs(std::size_t net) const {
  return resistors_to(net, [&](std::size_t n) { return static_cast<bool>(power.ground[n]); });
}

std::vector<ResistorLink> ErcContext::pull_ups_or_ports(std::size_t net) const {
  return resistors_to(
      net, [&](std::size_t n) { return net_is_supply(n) || fed_from_power_port(n, true); });
}

std::vector<ResistorLink> ErcContext::bias_resistors(std::size_t net, bool to_ground) const {
  return to_ground ? pull_downs(net) : pull_ups_or_ports(net);
}

}  // namespace kv_circuit
