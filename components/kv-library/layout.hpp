// The automatic symbol layout: a rectangle with the pins of a part's pin table
// on its four sides, or on the sides that the part's `SideLayout` lists.
//
//   auto sym = kv_library::layout_symbol(part.pins, std::nullopt, false, groups, part.name);
//   if (!sym) return "symbol: " + sym.error();
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/part.hpp"
#include "kv-library/pin.hpp"
#include "kv-library/symbol.hpp"

namespace kv_library {

// The pins (by number) that one interface of a part, or several sharing pins, use.
struct InterfacePinGroup {
  std::string name;               // an interface id
  std::vector<std::string> pins;  // pin numbers
  friend bool operator==(const InterfacePinGroup&, const InterfacePinGroup&) = default;
};

// Upper-cased, the name contains GND, begins with VSS, or is EP, VEE or PAD.
bool is_ground_pin_name(std::string_view name) noexcept;

// A name ending in ASCII digits after an ASCII letter, "_", "." or a space:
// the name up to that character, and the digits as a number (0 when they do
// not fit in 64 bits). PA10 -> (PA, 10); "IO 3" -> ("IO ", 3); A-1, VCC, 12 -> none.
struct BusName {
  std::string_view prefix;
  std::uint64_t number = 0;
};
std::optional<BusName> bus_name(std::string_view name) noexcept;
std::optional<std::string_view> bus_prefix(std::string_view name) noexcept;

// A count-derived coordinate on the 1.27 mm grid, in whole nanometres.
double snap_to_grid(double v) noexcept;

// Members (pin-table indices, ascending) of one group put in bus order: each
// bus at the place of its first pin, by number; other pins keep their place.
std::vector<std::size_t> order_group_pins(const std::vector<Pin>& pins,
                                          std::vector<std::size_t> members);

// Interface pin groups: one per interface without a peripheral, holding the
// numbers of the pins its signals name; a group absorbs every earlier group
// that shares a pin, takes the last absorbed one's name and goes to the end;
// groups of fewer than two pins are dropped.
std::vector<InterfacePinGroup> interface_pin_groups(const std::vector<PartInterface>& interfaces,
                                                    const std::vector<Pin>& pins);

std::expected<Symbol, std::string> layout_symbol(
    const std::vector<Pin>& pins, const std::optional<SideLayout>& side_layout,
    bool power_as_signal, const std::vector<InterfacePinGroup>& interface_pins,
    std::string_view part_name);
std::expected<Symbol, std::string> auto_symbol(const std::vector<Pin>& pins,
                                               const std::optional<SideLayout>& side_layout,
                                               bool power_as_signal, std::string_view part_name);

}  // namespace kv_library
