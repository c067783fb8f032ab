#include "kv-render/png.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kv_render {

namespace {

struct Writer {
  std::vector<std::uint8_t> out;
  std::string error;
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* w = static_cast<Writer*>(png_get_io_ptr(png));
  w->out.insert(w->out.end(), data, data + length);
}

void flush_nothing(png_structp) {}

void on_error(png_structp png, png_const_charp message) {
  auto* w = static_cast<Writer*>(png_get_error_ptr(png));
  w->error = message ? message : "";
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

[[noreturn]] void fail(const char* stage, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", stage, why.c_str());
  std::abort();
}

// |v| of a filtered byte read as a signed value.
inline std::uint32_t signed_size(std::uint8_t v) { return v < 128 ? v : 256u - v; }

inline int paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Eight bytes at a time as 16-bit lanes (SSE2 on x86-64, NEON elsewhere),
// written with the compiler's vector types so it builds the same everywhere.
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));
using Lanes = std::int16_t __attribute__((vector_size(16)));

inline Lanes load8(const std::uint8_t* p) {
  Bytes8 b;
  std::memcpy(&b, p, sizeof b);
  return __builtin_convertvector(b, Lanes);
}

// The size of (x − pred) mod 256 read as a signed byte.
inline Lanes lane_size(Lanes x, Lanes pred) {
  const Lanes v = (x - pred) & 255;
  const Lanes w = 256 - v;
  return v < w ? v : w;
}

inline Lanes lane_abs(Lanes v) { return v < 0 ? -v : v; }

// The adaptive filter choice for one row: the filter whose output bytes, read
// as signed values, have the least sum of sizes, the earlier filter winning a
// tie (None, Sub, Up, Average, Paeth). This is the choice libpng makes when it
// may use every filter; here all five sums come from one pass over the row
// instead of libpng's five generic passes, and libpng is then told the one
// filter to apply. Kept out of line: its locals must not live in the frame
// that setjmp guards.
[[gnu::noinline]] int choose_filter(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                                    std::size_t bpp) {
  std::uint32_t sums[5] = {0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < bpp; ++i) {
    sums[0] += signed_size(cur[i]);
    sums[1] += signed_size(cur[i]);
    sums[2] += signed_size(static_cast<std::uint8_t>(cur[i] - prev[i]));
    sums[3] += signed_size(static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1)));
    sums[4] += signed_size(static_cast<std::uint8_t>(cur[i] - prev[i]));
  }
  // Each lane adds at most 128 a step, so 16-bit lane sums hold 255 steps
  // before they are added into the row's totals.
  const Lanes zero{};
  std::size_t i = bpp;
  while (i + 8 <= n) {
    Lanes none{}, sub{}, up{}, avg{}, pae{};
    for (int steps = 0; steps < 255 && i + 8 <= n; ++steps, i += 8) {
      const Lanes x = load8(cur + i), a = load8(cur + i - bpp), b = load8(prev + i), c = load8(prev + i - bpp);
      const Lanes pa = lane_abs(b - c), pb = lane_abs(a - c), pc = lane_abs(a + b - c - c);
      const Lanes pred = ((pa <= pb) & (pa <= pc)) ? a : (pb <= pc ? b : c);
      none += lane_size(x, zero);
      sub += lane_size(x, a);
      up += lane_size(x, b);
      avg += lane_size(x, (a + b) >> 1);
      pae += lane_size(x, pred);
    }
    for (int k = 0; k < 8; ++k) {
      sums[0] += static_cast<std::uint16_t>(none[k]);
      sums[1] += static_cast<std::uint16_t>(sub[k]);
      sums[2] += static_cast<std::uint16_t>(up[k]);
      sums[3] += static_cast<std::uint16_t>(avg[k]);
      sums[4] += static_cast<std::uint16_t>(pae[k]);
    }
  }
  for (; i < n; ++i) {
    const int a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
    sums[0] += signed_size(cur[i]);
    sums[1] += signed_size(static_cast<std::uint8_t>(cur[i] - a));
    sums[2] += signed_size(static_cast<std::uint8_t>(cur[i] - b));
    sums[3] += signed_size(static_cast<std::uint8_t>(cur[i] - ((a + b) >> 1)));
    sums[4] += signed_size(static_cast<std::uint8_t>(cur[i] - paeth(a, b, c)));
  }
  int best = 0;
  for (int f = 1; f < 5; ++f)
    if (sums[f] < sums[best]) best = f;
  return best;
}

constexpr int kFilterMask[5] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH};

}  // namespace

std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                     std::uint32_t height, std::uint8_t colour_type) {
  const std::size_t channels = colour_type == 6 ? 4 : 3;
  if ((colour_type != 2 && colour_type != 6) || width == 0 || height == 0)
    fail("PNG header", "size or colour type");
  if (pixels.size() != static_cast<std::size_t>(width) * height * channels)
    fail("PNG data", "buffer length does not match the size");

  Writer w;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, on_error, on_warning);
  if (!png) fail("PNG header", "no write struct");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    fail("PNG header", "no info struct");
  }
  // libpng reports errors by longjmp; each stage has its own landing point so
  // the assertion can say which one failed. Nothing with a destructor lives
  // between a setjmp and the calls it guards.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fail("PNG header", w.error);
  }
  png_set_write_fn(png, &w, write_bytes, flush_nothing);
  png_set_IHDR(png, info, width, height, 8, colour_type == 6 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  // One large deflate buffer: fewer, longer IDAT chunks and deflate calls.
  png_set_compression_buffer_size(png, 1 << 20);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);

  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fail("PNG data", w.error);
  }
  const std::size_t row_bytes = static_cast<std::size_t>(width) * channels;
  // libpng sets up its filter buffers on the first row, which it therefore
  // filters by its own choice; every later row gets the same choice made here.
  // A single row or column is left to libpng throughout: it narrows the
  // filters itself there.
  const bool own_choice = width > 1 && height > 1;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels.data() + y * row_bytes;
    if (own_choice && y > 0)
      png_set_filter(png, PNG_FILTER_TYPE_BASE, kFilterMask[choose_filter(row, row - row_bytes, row_bytes, channels)]);
    png_write_row(png, const_cast<png_bytep>(row));
  }

  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fail("PNG end", w.error);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::move(w.out);
}

std::vector<std::uint8_t> canvas_rgba_bytes(const Canvas& canvas) {
  std::vector<std::uint8_t> out = canvas.rgba_bytes();
  for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
    const std::uint8_t alpha = out[i + 3];
    if (alpha == 255) continue;
    const double a = alpha / 255.0;
    for (std::size_t k = 0; k < 3; ++k) {
      const double v = out[i + k] / a + 0.5;
      // 0 / 0 is not a number: a transparent pixel keeps colour 0.
      out[i + k] = std::isnan(v) ? 0 : static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
  return out;
}

std::vector<std::uint8_t> encode_canvas_png(const Canvas& canvas) {
  const auto rgb = canvas_rgb_bytes(canvas);
  return encode_png(rgb, canvas.width(), canvas.height(), 2);
}

}  // namespace kv_render
