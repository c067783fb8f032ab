// Component values: "4k7", "100nF 16V X7R", "600R@100MHz 2A". One main
// measure with an SI prefix and unit, and in any order ratings of other
// quantities, a tolerance in percent and a capacitor dielectric.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv_model {

// In this order: it sorts ratings and indexes the quantity tables.
enum class Quantity : std::uint8_t {
  Resistance,
  Capacitance,
  Inductance,
  Voltage,
  Current,
  Frequency,
  Power,
};

std::string_view quantity_name(Quantity quantity);    // "resistance"
std::string_view quantity_symbol(Quantity quantity);  // "Ω"

class Dielectric {
 public:
  enum Value : std::uint8_t { C0G, U2J, X5R, X6S, X7R, X7S, X7T, X8R, Y5V, Z5U };

  constexpr Dielectric(Value value) : value_(value) {}
  constexpr Value value() const { return value_; }

  // Exactly three characters compared after ASCII upper-casing; "NP0", "COG"
  // and "NPO" are C0G.
  static std::optional<Dielectric> from_code(std::string_view text);
  std::string_view code() const;

  friend constexpr auto operator<=>(Dielectric, Dielectric) = default;

 private:
  Value value_;
};

// A prefix's power of ten and the unit of a measure suffix such as "mA", "k",
// "Hz" or "" (no unit: nullopt).
struct PrefixAndUnit {
  int exponent = 0;
  std::optional<Quantity> unit;
};

// "A"/"a", "F"/"f", "H"/"h", "R"/"r", "V"/"v", "W"/"w", "Ω", "Ω", "Hz" and
// "ohm"/"ohms" in any case.
std::optional<Quantity> unit_from_text(std::string_view text);
// A whole unit spelling is tried before a prefix, so "m" is milli and "mA"
// milliampere.
std::optional<PrefixAndUnit> prefix_and_unit(std::string_view text);

struct Rating {
  double value = 0.0;
  Quantity quantity = Quantity::Resistance;
  friend bool operator==(const Rating&, const Rating&) = default;
};

struct ParsedValue {
  double value = 0.0;  // base units: ohm, farad, henry, volt, ampere, hertz, watt
  Quantity quantity = Quantity::Resistance;
  std::optional<double> tolerance;  // percent, in (0, 100]
  std::vector<Rating> ratings;      // at most one per quantity, in quantity order
  std::optional<Dielectric> dielectric;

  // Canonical text: "1 kΩ ±1% 100 mW", "600 Ω 2 A @ 100 MHz".
  std::string fmt() const;
  // Whether a rating (not the main measure) is of this quantity.
  bool has(Quantity quantity) const;

  friend bool operator==(const ParsedValue&, const ParsedValue&) = default;
};

// With a quantity expected, a main measure without unit takes it; with none,
// the main measure must carry a unit. Messages are lower case, no final stop.
std::expected<ParsedValue, std::string> parse_value(std::string_view text,
                                                    std::optional<Quantity> expected);

// "4.7 kΩ", "100 nF", "1.23457 MHz": at most six significant digits, an SI
// prefix from p to G, a blank and the unit symbol.
std::string format_si(double number, Quantity quantity);

// Which generic part a part id names.
class ValueKind {
 public:
  enum Value : std::uint8_t { Resistor, Capacitor, Inductor, Ferrite, Crystal, Fuse, Led, Other };

  constexpr ValueKind(Value value) : value_(value) {}
  constexpr Value value() const { return value_; }

  // Exact, case-sensitive match of the whole part id; anything else is Other.
  static ValueKind from_name(std::string_view part_id);

  friend constexpr auto operator<=>(ValueKind, ValueKind) = default;

 private:
  Value value_;
};

inline constexpr std::array<std::string_view, 10> LED_COLORS{
    "red", "orange", "amber", "yellow", "green", "blue", "white", "warm-white", "ir", "uv"};

// Nothing when the value suits the kind, else the message. Other is never
// checked and always passes.
std::expected<void, std::string> check_value_for_kind(ValueKind kind, std::string_view text);

}  // namespace kv_model
