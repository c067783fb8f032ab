#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "kv-specctra/writer.hpp"

namespace kv_specctra {
namespace {

TEST(SpecctraWriter, FormatUm) {
  struct Case {
    Coord nm;
    std::string_view text;
  } cases[] = {
      {1'000'000, "1000"}, {1'050, "1.1"}, {150, "0.2"},   {49, "0"},    {-49, "0"},
      {0, "0"},            {50, "0.1"},    {-50, "-0.1"},  {-150, "-0.2"}, {1'234'567, "1234.6"},
      {-1'000, "-1"},      {99'949, "99.9"}, {99'950, "100"},
      {std::numeric_limits<Coord>::min(), "-9223372036854775.8"},
      {std::numeric_limits<Coord>::max(), "9223372036854775.8"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_um(c.nm), c.text) << c.nm;
}

TEST(SpecctraWriter, LinesIndentationAndClosing) {
  SexprWriter w;
  w.open("pcb x");
  w.open("parser");
  w.line("(unit um)");
  w.close();
  w.close();
  EXPECT_EQ(w.finish(), "(pcb x\n  (parser\n    (unit um)))\n");
}

TEST(SpecctraWriter, PointsFourToALine) {
  SexprWriter w;
  w.open("a");
  w.open("b");
  w.open("c");
  w.points({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {-50, 50}});
  w.close();
  w.close();
  w.close();
  EXPECT_EQ(w.finish(),
            "(a\n  (b\n    (c\n      0 0  1 0  1 1  0 1\n      -0.1 0.1)))\n");
  SexprWriter empty;
  empty.open("a");
  empty.points({});
  empty.close();
  EXPECT_EQ(empty.finish(), "(a)\n");
}

TEST(SpecctraWriter, Shapes) {
  EXPECT_EQ(shape_text({Shape::Circle{1'700'000}}, "F.Cu"), "(circle F.Cu 1700)");
  EXPECT_EQ(shape_text({Shape::Rect{-250'000, -500'000, 250'000, 500'000}}, "B.Cu"),
            "(rect B.Cu -250 -500 250 500)");
  EXPECT_EQ(shape_text({Shape::Path{1'000'000, -500'000, 0, 500'000, 0}}, "signal"),
            "(path signal 1000 -500 0 500 0)");
  EXPECT_EQ(shape_text({Shape::Polygon{{{0, 0}, {1000, 0}, {1000, 1000}}}}, "F.Cu"),
            "(polygon F.Cu 0 0 0 1 0 1 1 0 0)");
  EXPECT_EQ(circle_at_text("signal", 300'000, {1'000'000, -2'050}),
            "(circle signal 300 1000 -2.1)");
}

TEST(SpecctraWriter, PolygonTextsSkipShortRings) {
  kv_geom::Polygon square;
  square.outer.points = {{0, 0}, {10'000, 0}, {10'000, 10'000}, {0, 10'000}};
  square.holes.push_back({{{1000, 1000}, {2000, 1000}, {2000, 2000}}});
  square.holes.push_back({{{5000, 5000}, {6000, 5000}}});
  kv_geom::Polygon thin;
  thin.outer.points = {{0, 0}, {1000, 0}};
  thin.holes.push_back(square.holes[0]);
  const auto texts = polygon_texts({square, thin}, "F.Cu");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0],
            "(polygon F.Cu 0 0 0 10 0 10 10 0 10 0 0) (window (polygon F.Cu 0 1 1 2 1 2 2 1 1))");
}

}  // namespace
}  // namespace kv_specctra
