#include "kv-render/frame.hpp"

#include <gtest/gtest.h>

namespace kv_render {
namespace {

TEST(Frame, LayoutFollowsTheTextUnit) {
  struct Row {
    std::uint32_t w, h;
    float u, title, left, bottom;
  } rows[] = {
      {800, 600, 600.0f / 46.0f, 27, 43, 25}, {552, 900, 12, 25, 40, 23}, {460, 460, 10, 21, 33, 19},
      {300, 1000, 10, 21, 33, 19},            {644, 700, 14, 29, 46, 27}, {1600, 1200, 14, 29, 46, 27},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.w << " x " << r.h);
    const PictureLayout l = picture_layout(r.w, r.h, true);
    EXPECT_FLOAT_EQ(l.unit, r.u);
    EXPECT_EQ(l.title_height, r.title);
    EXPECT_EQ(l.plot_left, r.left);
    EXPECT_EQ(l.height - l.plot_bottom, r.bottom);
    EXPECT_EQ(l.plot_top, r.title);
    EXPECT_EQ(l.plot_right, static_cast<float>(r.w));
  }
  const PictureLayout bare = picture_layout(800, 600, false);
  EXPECT_EQ(bare.plot_left, 0);
  EXPECT_EQ(bare.plot_bottom, 600);
}

TEST(Frame, GridStep) {
  EXPECT_EQ(grid_step(2, 44), 50);
  EXPECT_EQ(grid_step(100, 44), 0.5);
  EXPECT_EQ(grid_step(0.04, 44), 1000);
  EXPECT_EQ(grid_step(1000, 44), 0.05);
  EXPECT_EQ(grid_step(440, 44), 0.1);  // exactly the least spacing counts
}

TEST(Frame, NumberFormats) {
  const std::pair<const char*, const char*> tidy[] = {
      {"1.500", "1.5"}, {"2.00", "2"}, {"-0.00", "0"}, {"120", "120"}, {"-0", "0"}, {"100.0", "100"}};
  for (auto [in, want] : tidy) EXPECT_EQ(tidy_number(in), want) << in;
  EXPECT_EQ(format_fixed(-2.5, 2), "\u22122.5");
  EXPECT_EQ(format_fixed(-0.001, 2), "0");
  EXPECT_EQ(format_fixed(0.125, 2), "0.12");  // 0.125 is exact: round half to even in the binary value
  EXPECT_EQ(format_fixed(1.005, 2), "1");     // 1.005 is stored a little below
  EXPECT_EQ(format_fixed(150, 0), "150");
  EXPECT_EQ(format_mm(-2.5), "-2.5");
  EXPECT_EQ(format_mm(12.345678), "12.35");
  EXPECT_EQ(format_mm(-0.004), "0");
}

ViewTransform board_view(double s, bool from_below) {
  // A 60 × 40 mm board with its origin in the middle of an 800 × 600 picture.
  return {400.0, from_below ? -s : s, 330.0, -s, s};
}

TEST(Frame, RulerLabelsReadLeftToRightAndNeverCrowd) {
  const PictureLayout l = picture_layout(800, 600, true);
  for (bool below : {false, true}) {
    SCOPED_TRACE(below ? "from below" : "from above");
    const ViewTransform v = board_view(8, below);
    const double step = grid_step(v.s, 4.4 * l.unit);
    EXPECT_EQ(step, 10);
    const RulerLabels labels = ruler_labels(l, v, step);
    ASSERT_GE(labels.bottom.size(), 3u);
    const TextStyle s{.size = 0.92f * l.unit};
    for (std::size_t i = 1; i < labels.bottom.size(); ++i) {
      const auto& a = labels.bottom[i - 1];
      const auto& b = labels.bottom[i];
      EXPECT_LT(a.position, b.position);
      EXPECT_LT(a.position + picture_text_width(s, a.label) / 2, b.position - picture_text_width(s, b.label) / 2);
    }
    // Values rise to the right from above and fall from below.
    EXPECT_EQ(labels.bottom.front().label, below ? "40" : "\u221240");
    bool origin = false;
    for (const auto& t : labels.bottom) origin = origin || (t.position == 400 && t.label == "0");
    EXPECT_TRUE(origin);
    // The left ruler runs bottom to top, inside the band below the title strip.
    ASSERT_GE(labels.left.size(), 3u);
    for (std::size_t i = 1; i < labels.left.size(); ++i)
      EXPECT_GT(labels.left[i - 1].position, labels.left[i].position);
    EXPECT_GT(labels.left.back().position, l.title_height);
  }
}

TEST(Frame, DenseTicksSkipLabels) {
  const PictureLayout l = picture_layout(800, 600, true);
  const ViewTransform v = board_view(2, false);
  const RulerLabels labels = ruler_labels(l, v, 1);  // ticks 2 px apart
  EXPECT_LT(labels.bottom.size(), 100u);
  EXPECT_GT(labels.bottom.size(), 5u);
}

TEST(Frame, TitleIsCutByCharactersWithoutASpaceBeforeTheEllipsis) {
  const PictureLayout l = picture_layout(800, 600, true);
  EXPECT_EQ(fit_title(l, "TOP \u00b7 fab"), "TOP \u00b7 fab");
  std::string longer;
  for (int i = 0; i < 40; ++i) longer += "abc ";
  const std::string cut = fit_title(l, longer);
  ASSERT_GE(cut.size(), 4u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
  EXPECT_NE(cut[cut.size() - 4], ' ');
  EXPECT_LE(picture_text_width({.size = 1.05f * l.unit, .bold = true}, cut), 800 - 2 * l.unit);
  // One more character would not fit.
  const std::string kept = cut.substr(0, cut.size() - 3);
  EXPECT_EQ(longer.substr(0, kept.size()), kept);
  EXPECT_EQ(fit_title(picture_layout(1, 1, false), "WWWW"), "\u2026");
}

TEST(Frame, AxisLinesAreDrawnOverTheGridAlsoOnThePlotEdge) {
  auto c = Canvas::make(200, 120);
  ASSERT_TRUE(c);
  c->clear({255, 255, 255, 255});
  const Rgba grid{213, 219, 212, 255}, axis{179, 189, 180, 255};
  // Origin on the plot's left edge (x = 0 px) and at y = 60 px; 10 px per mm.
  const ViewTransform v{0, 10, 60, -10, 10};
  c->grid({0, 0, 200, 120}, v, 1, grid, axis);
  EXPECT_EQ(c->pixel(0, 30), axis);   // x = 0 mm, on the edge
  EXPECT_EQ(c->pixel(55, 60), axis);  // y = 0 mm crosses a grid line at x = 50 px
  EXPECT_EQ(c->pixel(50, 60), axis);
  EXPECT_EQ(c->pixel(50, 30), grid);
  EXPECT_EQ(c->pixel(55, 35), (Rgba{255, 255, 255, 255}));
}

TEST(Frame, GridFarFromTheOriginDrawsNothing) {
  // A view 5e26 mm from the origin: the line indices do not fit a 64-bit count.
  auto c = Canvas::make(100, 100);
  c->clear({255, 255, 255, 255});
  const ViewTransform v{-5e27, 10, 5e27, -10, 10};
  c->grid({0, 0, 100, 100}, v, 1, {0, 0, 0, 255}, {0, 0, 0, 255});
  EXPECT_EQ(c->pixel(50, 50), (Rgba{255, 255, 255, 255}));
}

TEST(Frame, ArrowHeadsAreFourToEightPixelsLong) {
  const Rgba red{220, 0, 0, 255};
  auto c = Canvas::make(200, 60);
  ASSERT_TRUE(c);
  c->clear({255, 255, 255, 255});
  c->arrow(10, 20, 110, 20, red, "", {.size = 10});  // head 8 px: x 102 .. 110, half-width 4.4
  EXPECT_EQ(c->pixel(103, 17), red);
  EXPECT_EQ(c->pixel(100, 17), (Rgba{255, 255, 255, 255}));
  c->arrow(10, 45, 20, 45, red, "", {.size = 10});  // head 4 px: x 16 .. 20, half-width 2.2
  EXPECT_EQ(c->pixel(15, 43), (Rgba{255, 255, 255, 255}));
  EXPECT_NE(c->pixel(17, 43), (Rgba{255, 255, 255, 255}));
}

TEST(Frame, WholeFrameDrawsOnAPicture) {
  auto c = Canvas::make(800, 600);
  ASSERT_TRUE(c);
  c->clear({255, 255, 255, 255});
  const PictureLayout l = picture_layout(800, 600, true);
  const ViewTransform v = board_view(8, false);
  const double step = grid_step(v.s, 4.4 * l.unit);
  c->grid({l.plot_left, l.plot_top, l.plot_right, l.plot_bottom}, v, step, {225, 229, 224, 255},
          {190, 198, 189, 255});
  c->rulers(l, v, step);
  c->title_strip(l, "TOP \u00b7 fab \u00b7 60 \u00d7 40 mm");
  EXPECT_EQ(c->pixel(400, 5), frame_colour::kBand);
  EXPECT_EQ(c->pixel(5, 300), frame_colour::kBand);
  EXPECT_EQ(c->pixel(400, static_cast<std::uint32_t>(l.title_height) - 1), frame_colour::kEdge);
}

}  // namespace
}  // namespace kv_render
