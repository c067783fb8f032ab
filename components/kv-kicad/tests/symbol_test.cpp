#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/tests/sexpr_fixture.hpp"
#include "kv-kicad/symbol/symbol.hpp"

namespace kv_kicad {
namespace {

KicadSymbol symbol_symbol_of(std::string_view text) {
  auto symbol = read_kicad_symbol_node(node(text));
  EXPECT_TRUE(symbol) << text << ": " << (symbol ? "" : symbol.error().to_text());
  return symbol ? *symbol : KicadSymbol{};
}

std::string symbol_error_of(const auto& result) {
  return result ? std::string("(no error)") : result.error().to_text();
}

KicadResult<KicadSymbolLib> lib_of(std::string_view text) {
  return read_kicad_symbol_lib(text, SexprLimits{});
}

std::string printed(const Sexpr& s) { return s.to_text(); }

// The written tree against the expected text, atom kinds and order included.
::testing::AssertionResult symbol_written_as(const Sexpr& written, std::string_view expected) {
  if (written == node(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "written:\n" << written.to_text();
}

TEST(SymbolLibrary, Refusals) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(kicad_sch (version 20231120))",
       "line 1: this isn't a symbol library (it doesn't start with `(kicad_symbol_lib`)"},
      {"", "the file is empty"},
      {"(kicad_symbol_lib (version 20211013))",
       "this symbol library is from a KiCad older than 6 (version 20211013)"},
      {"(kicad_symbol_lib (version -5))",
       "this symbol library is from a KiCad older than 6 (version 0)"},
      {"(kicad_symbol_lib\n (version x))", "line 2: `version` needs a number in position 1"},
      {"(kicad_symbol_lib (version 1.5))", "line 1: `version` needs a whole number"},
      // An error inside a symbol wins over the version, found only at the end.
      {"(kicad_symbol_lib (version 20200101)\n (symbol \"R\" (symbol \"Q_1_1\")))",
       "line 2: symbol `R`: `Q_1_1` is not a unit of `R` (expected `R_1_1`)"},
      {"(kicad_symbol_lib (version 20200101)) x",
       "line 1: there is more after the end of the top-level list"},
      {"(kicad_symbol_lib (generator))", "line 1: `generator` needs a value in position 1"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(symbol_error_of(lib_of(text)), message) << text;
}

TEST(SymbolLibrary, ReadsTopLevel) {
  auto lib = lib_of(
      "(kicad_symbol_lib (version 20211014) word (generator \"kicad_symbol_editor\")\n"
      " (foo 1) () (generator_version \"9.0\") (symbol \"A\") (symbol \"A\") (version 20241209))");
  ASSERT_TRUE(lib) << symbol_error_of(lib);
  EXPECT_EQ(lib->version, 20241209u);
  EXPECT_EQ(lib->generator, "kicad_symbol_editor");
  EXPECT_EQ(lib->generator_version, "9.0");
  ASSERT_EQ(lib->symbols.size(), 2u);  // names are not checked for uniqueness
  ASSERT_EQ(lib->other.size(), 2u);
  EXPECT_EQ(printed(lib->other[0]), "(foo 1)\n");
  EXPECT_EQ(printed(lib->other[1]), "()\n");
  EXPECT_EQ(lib->other[0].line, 2u);

  auto bare = lib_of("(kicad_symbol_lib)");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->version);
}

TEST(SymbolNode, Fields) {
  struct Case {
    std::string child;
    std::function<void(const KicadSymbol&)> check;
  };
  const std::vector<Case> cases = {
      {"", [](auto& s) { EXPECT_FALSE(s.power); EXPECT_FALSE(s.in_bom); EXPECT_FALSE(s.pin_numbers); }},
      {"(power)", [](auto& s) { EXPECT_EQ(s.power, ""); }},
      {"(power global)", [](auto& s) { EXPECT_EQ(s.power, "global"); }},
      {"(power (x))", [](auto& s) { EXPECT_EQ(s.power, ""); }},
      {"(in_bom no)", [](auto& s) { EXPECT_EQ(s.in_bom, false); }},
      {"(in_bom false)", [](auto& s) { EXPECT_EQ(s.in_bom, false); }},
      {"(in_bom \"no\")", [](auto& s) { EXPECT_EQ(s.in_bom, false); }},
      {"(in_bom)", [](auto& s) { EXPECT_EQ(s.in_bom, true); }},
      {"(in_bom maybe)", [](auto& s) { EXPECT_EQ(s.in_bom, true); }},
      {"(in_bom (x))", [](auto& s) { EXPECT_EQ(s.in_bom, true); }},
      {"(in_bom no) (in_bom yes)", [](auto& s) { EXPECT_EQ(s.in_bom, true); }},
      {"(pin_numbers)", [](auto& s) { EXPECT_EQ(s.pin_numbers, false); }},
      {"(pin_numbers hide)", [](auto& s) { EXPECT_EQ(s.pin_numbers, true); }},
      {"(pin_numbers (hide yes))", [](auto& s) { EXPECT_EQ(s.pin_numbers, true); }},
      {"(pin_names (offset 0.508) (hide no))",
       [](auto& s) { EXPECT_EQ(s.pin_names, (KicadPinNames{0.508, false})); }},
      {"(pin_names (offset 0) hide)",
       [](auto& s) { EXPECT_EQ(s.pin_names, (KicadPinNames{0.0, true})); }},
      {"(pin_names)", [](auto& s) { EXPECT_EQ(s.pin_names, (KicadPinNames{std::nullopt, false})); }},
      {"(body_styles demorgan)",
       [](auto& s) { EXPECT_EQ(s.body_styles, (std::vector<std::string>{"demorgan"})); }},
      {"(body_styles \"A\" (x) B)",
       [](auto& s) { EXPECT_EQ(s.body_styles, (std::vector<std::string>{"A", "B"})); }},
      {"(exclude_from_sim yes) (on_board no) (in_pos_files yes) "
       "(duplicate_pin_numbers_are_jumpers no) (embedded_fonts no)",
       [](auto& s) {
         EXPECT_EQ(s.exclude_from_sim, true);
         EXPECT_EQ(s.on_board, false);
         EXPECT_EQ(s.in_pos_files, true);
         EXPECT_EQ(s.duplicate_pin_numbers_are_jumpers, false);
         EXPECT_EQ(s.embedded_fonts, false);
       }},
      {"(extends \"Base\")", [](auto& s) { EXPECT_EQ(s.extends, "Base"); }},
      {"(property \"Reference\" \"R\") (property \"Value\" \"R\")",
       [](auto& s) {
         ASSERT_EQ(s.properties.size(), 2u);
         EXPECT_EQ(s.properties[1].name, "Value");
       }},
      {"() (\"x\") (foo) word",
       [](auto& s) {
         ASSERT_EQ(s.other.size(), 3u);
         EXPECT_EQ(printed(s.other[1]), "(\"x\")\n");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.child);
    c.check(symbol_symbol_of("(symbol \"Device:R\" " + c.child + ")"));
  }
}

TEST(SymbolNode, UnitsAreSortedAndNamedAfterTheSymbol) {
  auto s = symbol_symbol_of(
      "(symbol \"Device:R\" (symbol \"R_2_1\") (symbol \"R_0_1\") (symbol \"R_1_2\")"
      " (symbol \"R_1_1\" (unit_name \"A\") (unit_name \"B\")))");
  std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
  for (const auto& u : s.units) order.emplace_back(u.unit, u.body_style);
  EXPECT_EQ(order, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                       {0, 1}, {1, 1}, {1, 2}, {2, 1}}));
  EXPECT_EQ(s.units[1].unit_name, "B");

  // Equal numbers keep file order.
  auto twice = symbol_symbol_of("(symbol \"R\" (symbol \"R_1_1\" (unit_name \"first\")) (symbol \"R_1_1\"))");
  ASSERT_EQ(twice.units.size(), 2u);
  EXPECT_EQ(twice.units[0].unit_name, "first");

  for (std::string_view ok : {"LM358_1_1", "LM358_+2_1"}) {
    auto unit = read_kicad_symbol_unit(node("(symbol \"" + std::string(ok) + "\")"), "Device:LM358");
    EXPECT_TRUE(unit) << ok;
  }
  auto plus = read_kicad_symbol_unit(node("(symbol \"LM358_+2_1\")"), "Device:LM358");
  EXPECT_EQ(plus->unit, 2u);
  for (std::string_view bad : {"LM358_1_1_x", "LM358_1_", "LM358__1", "LM358_-1_1",
                               "LM358_4294967296_1", "LM358_1", "LM35_1_1", "LM358_1 _1"}) {
    auto unit = read_kicad_symbol_unit(node("\n(symbol \"" + std::string(bad) + "\")"), "Device:LM358");
    EXPECT_EQ(symbol_error_of(unit), "line 2: `" + std::string(bad) +
                                  "` is not a unit of `Device:LM358` (expected `LM358_1_1`)");
  }
  EXPECT_TRUE(read_kicad_symbol_unit(node("(symbol \"LM_358_1_1\")"), "LM_358"));
  EXPECT_EQ(read_kicad_symbol_unit(node("(symbol \"LM358_4294967295_0\")"), "LM358")->unit,
            4294967295u);
}

TEST(SymbolNode, UnitChildren) {
  auto unit = read_kicad_symbol_unit(
      node("(symbol \"R_1_1\" () (\"x\") word (foo 1) (rectangle (start 0 0) (end 1 1)))"), "R");
  ASSERT_TRUE(unit) << symbol_error_of(unit);
  ASSERT_EQ(unit->other.size(), 1u);  // () and ("x") are dropped inside a unit
  EXPECT_EQ(printed(unit->other[0]), "(foo 1)\n");
  EXPECT_EQ(unit->graphics.size(), 1u);
}

constexpr std::string_view PIN =
    "(pin input line (at 0 3.81 270) (length 1.27) (name \"~\" (effects (font (size 1.27 "
    "1.27)))) (number \"1\" (effects (font (size 1.27 1.27)))))";

TEST(SymbolPin, Reads) {
  auto s = symbol_symbol_of("(symbol \"R\" (symbol \"R_1_1\" " + std::string(PIN) + "))");
  ASSERT_EQ(s.units.size(), 1u);
  ASSERT_EQ(s.units[0].pins.size(), 1u);
  const KicadPin& pin = s.units[0].pins[0];
  EXPECT_EQ(pin.electrical_type, KicadPinType::Input);
  EXPECT_EQ(pin.graphic_style, "line");
  EXPECT_EQ(pin.position, (Sexpr::At{0, 3.81, 270.0}));
  EXPECT_EQ(pin.length, 1.27);
  EXPECT_EQ(pin.name, "~");
  EXPECT_EQ(pin.number, "1");
  EXPECT_TRUE(pin.name_effects);
  EXPECT_FALSE(pin.hide);

  auto unit = [](std::string_view pin_text) {
    return read_kicad_symbol_unit(node("(symbol \"R_1_1\" " + std::string(pin_text) + ")"), "R");
  };
  auto alt = unit(
      "(pin bidirectional line (at 0 0) (length 2) hide (alternate \"SDA\" bidirectional)"
      " (alternate \"SCL\" input inverted) (name \"a\" (effects (font (size 1 1)))) (name \"b\")"
      " () (\"x\") (extra 1))");
  ASSERT_TRUE(alt) << symbol_error_of(alt);
  const KicadPin& p = alt->pins[0];
  EXPECT_TRUE(p.hide);
  EXPECT_FALSE(p.position.angle);
  EXPECT_EQ(p.alternates, (std::vector<KicadPinAlternate>{
                              {"SDA", KicadPinType::Bidirectional, "line"},
                              {"SCL", KicadPinType::Input, "inverted"}}));
  EXPECT_EQ(p.name, "b");
  EXPECT_FALSE(p.name_effects);  // the later name replaces both
  EXPECT_EQ(p.other.size(), 3u);
  EXPECT_TRUE(unit("(pin passive line (at 0 0) (length 2) (hide yes))")->pins[0].hide);
  EXPECT_FALSE(unit("(pin passive line (at 0 0) (length 2) (hide no))")->pins[0].hide);
}

TEST(SymbolPin, ErrorsCarryBothContexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(pin inout line (at 0 0) (length 1))", "line 3: symbol `R`: unit `R_1_1`: `inout` is not a pin type"},
      {"(pin input line (at 0 0))", "line 3: symbol `R`: unit `R_1_1`: `pin` has no `(length \u2026)`"},
      {"(pin input line (length 1))", "line 3: symbol `R`: unit `R_1_1`: `pin` has no `(at \u2026)`"},
      {"(pin)", "line 3: symbol `R`: unit `R_1_1`: `pin` needs a value in position 1"},
      {"(pin input)", "line 3: symbol `R`: unit `R_1_1`: `pin` needs a value in position 2"},
      {"(pin input line (at 0 x) (length 1))", "line 3: symbol `R`: unit `R_1_1`: `at` needs a number in position 2"},
      {"(pin input line (at 0 0) (length \"1\"))", "line 3: symbol `R`: unit `R_1_1`: `length` needs a number in position 1"},
      {"(pin input line (at 0 0) (length 1)\n (alternate \"A\" sideways))",
       "line 4: symbol `R`: unit `R_1_1`: `sideways` is not a pin type"},
      {"(pin input line (at 0 0) (length 1) (alternate \"A\"))",
       "line 3: symbol `R`: unit `R_1_1`: `alternate` needs a value in position 2"},
      {"(pin input line (at 0 0) (length 1) (name))",
       "line 3: symbol `R`: unit `R_1_1`: `name` needs a value in position 1"},
      // Drawing errors get the symbol's context only.
      {"(rectangle (start 0 0))", "line 3: symbol `R`: `rectangle` has no `(end \u2026)`"},
  };
  for (const auto& [pin, message] : cases) {
    auto s = read_kicad_symbol_node(node("(symbol \"R\"\n (symbol \"R_1_1\"\n " + pin + "))"));
    EXPECT_EQ(symbol_error_of(s), message) << pin;
  }
  EXPECT_EQ(symbol_error_of(read_kicad_symbol_node(node("(symbol \"R\"\n (pin_names (offset x)))"))),
            "line 2: symbol `R`: `offset` needs a number in position 1");
  EXPECT_EQ(symbol_error_of(read_kicad_symbol_node(node("(symbol (x))"))),
            "line 1: `symbol` needs a value in position 1");
  EXPECT_EQ(symbol_error_of(read_kicad_symbol_node(node("(symbol \"R\" (extends))"))),
            "line 1: symbol `R`: `extends` needs a value in position 1");
}

TEST(SymbolPin, ActiveLow) {
  auto pin = [](std::string name, std::string style) {
    KicadPin p;
    p.name = std::move(name);
    p.graphic_style = std::move(style);
    return p;
  };
  EXPECT_TRUE(kicad_pin_active_low(pin("~{RESET}", "line")));
  EXPECT_TRUE(kicad_pin_active_low(pin("EN~{x}", "line")));
  for (const char* style : {"inverted", "inverted_clock", "input_low", "clock_low", "output_low"}) {
    EXPECT_TRUE(kicad_pin_active_low(pin("A", style))) << style;
  }
  EXPECT_FALSE(kicad_pin_active_low(pin("~", "line")));
  EXPECT_FALSE(kicad_pin_active_low(pin("~RESET", "clock")));
  EXPECT_FALSE(kicad_pin_active_low(pin("A", "Inverted")));
  EXPECT_EQ(pin_style_or_line(std::unexpected(KicadError{"x", 3})), "line");
  EXPECT_EQ(kicad_pin_type_from_keyword("tri_state"), KicadPinType::TriState);
  EXPECT_FALSE(kicad_pin_type_from_keyword("Input"));
  for (int i = 0; i < 12; ++i) {
    const auto type = static_cast<KicadPinType>(i);
    EXPECT_EQ(kicad_pin_type_from_keyword(kicad_pin_type_keyword(type)), type);
  }
}

KicadShapeGraphic shape_of(std::string_view text) {
  auto g = read_kicad_symbol_graphic(node(text));
  EXPECT_TRUE(g && *g && std::holds_alternative<KicadShapeGraphic>(**g)) << text << symbol_error_of(g);
  return g && *g ? std::get<KicadShapeGraphic>(**g) : KicadShapeGraphic{};
}

TEST(SymbolGraphics, Shapes) {
  auto arc = shape_of("(arc (start 0 0) (mid 1 1) (end 2 0))");
  EXPECT_EQ(std::get<KicadArc>(arc.geometry), (KicadArc{{0, 0}, {1, 1}, {2, 0}}));
  EXPECT_EQ(arc.stroke, KicadStroke{});
  EXPECT_EQ(arc.fill.type, "none");
  EXPECT_TRUE(arc.extras.empty());

  auto old = shape_of("(arc (start 1 0) (end 0 1) (radius (at 0 0) (length 1) (angles 0 90)))");
  const auto& mid = std::get<KicadArc>(old.geometry).mid;
  EXPECT_NEAR(mid.x, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(mid.y, std::sqrt(0.5), 1e-12);
  EXPECT_EQ(std::get<KicadArc>(old.geometry).start, (KicadPoint{1, 0}));

  EXPECT_FALSE(std::get<KicadRectangle>(shape_of("(rectangle (start 0 0) (end 2 1))").geometry).radius);
  EXPECT_EQ(std::get<KicadRectangle>(shape_of("(rectangle (start 0 0) (end 2 1) (radius 0.2))").geometry).radius,
            0.2);

  auto circle = shape_of("(circle (center 1 1) (radius 0.5) (stroke (width 0.254) (type solid)) (fill (type outline)))");
  EXPECT_EQ(std::get<KicadCircle>(circle.geometry), (KicadCircle{{1, 1}, 0.5}));
  EXPECT_EQ(circle.stroke.width, 0.254);
  EXPECT_EQ(circle.stroke.type, "solid");
  EXPECT_EQ(circle.fill.type, "outline");
  EXPECT_EQ(shape_of("(circle (center 1 1) (radius 0.5) (fill))").fill.type, "none");

  auto poly = shape_of("(polyline (pts (xy 0 0) (xy 1 0) (arc (start 1 0) (mid 2 1) (end 1 2)) (xy 1 2)))");
  EXPECT_EQ(std::get<KicadPolyline>(poly.geometry).points,
            (std::vector<KicadPoint>{{0, 0}, {1, 0}, {1, 2}}));
  auto bezier = shape_of("(bezier (pts (xy 0 0) (xy 1 1) (xy 2 1) (xy 3 0)))");
  EXPECT_EQ(std::get<KicadBezier>(bezier.geometry).points.size(), 4u);

  auto kept = shape_of("(rectangle (start 0 0) (end 1 1) word (uuid \"X\") () (At 1 2))");
  ASSERT_EQ(kept.extras.size(), 3u);
  EXPECT_EQ(printed(kept.extras[0]), "(uuid \"X\")\n");
  EXPECT_EQ(printed(kept.extras[2]), "(At 1 2)\n");

  EXPECT_FALSE(graphic_keeps_child(Sexpr::symbol("uuid")));
  EXPECT_TRUE(graphic_keeps_child(node("()")));
  EXPECT_TRUE(graphic_keeps_child(node("(\"stroke\")")));
  EXPECT_FALSE(graphic_keeps_child(node("(stroke)")));
  EXPECT_EQ(atom_numbers(node("(a 1 \"2\" (3) -4.5 x)").args()), (std::vector<double>{1, -4.5}));

  auto other = read_kicad_symbol_graphic(node("(pin_thing 1)"));
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
}

TEST(SymbolGraphics, Texts) {
  auto text_of = [](std::string_view t) {
    auto g = read_kicad_symbol_graphic(node(t));
    EXPECT_TRUE(g && *g) << t;
    return std::get<KicadTextGraphic>(**g);
  };
  auto hidden = text_of("(text \"R1\" (at 0 0 90) (effects (font (size 1 1)) hide))");
  EXPECT_TRUE(hidden.hide);
  EXPECT_EQ(hidden.position.angle, 90.0);
  EXPECT_EQ(hidden.effects.size, (std::pair{1.0, 1.0}));
  auto bare_hide = text_of("(text \"R1\" (at 0 0) hide)");
  EXPECT_TRUE(bare_hide.hide);
  EXPECT_EQ(bare_hide.effects, TextEffects{});
  auto shown = text_of("(text \"R1\" (at 0 0))");
  EXPECT_FALSE(shown.hide);
  EXPECT_EQ(shown.effects.size, (std::pair{1.27, 1.27}));

  auto box = read_kicad_symbol_graphic(node("(text_box \"note\" (at 0 0 0) (size 10 5))"));
  ASSERT_TRUE(box && *box);
  const auto& b = std::get<KicadTextBox>(**box);
  EXPECT_FALSE(b.margins);
  EXPECT_EQ(b.stroke, KicadStroke{});
  EXPECT_EQ(b.fill.type, "none");
  EXPECT_EQ(b.size, (std::pair{10.0, 5.0}));
}

TEST(SymbolGraphics, Errors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(arc (start 0 0) (end 1 1))", "line 1: `arc` has no `(radius \u2026)`"},
      {"(arc (start 0 0) (end 1 1) (radius (at 0 0) (length 1)))", "line 1: `radius` has no `(angles \u2026)`"},
      {"(arc (start 0 0) (end 1 1) (radius (length 1)))", "line 1: `radius` has no `(at \u2026)`"},
      {"(arc (end 1 1))", "line 1: `arc` has no `(start \u2026)`"},
      {"(rectangle (start 0 0))", "line 1: `rectangle` has no `(end \u2026)`"},
      {"(rectangle (start 0 0) (end 1 1) (radius r))", "line 1: `radius` needs a number in position 1"},
      {"(circle (center 1 1))", "line 1: `circle` has no `(radius \u2026)`"},
      {"(polyline (pts (foo 1 2)))", "line 1: `pts` holds only `xy` and `arc` entries"},
      {"(polyline)", "line 1: `polyline` has no `(pts \u2026)`"},
      {"(text (at 0 0))", "line 1: `text` needs a value in position 1"},
      {"(text \"a\")", "line 1: `text` has no `(at \u2026)`"},
      {"(text_box \"note\" (at 0 0) (size 10 5) (margins 1 2 3))", "line 1: `margins` needs a number in position 4"},
      {"(text_box \"note\" (at 0 0))", "line 1: `text_box` has no `(size \u2026)`"},
      {"(circle (center 1 1) (radius 1) (fill (type)))", "line 1: `type` needs a value in position 1"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(symbol_error_of(read_kicad_symbol_graphic(node(text))), message) << text;
  }
}

TEST(SymbolExtends, ResolvesChainsAndRefusesBadOnes) {
  auto a = symbol_symbol_of(
      "(symbol \"A\" (in_bom no) (on_board no) (property \"Reference\" \"U\") (property \"Value\" \"A\")"
      " (property \"Footprint\" \"fa\") (symbol \"A_1_1\" (pin input line (at 0 0) (length 1))))");
  auto b = symbol_symbol_of(
      "(symbol \"B\" (extends \"A\") (in_bom yes) (property \"Value\" \"B\") (property \"Datasheet\" \"db\"))");
  auto c = symbol_symbol_of("(symbol \"C\" (extends \"B\") (property \"Value\" \"C\"))");
  KicadSymbolsByName all{{"A", &a}, {"B", &b}, {"C", &c}};
  auto resolved = resolve_kicad_extends(c, all);
  ASSERT_TRUE(resolved) << symbol_error_of(resolved);
  EXPECT_EQ(resolved->name, "C");
  EXPECT_FALSE(resolved->extends);
  EXPECT_EQ(resolved->units, a.units);
  std::vector<std::pair<std::string, std::string>> props;
  for (const auto& p : resolved->properties) props.emplace_back(p.name, p.value);
  EXPECT_EQ(props, (std::vector<std::pair<std::string, std::string>>{
                       {"Value", "C"}, {"Datasheet", "db"}, {"Reference", "U"}, {"Footprint", "fa"}}));
  EXPECT_EQ(resolved->in_bom, true);    // B's
  EXPECT_EQ(resolved->on_board, false);  // A's

  auto plain = resolve_kicad_extends(a, all);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, a);

  auto x = symbol_symbol_of("(symbol \"X\" (extends \"Y\"))");
  auto y = symbol_symbol_of("(symbol \"Y\" (extends \"X\"))");
  auto self = symbol_symbol_of("(symbol \"S\" (extends \"S\"))");
  auto orphan = symbol_symbol_of("(symbol \"O\" (extends \"M\"))");
  auto child = symbol_symbol_of("(symbol \"K\" (extends \"O\"))");
  KicadSymbolsByName loops{{"X", &x}, {"Y", &y}, {"S", &self}, {"O", &orphan}};
  EXPECT_EQ(symbol_error_of(resolve_kicad_extends(x, loops)), "symbol `X` extends itself through `X`");
  EXPECT_EQ(symbol_error_of(resolve_kicad_extends(self, loops)), "symbol `S` extends itself through `S`");
  EXPECT_EQ(symbol_error_of(resolve_kicad_extends(child, loops)),
            "symbol `K` extends `M`, which isn't in the library");
  // Missing comes before a loop: an S that is not in the map is missing.
  EXPECT_EQ(symbol_error_of(resolve_kicad_extends(self, KicadSymbolsByName{})),
            "symbol `S` extends `S`, which isn't in the library");
}

TEST(SymbolWriter, Rows) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(symbol \"name\")", "(symbol \"name\")\n"},
      {"(symbol \"n\" (pin_numbers) (pin_names))", "(symbol \"n\" (pin_numbers) (pin_names))\n"},
      {"(symbol \"n\" (pin_numbers hide) (pin_names (offset 0.50800001) hide))",
       "(symbol \"n\" (pin_numbers (hide yes)) (pin_names (offset 0.508) (hide yes)))\n"},
      {"(symbol \"n\" (power))", "(symbol \"n\" (power))\n"},
      {"(symbol \"n\" (power local))", "(symbol \"n\" (power local))\n"},
      {"(symbol \"n\" (body_styles))", "(symbol \"n\" (body_styles))\n"},
      {"(symbol \"n\" (on_board yes) (in_pos_files no) (in_bom false) (exclude_from_sim no))",
       "(symbol \"n\" (exclude_from_sim no) (in_bom no) (on_board yes) (in_pos_files no))\n"},
      {"(symbol \"n\" (embedded_fonts no) (zzz) (extends \"p\"))",
       "(symbol \"n\" (extends \"p\") (zzz) (embedded_fonts no))\n"},
  };
  for (const auto& [in, out] : cases) EXPECT_TRUE(symbol_written_as(write_kicad_symbol(symbol_symbol_of(in)), out)) << in;

  KicadSymbol s;
  s.name = "Device:R";
  KicadUnit two;
  two.unit = 2;
  two.body_style = 1;
  s.units = {two};
  EXPECT_TRUE(symbol_written_as(write_kicad_symbol(s), "(symbol \"Device:R\" (symbol \"R_2_1\"))"));
  s.name = "lib:";
  EXPECT_TRUE(symbol_written_as(write_kicad_symbol(s), "(symbol \"lib:\" (symbol \"_2_1\"))"));
  s.name = "a:b:c";
  EXPECT_TRUE(symbol_written_as(write_kicad_symbol(s), "(symbol \"a:b:c\" (symbol \"b:c_2_1\"))"));

  KicadPin pin;
  pin.electrical_type = KicadPinType::PowerIn;
  pin.graphic_style = "inverted";
  pin.position = {-0.00001, 2.54, -0.0};
  pin.length = 5.0;
  pin.name = "VCC";
  pin.number = "1";
  pin.alternates = {{"X", KicadPinType::OpenCollector, "line"}};
  pin.other = {node("(extra)")};
  KicadUnit unit;
  unit.unit = 1;
  unit.body_style = 1;
  unit.pins = {pin};
  s.name = "R";
  s.units = {unit};
  EXPECT_TRUE(symbol_written_as(write_kicad_symbol(s),
                         "(symbol \"R\" (symbol \"R_1_1\""
                         " (pin power_in inverted (at 0 2.54 -0) (length 5)"
                         " (name \"VCC\" (effects (font (size 1.27 1.27))))"
                         " (number \"1\" (effects (font (size 1.27 1.27))))"
                         " (alternate \"X\" open_collector line) (extra))))"));

  KicadSymbolLib bare;
  KicadSymbol a;
  a.name = "A";
  bare.symbols = {a};
  bare.other = {node("(foo)")};
  EXPECT_TRUE(symbol_written_as(write_kicad_symbol_lib(bare), "(kicad_symbol_lib (symbol \"A\") (foo))"));
  EXPECT_TRUE(symbol_written_as(write_kicad_symbol_lib(KicadSymbolLib::make({})),
                         "(kicad_symbol_lib (version 20251024) (generator \"korvane\")"
                         " (generator_version \"0.1.0\"))"));
}

TEST(SymbolWriter, GraphicsReadBackEqual) {
  const std::string unit =
      "(symbol \"R_0_1\" (unit_name \"u\")"
      " (rectangle (start -1.016 -2.54) (end 1.016 2.54) (radius 0.1) (stroke (width 0.254) (type default))"
      "  (fill (type background)) (uuid \"u1\"))"
      " (polyline (pts (xy 0 0) (xy 1 2)) (stroke (width 0) (type solid) (color 1 2 3 0.5)) (fill (type none)))"
      " (circle (center 0 0) (radius 0.3) (stroke (width 0) (type dash)) (fill (type outline) (color 10 20 30 1)))"
      " (arc (start 0 0) (mid 1 1) (end 2 0) (stroke (width 0.1) (type solid)))"
      " (bezier (pts (xy 0 0) (xy 1 1) (xy 2 1) (xy 3 0)) (stroke (width 0) (type default)))"
      " (text \"T\" (at 1 2 90) (effects (font (size 1 1) bold) (justify left)))"
      " (text \"H\" (at 1 2) hide)"
      " (text_box \"box\" (at 0 0 45.5) (size 10 5) (margins 1 2 3 4) (stroke (width 0.2) (type solid)) (effects (font (size 1 1))) (keep 1))"
      " (weird 1))";
  auto first = read_kicad_symbol_node(node("(symbol \"R\" " + unit + ")"));
  ASSERT_TRUE(first) << symbol_error_of(first);
  ASSERT_EQ(first->units[0].graphics.size(), 8u);
  const std::string text = printed(write_kicad_symbol(*first));
  auto second = read_kicad_symbol_node(node(text));
  ASSERT_TRUE(second) << symbol_error_of(second);
  EXPECT_EQ(*second, *first) << text;
  EXPECT_EQ(printed(write_kicad_symbol(*second)), text);
  // The verbatim nodes come back last inside their own node.
  const auto& graphics = second->units[0].graphics;
  EXPECT_EQ(printed(std::visit([](const auto& g) { return g.extras.back(); }, graphics[0])),
            "(uuid \"u1\")\n");
  const Sexpr written_unit = write_kicad_symbol(*second).items.back();
  EXPECT_EQ(printed(written_unit.items.back()), "(weird 1)\n");
  EXPECT_EQ(printed(written_unit.items[written_unit.items.size() - 2].items.back()), "(keep 1)\n");
}

}  // namespace
}  // namespace kv_kicad
