// Library quantities: a number in one known unit, written the way schematics
// print it ("4k7", "100nF", "3V3", "32.768kHz").
//
//   auto r = kv_library::UnitValue::parse("4k7", kv_library::Unit::ohm);  // 4700 ohm
//   r->format(6);                                                          // 4.7kΩ
//
// In JSON a quantity is a string only; a field that holds a number of a fixed
// unit names its codec: opt<&CrystalSpec::esr, kv_library::UnitValueCodec<Unit::ohm>>("esr").
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kv-json/codec.hpp"
#include "kv-library/enums.hpp"

namespace kv_library {

// The text after the number: "Ω", "F", "H", "Hz", "V", "A", "W".
std::string_view unit_symbol(Unit unit);
// "resistance", "capacitance", ...
std::string_view quantity_noun(Unit unit);

// "`{text}` is not a {quantity} (write it like {examples}).", the text as passed.
std::string quantity_error(std::string_view text, Unit unit);

struct UnitValue {
  double value = 0.0;  // in the base unit: ohms, farads, henries, hertz, volts, amperes, watts
  Unit unit = Unit::ohm;

  // A finite, non-negative value, or the sentence of quantity_error.
  static std::expected<UnitValue, std::string> parse(std::string_view text, Unit unit);
  // The value at the start of a free text ("100nF 50V", "4.7 k"), or nothing.
  static std::optional<UnitValue> from_text(std::string_view text, Unit unit);
  // The value with an SI prefix from f to G, `precision` decimals before the
  // trailing zeros go: 4.7kΩ. Callers pass 6 for JSON and 3 for display.
  std::string format(std::uint16_t precision) const;

  friend bool operator==(const UnitValue&, const UnitValue&) = default;
};

// A string field holding a number of one fixed unit.
kv_json::ReadResult<double> read_unit_value(kv_json::Source& src, const kv_json::Link& link,
                                            Unit unit);
std::string unit_value_text(double value, Unit unit);  // format with 6 decimals
kv_json::Value unit_value_to_json(double value, Unit unit);

template <Unit U>
struct UnitValueCodec {
  using type = double;
  static kv_json::ReadStatus read(double& out, kv_json::Source& src, const kv_json::Link& link) {
    auto v = read_unit_value(src, link, U);
    if (!v) return std::unexpected(std::move(v.error()));
    out = *v;
    return {};
  }
  static void write(const double& in, kv_json::Sink& sink) { sink.string(unit_value_text(in, U)); }
};

}  // namespace kv_library
