#include "kv-render/png.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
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
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(pixels.data() + y * row_bytes));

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
