// The fixed orders in which the circuit and the rule check sort their lists:
// findings, pin assignments, legend pins, interface signals (two ways), name
// candidates, claimed voltages, programming routes, value measures, load
// currents, exposed pins, and ordered sets of indices and optional indices.
// Every one is a stable sort, so records whose keys compare equal keep the
// caller's order; floats compare by IEEE totalOrder on their bits, so a sort
// never meets an inconsistent comparison whatever NaNs or zeros it holds.
//
//   order_exposed_pins_by_limit(pins);             // the pin that takes least first
//   std::vector<std::size_t> nets = index_set(std::move(found));  // ascending, once each
//
// Five of the thirteen live beside their records and are declared there:
// order_findings (report.hpp), order_pin_assignments (pinmux.hpp),
// order_interface_signals for netlist signals (netlist.hpp),
// order_name_candidates (text.hpp) and order_claimed_voltages (power.hpp).
// This header includes them, so it gives all thirteen.
#pragma once

#include <algorithm>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-circuit/pinmux.hpp"
#include "kv-circuit/power.hpp"
#include "kv-circuit/report.hpp"
#include "kv-circuit/signal_order.hpp"
#include "kv-circuit/text.hpp"
#include "kv-library/interface.hpp"
#include "kv-model/values.hpp"

namespace kv_circuit {

// The 64 bits as a signed integer with the lower 63 inverted when the sign is
// set: comparing these keys is IEEE totalOrder (-NaN, -inf, ..., -0, +0, ...,
// +inf, +NaN); two keys are equal only for equal bit patterns.
constexpr std::int64_t total_order_key(double v) noexcept {
  const auto bits = std::bit_cast<std::int64_t>(v);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}
constexpr std::strong_ordering total_order(double a, double b) noexcept {
  return total_order_key(a) <=> total_order_key(b);
}

// By definition position, then, among signals the type doesn't define, by
// name bytes. `name_of(record)` gives a view of the record's own signal name.
template <class Record, class NameOf>
void order_interface_signals(std::vector<Record>& records, const kv_library::InterfaceType& type,
                             NameOf name_of) {
  order_signals_by_place(records, type, name_of);
}

// By definition position alone; unknown names keep their order at the end.
template <class Record, class NameOf>
void order_signals_by_definition(std::vector<Record>& records,
                                 const kv_library::InterfaceType& type, NameOf name_of) {
  std::stable_sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
    return definition_position(type, name_of(a)) < definition_position(type, name_of(b));
  });
}

// By pin number in natural name order ("007" and "7" equal).
void order_legend_pins(std::vector<LegendPin>& pins);

// By rank, ascending; routes of one rank keep the order they were found in.
template <class Route>
void order_programming_routes(std::vector<std::pair<std::uint8_t, Route>>& routes) {
  std::stable_sort(routes.begin(), routes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

// By quantity code, ascending.
void order_value_measures(std::vector<kv_model::Rating>& measures);

// (component, amperes), the largest current first by total order: a NaN with
// the sign clear leads, and +0 comes before -0.
void order_loads_by_current(std::vector<std::pair<std::size_t, double>>& loads);

// A pin on a protected net and the most voltage it can take.
struct ExposedPin {
  std::size_t component = 0;
  std::size_t pin = 0;
  double limit = 0;  // volts
  friend bool operator==(const ExposedPin&, const ExposedPin&) = default;
};

// By voltage limit, ascending in total order.
void order_exposed_pins_by_limit(std::vector<ExposedPin>& pins);

// Ascending.
void order_indices(std::vector<std::size_t>& indices);
// None first, then ascending.
void order_optional_indices(std::vector<std::optional<std::size_t>>& indices);

// The ordered sets: the list in its order, each element once.
std::vector<std::size_t> index_set(std::vector<std::size_t> indices);
std::vector<std::optional<std::size_t>> optional_index_set(
    std::vector<std::optional<std::size_t>> indices);

}  // namespace kv_circuit
