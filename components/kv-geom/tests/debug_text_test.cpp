// The diagnostic text forms of scalars, containers and the geometry records: every log line
// and assertion message prints values this way, so a changed form is a changed contract.
#include "kv-geom/debug_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv_geom {
namespace {

TEST(DebugText, Doubles) {
  // A double never reads as an integer, and plain digits cover the everyday range.
  const struct {
    double value;
    std::string_view want;
  } cases[] = {
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {100000.0, "100000.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e300, "1.5e+300"},
      {1e-5, "0.00001"},
      {9.5e-6, "9.5e-6"},
      {1.5e-7, "1.5e-7"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_text(c.value), c.want) << c.want;
}

TEST(DebugText, ScalarsAndContainers) {
  const struct {
    std::string got;
    std::string_view want;
  } cases[] = {
      {debug_text(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
      {debug_text(std::uint8_t{200}), "200"},
      {debug_text(true), "true"},
      {debug_text(std::string_view("")), "\"\""},
      {debug_text(std::string_view("tab\there\r\x1f\x7f\xc3\xa9")),
       "\"tab\\there\\r\\u{1f}\\u{7f}\xc3\xa9\""},
      {debug_text(std::optional<std::string>()), "None"},
      {debug_text(std::optional<std::optional<int>>(std::optional<int>())), "Some(None)"},
      {debug_text(std::vector<int>{}), "[]"},
      {debug_text(std::vector<std::optional<int>>{1, std::nullopt}), "[Some(1), None]"},
      {debug_text(std::array<double, 3>{0, 1.25, -1}), "[0.0, 1.25, -1.0]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(DebugText, GeometryRecords) {
  const struct {
    std::string got;
    std::string_view want;
  } cases[] = {
      {debug_text(Point{1000000, -250000}), "Point { x: 1000000, y: -250000 }"},
      // A box prints its corners as two nested points.
      {debug_text(Rect{0, 0, 10, 20}),
       "BBox { min: Point { x: 0, y: 0 }, max: Point { x: 10, y: 20 } }"},
      {debug_text(Rect{-5, -7, -1, -2}),
       "BBox { min: Point { x: -5, y: -7 }, max: Point { x: -1, y: -2 } }"},
      {debug_text(Contour{}), "Contour { points: [] }"},
      {debug_text(Contour{{{1, 2}, {3, 4}}}),
       "Contour { points: [Point { x: 1, y: 2 }, Point { x: 3, y: 4 }] }"},
      {debug_text(Transform{}),
       "Transform { rotation: 0.0, mirror: false, offset: Point { x: 0, y: 0 } }"},
      {debug_text(Transform{270, true, {-3, 4}}),
       "Transform { rotation: 270.0, mirror: true, offset: Point { x: -3, y: 4 } }"},
      {debug_text(std::optional<Point>(Point{1, 1})), "Some(Point { x: 1, y: 1 })"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace kv_geom
