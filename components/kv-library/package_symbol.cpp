#include "kv-library/package_symbol.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "kv-library/standard.hpp"

namespace kv_library {

namespace {

// A pad number that reads as a whole number up to 2^32 - 1 ("+7" and "07" count).
std::optional<std::uint32_t> pad_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

// x in whole micrometres, halves away from zero; saturating, NaN as 0.
std::int64_t column_key(double x) {
  const double v = std::round(x * 1000.0);
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace

int pad_columns(const std::vector<Pad>& pads) {
  std::map<std::int64_t, std::vector<std::uint32_t>> columns;
  for (const Pad& pad : pads) {
    if (auto n = pad_number(pad.number)) columns[column_key(pad.at[0])].push_back(*n);
  }
  if (columns.size() != 2) return 1;
  int parities[2];
  int k = 0;
  for (const auto& [x, numbers] : columns) {
    if (numbers.size() < 2) return 1;
    const int parity = static_cast<int>(numbers.front() % 2);
    for (std::uint32_t n : numbers) {
      if (static_cast<int>(n % 2) != parity) return 1;
    }
    parities[k++] = parity;
  }
  return parities[0] != parities[1] ? 2 : 1;
}

std::expected<Symbol, std::string> build_package_symbol(
    const SymbolSpec& spec, const std::vector<Pin>& pins,
    const std::vector<InterfacePinGroup>& groups, const std::vector<Pad>& pads,
    bool alternative_style, std::string_view part_name) {
  std::expected<Symbol, std::string> built;
  if (!spec.standard) {
    if (!spec.map.empty()) {
      return std::unexpected(std::string("The symbol's `map` applies to standard symbols."));
    }
    built = layout_symbol(pins, spec.layout, false, groups, part_name);
  } else {
    if (spec.layout) {
      return std::unexpected(std::string("A symbol is `standard` or has a `layout`, not both."));
    }
    built = build_standard_symbol(*spec.standard, pins, spec.map, pad_columns(pads),
                                  alternative_style, part_name);
  }
  if (!built) return built;
  if (auto problem = built->problems()) return std::unexpected("symbol: " + *problem);
  if (auto problem = check_symbol_pins(*built, pins)) return std::unexpected("symbol: " + *problem);
  return built;
}

}  // namespace kv_library
