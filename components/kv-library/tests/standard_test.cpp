#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-library/standard.hpp"

namespace kv_library {
namespace {

using STANDARD_ET = ElectricalType;
using SK = StandardSymbol;

// Pins given as "number:name"; a bare text is both.
std::vector<Pin> pins_of(std::vector<std::string> specs, STANDARD_ET type = STANDARD_ET::passive) {
  std::vector<Pin> pins;
  for (const std::string& s : specs) {
    const auto colon = s.find(':');
    pins.push_back(colon == std::string::npos
                       ? Pin::make(s, s, type)
                       : Pin::make(s.substr(0, colon), s.substr(colon + 1), type));
  }
  return pins;
}

struct KindCase {
  SK kind;
  std::vector<std::string> pins;
};

const std::vector<KindCase>& canonical() {
  static const std::vector<KindCase> cases = {
      {SK::resistor, {"1", "2"}},
      {SK::potentiometer, {"1", "2", "3"}},
      {SK::capacitor, {"1", "2"}},
      {SK::capacitor_polarized, {"1", "2"}},
      {SK::inductor, {"1", "2"}},
      {SK::ferrite_bead, {"1", "2"}},
      {SK::diode, {"1:K", "2:A"}},
      {SK::led, {"1:K", "2:A"}},
      {SK::zener, {"1:K", "2:A"}},
      {SK::schottky, {"1:K", "2:A"}},
      {SK::tvs, {"1:K", "2:A"}},
      {SK::tvs_bidirectional, {"1", "2"}},
      {SK::crystal, {"1", "2"}},
      {SK::crystal_gnd24, {"1", "2", "3", "4"}},
      {SK::fuse, {"1", "2"}},
      {SK::push_button, {"1", "2"}},
      {SK::connector, {"1", "2", "3", "4", "5", "6"}},
      {SK::npn, {"1:B", "2:C", "3:E"}},
      {SK::pnp, {"1:B", "2:C", "3:E"}},
      {SK::nmos, {"1:G", "2:D", "3:S"}},
      {SK::pmos, {"1:G", "2:D", "3:S"}},
      {SK::opamp, {"1:OUT", "2:-", "3:+", "4:V-", "5:V+"}},
      {SK::regulator, {"1:VIN", "2:GND", "3:VOUT", "4:EN"}},
      {SK::test_point, {"1"}},
      {SK::mounting_hole, {"1"}},
      {SK::fiducial, {}},
      {SK::solder_jumper, {"1", "2"}},
      {SK::relay, {"1:COIL1", "2:COIL2", "3:COM", "4:NC", "5:NO"}},
      {SK::optocoupler, {"1:A1", "2:K1", "3:A2", "4:K2", "5:E2", "6:C2", "7:E1", "8:C1"}},
      {SK::switch_spdt, {"1", "2", "3", "4"}},
  };
  return cases;
}

TEST(StandardSymbols, EveryKindBuildsClean) {
  ASSERT_EQ(canonical().size(), 30u);
  for (const KindCase& c : canonical()) {
    const auto pins = pins_of(c.pins, c.kind == SK::regulator ? STANDARD_ET::power_in : STANDARD_ET::passive);
    for (bool zigzag : {false, true}) {
      const auto sym = build_standard_symbol(c.kind, pins, {}, 2, zigzag, "X");
      ASSERT_TRUE(sym) << enum_name(c.kind) << ": " << sym.error();
      EXPECT_EQ(sym->problems(), std::nullopt) << enum_name(c.kind);
      EXPECT_EQ(check_symbol_pins(*sym, pins), std::nullopt) << enum_name(c.kind);
    }
    const bool differs = build_standard_symbol(c.kind, pins, {}, 2, false, "X") !=
                         build_standard_symbol(c.kind, pins, {}, 2, true, "X");
    EXPECT_EQ(differs, c.kind == SK::resistor || c.kind == SK::potentiometer) << enum_name(c.kind);
  }
}

TEST(StandardSymbols, RolesAndMessages) {
  struct Case {
    SK kind;
    std::vector<std::string> pins;
    std::map<std::string, std::string> map;
    const char* expected;  // pin numbers in symbol order, or the message
  };
  const Case cases[] = {
      {SK::resistor, {"1:A", "2:B"}, {}, "1 2"},
      {SK::resistor, {"1:2", "2:1"}, {}, "2 1"},
      {SK::resistor, {"1:1", "2:1"}, {}, "1 2"},
      {SK::resistor,
       {"1", "2", "3"},
       {},
       "X has pin 3 (3), which its symbol has no place for (roles: 1, 2)."},
      {SK::diode,
       {"1:C", "2:A"},
       {},
       "X's symbol needs a pin for `K`; name one in the symbol's `map`."},
      {SK::diode, {"1:C", "2:A"}, {{"K", "#1"}}, "1 2"},
      {SK::diode, {"1:C", "2:A"}, {{"K", "Q"}}, "`Q` is not a pin of X: "},
      {SK::diode, {"1:K", "2:A"}, {{"K", "#2"}}, "X's symbol uses pin 2 for two roles."},
      {SK::resistor,
       {"1:P", "1:Q", "2"},
       {},
       "`1` of X's symbol matches several pins; map it to one `#number`."},
      {SK::mounting_hole, {}, {}, ""},
      {SK::mounting_hole,
       {"1", "2"},
       {},
       "X has pin 1 (1), which its symbol has no place for (roles: none)."},
      {SK::fiducial,
       {"1"},
       {},
       "X has pin 1 (1), which its symbol has no place for (roles: none)."},
      {SK::connector, {}, {}, "X has no pins to draw."},
      {SK::connector, {"10", "2", "1"}, {}, "1 2 10"},
      {SK::opamp,
       {"1:OUT", "2:-", "3:+"},
       {},
       "X's symbol needs a pin for `V+`; name one in the symbol's `map`."},
      {SK::opamp,
       {"1:OUT", "2:-", "3:+", "4:V-", "5:V+", "6:OUTB"},
       {},
       "X has pin 6 (OUTB), which its symbol has no place for (roles: +, -, OUT, V+, V-)."},
      {SK::optocoupler,
       {"1:A1", "2:K1", "3:C1", "4:E1", "5:B1", "6:A2", "7:K2", "8:C2", "9:E2"},
       {},
       "X's symbol needs a pin for `B2`; name one in the symbol's `map`."},
      {SK::optocoupler,
       {"1:A", "2:K", "3:C", "4:E", "5:N1", "6:N2", "7:N3", "8:N4", "9:N5"},
       {},
       "X has more pins (5) than its symbol has room for."},
      {SK::optocoupler, {"1:A1", "2:K1", "3:C1", "4:E1", "5:A10"}, {}, "1 2 3 4 5"},
      {SK::switch_spdt,
       {"1", "2", "3", "4", "5", "6", "7"},
       {},
       "X has more pins (4) than its symbol has room for."},
      {SK::regulator, {"1:VIN", "2:VOUT"}, {{"K", "#9"}}, "1 2"},
  };
  for (const Case& c : cases) {
    const auto pins = pins_of(c.pins);
    const auto sym = build_standard_symbol(c.kind, pins, c.map, 1, false, "X");
    std::string got;
    if (sym) {
      for (const SymbolPin& p : sym->pins) got += (got.empty() ? "" : " ") + p.number;
    } else {
      got = sym.error();
    }
    EXPECT_TRUE(got.starts_with(c.expected) && (sym || std::string(c.expected).size() > 0))
        << enum_name(c.kind) << ": " << got;
    if (sym) {
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(StandardSymbols, ExtraPinsShowOrHideNames) {
  const auto opto = build_standard_symbol(
      SK::optocoupler, pins_of({"1:A", "2:K", "3:C", "4:E", "5:NC"}), {}, 1, false, "X");
  ASSERT_TRUE(opto);
  EXPECT_FALSE(opto->pins.back().name_visible);
  const auto sw =
      build_standard_symbol(SK::switch_spdt, pins_of({"1", "2", "3", "4"}), {}, 1, false, "X");
  ASSERT_TRUE(sw);
  EXPECT_TRUE(sw->pins.back().name_visible);
}

TEST(StandardSymbols, TwoColumnConnectorMakesRoomForNames) {
  // The widest row holds 10 characters: 1.17 mm each and a 1.27 mm margin on
  // each side need 14.24 mm, so the body is 15.24 mm wide, its pins 3.81 mm out.
  const auto sym = build_standard_symbol(
      SK::connector, pins_of({"1:VTREF", "2:SWDIO", "3:GND", "4:SWCLK"}), {}, 2, false, "X");
  ASSERT_TRUE(sym);
  ASSERT_TRUE(sym->body);
  EXPECT_EQ((*sym->body)[0], (Point{-7.62, -2.54}));
  EXPECT_EQ((*sym->body)[1], (Point{7.62, 2.54}));
  EXPECT_EQ(sym->pins[0].at, (Point{-11.43, 1.27}));
  EXPECT_EQ(sym->pins[1].at, (Point{11.43, 1.27}));
  ASSERT_EQ(sym->graphics.size(), 5u);
  EXPECT_EQ(std::get<symbol::Polyline>(sym->graphics[1]).points,
            (std::vector<Point>{{-7.62, 1.27}, {-6.858, 1.27}}));
  EXPECT_EQ(std::get<symbol::Polyline>(sym->graphics[2]).points,
            (std::vector<Point>{{6.858, 1.27}, {7.62, 1.27}}));
  // Names shown on one column only still keep clear of the other's pins.
  const auto one = build_standard_symbol(SK::connector, pins_of({"1:GNDDETECT", "2", "3", "4"}),
                                         {}, 2, false, "X");
  ASSERT_TRUE(one);
  EXPECT_EQ((*one->body)[1][0], 7.62);  // 9 characters: 13.07 mm needed
}

TEST(StandardSymbols, Golden) {
  const struct {
    SK kind;
    std::vector<std::string> pins;
    int rows;
    const char* json;
  } cases[] = {
      {SK::connector, {"1", "2", "3", "4"}, 2, R"({"pins":[{"number":"1","name":"1","at":[-5.08,1.27],"side":"left","length":3.81,"nameVisible":false,"numberVisible":true,"type":"passive"},{"number":"2","name":"2","at":[5.08,1.27],"side":"right","length":3.81,"nameVisible":false,"numberVisible":true,"type":"passive"},{"number":"3","name":"3","at":[-5.08,-1.27],"side":"left","length":3.81,"nameVisible":false,"numberVisible":true,"type":"passive"},{"number":"4","name":"4","at":[5.08,-1.27],"side":"right","length":3.81,"nameVisible":false,"numberVisible":true,"type":"passive"}],"body":[[-1.27,-2.54],[1.27,2.54]],"graphics":[{"kind":"rect","start":[-1.27,-2.54],"end":[1.27,2.54],"width":0.254,"fill":"background"},{"kind":"polyline","points":[[-1.27,1.27],[-0.508,1.27]],"width":0.254,"fill":"none"},{"kind":"polyline","points":[[0.508,1.27],[1.27,1.27]],"width":0.254,"fill":"none"},{"kind":"polyline","points":[[-1.27,-1.27],[-0.508,-1.27]],"width":0.254,"fill":"none"},{"kind":"polyline","points":[[0.508,-1.27],[1.27,-1.27]],"width":0.254,"fill":"none"}],"reference":{"at":[0.0,3.81],"align":"center"},"value":{"at":[0.0,-3.81],"align":"center"}})"},
      {SK::resistor, {"1", "2"}, 1, R"({"pins":[{"number":"1","name":"1","at":[0.0,3.81],"side":"top","length":1.27,"nameVisible":false,"numberVisible":false,"type":"passive"},{"number":"2","name":"2","at":[0.0,-3.81],"side":"bottom","length":1.27,"nameVisible":false,"numberVisible":false,"type":"passive"}],"graphics":[{"kind":"rect","start":[-1.016,-2.54],"end":[1.016,2.54],"width":0.254,"fill":"none"}],"reference":{"at":[2.032,1.27],"align":"left"},"value":{"at":[2.032,-1.27],"align":"left"}})"},
  };
  for (const auto& c : cases) {
    const auto sym = build_standard_symbol(c.kind, pins_of(c.pins), {}, c.rows, false, "X");
    ASSERT_TRUE(sym);
    EXPECT_EQ(kv_json::to_json_text(*sym), c.json);
  }
}

}  // namespace
}  // namespace kv_library
