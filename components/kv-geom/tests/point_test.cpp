#include "kv-geom/point.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace kv_geom {
namespace {

TEST(Rect, InflateCollapsesInsteadOfInverting) {
  struct Case {
    Rect in;
    Coord d;
    Rect out;
  };
  const Case cases[] = {
      {{0, 0, 10, 4}, -3, {3, 2, 7, 2}},
      {{0, 0, 3, 3}, -2, {2, 2, 2, 2}},
      {{-3, -3, 0, 0}, -2, {-2, -2, -2, -2}},
      {{0, 0, 10, 10}, 5, {-5, -5, 15, 15}},
      {{0, 0, COORD_MAX, 1}, 7, {-7, -7, COORD_MAX, 8}},
      {{COORD_MIN, 0, 0, 0}, 1, {COORD_MIN, -1, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.in.inflate(c.d), c.out);
}

TEST(Rect, CombinesAndContains) {
  const Rect a{0, 0, 10, 10};
  EXPECT_EQ(Rect::intersection(a, {10, 0, 20, 10}), (Rect{10, 0, 10, 10}));
  EXPECT_EQ(Rect::intersection(a, {11, 0, 20, 10}), std::nullopt);
  EXPECT_EQ(Rect::union_(a, {-5, 3, 4, 12}), (Rect{-5, 0, 10, 12}));
  EXPECT_EQ(Rect::union_opt(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(Rect::union_opt(std::nullopt, a), a);
  EXPECT_EQ(Rect::union_opt(a, std::nullopt), a);
  EXPECT_TRUE(a.contains_rect(a));
  EXPECT_FALSE(a.contains_rect({1, 1, 11, 5}));
  for (Point p : {Point{0, 0}, Point{10, 10}, Point{0, 5}, Point{5, 10}})
    EXPECT_TRUE(a.contains_point(p));
  EXPECT_FALSE(a.contains_point({11, 5}));
  EXPECT_EQ((Rect{0, -3, 3, 0}.center()), (Point{2, -2}));
  EXPECT_EQ(Rect::from_corners({5, -1}, {-2, 7}), (Rect{-2, -1, 5, 7}));
  EXPECT_EQ((Rect{5, 7, -2, -1}.normalized()), (Rect{-2, -1, 5, 7}));
  EXPECT_EQ(a.include({-1, 20}), (Rect{-1, 0, 10, 20}));
  EXPECT_EQ((Rect{5, 7, -2, -1}.to_f64()), (RectF{{-2.0, -1.0}, {5.0, 7.0}}));
}

TEST(Segment, ContainsAndAngle) {
  const Segment s{{0, 0}, {10, 10}};
  EXPECT_TRUE(s.contains({5, 5}));
  EXPECT_TRUE(s.contains({10, 10}));
  EXPECT_FALSE(s.contains({11, 11}));
  EXPECT_FALSE(s.contains({5, 6}));
  EXPECT_TRUE((Segment{{3, 3}, {3, 3}}.contains({3, 3})));
  EXPECT_FALSE((Segment{{3, 3}, {3, 3}}.contains({3, 4})));
  struct Case {
    Segment s;
    double angle;
  };
  const Case cases[] = {{{{0, 0}, {0, 5}}, 90.0},   {{{0, 0}, {-5, 0}}, 180.0},
                        {{{0, 0}, {0, -5}}, 270.0}, {{{0, 0}, {0, 0}}, 0.0},
                        {{{0, 0}, {5, 0}}, 0.0},    {{{1, 1}, {2, 2}}, 45.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.s.angle(), c.angle);
  EXPECT_DOUBLE_EQ(direction_angle(-1, -1), 225.0);
  EXPECT_DOUBLE_EQ(direction_angle(1, -1), 315.0);
}

// Directions sorted counter-clockwise from +x, exactly, however long the vectors.
TEST(Point, AngleOrder) {
  const Point ordered[] = {{5, 0},  {1'000'000'000, 1}, {1, 1}, {0, 3}, {-1, 1}, {-7, 0}, {-1, -1},
                           {0, -2}, {2'000'000'000, -1}};
  for (std::size_t i = 0; i < std::size(ordered); ++i) {
    for (std::size_t j = 0; j < std::size(ordered); ++j) {
      EXPECT_EQ(angle_less(ordered[i], ordered[j]), i < j) << i << " " << j;
    }
  }
  // Equal directions are not ordered either way.
  EXPECT_FALSE(angle_less({2, 2}, {3, 3}));
  EXPECT_FALSE(angle_less({3, 3}, {2, 2}));
}

}  // namespace
}  // namespace kv_geom
