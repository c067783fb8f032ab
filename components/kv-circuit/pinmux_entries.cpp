#include "kv-circuit/pinmux_entries.hpp"

#include <algorithm>

#include "kv-circuit/expand.hpp"
#include "kv-library/pin.hpp"

namespace kv_circuit {

std::string pin_label(std::span<const kv_library::Pin> pins, std::size_t pin) {
  const auto same = std::count_if(
      pins.begin(), pins.end(), [&](const kv_library::Pin& p) { return p.name == pins[pin].name; });
  return same == 1 ? pins[pin].name : "#" + pins[pin].number;
}

kv_json::Object pinmux_fix_entries(std::span<const MuxAssignment> plan, std::size_t component,
                                   std::size_t interface_index, const PlanPins& pins_of) {
  kv_json::Object out;
  for (const MuxAssignment& a : plan)
    if (a.component == component && a.interface_index == interface_index)
      out.insert(a.signal, kv_json::Value(pin_label(pins_of(a.component), a.pin)));
  return out;
}

std::vector<std::size_t> planned_pin_choices(std::span<const std::vector<std::size_t>> options,
                                             std::span<const std::size_t> indices) {
  const std::size_t n = std::min(options.size(), indices.size());
  std::vector<std::size_t> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(options[i][indices[i]]);
  return out;
}

AssignedPin assignment_pin_index(const MuxAssignment& a, std::span<const ExpandedPart> components) {
  return {a.interface, a.component, a.interface_index,
          components[a.component].first_terminal + a.pin};
}

}  // namespace kv_circuit
