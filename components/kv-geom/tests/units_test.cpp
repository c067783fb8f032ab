#include "kv-geom/units.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kv-geom/point.hpp"

namespace kv_geom {
namespace {

constexpr const char* kRangeTail =
    " nm, is outside the valid coordinate range of ±1000000000 nm (±1 m)";

TEST(MmToNm, ConvertsAndRoundsOnTheWrittenDecimal) {
  struct Case {
    double mm;
    Coord nm;
  };
  const Case cases[] = {
      {0.0079195, 7920}, {-0.0079195, -7920},        {0.0000025, 3},
      {-0.0000025, -3},  {1000.0, 1'000'000'000},    {-1000.0, -1'000'000'000},
      {-0.0, 0},         {1.25, 1'250'000},          {0.0000014, 1},
      {0.0000016, 2},    {123.4567894, 123'456'789},
  };
  for (const Case& c : cases) {
    auto r = mm_to_nm(c.mm);
    ASSERT_TRUE(r.has_value()) << c.mm;
    EXPECT_EQ(*r, c.nm) << c.mm;
  }
}

TEST(MmToNm, RejectsWithTheFirstOffendingValue) {
  struct Case {
    double mm;
    GeomError error;
    std::string message;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1000.0000005, GeomError::out_of_range(1'000'000'001.0),
       std::string("1000000001") + kRangeTail},
      {1500.0, GeomError::out_of_range(1.5e9), std::string("1500000000") + kRangeTail},
      {1e300, GeomError::out_of_range(1e306), std::string("1e306") + kRangeTail},
      {-2.5e13, GeomError::out_of_range(-2.5e19), std::string("-2.5e19") + kRangeTail},
      {nan, GeomError::not_finite(), "the value is not a finite number"},
      {inf, GeomError::not_finite(), "the value is not a finite number"},
      {-inf, GeomError::not_finite(), "the value is not a finite number"},
  };
  for (const Case& c : cases) {
    auto r = mm_to_nm(c.mm);
    ASSERT_FALSE(r.has_value()) << c.mm;
    EXPECT_EQ(r.error(), c.error) << c.mm;
    EXPECT_EQ(r.error().fmt(), c.message) << c.mm;
  }
}

TEST(GeomErrorFmt, WholeNumbersRoundHalfToEven) {
  EXPECT_EQ(GeomError::out_of_range(2.5).fmt(), std::string("2") + kRangeTail);
  EXPECT_EQ(GeomError::out_of_range(-1e9 - 0.5).fmt(), std::string("-1000000000") + kRangeTail);
  EXPECT_EQ(GeomError::out_of_range(1e20).fmt(), std::string("1e20") + kRangeTail);
  EXPECT_EQ(GeomError::message("free text").fmt(), "free text");
}

TEST(PointFromMm, ChecksXBeforeY) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(point_from_mm(nan, 5000.0).error(), GeomError::not_finite());
  EXPECT_EQ(point_from_mm(1.0, 5000.0).error(), GeomError::out_of_range(5e9));
  EXPECT_EQ(*point_from_mm(1.0, -2.0), (Point{1'000'000, -2'000'000}));
  EXPECT_EQ(Point::new_checked(1'000'000'001, 2'000'000'000).error(),
            GeomError::out_of_range(1'000'000'001.0));
  EXPECT_EQ(Point::new_checked(0, -2'000'000'000).error(), GeomError::out_of_range(-2e9));
  EXPECT_TRUE((Point{1'000'000'000, -1'000'000'000}.in_range()));
  EXPECT_FALSE((Point{0, 1'000'000'001}.in_range()));
}

TEST(NormalizeAngle, FoldsIntoOneTurn) {
  const std::pair<double, double> cases[] = {{-90, 270}, {720, 0},     {-1e-18, 0},
                                             {360, 0},   {45.5, 45.5}, {-720.25, 359.75}};
  for (auto [in, out] : cases) EXPECT_EQ(normalize_angle(in), out) << in;
}

TEST(Saturation, NeverWraps) {
  EXPECT_EQ(sat_add(COORD_MAX, 1), COORD_MAX);
  EXPECT_EQ(sat_sub(COORD_MIN, 1), COORD_MIN);
  EXPECT_EQ(sat_sub(0, COORD_MIN), COORD_MAX);
  EXPECT_EQ(sat_neg(COORD_MIN), COORD_MAX);
  EXPECT_EQ(round_to_coord(std::nan("")), 0);
  EXPECT_EQ(round_to_coord(1e30), COORD_MAX);
  EXPECT_EQ(round_to_coord(-1e30), COORD_MIN);
  EXPECT_EQ(round_to_coord(-2.5), -3);
  EXPECT_EQ(midpoint(0, 3), 2);
  EXPECT_EQ(midpoint(0, -3), -2);
  EXPECT_EQ(midpoint(COORD_MAX, COORD_MAX), COORD_MAX);
  struct Div {
    I128 n, d, q;
  };
  const Div divs[] = {{3, 2, 2}, {-3, 2, -2}, {3, -2, -2}, {-3, -2, 2},
                      {5, 4, 1}, {-5, 4, -1}, {7, 4, 2}};
  for (const Div& c : divs)
    EXPECT_TRUE(div_round_half_away(c.n, c.d) == c.q) << static_cast<long>(c.n);
}

}  // namespace
}  // namespace kv_geom
