// Records and free functions the rule-check families share beside the
// context's own queries: an interface of a fitted part resolved to its pins,
// a pin's absolute maximum under a caller's way of finding supply voltages,
// the ground and line pins of a part, and the small text tests the part,
// surge and brief checks run inside their loops.
//
//   auto max = pin_absolute_max(part, "7", nominal_voltage_resolver(ctx, c));
//   auto [ground, lines] = split_ground_pins(ctx.expansion.components[c], 0, n);
//   trim_to_alphanumeric("(12V),");  // "12V"
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-circuit/expand.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-library/forms.hpp"
#include "kv-library/interface.hpp"
#include "kv-library/part.hpp"

namespace kv_circuit {

struct ErcContext;

// The pins of one signal of an interface, as positions in its part's package.
using SignalPins = std::span<const std::size_t>;

// One signal of an interface record and its pins: views of what the record's
// shape (or, for pins the build assigned, the record) holds.
struct ErcSignal {
  const std::string& name;
  SignalPins pins;
};

// One interface of one fitted component, its signals resolved to pins.
// Every component of one library part and package shares the lists its
// signals are read from, so a record is a few texts and views rather than a
// list per signal. A record is read while its context lives, and its views
// may point into the record itself, so it moves but is never copied.
struct ErcInterface {
  ErcInterface() = default;
  ErcInterface(ErcInterface&&) = default;
  ErcInterface& operator=(ErcInterface&&) = default;
  ErcInterface(const ErcInterface&) = delete;
  ErcInterface& operator=(const ErcInterface&) = delete;

  std::string role;
  // The name the design reaches it by: the exporting block port, else
  // "{component path}.{interface id}".
  std::string name;
  // Declared signals with at least one pin, in the byte order of their keys;
  // each under the type's own name of the signal when the type knows the key.
  std::span<const ErcSignal> signals;
  const kv_library::InterfaceType* type = nullptr;
  std::size_t component = 0;
  std::size_t interface = 0;  // position in the library part's interface list

  // The pins of the first signal of exactly that name (no aliases, case
  // counts); null when none has it.
  const SignalPins* signal_pins(std::string_view name) const;

  // What the views above read when the shared lists don't hold it: the
  // signals and pins of a pin-muxed interface, which the build assigned to
  // this component.
  std::vector<ErcSignal> own_signals;
  std::vector<std::size_t> own_pins;
};

// A supply pin reference of the part under check to that pin's voltage.
using VoltageResolver = std::function<std::optional<double>(std::string_view)>;

// The lowest absolute maximum the part allows on the pin whose number is
// exactly `number` (names are not tried). An entry applies when one of its
// references names that pin; relative bounds ask the resolver; entries that
// do not resolve are passed over. A maximum that is not finite never counts.
std::optional<double> pin_absolute_max(const kv_library::Part& part, std::string_view number,
                                       const VoltageResolver& resolve);
// The positions in part.absolute_maximum of the entries with a maximum that
// apply to the pin of that number, in entry order; none without such a pin.
// pin_absolute_max is the lowest finite bound among them.
std::vector<std::uint32_t> max_limits_of_pin(const kv_library::Part& part,
                                             std::string_view number);

// Whether an entry naming the pin numbered `number` gives its maximum as a
// plain voltage, alone or within a list; relative bounds don't count.
bool pin_has_fixed_max(const kv_library::Part& part, std::string_view number);

// The resolvers the checks pass to pin_absolute_max, each for supply pins of
// the component under check.
// The nominal voltage of the net of the first pin the reference names that
// has one (bus checks, supply-voltage check, the I/O-supply test).
VoltageResolver nominal_voltage_resolver(const ErcContext& context, std::size_t component);
// The upper end of the pin's net range, else its nominal voltage, over the
// connected pins the reference names, first answer wins (voltage-range step).
VoltageResolver range_max_resolver(const ErcContext& context, std::size_t component);
// `volts` when a pin the reference names lies on one of `nets`, else the
// nominal resolver's answer (the brief check's assumed supply).
VoltageResolver assumed_voltage_resolver(const ErcContext& context, std::size_t component,
                                         std::set<std::size_t> nets, double volts);
// Never a voltage: only fixed maxima count (surge clamp, power budget).
VoltageResolver no_voltage_resolver();

// The pins in [first, end) whose names mean ground, and the others; both
// ascending.
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> split_ground_pins(
    const ExpandedPart& component, std::size_t first, std::size_t end);

// The next entry from `position` whose global pin lies on exactly `net`;
// `position` moves past it. Entries without a pin or on no net are skipped.
template <class Item>
const std::pair<std::optional<std::size_t>, Item>* next_member_on_net(
    std::size_t& position, std::span<const std::pair<std::optional<std::size_t>, Item>> entries,
    const Netlist& netlist, std::size_t net) {
  while (position < entries.size()) {
    const auto& entry = entries[position++];
    if (entry.first && netlist.terminal_net[*entry.first] == net) return &entry;
  }
  return nullptr;
}

// The pin is on a net with at least one pull-up resistor.
bool pin_has_pull_up(const ErcContext& context, std::size_t component, std::size_t pin);
// The pin is on a net that is not ground and has a known voltage above 0 V.
bool pin_on_powered_net(const ErcContext& context, std::size_t component, std::size_t pin);
// " ({pin} + {plus} V)" when the bound is relative to a pin of the component
// whose voltage plus the offset is within 1e-6 V of `limit`; else none.
std::optional<std::string> relative_limit_text(const ErcContext& context, std::size_t component,
                                               const kv_library::LimitBound& bound, double limit);

// The text, its ASCII small letters raised, begins with the prefix.
bool starts_with_uppercase(std::string_view text, std::string_view prefix);
// Without leading and trailing characters that are neither Unicode letters
// nor numbers.
std::string_view trim_to_alphanumeric(std::string_view text);
// As trim_to_alphanumeric, "+" and "-" also kept at the ends.
std::string_view trim_to_signed_alphanumeric(std::string_view text);

// The positions in power.links of the supply links that touch the net, in
// link order, each once: a walk over the supply links steps from a net to
// its own, not past every link of the board. Made on the context's first
// asking and shared by its copies.
std::span<const std::size_t> net_supply_links(const ErcContext& context, std::size_t net);

}  // namespace kv_circuit
