// Aperture macros: the statement reader's messages, the expression grammar, evaluation,
// the primitives' shapes and the two regular-polygon vertex rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kv-geom/boolean.hpp"
#include "kv-gerber/gerber_image.hpp"
#include "kv-gerber/gerber_macros.hpp"

namespace kv_gerber {
namespace {

using kv_geom::Rect;

const kv_geom::ArcTolerance GERBER_MACROS_TOL{.max_error = 200, .outside = false};

TEST(GerberMacros, ParseMessages) {
  struct Case {
    std::vector<std::string> pieces;
    std::string error;  // empty: parses
    std::size_t statements = 0;
  };
  const Case cases[] = {
      {{"AMM", "0", "0 a comment", "0,1,2", "00,x", "  "}, "", 0},
      {{"AMM", "0.5,1"}, "Gerber file, line 7: macro M: \"0.5,1\" isn't a primitive"},
      {{"AMM", "3,1"}, "Gerber file, line 7: macro M: primitive code 3 doesn't exist"},
      {{"AMM", "1,1,2,"},
       "Gerber file, line 7: macro M: can't read the parameter \"\" of primitive 1"},
      {{"AMM", "99,1x"},
       "Gerber file, line 7: macro M: can't read the parameter \"1x\" of primitive 99"},
      {{"AMM", "$1"},
       "Gerber file, line 7: macro M: \"$1\" isn't a primitive or a variable definition"},
      {{"AMM", "$a=1"}, "Gerber file, line 7: macro M: \"$a\" isn't a macro variable"},
      {{"AMM", "$ 2 =1"}, "", 1},
      {{"AMM", "$2=1+"}, "Gerber file, line 7: macro M: can't read the expression \"1+\""},
      {{"AM  "}, "Gerber file, line 7: an aperture macro has no name"},
      {{"AM NAME ", " 1,1,$1,0,0 ", "$0=2"}, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieces.size() > 1 ? c.pieces[1] : c.pieces[0]);
    auto m = parse_aperture_macro(c.pieces, 7);
    if (c.error.empty()) {
      ASSERT_TRUE(m) << m.error().text();
      EXPECT_EQ(m->statements.size(), c.statements);
    } else {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error().text(), c.error);
    }
  }
  EXPECT_EQ(parse_aperture_macro({"AM NAME "}, 1)->name, "NAME");
}

TEST(GerberMacros, Expressions) {
  struct Case {
    const char* text;
    std::optional<double> value;  // with $1 = 2, $2 = 5
  };
  const Case cases[] = {
      {"( 1 + 2 ) x $2", 15},
      {"-2x3", -6},
      {"2-3-4", -5},
      {"8/2/2", 2},
      {"1.", 1},
      {".5", 0.5},
      {".", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1+", std::nullopt},
      {"", std::nullopt},
      {"++1", 1},
      {"$3", 0},
      {"--$1", 2},
      {"1X2", 2},
      {"1e3", std::nullopt},
      {"(1", std::nullopt},
      {"$", std::nullopt},
      {"$99999999999", std::nullopt},
      {"1 2", 12},
      {"-$1x$2", -10},
  };
  const MacroVariables vars{{1, 2.0}, {2, 5.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto e = parse_macro_expression(c.text);
    ASSERT_EQ(e.has_value(), c.value.has_value());
    if (e) {
      EXPECT_EQ(eval_macro_expr(*e, vars), *c.value);
    }
  }
  // Deep nesting is refused rather than recursing without bound.
  EXPECT_FALSE(parse_macro_expression(std::string(100'000, '(') + "1" + std::string(100'000, ')')));
  EXPECT_FALSE(parse_macro_expression(std::string(100'000, '-') + "1"));
}

GerberImage image_with(std::vector<std::string> macro, std::vector<double> args,
                       LengthUnit unit = LengthUnit::Millimetre) {
  GerberImage image;
  image.unit = unit;
  auto m = parse_aperture_macro(macro, 1);
  EXPECT_TRUE(m) << m.error().text();
  image.macros[m->name] = *m;
  ApertureDefinition a;
  a.kind = ApertureDefinition::Kind::Macro;
  a.macro = m->name;
  a.arguments = std::move(args);
  image.apertures[10] = a;
  return image;
}

GerberResult<PolygonSet> shape_of(const GerberImage& image) {
  return aperture_shape(image, image.apertures.at(10), GERBER_MACROS_TOL);
}

TEST(GerberMacros, Shapes) {
  // A dark circle of radius 250 µm.
  auto s = shape_of(image_with({"AMC1", "1,1,$1,0,0"}, {0.5}));
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->bounds(), (Rect{-250'000, -250'000, 250'000, 250'000}));
  // $3 = $1 x 2; the circle in inches.
  s = shape_of(image_with({"AMC2", "$3=$1x2", "1,1,$3,0,0"}, {0.5}, LengthUnit::Inch));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->bounds()->max_x, 12'700'000);  // diameter 1 inch
  // A rotation of 90 moves the centre (1 mm, 0) exactly to (0, 1 mm).
  s = shape_of(image_with({"AMC3", "1,1,0.2,1,0,90"}, {}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->bounds(), (Rect{-100'000, 900'000, 100'000, 1'100'000}));
  // Exposure 0 removes what was drawn; only comments or variables give nothing.
  s = shape_of(image_with({"AMC4", "1,1,1,0,0", "1,0,1,0,0"}, {}));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->empty());
  s = shape_of(image_with({"AMC5", "0 nothing", "$1=2"}, {}));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->empty());
  // Centre line 2 x 1 mm rotated 270: exact integer corners.
  s = shape_of(image_with({"AMR", "21,1,2,1,0,0,270"}, {}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->bounds(), (Rect{-500'000, -1'000'000, 500'000, 1'000'000}));
  EXPECT_EQ(s->area2(), 2 * kv_geom::I128{2'000'000} * 1'000'000);
  // Lower-left line.
  s = shape_of(image_with({"AML", "22,1,2,1,1,1,0"}, {}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->bounds(), (Rect{1'000'000, 1'000'000, 3'000'000, 2'000'000}));
  // Outline with its last point repeating the first: a unit triangle.
  s = shape_of(image_with({"AMO", "4,1,3,0,0,1,0,0,1,0,0,0"}, {}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->vertex_count(), 3u);
  // Vector line with equal ends adds nothing; with width 0 too.
  s = shape_of(image_with({"AMV", "20,1,0.1,1,1,1,1,0", "2,1,0,0,0,1,0,0"}, {}));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->empty());
  // Vector line: square ends at its end points.
  s = shape_of(image_with({"AMV2", "20,1,0.2,0,0,1,0,0"}, {}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->bounds(), (Rect{0, -100'000, 1'000'000, 100'000}));
  // Polygon primitive: 2.5 vertices round to 3.
  s = shape_of(image_with({"AMP", "5,1,2.5,0,0,1,0"}, {}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->vertex_count(), 3u);
  // Moiré without rings is its crosshair; with a crosshair of 0 only rings.
  s = shape_of(image_with({"AMM1", "6,0,0,1,0.1,0.1,0,0.1,2,0"}, {}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->bounds(), (Rect{-1'000'000, -1'000'000, 1'000'000, 1'000'000}));
  EXPECT_EQ(s->size(), 1u);
  s = shape_of(image_with({"AMM2", "6,0,0,1,0.1,0.1,3,0,0,0"}, {}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size(), 3u);  // three separate rings
}

TEST(GerberMacros, ShapeFailures) {
  struct Case {
    std::vector<std::string> macro;
    std::vector<double> args;
    std::string error;
  };
  const Case cases[] = {
      {{"AMF", "1,1,1/0,0,0"}, {}, "macro F: primitive 1: a parameter isn't a finite number"},
      {{"AMF", "1,1,1,0"}, {}, "macro F: primitive 1: needs 4 parameters, has 3"},
      {{"AMF", "4,1,3,0,0"}, {}, "macro F: primitive 4: needs 11 parameters, has 4"},
      {{"AMF", "4,1"}, {}, "macro F: primitive 4: needs 2 parameters, has 1"},
      {{"AMF", "5,1,12.5,0,0,1,0"},
       {},
       "macro F: primitive 5: a regular polygon needs 3 to 12 vertices, not 13"},
      {{"AMF", "7,0,0,1,1,0.1,0"},
       {},
       "macro F: primitive 7: the outer diameter must exceed the inner one"},
      {{"AMF", "6,0,0,1"}, {}, "macro F: primitive 6: needs 9 parameters, has 3"},
      {{"AMF", "1,1,5000,0,0"},
       {},
       "macro F: primitive 1: " + kv_geom::GeomError::out_of_range(2.5e9).fmt()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.macro[1]);
    auto s = shape_of(image_with(c.macro, c.args));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), c.error);
  }
  GerberImage image = image_with({"AMF", "1,1,1,0,0"}, {});
  image.apertures[10].macro = "G";
  EXPECT_EQ(shape_of(image).error().text(), "aperture macro G isn't defined");
}

TEST(GerberMacros, MoireRingsThatCannotShrink) {
  // Thickness plus gap of 0: every ring is the first, so the shape is one ring however
  // many are asked for, and the loop stops at once.
  auto one = shape_of(image_with({"AMA", "6,0,0,1,0.1,0,1,0,0,0"}, {}));
  auto many = shape_of(image_with({"AMB", "6,0,0,1,0.1,-0.1,4000000000,0,0,0"}, {}));
  ASSERT_TRUE(one);
  ASSERT_TRUE(many);
  EXPECT_EQ(*one, *many);
}

TEST(GerberMacros, Thermal) {
  auto s = shape_of(image_with({"AMT", "7,0,0,2,1,0.2,0"}, {}));
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->size(), 4u);  // four quarter-ring pieces
  EXPECT_FALSE(kv_geom::rings_contain_point(*s, {0, 0}));
  EXPECT_FALSE(kv_geom::rings_contain_point(*s, {750'000, 0}));  // in a gap
  EXPECT_TRUE(kv_geom::rings_contain_point(*s, {530'000, 530'000}));
}

TEST(GerberMacros, PolygonVertices) {
  EXPECT_EQ(polygon_aperture_vertices(6, 500'000, 0), (std::vector<Point>{{500000, 0},
                                                                          {250000, 433013},
                                                                          {-250000, 433013},
                                                                          {-500000, 0},
                                                                          {-250000, -433013},
                                                                          {250000, -433013}}));
  EXPECT_EQ(polygon_aperture_vertices(4, 1000, -90),
            (std::vector<Point>{{0, -1000}, {1000, 0}, {0, 1000}, {-1000, 0}}));
  EXPECT_EQ(polygon_aperture_vertices(3, 500'000, 90),
            (std::vector<Point>{{0, 500000}, {-433013, -250000}, {433013, -250000}}));
  EXPECT_TRUE(polygon_aperture_vertices(0, 1000, 0).empty());
  EXPECT_EQ(macro_polygon_vertices(4, 1000.5, -2000.25, 10),
            (std::vector<std::pair<double, double>>{
                {1010.5, -2000.25}, {1000.5, -1990.25}, {990.5, -2000.25}, {1000.5, -2010.25}}));
  EXPECT_EQ(cos_sin_deg(90), (std::pair<double, double>{0, 1}));
  EXPECT_EQ(cos_sin_deg(-90), (std::pair<double, double>{0, -1}));
  EXPECT_EQ(cos_sin_deg(450), (std::pair<double, double>{0, 1}));
}

}  // namespace
}  // namespace kv_gerber
