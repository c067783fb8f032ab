// Ball names of ball-grid arrays.
#include <gtest/gtest.h>

#include "kv-library/footprint/generators/bga.hpp"

namespace kv_library {
namespace {

TEST(BallNames, Parse) {
  using Ball = std::pair<std::uint32_t, std::uint32_t>;
  struct Case {
    std::string_view text;
    std::optional<Ball> want;
  };
  const Case cases[] = {
      {"A1", Ball{0, 1}},
      {"a1", Ball{0, 1}},
      {" b12 ", Ball{1, 12}},
      {"Y3", Ball{19, 3}},
      {"AA1", Ball{20, 1}},
      {"AB12", Ball{21, 12}},
      {"BA7", Ball{40, 7}},
      {"YY99", Ball{419, 99}},
      {"A01", Ball{0, 1}},
      {"A0", Ball{0, 0}},
      {"\u00a0A2\t", Ball{0, 2}},
      {"A4294967295", Ball{0, 4294967295u}},
      {"A4294967296", {}},
      {"Z1", {}},
      {"AZ1", {}},
      {"I1", {}},
      {"O2", {}},
      {"AAA1", {}},
      {"A", {}},
      {"12", {}},
      {"A1B", {}},
      {"A-1", {}},
      {"A 1", {}},
      {"", {}},
      {"\u00c41", {}},
      {"+1", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_ball_name(c.text), c.want) << c.text;
}

TEST(BallNames, EveryRowNameReadsBack) {
  EXPECT_EQ(ball_row_name(0), "A");
  EXPECT_EQ(ball_row_name(19), "Y");
  EXPECT_EQ(ball_row_name(20), "AA");
  EXPECT_EQ(ball_row_name(39), "AY");
  EXPECT_EQ(ball_row_name(40), "BA");
  EXPECT_EQ(ball_row_name(419), "YY");
  EXPECT_EQ(ball_row_name(420), std::nullopt);
  for (std::uint32_t row = 0; row < 420; ++row) {
    const std::string name = *ball_row_name(row) + "7";
    EXPECT_EQ(parse_ball_name(name), (std::pair<std::uint32_t, std::uint32_t>{row, 7})) << name;
  }
}

}  // namespace
}  // namespace kv_library
