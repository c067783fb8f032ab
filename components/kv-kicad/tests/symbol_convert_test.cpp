#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kv-kicad/symbol/convert.hpp"

namespace kv_kicad {
namespace {

using kv_library::ElectricalType;
using kv_library::Side;
using SymbolConvertTexts = std::vector<std::string>;

KicadPin symbol_convert_pin(std::string number, std::string name, double x = 0, double y = 0,
             std::optional<double> angle = 0, KicadPinType type = KicadPinType::Passive) {
  KicadPin p;
  p.number = std::move(number);
  p.name = std::move(name);
  p.position = {x, y, angle};
  p.length = 2.54;
  p.electrical_type = type;
  p.graphic_style = "line";
  return p;
}

KicadUnit unit(std::uint32_t number, std::vector<KicadPin> pins,
               std::vector<KicadSymbolGraphic> graphics = {}, std::uint32_t body_style = 1) {
  KicadUnit u;
  u.unit = number;
  u.body_style = body_style;
  u.pins = std::move(pins);
  u.graphics = std::move(graphics);
  return u;
}

KicadSymbol symbol_of(std::vector<KicadUnit> units) {
  KicadSymbol s;
  s.name = "S";
  s.units = std::move(units);
  return s;
}

KicadSymbolGraphic rect(double x0, double y0, double x1, double y1, std::string fill = "none") {
  KicadShapeGraphic g;
  g.geometry = KicadRectangle{{x0, y0}, {x1, y1}, std::nullopt};
  g.fill.type = std::move(fill);
  return g;
}

SymbolConvertTexts symbol_convert_numbers(const SymbolConversion& c) {
  SymbolConvertTexts out;
  for (const auto& p : c.pins) out.push_back(p.number);
  return out;
}
SymbolConvertTexts names(const SymbolConversion& c) {
  SymbolConvertTexts out;
  for (const auto& p : c.pins) out.push_back(p.name);
  return out;
}
const kv_library::Symbol& drawn(const SymbolConversion& c) {
  return std::get<kv_library::Symbol>(c.symbol);
}

TEST(PinTexts, CleanIdentifier) {
  const std::pair<std::string, std::string> rows[] = {
      {"VCC (3V3)", "VCC_3V3"}, {"x(1)", "x_1"},    {" A", "A"},
      {"A__B", "A__B"},         {"A _B", "A__B"},   {"A_ B", "A_B"},
      {"\u03a9", ""},           {"D+/D-", "D+/D-"}, {"~", "~"},
      {"_SCK_", "SCK"},         {"\u00b5A", "A"},   {"a\u00e9\u00e9b", "a_b"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(clean_identifier(in), out) << in;
}

TEST(PinTexts, CleanPinName) {
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {"~{RESET}", "RESET"},
      {"~", std::nullopt},
      {"  ", std::nullopt},
      {"#", std::nullopt},
      {"~{}", std::nullopt},
      {"", std::nullopt},
      {std::string(40, 'a'), std::string(32, 'a')},
      {" IN+ ", "IN+"},
      {"V_{CC}", "VCC"},
      {"A B", "A_B"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(clean_pin_name(in), out) << in;
}

TEST(PinTexts, FunctionPairs) {
  using F = kv_library::PinFunction;
  const std::pair<std::string, std::optional<F>> rows[] = {
      {"SPI0_SCK", F{"spi0", "SCK"}},
      {"UART1_TX_ALT", F{"uart1", "TX_ALT"}},
      {"ADC0", F{"adc0", "ADC0"}},
      {"_SCK", F{"sck", "SCK"}},
      {"~", std::nullopt},
      {"##", std::nullopt},
      {"~{CS}_N", F{"cs", "N"}},
      {std::string(40, 'A'), F{std::string(32, 'a'), std::string(32, 'A')}},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(pin_function_pair(in), out) << in;
}

TEST(PinTexts, UsableNumbersAndLetters) {
  for (const char* ok : {"A12", "1", "EP", "~", "1.1", "a_b+c-d/e.f!"}) {
    EXPECT_TRUE(is_usable_pin_number(ok)) << ok;
  }
  EXPECT_TRUE(is_usable_pin_number(std::string(32, '1')));
  for (const char* bad : {"", "1 2", "#", "\u03a91", "A,B"}) {
    EXPECT_FALSE(is_usable_pin_number(bad)) << bad;
  }
  EXPECT_FALSE(is_usable_pin_number(std::string(33, '1')));

  const std::pair<std::uint32_t, std::string> letters[] = {{0, "A"},
                                                           {1, "A"},
                                                           {2, "B"},
                                                           {26, "Z"},
                                                           {27, "AA"},
                                                           {28, "AB"},
                                                           {52, "AZ"},
                                                           {53, "BA"},
                                                           {702, "ZZ"},
                                                           {703, "AAA"},
                                                           {4294967295u, "MWLQKWU"}};
  for (const auto& [n, text] : letters) EXPECT_EQ(suffix_letters(n), text) << n;

  EXPECT_EQ(fit_name_with_suffix(std::string(32, 'x'), "_AA"), std::string(29, 'x') + "_AA");
  EXPECT_EQ(fit_name_with_suffix("GND", "_B"), "GND_B");
  EXPECT_EQ(fit_name_with_suffix("GND", std::string(33, 's')), std::string(33, 's'));

  EXPECT_EQ(designator_prefix("R12"), "R");
  EXPECT_EQ(designator_prefix("12"), "");
  EXPECT_EQ(designator_prefix("TP"), "TP");
  EXPECT_EQ(capital_prefix("TP3", 4), "TP");
  EXPECT_EQ(capital_prefix("ABCDEF", 4), "ABCD");
  EXPECT_EQ(capital_prefix("aB", 4), "");
}

TEST(SymbolConvert, TypesFillsAndSides) {
  EXPECT_EQ(library_pin_type(KicadPinType::TriState), ElectricalType::tri_state);
  EXPECT_EQ(library_pin_type(KicadPinType::Free), ElectricalType::passive);
  EXPECT_EQ(library_pin_type(KicadPinType::OpenEmitter), ElectricalType::open_emitter);
  EXPECT_EQ(library_pin_type(KicadPinType::NoConnect), ElectricalType::no_connect);
  EXPECT_EQ(library_fill("outline"), kv_library::Fill::outline);
  EXPECT_EQ(library_fill("color"), kv_library::Fill::background);
  EXPECT_EQ(library_fill("background"), kv_library::Fill::background);
  EXPECT_EQ(library_fill("Background"), kv_library::Fill::none);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<std::optional<double>, Side> sides[] = {
      {std::nullopt, Side::left}, {0.0, Side::left},     {44.4, Side::left},   {44.6, Side::bottom},
      {90.0, Side::bottom},       {134.0, Side::bottom}, {135.0, Side::right}, {180.0, Side::right},
      {270.0, Side::top},         {-90.0, Side::top},    {314.4, Side::top},   {315.0, Side::left},
      {450.0, Side::bottom},      {nan, Side::left},     {1e300, Side::left},
  };
  for (const auto& [angle, side] : sides) {
    EXPECT_EQ(pin_side(angle), side) << angle.value_or(-1);
  }
}

TEST(SymbolConvert, StackedNumbers) {
  // [1-3,5]: four part pins of one name; 2, 3 and 5 drawn under pin 1.
  auto c = convert_kicad_symbol(symbol_of({unit(1, {symbol_convert_pin("[1-3,5]", "K", 0, 0)})}));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(symbol_convert_numbers(*c), (SymbolConvertTexts{"1", "2", "3", "5"}));
  EXPECT_EQ(names(*c), (SymbolConvertTexts{"K", "K", "K", "K"}));
  const auto& pins = drawn(*c).pins;
  ASSERT_EQ(pins.size(), 4u);
  EXPECT_FALSE(pins[0].stacked);
  EXPECT_TRUE(pins[0].name_visible && pins[0].number_visible);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(pins[i].stacked) << i;
    EXPECT_FALSE(pins[i].name_visible || pins[i].number_visible) << i;
  }
  EXPECT_EQ(c->layout.left, (SymbolConvertTexts{"#1", "#2", "#3", "#5"}));

  struct Row {
    std::string number;
    SymbolConvertTexts out;
  };
  const Row rows[] = {
      {"[3-1]", {"3-1"}}, {"[1-1001]", {"1-1001"}}, {"[ 1, 2]", {"1", "2"}}, {"[1-1000]", {}}};
  for (const Row& r : rows) {
    auto one =
        convert_kicad_symbol(symbol_of({unit(1, {symbol_convert_pin(r.number, "X"), symbol_convert_pin("Q", "Y", 0, 5.08)})}));
    ASSERT_TRUE(one) << r.number << ": " << one.error();
    SymbolConvertTexts got = symbol_convert_numbers(*one);
    got.pop_back();
    if (r.number == "[1-1000]") {
      EXPECT_EQ(got.size(), 1000u);
    } else {
      EXPECT_EQ(got, r.out) << r.number;
    }
  }
  // [] and [,] give no number: a symbol with only those has no pins.
  for (const char* empty : {"[]", "[,]"}) {
    EXPECT_EQ(convert_kicad_symbol(symbol_of({unit(1, {symbol_convert_pin(empty, "X")})})).error(),
              "symbol `S` has no pins");
  }
}

TEST(SymbolConvert, Errors) {
  const std::pair<std::string, std::string> rows[] = {
      {" ", "symbol `S` has a pin without a number"},
      {"", "symbol `S` has a pin without a number"},
      {"A 1",
       "pin number `A 1` isn't usable as a pin number (1 to 32 letters, digits or `_ + - ~ "
       "/ . !`)"},
      {std::string(33, '7'), "pin number `" + std::string(33, '7') +
                                 "` isn't usable as a pin number (1 to 32 letters, digits or "
                                 "`_ + - ~ / . !`)"},
      {"[1,#]",
       "pin number `#` isn't usable as a pin number (1 to 32 letters, digits or `_ + - ~ "
       "/ . !`)"},
  };
  for (const auto& [number, message] : rows) {
    auto c = convert_kicad_symbol(symbol_of({unit(1, {symbol_convert_pin("1", "A"), symbol_convert_pin(number, "B")})}));
    ASSERT_FALSE(c) << number;
    EXPECT_EQ(c.error(), message);
  }
  EXPECT_EQ(convert_kicad_symbol(symbol_of({})).error(), "symbol `S` has no pins");
  // Only De Morgan units: nothing takes part.
  EXPECT_EQ(convert_kicad_symbol(symbol_of({unit(1, {symbol_convert_pin("1", "A")}, {}, 2)})).error(),
            "symbol `S` has no pins");
}

TEST(SymbolConvert, PinCap) {
  // 10 stacked lists of 1000 numbers reach the cap exactly; one more pin passes it.
  std::vector<KicadPin> pins;
  for (int i = 0; i < 10; ++i) {
    pins.push_back(
        symbol_convert_pin("[" + std::to_string(i * 1000 + 1) + "-" + std::to_string(i * 1000 + 1000) + "]", "P",
            0, -2.54 * i));
  }
  auto full = convert_kicad_symbol(symbol_of({unit(1, pins)}));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->pins.size(), 10000u);
  pins.push_back(symbol_convert_pin("1", "P"));  // a repeat is no new pin
  EXPECT_TRUE(convert_kicad_symbol(symbol_of({unit(1, pins)})));
  pins.push_back(symbol_convert_pin("X", "P"));
  EXPECT_EQ(convert_kicad_symbol(symbol_of({unit(1, pins)})).error(),
            "symbol `S` has more than 10000 pins");
}

TEST(SymbolConvert, RepeatedNumbers) {
  {
    auto c =
        convert_kicad_symbol(symbol_of({unit(1, {symbol_convert_pin("5", "IN", 0, 0), symbol_convert_pin("5", "IN", 0, 2.54)})}));
    ASSERT_TRUE(c);
    EXPECT_EQ(names(*c), (SymbolConvertTexts{"IN"}));
    EXPECT_TRUE(c->notes.empty());
  }
  {
    auto c = convert_kicad_symbol(symbol_of(
        {unit(1, {symbol_convert_pin("5", "IN", 0, 0), symbol_convert_pin("5", "EN", 0, 2.54), symbol_convert_pin("6", "X", 0, 5.08)})}));
    ASSERT_TRUE(c);
    EXPECT_EQ(names(*c), (SymbolConvertTexts{"IN", "X"}));
    EXPECT_EQ(c->pins[0].aliases, (SymbolConvertTexts{"EN"}));
    EXPECT_EQ(c->notes, (SymbolConvertTexts{"pin 5 appears more than once with different names; each is one "
                               "pin answering to all of them"}));
    // One symbol pin stands for the number: the second KiCad pin isn't drawn.
    EXPECT_EQ(drawn(*c).pins.size(), 2u);
  }
  {
    // Several numbers: the plural wording; an alias another pin is named is dropped.
    auto c = convert_kicad_symbol(
        symbol_of({unit(1, {symbol_convert_pin("5", "A"), symbol_convert_pin("7", "B", 0, 2.54), symbol_convert_pin("5", "B", 0, 5.08),
                            symbol_convert_pin("7", "C", 0, 7.62)})}));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->notes.at(0),
              "pins 5, 7 appear more than once with different names; each is one "
              "pin answering to all of them");
    EXPECT_TRUE(c->pins[0].aliases.empty());
    EXPECT_EQ(c->pins[1].aliases, (SymbolConvertTexts{"C"}));
  }
  {
    // A no-connect pin gives way to a later pin of the same number.
    auto c = convert_kicad_symbol(
        symbol_of({unit(1, {symbol_convert_pin("5", "NC", 0, 0, 0, KicadPinType::NoConnect),
                            symbol_convert_pin("5", "D", 0, 2.54, 0, KicadPinType::Input)})}));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->pins[0].type, ElectricalType::input);
    EXPECT_EQ(c->pins[0].name, "D");
    EXPECT_EQ(c->kicad_names, (SymbolConvertTexts{"D"}));
    EXPECT_TRUE(c->pins[0].aliases.empty());
  }
}

TEST(SymbolConvert, NamelessPinsAndUnitLetters) {
  {
    auto c = convert_kicad_symbol(
        symbol_of({unit(1, {symbol_convert_pin("1", "~"), symbol_convert_pin("2", "", 0, 2.54), symbol_convert_pin("3", "~{}", 0, 5.08)})}));
    ASSERT_TRUE(c);
    EXPECT_EQ(names(*c), (SymbolConvertTexts{"1", "2", "3"}));
    for (const auto& p : drawn(*c).pins) EXPECT_FALSE(p.name_visible) << p.number;
  }
  {
    const std::string long_name(32, 'n');
    auto c = convert_kicad_symbol(symbol_of(
        {unit(1, {symbol_convert_pin("1", "IN+"), symbol_convert_pin("3", long_name, 0, 2.54)}),
         unit(2, {symbol_convert_pin("2", "IN+"), symbol_convert_pin("4", long_name, 0, 2.54), symbol_convert_pin("5", "OUT", 0, 5.08)})}));
    ASSERT_TRUE(c);
    EXPECT_EQ(names(*c), (SymbolConvertTexts{"IN+_A", std::string(30, 'n') + "_A", "IN+_B",
                                std::string(30, 'n') + "_B", "OUT"}));
    EXPECT_EQ(c->notes, (SymbolConvertTexts{"names repeated across units carry the unit letter (`IN+_A`)"}));
  }
  {
    // A name of unit 0 repeated in two units takes the letter of unit 1.
    auto c =
        convert_kicad_symbol(symbol_of({unit(0, {symbol_convert_pin("9", "V")}), unit(1, {symbol_convert_pin("1", "V", 0, 2.54)}),
                                        unit(2, {symbol_convert_pin("2", "V", 0, 2.54)})}));
    ASSERT_TRUE(c);
    EXPECT_EQ(names(*c), (SymbolConvertTexts{"V_A", "V_A", "V_B"}));
  }
}

TEST(SymbolConvert, HiddenPinsTakeTheVisibleType) {
  KicadPin hidden = symbol_convert_pin("2", "GND", 0, 0, 0, KicadPinType::Passive);
  hidden.hide = true;
  KicadPin hidden_same = symbol_convert_pin("3", "GND", 0, 0, 0, KicadPinType::PowerIn);
  hidden_same.hide = true;
  KicadPin elsewhere = symbol_convert_pin("4", "GND", 0, 2.54, 0, KicadPinType::Passive);
  elsewhere.hide = true;
  auto c = convert_kicad_symbol(symbol_of({unit(
      1, {symbol_convert_pin("1", "GND", 0, 0, 0, KicadPinType::PowerIn), hidden, hidden_same, elsewhere})}));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->pins[1].type, ElectricalType::power_in);
  EXPECT_EQ(c->pins[2].type, ElectricalType::power_in);
  EXPECT_EQ(c->pins[3].type, ElectricalType::passive);
  EXPECT_EQ(c->notes, (SymbolConvertTexts{"1 hidden stacked pin take the type of the visible pin above them"}));
  const auto& pins = drawn(*c).pins;
  EXPECT_TRUE(pins[1].stacked && pins[2].stacked);
  EXPECT_FALSE(pins[1].name_visible || pins[1].number_visible);
  EXPECT_FALSE(pins[3].stacked);
  EXPECT_TRUE(pins[3].name_visible);
}

TEST(SymbolConvert, AliasesAndFunctions) {
  KicadPin io = symbol_convert_pin("1", "PA0/ADC0", 0, 0);
  io.alternates = {{"SPI0_SCK", KicadPinType::Input, "line"},
                   {"PWM", KicadPinType::Input, "line"},
                   {"spi0_SCK", KicadPinType::Input, "line"},
                   {"~", KicadPinType::Input, "line"}};
  auto c = convert_kicad_symbol(
      symbol_of({unit(1, {io, symbol_convert_pin("2", "A/B", 0, 2.54), symbol_convert_pin("3", "PB1/T0", 0, 5.08),
                          symbol_convert_pin("4", "PB2/T0", 0, 7.62), symbol_convert_pin("5", "PC/PA0", 0, 10.16)})}));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->pins[0].aliases, (SymbolConvertTexts{"ADC0"}));  // PA0 is also offered by pin 5
  EXPECT_EQ(c->pins[0].functions,
            (std::vector<kv_library::PinFunction>{{"spi0", "SCK"}, {"pwm", "PWM"}}));
  EXPECT_TRUE(c->pins[1].aliases.empty());
  EXPECT_EQ(c->pins[2].aliases, (SymbolConvertTexts{"PB1"}));  // T0 is offered by two names
  EXPECT_EQ(c->pins[2].functions.size(), 0u);
  EXPECT_EQ(c->pins[4].aliases, (SymbolConvertTexts{"PC"}));
  EXPECT_EQ(c->pins[1].aliases.size(), 0u);

  auto alone = convert_kicad_symbol(symbol_of({unit(1, {symbol_convert_pin("1", "PA0/ADC0")})}));
  EXPECT_EQ(alone->pins[0].aliases, (SymbolConvertTexts{"ADC0", "PA0"}));
  KicadPin low = symbol_convert_pin("1", "~{RST}");
  EXPECT_TRUE(convert_kicad_symbol(symbol_of({unit(1, {low})}))->pins[0].active_low);
}

TEST(SymbolConvert, SideLayout) {
  // Left pins at 5.08, 2.54 and -5.08: two empty texts for three pitches;
  // ten pitches give three; the next unit after one empty text.
  auto c = convert_kicad_symbol(
      symbol_of({unit(1, {symbol_convert_pin("3", "C", 0, -5.08), symbol_convert_pin("1", "A", 0, 5.08), symbol_convert_pin("2", "B", 0, 2.54),
                          symbol_convert_pin("4", "D", 0, -30.48), symbol_convert_pin("T1", "T1", 5.08, 10, 270),
                          symbol_convert_pin("T2", "T2", 2.54, 10, 270), symbol_convert_pin("R", "R", 10, 0, 180),
                          symbol_convert_pin("B", "B2", 0, -40, 90)}),
                 unit(2, {symbol_convert_pin("6", "F", 0, 0)}), unit(0, {symbol_convert_pin("0", "Z", 0, 7.62)})}));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->layout.left, (SymbolConvertTexts{"#0", "#1", "#2", "", "", "#3", "", "", "", "#4", "", "#6"}));
  EXPECT_EQ(c->layout.top, (SymbolConvertTexts{"#T2", "#T1"}));
  EXPECT_EQ(c->layout.right, (SymbolConvertTexts{"#R"}));
  EXPECT_EQ(c->layout.bottom, (SymbolConvertTexts{"#B"}));

  // A NaN coordinate adds no gap.
  auto n = convert_kicad_symbol(symbol_of({unit(
      1, {symbol_convert_pin("1", "A", 0, 0), symbol_convert_pin("2", "B", 0, std::numeric_limits<double>::quiet_NaN())})}));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->layout.left.size(), 2u);
}

TEST(SymbolConvert, UnitsSideBySide) {
  // Two units at the same coordinates; unit 0 holds a pin and a drawing.
  KicadShapeGraphic line;
  line.geometry = KicadPolyline{{{-1, 0}, {1, 0}}};
  auto c = convert_kicad_symbol(
      symbol_of({unit(0, {symbol_convert_pin("9", "V", 0, -5.08)}, {line}),
                 unit(1, {symbol_convert_pin("1", "A", -5.08, 0), symbol_convert_pin("2", "Y", 5.08, 0, 180)},
                      {rect(-2.54, 2.54, 2.54, -2.54, "background")}),
                 unit(2, {symbol_convert_pin("3", "B", -5.08, 0), symbol_convert_pin("4", "Z", 5.08, 0, 180)},
                      {rect(-2.54, 2.54, 2.54, -2.54, "background")})}));
  ASSERT_TRUE(c) << c.error();
  const auto& s = drawn(*c);
  // Unit 1 spans -5.08..5.08; unit 2 must start at or after 10.16: shift 15.24.
  ASSERT_EQ(s.pins.size(), 5u);
  EXPECT_EQ(s.pins[0].number, "9");  // unit 0's pin beside unit 1 only
  EXPECT_EQ(s.pins[0].at, (kv_library::Point{0, -5.08}));
  EXPECT_EQ(s.pins[1].number, "1");
  EXPECT_EQ(s.pins[3].number, "3");
  EXPECT_EQ(s.pins[3].at, (kv_library::Point{10.16, 0}));
  EXPECT_EQ(s.pins[4].at, (kv_library::Point{20.32, 0}));
  // Unit 0's line drawn beside both units; two filled rectangles give no body.
  std::size_t lines = 0;
  for (const auto& g : s.graphics) lines += std::holds_alternative<kv_library::symbol::Polyline>(g);
  EXPECT_EQ(lines, 2u);
  EXPECT_FALSE(s.body.has_value());

  auto one = convert_kicad_symbol(
      symbol_of({unit(1, {symbol_convert_pin("1", "A", -5.08, 0), symbol_convert_pin("2", "Y", 5.08, 0, 180)},
                      {rect(2.54, -2.54, -2.54, 2.54, "color"), rect(-1, -1, 1, 1, "outline")})}));
  ASSERT_TRUE(one);
  EXPECT_EQ(drawn(*one).body, (std::array<kv_library::Point, 2>{{{-2.54, -2.54}, {2.54, 2.54}}}));
  EXPECT_EQ(drawn(*one).graphics.size(), 2u);
}

TEST(SymbolConvert, ExtentAndFields) {
  KicadSymbolGraphic circle = KicadShapeGraphic{KicadCircle{{1, 0}, 2}, {}, {}, {}};
  KicadSymbolGraphic arc = KicadShapeGraphic{KicadArc{{0, 1}, {1, 0}, {0, -1}}, {}, {}, {}};
  KicadTextBox box;
  box.position = {-7, 0, std::nullopt};
  box.size = {3, 1};
  KicadSymbolGraphic boxed = box;
  const KicadSymbolGraphic* graphics[] = {&circle, &arc, &boxed};
  const auto extent = symbol_x_extent(graphics, {});
  ASSERT_TRUE(extent);
  EXPECT_DOUBLE_EQ(extent->first, -7);
  EXPECT_DOUBLE_EQ(extent->second, 3);
  EXPECT_FALSE(symbol_x_extent({}, {}));
  KicadPin far = symbol_convert_pin("1", "A", std::numeric_limits<double>::infinity(), 0);
  const KicadPin* pins[] = {&far};
  EXPECT_FALSE(symbol_x_extent({}, pins));

  std::vector<KicadProperty> props(3);
  props[0].name = "Reference";
  props[0].at = Sexpr::At{1.23456, -0.00001, std::nullopt};
  props[0].effects = TextEffects{};
  props[0].effects->justify = {"right", "bottom"};
  props[1].name = "Value";
  props[1].at = Sexpr::At{2, 3, std::nullopt};
  props[2].name = "Reference";
  props[2].at = Sexpr::At{9, 9, std::nullopt};
  const kv_library::Field ref = field_placement(props, "Reference");
  EXPECT_EQ(ref.at, (kv_library::Point{1.2346, 0}));
  EXPECT_FALSE(std::signbit(ref.at[1]));
  EXPECT_EQ(ref.align, kv_library::Align::right);
  EXPECT_EQ(field_placement(props, "Value").align, kv_library::Align::left);
  props[1].effects = TextEffects{};
  EXPECT_EQ(field_placement(props, "Value").align, kv_library::Align::center);
  EXPECT_EQ(field_placement(props, "Footprint"), kv_library::Field{});
}

TEST(SymbolConvert, Drawings) {
  KicadTextGraphic reset;
  reset.text = "~{RESET}";
  reset.position = {1, 2, 90};
  reset.effects.size = {1.5, 1.27};
  reset.effects.justify = {"left"};
  KicadTextGraphic hidden = reset;
  hidden.effects.hidden = true;
  KicadTextGraphic blank = reset;
  blank.text = "  ";
  KicadTextBox box;
  box.text = "two\nlines ";
  box.position = {0, 0, std::nullopt};
  box.size = {4, 2};
  box.stroke.width = 0.3;
  KicadShapeGraphic curve;
  curve.geometry = KicadBezier{{{0, 0}, {1, 1}, {2, 1}, {3, 0}}};
  KicadShapeGraphic arc;
  arc.geometry = KicadArc{{0, 1}, {1, 0}, {0, -1}};
  arc.fill.type = "background";
  auto c = convert_kicad_symbol(
      symbol_of({unit(1, {symbol_convert_pin("1", "A", -2.54, 0)}, {reset, hidden, blank, box, curve, arc})}));
  ASSERT_TRUE(c);
  namespace ks = kv_library::symbol;
  const auto& g = drawn(*c).graphics;
  ASSERT_EQ(g.size(), 5u);
  EXPECT_EQ(std::get<ks::Text>(g[0]), (ks::Text{{1, 2}, "RESET", 1.5, kv_library::Align::left}));
  EXPECT_EQ(std::get<ks::Rect>(g[1]), (ks::Rect{{0, 0}, {4, -2}, 0.3, kv_library::Fill::none}));
  EXPECT_EQ(std::get<ks::Text>(g[2]),
            (ks::Text{{2, -1}, "two lines", 1.27, kv_library::Align::center}));
  const auto& line = std::get<ks::Polyline>(g[3]);
  ASSERT_EQ(line.points.size(), 17u);
  EXPECT_EQ(line.points.front(), (kv_library::Point{0, 0}));
  EXPECT_EQ(line.points.back(), (kv_library::Point{3, 0}));
  EXPECT_DOUBLE_EQ(line.points[8][1], 0.75);
  EXPECT_DOUBLE_EQ(line.width, 0.1524);
  EXPECT_EQ(std::get<ks::Arc>(g[4]), (ks::Arc{{0, 1}, {1, 0}, {0, -1}, 0.1524}));
}

TEST(SymbolConvert, OffGridDrawingIsASentence) {
  auto c =
      convert_kicad_symbol(symbol_of({unit(1, {symbol_convert_pin("1", "A", 0.5, 0), symbol_convert_pin("2", "B", 0.5, 2.54)})}));
  ASSERT_TRUE(c);
  ASSERT_TRUE(std::holds_alternative<std::string>(c->symbol));
  EXPECT_NE(std::get<std::string>(c->symbol).find("1.27 mm grid"), std::string::npos);
  EXPECT_EQ(c->pins.size(), 2u);
  EXPECT_EQ(c->layout.left, (SymbolConvertTexts{"#2", "#1"}));

  // Pin positions rounded to 0.0001 mm, -0 written 0.
  auto r = convert_kicad_symbol(symbol_of({unit(1, {symbol_convert_pin("1", "A", 2.54000004, -0.00004)})}));
  ASSERT_TRUE(r);
  const auto& at = drawn(*r).pins[0].at;
  EXPECT_EQ(at, (kv_library::Point{2.54, 0}));
  EXPECT_FALSE(std::signbit(at[1]));
}

}  // namespace
}  // namespace kv_kicad
