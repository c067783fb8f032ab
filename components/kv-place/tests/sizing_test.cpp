// Trial boards: the corner radius table, the step rounding of a parameter-bound side, and
// the outline rings of every board shape with their point counts and starts.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kv-place/sizing.hpp"

namespace kv_place {
namespace {

void expect_near(Pt a, Pt b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
}

TEST(TrialBoard, CornerRadiusGrowsInHalfMillimetres) {
  struct Row {
    double w, h, r;
  };
  const Row rows[] = {{30, 20, 1}, {25, 40, 1.5}, {12, 50, 0.5}, {5, 5, 0.5}, {100, 90, 2}, {35, 35, 2},
                      {34.9, 40, 1.5}, {15, 15, 1}};
  for (const Row& r : rows) EXPECT_EQ(trial_corner_radius(r.w, r.h), r.r) << r.w << " x " << r.h;
  const SeedLayout trial = build_trial_board(30, 20);
  EXPECT_EQ(trial.board, (SeedBoard{30, 20, 1}));
  EXPECT_FALSE(trial.seeds);
}

TEST(TrialBoard, AParameterStepRoundsUp) {
  EXPECT_EQ(round_up_to_step(41, 5), 45);
  EXPECT_EQ(round_up_to_step(45.0000000001, 5), 45);
  EXPECT_EQ(round_up_to_step(45, 5), 45);
  EXPECT_EQ(round_up_to_step(41, 0), 41);
  EXPECT_EQ(round_up_to_step(41, -1), 41);
}

TEST(OutlinePolygon, CountsAndStarts) {
  using namespace kv_model;
  {
    const auto ring = outline_polygon(ResolvedRectArea{{0, 0}, {30, 20}, 1.0, 0});
    ASSERT_EQ(ring.size(), 76u);
    expect_near(ring[0], {14, -10});   // the bottom-right corner from -90 degrees
    expect_near(ring[18], {15, -9});
    expect_near(ring[19], {15, 9});
  }
  {
    const auto ring = outline_polygon(ResolvedRectArea{{5, 1}, {30, 20}, std::nullopt, 90});
    ASSERT_EQ(ring.size(), 4u);
    EXPECT_EQ(ring[0], (Pt{15, -14}));  // (-15, -10) turned a quarter exactly, then moved
    EXPECT_EQ(ring[2], (Pt{-5, 16}));
    EXPECT_EQ(outline_polygon(ResolvedRectArea{{0, 0}, {30, 20}, 0.0, 0}).size(), 4u);
  }
  {
    // A radius past half the smaller side is clamped to it.
    const auto ring = outline_polygon(ResolvedRectArea{{0, 0}, {30, 20}, 50.0, 0});
    ASSERT_EQ(ring.size(), 76u);
    expect_near(ring[0], {5, -10});
  }
  {
    const auto ring = outline_polygon(ResolvedCircleArea{{1, 2}, 10});
    ASSERT_EQ(ring.size(), 72u);
    expect_near(ring[0], {6, 2});
    expect_near(ring[18], {1, 7});
  }
  {
    const auto ring = outline_polygon(ResolvedSlotArea{{0, 0}, {10, 0}, 2});
    ASSERT_EQ(ring.size(), 74u);
    expect_near(ring[0], {10, -1});
    expect_near(ring[36], {10, 1});
    expect_near(ring[37], {0, 1});
    expect_near(ring[73], {0, -1});
  }
  {
    ResolvedPolygon p;
    p.points = {ResolvedXy{0, 0}, ResolvedArc{{10, 0}, 2, 0, 7}, ResolvedArc{{0, 10}, 1, 90, 90}, ResolvedXy{0, 5}};
    const auto ring = outline_polygon(p);
    ASSERT_EQ(ring.size(), 1u + 3u + 2u + 1u);  // 7 degrees in 2 steps, 0 degrees in 1
    EXPECT_EQ(ring[0], (Pt{0, 0}));
    expect_near(ring[1], {12, 0});
    expect_near(ring[2], {10 + 2 * std::cos(3.5 * std::numbers::pi / 180), 2 * std::sin(3.5 * std::numbers::pi / 180)});
    expect_near(ring[4], {0, 11});
    expect_near(ring[5], {0, 11});
  }
}

}  // namespace
}  // namespace kv_place
