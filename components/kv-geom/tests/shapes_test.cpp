#include "kv-geom/shapes.hpp"

#include <gtest/gtest.h>

namespace kv_geom {
namespace {

using ShapesPts = std::vector<Point>;
constexpr ArcTolerance kOn{5'000, false};
constexpr ArcTolerance kOut{5'000, true};

TEST(CenteredRect, ToRectChecksInOrder) {
  EXPECT_EQ((CenteredRect{{0, 0}, 3, 2}.to_rect()), (Rect{-1, -1, 2, 1}));
  EXPECT_EQ((CenteredRect{{0, 0}, 3, 2}.contour()->points),
            (ShapesPts{{-1, -1}, {2, -1}, {2, 1}, {-1, 1}}));
  EXPECT_EQ((CenteredRect{{0, 0}, 2'000'000'000, 4}.contour()->points.front()),
            (Point{-1'000'000'000, -2}));
  struct Case {
    CenteredRect r;
    std::string message;
  };
  const std::string range = " nm, is outside the valid coordinate range of ±1000000000 nm (±1 m)";
  const Case cases[] = {
      {{{1, 0}, 2'000'000'000, 4}, "1000000001" + range},  // from the contour's range check
      {{{0, 0}, 2'000'000'001, 4}, "2000000001" + range},
      {{{0, 0}, 0, 4}, "width must be positive, not 0 nm"},
      {{{0, 0}, -7, 4}, "width must be positive, not -7 nm"},
      {{{0, 0}, 5, 0}, "height must be positive, not 0 nm"},
      {{{0, 0}, 5, 2'000'000'001}, "2000000001" + range},
      {{{0, 1'000'000'001}, -1, -1}, "1000000001" + range},
      {{{0, 0}, -1, -1}, "width must be positive, not -1 nm"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.r.contour().error().fmt(), c.message);
}

TEST(CenteredRect, FromCornersAndBounds) {
  const CenteredRect r = CenteredRect::from_corners({3, 5}, {-1, 2});
  EXPECT_EQ(r, (CenteredRect{{1, 3}, 4, 3}));
  EXPECT_EQ(r.to_rect(), (Rect{-1, 2, 3, 5}));
  const CenteredRect flat = CenteredRect::from_corners({3, 5}, {3, 5});
  EXPECT_EQ(Contour::oval(flat, kOn).error().fmt(), "width must be positive, not 0 nm");
  EXPECT_EQ((CenteredRect{{7, 7}, -4, 2}.bounds()), (Rect{7, 6, 7, 8}));
}

TEST(Circle, VerticesAndChecks) {
  auto c = Contour::circle({100, 200}, 500'000, kOn);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->size(), 24u);
  EXPECT_EQ(c->points.front(), (Point{500'100, 200}));
  auto tiny = Contour::circle({0, 0}, 1, {1, false});
  EXPECT_EQ(tiny->points,
            (ShapesPts{{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}}));
  auto tiny_out = Contour::circle({0, 0}, 1, {1, true});
  EXPECT_EQ(tiny_out->points, (ShapesPts{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}));
  auto out = Contour::circle({0, 0}, 500'000, kOut);
  EXPECT_EQ(out->bounds(), (Rect{-500'000, -500'000, 500'000, 500'000}));
  EXPECT_EQ(Contour::circle({0, 0}, 0, kOn).error().fmt(),
            "a circle's radius must be positive, not 0 nm");
  EXPECT_EQ(Contour::circle({0, 0}, 5, {0, false}).error().fmt(),
            "the maximum arc error must be between 1 nm and 1 m, not 0 nm");
  EXPECT_EQ(Contour::circle({999'999'999, 0}, 5, kOn).error(),
            GeomError::out_of_range(1'000'000'004.0));
  EXPECT_EQ(PolygonSet::circle({0, 0}, 500'000, kOn)->polygons[0].outer,
            *Contour::circle({0, 0}, 500'000, kOn));
}

TEST(Oval, CapsAndSides) {
  EXPECT_EQ(*Contour::oval({{0, 0}, 1'000'000, 1'000'000}, kOn),
            *Contour::circle({0, 0}, 500'000, kOn));
  auto wide = Contour::oval({{0, 0}, 2'000'000, 1'000'000}, kOn);
  ASSERT_EQ(wide->size(), 26u);
  EXPECT_EQ(wide->points[0], (Point{-500'000, -500'000}));
  EXPECT_EQ(wide->points[1], (Point{500'000, -500'000}));
  EXPECT_EQ(wide->points[13], (Point{500'000, 500'000}));
  EXPECT_EQ(wide->points[14], (Point{-500'000, 500'000}));
  EXPECT_GT(wide->area2(), 0);
  EXPECT_EQ(Contour::oval({{0, 0}, 2'000'000, 1'000'000}, kOut)->size(), 28u);
  auto tall = Contour::oval({{0, 0}, 1'000'000, 2'000'000}, kOn);
  EXPECT_EQ(tall->points[0], (Point{500'000, -500'000}));
  EXPECT_GT(tall->area2(), 0);
}

TEST(RoundedRect, Corners) {
  const CenteredRect big{{0, 0}, 2'000'000, 1'000'000};
  EXPECT_EQ(*Contour::rounded_rect(big, 0, kOn), *big.contour());
  auto ten = Contour::rounded_rect({{0, 0}, 10, 10}, 5, {1, false});
  EXPECT_EQ(ten->points,
            (ShapesPts{{0, -5}, {4, -4}, {5, 0}, {4, 4}, {0, 5}, {-4, 4}, {-5, 0}, {-4, -4}}));
  auto r = Contour::rounded_rect(big, 100'000, kOn);
  EXPECT_EQ(r->size(), 16u);
  EXPECT_EQ(r->points.front(), (Point{-900'000, -500'000}));
  EXPECT_TRUE(Contour::rounded_rect({{0, 0}, 5, 9}, 2, kOn));
  EXPECT_EQ(Contour::rounded_rect({{0, 0}, 5, 9}, 3, kOn).error().fmt(),
            "the corner radius must be between 0 and half the smaller side (2 nm), not 3 nm");
  EXPECT_EQ(Contour::rounded_rect({{0, 0}, 5, 9}, -1, kOn).error().fmt(),
            "the corner radius must be between 0 and half the smaller side (2 nm), not -1 nm");
}

TEST(ChamferedRect, Corners) {
  const CenteredRect big{{0, 0}, 2'000'000, 1'000'000};
  auto c = Contour::chamfered_rect(big, 0, {100'000, 0, 0, 0}, kOn);
  EXPECT_EQ(c->points, (ShapesPts{{-900'000, -500'000},
                            {1'000'000, -500'000},
                            {1'000'000, 500'000},
                            {-1'000'000, 500'000},
                            {-1'000'000, -400'000}}));
  auto mixed = Contour::chamfered_rect(big, 50'000, {100'000, 0, 0, 0}, kOn);
  EXPECT_EQ(mixed->points.front(), (Point{-900'000, -500'000}));
  EXPECT_GT(mixed->size(), 5u);
  EXPECT_GT(mixed->area2(), 0);
  EXPECT_EQ(Contour::chamfered_rect({{0, 0}, 5, 9}, 0, {0, -1, 0, 0}, kOn).error().fmt(),
            "the chamfer must be between 0 and half the smaller side (2 nm), not -1 nm");
  EXPECT_EQ(Contour::chamfered_rect({{0, 0}, 5, 9}, 3, {0, -1, 0, 0}, kOn).error().fmt(),
            "the corner radius must be between 0 and half the smaller side (2 nm), not 3 nm");
  EXPECT_EQ(PolygonSet::chamfered_rect(big, 0, {100'000, 0, 0, 0}, kOn)->polygons[0].outer, *c);
  EXPECT_EQ(PolygonSet::rect(big)->polygons[0].outer, *big.contour());
}

TEST(CirclePoints, AppendsAWholeRing) {
  ShapesPts pts;
  circle_points({0, 0}, 1000.0, {1000, false}, pts);
  EXPECT_EQ(pts.size(), 8u);
  EXPECT_EQ(pts.front(), (Point{1000, 0}));
}

}  // namespace
}  // namespace kv_geom
