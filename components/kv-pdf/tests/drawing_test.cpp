#include "kv-pdf/drawing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kv_pdf {
namespace {

constexpr kv_geom::Coord DRAWING_MM = 1'000'000;

void expect_near(PdfPoint a, PdfPoint b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

kv_geom::Rect board(double w, double h) {
  return {0, 0, kv_geom::Coord(w * DRAWING_MM), kv_geom::Coord(h * DRAWING_MM)};
}

TEST(DrawingView, FitSnapsToTheLargestScaleReached) {
  struct Row {
    double w, h, aw, ah, scale;
    const char* label;
  } rows[] = {
      {100, 50, 380, 221, 3, "3:1"},   {10, 10, 25, 25, 2.5, "5:2"},   {100, 100, 40, 80, 0.4, "1:2.5"},
      {10, 10, 250, 300, 20, "20:1"},  {100, 100, 5, 5, 0.05, "0.05:1"}, {10, 10, 79, 100, 6, "6:1"},
      {10, 10, 10, 10, 1, "1:1"},      {100, 100, 8, 9, 0.08, "0.08:1"}, {10, 10, 9.999, 10, 0.75, "3:4"},
      {0, 0, 100, 100, 20, "20:1"},    {0, 50, 100, 100, 2, "2:1"},    {100, 100, 10, 10, 0.1, "1:10"},
  };
  for (const auto& r : rows) {
    const auto v = fit_drawing_view(board(r.w, r.h), {10, 20}, {10 + r.aw, 20 + r.ah}, false);
    EXPECT_DOUBLE_EQ(v.scale, r.scale) << r.w << " " << r.aw;
    EXPECT_EQ(drawing_scale_label(v), r.label);
  }
  // A ratio that is not a number is passed over; the other direction decides.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(fit_drawing_view(board(10, 10), {0, 0}, {nan, 35}, false).scale, 3);
  const auto v = fit_drawing_view({-3 * DRAWING_MM, -1, 5 * DRAWING_MM, 2}, {0, 0}, {100, 60}, true);
  expect_near(v.board_center, {1, 1e-6}, 1e-15);  // 0.5 nm rounds away from zero
  expect_near(v.page_center, {50, 30});
  EXPECT_TRUE(v.mirrored);
}

TEST(DrawingView, MappingFlipsYAlwaysAndXOnlyWhenMirrored) {
  const DrawingView plain{.scale = 2, .board_center = {10, 5}, .page_center = {100, 80}};
  DrawingView mirrored = plain;
  mirrored.mirrored = true;
  expect_near(plain.map({12 * DRAWING_MM, 6 * DRAWING_MM}), {104, 78});
  expect_near(mirrored.map({12 * DRAWING_MM, 6 * DRAWING_MM}), {96, 78});
  expect_near(plain.map_mm(10, 5), {100, 80});
}

TEST(DrawingView, ArcsFollowTheMappingPieceByPiece) {
  const DrawingView view{.scale = 2, .board_center = {0, 0}, .page_center = {50, 50}};
  struct Row {
    double sweep;
    std::size_t curves;
  } rows[] = {{360, 4}, {30, 1}, {91, 2}, {-90, 1}};
  for (const auto& r : rows) {
    auto arc = kv_geom::CircularArc::from_polar({0, 0}, 10 * DRAWING_MM, 0, r.sweep);
    ASSERT_TRUE(arc);
    std::vector<PathSeg> segs;
    view.arc(segs, *arc);
    ASSERT_EQ(segs.size(), r.curves) << r.sweep;
    for (const auto& s : segs) EXPECT_EQ(s.kind, PathSeg::Kind::CurveTo);
  }
  // A quarter turn counter-clockwise on the board ends above the centre on the page,
  // and mirrored it bends the other way round.
  auto quarter = kv_geom::CircularArc::from_polar({0, 0}, 10 * DRAWING_MM, 0, 90);
  std::vector<PathSeg> segs;
  view.arc(segs, *quarter);
  expect_near(segs[0].p3, {50, 30});
  expect_near(segs[0].p1, {70, 50 - 2 * 10 * (4.0 / 3.0) * std::tan(M_PI / 8)});
  DrawingView m = view;
  m.mirrored = true;
  segs.clear();
  m.arc(segs, *quarter);
  expect_near(segs[0].p1, {30, 50 - 2 * 10 * (4.0 / 3.0) * std::tan(M_PI / 8)});
  // The radius comes from exact differences even far from the origin.
  const kv_geom::Coord far = 4'000'000'000'000'000'000;
  kv_geom::CircularArc huge{{-far, -far}, {far, far}, {far, far}, 360};
  DrawingView tiny{.scale = 1e-15};
  segs.clear();
  tiny.arc(segs, huge);
  ASSERT_EQ(segs.size(), 4u);
  for (const auto& s : segs) EXPECT_TRUE(std::isfinite(s.p1.x) && std::isfinite(s.p3.y));
}

TEST(DrawingView, RingsShapesPolygonsAndOutlines) {
  const DrawingView view{.scale = 1, .page_center = {0, 0}};
  std::vector<PathSeg> segs;
  view.ring(segs, {});
  EXPECT_TRUE(segs.empty());
  view.ring(segs, {{DRAWING_MM, DRAWING_MM}});
  EXPECT_EQ(segs, (std::vector<PathSeg>{PathSeg::move_to({1, -1}), PathSeg::close()}));
  segs.clear();
  view.open_shape(segs, kv_geom::Segment{{0, 0}, {2 * DRAWING_MM, 0}});
  EXPECT_EQ(segs, (std::vector<PathSeg>{PathSeg::move_to({0, 0}), PathSeg::line_to({2, 0})}));
  segs.clear();
  view.open_shape(segs, *kv_geom::CircularArc::from_polar({0, 0}, DRAWING_MM, 90, 180));
  ASSERT_EQ(segs.size(), 3u);
  expect_near(segs[0].p1, {0, -1});
  EXPECT_EQ(segs.back().kind, PathSeg::Kind::CurveTo);

  kv_geom::PolygonSet set;
  set.polygons.push_back({{{{0, 0}, {4 * DRAWING_MM, 0}, {4 * DRAWING_MM, 4 * DRAWING_MM}}}, {{{{DRAWING_MM, DRAWING_MM}, {2 * DRAWING_MM, DRAWING_MM}, {2 * DRAWING_MM, 2 * DRAWING_MM}}}}});
  segs.clear();
  view.polygons(segs, set);
  ASSERT_EQ(segs.size(), 8u);
  EXPECT_EQ(segs[3], PathSeg::close());
  EXPECT_EQ(segs[4], PathSeg::move_to({1, -1}));
  EXPECT_EQ(segs[7], PathSeg::close());

  // An outline that starts with an arc moves to the arc's start, not its centre.
  kv_geom::Path path{.start = {10 * DRAWING_MM, 0}};
  path.arc_to({0, 0}, {-10 * DRAWING_MM, 0}, false).line_to({10 * DRAWING_MM, 0});
  segs.clear();
  view.outline(segs, path);
  ASSERT_GE(segs.size(), 4u);
  EXPECT_EQ(segs[0], PathSeg::move_to({10, 0}));
  EXPECT_EQ(segs[1].kind, PathSeg::Kind::CurveTo);
  EXPECT_EQ(segs[segs.size() - 2], PathSeg::line_to({10, 0}));
  EXPECT_EQ(segs.back(), PathSeg::close());
  // A path that does not resolve adds nothing.
  kv_geom::Path bad{.start = {0, 0}};
  bad.arc_to({0, 0}, {DRAWING_MM, 0}, false);
  segs.clear();
  view.outline(segs, bad);
  EXPECT_TRUE(segs.empty());
}

TEST(DrawingMarks, OriginMarkMirrorsLeftToRight) {
  PdfPage a, b;
  origin_mark(a, {50, 40}, 2, false);
  origin_mark(b, {50, 40}, 2, true);
  ASSERT_EQ(a.ops.size(), 2u);
  const auto& circle = std::get<PdfPath>(a.ops[0]);
  EXPECT_EQ(circle.stroke->width, 0.18);
  EXPECT_FALSE(circle.fill);
  const auto& sa = std::get<PdfPath>(a.ops[1]).segments;
  const auto& sb = std::get<PdfPath>(b.ops[1]).segments;
  ASSERT_EQ(sa.size(), sb.size());
  // Unmirrored the first sector runs from the right to the top.
  expect_near(sa[1].p1, {52, 40});
  expect_near(sa[2].p3, {50, 38});
  auto mirror = [](PdfPoint p) { return PdfPoint{100 - p.x, p.y}; };
  for (std::size_t i = 0; i < sa.size(); ++i) {
    EXPECT_EQ(sa[i].kind, sb[i].kind);
    if (sa[i].kind == PathSeg::Kind::Close) continue;
    expect_near(mirror(sa[i].p1), sb[i].p1);
    if (sa[i].kind == PathSeg::Kind::CurveTo) {
      expect_near(mirror(sa[i].p2), sb[i].p2);
      expect_near(mirror(sa[i].p3), sb[i].p3);
    }
  }
}

TEST(DrawingMarks, StadiumOfEqualEndsIsACircle) {
  std::vector<PathSeg> s;
  append_stadium(s, {10, 10}, {20, 10}, 1);
  ASSERT_EQ(s.size(), 7u);
  expect_near(s[0].p1, {10, 11});
  expect_near(s[2].p3, {10, 9});
  expect_near(s[3].p1, {20, 9});
  expect_near(s[5].p3, {20, 11});
  s.clear();
  append_stadium(s, {5, 5}, {5, 5}, 2);
  ASSERT_EQ(s.size(), 7u);
  expect_near(s[3].p1, {5, 3});
  for (const auto& seg : s)
    if (seg.kind == PathSeg::Kind::CurveTo) {
      EXPECT_NEAR(std::hypot(seg.p3.x - 5, seg.p3.y - 5), 2, 1e-12);
    }
}

TEST(DrawingMarks, DrillSymbolsRepeatEveryTwelve) {
  std::vector<PathSeg> zero;
  drill_symbol(zero, 0, {10, 10}, 2);
  ASSERT_EQ(zero.size(), 10u);
  EXPECT_EQ(zero[0], PathSeg::move_to({11, 10}));
  expect_near(zero[4].p3, {11, 10});
  EXPECT_EQ(zero[5], PathSeg::close());
  EXPECT_EQ(zero[6], PathSeg::move_to({9, 10}));
  EXPECT_EQ(zero[7], PathSeg::line_to({11, 10}));
  EXPECT_EQ(zero[8], PathSeg::move_to({10, 9}));
  EXPECT_EQ(zero[9], PathSeg::line_to({10, 11}));
  // Segment counts of the twelve symbols, and the wrap past eleven.
  const std::size_t counts[] = {10, 5, 4, 5, 10, 7, 4, 4, 9, 4, 12, 8};
  std::vector<std::vector<PathSeg>> all(12);
  for (std::uint64_t k = 0; k < 12; ++k) {
    drill_symbol(all[k], k, {0, 0}, 3);
    EXPECT_EQ(all[k].size(), counts[k]) << k;
  }
  for (std::uint64_t k : {12ull, 23ull, 1'000'000'000'000ull}) {
    std::vector<PathSeg> s;
    drill_symbol(s, k, {0, 0}, 3);
    EXPECT_EQ(s, all[k % 12]) << k;
  }
  // Triangles: apex up for 2, down for 9 (page y grows downward).
  EXPECT_LT(all[2][0].p1.y, 0);
  EXPECT_NEAR(all[2][0].p1.x, 0, 1e-12);
  EXPECT_GT(all[9][0].p1.y, 0);
  // The cross of 8 ends just inside its square's corners.
  const double r = 1.5;
  EXPECT_NEAR(all[8][5].p1.x, -1.2 * r * 0.7071067811865476, 1e-15);
  EXPECT_LT(std::fabs(all[8][5].p1.x), 0.85 * r);
  EXPECT_EQ(all[1][0], PathSeg::move_to({-0.85 * r, -0.85 * r}));
  // The cross of 4 ends on its circle.
  EXPECT_NEAR(std::hypot(all[4][6].p1.x, all[4][6].p1.y), r, 1e-12);
}

TEST(DrawingMarks, HeadingAddsTheSubtitleOnlyWhenGiven) {
  PdfPage page;
  draw_drawing_heading(page, {20, 30}, "Fabrication drawing", "");
  ASSERT_EQ(page.ops.size(), 1u);
  const auto& t = std::get<TextRun>(page.ops[0]);
  expect_near(t.at, {24, 38});
  EXPECT_EQ(t.size, 3.6);
  EXPECT_TRUE(t.bold);
  draw_drawing_heading(page, {20, 30}, "", "Sub");
  ASSERT_EQ(page.ops.size(), 2u);
  const auto& s = std::get<TextRun>(page.ops[1]);
  expect_near(s.at, {24, 43});
  EXPECT_EQ(s.color, (PdfRgb{70, 70, 70}));
  EXPECT_EQ(s.size, 2.2);
}

TEST(DrawingMarks, DimensionTextStaysUprightAndOneMillimetreOff) {
  struct Row {
    PdfPoint from, to, dir;
    double rotation;
    PdfPoint text;
  } rows[] = {
      // Right to left below an edge: reads left to right, above the line.
      {{50, 10}, {10, 10}, {0, 1}, 0, {30, 14}},
      // Bottom point upwards, left of the edge: rotation 90, text left of the line.
      {{10, 50}, {10, 10}, {-1, 0}, 90, {4, 30}},
      // Top point downwards: rotation -90, text right of the line.
      {{10, 10}, {10, 50}, {-1, 0}, -90, {6, 30}},
      // Coinciding ends: rotation 0, 1 mm above the point.
      {{10, 10}, {10, 10}, {0, 1}, 0, {10, 14}},
  };
  for (const auto& r : rows) {
    PdfPage page;
    draw_dimension(page, r.from, r.to, r.dir, 5, "40.00");
    ASSERT_EQ(page.ops.size(), 6u);
    const auto& ext = std::get<PdfPath>(page.ops[0]);
    EXPECT_EQ(ext.stroke->width, 0.15);
    EXPECT_EQ(ext.stroke->cap, LineCap::Round);
    expect_near(ext.segments[0].p1, {r.from.x + r.dir.x, r.from.y + r.dir.y});
    expect_near(ext.segments[1].p1, {r.from.x + 6.5 * r.dir.x, r.from.y + 6.5 * r.dir.y});
    const auto& head = std::get<PdfPath>(page.ops[3]);
    EXPECT_FALSE(head.stroke);
    ASSERT_TRUE(head.fill);
    const PdfPoint a{r.from.x + 5 * r.dir.x, r.from.y + 5 * r.dir.y};
    expect_near(head.segments[0].p1, a);
    const auto& t = std::get<TextRun>(page.ops[5]);
    EXPECT_NEAR(t.rotation, r.rotation, 1e-12);
    expect_near(t.at, r.text, 1e-12);
    EXPECT_EQ(t.align, TextAlign::Center);
    EXPECT_EQ(t.size, 2.4);
  }
  // Arrowheads 1.6 long and 0.9 wide, pointing outward.
  PdfPage page;
  draw_dimension(page, {0, 0}, {20, 0}, {0, 1}, 0, "20");
  const auto& h = std::get<PdfPath>(page.ops[3]).segments;
  expect_near(h[1].p1, {1.6, 0.45});
  expect_near(h[2].p1, {1.6, -0.45});
  const auto& hb = std::get<PdfPath>(page.ops[4]).segments;
  expect_near(hb[0].p1, {20, 0});
  expect_near(hb[1].p1, {18.4, -0.45});
}

TEST(StackupRows, CopperLabelsMaskColoursAndRows) {
  struct Label {
    const char* layer;
    const char* text;
  } labels[] = {{"F.Cu", "Top copper (F.Cu)"},
                {"B.Cu", "Bottom copper (B.Cu)"},
                {"In1.Cu", "Inner copper (In1.Cu)"},
                {"f.cu", "Inner copper (f.cu)"}};
  for (const auto& l : labels) EXPECT_EQ(copper_layer_label(l.layer), l.text);

  struct Colour {
    const char* key;
    PdfRgb rgb;
  } colours[] = {{"red", {176, 48, 48}},   {"blue", {42, 85, 160}},     {"white", {235, 235, 235}},
                 {"black", {40, 40, 40}},  {"matte-black", {40, 40, 40}}, {"clear", {217, 164, 65}},
                 {"yellow", {216, 176, 48}}, {"purple", {96, 53, 138}},  {"green", {46, 125, 79}},
                 {"matte-green", {46, 125, 79}}, {"Red", {46, 125, 79}},  {"", {46, 125, 79}}};
  for (const auto& c : colours) {
    EXPECT_EQ(mask_colour(c.key), c.rgb) << c.key;
    std::vector<CrossSectionLayer> layers;
    push_mask_section_layer({.mask = c.key}, layers, "Top");
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].label, "Top solder mask");
    EXPECT_EQ(layers[0].thickness, 0.015);
    EXPECT_FALSE(layers[0].copper);
    EXPECT_EQ(layers[0].colour, c.rgb);
  }

  struct Row {
    const char* mask;
    std::optional<kv_fabs::MaskCoat> coat;
    std::vector<std::string> cells;
  } rows[] = {
      {"matte-black", kv_fabs::MaskCoat{.over_copper = 0.02, .er = 3.5},
       {"Top solder mask", "LPI, matte black", "0.020", "", "3.5"}},
      {"green", kv_fabs::MaskCoat{.over_copper = 0.0125, .er = 4},
       {"Top solder mask", "LPI, green", "0.013", "", "4"}},
      {"Matte-Green", kv_fabs::MaskCoat{.over_copper = 0.015},
       {"Top solder mask", "LPI, matte green", "0.015", "", ""}},
      {"red", std::nullopt, {"Top solder mask", "LPI, red", "\u2013", "", ""}},
  };
  for (const auto& r : rows) {
    const auto row = mask_stackup_row({.mask = r.mask}, "Top", r.coat);
    EXPECT_EQ(row.cells, r.cells) << r.mask;
    EXPECT_EQ(row.style, RowStyle::Normal);
  }
  EXPECT_EQ(mask_stackup_row({.mask = "red"}, "Bottom", std::nullopt).cells[0],
            "Bottom solder mask");
}

}  // namespace
}  // namespace kv_pdf
