#include "kv-fab/panel_outline.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kv-board/board.hpp"

namespace kv_fab {
namespace {

constexpr kv_geom::Coord PANEL_OUTLINE_MM = 1'000'000;

TEST(PanelOutlinePoints, OutlineThenCutoutsInMm) {
  kv_board::BuiltBoard board;
  kv_geom::Path square;
  square.start = {0, 0};
  square.line_to({20 * PANEL_OUTLINE_MM, 0}).line_to({20 * PANEL_OUTLINE_MM, 10 * PANEL_OUTLINE_MM}).line_to({0, 10 * PANEL_OUTLINE_MM}).close();
  board.outline.paths = {square};
  kv_geom::Path round;  // a hole of radius 2 mm around (10, 5)
  round.start = {12 * PANEL_OUTLINE_MM, 5 * PANEL_OUTLINE_MM};
  round.arc_to({10 * PANEL_OUTLINE_MM, 5 * PANEL_OUTLINE_MM}, {8 * PANEL_OUTLINE_MM, 5 * PANEL_OUTLINE_MM}, false)
      .arc_to({10 * PANEL_OUTLINE_MM, 5 * PANEL_OUTLINE_MM}, {12 * PANEL_OUTLINE_MM, 5 * PANEL_OUTLINE_MM}, false);
  kv_board::BoardCutout hole;
  hole.shape.paths = {round};
  board.cutouts = {hole};

  const auto paths = panel_outline_points(board);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].front(), (std::array<double, 2>{0, 0}));
  EXPECT_EQ(paths[0][2], (std::array<double, 2>{20, 10}));
  ASSERT_GT(paths[1].size(), 8u);
  // Flattened on the curve within 5,000 nm: every point on the circle, in mm.
  for (const auto& p : paths[1]) EXPECT_NEAR(std::hypot(p[0] - 10, p[1] - 5), 2, 1e-6);
  EXPECT_TRUE(panel_outline_points(kv_board::BuiltBoard{}).empty());
}

}  // namespace
}  // namespace kv_fab
