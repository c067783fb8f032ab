// The part family of the rule check, run first: every fitted part's datasheet
// checks through the rule engine, parts and blocks whose library data is not
// verified, the load capacitance of crystals and the CC pull-downs of USB-C
// sinks.
//
//   check_parts(context, findings);
//   check_part_rules(context, component, check, findings);  // one datasheet check
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/report.hpp"
#include "kv-library/checks.hpp"

namespace kv_circuit {

// What a rule kind reports when its rule does not hold: text appended to the
// check's message, the pins the finding points at, and its own fix (none: the
// engine asks the assistant).
struct RuleViolation {
  std::string detail;
  std::vector<std::size_t> pins;
  std::optional<Fix> fix;
};

// Applies one datasheet check to one component: at most one "erc.check"
// finding (a crystal rule may add "erc.crystal.resistor" before it).
void check_part_rules(const ErcContext& context, std::size_t component,
                      const kv_library::Check& check, Findings& findings);

// The component's pins the names select, in name order and then pin order,
// each once.
std::vector<std::size_t> component_pins_named(const Expansion& expansion, std::size_t component,
                                              std::span<const std::string> names);
std::vector<std::size_t> component_pins_named(const Expansion& expansion, std::size_t component,
                                              std::span<const std::string_view> names);

// The datasheet rule kinds checked in a file of their own. The pull's value comes in
// read already (ohms of `value`, none when absent or unreadable).
std::optional<RuleViolation> check_pull_rule(const ErcContext& context, std::size_t component,
                                             std::span<const std::size_t> pins,
                                             kv_library::PullDirection direction,
                                             const std::optional<std::string>& value,
                                             std::optional<double> ohms,
                                             kv_library::Severity severity);
std::optional<RuleViolation> check_filtered(const ErcContext& context, std::size_t component,
                                            std::span<const std::size_t> pins,
                                            std::span<const std::size_t> from);

// The text, or the text with "_2", "_3", ... when a net of the netlist or a
// named net of the design has that name, ASCII case aside.
std::string unique_net_name(const Netlist& netlist, std::string_view text);

// The new capacitor's {"part", "value", "package"} for a net: the rule's own
// value in 0402 when stock allows, else the nearest stock capacitor rated for
// the net, else the rule's value in 0402.
kv_json::Object capacitor_part_for_net(const ErcContext& context, std::size_t net, double farads,
                                       std::string_view value_text);

// A crystal's two resonator pins: the library's terminals when two resolve,
// else every pin not named as ground.
std::vector<std::size_t> crystal_terminals(const ErcContext& context, std::size_t component);

// The load on one crystal pin: the capacitors to ground on its net and the
// built-in load an oscillator chip declares for its own pin there.
struct PinLoad {
  std::vector<std::size_t> capacitors;
  double total = 0;     // farads
  double built_in = 0;  // farads
};
std::optional<PinLoad> crystal_pin_load(const ErcContext& context, std::size_t component,
                                        std::size_t pin);

// An LED path (at most two parts, entered at the given LED pin) from a net to
// the target rail: ground, or with `to_supply` any supply.
struct StrapLoad {
  std::vector<std::size_t> path;
  std::size_t end = 0;
};
void strap_load_paths(const ErcContext& context, std::size_t net, bool to_supply,
                      std::string_view entry, std::vector<std::size_t>& path,
                      std::vector<StrapLoad>& found);

// The nearest E12 value on a log scale, the smaller on a tie.
double round_e12(double value);

}  // namespace kv_circuit
