// Where a point of the package's files lies, in the findings' words.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "kv-fab/plan.hpp"

namespace kv_fab {
namespace {

using kv_geom::Point;

TEST(DescribePlace, SingleBoard) {
  struct Case {
    Point origin, point;
    std::string text;
    std::array<double, 2> at;
  };
  const std::vector<Case> cases = {
      {{10'000'000, 5'000'000}, {1'234'567, 0}, "near (11.235, 5.000) mm", {11.234567, 5}},
      {{0, 0}, {-1'500, -499}, "near (-0.002, 0.000) mm", {-0.0015, -0.000499}},  // halves away from zero; no "-0"
      {{0, 0}, {999'999'500, 1}, "near (1000.000, 0.000) mm", {999.9995, 0.000001}},
  };
  for (const auto& c : cases) {
    const Place p = describe_place(c.origin, {}, c.point);
    EXPECT_EQ(p.text, c.text);
    ASSERT_TRUE(p.at.has_value());
    EXPECT_DOUBLE_EQ((*p.at)[0], c.at[0]);
    EXPECT_DOUBLE_EQ((*p.at)[1], c.at[1]);
  }
  // The shift by the origin saturates.
  const auto high = std::numeric_limits<kv_geom::Coord>::max();
  EXPECT_EQ(describe_place({high, 0}, {}, {high, 0}).text, "near (9223372036854.776, 0.000) mm");
  const auto low = std::numeric_limits<kv_geom::Coord>::min();
  EXPECT_EQ(describe_place({low, 0}, {}, {-1, 0}).text, "near (-9223372036854.776, 0.000) mm");
}

TEST(DescribePlace, PanelBoardsAndFrame) {
  // Two boards side by side, 20 x 10 mm each, from (5, 5) mm with a 2 mm gap.
  const std::vector<PanelBoard> boards = {
      {.number = 1, .offset = {5'000'000, 5'000'000}, .box = {5'000'000, 5'000'000, 25'000'000, 15'000'000}},
      {.number = 2, .offset = {27'000'000, 5'000'000}, .box = {27'000'000, 5'000'000, 47'000'000, 15'000'000}},
  };
  EXPECT_EQ(describe_place({}, boards, {30'000'000, 6'000'000}),
            (Place{"on board 2 near (3.000, 1.000) mm", std::array<double, 2>{3, 1}}));
  // An edge shared by the box counts; the first board holding it wins.
  EXPECT_EQ(describe_place({}, boards, {25'000'000, 15'000'000}).text, "on board 1 near (20.000, 10.000) mm");
  EXPECT_EQ(describe_place({}, boards, {26'000'000, 6'000'000}),
            (Place{"on the panel's frame near (26.000, 6.000) mm from its lower-left corner", std::nullopt}));
}

}  // namespace
}  // namespace kv_fab
