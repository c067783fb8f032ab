// Any text as a schematic sheet's SVG: read for a picture, drawn whole at
// 64 × 64 and made into a thumbnail. A picture, a sentence or the placeholder;
// never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kv-render/schematic.hpp"
#include "kv-render/thumbnail.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto sheet = kv_render::read_schematic_svg(text)) {
    auto picture = kv_render::render_schematic_picture(*sheet, {}, std::nullopt,
                                                       {.title = "Sheet 1 of 1", .width = 64, .height = 64});
    if (picture && picture->picture.png.empty()) __builtin_trap();
  }
  const auto thumbnail = kv_render::render_thumbnail(nullptr, text);
  if (thumbnail && thumbnail->empty()) __builtin_trap();
  return 0;
}
