#include "kv-circuit/erc/shared.hpp"

#include <algorithm>
#include <stdexcept>

#include "kv-circuit/erc/index.hpp"
#include "kv-circuit/erc/order.hpp"

namespace kv_circuit {

std::vector<std::size_t> pins_named_by_refs(const ExpandedPart& part,
                                            std::span<const std::string> refs) {
  std::vector<std::size_t> out;
  for (const std::string& ref : refs) {
    const std::vector<std::size_t> hit = part.pins_named(ref);
    out.insert(out.end(), hit.begin(), hit.end());
  }
  return out;
}

std::vector<std::string> component_paths(const ErcContext& ctx,
                                         std::span<const std::size_t> components) {
  std::vector<std::string> out;
  out.reserve(components.size());
  for (std::size_t c : components) out.push_back(ctx.expansion.components.at(c).path);
  return out;
}

std::vector<std::string> quoted_component_paths(const ErcContext& ctx,
                                                std::span<const std::size_t> components) {
  std::vector<std::string> out;
  out.reserve(components.size());
  for (std::size_t c : components) out.push_back("`" + ctx.expansion.components.at(c).path + "`");
  return out;
}

std::vector<std::string_view> net_names(const ErcContext& ctx, std::span<const std::size_t> nets) {
  std::vector<std::string_view> out;
  out.reserve(nets.size());
  for (std::size_t n : nets) out.push_back(ctx.netlist.nets.at(n).name);
  return out;
}

std::vector<TwoPinLink> collect_two_pin_links(
    const Expansion& ex, const Netlist& netlist,
    std::span<const std::pair<std::size_t, std::size_t>> members) {
  return links_where(members,
                     [&](std::size_t c, std::size_t pin, std::optional<std::size_t>& other) {
                       return two_pin_link_end(ex, netlist, c, pin, other);
                     });
}

std::vector<CapacitorLink> ground_capacitors(const Expansion& ex, const PowerAnalysis& power,
                                             std::span<const TwoPinLink> links) {
  std::vector<CapacitorLink> out;
  out.reserve(links.size());
  for (const TwoPinLink& l : links) {
    if (const auto farads = ground_capacitance(ex, power, l.part, l.other)) {
      out.push_back({l.part, *farads});
    }
  }
  return out;
}

const std::vector<ErcInterface>& collect_interfaces(const ErcContext& ctx) {
  return ctx.index().interfaces;
}

const ErcInterface* listed_interface_use(const ErcContext& ctx, std::size_t component,
                                         std::size_t interface) {
  const std::vector<ErcInterface>& list = ctx.index().interfaces;
  const std::pair<std::size_t, std::size_t> key{component, interface};
  const auto at =
      std::lower_bound(list.begin(), list.end(), key, [](const ErcInterface& r, const auto& k) {
        return std::pair<std::size_t, std::size_t>{r.component, r.interface} < k;
      });
  if (at == list.end() || at->component != component || at->interface != interface) {
    return nullptr;
  }
  return &*at;
}

std::vector<double> positive_voltages(const PowerAnalysis& power,
                                      const std::set<std::size_t>& nets) {
  std::vector<double> out;
  for (std::size_t n : nets) {
    if (const auto& v = power.voltage.at(n); v && *v > 0) out.push_back(*v);
  }
  return out;
}

std::vector<std::string> string_set_to_vec_circuit(const std::set<std::string>& set) {
  return {set.begin(), set.end()};
}

std::vector<std::size_t> index_set_into_vec_circuit(std::set<std::size_t>&& set) {
  std::vector<std::size_t> out(set.begin(), set.end());
  set.clear();
  return out;
}

std::vector<std::size_t> index_set_to_vec_circuit(const std::set<std::size_t>& set) {
  return {set.begin(), set.end()};
}

std::vector<std::size_t> assigned_pins(std::span<const MuxAssignment> assignments,
                                       std::size_t owner, std::size_t interface,
                                       std::string_view signal) {
  std::vector<std::size_t> out;
  for (const MuxAssignment& a : assignments) {
    if (a.component == owner && a.interface_index == interface && a.signal == signal) {
      out.push_back(a.pin);
    }
  }
  return out;
}

void pin_index_out_of_range() {
  throw std::out_of_range("a pin index lies within its part's package");
}

std::vector<std::size_t> component_pin_nets(const ErcContext& ctx, std::size_t component,
                                            std::span<const std::size_t> pins) {
  std::vector<std::size_t> out;
  for_each_pin_net(ctx, component, pins, [&](std::size_t n) { out.push_back(n); });
  return out;
}

std::vector<std::size_t> collect_sorted_bus_nets(const ErcContext& ctx, std::size_t owner,
                                                 std::span<const std::size_t> pins) {
  return index_set(component_pin_nets(ctx, owner, pins));
}

}  // namespace kv_circuit
