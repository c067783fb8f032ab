#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv-kicad/import/board.hpp"

namespace kv_kicad {
namespace {

TEST(KicadBoardSteps, SegmentsBecomeSteps) {
  const KicadPoint origin{10, 20};
  const OutlineEdge segments[] = {
      {{10, 20}, {15, 5}, std::nullopt},
      {{10, 20}, {14, 20}, KicadPoint{12, 20}},  // collinear: a line
      {{11, 20}, {10, 19}, KicadPoint{10 + std::sqrt(0.5), 20 - std::sqrt(0.5)}},
  };
  const auto steps = kicad_step_from_segment(segments, origin);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(std::get<PathLineStep>(steps[0]).to, (KicadPoint{5, 15}));
  EXPECT_EQ(std::get<PathLineStep>(steps[1]).to, (KicadPoint{4, 0}));
  const auto& arc = std::get<ThreePointArc>(steps[2]);
  EXPECT_EQ(arc.center, (KicadPoint{0, 0}));
  EXPECT_EQ(arc.radius, 1.0);
  EXPECT_NEAR(arc.from, 0, 1e-9);
  EXPECT_NEAR(arc.to, 90, 1e-9);

  // And back into KiCad's page frame: the arc's three points, flagged.
  const auto points = kicad_points_from_graphic(steps, origin);
  ASSERT_EQ(points.size(), 5u);
  EXPECT_EQ(points[0], (KicadPathPoint{{15, 5}, false}));
  EXPECT_EQ(points[2], (KicadPathPoint{{11, 20}, true}));
  EXPECT_EQ(points[3], (KicadPathPoint{{10.707107, 19.292893}, true}));
  EXPECT_EQ(points[4], (KicadPathPoint{{10, 19}, true}));
  EXPECT_FALSE(std::signbit(points[4].point.x - 10));
}

TEST(KicadBoardSteps, PolylinesAndContours) {
  const KicadPoint pts[] = {{0, 0}, {1, 0}, {1, 1.0000000004}};
  const auto lines = lines_from_kicad_polyline(pts, 0.1500000004, {0, 0});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].from, (kv_model::XyPair{kv_model::expr_number(1), kv_model::expr_number(0)}));
  EXPECT_EQ(lines[1].to, (kv_model::XyPair{kv_model::expr_number(1), kv_model::expr_number(-1)}));
  EXPECT_EQ(lines[0].width, kv_model::expr_number(0.15));
  const KicadPoint one[] = {{0, 0}};
  EXPECT_TRUE(lines_from_kicad_polyline(one, 0.1, {0, 0}).empty());

  const std::vector<std::vector<std::array<std::int64_t, 2>>> contours = {
      {{1'000'000, 2'000'000}, {-1, 0}}, {}};
  const auto polygons = kicad_polygon_from_contour(contours, {10, 10});
  ASSERT_EQ(polygons.size(), 2u);
  ASSERT_EQ(polygons[0].size(), 2u);
  EXPECT_EQ(std::get<KicadPoint>(polygons[0][0]), (KicadPoint{11, 8}));
  EXPECT_EQ(std::get<KicadPoint>(polygons[0][1]), (KicadPoint{9.999999, 10}));
  EXPECT_TRUE(polygons[1].empty());
}

}  // namespace
}  // namespace kv_kicad
