#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-kicad/sexpr/effects.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/tests/sexpr_fixture.hpp"

namespace kv_kicad {
namespace {

// One line of printed text, tabs and line feeds squeezed to single spaces.
std::string flat(const Sexpr& n) {
  std::string out;
  for (const char c : n.to_text()) {
    const bool blank = c == '\n' || c == '\t';
    if (blank) {
      if (!out.empty() && out.back() != ' ' && out.back() != '(') out += ' ';
    } else {
      if (c == ')' && !out.empty() && out.back() == ' ') out.pop_back();
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

struct EffectsCase {
  std::string text;
  std::string written;  // with 4 decimals
  bool bold, hidden;
};

TEST(TextEffects, ReadAndWrite) {
  const std::vector<EffectsCase> cases = {
      {"(effects)", "(effects (font (size 1.27 1.27)))", false, false},
      {"(effects (font (size 1 1) bold) hide)", "(effects (font (size 1 1) (bold yes)))", true,
       true},
      {"(effects (font (size 1 1) (bold yes)) (hide yes))",
       "(effects (font (size 1 1) (bold yes)))", true, true},
      {"(effects hide (hide no))", "(effects (font (size 1.27 1.27)))", false, false},
      {"(effects (font (size 1 1) bold (bold no)))", "(effects (font (size 1 1)))", false, false},
      {"(effects (font (size 2 1.5)) (justify left bottom mirror))",
       "(effects (font (size 2 1.5)) (justify left bottom mirror))", false, false},
      {"(effects (font (size 1 1)) (kerning 2) (href \"h\") (justify right))",
       "(effects (font (size 1 1)) (justify right) (href \"h\") (kerning 2))", false, false},
      {"(effects (font (color 255 0 0 0.5)))",
       "(effects (font (size 1.27 1.27) (color 255 0 0 0.5)))", false, false},
      {"(effects (font (color 12.6 0 0)))", "(effects (font (size 1.27 1.27) (color 13 0 0 1)))",
       false, false},
      {"(effects (font (face \"KiCad Font\") (size 1.5 1.5) (thickness 0.254) italic "
       "(line_spacing 1.25) (other 1)))",
       "(effects (font (face \"KiCad Font\") (size 1.5 1.5) (thickness 0.254) (italic yes) "
       "(line_spacing 1.25)))",
       false, false},
      {"(effects (font (size 1 1) bold) (font (size 2 2)))", "(effects (font (size 2 2)))", false,
       false},
      {"(effects (justify \"a b\"))", "(effects (font (size 1.27 1.27)) (justify \"a b\"))", false,
       false},
  };
  for (const auto& c : cases) {
    auto effects = read_text_effects(node(c.text));
    ASSERT_TRUE(effects) << c.text << ": " << effects.error().to_text();
    EXPECT_EQ(effects->bold, c.bold) << c.text;
    EXPECT_EQ(effects->hidden, c.hidden) << c.text;
    EXPECT_EQ(flat(write_text_effects(*effects, 4)), c.written) << c.text;
  }
}

TEST(TextEffects, Errors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(effects\n (font (size x 1)))", "line 2: `size` needs a number in position 1"},
      {"(effects (font (color 1 2)))", "line 1: `color` needs a number in position 3"},
      {"(effects (font (face (x))))", "line 1: `face` needs a value in position 1"},
  };
  for (const auto& [text, expected] : cases) {
    auto effects = read_text_effects(node(text));
    ASSERT_FALSE(effects) << text;
    EXPECT_EQ(effects.error().to_text(), expected);
  }
}

struct PropertyCase {
  std::string text;
  std::string written;  // with 4 decimals
};

TEST(KicadPropertyRead, ReadAndWrite) {
  const std::vector<PropertyCase> cases = {
      {"(property \"Reference\" \"R1\" (id 0) (at 10 20 90) (effects (font (size 1.27 1.27))))",
       "(property \"Reference\" \"R1\" (at 10 20 90) (effects (font (size 1.27 1.27))))"},
      {"(property \"Value\")", "(property \"Value\" \"\")"},
      {"(property private \"X\" \"1\")", "(property private \"X\" \"1\")"},
      {"(property \"Reference\" \"R1\" (effects (font (size 1 1)) hide))",
       "(property \"Reference\" \"R1\" (hide yes) (effects (font (size 1 1))))"},
      {"(property \"X\" \"1\" (hide yes) (effects (hide no)))",
       "(property \"X\" \"1\" (hide yes) (effects (font (size 1.27 1.27))))"},
      {"(property \"Reference\" \"R1\" (layer \"F.SilkS\" knockout) unlocked)",
       "(property \"Reference\" \"R1\" (unlocked yes) (layer \"F.SilkS\" knockout))"},
      {"(property \"F\" \"v\" (tstamp \"abc\") (show_name no) (do_not_autoplace yes) (x 1) hide)",
       "(property \"F\" \"v\" (show_name no) (do_not_autoplace yes) (hide yes) (uuid \"abc\") (x "
       "1))"},
      {"(property \"F\" (at 1.23456 -0.00001))", "(property \"F\" \"\" (at 1.2346 0))"},
      {"(property \"F\" \"v\" (at 1 2 -0.0))", "(property \"F\" \"v\" (at 1 2 -0))"},
      {"(property \"F\" \"v\" (unlocked no))", "(property \"F\" \"v\")"},
  };
  for (const auto& c : cases) {
    auto p = read_property(node(c.text));
    ASSERT_TRUE(p) << c.text << ": " << p.error().to_text();
    EXPECT_EQ(flat(write_property(*p, 4)), c.written) << c.text;
  }
  auto p = read_property(node(cases[0].text));
  EXPECT_EQ(p->id, 0);
  EXPECT_EQ(p->at, (Sexpr::At{10, 20, 90.0}));
  auto hidden = read_property(node(cases[4].text));
  EXPECT_TRUE(hidden->hidden);
  EXPECT_FALSE(hidden->effects->hidden);
  auto fresh = new_kicad_property("Footprint", "R_0603");
  EXPECT_EQ(flat(write_property(fresh, 6)), "(property \"Footprint\" \"R_0603\")");
}

TEST(KicadPropertyRead, Errors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(property)", "line 1: `property` needs a value in position 1"},
      {"(property private)", "line 1: `property` needs a value in position 2"},
      {"(property \"a\" \"b\"\n (id 1.5))", "line 2: `id` needs a whole number"},
      {"(property \"a\" \"b\" (at 1))", "line 1: `at` needs a number in position 2"},
      {"(property \"a\" \"b\" (layer))", "line 1: `layer` needs a value in position 1"},
  };
  for (const auto& [text, expected] : cases) {
    auto p = read_property(node(text));
    ASSERT_FALSE(p) << text;
    EXPECT_EQ(p.error().to_text(), expected);
  }
}

TEST(KicadStrokeRead, ReadAndWrite) {
  auto s = read_stroke(node("(stroke (width 0.1524) (type dash))"));
  ASSERT_TRUE(s);
  EXPECT_EQ(flat(write_stroke(*s, 4)), "(stroke (width 0.1524) (type dash))");
  auto plain = read_stroke(node("(stroke (width 0.2))"));
  EXPECT_EQ(flat(write_stroke(*plain, 4)), "(stroke (width 0.2) (type solid))");
  auto empty = read_stroke(node("(stroke)"));
  EXPECT_EQ(empty->width, 0);
  EXPECT_FALSE(empty->type);
  auto colored = read_stroke(node("(stroke (width 1) (type \"default\") (color 0 0 0 0) (x))"));
  EXPECT_EQ(flat(write_stroke(*colored, 4)), "(stroke (width 1) (type default) (color 0 0 0 0))");
  auto both = read_stroke_or_width(node("(polyline (width 0.2) (stroke (width 0.1)))"));
  EXPECT_EQ(both->width, 0.1);
  auto old = read_stroke_or_width(node("(polyline (width 0.2))"));
  EXPECT_EQ(old->width, 0.2);
  auto neither = read_stroke_or_width(node("(polyline (pts))"));
  EXPECT_EQ(neither->width, 0);
  auto bad = read_stroke_or_width(node("(polyline\n (width))"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_text(), "line 2: `width` needs a number in position 1");
  auto bad_color = read_stroke(node("(stroke (color 1 2))"));
  EXPECT_EQ(bad_color.error().to_text(), "line 1: `color` needs a number in position 3");
  EXPECT_EQ(KicadFill::default_fill().type, "none");
  EXPECT_FALSE(KicadFill::default_fill().color);
}

}  // namespace
}  // namespace kv_kicad
