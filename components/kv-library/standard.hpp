// The 30 standard symbols: fixed drawings whose roles take the part's pins,
// and the four kinds drawn from the pin table (connector, regulator,
// optocoupler, single-pole changeover switch).
//
//   auto sym = kv_library::build_standard_symbol(StandardSymbol::diode, part.pins,
//                                                {{"K", "#1"}}, 1, false, part.name);
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/enums.hpp"
#include "kv-library/pin.hpp"
#include "kv-library/symbol.hpp"

namespace kv_library {

// One role of a drawing: the place a part pin takes.
struct TemplatePin {
  std::string role;
  Point at{};
  double length = 0.0;
  bool name_visible = false;
  Side side = Side::left;
  friend bool operator==(const TemplatePin&, const TemplatePin&) = default;
};

struct StandardTemplate {
  std::vector<TemplatePin> roles;
  std::vector<symbol::Graphic> graphics;
  Field reference;
  Field value;
  friend bool operator==(const StandardTemplate&, const StandardTemplate&) = default;
};

// The fixed drawing of a kind; nothing for the four kinds drawn from the pin table.
std::optional<StandardTemplate> standard_symbol(StandardSymbol kind, bool zigzag);

// The symbol of a kind for a part's pins; `map` gives roles their pins,
// `rows` (1 or 2) the columns of a connector, `zigzag` the resistor's style.
std::expected<Symbol, std::string> build_standard_symbol(
    StandardSymbol kind, const std::vector<Pin>& pins,
    const std::map<std::string, std::string>& map, int rows, bool zigzag,
    std::string_view part_name);

}  // namespace kv_library
