#include "kv-render/canvas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kv_render {
namespace {

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kRed{200, 30, 10, 255};

Canvas white(std::uint32_t w, std::uint32_t h) {
  auto c = Canvas::make(w, h);
  EXPECT_TRUE(c);
  c->clear(kWhite);
  return *std::move(c);
}

bool strictly_between(Rgba p, Rgba a, Rgba b) {
  // Some channel lies strictly between, none outside.
  bool inner = false;
  const std::uint8_t pa[] = {p.r, p.g, p.b}, aa[] = {a.r, a.g, a.b}, ba[] = {b.r, b.g, b.b};
  for (int i = 0; i < 3; ++i) {
    const int lo = std::min(aa[i], ba[i]), hi = std::max(aa[i], ba[i]);
    if (pa[i] < lo || pa[i] > hi) return false;
    if (lo != hi && pa[i] > lo && pa[i] < hi) inner = true;
  }
  return inner;
}

TEST(Canvas, MakeRefusesZeroAndOversizedSides) {
  EXPECT_FALSE(Canvas::make(0, 10));
  EXPECT_FALSE(Canvas::make(10, 0));
  EXPECT_FALSE(Canvas::make(100000, 10));  // past cairo's image limit
  auto c = Canvas::make(3, 2);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->pixel(2, 1), (Rgba{0, 0, 0, 0}));
}

TEST(Canvas, ClearReplacesInsteadOfBlending) {
  auto c = white(4, 4);
  c.clear(Rgba{10, 20, 30, 0});
  EXPECT_EQ(c.pixel(1, 1), (Rgba{0, 0, 0, 0}));
  c.clear(Rgba{10, 20, 30, 255});
  EXPECT_EQ(c.pixel(3, 3), (Rgba{10, 20, 30, 255}));
}

TEST(Canvas, FillRectCoversInsideExactlyAndEdgesPartly) {
  auto c = white(20, 20);
  c.fill_rect({2.5f, 2.0f, 10.5f, 8.0f}, kRed);
  EXPECT_EQ(c.pixel(5, 5), kRed);
  EXPECT_EQ(c.pixel(15, 15), kWhite);
  EXPECT_TRUE(strictly_between(c.pixel(2, 5), kRed, kWhite));
  EXPECT_TRUE(strictly_between(c.pixel(10, 5), kRed, kWhite));
}

TEST(Canvas, RefusedRectanglesDrawNothing) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float big = std::numeric_limits<float>::max();
  const PixelRect refused[] = {
      {10, 2, 2, 8}, {2, 8, 10, 2}, {nan, 2, 10, 8}, {2, 2, inf, 8}, {-big, 0, big, 8},
  };
  for (const auto& r : refused) {
    auto c = white(12, 12);
    c.fill_rect(r, kRed);
    for (std::uint32_t y = 0; y < 12; ++y)
      for (std::uint32_t x = 0; x < 12; ++x) ASSERT_EQ(c.pixel(x, y), kWhite);
  }
}

TEST(Canvas, NonFinitePathIsNoPathAndLaterFillsStillDraw) {
  PathBuilder b;
  b.move_to(0, 0);
  b.line_to(std::numeric_limits<float>::quiet_NaN(), 5);
  b.line_to(5, 5);
  EXPECT_FALSE(std::move(b).finish());
  PathBuilder one;
  one.move_to(3, 3);
  EXPECT_FALSE(std::move(one).finish());

  auto c = white(10, 10);
  c.line(0, 0, std::numeric_limits<float>::infinity(), 5, kRed, 2);
  c.stroke_path(*rounded_rect_path({1, 1, 8, 8}, 1), kRed, std::numeric_limits<float>::quiet_NaN(),
                LineCap::Butt);
  Dash bad{{-1, 2}, 0};
  c.stroke_path(*rounded_rect_path({1, 1, 8, 8}, 1), kRed, 1, LineCap::Butt, &bad);
  c.fill_rect({0, 0, 10, 10}, kRed);
  EXPECT_EQ(c.pixel(5, 5), kRed);
}

TEST(Canvas, DotRaisesTinyAndNanRadiiToATenthOfAPixel) {
  for (float r : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    auto c = white(5, 5);
    c.dot(2.5f, 2.5f, r, Rgba{0, 0, 0, 255});
    const Rgba p = c.pixel(2, 2);
    EXPECT_LT(p.r, 255);  // a circle of 0.1 px covers about 3 % of the pixel
    EXPECT_GT(p.r, 240);
    EXPECT_EQ(c.pixel(0, 0), kWhite);
  }
  auto c = white(20, 20);
  c.dot(10, 10, 5, kRed);
  EXPECT_EQ(c.pixel(10, 10), kRed);
  EXPECT_EQ(c.pixel(10, 16), kWhite);
}

TEST(Canvas, StrokeHasWidthAndButtOrRoundCaps) {
  auto butt = white(30, 10);
  auto round = white(30, 10);
  PathBuilder b;
  b.move_to(10, 5);
  b.line_to(20, 5);
  const Path p = *std::move(b).finish();
  butt.stroke_path(p, kRed, 4, LineCap::Butt);
  round.stroke_path(p, kRed, 4, LineCap::Round);
  EXPECT_EQ(butt.pixel(15, 3), kRed);
  EXPECT_EQ(butt.pixel(15, 6), kRed);
  EXPECT_EQ(butt.pixel(15, 7), kWhite);
  EXPECT_EQ(butt.pixel(15, 2), kWhite);
  EXPECT_EQ(butt.pixel(8, 5), kWhite);
  EXPECT_NE(round.pixel(8, 5), kWhite);  // the cap reaches 2 px beyond the end
  EXPECT_EQ(round.pixel(6, 5), kWhite);
}

TEST(Canvas, DashesStartAtTheirOffset) {
  auto c = white(40, 6);
  PathBuilder b;
  b.move_to(0, 3);
  b.line_to(40, 3);
  Dash d{{4, 4}, 0};
  c.stroke_path(*std::move(b).finish(), kRed, 2, LineCap::Butt, &d);
  EXPECT_EQ(c.pixel(1, 2), kRed);
  EXPECT_EQ(c.pixel(5, 2), kWhite);
  EXPECT_EQ(c.pixel(9, 2), kRed);
}

TEST(Canvas, EraseLeavesATransparentHoleWithSoftEdges) {
  auto c = white(20, 20);
  PathBuilder b;
  b.circle(10, 10, 5);
  c.erase_path(*std::move(b).finish());
  EXPECT_EQ(c.pixel(10, 10), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(c.pixel(1, 1), kWhite);
  const Rgba edge = c.pixel(13, 13);  // the circle crosses it at 45 degrees
  EXPECT_GT(edge.a, 0);
  EXPECT_LT(edge.a, 255);
}

struct CornerCase {
  const char* name;
  float radius;
  bool corner_filled;  // the rectangle's own corner pixel
  bool pill;           // the middle of the short side's end is round too
};

TEST(Canvas, RoundedBoxCorners) {
  const CornerCase cases[] = {
      {"square corners from a negative radius", -4, true, false},
      {"zero radius", 0, true, false},
      {"pill from a radius past half the height", 50, false, true},
      {"pill from a NaN radius", std::numeric_limits<float>::quiet_NaN(), false, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = white(40, 20);
    c.rounded_box({0, 0, 40, 20}, k.radius, kRed);
    EXPECT_EQ(c.pixel(0, 0) == kRed, k.corner_filled);
    EXPECT_EQ(c.pixel(20, 10), kRed);
    // On a pill (radius 10) the pixel at (1, 2) lies outside the end cap.
    EXPECT_EQ(c.pixel(1, 2) == kWhite, k.pill);
  }
  auto path = rounded_rect_path({0, 0, 10, 10}, 0);
  ASSERT_TRUE(path);
  int cubics = 0;
  for (auto v : path->verbs()) cubics += v == Path::Verb::Cubic;
  EXPECT_EQ(cubics, 4);
}

TEST(Canvas, RoundedBoxOutlineIsStrokedOverTheFill) {
  auto c = white(40, 20);
  c.rounded_box({4, 4, 36, 16}, 3, kWhite, Outline{kRed, 2});
  EXPECT_EQ(c.pixel(20, 4), kRed);
  EXPECT_EQ(c.pixel(20, 10), kWhite);
}

TEST(Canvas, BoxBlurPassAveragesWithRepeatedEdges) {
  std::vector<float> v{0, 0, 3, 0, 0};
  box_blur_pass(v, 1, 5, 1, 5, 1);
  const std::vector<float> want{0, 1, 1, 1, 0};
  EXPECT_EQ(v, want);
  std::vector<float> e{6, 0, 0};
  box_blur_pass(e, 1, 3, 1, 3, 1);
  EXPECT_FLOAT_EQ(e[0], 4);  // the window sees 6, 6, 0
  EXPECT_FLOAT_EQ(e[1], 2);
  EXPECT_FLOAT_EQ(e[2], 0);
  // Columns of a 2 × 3 buffer.
  std::vector<float> col{3, 0, 0, 0, 0, 3};
  box_blur_pass(col, 2, 3, 2, 1, 1);
  EXPECT_FLOAT_EQ(col[0], 2);
  EXPECT_FLOAT_EQ(col[2], 1);
  EXPECT_FLOAT_EQ(col[5], 2);
}

TEST(Canvas, ShadowOfRadiusZeroIsTheSharpShapeTimesOpacity) {
  auto layer = white(20, 20);
  layer.soft_shadow(*rounded_rect_path({4, 4, 12, 12}, 0), 2, 0, 0.5f);
  EXPECT_EQ(layer.pixel(8, 8), (Rgba{0, 0, 0, 128}));  // round(127.5) away from zero
  EXPECT_EQ(layer.pixel(8, 5), (Rgba{0, 0, 0, 0}));    // moved down by 2
  EXPECT_EQ(layer.pixel(8, 13), (Rgba{0, 0, 0, 128}));
  EXPECT_EQ(layer.pixel(1, 1), (Rgba{0, 0, 0, 0}));    // replaced, not blended over white
}

TEST(Canvas, ShadowAtTheEdgeFadesAsIfTheEdgeContinued) {
  auto layer = white(20, 20);
  // A shape over the left 12 columns: three passes of radius 2 reach 6 px,
  // and with the edge value repeated column 0 stays fully dark.
  layer.soft_shadow(*rounded_rect_path({-1, -1, 12, 21}, 0), 0, 2, 1.0f);
  EXPECT_EQ(layer.pixel(0, 10).a, 255);
  EXPECT_EQ(layer.pixel(0, 0).a, 255);
  EXPECT_EQ(layer.pixel(19, 10).a, 0);
  const auto mid = layer.pixel(12, 10).a;
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 255);
}

}  // namespace
}  // namespace kv_render
