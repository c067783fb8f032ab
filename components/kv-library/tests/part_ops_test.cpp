// The read-only operations on loaded parts: ranges, interfaces by id, the
// thermal entry and LCSC numbers of a chosen package, dissipation, the
// supplies of pin levels, signal pins and the counting of pin references.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "kv-library/part_check.hpp"
#include "kv-library/term_values.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

TEST(RangeChecks, Rows) {
  const struct {
    Range range;
    std::optional<double> ceiling;  // none: check_range
    std::string expected;
  } rows[] = {
      {{5.0, {}, {}}, {}, ""},
      {{}, {}, "L needs a min, typ or max."},
      {{5.0, {}, 3.0}, {}, "L must have min ≤ typ ≤ max."},
      {{{}, 1001.0, {}}, {}, "L has a value out of range."},
      {{-1000.0, {}, 1000.0}, {}, ""},
      {{NAN, {}, {}}, {}, "L has a value out of range."},
      {{3.0, 3.0, 3.0}, {}, ""},
      {{{}, {}, 0.0}, 100.0, "L must be above 0 and at most 100."},
      {{{}, 100.0, {}}, 100.0, ""},
      {{3.0, 2.0, {}}, 100.0, "L must have min ≤ typ ≤ max."},
      {{{}, {}, 0.6}, 0.5, "L must be above 0 and at most 0.5."},
      {{{}, {}, 1e12}, 100000000000.0, "L must be above 0 and at most 100000000000."},
      {{}, 1.0, "L needs a min, typ or max."},
  };
  for (const auto& row : rows) {
    const auto bad = row.ceiling ? check_positive_range(row.range, "L", *row.ceiling)
                                 : check_range(row.range, "L");
    EXPECT_EQ(bad.value_or(""), row.expected) << row.expected;
  }
}

TEST(PartInterfaceById, ExactAndCaseSensitive) {
  Part part;
  part.interfaces.resize(2);
  part.interfaces[0].id = "I2C0";
  part.interfaces[1].id = "i2c0";
  EXPECT_EQ(part.interface("i2c0"), &part.interfaces[1]);
  EXPECT_EQ(part.interface("I2C0"), &part.interfaces[0]);
  part.interfaces.pop_back();
  EXPECT_EQ(part.interface("i2c0"), nullptr);
  EXPECT_EQ(part.interface(""), nullptr);
}

TEST(MaxDissipation, JunctionLimitAndDerating) {
  const auto thermal = [](std::optional<double> ja, std::optional<double> tj,
                          std::optional<double> pmax) {
    Thermal t;
    t.theta_ja = ja;
    t.max_junction = tj;
    t.max_dissipation = pmax;
    return t;
  };
  const struct {
    Thermal entry;
    double ambient;
    std::optional<double> expected;
  } rows[] = {
      {thermal(100.0, 125.0, {}), 25.0, 1.0},
      {thermal(100.0, 125.0, 0.5), 25.0, 0.5},
      {thermal(100.0, 125.0, 0.5), 75.0, 0.25},
      {thermal(100.0, 125.0, 0.5), -40.0, 0.5},  // the derating never exceeds Pmax
      {thermal(100.0, 125.0, 0.5), 150.0, 0.0},  // both limits end at 0
      {thermal(100.0, 125.0, {}), 150.0, 0.0},
      {thermal({}, {}, 0.5), 25.0, 0.5},
      {thermal({}, {}, 0.5), 26.0, std::nullopt},
      {thermal({}, 125.0, 0.5), 75.0, 0.25},  // no thetaJA: derating alone
      {thermal(100.0, {}, 0.5), 25.0, 0.5},   // no junction limit without maxJunction
      {thermal(100.0, {}, {}), 25.0, std::nullopt},
      {thermal({}, {}, {}), 25.0, std::nullopt},
      {thermal(100.0, 125.0, 0.5), NAN, std::nullopt},
  };
  for (const auto& row : rows) {
    const auto got = max_dissipation(row.entry, row.ambient);
    if (std::isnan(row.ambient)) {
      // A NaN ambient gives NaN figures, never a fabricated number.
      ASSERT_TRUE(got);
      EXPECT_TRUE(std::isnan(*got));
      continue;
    }
    ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.ambient;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *row.expected) << row.ambient;
    }
  }
}

Package named(std::string name, std::vector<std::string> aliases = {}) {
  Package p;
  p.name = std::move(name);
  p.aliases = std::move(aliases);
  return p;
}

TEST(ThermalFor, FirstEntryOfTheChosenPackage) {
  Part part;
  part.packages = {named("SOT-23", {"SOT23-3"}), named("SOT-89")};
  part.default_package = "SOT-89";
  part.thermal.resize(3);
  part.thermal[0].packages = {"TO-92", "SOT-89"};  // TO-92 chooses nothing: passed over
  part.thermal[1].packages = {};
  part.thermal[2].packages = {"sot-23"};
  EXPECT_EQ(part.thermal_for("sot23-3"), &part.thermal[1]);
  EXPECT_EQ(part.thermal_for("SOT-89"), &part.thermal[0]);
  EXPECT_EQ(part.thermal_for("SOT-223"), nullptr);
  EXPECT_EQ(part.thermal_for(""), nullptr);  // the default package is not used
  part.thermal.erase(part.thermal.begin() + 1);
  EXPECT_EQ(part.thermal_for("SOT-23"), &part.thermal[1]);  // by an entry's other name
}

Lcsc offer(std::string number, std::optional<std::string> value, std::optional<JlcClass> jlc,
           std::optional<std::string> package = std::nullopt) {
  Lcsc l;
  l.number = std::move(number);
  l.value = std::move(value);
  l.jlc = jlc;
  l.package = std::move(package);
  return l;
}

std::string part_ops_numbers(const std::vector<const Lcsc*>& offers) {
  std::string out;
  for (const Lcsc* l : offers) out += (out.empty() ? "" : " ") + l->number;
  return out;
}

TEST(LcscOffers, ValueAndPackageThenClass) {
  Part resistor;
  resistor.value = ValueSpec{"Resistance", Unit::ohm, {}, true};
  resistor.packages = {named("0603", {"R0603"}), named("0805")};
  resistor.sourcing.lcsc = {
      offer("C1", "10k ±1%", JlcClass::extended),
      offer("C2", "10 k 1%", JlcClass::basic),
      offer("C3", "4k7", JlcClass::basic),
      offer("C4", "10000", std::nullopt, "0805"),
      offer("C5", "10.0000000001k", JlcClass::preferred, "r0603"),
      offer("C6", "10.1k", JlcClass::basic),
      offer("C7", std::nullopt, JlcClass::basic),
  };
  const struct {
    std::string value;
    std::optional<std::string> package;
    std::string expected;
  } rows[] = {
      {"10k", {}, "C2 C5 C1 C4"},
      {"4.7k", {}, "C3"},
      {"10k", "0603", "C2 C5 C1"},
      {"10k", "R0603", "C2 C5 C1"},
      {"10k", "0805", "C2 C1 C4"},
      {"10k", "1206", ""},
      {"abc", {}, ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(part_ops_numbers(resistor.lcsc_offers(row.value, row.package)), row.expected) << row.value;
  }

  Part chosen;
  chosen.value = ValueSpec{"Dielectric", std::nullopt, {"X7R 0603", "C0G"}, true};
  chosen.sourcing.lcsc = {offer("C9", "x7r-0603", std::nullopt),
                          offer("C8", "C0G", JlcClass::basic)};
  EXPECT_EQ(part_ops_numbers(chosen.lcsc_offers("X7R 0603", std::nullopt)), "C9");
  EXPECT_EQ(part_ops_numbers(chosen.lcsc_offers("c0g", std::nullopt)), "C8");

  Part plain;
  plain.sourcing.lcsc = {offer("C10", "10k", JlcClass::basic)};
  EXPECT_EQ(part_ops_numbers(plain.lcsc_offers("10k", std::nullopt)), "");
}

TEST(PinLevelSupplies, AtPinThenRelativeLevelsWithRepeats) {
  Pin pin = Pin::make("1", "PA0", ElectricalType::bidirectional);
  LogicLevels first;
  first.at = SupplyPoint{"VDD", 3.3};
  first.vil = Level{0.8};
  first.vih = Level{RelativeLevel{"VDD", 0.7, 0.0}};
  first.voh = Level{RelativeLevel{"VDDIO", 1.0, -0.4}};
  LogicLevels second;
  second.vol = Level{RelativeLevel{"#5", 0.1, 0.0}};
  pin.levels = {first, second};
  const std::vector<std::string_view> expected{"VDD", "VDD", "VDDIO", "#5"};
  EXPECT_EQ(pin.level_supply_pins(), expected);
  EXPECT_TRUE(Pin::make("2", "X", ElectricalType::input).level_supply_pins().empty());
}

std::vector<Pin> table() {
  std::vector<Pin> pins{Pin::make("1", "GND", ElectricalType::power_in),
                        Pin::make("2", "SCK", ElectricalType::input),
                        Pin::make("3", "GND", ElectricalType::power_in),
                        Pin::make("4", "PA4", ElectricalType::bidirectional),
                        Pin::make("3", "EP", ElectricalType::passive)};
  pins[1].functions = {PinFunction{"spi0", "SCK"}};
  pins[3].functions = {PinFunction{"spi0", "SCK"}, PinFunction{"adc", "IN4"}};
  pins[3].aliases = {"SCK"};
  return pins;
}

std::string part_ops_numbers(const PinRefs& refs) {
  std::string out;
  for (const Pin* p : refs) out += (out.empty() ? "" : " ") + p->number;
  return out;
}

TEST(SignalPins, ByPeripheralOrByReference) {
  const std::vector<Pin> pins = table();
  PartInterface spi;
  spi.peripheral = "spi0";
  spi.signals = {{"SCK", "SCK"}, {"MISO", "MISO"}};
  EXPECT_EQ(part_ops_numbers(spi.signal_pins("SCK", pins)), "2 4");
  EXPECT_EQ(part_ops_numbers(spi.signal_pins("MISO", pins)), "");
  EXPECT_EQ(part_ops_numbers(spi.signal_pins("MOSI", pins)), "");  // not a signal of it

  PartInterface bus;
  bus.signals = {{"SCL", "#3"}, {"SDA", "SCK"}, {"X", ""}};
  EXPECT_EQ(part_ops_numbers(bus.signal_pins("SCL", pins)), "3 3");
  EXPECT_EQ(part_ops_numbers(bus.signal_pins("SDA", pins)), "2 4");  // a name and an alias
  EXPECT_EQ(part_ops_numbers(bus.signal_pins("X", pins)), "");
  EXPECT_EQ(part_ops_numbers(bus.signal_pins("sda", pins)), "");
}

TEST(PinReferenceCounting, SumsWithoutDeduplicating) {
  const std::vector<Pin> pins = table();
  const struct {
    std::vector<std::string> references;
    std::size_t count;
  } rows[] = {
      {{"#1", "#2"}, 2}, {{"#1", "#1"}, 2}, {{"GND"}, 2},         {{"SCK"}, 2}, {{"#3"}, 2},
      {{"#"}, 0},        {{""}, 0},         {{"gnd", "NOPE"}, 0}, {{}, 0},      {{"GND", "#1"}, 3},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(count_selected_pins(row.references, pins), row.count)
        << (row.references.empty() ? "" : row.references[0]);
  }

  const PinRefs ground = select_pins(pins, "GND");
  EXPECT_TRUE(selects_same_pin(ground, pins, "#3"));
  EXPECT_TRUE(selects_same_pin(ground, pins, "EP"));  // shares number 3 with a GND pin
  EXPECT_FALSE(selects_same_pin(ground, pins, "SCK"));
  EXPECT_FALSE(selects_same_pin(ground, pins, "NOPE"));
  EXPECT_FALSE(selects_same_pin({}, pins, "GND"));
}

TEST(RulePins, PairsFiltersAndAttached) {
  const std::vector<std::string_view> filtered{"A", "B", "VDD"};
  EXPECT_EQ(rule_pins(Rule{rule::Filtered{{"A", "B"}, {"VDD"}}}), filtered);
  EXPECT_TRUE(rule_pins(Rule{rule::Attached{"i2c"}}).empty());
  const std::vector<std::string_view> pair{"XI", "XO"};
  EXPECT_EQ(rule_pins(Rule{rule::Crystal{{"XI", "XO"}, "8MHz", {}}}), pair);
  EXPECT_EQ(rule_pins(Rule{rule::CapacitorBetween{{"XI", "XO"}, "1uF", {}, {}}}), pair);
  const std::vector<std::string_view> listed{"EN", "EN"};
  EXPECT_EQ(rule_pins(Rule{rule::Pull{{"EN", "EN"}, PullDirection::up, {}}}), listed);
}

TEST(PinReferenceCheck, LabelBeforeTheLookupSentence) {
  const std::vector<Pin> pins = table();
  EXPECT_EQ(check_pin_ref(pins, "TMP117", "#4", "Power entry"), std::nullopt);
  const auto bad = check_pin_ref(pins, "TMP117", "VDD", "Power entry");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->substr(0, 39), "Power entry: `VDD` is not a pin of TMP1");
}

TEST(SmallPartOperations, DefaultPinFunctionTextAndCharacterCount) {
  const Pin pin = Pin::default_pin();
  EXPECT_EQ(pin.number, "");
  EXPECT_EQ(pin.name, "");
  EXPECT_EQ(pin.type, ElectricalType::unspecified);
  EXPECT_FALSE(pin.active_low);
  EXPECT_TRUE(pin.aliases.empty() && pin.functions.empty() && pin.levels.empty());
  EXPECT_FALSE(pin.group || pin.description || pin.pull || pin.led_current);
  EXPECT_EQ((PinFunction{"spi0", "SCK"}.fmt()), "spi0.SCK");
  EXPECT_EQ((PinFunction{"a\"b", ""}.fmt()), "a\"b.");
  EXPECT_EQ(kv_model::char_count("µF"), 2u);
}

TEST(SearchTermValues, MinusKeepsPlainNumbersNegated) {
  const std::vector<TermReading> readings{{10.0, 1, 1000.0}, {10.0, 0, 1000.0}, {4.7, 0, 1.0}};
  const std::vector<TermValue> plain{{10000.0, 1}, {10000.0, 0}, {4.7, 0}};
  EXPECT_EQ(signed_term_values(readings, false), plain);
  const std::vector<TermValue> negated{{-10000.0, 0}, {-4.7, 0}};
  EXPECT_EQ(signed_term_values(readings, true), negated);
  EXPECT_TRUE(signed_term_values({{1.0, 3, 1.0}}, true).empty());
}

TEST(Copies, ResolvedCopyIsDeep) {
  Resolved r;
  r.name = "SOT-23";
  r.pins = {Pin::make("1", "A", ElectricalType::passive)};
  Resolved copy = r;
  EXPECT_EQ(copy, r);
  copy.pins[0].name = "B";
  EXPECT_EQ(r.pins[0].name, "A");
  EXPECT_FALSE(copy == r);
}

TEST(LimitBoundCheck, Rows) {
  const std::vector<Pin> pins = table();
  const LimitBound five{5.0};
  const LimitBound nested{
      std::vector<LimitBound>{LimitBound{3.6}, LimitBound{std::vector<LimitBound>{five}}}};
  const struct {
    LimitBound bound;
    std::string expected;
  } rows[] = {
      {five, ""},
      {LimitBound{NAN}, "L: `max` must be a number."},
      {LimitBound{RelativeBound{"PA4", 0.3}}, ""},
      {LimitBound{RelativeBound{"PA4", INFINITY}}, "L: `plus` must be a number."},
      {LimitBound{RelativeBound{"VDD", 0.3}}, "L: `VDD` is not a pin of U1: "},
      {LimitBound{std::vector<LimitBound>{LimitBound{3.6}}},
       "L: a list of bounds needs two or more (the lowest applies)."},
      {nested, "L: a list of bounds can't hold another list."},
      {LimitBound{std::vector<LimitBound>{LimitBound{3.6}, LimitBound{RelativeBound{"#4", -0.3}}}},
       ""},
  };
  for (const auto& row : rows) {
    const std::string got = check_limit_bound(row.bound, "L", pins, "U1").value_or("");
    EXPECT_EQ(got.substr(0, row.expected.size()), row.expected);
    EXPECT_EQ(got.empty(), row.expected.empty()) << got;
  }
}

TEST(TvsFigureCheck, Rows) {
  const std::string floor =
      "T: a clamping voltage can't be below the breakdown (or stand-off) voltage.";
  const struct {
    double standoff;
    std::optional<Range> breakdown;
    std::vector<ClampPoint> clamp;
    std::string expected;
  } rows[] = {
      {5.0, {}, {{9.0, 40.0}}, ""},
      {0.0, {}, {{9.0, 40.0}}, "T: `standoff` is VRWM in volts, above 0 and at most 1000."},
      {1000.5, {}, {{9.0, 40.0}}, "T: `standoff` is VRWM in volts, above 0 and at most 1000."},
      {5.0,
       Range{4.5, {}, {}},
       {{9.0, 40.0}},
       "T: the breakdown voltage can't be below the stand-off."},
      {5.0, Range{{}, 6.0, {}}, {{5.5, 40.0}}, floor},
      {5.0, {}, {{5.5, 40.0}}, ""},
      {5.0, Range{{}, {}, 2001.0}, {{9.0, 40.0}}, "T breakdown must be above 0 and at most 2000."},
      {5.0, {}, {}, "T: `clamp` gives the clamping voltage at a peak pulse current at least once."},
      {5.0, {}, {{9.0, 0.0}}, "T: a clamp's `amps` must be above 0 and at most 100000."},
      {5.0, {}, {{5001.0, 1.0}}, floor},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(check_tvs_figures(row.standoff, row.breakdown, row.clamp, "T").value_or(""),
              row.expected)
        << row.standoff;
  }
}

}  // namespace
}  // namespace kv_library
