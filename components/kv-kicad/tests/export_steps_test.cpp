// The small steps of the KiCad export: page conversion and edge pieces, outline
// rings and their grouping, justification words, pad groups, paste cut heights,
// scanline crossings and the KiCad 5 project test.
#include <gtest/gtest.h>

#include <cmath>

#include "kv-kicad/export/layout.hpp"
#include "kv-kicad/export/library.hpp"
#include "kv-kicad/export/project.hpp"

namespace kv_kicad {
namespace {

using kv_geom::Contour;
using kv_geom::Path;
using kv_geom::Point;

constexpr kv_geom::Coord MM = 1'000'000;

TEST(ExportStepsTest, PagePointsNeverWriteMinusZero) {
  EXPECT_EQ(page_point({1, 1}, {0, 0}), (KicadPoint{0.000001, -0.000001}));
  const KicadPoint zero = page_point({0, 0}, {-0.0000004, 0});
  EXPECT_EQ(zero.x, 0.0);
  EXPECT_FALSE(std::signbit(zero.x));
  EXPECT_FALSE(std::signbit(page_point({0, 0}, {0, 0}).y));
  EXPECT_EQ(normalized_angle(-90), 270.0);
  EXPECT_EQ(normalized_angle(359.9999999), 0.0);
  EXPECT_EQ(normalized_angle(720), 0.0);
  EXPECT_EQ(copper_layer_names({0, 3}), (std::vector<std::string>{"F.Cu", "B.Cu"}));
}

TEST(ExportStepsTest, OutlineRingRows) {
  // The last three points within 1 um of the first all go.
  Path closing{{0, 0}, {}};
  closing.line_to({10 * MM, 0}).line_to({10 * MM, 10 * MM}).line_to({0, 10 * MM})
      .line_to({0, 900}).line_to({300, 300}).line_to({500, 0}).close();
  auto ring = ring_from_outline_path(closing);
  ASSERT_TRUE(ring.has_value());
  EXPECT_EQ(ring->points.size(), 4u);
  // A triangle with a side under 1 um: two points are left, no ring.
  Path sliver{{0, 0}, {}};
  sliver.line_to({10 * MM, 0}).line_to({10 * MM + 600, 600}).close();
  EXPECT_FALSE(ring_from_outline_path(sliver).has_value());
}

Contour square(kv_geom::Coord x0, kv_geom::Coord y0, kv_geom::Coord x1, kv_geom::Coord y1,
               bool clockwise = false) {
  Contour c{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
  if (clockwise) c.reverse();
  return c;
}

TEST(ExportStepsTest, GroupContoursWithHoles) {
  // Nested outlines and a hole inside the inner one: the hole goes to the inner.
  const auto nested = group_contours_with_holes(
      {square(0, 0, 10 * MM, 10 * MM), square(2 * MM, 2 * MM, 8 * MM, 8 * MM),
       square(4 * MM, 4 * MM, 5 * MM, 5 * MM, true), square(20 * MM, 0, 21 * MM, 1 * MM, true)},
      {0, 0});
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(nested[0].size(), 1u);
  EXPECT_EQ(nested[1].size(), 2u) << "the outside clockwise ring is dropped";
  // Only clockwise rings: all are outlines.
  const auto all = group_contours_with_holes(
      {square(0, 0, MM, MM, true), square(5 * MM, 0, 6 * MM, MM, true)}, {0, 0});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].size(), 1u);
  EXPECT_EQ(all[1].size(), 1u);
}

TEST(ExportStepsTest, JustificationWords) {
  struct Row {
    std::vector<std::string> in, out;
  };
  const Row rows[] = {{{"left", "mirror", "bottom"}, {"mirror"}},
                      {{"left"}, {}},
                      {{"Mirror"}, {}},
                      {{"mirror", "mirror"}, {"mirror", "mirror"}},
                      {{}, {}}};
  for (Row row : rows) {
    keep_mirror_justify(row.in);
    EXPECT_EQ(row.in, row.out);
  }
}

TEST(ExportStepsTest, KicadFiveProjectEntries) {
  using Entry = std::expected<std::filesystem::path, std::error_code>;
  EXPECT_TRUE(is_kicad5_project_entry(Entry{"/p/board.pro"}));
  EXPECT_FALSE(is_kicad5_project_entry(Entry{"/p/board.PRO"}));
  EXPECT_FALSE(is_kicad5_project_entry(Entry{"/p/.pro"}));
  EXPECT_FALSE(is_kicad5_project_entry(Entry{"/p/board.kicad_pro"}));
  EXPECT_FALSE(is_kicad5_project_entry(
      Entry{std::unexpected(std::make_error_code(std::errc::permission_denied))}));
}

TEST(ExportStepsTest, PadGroupsMerge) {
  auto merged = [](std::vector<PadGroup> gathered) {
    std::vector<PadGroup> kept;
    for (PadGroup& g : gathered) {
      merge_pad_group(kept, g);
      kept.push_back(std::move(g));
    }
    return kept;
  };
  EXPECT_EQ(merged({{"1", "2"}, {"3", "4"}, {"2", "3"}}),
            (std::vector<PadGroup>{{"1", "2", "3", "4"}}));
  EXPECT_EQ(merged({{"1", "2"}, {"3", "4"}, {"5", "6"}, {"1", "7"}}),
            (std::vector<PadGroup>{{"3", "4"}, {"5", "6"}, {"1", "2", "7"}}));
  EXPECT_EQ(merged({{"1", "2"}, {"1", "2"}}), (std::vector<PadGroup>{{"1", "2"}}));
}

TEST(ExportStepsTest, CutHeightsAndCrossings) {
  auto hole = [](kv_geom::Coord y0, kv_geom::Coord y1) { return square(0, y0, 10, y1, true); };
  kv_geom::Polygon a{square(-100, -100, 100, 100), {hole(-3, 4), hole(-5, 2)}};
  kv_geom::Polygon b{square(200, -100, 300, 100), {hole(4, 10)}};
  kv_geom::Polygon plain{square(0, 0, 1, 1), {}};
  EXPECT_EQ(cut_heights_for_holes(std::vector{a, b}), (std::vector<kv_geom::Coord>{0, -1, 7}));
  EXPECT_TRUE(cut_heights_for_holes(std::vector{plain}).empty());

  const std::vector<kv_library::Point> sq{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  EXPECT_EQ(scanline_crossings(sq, 1), (std::vector<double>{2, 0}));
  EXPECT_EQ(scanline_crossings(sq, 0), (std::vector<double>{2, 0}));
  EXPECT_TRUE(scanline_crossings(sq, 2).empty());
}

}  // namespace
}  // namespace kv_kicad
