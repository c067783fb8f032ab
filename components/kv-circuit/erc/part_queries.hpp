// Small questions several rule families put to one part: the highest voltage
// a named pin sees, the supply net that feeds its power pins, a crystal's
// frequency and load capacitance, and which series prefix its part number
// carries.
//
//   auto v = pin_highest_voltage(ctx, part, "#3");        // a rail's highest
//   auto series = series_prefix_of(TVS_SERIES, library_part);
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-library/part.hpp"

namespace kv_circuit {

// The highest voltage at the first pin the reference names ("#N" by number,
// else by name or alias) whose net has a range or a known voltage: the range's
// highest raised to the known voltage, else the known voltage.
std::optional<double> pin_highest_voltage(const ErcContext& ctx, std::size_t part,
                                          std::string_view reference);

// The net of the first connected power-in pin that is a supply net.
std::optional<std::size_t> has_supplied_power_pin(const ErcContext& ctx, std::size_t part);

struct CrystalFigures {
  std::optional<double> frequency;         // hertz
  std::optional<double> load_capacitance;  // farads
  friend bool operator==(const CrystalFigures&, const CrystalFigures&) = default;
};
// The value's figures where it gives them, else the library's crystal data.
CrystalFigures crystal_spec(const Expansion& ex, std::size_t part);

// The first prefix, in list order, that the part's name or else one of its
// part numbers begins with once upper-cased (ASCII). Prefixes are compared
// as given, so callers pass them in upper case.
std::optional<std::string_view> series_prefix_of(std::span<const std::string_view> prefixes,
                                                 const kv_library::Part& part);

}  // namespace kv_circuit
