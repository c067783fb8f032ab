#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kv-library/pin.hpp"
#include "kv-library/symbol.hpp"

namespace kv_library {
namespace {

SymbolPin pin(std::string number, Point at, Side side, double length = 2.54) {
  SymbolPin p;
  p.number = number;
  p.name = "P" + number;
  p.at = at;
  p.side = side;
  p.length = length;
  return p;
}

SymbolPin stacked(SymbolPin p, std::string number) {
  p.number = std::move(number);
  p.stacked = true;
  p.name_visible = false;
  p.number_visible = false;
  return p;
}

struct ProblemCase {
  const char* what;
  std::vector<SymbolPin> pins;
  const char* expected;  // "" for none
};

TEST(SymbolProblems, FirstProblemInPassOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const SymbolPin a = pin("1", {-5.08, 0}, Side::left);
  SymbolPin renamed = stacked(a, "2");
  renamed.name = "p1";
  SymbolPin longer = stacked(a, "2");
  longer.length += 5e-7;
  SymbolPin shows_number = stacked(a, "2");
  shows_number.number_visible = true;
  const ProblemCase cases[] = {
      {"no pins", {}, ""},
      {"on grid", {pin("1", {-2.54, 3.81}, Side::left)}, ""},
      {"off grid", {pin("1", {1, 0}, Side::left)}, "Pin 1 at [1.0, 0.0] is off the 1.27 mm grid."},
      {"shared point names the later pin",
       {pin("1", {0, 0}, Side::left), pin("2", {0, 0}, Side::right)},
       "Pin 2 shares its connection point with another pin."},
      {"length 0 passes", {pin("1", {0, 0}, Side::left, 0)}, ""},
      {"length 20", {pin("1", {0, 0}, Side::left, 20)}, "Pin 1 has a bad length."},
      {"negative length", {pin("1", {0, 0}, Side::left, -1)}, "Pin 1 has a bad length."},
      {"NaN length", {pin("1", {0, 0}, Side::left, nan)}, "Pin 1 has a bad length."},
      {"stacked alone", {stacked(a, "2")}, "Pin 2 is stacked, but no visible pin is at its point."},
      {"stacked elsewhere",
       {a, stacked(pin("1", {0, 1.27}, Side::left), "2")},
       "Pin 2 is stacked, but no visible pin is at its point."},
      {"stacked like its pin", {a, stacked(a, "2")}, ""},
      {"stacked name case",
       {a, renamed},
       "Pin 2 is stacked on pin 1, which differs in name, type, side or length."},
      {"stacked length within tolerance", {a, longer}, ""},
      {"stacked shows number", {a, shows_number}, "Stacked pin 2 must hide its name and number."},
      {"end to end on a line",
       {pin("1", {0, 0}, Side::left), pin("2", {2.54, 0}, Side::left)},
       "Pins 1 and 2 overlap."},
      {"left and top meet at body corner",
       {pin("1", {0, 0}, Side::left), pin("2", {2.54, 2.54}, Side::top)},
       ""},
      {"left and top cross",
       {pin("1", {0, 0}, Side::left), pin("2", {1.27, 1.27}, Side::top)},
       "Pins 1 and 2 overlap."},
      {"apart", {pin("1", {0, 0}, Side::left), pin("2", {0, -2.54}, Side::left)}, ""},
      {"grid before overlap",
       {pin("1", {0, 0}, Side::left), pin("2", {1.27, 0}, Side::left),
        pin("3", {10, 10}, Side::left)},
       "Pin 3 at [10.0, 10.0] is off the 1.27 mm grid."},
  };
  for (const ProblemCase& c : cases) {
    Symbol s;
    s.pins = c.pins;
    const auto got = s.problems();
    EXPECT_EQ(got.value_or(""), c.expected) << c.what;
  }
}

TEST(SymbolProblems, NanIsOffTheGrid) {
  Symbol s;
  s.pins = {pin("7", {0, std::numeric_limits<double>::quiet_NaN()}, Side::left)};
  EXPECT_TRUE(s.problems().value_or("").starts_with("Pin 7 at ["));
}

TEST(SymbolProblems, StackedPinsAreNotTestedForOverlap) {
  Symbol s;
  s.pins = {pin("1", {0, 0}, Side::left), stacked(pin("1", {0, 0}, Side::left), "2"),
            pin("3", {0, -2.54}, Side::left)};
  EXPECT_EQ(s.problems(), std::nullopt);
}

struct PinsCase {
  std::vector<std::string> symbol;
  std::vector<std::string> part;
  const char* expected;
};

TEST(CheckSymbolPins, MissingThenRepeatedThenExtra) {
  const PinsCase cases[] = {
      {{}, {"10", "2", "1"}, "The symbol is missing pins 1, 2, 10."},
      {{"1", "1"}, {"1", "2"}, "The symbol is missing pins 2."},
      {{"1", "1", "2"}, {"1", "2"}, "The symbol shows pin 1 more than once."},
      {{"2", "2", "10", "10"}, {"2", "10"}, "The symbol shows pin 10 more than once."},
      {{"1", "2", "3"}, {"1", "2"}, "The symbol has pin 3, which the part doesn't."},
      {{"A", "B"}, {}, "The symbol has pin A, which the part doesn't."},
      {{}, {}, ""},
      {{"a1"}, {"A1"}, "The symbol is missing pins A1."},
  };
  for (const PinsCase& c : cases) {
    Symbol s;
    for (const auto& n : c.symbol) s.pins.push_back(pin(n, {0, 0}, Side::left));
    std::vector<Pin> part;
    for (const auto& n : c.part) part.push_back(Pin::make(n, n, ElectricalType::input));
    EXPECT_EQ(check_symbol_pins(s, part).value_or(""), c.expected);
  }
}

}  // namespace
}  // namespace kv_library
