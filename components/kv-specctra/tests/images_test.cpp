#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "kv-specctra/design.hpp"
#include "kv-specctra/images.hpp"
#include "kv-specctra/names.hpp"
#include "kv-specctra/routes.hpp"
#include "kv-specctra/sexpr.hpp"

namespace kv_specctra {
namespace {

using kv_board::BoardPadShape;
using kv_geom::Coord;
using kv_geom::Point;


kv_board::BoardPad make_pad(decltype(BoardPadShape::shape) shape, std::vector<kv_board::CopperCode> layers,
                            double rotation = 0) {
  kv_board::BoardPad pad;
  pad.shape.shape = std::move(shape);
  pad.layers = std::move(layers);
  pad.rotation = rotation;
  return pad;
}

std::string name_of(const kv_board::BoardPad& pad, std::size_t copper = 2) {
  auto p = pad_padstack(pad, copper);
  return p ? p->first : "error: " + p.error().fmt();
}

TEST(SpecctraPadstacks, NamesAndDefinitions) {
  auto round = make_pad(BoardPadShape::Circle{1'700'000}, {0, 3});
  round.hole = kv_board::BoardHole{};
  round.hole->diameter = 1'000'000;
  round.hole->plated = true;
  auto p = pad_padstack(round, 2);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->first, "Round[A]Pad_1700_um_d1000");
  EXPECT_EQ(p->second,
            "(shape (circle F.Cu 1700))\n(shape (circle B.Cu 1700))\n(attach off)\n"
            "(freerouting_drill_diameter 1000)");
  round.hole->plated = false;
  EXPECT_EQ(name_of(round), "Round[A]Pad_1700_um");

  struct Case {
    kv_board::BoardPad pad;
    std::size_t copper;
    std::string name;
  } cases[] = {
      {make_pad(BoardPadShape::Rect{1'000'000, 500'000}, {0}, 90), 2, "Rect[T]Pad_500x1000_um"},
      {make_pad(BoardPadShape::Rect{1'000'000, 500'000}, {0}, 0), 2, "Rect[T]Pad_1000x500_um"},
      {make_pad(BoardPadShape::Rect{1'000'000, 500'000}, {0}, -90), 2, "Rect[T]Pad_500x1000_um"},
      {make_pad(BoardPadShape::Rect{1'000'000, 500'000}, {0}, 270), 2, "Rect[T]Pad_500x1000_um"},
      {make_pad(BoardPadShape::Rect{1'000'000, 500'000}, {0}, 630), 2, "Rect[T]Pad_500x1000_um"},
      {make_pad(BoardPadShape::Rect{1'000'000, 500'000}, {0}, 89.9999999999), 2,
       "Rect[T]Pad_500x1000_um"},
      {make_pad(BoardPadShape::Rect{1'000'000, 500'000}, {0}, 180), 2, "Rect[T]Pad_1000x500_um"},
      {make_pad(BoardPadShape::Oval{2'000'000, 1'000'000}, {3}), 2, "Oval[B]Pad_2000x1000_um"},
      {make_pad(BoardPadShape::Oval{1'000'000, 2'000'000}, {3}, 45), 2,
       "Oval[B]Pad_2000x1000_um"},
      {make_pad(BoardPadShape::Oval{1'000'000, 1'000'000}, {3}), 2, "Round[B]Pad_1000_um"},
      {make_pad(BoardPadShape::RoundRect{2'000'000, 1'000'000, 500'000}, {0}), 2,
       "Oval[T]Pad_2000x1000_um"},
      {make_pad(BoardPadShape::RoundRect{1'000'000, 1'000'000, 500'000}, {0}), 2,
       "Round[T]Pad_1000_um"},
      {make_pad(BoardPadShape::RoundRect{2'000'000, 1'000'000, 0}, {0}), 2,
       "Rect[T]Pad_2000x1000_um"},
      {make_pad(BoardPadShape::Circle{500'000}, {0, 1}), 4, "Round[F.Cu,In1.Cu]Pad_500_um"},
      {make_pad(BoardPadShape::Circle{500'000}, {1}), 4, "Round[In1.Cu]Pad_500_um"},
      {make_pad(BoardPadShape::Circle{500'000}, {0}), 1, "Round[T]Pad_500_um"},
      {make_pad(BoardPadShape::Circle{500'000}, {0, 1, 2, 3}), 4, "Round[A]Pad_500_um"},
  };
  for (const Case& c : cases) EXPECT_EQ(name_of(c.pad, c.copper), c.name) << c.name;

  // 89.99 degrees is no right angle: the rectangle becomes its hull.
  EXPECT_TRUE(name_of(make_pad(BoardPadShape::Rect{1'000'000, 500'000}, {0}, 89.99))
                  .starts_with("Poly[T]Pad_"));
  const auto turned = pad_shape(make_pad(BoardPadShape::Rect{1'000'000, 500'000}, {0}, 30));
  ASSERT_TRUE(turned);
  EXPECT_EQ(std::get<Shape::Polygon>(turned->shape).points.size(), 4u);
  const auto rect = pad_shape(make_pad(BoardPadShape::Rect{1'000'001, 500'001}, {0}, 90));
  ASSERT_TRUE(rect);
  const auto& r = std::get<Shape::Rect>(rect->shape);
  EXPECT_EQ((std::array<Coord, 4>{r.x1, r.y1, r.x2, r.y2}),
            (std::array<Coord, 4>{-250'000, -500'000, 250'001, 500'001}));
  EXPECT_EQ(
      shape_text(*pad_shape(make_pad(BoardPadShape::Oval{2'000'000, 1'000'000}, {3})), "B.Cu"),
      "(path B.Cu 1000 -500 0 500 0)");
  // A rotation that is not a number is refused, whatever the shape.
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_FALSE(pad_shape(make_pad(BoardPadShape::Circle{1}, {0}, bad))) << bad;
    EXPECT_FALSE(pad_shape(make_pad(BoardPadShape::Rect{1'000, 500}, {0}, bad))) << bad;
    EXPECT_FALSE(pad_shape(make_pad(BoardPadShape::Oval{1'000, 500}, {0}, bad))) << bad;
  }
}

TEST(SpecctraPadstacks, CustomPadsHullOrKeepTheirRing) {
  // Convex, given clockwise with a collinear point: the hull, counter-clockwise.
  auto convex = make_pad(BoardPadShape::Custom{{{0, 0}, {0, 1'000'000}, {1'000'000, 1'000'000},
                                                {1'000'000, 500'000}, {1'000'000, 0}}},
                         {0});
  auto s = pad_shape(convex);
  ASSERT_TRUE(s);
  EXPECT_EQ(std::get<Shape::Polygon>(s->shape).points,
            (std::vector<Point>{{0, 0}, {1'000'000, 0}, {1'000'000, 1'000'000}, {0, 1'000'000}}));
  // Concave: an L keeps its own points in order.
  const std::vector<Point> ell{{0, 0}, {2'000'000, 0}, {2'000'000, 1'000'000},
                               {1'000'000, 1'000'000}, {1'000'000, 2'000'000}, {0, 2'000'000}};
  s = pad_shape(make_pad(BoardPadShape::Custom{ell}, {0}));
  ASSERT_TRUE(s);
  EXPECT_EQ(std::get<Shape::Polygon>(s->shape).points.size(), ell.size());
}

}  // namespace
}  // namespace kv_specctra
