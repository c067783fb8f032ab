// The small questions every rule family and the circuit build put to the
// expanded circuit, answered once so that every family gets the same answers
// in the same order: the pins several references name, the paths of parts and
// the names of nets, the capacitors among a net's two-pin links, the positive
// voltages of a set of nets, the pins pin multiplexing gave an interface
// signal, and the nets a part's pins are on.
//
//   auto nets = collect_sorted_bus_nets(ctx, use_owner, signal_pins);  // ascending, once each
//   for (const CapacitorLink& c : ground_capacitors(ctx, collect_two_pin_links(ctx, members)))
//
// The single-reference form is `pins_named` (expand.hpp); the two-pin links
// of a whole net are `collect_two_pin_links(ex, netlist, net)` (context.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/queries.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-circuit/pinmux.hpp"
#include "kv-circuit/power.hpp"

namespace kv_circuit {

// The pins each reference names, concatenated in reference order (a pin named
// twice is listed twice); empty for a part without a package.
std::vector<std::size_t> pins_named_by_refs(const ExpandedPart& part,
                                            std::span<const std::string> refs);

std::vector<std::string> component_paths(const ErcContext& ctx,
                                         std::span<const std::size_t> components);
// As component_paths, each path between backquotes.
std::vector<std::string> quoted_component_paths(const ErcContext& ctx,
                                                std::span<const std::size_t> components);
std::vector<std::string_view> net_names(const ErcContext& ctx, std::span<const std::size_t> nets);

// Whether the member (component c, pin) lies on a fitted two-pin part; if so
// `other` is the net of the part's other pin (none when that pin is on no
// net). A member that names no component throws std::out_of_range.
[[gnu::always_inline]] inline bool two_pin_link_end(const Expansion& ex, const Netlist& netlist,
                                                    std::size_t c, std::size_t pin,
                                                    std::optional<std::size_t>& other) {
  if (c >= ex.components.size()) (void)ex.components.at(c);  // throws, as the member is no part
  if (pin > 1) return false;
  const ExpandedPart& comp = ex.components[c];
  if (!comp.package || comp.package->pins.size() != 2 || !comp.fitted()) return false;
  // The net of the other pin, as pin_net finds it.
  const auto& terminals = netlist.terminal_net;
  const std::size_t t = comp.first_terminal + (1 - pin);
  other = t < terminals.size() ? terminals[t] : std::nullopt;
  return true;
}

// The members, in their order, for which end(c, pin, other) finds a two-pin
// link, each with the net it gives for the part's other pin. The list is
// sized once, at its first link, to the members still to come: one
// allocation a net, none for a net without a two-pin part. The other end is
// read straight into the link: g++ otherwise moves a separate optional
// through the stack for every link.
template <class End>
std::vector<TwoPinLink> links_where(std::span<const std::pair<std::size_t, std::size_t>> members,
                                    End&& end) {
  std::vector<TwoPinLink> out;
  for (std::size_t k = 0, members_end = members.size(); k < members_end; ++k) {
    const auto [c, pin] = members[k];
    TwoPinLink link{c, pin, std::nullopt};
    if (!end(c, pin, link.other)) continue;
    if (out.empty()) out.reserve(members_end - k);
    out.push_back(link);
  }
  return out;
}

// The members, in their order, that lie on fitted two-pin parts, each with the
// net of the part's other pin (none when that pin is on no net).
std::vector<TwoPinLink> collect_two_pin_links(
    const Expansion& ex, const Netlist& netlist,
    std::span<const std::pair<std::size_t, std::size_t>> members);
inline std::vector<TwoPinLink> collect_two_pin_links(
    const ErcContext& ctx, std::span<const std::pair<std::size_t, std::size_t>> members) {
  return collect_two_pin_links(ctx.expansion, ctx.netlist, members);
}
// The capacitance in farads of a part on a package of two pins when it is a
// capacitor and its other pin is on a ground net; none otherwise.
[[gnu::always_inline]] inline std::optional<double> two_pin_ground_capacitance(
    const ExpandedPart& c, const PowerAnalysis& power, const std::optional<std::size_t>& other) {
  if (!c.parsed || c.parsed->quantity != kv_model::Quantity::Capacitance) return std::nullopt;
  if (!other || !power.ground.at(*other)) return std::nullopt;
  return c.parsed->value;
}
// As two_pin_ground_capacitance for a link's part, none unless the part has
// a package of two pins. A part that is no component throws
// std::out_of_range.
[[gnu::always_inline]] inline std::optional<double> ground_capacitance(
    const Expansion& ex, const PowerAnalysis& power, std::size_t part,
    const std::optional<std::size_t>& other) {
  const ExpandedPart& c = ex.components.at(part);
  if (!c.package || c.package->pins.size() != 2) return std::nullopt;
  return two_pin_ground_capacitance(c, power, other);
}

// The links whose part has a capacitance and whose other pin is on a ground
// net, in link order, with the capacitance in farads. The links are only
// read: a net's listed links are handed over in place, not copied.
std::vector<CapacitorLink> ground_capacitors(const Expansion& ex, const PowerAnalysis& power,
                                             std::span<const TwoPinLink> links);
inline std::vector<CapacitorLink> ground_capacitors(const ErcContext& ctx,
                                                    std::span<const TwoPinLink> links) {
  return ground_capacitors(ctx.expansion, ctx.power, links);
}

// Capacitances in [least, most] farads, `count` of them.
struct CapacitorsWanted {
  double least;
  double most;
  std::size_t count;
};
// ErcContext::ground_capacitors(net) read on from the net's member at place
// `from`, appending to `out` and counting into `have` those wanted, until
// `have` reaches the count: a caller that needs only a few of a rail's
// capacitors stops there, and picks up the walk where it stopped. Gives the
// place of the next member to read, the member count once all are read.
std::size_t read_ground_capacitors(const ErcContext& ctx, std::size_t net, std::size_t from,
                                   std::vector<CapacitorLink>& out, const CapacitorsWanted& wanted,
                                   std::size_t& have);

// Every interface use of the fitted parts (ErcContext::interface_use), by
// component, then by the interface's place on its library part; made once per
// context.
const std::vector<ErcInterface>& collect_interfaces(const ErcContext& ctx);
// ErcContext::interface_use(component, interface) read from that list instead
// of made again: null where interface_use gives none.
const ErcInterface* listed_interface_use(const ErcContext& ctx, std::size_t component,
                                         std::size_t interface);

// The voltages above 0 V of the nets, in the set's ascending order.
std::vector<double> positive_voltages(const PowerAnalysis& power,
                                      const std::set<std::size_t>& nets);

// Ordered sets as lists, ascending.
std::vector<std::string> string_set_to_vec_circuit(const std::set<std::string>& set);
std::vector<std::size_t> index_set_into_vec_circuit(std::set<std::size_t>&& set);
std::vector<std::size_t> index_set_to_vec_circuit(const std::set<std::size_t>& set);

// The pins pin multiplexing gave that owner's interface for that signal
// (compared exactly), in assignment order.
std::vector<std::size_t> assigned_pins(std::span<const MuxAssignment> assignments,
                                       std::size_t owner, std::size_t interface,
                                       std::string_view signal);

// A pin index past its part's package: a fault of the caller.
[[noreturn]] void pin_index_out_of_range();

// f(net) for the net of each listed pin in pin order, as component_pin_nets
// lists them, for a caller that only looks at each once.
template <class F>
void for_each_pin_net(const ErcContext& ctx, std::size_t component,
                      std::span<const std::size_t> pins, F&& f) {
  const std::size_t count = ctx.expansion.components.at(component).pins().size();
  for (std::size_t p : pins) {
    if (p >= count) pin_index_out_of_range();
    if (auto n = pin_net(ctx.expansion, ctx.netlist, component, p)) f(*n);
  }
}

// The nets of the listed pins in pin order; pins on no net give nothing and
// repeats stay.
std::vector<std::size_t> component_pin_nets(const ErcContext& ctx, std::size_t component,
                                            std::span<const std::size_t> pins);

// The nets of the owner's listed pins as an ordered set: ascending, each once.
std::vector<std::size_t> collect_sorted_bus_nets(const ErcContext& ctx, std::size_t owner,
                                                 std::span<const std::size_t> pins);

}  // namespace kv_circuit
