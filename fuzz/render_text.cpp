// Any bytes as text: measured, drawn and tagged on a small canvas, which then
// encodes to a PNG that libpng reads back at its size and with the canvas's
// own RGB bytes.
#include <png.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "kv-render/font.hpp"
#include "kv-render/png.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto canvas = kv_render::Canvas::make(64, 64);
  if (!canvas) std::abort();
  canvas->clear({255, 255, 255, 255});
  const kv_render::TextStyle style{.size = 11};
  const float w = kv_render::picture_text_width(style, text);
  if (!(w >= 0) || !std::isfinite(w)) std::abort();
  canvas->text(text, 32, 20, kv_render::AlignCentre, style);
  canvas->tag(text, 32, 44, style, kv_render::TagStyle{});
  const auto png = kv_render::encode_canvas_png(*canvas);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) std::abort();
  if (image.width != 64 || image.height != 64) std::abort();
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) std::abort();
  if (pixels != kv_render::canvas_rgb_bytes(*canvas)) std::abort();
  return 0;
}
