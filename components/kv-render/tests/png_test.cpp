#include "kv-render/png.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "readback.hpp"

namespace kv_render {
namespace {

TEST(Png, CanvasRgbDropsAlphaWithoutUndoingThePremultiplication) {
  auto c = Canvas::make(3, 1);
  ASSERT_TRUE(c);
  c->fill_rect({0, 0, 1, 1}, Rgba{255, 0, 0, 128});  // stored as (128, 0, 0, 128)
  c->fill_rect({1, 0, 2, 1}, Rgba{10, 200, 30, 255});
  ASSERT_EQ(c->pixel(0, 0), (Rgba{128, 0, 0, 128}));
  const std::vector<std::uint8_t> want{128, 0, 0, 10, 200, 30, 0, 0, 0};
  EXPECT_EQ(canvas_rgb_bytes(*c), want);
  const std::vector<std::uint8_t> rgba{128, 0, 0, 128, 10, 200, 30, 255, 0, 0, 0, 0};
  EXPECT_EQ(c->rgba_bytes(), rgba);
}

TEST(Png, OnePixelCanvasGivesItsRgbAndAPlainHeader) {
  auto c = Canvas::make(1, 1);
  ASSERT_TRUE(c);
  c->clear(Rgba{12, 34, 56, 255});
  const auto png = encode_canvas_png(*c);
  ASSERT_GE(png.size(), 33u);
  const std::array<std::uint8_t, 8> sig{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(sig.begin(), sig.end(), png.begin()));
  // IHDR: length 13, type, width 1, height 1, depth 8, colour 2, 0, 0, interlace 0.
  const std::array<std::uint8_t, 21> ihdr{0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
  EXPECT_TRUE(std::equal(ihdr.begin(), ihdr.end(), png.begin() + 8));
  const auto back = test::checked_decode(png, "one_pixel");
  EXPECT_EQ(back.colour_type, 2);
  EXPECT_EQ(back.pixels, (std::vector<std::uint8_t>{12, 34, 56}));
}

TEST(Png, BothColourTypesReadBackByteForByte) {
  // Two sizes: one row, and a picture wide enough for libpng to try every
  // filter on varied rows.
  for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{5, 1}, {97, 61}}) {
    for (std::uint8_t type : {std::uint8_t{2}, std::uint8_t{6}}) {
      const std::size_t ch = type == 6 ? 4 : 3;
      std::vector<std::uint8_t> px(std::size_t{w} * h * ch);
      for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<std::uint8_t>((i * 37 + (i / (w * ch)) * 11 + (i % 7) * 29) & 0xFF);
      const auto png = encode_png(px, w, h, type);
      const auto back = test::checked_decode(png, "types_" + std::to_string(w) + "_" + std::to_string(type));
      EXPECT_EQ(back.width, w);
      EXPECT_EQ(back.height, h);
      EXPECT_EQ(back.colour_type, type);
      EXPECT_EQ(back.pixels, px);
    }
  }
}

TEST(Png, RgbaBytesUndoThePremultiplicationForThumbnails) {
  auto c = Canvas::make(4, 1);
  ASSERT_TRUE(c);
  c->fill_rect({0, 0, 1, 1}, Rgba{10, 20, 30, 255});
  c->fill_rect({1, 0, 2, 1}, Rgba{128, 64, 0, 128});
  c->fill_rect({3, 0, 4, 1}, Rgba{255, 255, 255, 1});
  // Pixel 2 stays cleared: (0, 0, 0, 0).
  ASSERT_EQ(c->pixel(1, 0), (Rgba{64, 32, 0, 128}));
  ASSERT_EQ(c->pixel(3, 0), (Rgba{1, 1, 1, 1}));
  // 64 / (128/255) + 0.5 = 128.0 and 32 / (128/255) + 0.5 = 64.25, cut to 64;
  // a faint white at alpha 1 comes back white, not past 255.
  const std::vector<std::uint8_t> want{10, 20, 30, 255, 128, 64, 0, 128, 0, 0, 0, 0, 255, 255, 255, 1};
  const auto rgba = canvas_rgba_bytes(*c);
  EXPECT_EQ(rgba, want);
  const auto back = test::checked_decode(encode_png(rgba, 4, 1, 6), "thumbnail_rgba");
  EXPECT_EQ(back.colour_type, 6);
  EXPECT_EQ(back.pixels, want);
}

TEST(Png, WrongBufferLengthIsAFault) {
  const std::vector<std::uint8_t> px(5);
  EXPECT_DEATH(encode_png(px, 1, 1, 2), "PNG data");
  EXPECT_DEATH(encode_png(px, 0, 1, 2), "PNG header");
}

}  // namespace
}  // namespace kv_render
