// The pin-map entries that the pin-mux check's "Keep these pins" fix writes for
// one interface, how a pin is named in a pin map, and a chosen pin's index
// among all the circuit's pins.
//
//   pin_label(pins, 3) == "GPIO2"   // the only pin of that name
//   pin_label(pins, 7) == "#8"      // a second pin named GND
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-circuit/pinmux.hpp"
#include "kv-json/value.hpp"

namespace kv_library {
struct Pin;
}

namespace kv_circuit {

// A pin by its name when no other pin of the part shares it, else "#" and its
// number.
std::string pin_label(std::span<const kv_library::Pin> pins, std::size_t pin);

// The pins of a component of the plan, by the component's index.
using PlanPins = std::function<std::span<const kv_library::Pin>(std::size_t component)>;

// Signal name to pin label for every plan entry of the interface (the
// component and its interface index), in plan
// order; a signal met again keeps its first place and takes the later pin.
kv_json::Object pinmux_fix_entries(std::span<const MuxAssignment> plan, std::size_t component,
                                   std::size_t interface_index, const PlanPins& pins_of);

struct ExpandedPart;

// The planner's choice for each pin-mux request: request i takes the option at
// the planner's i-th index, requests and indices paired up to the shorter
// list. The check has validated every index against its options.
std::vector<std::size_t> planned_pin_choices(std::span<const std::vector<std::size_t>> options,
                                             std::span<const std::size_t> indices);

// A chosen pin with its index among the pins of every component, in component
// order.
struct AssignedPin {
  std::string interface;
  std::size_t component = 0;
  std::size_t interface_index = 0;
  std::size_t pin = 0;  // circuit-wide
  bool operator==(const AssignedPin&) const = default;
};

// The pin-mux step makes assignments of existing components only.
AssignedPin assignment_pin_index(const MuxAssignment& assignment,
                                 std::span<const ExpandedPart> components);

}  // namespace kv_circuit
