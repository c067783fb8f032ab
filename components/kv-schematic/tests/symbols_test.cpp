// Symbol instances: the text width table, oriented pins against an
// independent matrix transform, the text layouts and the extent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kv-library/layout.hpp"
#include "kv-library/standard.hpp"
#include "kv-schematic/symbols.hpp"
#include "model_fixture.hpp"

namespace {

using namespace kv_schematic;

TEST(TextWidth, Table) {
  struct Case {
    std::string text;
    double size;
    double sum;  // of the factors
  };
  const std::vector<Case> cases = {
      {"", 1.0, 0},
      {"", 5.0, 0},
      {"MW", 1.0, 0.88 + 0.88},
      {"R12", 1.8, 0.66 + 0.57 + 0.57},
      {"100\xce\xa9", 1.27, 3 * 0.57 + 0.78},      // U+03A9
      {"100\xe2\x84\xa6", 1.27, 3 * 0.57 + 0.66},  // U+2126 OHM SIGN
      {"\xc2\xb5", 1.0, 0.54},
      {"\xce\xbc", 1.0, 0.54},
      {"\xf0\x9f\x98\x80", 1.0, 0.66},  // a four-byte emoji counts once
      {" ", 1.0, 0.38},
      {"!',.:;`ijl|", 1.0, 11 * 0.28},
      {"()-/I[\\]frt{}", 1.0, 13 * 0.38},
      {"_", 1.0, 0.52},
      {"abcdeghknopqsuvxyz", 1.0, 18 * 0.54},
      {"0123456789", 1.0, 10 * 0.57},
      {"#$&*+<=>^~", 1.0, 10 * 0.6},
      {"\xc2\xb1\xe2\x80\x93\xe2\x88\x92", 1.0, 3 * 0.6},
      {"AZ\"?\t\n\x7f\xc2\xb0", 1.0, 8 * 0.66},
      {"mw", 1.0, 2 * 0.82},
      {"%@MW", 1.0, 4 * 0.88},
      {"\xff", 1.0, 0.66},  // a stray byte is one character
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(text_width(c.text, c.size), (c.size * c.sum) * 1.04) << c.text;
  }
  EXPECT_DOUBLE_EQ(text_width("MW", 1.0), 1.8304);
  EXPECT_DOUBLE_EQ(text_width(" ", 1.0), 0.3952);
  EXPECT_DOUBLE_EQ(text_width("R12", 3.6), 2 * text_width("R12", 1.8));
}

SymbolInstance box_instance(std::vector<std::tuple<std::int32_t, std::int32_t, PinSide>> pins,
                            bool body = false, std::uint8_t kind = 0) {
  SymbolInstance s;
  s.min = {-2, -3};
  s.max = {2, 3};
  s.has_body = body;
  s.kind = kind;
  for (auto [x, y, side] : pins) {
    InstancePin p;
    p.number = std::to_string(s.pins.size() + 1);
    p.name = "P" + p.number;
    p.x = x;
    p.y = y;
    p.side = side;
    p.length = 2;
    s.pins.push_back(p);
  }
  return s;
}

TEST(Orientation, SidesAndPoints) {
  const SymbolInstance s =
      box_instance({{5, 0, PinSide::right}, {-5, 2, PinSide::left}, {0, -4, PinSide::top}});
  // One quarter turn takes a right pin at (5, 0) of length 2 to the top.
  auto op = oriented_pins(s, {false, 1});
  EXPECT_EQ(op[0].x, 0);
  EXPECT_EQ(op[0].y, -5);
  EXPECT_EQ(op[0].side, PinSide::top);
  EXPECT_DOUBLE_EQ(op[0].inner.x, 0);
  EXPECT_DOUBLE_EQ(op[0].inner.y, -3);
  // Mirroring a left pin at (-5, 2) puts it on the right at (5, 2).
  op = oriented_pins(s, {true, 0});
  EXPECT_EQ(op[1].x, 5);
  EXPECT_EQ(op[1].y, 2);
  EXPECT_EQ(op[1].side, PinSide::right);
  // A top pin turned once and mirrored points right.
  EXPECT_EQ(pin_side(s, {true, 1}, 2), PinSide::right);
  // Four turns are none; three are one the other way.
  EXPECT_EQ(oriented_pins(s, {false, 4}), oriented_pins(s, {false, 0}));
  EXPECT_EQ(oriented_pins(s, {false, 8}), oriented_pins(s, {false, 0}));
  EXPECT_EQ(orient_side(orient_side(PinSide::right, {false, 3}), {false, 1}), PinSide::right);
  EXPECT_THROW(pin_point(s, {}, 3), GeneratorFault);
}

TEST(Orientation, AgreesWithAMatrixTransform) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(-50, 50);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::tuple<std::int32_t, std::int32_t, PinSide>> pins;
    for (int k = 0; k < 6; ++k) pins.emplace_back(coord(rng), coord(rng), PinSide(rng() % 4));
    const SymbolInstance s = box_instance(pins);
    for (bool mirrored : {false, true}) {
      for (std::uint8_t turns = 0; turns < 8; ++turns) {
        // The quarter turn (x, y) -> (y, -x) is [[0, 1], [-1, 0]]; the mirror
        // is [[-1, 0], [0, 1]] applied after it.
        int m[2][2] = {{1, 0}, {0, 1}};
        for (int t = 0; t < turns % 4; ++t) {
          const int r[2][2] = {{m[1][0], m[1][1]}, {-m[0][0], -m[0][1]}};
          std::copy(&r[0][0], &r[0][0] + 4, &m[0][0]);
        }
        if (mirrored) {
          m[0][0] = -m[0][0];
          m[0][1] = -m[0][1];
        }
        const auto op = oriented_pins(s, {mirrored, turns});
        for (std::size_t k = 0; k < s.pins.size(); ++k) {
          const auto& p = s.pins[k];
          EXPECT_EQ(op[k].x, m[0][0] * p.x + m[0][1] * p.y);
          EXPECT_EQ(op[k].y, m[1][0] * p.x + m[1][1] * p.y);
          const GridPoint u = side_vector(p.side);
          const GridPoint want{m[0][0] * u.x + m[0][1] * u.y, m[1][0] * u.x + m[1][1] * u.y};
          EXPECT_EQ(side_vector(op[k].side), want);
          EXPECT_EQ(pin_point(s, {mirrored, turns}, k), std::make_pair(op[k].x, op[k].y));
          const Orientation o = orientation_for_side(s, k, op[k].side);
          EXPECT_FALSE(o.mirrored);
          EXPECT_EQ(pin_side(s, o, k), op[k].side);
        }
      }
    }
  }
}

TEST(SymbolTexts, PinTexts) {
  SymbolInstance s = box_instance({{-5, 0, PinSide::left}, {0, 5, PinSide::bottom}}, true);
  s.pins[0].active_low = true;
  s.pins[1].number_visible = false;
  const auto texts = symbol_texts(s, {}, "U1", "", TextSide::split);
  ASSERT_EQ(texts.size(), 4u);  // number and name of pin 1, name of pin 2, reference
  EXPECT_EQ(texts[0].kind, TextKind::pin_number);
  EXPECT_DOUBLE_EQ(texts[0].x, -4);
  EXPECT_DOUBLE_EQ(texts[0].y, -0.55);
  EXPECT_EQ(texts[0].anchor, TextAnchor::middle);
  EXPECT_DOUBLE_EQ(texts[0].size, 1.0);
  EXPECT_EQ(texts[1].kind, TextKind::pin_name);
  EXPECT_TRUE(texts[1].overline);
  EXPECT_DOUBLE_EQ(texts[1].x, -3 + 0.6);
  EXPECT_EQ(texts[1].anchor, TextAnchor::start);
  EXPECT_TRUE(texts[2].vertical);
  EXPECT_DOUBLE_EQ(texts[2].y, 3 - 0.6);
  EXPECT_EQ(texts[3].kind, TextKind::reference);  // an empty value is none
}

std::vector<SymbolText> fields(const std::vector<SymbolText>& all) {
  std::vector<SymbolText> out;
  for (const auto& t : all) {
    if (t.kind == TextKind::reference || t.kind == TextKind::value) out.push_back(t);
  }
  return out;
}

TEST(SymbolTexts, Layouts) {
  using PS = PinSide;
  using TA = TextAnchor;
  struct Case {
    const char* what;
    SymbolInstance s;
    TextSide side;
    bool value;
    std::vector<std::tuple<double, double, TextAnchor>> want;
  };
  const double ref_w = text_width("R1", 1.27) / 1.27;
  const std::vector<Case> cases = {
      {"two-pin vertical, below: on the left",
       box_instance({{0, -5, PS::top}, {0, 5, PS::bottom}}),
       TextSide::below,
       true,
       {{-2.5, -0.625, TA::end}, {-2.5, 0.625, TA::end}}},
      {"two-pin vertical, split: on the right",
       box_instance({{0, -5, PS::top}, {0, 5, PS::bottom}}),
       TextSide::split,
       true,
       {{2.5, -0.625, TA::start}, {2.5, 0.625, TA::start}}},
      {"beside, without a value: centred",
       box_instance({{0, -5, PS::top}}),
       TextSide::above,
       false,
       {{2.5, 0, TA::start}}},
      {"beside a right pin: on the left",
       box_instance({{5, 0, PS::right}}),
       TextSide::split,
       true,
       {{-2.5, -0.625, TA::end}, {-2.5, 0.625, TA::end}}},
      {"left and right, split",
       box_instance({{-5, 0, PS::left}, {5, 0, PS::right}}),
       TextSide::split,
       true,
       {{0, -3 - 0.775, TA::middle}, {0, 3 + 0.775, TA::middle}}},
      {"left and right, below",
       box_instance({{-5, 0, PS::left}, {5, 0, PS::right}}),
       TextSide::below,
       true,
       {{-0.35, 3.775, TA::end}, {0.35, 3.775, TA::start}}},
      {"left and right, above, pin in the run",
       box_instance({{-5, 0, PS::left}, {5, 0, PS::right}, {0, -5, PS::top}}),
       TextSide::above,
       true,
       {{0.6, -4, TA::start}, {0.6 + ref_w + 0.7, -4, TA::start}}},
      {"all round by its body",
       box_instance({{-5, 0, PS::left}}, true),
       TextSide::below,
       true,
       {{-2, -3 - 1.025, TA::start}, {-2, 3 + 1.025, TA::start}}},
      {"all round, regulator, top pin in the run",
       box_instance({{-1, -5, PS::top}, {1, -5, PS::top}}, false, 2),
       TextSide::split,
       false,
       {{1 + 1.6, -5 - 1.025, TA::start}}},
      {"all four sides, above",
       box_instance({{-5, 0, PS::left}, {5, 0, PS::right}, {8, -5, PS::top}, {0, 5, PS::bottom}}),
       TextSide::above,
       true,
       {{-2, -5 - 1.025 - 1.25, TA::start}, {-2, -5 - 1.025, TA::start}}},
  };
  for (const Case& c : cases) {
    const auto got = fields(symbol_texts(
        c.s, {}, "R1", c.value ? std::optional<std::string_view>("10k") : std::nullopt, c.side));
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, std::get<0>(c.want[i]), 1e-12) << c.what << " " << i;
      EXPECT_NEAR(got[i].y, std::get<1>(c.want[i]), 1e-12) << c.what << " " << i;
      EXPECT_EQ(got[i].anchor, std::get<2>(c.want[i])) << c.what << " " << i;
    }
  }
}

// The faults of a placed symbol's pin names: two names whose boxes overlap, or
// a name whose box a pin line or a drawn line runs into. Touching is allowed:
// a name starts where its own pin's contact ends.
std::vector<std::string> name_faults(const SymbolInstance& s, Orientation o) {
  constexpr double EPS = 1e-6;
  const auto overlap = [&](const GridBox& a, const GridBox& b) {
    return a.min.x < b.max.x - EPS && b.min.x < a.max.x - EPS && a.min.y < b.max.y - EPS &&
           b.min.y < a.max.y - EPS;
  };
  // Every line here is level or upright, so a segment enters a box when its own
  // box overlaps it with some length or, for a level or upright line, lies within.
  const auto enters = [&](const GridBox& box, GridPoint a, GridPoint b) {
    const GridBox seg{{std::fmin(a.x, b.x), std::fmin(a.y, b.y)},
                      {std::fmax(a.x, b.x), std::fmax(a.y, b.y)}};
    const bool along_x = seg.min.x < box.max.x - EPS && box.min.x < seg.max.x - EPS;
    const bool along_y = seg.min.y < box.max.y - EPS && box.min.y < seg.max.y - EPS;
    const bool in_x = seg.min.x > box.min.x + EPS && seg.max.x < box.max.x - EPS;
    const bool in_y = seg.min.y > box.min.y + EPS && seg.max.y < box.max.y - EPS;
    return (along_x && (along_y || in_y)) || (along_y && in_x);
  };
  std::vector<std::pair<GridPoint, GridPoint>> lines;
  for (const OrientedPin& p : oriented_pins(s, o))
    lines.push_back({{double(p.x), double(p.y)}, p.inner});
  for (const auto& g : s.graphics) {
    const auto* pl = std::get_if<kv_library::symbol::Polyline>(&g);
    if (!pl) continue;
    for (std::size_t i = 1; i < pl->points.size(); ++i) {
      const auto at = [&](const kv_library::Point& q) {
        return orient_point({q[0] / GRID, -q[1] / GRID}, o);
      };
      lines.push_back({at(pl->points[i - 1]), at(pl->points[i])});
    }
  }
  std::vector<SymbolText> names;
  for (auto& t : symbol_texts(s, o, "J1", "header", TextSide::split))
    if (t.kind == TextKind::pin_name) names.push_back(std::move(t));
  std::vector<std::string> faults;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const GridBox box = text_box(names[i]);
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      if (overlap(box, text_box(names[j])))
        faults.push_back(names[i].text + " overlaps " + names[j].text);
    }
    for (const auto& [a, b] : lines) {
      if (enters(box, a, b))
        faults.push_back(names[i].text + " crosses the line at " + std::to_string(a.x) + "," +
                         std::to_string(a.y));
    }
  }
  return faults;
}

TEST(SymbolTexts, TwoColumnConnectorNamesStayApart) {
  namespace lib = kv_library;
  struct Case {
    std::string what;
    lib::Symbol symbol;
  };
  std::vector<Case> cases;
  for (const auto& [id, lp] : kv_schematic::testing::builtin().parts) {
    for (std::size_t k = 0; k < lp->packages.size(); ++k) {
      const auto& spec = k < lp->part.packages.size() && lp->part.packages[k].symbol
                             ? *lp->part.packages[k].symbol
                             : lp->part.symbol;
      const lib::Symbol& sym = lp->packages[k].symbol;
      const bool two = std::any_of(sym.pins.begin(), sym.pins.end(),
                                   [](const auto& p) { return p.side == lib::Side::right; });
      if (spec.standard == lib::StandardSymbol::connector && two)
        cases.push_back({id + " " + lp->packages[k].name, sym});
    }
  }
  ASSERT_TRUE(std::any_of(cases.begin(), cases.end(), [](const Case& c) {
    return c.what.starts_with("cortex-debug-10 ");
  }));
  // Names the library does not hold: wide letters, names on one column only,
  // and one long name against a short one.
  const std::vector<std::vector<std::pair<std::string, std::string>>> drawn = {
      {{"1", "WWMMW"}, {"2", "MWMWM"}, {"3", "MMMMM"}, {"4", "WWWWW"}},
      {{"1", "GNDDETECT"}, {"2", "2"}, {"3", "VTREF"}, {"4", "4"}},
      {{"1", "1"}, {"2", "SWCLK"}, {"3", "3"}, {"4", "RESET"}},
      {{"1", "A"}, {"2", "SUPPLY_SENSE_LONG"}, {"3", "B"}, {"4", "C"}},
  };
  for (const auto& pins : drawn) {
    std::vector<lib::Pin> table;
    std::string what = "drawn";
    for (const auto& [number, name] : pins) {
      table.push_back(lib::Pin::make(number, name, lib::ElectricalType::passive));
      what += " " + name;
    }
    auto sym = lib::build_standard_symbol(lib::StandardSymbol::connector, table, {}, 2, false, "X");
    ASSERT_TRUE(sym) << what;
    cases.push_back({what, *sym});
  }
  for (const Case& c : cases) {
    const SymbolInstance s = schematic_symbol(c.symbol, 1);
    for (const bool mirrored : {false, true}) {
      for (std::uint8_t turns = 0; turns < 4; ++turns) {
        const auto faults = name_faults(s, {mirrored, turns});
        EXPECT_TRUE(faults.empty()) << c.what << " turned " << int(turns)
                                    << (mirrored ? " mirrored: " : ": ") << faults.front();
      }
    }
  }
}

TEST(SymbolTexts, PinWindowIncludesBothEnds) {
  const double w = text_width("R1", 1.27) / 1.27;
  // minX is -2: a top pin exactly 1.4 left of the text's start moves it.
  for (auto [x, moved] : std::vector<std::pair<double, bool>>{
           {-3.4, true}, {-2 + w + 1.4, true}, {-3.5, false}, {-2 + w + 1.5, false}}) {
    SymbolInstance s = box_instance({}, true);
    InstancePin p;
    p.number = "1";
    p.side = PinSide::top;
    p.x = 0;
    p.y = -5;
    s.pins.push_back(p);
    // Whole units only: shift the body so the pin stands where the case asks.
    s.min.x = -x - 2;
    s.max.x = s.min.x + 4;
    const auto got = fields(symbol_texts(s, {}, "R1", std::nullopt, TextSide::split));
    ASSERT_EQ(got.size(), 1u);
    if (moved) {
      EXPECT_DOUBLE_EQ(got[0].x, 1.6) << x;
    } else {
      EXPECT_DOUBLE_EQ(got[0].x, s.min.x) << x;
    }
  }
}

TEST(SymbolTexts, BesidePinsUsesTheOpenInterval) {
  std::vector<OrientedPin> pins = {{3, -5, PinSide::top, {3, -3}}};
  const GridBox box{{-2, -3}, {2, 3}};
  EXPECT_FALSE(text_beside_pins(pins, box, PinSide::top, 3.5, 6));
  EXPECT_FALSE(text_beside_pins(pins, box, PinSide::top, -1, 2.5));
  auto at = text_beside_pins(pins, box, PinSide::top, -1, 2.6);
  ASSERT_TRUE(at);
  EXPECT_DOUBLE_EQ(at->x, 3.6);
  EXPECT_DOUBLE_EQ(at->y, -4);
  EXPECT_FALSE(text_beside_pins(pins, box, PinSide::bottom, -1, 5));
}

TEST(SymbolInstances, BodiesAndGraphics) {
  namespace sym = kv_library::symbol;
  kv_library::Symbol none;
  SymbolInstance s = schematic_symbol(none, 4);
  EXPECT_EQ(s.min, (GridPoint{-0.5, -0.5}));
  EXPECT_EQ(s.max, (GridPoint{0.5, 0.5}));
  EXPECT_FALSE(s.has_body);
  EXPECT_EQ(s.kind, 4);

  kv_library::Symbol both;
  both.body = std::array<kv_library::Point, 2>{kv_library::Point{2.54, -1.27},
                                               kv_library::Point{-2.54, 3.81}};
  both.graphics.push_back(sym::Circle{{0, 0}, 50, 0, kv_library::Fill::none});
  s = schematic_symbol(both, 0);
  EXPECT_TRUE(s.has_body);
  EXPECT_EQ(s.min, (GridPoint{-2, -3}));
  EXPECT_EQ(s.max, (GridPoint{2, 1}));

  // The arc's bulge is not counted; the stroke grows every box.
  kv_library::Symbol arcs;
  arcs.graphics.push_back(sym::Arc{{-1.27, 0}, {0, 1.27}, {1.27, 0}, 0.254});
  arcs.graphics.push_back(sym::Polyline{{}, 1, kv_library::Fill::none});
  s = schematic_symbol(arcs, 0);
  EXPECT_DOUBLE_EQ(s.min.x, -1.1);
  EXPECT_DOUBLE_EQ(s.min.y, -1.1);
  EXPECT_DOUBLE_EQ(s.max.y, 0.1);
  const auto text_box = graphic_box(sym::Text{{1.27, 1.27}, "MW", 1.27, kv_library::Align::left});
  ASSERT_TRUE(text_box);
  EXPECT_DOUBLE_EQ(text_box->max.x - text_box->min.x, text_width("MW", 1.27) / 1.27);
  EXPECT_DOUBLE_EQ(text_box->min.y, -1.5);

  kv_library::SymbolPin pin;
  pin.at = {2.54, -3.81};
  pin.side = kv_library::Side::bottom;
  pin.length = 2.54;
  const auto ip = instance_pins({pin});
  EXPECT_EQ(ip[0].x, 2);
  EXPECT_EQ(ip[0].y, 3);
  EXPECT_EQ(ip[0].side, PinSide::bottom);
  EXPECT_DOUBLE_EQ(ip[0].length, 2);
  pin.at = {std::nan(""), 1e300};
  EXPECT_EQ(instance_pins({pin})[0].x, 0);
  EXPECT_EQ(instance_pins({pin})[0].y, -2147483647 - 1);
}

bool finite(const GridBox& b) {
  return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.max.x) &&
         std::isfinite(b.max.y) && b.min.x <= b.max.x && b.min.y <= b.max.y;
}

bool contains(const GridBox& outer, const GridBox& inner) {
  return outer.min.x <= inner.min.x + 1e-9 && outer.min.y <= inner.min.y + 1e-9 &&
         outer.max.x >= inner.max.x - 1e-9 && outer.max.y >= inner.max.y - 1e-9;
}

void check_extent(const SymbolInstance& s, const std::string& what) {
  for (bool mirrored : {false, true}) {
    for (std::uint8_t turns = 0; turns < 4; ++turns) {
      const Orientation o{mirrored, turns};
      for (TextSide side : {TextSide::split, TextSide::below, TextSide::above}) {
        const auto texts = symbol_texts(s, o, "U12", "100n", side);
        const GridBox e = symbol_extent(s, o, texts);
        ASSERT_TRUE(finite(e)) << what;
        EXPECT_TRUE(contains(e, oriented_box(s, o))) << what;
        for (const auto& p : oriented_pins(s, o)) {
          EXPECT_TRUE(contains(e, {{double(p.x), double(p.y)}, {double(p.x), double(p.y)}}))
              << what;
          EXPECT_TRUE(contains(e, {p.inner, p.inner})) << what;
        }
        for (const auto& t : texts) EXPECT_TRUE(contains(e, text_box(t))) << what;
      }
    }
  }
}

TEST(SymbolExtent, StandardSymbolsAndLibraryParts) {
  std::size_t n = 0;
  for (const auto& [id, lp] : kv_schematic::testing::builtin().parts) {
    for (const auto& r : lp->packages) {
      check_extent(schematic_symbol(r.symbol, 0), id);
      ++n;
    }
  }
  EXPECT_GT(n, 200u);
}

TEST(SymbolExtent, AutomaticLayoutsOfRandomPinTables) {
  std::mt19937 rng(11);
  const kv_library::ElectricalType types[] = {
      kv_library::ElectricalType::input, kv_library::ElectricalType::output,
      kv_library::ElectricalType::power_in, kv_library::ElectricalType::passive,
      kv_library::ElectricalType::bidirectional};
  const char* names[] = {"GND", "VCC", "IO", "SDA", "SCL", "~{RST}", "EN", "A0"};
  for (int round = 0; round < 60; ++round) {
    std::vector<kv_library::Pin> pins;
    const int count = 1 + int(rng() % 40);
    for (int k = 0; k < count; ++k) {
      pins.push_back(
          kv_library::Pin::make(std::to_string(k + 1), names[rng() % 8], types[rng() % 5]));
    }
    auto s = kv_library::auto_symbol(pins, std::nullopt, false, "u");
    ASSERT_TRUE(s) << s.error();
    check_extent(schematic_symbol(*s, std::uint8_t(rng() % 16)), "random " + std::to_string(round));
  }
}

}  // namespace

namespace {

using namespace kv_schematic;

TEST(PinQueries, StackedPinsAndSideOffsets) {
  SymbolInstance s;
  for (auto [x, y, side] : std::vector<std::tuple<int, int, PinSide>>{{0, 5, PinSide::bottom},
                                                                      {2, 0, PinSide::right},
                                                                      {0, 5, PinSide::bottom},
                                                                      {0, 5, PinSide::left},
                                                                      {2, 3, PinSide::right}}) {
    InstancePin p;
    p.x = x;
    p.y = y;
    p.side = side;
    s.pins.push_back(p);
  }
  EXPECT_EQ(stacked_pins(s.pins, 0), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(stacked_pins(s.pins, 2), (std::vector<std::size_t>{2}));
  EXPECT_EQ(stacked_pins(s.pins, 3), (std::vector<std::size_t>{3}));
  EXPECT_THROW(stacked_pins(s.pins, 5), GeneratorFault);
  // Right pins 1 and 4 measured from pin 1 downwards; the left-out pins never count.
  EXPECT_EQ(side_pin_offsets(s, {}, 0, 0, PinSide::right, 1, PinSide::bottom),
            (std::vector<std::int32_t>{0, 3}));
  EXPECT_EQ(side_pin_offsets(s, {}, 4, 0, PinSide::right, 1, PinSide::top),
            (std::vector<std::int32_t>{0}));
  // One quarter turn takes the right pins to the top: (2, 0) -> (0, -2), (2, 3) -> (3, -2).
  EXPECT_EQ(side_pin_offsets(s, {false, 1}, 0, 2, PinSide::top, 1, PinSide::right),
            (std::vector<std::int32_t>{0, 3}));
  kv_library::Symbol lib;
  lib.graphics.push_back(kv_library::symbol::Circle{{1, 2}, 3, 0.1, kv_library::Fill::outline});
  EXPECT_EQ(copy_graphics(lib), lib.graphics);
}

}  // namespace
