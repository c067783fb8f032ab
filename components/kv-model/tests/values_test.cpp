#include "kv-model/values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kv_model {
namespace {

constexpr std::string_view EXAMPLES = "4.7kΩ, 100nF, 10uH, 3V3, 1A, 12MHz or 1/4W";
constexpr std::string_view NOT_A_RATING =
    "is not a rating, tolerance or dielectric (such as 16V, 10% or X7R)";

using Q = Quantity;
using std::nullopt;

std::string values_s(std::string_view v) {
  return std::string(v);
}

TEST(Values, CanonicalTextOfParsedValues) {
  struct Case {
    std::string_view text;
    std::optional<Quantity> expected;
    std::string canonical;
  };
  const std::vector<Case> cases = {
      {"4k7", Q::Resistance, "4.7 kΩ"},
      {"4.7 kΩ", nullopt, "4.7 kΩ"},
      {"4k7 ohm", nullopt, "4.7 kΩ"},
      {"4k7Ω", nullopt, "4.7 kΩ"},
      {"4R7", nullopt, "4.7 Ω"},
      {"R47", nullopt, "470 mΩ"},
      {"0R", nullopt, "0 Ω"},
      {"0", Q::Resistance, "0 Ω"},
      {"R0", nullopt, "0 Ω"},
      {"10R", nullopt, "10 Ω"},
      {"2u2", Q::Capacitance, "2.2 µF"},
      {"4.7 µF", nullopt, "4.7 µF"},
      {"4.7 μF", nullopt, "4.7 µF"},
      {"3V3", nullopt, "3.3 V"},
      {"12M", Q::Frequency, "12 MHz"},
      {"1 MHz", nullopt, "1 MHz"},
      {"1/4W", nullopt, "250 mW"},
      {"1/4", Q::Power, "250 mW"},
      {"250mW", nullopt, "250 mW"},
      {".5", Q::Current, "500 mA"},
      {"5.", Q::Voltage, "5 V"},
      {"12.5pF", nullopt, "12.5 pF"},
      {"1k 1% 1/10W", Q::Resistance, "1 kΩ ±1% 100 mW"},
      {"100nF 16V X7R", nullopt, "100 nF 16 V X7R"},
      {"10uF 10% 25V X5R", nullopt, "10 µF ±10% 25 V X5R"},
      {"600R@100MHz 2A", Q::Resistance, "600 Ω 2 A @ 100 MHz"},
      {"100n X7R 16V", Q::Capacitance, "100 nF 16 V X7R"},
      {"16V 100n", Q::Capacitance, "100 nF 16 V"},
      {"100n np0", Q::Capacitance, "100 nF C0G"},
      {"100n COG", Q::Capacitance, "100 nF C0G"},
      {"100n x7r", Q::Capacitance, "100 nF X7R"},
      {"32.768kHz 12.5pF", Q::Frequency, "32.768 kHz 12.5 pF"},
      {"1A 16V", Q::Current, "1 A 16 V"},
      {"10k ±5%", Q::Resistance, "10 kΩ ±5%"},
      {"10k +/-5%", Q::Resistance, "10 kΩ ±5%"},
      {"10k +-5%", Q::Resistance, "10 kΩ ±5%"},
      {"10k ± 5 %", Q::Resistance, "10 kΩ ±5%"},
      {"10k 5%", Q::Resistance, "10 kΩ ±5%"},
      {"10k .5%", Q::Resistance, "10 kΩ ±0.5%"},
      {"10k 5.%", Q::Resistance, "10 kΩ ±5%"},
      {"  1, 5V  ", Q::Current, "1 A 5 V"},
      {"1 mohm", nullopt, "1 mΩ"},
      {"1 kHZ", nullopt, "1 kHz"},
      {"1Ω", nullopt, "1 Ω"},  // the ohm sign
  };
  for (const Case& c : cases) {
    const auto value = parse_value(c.text, c.expected);
    ASSERT_TRUE(value) << c.text << ": " << value.error();
    EXPECT_EQ(value->fmt(), c.canonical) << c.text;
  }
}

TEST(Values, ParsedFields) {
  const ParsedValue cap = *parse_value("16V 100n", Q::Capacitance);
  EXPECT_EQ(cap, *parse_value("100n 16V", Q::Capacitance));
  EXPECT_DOUBLE_EQ(cap.value, 1e-7);
  EXPECT_EQ(cap.quantity, Q::Capacitance);
  ASSERT_EQ(cap.ratings.size(), 1u);
  EXPECT_EQ(cap.ratings[0], (Rating{16.0, Q::Voltage}));
  EXPECT_TRUE(cap.has(Q::Voltage));
  EXPECT_FALSE(parse_value("3V3", nullopt)->has(Q::Voltage));
  EXPECT_EQ(parse_value("R47", nullopt)->value, 0.47);
  EXPECT_EQ(parse_value("1 mHz", Q::Capacitance).error(),
            "`1mHz` is a frequency, not a capacitance like 100n or 100 nF");
}

TEST(Values, Messages) {
  struct Case {
    std::string_view text;
    std::optional<Quantity> expected;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"  ", nullopt, "the value is empty: write one like " + values_s(EXAMPLES)},
      {"", Q::Inductance, "the value is empty: write an inductance like 10u or 10 µH"},
      {",", nullopt, "`,` has no value like " + values_s(EXAMPLES)},
      {"@", Q::Resistance, "`@` has no resistance like 4k7 or 4.7 kΩ"},
      {"1,5", Q::Resistance, "`1,5` has a decimal comma: use a point (4.7k, not 4,7k)"},
      {"1, 5", Q::Resistance, "`5` in `1, 5` has no unit (such as 16V)"},
      {"100n 10n", Q::Capacitance, "`10n` in `100n 10n` has no unit (such as 16V)"},
      {"100nF 10nF", Q::Capacitance, "`100nF 10nF` has two capacitances"},
      {"10uH", Q::Capacitance, "`10uH` is an inductance, not a capacitance like 100n or 100 nF"},
      {"10uH 2A", Q::Capacitance, "`10uH 2A` has no capacitance like 100n or 100 nF"},
      {"100n", nullopt, "`100n` has no unit: write it with one, like " + values_s(EXAMPLES)},
      {"16V 100nF", nullopt,
       "`100nF` doesn't belong in a voltage value, which takes current and power ratings"},
      {"1kx", Q::Resistance, "`1kx` is not a resistance like 4k7 or 4.7 kΩ"},
      {"1 kx", Q::Resistance, "`kx` in `1 kx` " + values_s(NOT_A_RATING)},
      {"kx 1", Q::Resistance, "`kx` in `kx 1` is not a resistance like 4k7 or 4.7 kΩ"},
      {"1e3", nullopt, "`1e3` is not a value like " + values_s(EXAMPLES)},
      {"kx 1k", nullopt, "`kx` in `kx 1k` " + values_s(NOT_A_RATING)},
      {"100 n F", Q::Capacitance, "`F` in `100 n F` " + values_s(NOT_A_RATING)},
      {"R", Q::Resistance, "`R` is not a resistance like 4k7 or 4.7 kΩ"},
      {"R4k7", Q::Resistance, "`R4k7` is not a resistance like 4k7 or 4.7 kΩ"},
      {"4k7kΩ", Q::Resistance, "`4k7kΩ` is not a resistance like 4k7 or 4.7 kΩ"},
      {"3V3V", Q::Voltage, "`3V3V` is not a voltage like 3V3 or 3.3 V"},
      {"4F7", Q::Capacitance, "`4F7` is not a capacitance like 100n or 100 nF"},
      {"-5V", Q::Voltage, "`-5V` is not a voltage like 3V3 or 3.3 V"},
      {"1.2.3", Q::Voltage, "`1.2.3` is not a voltage like 3V3 or 3.3 V"},
      {"1/0W", nullopt, "`1/0W` is not a value like " + values_s(EXAMPLES)},
      {"1/4mW", nullopt, "`1/4mW` is not a value like " + values_s(EXAMPLES)},
      {"10k +5%", Q::Resistance, "`+5%` in `10k +5%` " + values_s(NOT_A_RATING)},
      {"10k ±5", Q::Resistance, "`±5` in `10k ±5` " + values_s(NOT_A_RATING)},
      {"10k %", Q::Resistance, "`%` in `10k %` " + values_s(NOT_A_RATING)},
      {"10k 0%", Q::Resistance,
       "`0%` is out of range for a tolerance: more than 0% and at most 100%"},
      {"10k 101%", Q::Resistance,
       "`101%` is out of range for a tolerance: more than 0% and at most 100%"},
      {"10k 1% 2%", Q::Resistance, "`10k 1% 2%` has two tolerances"},
      {"10n X7R C0G", Q::Capacitance, "`10n X7R C0G` has two dielectrics"},
      {"10k X7R", Q::Resistance,
       "`X7R` doesn't belong in a resistance value, which takes a tolerance and voltage, current, "
       "frequency or power ratings"},
      {"10u X7R", Q::Inductance,
       "`X7R` doesn't belong in an inductance value, which takes a tolerance, a resistance and "
       "current or frequency ratings"},
      {"12M 10%", Q::Frequency,
       "`10%` doesn't belong in a frequency value, which takes a load capacitance and a supply "
       "voltage"},
      {"100n 16V 25V", Q::Capacitance, "`100n 16V 25V` has two voltages"},
      {"0", Q::Capacitance,
       "`0` is out of range for a capacitance: more than 0 F and at most 100 F"},
      {"0.5", Q::Frequency,
       "`0.5` is out of range for a frequency: at least 1 Hz and at most 1000 GHz"},
      {"1 mHz", nullopt,
       "`1mHz` is out of range for a frequency: at least 1 Hz and at most 1000 GHz"},
      {"2T", Q::Resistance, "`2T` is not a resistance like 4k7 or 4.7 kΩ"},
      {"1001G", Q::Resistance,
       "`1001G` is out of range for a resistance: at least 0 Ω and at most 1000 GΩ"},
      {"0", Q::Inductance,
       "`0` is out of range for an inductance: more than 0 H and at most 100 H"},
      {"200kV", nullopt, "`200kV` is out of range for a voltage: more than 0 V and at most 100 kV"},
      {"2kA", nullopt, "`2kA` is out of range for a current: more than 0 A and at most 1 kA"},
      {"200kW", nullopt, "`200kW` is out of range for a power: more than 0 W and at most 100 kW"},
      {"1A 200kV", nullopt,
       "`200kV` is out of range for a voltage: more than 0 V and at most 100 kV"},
  };
  for (const Case& c : cases) {
    const auto value = parse_value(c.text, c.expected);
    ASSERT_FALSE(value) << c.text << " gave " << value->fmt();
    EXPECT_EQ(value.error(), c.message) << c.text;
  }
}

TEST(Values, FormatSi) {
  struct Case {
    double number;
    Quantity quantity;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {4700, Q::Resistance, "4.7 kΩ"},     {1e-7, Q::Capacitance, "100 nF"},
      {1e-5, Q::Inductance, "10 µH"},      {3.3, Q::Voltage, "3.3 V"},
      {0.5, Q::Current, "500 mA"},         {12e6, Q::Frequency, "12 MHz"},
      {0.25, Q::Power, "250 mW"},          {1e12, Q::Resistance, "1000 GΩ"},
      {1e-13, Q::Capacitance, "0.1 pF"},   {1234567, Q::Frequency, "1.23457 MHz"},
      {999999.5, Q::Resistance, "1 MΩ"},   {0, Q::Capacitance, "0 F"},
      {-0.0, Q::Voltage, "0 V"},           {NAN, Q::Voltage, "0 V"},
      {INFINITY, Q::Voltage, "0 V"},       {-4700, Q::Resistance, "-4.7 kΩ"},
      {1e15, Q::Frequency, "1000000 GHz"}, {123.4564999, Q::Voltage, "123.456 V"},
      {0.001, Q::Current, "1 mA"},         {1e-15, Q::Capacitance, "0.001 pF"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_si(c.number, c.quantity), c.text) << c.number;
}

TEST(Values, Dielectrics) {
  EXPECT_EQ(Dielectric::from_code("x7r")->code(), "X7R");
  EXPECT_EQ(Dielectric::from_code("np0")->code(), "C0G");
  EXPECT_EQ(Dielectric::from_code("NPO")->code(), "C0G");
  EXPECT_EQ(Dielectric::from_code("z5u")->code(), "Z5U");
  EXPECT_FALSE(Dielectric::from_code("X7"));
  EXPECT_FALSE(Dielectric::from_code("X7RR"));
  EXPECT_FALSE(Dielectric::from_code("X9R"));
}

TEST(ValueKinds, FromName) {
  EXPECT_EQ(ValueKind::from_name("led"), ValueKind::Led);
  EXPECT_EQ(ValueKind::from_name("ferrite"), ValueKind::Ferrite);
  for (const std::string_view other : {"Resistor", " resistor", "LED", "mcp2515"}) {
    EXPECT_EQ(ValueKind::from_name(other), ValueKind::Other) << other;
  }
}

TEST(ValueKinds, Checks) {
  const std::string colors =
      "is not an LED color: use red, orange, amber, yellow, green, blue, white, warm-white, ir, uv";
  struct Case {
    ValueKind kind;
    std::string_view text;
    std::string message;  // empty: the value suits the kind
  };
  const std::vector<Case> cases = {
      {ValueKind::Led, "warm-white", ""},
      {ValueKind::Led, "ir", ""},
      {ValueKind::Led, "uv", ""},
      {ValueKind::Led, "Red", "`Red` " + colors},
      {ValueKind::Led, "warm white", "`warm white` " + colors},
      {ValueKind::Ferrite, "600R@100MHz", ""},
      {ValueKind::Ferrite, "600", ""},
      {ValueKind::Ferrite, "10uH", "`10uH` is an inductance, not a resistance like 4k7 or 4.7 kΩ"},
      {ValueKind::Crystal, "12M", ""},
      {ValueKind::Crystal, "32.768kHz 12.5pF", ""},
      {ValueKind::Crystal, "12M 20ppm", "`20ppm` in `12M 20ppm` " + values_s(NOT_A_RATING)},
      {ValueKind::Crystal, "12M 1%",
       "`1%` doesn't belong in a frequency value, which takes a load capacitance and a supply "
       "voltage"},
      {ValueKind::Fuse, "500mA", ""},
      {ValueKind::Fuse, "1A 16V", ""},
      {ValueKind::Fuse, "16V", "`16V` is a voltage, not a current like 1A or 500 mA"},
      {ValueKind::Resistor, "10k 1%", ""},
      {ValueKind::Capacitor, "100nF 16V X7R", ""},
      {ValueKind::Inductor, "10u 1A", ""},
      {ValueKind::Other, "anything", ""},
  };
  for (const Case& c : cases) {
    const auto result = check_value_for_kind(c.kind, c.text);
    EXPECT_EQ(result ? std::string() : result.error(), c.message) << c.text;
  }
}

TEST(Values, RatingsKeepQuantityOrder) {
  const ParsedValue v = *parse_value("10u 1A 100MHz 1R", Q::Inductance);
  ASSERT_EQ(v.ratings.size(), 3u);
  EXPECT_EQ(v.ratings[0].quantity, Q::Resistance);
  EXPECT_EQ(v.ratings[1].quantity, Q::Current);
  EXPECT_EQ(v.ratings[2].quantity, Q::Frequency);
  EXPECT_EQ(v.fmt(), "10 µH 1 Ω 1 A @ 100 MHz");
}

}  // namespace
}  // namespace kv_model
