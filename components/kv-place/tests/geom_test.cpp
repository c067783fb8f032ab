#include "kv-place/geom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kv_place {
namespace {

TEST(Geom, QuarterTurnsAreExact) {
  struct Case {
    Pt p;
    double degrees;
    bool bottom;
    Pt want;
  };
  const Case cases[] = {
      {{1, 0}, 90, false, {0, 1}},    {{1, 0}, 90, true, {0, 1}},    {{1, 0}, 0, true, {-1, 0}},
      {{1, 2}, 180, false, {-1, -2}}, {{1, 2}, -90, false, {2, -1}}, {{1, 2}, 450, false, {-2, 1}},
  };
  for (const Case& c : cases) {
    const Pt got = rotate_point(c.p, c.degrees, c.bottom);
    EXPECT_EQ(got, c.want) << c.degrees << (c.bottom ? " bottom" : " top");
  }
  EXPECT_EQ(rotate_offset({0, 0, 2, 1}, 90, false), (Box{-1, 0, 0, 2}));
  // Forty-five degrees goes through the cosine.
  const Pt d = rotate_point({1, 0}, 45, false);
  EXPECT_NEAR(d.x, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(d.y, std::sqrt(0.5), 1e-15);
}

TEST(Geom, RotationsNormalise) {
  const std::pair<double, double> cases[] = {
      {-90, 270}, {359.9996, 0}, {45.0005, 45}, {45.002, 45.002}, {450, 90},
      {-270, 90}, {360, 0},      {-0.0004, 0},  {0.5, 0.5},       {179.9995, 180},
  };
  for (auto [in, want] : cases) EXPECT_DOUBLE_EQ(normalize_rotation(in), want) << in;
}

TEST(Geom, SidesTurnWithThePart) {
  struct Case {
    Side side;
    double degrees;
    bool bottom;
    Side want;
  };
  const Case cases[] = {
      {SIDE_RIGHT, 90, false, SIDE_TOP}, {SIDE_RIGHT, 90, true, SIDE_TOP},
      {SIDE_TOP, 0, true, SIDE_TOP},     {SIDE_RIGHT, 0, true, SIDE_LEFT},
      {SIDE_NONE, 90, false, SIDE_NONE}, {SIDE_BOTTOM, 180, false, SIDE_TOP},
      {SIDE_LEFT, 270, false, SIDE_TOP},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rotate_side(c.side, c.degrees, c.bottom), c.want)
        << int(c.side) << " " << c.degrees << " " << c.bottom;
  const Side list[] = {SIDE_RIGHT, SIDE_NONE, SIDE_TOP};
  EXPECT_EQ(rotate_sides(list, 90, false), (std::vector<Side>{SIDE_TOP, SIDE_NONE, SIDE_LEFT}));
  EXPECT_EQ(side_of_vector(1, 1), SIDE_RIGHT);  // x wins a tie
  EXPECT_EQ(side_of_vector(5e-7, -5e-7), SIDE_NONE);
}

TEST(Geom, SpanningTreeJoinsInPrimOrder) {
  const Pt one[] = {{0, 0}};
  EXPECT_TRUE(minimum_spanning_tree(one).empty());
  EXPECT_TRUE(minimum_spanning_tree({}).empty());
  const Pt line[] = {{0, 0}, {1, 0}, {3, 0}};
  using E = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(minimum_spanning_tree(line), (E{{0, 1}, {1, 2}}));
  // Equal distances join the lower index first; a parent changes only for a strictly
  // nearer point ((5, 5) is as far from (0, 1) as from (1, 0)).
  const Pt star[] = {{0, 0}, {0, 1}, {1, 0}, {-1, 0}, {5, 5}};
  EXPECT_EQ(minimum_spanning_tree(star), (E{{0, 1}, {0, 2}, {0, 3}, {1, 4}}));
}

TEST(Geom, SegmentBoxDistance) {
  const Box b{0, 0, 2, 1};
  struct Case {
    Pt a, c;
    double want;
  };
  const Case cases[] = {
      {{-1, 0.5}, {3, 0.5}, 0},            // through, both ends outside
      {{1, 0.5}, {5, 5}, 0},               // an end inside
      {{-1, 3}, {3, 3}, 2},                // above
      {{3, 3}, {3, 3}, std::hypot(1, 2)},  // a point
      {{-1, 2}, {1, 4}, std::sqrt(2.0)},   // nearest at the corner (0, 1)
      {{2, 1}, {4, 4}, 0},                 // touching the corner
  };
  for (const Case& c : cases) EXPECT_NEAR(segment_box_distance(b, c.a, c.c), c.want, 1e-12);
}

TEST(Geom, ArcPointsAndLetters) {
  const auto circle = arc_points({1, 1}, 2, 0, 360, 72, 0, 72);
  ASSERT_EQ(circle.size(), 73u);
  EXPECT_NEAR(circle.front().x, circle.back().x, 1e-12);
  EXPECT_NEAR(circle.front().y, circle.back().y, 1e-12);
  EXPECT_EQ(circle.front(), (Pt{3, 1}));
  EXPECT_TRUE(arc_points({0, 0}, 1, 0, 90, 4, 3, 2).empty());
  EXPECT_EQ(arc_step_count(0, 90), 18u);
  EXPECT_EQ(arc_step_count(10, 12), 1u);
  EXPECT_EQ(arc_step_count(0, 0), 1u);
  EXPECT_EQ(leading_letters("FB3"), "FB");
  EXPECT_EQ(leading_letters("Ab9c"), "Ab");
  EXPECT_EQ(leading_letters("\xC2\xB5"
                            "1"),
            "");
  EXPECT_EQ(leading_letters(""), "");
}

TEST(Geom, BoxesAndGaps) {
  Box e = Box::empty();
  EXPECT_FALSE(e.valid());
  e.include(Pt{1, 2});
  EXPECT_EQ(e, (Box{1, 2, 1, 2}));
  e.include(Pt{std::nan(""), 5});
  EXPECT_EQ(e, (Box{1, 2, 1, 5}));
  EXPECT_EQ(box_gap({0, 0, 1, 1}, {1, 0, 2, 1}), 0);
  EXPECT_EQ(box_gap({0, 0, 1, 1}, {4, 5, 6, 6}), 5);
}

TEST(Geom, FootprintPointsBox) {
  std::vector<std::optional<PartPlacement>> parts(2);
  parts[1] = PartPlacement{{10, 20}, 90, false, kv_geom::Transform{}};
  const kv_geom::Point pts[] = {{1'000'000, 0}, {2'000'000, 1'000'000}};
  EXPECT_EQ(footprint_points_box({}, parts, 1), Box::empty());
  EXPECT_EQ(footprint_points_box(pts, parts, 0), (Box{1, 0, 2, 1}));
  EXPECT_EQ(footprint_points_box(pts, parts, 1), (Box{9, 21, 10, 22}));
}

}  // namespace
}  // namespace kv_place
