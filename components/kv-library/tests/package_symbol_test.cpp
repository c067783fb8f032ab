#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-library/package_symbol.hpp"

namespace kv_library {
namespace {

using PACKAGE_SYMBOL_ET = ElectricalType;

std::vector<Pad> pads_at(std::vector<std::pair<const char*, double>> spec) {
  std::vector<Pad> pads;
  for (const auto& [number, x] : spec) {
    Pad p;
    p.number = number;
    p.at = {x, static_cast<double>(pads.size())};
    pads.push_back(p);
  }
  return pads;
}

TEST(PadColumns, DualRowHeadersOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    std::vector<std::pair<const char*, double>> pads;
    int expected;
  } cases[] = {
      {"odd left, even right",
       {{"1", -1.27},
        {"3", -1.27},
        {"5", -1.27},
        {"7", -1.27},
        {"2", 1.27},
        {"4", 1.27},
        {"6", 1.27},
        {"8", 1.27}},
       2},
      {"numbered down one side", {{"1", -1.27}, {"2", -1.27}, {"3", 1.27}, {"4", 1.27}}, 1},
      {"x rounded to micrometres", {{"1", 1.2704}, {"3", 1.2696}, {"2", 0}, {"4", 0}}, 2},
      {"ball names", {{"A1", -1}, {"A2", -1}, {"B1", 1}, {"B2", 1}}, 1},
      {"three columns", {{"1", 0}, {"3", 0}, {"2", 1}, {"4", 1}, {"5", 2}, {"7", 2}}, 1},
      {"one pad per column", {{"1", 0}, {"2", 1}}, 1},
      {"+ and leading zeros count",
       {{"+1", 0}, {"03", 0}, {"2", 1}, {"04", 1}, {"-5", 0}, {"EP", 0}, {"", 1}},
       2},
      {"-7 does not count", {{"1", 0}, {"3", 0}, {"2", 1}, {"4", 1}, {"-7", 1}}, 2},
      {"out of range skipped", {{"1", 0}, {"3", 0}, {"2", 1}, {"4", 1}, {"4294967296", 1}}, 2},
      {"a 32-bit odd number breaks the even column",
       {{"1", 0}, {"3", 0}, {"2", 1}, {"4", 1}, {"4294967295", 1}},
       1},
      {"NaN x is column 0", {{"1", nan}, {"3", 0}, {"2", 1}, {"4", 1}}, 2},
      {"huge x saturates", {{"1", 1e300}, {"3", 1e301}, {"2", 1}, {"4", 1}}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(pad_columns(pads_at(c.pads)), c.expected) << c.what;
}

TEST(BuildPackageSymbol, ChoiceRulesAndChecks) {
  const std::vector<Pin> pins = {Pin::make("1", "K", PACKAGE_SYMBOL_ET::passive),
                                 Pin::make("2", "A", PACKAGE_SYMBOL_ET::passive)};
  SymbolSpec map_only;
  map_only.map = {{"K", "#1"}};
  SymbolSpec both;
  both.standard = StandardSymbol::diode;
  both.layout = SideLayout{};
  SymbolSpec diode;
  diode.standard = StandardSymbol::diode;
  SymbolSpec mapped = diode;
  mapped.map = {{"K", "Z"}};
  const struct {
    SymbolSpec spec;
    const char* expected;  // "" when a symbol is built
  } cases[] = {
      {map_only, "The symbol's `map` applies to standard symbols."},
      {both, "A symbol is `standard` or has a `layout`, not both."},
      {SymbolSpec{}, ""},
      {diode, ""},
      {mapped, "`Z` is not a pin of D1: "},
  };
  for (const auto& c : cases) {
    const auto sym = build_package_symbol(c.spec, pins, {}, {}, false, "D1");
    EXPECT_TRUE((sym ? std::string() : sym.error()).starts_with(c.expected))
        << (sym ? "built" : sym.error());
    EXPECT_EQ(sym.has_value(), *c.expected == '\0');
  }
}

TEST(BuildPackageSymbol, SymbolProblemsAreWrapped) {
  // A table that holds one number twice: the drawing places both pins and
  // the comparison with the table refuses the repeat.
  SymbolSpec spec;
  spec.standard = StandardSymbol::crystal;
  spec.map = {{"1", "X1"}, {"2", "X2"}};
  const std::vector<Pin> pins = {Pin::make("1", "X1", PACKAGE_SYMBOL_ET::passive),
                                 Pin::make("1", "X2", PACKAGE_SYMBOL_ET::passive)};
  EXPECT_EQ(build_package_symbol(spec, pins, {}, {}, false, "Y1").error(),
            "symbol: The symbol shows pin 1 more than once.");
}

TEST(BuildPackageSymbol, ConnectorTakesItsColumnsFromThePads) {
  SymbolSpec spec;
  spec.standard = StandardSymbol::connector;
  std::vector<Pin> pins;
  for (const char* n : {"1", "2", "3", "4"}) pins.push_back(Pin::make(n, n, PACKAGE_SYMBOL_ET::passive));
  const auto pads = pads_at({{"1", -1.27}, {"3", -1.27}, {"2", 1.27}, {"4", 1.27}});
  const auto two = build_package_symbol(spec, pins, {}, pads, false, "J1");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->pins[1].side, Side::right);
  const auto one = build_package_symbol(spec, pins, {}, {}, false, "J1");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->pins[1].side, Side::left);
}

TEST(SupplyPins, PowerPinsWithoutGroundNames) {
  const std::vector<Pin> pins = {
      Pin::make("1", "VCC", PACKAGE_SYMBOL_ET::power_in), Pin::make("2", "GND", PACKAGE_SYMBOL_ET::power_in),
      Pin::make("3", "VOUT", PACKAGE_SYMBOL_ET::power_out), Pin::make("4", "VDD", PACKAGE_SYMBOL_ET::passive),
      Pin::make("5", "VSSA", PACKAGE_SYMBOL_ET::power_in)};
  std::string got;
  for (const Pin* p : supply_pins(pins)) got += p->number;
  EXPECT_EQ(got, "13");
}

}  // namespace
}  // namespace kv_library
