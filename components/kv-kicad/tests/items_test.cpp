#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-kicad/sexpr/items.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/tests/sexpr_fixture.hpp"

namespace kv_kicad {
namespace {

TEST(TextMarkup, Strip) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"V_{CC}", "VCC"},    {"~{RESET}", "RESET"},
      {"A^{2}_{i}", "A2i"}, {"a_b", "a_b"},
      {"~", "~"},           {"~~{x}", "~x"},
      {"${VAR}", "${VAR}"}, {"~{}", ""},
      {"x}", "x}"},         {"~{a{b}c}", "a{bc}"},
      {"~{x^{2}}", "x2"},   {"~{open", "open"},
      {"_", "_"},           {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_text_markup(in), out) << in;
}

TEST(KicadPoints, ReadPts) {
  auto points = read_kicad_points(
      node("(polyline (pts (xy 0 0) x (arc (start 1 1) (mid 2 2) (end 3 1)) (xy 1.5 -2)))"));
  ASSERT_TRUE(points);
  EXPECT_EQ(*points, (std::vector<KicadPoint>{{0, 0}, {1.5, -2}}));
  const std::vector<std::pair<std::string, std::string>> errors = {
      {"(polyline\n (stroke (width 0)))", "line 1: `polyline` has no `(pts \u2026)`"},
      {"(polyline (pts (xy 0 0)\n (foo 1 2)))", "line 2: `pts` holds only `xy` and `arc` entries"},
      {"(polyline (pts\n ()))", "line 2: `pts` holds only `xy` and `arc` entries"},
      {"(polyline (pts (arc (start 0 0)\n (end 1 1))))", "line 1: `arc` has no `(mid \u2026)`"},
      {"(polyline (pts (xy 0)))", "line 1: `xy` needs a number in position 2"},
  };
  for (const auto& [text, expected] : errors) {
    auto read = read_kicad_points(node(text));
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().to_text(), expected);
  }
  auto arc = read_pts_entry(node("(arc (start 1 1) (mid 2 2) (end 3 1))"));
  ASSERT_TRUE(arc && *arc);
  EXPECT_EQ(std::get<KicadArcPoints>(**arc), (KicadArcPoints{{1, 1}, {2, 2}, {3, 1}}));
}

TEST(KicadFillRead, ReadAndWrite) {
  auto none = read_kicad_fill(node("(fill)"));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->type, "none");
  EXPECT_FALSE(none->color);
  auto color = read_kicad_fill(node("(fill (type color) (color 255 0 0))"));
  ASSERT_TRUE(color);
  EXPECT_EQ(color->color, (Sexpr::Rgba{255, 0, 0, 1.0}));
  EXPECT_EQ(write_kicad_fill(*color).to_text(), "(fill\n\t(type color)\n\t(color 255 0 0 1)\n)\n");
  auto bad = read_kicad_fill(node("(fill (color 1 x 3 0.5))"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_text(), "line 1: `color` needs a number in position 2");
  KicadFill red{"color", Sexpr::Rgba{12.6, 0, 255, 0.5}};
  EXPECT_EQ(write_kicad_fill(red).to_text(), "(fill\n\t(type color)\n\t(color 13 0 255 0.5)\n)\n");
}

TEST(PinText, DefaultStyle) {
  EXPECT_EQ(write_pin_text("name", "~{CS}", std::nullopt).to_text(),
            "(name \"~{CS}\"\n\t(effects\n\t\t(font\n\t\t\t(size 1.27 1.27)\n\t\t)\n\t)\n)\n");
  TextEffects bold;
  bold.bold = true;
  bold.size = {1.0, 1.0};
  EXPECT_EQ(
      write_pin_text("number", "1", bold).to_text(),
      "(number \"1\"\n\t(effects\n\t\t(font\n\t\t\t(size 1 1)\n\t\t\t(bold yes)\n\t\t)\n\t)\n)\n");
}

}  // namespace
}  // namespace kv_kicad
