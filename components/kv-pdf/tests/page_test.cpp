#include "kv-pdf/page.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kv-pdf/font.hpp"

namespace kv_pdf {
namespace {

void page_expect_near(PdfPoint a, PdfPoint b) {
  EXPECT_NEAR(a.x, b.x, 1e-12);
  EXPECT_NEAR(a.y, b.y, 1e-12);
}

TEST(PdfPage, LineAndTextAddOnlyWhatDraws) {
  PdfPage page{.width = 210, .height = 297};
  page.line({0, 0}, {1, 1}, std::nullopt);
  for (const char* text : {"", "   ", "\u00a0\u3000\t"}) page.text({.text = text, .size = 3});
  page.text({.text = "A", .size = 0});
  page.text({.text = "A", .size = -1});
  page.text({.text = "A", .size = std::nan("")});
  EXPECT_TRUE(page.ops.empty());
  page.text({.text = " A ", .size = 3});
  ASSERT_EQ(page.ops.size(), 1u);
  EXPECT_EQ(std::get<TextRun>(page.ops[0]).text, " A ");
  page.line({1, 2}, {3, 4}, PdfStroke{.width = 0.25});
  const auto& path = std::get<PdfPath>(page.ops[1]);
  EXPECT_FALSE(path.fill);
  EXPECT_EQ(path.segments,
            (std::vector<PathSeg>{PathSeg::move_to({1, 2}), PathSeg::line_to({3, 4})}));
}

TEST(PdfPage, RectAndPolylineKeepTheirCornerOrder) {
  EXPECT_EQ(rect_path({10, 20}, {30, 5}),
            (std::vector<PathSeg>{PathSeg::move_to({10, 20}), PathSeg::line_to({30, 20}),
                                  PathSeg::line_to({30, 5}), PathSeg::line_to({10, 5}),
                                  PathSeg::close()}));
  EXPECT_TRUE(polyline_path({}, true).empty());
  EXPECT_EQ(polyline_path({{1, 2}}, true),
            (std::vector<PathSeg>{PathSeg::move_to({1, 2}), PathSeg::close()}));
  EXPECT_EQ(polyline_path({{1, 2}, {3, 4}}, false),
            (std::vector<PathSeg>{PathSeg::move_to({1, 2}), PathSeg::line_to({3, 4})}));
}

TEST(PdfPage, ArcsSplitIntoQuarterCurvesAtMost) {
  struct Row {
    double sweep;
    std::size_t curves;
  } rows[] = {{90, 1}, {90.0001, 2}, {-180, 2}, {0, 1}, {361, 5}, {std::nan(""), 1}};
  for (auto r : rows) EXPECT_EQ(arc_curves({0, 0}, 1, 0, r.sweep).size(), r.curves) << r.sweep;
  // A negative sweep runs the other way: from 0 degrees to -90 is above the centre.
  const auto neg = arc_curves({0, 0}, 1, 0, -180);
  page_expect_near(neg[0].end, {0, -1});
  page_expect_near(neg[1].end, {-1, 0});
  const auto zero = arc_curves({5, 6}, 2, 30, 0);
  page_expect_near(zero[0].c1, zero[0].end);
  page_expect_near(zero[0].c2, zero[0].end);
}

TEST(PdfPage, CircleStartsRightAndTurnsDownFirst) {
  const auto c = circle_path({0, 0}, 2);
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0], PathSeg::move_to({2, 0}));
  EXPECT_EQ(c[1].kind, PathSeg::Kind::CurveTo);
  page_expect_near(c[1].p3, {0, 2});
  const double k = 4.0 / 3.0 * std::tan(std::numbers::pi / 8);
  page_expect_near(c[1].p1, {2, 2 * k});
  EXPECT_EQ(c[5], PathSeg::close());
}

TEST(PdfPage, RegularPolygonRunsCounterClockwiseOnThePage) {
  const auto pts = regular_polygon_points({5, 5}, 1, 4, 90, 0, 4);
  ASSERT_EQ(pts.size(), 4u);
  page_expect_near(pts[0], {5, 4});
  page_expect_near(pts[1], {4, 5});
  page_expect_near(pts[2], {5, 6});
  page_expect_near(pts[3], {6, 5});
  EXPECT_TRUE(regular_polygon_points({0, 0}, 1, 4, 0, 2, 2).empty());
}

TEST(PdfPage, TextOriginFollowsAlignAndRotation) {
  TextRun run{.text = "Hello world",
              .at = {100, 50},
              .size = 10,
              .rotation = 90,
              .align = TextAlign::Right};
  const double w = run.width();
  EXPECT_NEAR(w, 48.88, 1e-9);
  page_expect_near(run.origin(), {100, 50 + w});
  run.rotation = 0;
  run.align = TextAlign::Center;
  page_expect_near(run.origin(), {100 - w / 2, 50});
  run.align = TextAlign::Left;
  page_expect_near(run.origin(), {100, 50});
}

}  // namespace
}  // namespace kv_pdf
