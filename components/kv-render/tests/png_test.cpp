#include "kv-render/png.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <png.h>

#include <random>

#include "kv-render/font.hpp"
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

TEST(Png, CanvasRgbRowsOfEveryWidthAgreeWithTheRgbaBytes) {
  // Widths around the four pixels converted at a time, with every pixel a
  // different colour; the encoder's own row conversion must agree too.
  for (std::uint32_t w : {1u, 4u, 5u, 8u, 9u, 13u}) {
    auto c = Canvas::make(w, 3);
    ASSERT_TRUE(c);
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const auto v = static_cast<std::uint8_t>(x * 3 + y * 50);
        c->fill_rect(
            {static_cast<float>(x), static_cast<float>(y), x + 1.0f, y + 1.0f},
            Rgba{v, static_cast<std::uint8_t>(v + 1), static_cast<std::uint8_t>(v + 2), 255});
      }
    const auto rgba = c->rgba_bytes();
    std::vector<std::uint8_t> want;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
      want.insert(want.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    EXPECT_EQ(canvas_rgb_bytes(*c), want) << w;
    EXPECT_EQ(encode_canvas_png(*c), encode_png(want, w, 3, 2)) << w;
  }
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
  const std::array<std::uint8_t, 21> ihdr{0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0,
                                          1, 0, 0, 0,  1,   8,   2,   0,   0, 0};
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
      const auto back =
          test::checked_decode(png, "types_" + std::to_string(w) + "_" + std::to_string(type));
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
  const std::vector<std::uint8_t> want{10, 20, 30, 255, 128, 64,  0,   128,
                                       0,  0,  0,  0,   255, 255, 255, 1};
  const auto rgba = canvas_rgba_bytes(*c);
  EXPECT_EQ(rgba, want);
  const auto back = test::checked_decode(encode_png(rgba, 4, 1, 6), "thumbnail_rgba");
  EXPECT_EQ(back.colour_type, 6);
  EXPECT_EQ(back.pixels, want);
}

// libpng left to choose every row's filter itself, with the encoder's other
// settings: the stream the encoder's own choice must reproduce.
std::vector<std::uint8_t> libpng_choosing(const std::vector<std::uint8_t>& px, std::uint32_t w,
                                          std::uint32_t h, int type) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_compression_buffer_size(png, 1 << 20);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  const std::size_t row = std::size_t{w} * (type == 6 ? 4 : 3);
  for (std::uint32_t y = 0; y < h; ++y)
    png_write_row(png, const_cast<png_bytep>(px.data() + y * row));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(Png, RowFiltersAreTheLeastSumChoiceByteForByte) {
  // A lettered picture with flat areas, edges and gradients, where all five
  // filters win rows, then noise and one flat colour, in both colour types;
  // a single row, a single column and a single pixel, where fewer filters
  // apply; small images whose stream declares a narrower window; and noise
  // that deflates to more than one IDAT chunk.
  auto c = Canvas::make(301, 83);
  ASSERT_TRUE(c);
  c->clear({244, 246, 242, 255});
  c->rounded_box({10, 8, 290, 75}, 12, {22, 80, 40, 255}, Outline{{230, 230, 210, 255}, 3});
  for (int i = 0; i < 12; ++i)
    c->dot(20.0f + 23.0f * static_cast<float>(i), 40, 6, {210, 200, 170, 255});
  c->text("R17 C4 U2", 150, 60, AlignCentre, {.size = 14, .colour = {250, 250, 250, 255}});
  const auto rgb = canvas_rgb_bytes(*c);
  EXPECT_EQ(encode_canvas_png(*c), libpng_choosing(rgb, 301, 83, 2));
  std::vector<std::uint8_t> gradient(rgb.size());
  for (std::size_t i = 0; i < gradient.size(); ++i)
    gradient[i] =
        static_cast<std::uint8_t>((i % (301 * 3)) / 3 + (i / (301 * 3)) * 2 + (i % 3) * 40);
  std::mt19937 rng(5);
  const auto noise_of = [&](std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
  };
  const auto noise = noise_of(std::size_t{64} * 40 * 4);
  const auto row = noise_of(std::size_t{37} * 3), column = noise_of(std::size_t{29} * 4);
  const auto small = noise_of(std::size_t{99} * 13 * 3), tiny = noise_of(std::size_t{5} * 7 * 3);
  const auto large = noise_of(std::size_t{600} * 460 * 4);
  const std::vector<std::uint8_t> flat(std::size_t{50} * 20 * 3, 77), one{12, 34, 56};
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* px;
    std::uint32_t w, h;
    std::uint8_t type;
  };
  const Case cases[] = {{"picture", &rgb, 301, 83, 2},
                        {"gradient", &gradient, 301, 83, 2},
                        {"noise_rgba", &noise, 64, 40, 6},
                        {"flat", &flat, 50, 20, 2},
                        {"row", &row, 37, 1, 2},
                        {"column_rgba", &column, 1, 29, 6},
                        {"one", &one, 1, 1, 2},
                        {"small", &small, 99, 13, 2},
                        {"tiny", &tiny, 5, 7, 2},
                        {"large_rgba", &large, 600, 460, 6}};
  for (const Case& k : cases) {
    const auto png = encode_png(*k.px, k.w, k.h, k.type);
    EXPECT_EQ(png, libpng_choosing(*k.px, k.w, k.h, k.type)) << k.name;
    EXPECT_EQ(test::checked_decode(png, std::string("filters_") + k.name).pixels, *k.px) << k.name;
  }
  // The large noise really spans two chunks, the first one full.
  const std::string check =
      test::run("pngcheck -v '" + test::scratch_file("filters_large_rgba.png").string() + "'");
  EXPECT_NE(check.find("chunk IDAT at offset 0x00025, length 1048576\n"), std::string::npos)
      << check;
  EXPECT_NE(check.find("chunk IDAT at offset 0x100031,"), std::string::npos) << check;
}

TEST(Png, WrongBufferLengthIsAFault) {
  const std::vector<std::uint8_t> px(5);
  EXPECT_DEATH(encode_png(px, 1, 1, 2), "PNG data");
  EXPECT_DEATH(encode_png(px, 0, 1, 2), "PNG header");
}

}  // namespace
}  // namespace kv_render
