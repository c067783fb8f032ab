#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <cmath>

#include "kv-3d/mesh.hpp"
#include "kv-3d/profile.hpp"
#include "kv-3d/solid.hpp"
#include "kv-3d/tests/hand_board.hpp"
#include "kv-3d/tests/mesh_check.hpp"

namespace kv_3d {
namespace {

using testing::hand_board;
using testing::round_hole;
using testing::slot_hole;
namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint>;
using BgMulti = bg::model::multi_polygon<BgPolygon>;

std::vector<kv_board::BoardHole> three_holes() {
  return {round_hole(5, 5, 0.6, true), round_hole(10, 5, 1.0, false),
          slot_hole(14, 5, 16, 5, 1.0, true)};
}

BgMulti to_boost(const kv_geom::PolygonSet& set) {
  BgMulti out;
  for (const auto& polygon : set.polygons) {
    BgPolygon p;
    for (const auto& q : polygon.outer.points) p.outer().push_back({double(q.x), double(q.y)});
    for (const auto& h : polygon.holes) {
      p.inners().emplace_back();
      for (const auto& q : h.points) p.inners().back().push_back({double(q.x), double(q.y)});
    }
    bg::correct(p);
    out.push_back(std::move(p));
  }
  return out;
}

double nearest(const std::vector<std::array<float, 3>>& pts, double x, double y) {
  double best = INFINITY;
  for (const auto& p : pts) best = std::min(best, std::hypot(p[0] - x, p[1] - y));
  return best;
}

TEST(BoardSolid, RegionAgreesWithAnIndependentBoolean) {
  const auto board = hand_board(three_holes());
  auto region = board_region_without_holes(board);
  ASSERT_TRUE(region) << region.error();
  BgMulti expected = to_boost(board.area);
  for (const auto& h : board.holes) {
    auto hole = drill_stroke(h).outline(0, {10'000, false});
    ASSERT_TRUE(hole);
    BgMulti next;
    bg::difference(expected, to_boost(*hole), next);
    expected = std::move(next);
  }
  EXPECT_NEAR(region->area(), bg::area(expected), 1e-9 * bg::area(expected));
}

TEST(BoardSolid, LayersInOrderWithAClosedCoreOfTheRegionsVolume) {
  const auto board = hand_board(three_holes());
  auto layers = build_board_solid(board, nullptr);
  ASSERT_TRUE(layers) << layers.error();
  // No copper layers on this board and no silkscreen: core, two masks, plating.
  std::vector<MaterialKey> keys;
  for (const auto& l : *layers) keys.push_back(l.material);
  EXPECT_EQ(keys, (std::vector<MaterialKey>{MaterialKey::core(), MaterialKey::mask(0),
                                            MaterialKey::mask(1), MaterialKey::hole_plating()}));
  const auto& core = layers->front().mesh;
  EXPECT_TRUE(testing::is_closed(testing::welded(core)));
  auto region = board_region_without_holes(board);
  ASSERT_TRUE(region);
  const double area_mm2 = region->area() / 1e12;
  EXPECT_NEAR(testing::signed_volume(core), area_mm2 * 1.6, 1e-9 * area_mm2 * 1.6);
  // The top mask lies on the core and reaches 25 um into the plated hole.
  const auto top_mask = shade_mesh((*layers)[1].mesh, MaterialKey::mask(0));
  for (const auto& p : top_mask.positions) {
    EXPECT_GE(p[2], 0.8f - 1e-6f);
    EXPECT_LE(p[2], 0.81f + 1e-6f);
  }
  EXPECT_NEAR(nearest(top_mask.positions, 5, 5), 0.275, 0.011);
  const auto shaded_core = shade_mesh(core, MaterialKey::core());
  EXPECT_NEAR(nearest(shaded_core.positions, 5, 5), 0.3, 0.011);
  // The unplated hole cuts the mask at full size.
  EXPECT_NEAR(nearest(top_mask.positions, 10, 5), 0.5, 0.011);
}

TEST(BoardSolid, BarrelsSpanTheCopperAndFaceTheirAxis) {
  const auto board = hand_board(three_holes());
  const auto t = layer_thicknesses(board);
  EXPECT_DOUBLE_EQ(t.half_thickness, 0.8);
  EXPECT_DOUBLE_EQ(t.mask_bottom, 0.02);
  auto barrels = plating_barrels(board, t);
  ASSERT_TRUE(barrels);
  ASSERT_FALSE(barrels->triangles.empty());
  for (std::size_t i = 0; i < barrels->positions.size(); ++i) {
    const auto& p = barrels->positions[i];
    const auto& n = barrels->normals[i];
    EXPECT_TRUE(std::abs(p[2] + 0.835) < 1e-12 || std::abs(p[2] - 0.835) < 1e-12);
    const double ax = p[0] < 7 ? 5 : std::clamp(p[0], 14.0, 16.0);
    EXPECT_GT(n[0] * (ax - p[0]) + n[1] * (5 - p[1]), 0.99 * std::hypot(ax - p[0], 5 - p[1]));
  }
  // A hole off the board gets no wall.
  auto off = hand_board({round_hole(30, 5, 1, true)});
  auto none = plating_barrels(off, t);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->triangles.empty());
}

TEST(BoardSolid, ABoardWithoutDrillsHasNoPlatingAndAWholeCore) {
  auto layers = build_board_solid(hand_board({}), nullptr);
  ASSERT_TRUE(layers);
  EXPECT_EQ(layers->size(), 3u);
  EXPECT_NEAR(testing::signed_volume(layers->front().mesh), 200 * 1.6, 1e-9);
}

TEST(BoardProfile, HolesBecomeCirclesAndSlotsAndTheAreasAgree) {
  const auto board = hand_board(three_holes());
  auto profile = build_board_profile(board);
  ASSERT_TRUE(profile) << profile.error();
  ASSERT_TRUE(profile->has_value());
  const auto& loops = (*profile)->loops;
  ASSERT_EQ(loops.size(), 4u);
  EXPECT_EQ(loops[0].segments.size(), 4u);
  EXPECT_EQ(loops[1], circle_loop({5, 5}, 0.3));
  using K = SegmentKind;
  EXPECT_EQ(loops[3], (ProfileLoop{{{{14, 4.5}, {0, 0}, K::Straight},
                                    {{16, 4.5}, {16, 5}, K::CounterClockwise},
                                    {{16, 5.5}, {0, 0}, K::Straight},
                                    {{14, 5.5}, {14, 5}, K::CounterClockwise}}}));
  double area = loop_signed_area(loops[0]);
  for (std::size_t i = 1; i < loops.size(); ++i) area -= loop_signed_area(loops[i]);
  auto region = board_region_without_holes(board);
  ASSERT_TRUE(region);
  EXPECT_NEAR(area, region->area() / 1e12, 0.001 * area);
}

TEST(BoardProfile, OverlapsAndSplitOutlinesGiveNoProfileButARegion) {
  auto overlapping = hand_board({round_hole(5, 5, 1, false), round_hole(5.5, 5, 1, false)});
  auto p = build_board_profile(overlapping);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->has_value());
  EXPECT_TRUE(board_region_without_holes(overlapping));
  auto split = hand_board({});
  split.outline.paths.push_back(testing::rect_path(1, 1, 2, 2));
  auto q = build_board_profile(split);
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->has_value());
  // A slot whose ends coincide is a round hole.
  auto dot = hand_board({slot_hole(5, 5, 5, 5, 1, true)});
  auto r = build_board_profile(dot);
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ((*r)->loops[1], circle_loop({5, 5}, 0.5));
}

TEST(BoardProfile, FullCircleSplitsAndALineIsTooFewCorners) {
  constexpr auto MM = testing::MM;
  kv_geom::Path circle{{10 * MM, 0}, {}};
  circle.arc_to({0, 0}, {10 * MM, 0}, false);
  auto loop = board_profile_path(circle);
  ASSERT_TRUE(loop) << loop.error();
  ASSERT_EQ(loop->segments.size(), 2u);
  EXPECT_EQ(loop->segments[0].kind, SegmentKind::CounterClockwise);
  EXPECT_NEAR(loop->segments[1].start[0], -10, 1e-6);
  kv_geom::Path line{{0, 0}, {}};
  line.line_to({MM, 0});
  auto bad = board_profile_path(line);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "The board outline has too few corners to export.");
}

TEST(ProfileLoops, RoundedRectanglesAndOrientation) {
  const auto sharp = rounded_rect_segments({0, 0}, {2, 1}, 1e-7);
  ASSERT_EQ(sharp.size(), 4u);
  EXPECT_EQ(sharp[0].start, (Vec2{-1, -0.5}));
  // Radius limited to half the smaller side: the short sides vanish.
  const auto pill = rounded_rect_segments({0, 0}, {2, 1}, 5);
  EXPECT_EQ(pill.size(), 6u);
  EXPECT_NEAR(loop_signed_area(ProfileLoop{pill}), 2 * 1 - (1 - std::numbers::pi / 4), 0.03);  // chords inside the arcs
  auto cw = sharp;
  std::reverse(cw.begin(), cw.end());
  EXPECT_GT(loop_signed_area(one_ccw_loop(cw).front()), 0);
  const auto loops = region_loops(hand_board({}).area);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops[0][0].segments[1].start, (Vec2{20, 0}));
}

}  // namespace
}  // namespace kv_3d
