#include "kv-board/units.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kv_board {
namespace {

TEST(FormatLength, ThreeDecimalsTrimmed) {
  const struct {
    double mm;
    const char* text;
  } cases[] = {
      {0.15, "0.15"},     {2.0, "2"},   {0.0004, "0"},  {-0.0004, "0"},
      {1.23456, "1.235"}, {100, "100"}, {-2.5, "-2.5"}, {-0.0, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_length(c.mm), c.text) << c.mm;
  EXPECT_EQ(format_mm(150'000), "0.15 mm");
}

TEST(PointText, MillimetresWithoutNegativeZero) {
  EXPECT_EQ(point_text({1'500'000, -2'000'000}), "(1.5, -2)");
  EXPECT_EQ(point_text({0, -400}), "(0, 0)");
}

TEST(ValueNm, MessageNamesTheEntryOnlyOnFailure) {
  int made = 0;
  const auto phrase = [&] {
    ++made;
    return std::string("Via `stitch`'s drill");
  };
  auto ok = value_nm(0.25, phrase);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 250'000);
  EXPECT_EQ(made, 0);
  auto bad = value_nm(std::numeric_limits<double>::quiet_NaN(), phrase);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Via `stitch`'s drill: the value is not a finite number");
  EXPECT_EQ(made, 1);
  // A negative length converts without complaint.
  EXPECT_EQ(*value_nm(-0.1, "x"), -100'000);
}

TEST(PointNm, ReportsTheFirstFailingCoordinate) {
  auto good_x = point_nm(1, 5000, "P");
  ASSERT_FALSE(good_x);
  auto expected = kv_geom::mm_to_nm(5000);
  EXPECT_EQ(good_x.error(), "P: " + expected.error().fmt());
}

}  // namespace
}  // namespace kv_board
