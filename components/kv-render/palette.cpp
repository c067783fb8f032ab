#include "kv-render/palette.hpp"

#include <algorithm>
#include <cmath>

#include "kv-board/board.hpp"

namespace kv_render {

namespace {

using kv_model::Finish;
using kv_model::MaskColor;
using kv_model::SilkColor;

constexpr Rgba opaque(std::uint32_t rrggbb) {
  return {static_cast<std::uint8_t>(rrggbb >> 16), static_cast<std::uint8_t>(rrggbb >> 8),
          static_cast<std::uint8_t>(rrggbb), 255};
}

// In the order of the enumerations.
constexpr std::uint32_t kMaskColours[] = {0x1D6B46, 0xA3262A, 0xCFA526, 0x1F4E9C, 0xE9EAE6,
                                          0x1C1D1F, 0x5B2D82, 0x232326, 0x23563D, 0x1F1D1A};
constexpr std::uint32_t kFinishColours[] = {0xC9CBC6, 0xC9CBC6, 0xD8AE4C, 0xC8873F,
                                            0xD8AE4C, 0xD9DBD8, 0xC4C6C2, 0xD8AE4C};
constexpr std::uint32_t kSilkColours[] = {0xF4F4EF, 0x141414, 0xF0D34A};

constexpr Rgba kLaminate{201, 191, 143, 255};
constexpr Rgba kCopperUnderClearMask{176, 116, 60, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

std::uint8_t channel(float v) {
  const float r = std::round(v);  // halves away from zero
  if (!(r >= 0)) return 0;
  return static_cast<std::uint8_t>(std::min(r, 255.0f));
}

float luminance(Rgba c) {
  return 0.2126f * (static_cast<float>(c.r) / 255.0f) + 0.7152f * (static_cast<float>(c.g) / 255.0f) +
         0.0722f * (static_cast<float>(c.b) / 255.0f);
}

BoardPalette diagram_palette() {
  constexpr Rgba copper{212, 71, 27, 255};
  return BoardPalette{
      .background = {230, 233, 227, 255},
      .board = {251, 251, 247, 255},
      .laminate = {251, 251, 247, 255},
      .copper_under_mask = copper,
      .pour_under_mask = copper,
      .bare_copper = copper,
      .bare_pour = copper,
      .finish = copper,
      .far_layer_opacity = 0.42f,
      .pour_opacity = 0.24f,
      .via = {128, 136, 142, 255},
      .drill_hole = {255, 255, 255, 255},
      .silkscreen = {20, 24, 22, 255},
      .fab = {102, 113, 123, 255},
      .courtyard = {11, 138, 134, 255},
      .edge = {138, 106, 0, 255},
      .keepout = {208, 50, 40, 255},
      .mask_opening = {0, 137, 123, 107},
      .paste = {84, 104, 115, 128},
      .ratsnest = {0, 184, 76, 255},
      .ratsnest_halo = {255, 255, 255, 230},
      .part_outline = {230, 0, 126, 255},
      .dim_veil = {242, 244, 240, 204},
      .grid = {85, 98, 91, 41},
      .grid_axis = {61, 72, 66, 115},
      .origin_mark = {28, 38, 34, 255},
      .near_tag = {Rgba{46, 54, 50, 153}, {16, 20, 18, 255}, {255, 255, 255, 230}},
      .far_tag = {Rgba{42, 101, 209, 179}, {29, 79, 176, 255}, {255, 255, 255, 224}},
      .outlined_tag = {Rgba{255, 255, 255, 255}, {255, 255, 255, 255}, {230, 0, 126, 255}},
      .drill_rim = Rgba{48, 54, 58, 255},
      .see_through_holes = false,
  };
}

BoardPalette fab_palette(MaskColor mask, SilkColor silk, Finish finish) {
  const Rgba m = mask_colour_rgb(mask);
  Rgba copper, pour;
  if (mask == MaskColor::clear) {
    copper = kCopperUnderClearMask;
    pour = blend_towards(m, kCopperUnderClearMask, 0.7f);
  } else if (luminance(m) < 0.45f) {  // a dark mask lightens the copper under it
    copper = blend_towards(m, kWhite, 0.22f);
    pour = blend_towards(m, kWhite, 0.06f);
  } else {
    copper = blend_towards(m, kBlack, 0.14f);
    pour = blend_towards(m, kBlack, 0.05f);
  }
  return BoardPalette{
      .background = {228, 232, 225, 255},
      .board = m,
      .laminate = kLaminate,
      .copper_under_mask = copper,
      .pour_under_mask = pour,
      .bare_copper = {196, 122, 69, 255},
      .bare_pour = {157, 98, 55, 255},
      .finish = finish_colour_rgb(finish),
      .far_layer_opacity = 0.45f,
      .pour_opacity = 1.0f,
      .via = copper,
      .drill_hole = {228, 232, 225, 255},
      .silkscreen = silk_colour_rgb(silk),
      .fab = {185, 194, 189, 255},
      .courtyard = {255, 90, 210, 255},
      .edge = blend_towards(m, kBlack, 0.5f),
      .keepout = {255, 106, 92, 255},
      .mask_opening = blend_towards(kLaminate, m, 0.25f),
      .paste = {154, 163, 168, 255},
      .ratsnest = {255, 212, 0, 255},
      .ratsnest_halo = {0, 0, 0, 140},
      .part_outline = {230, 0, 126, 255},
      .dim_veil = {228, 232, 225, 199},
      .grid = {124, 136, 128, 87},
      .grid_axis = {61, 72, 66, 140},
      .origin_mark = {28, 38, 34, 255},
      .near_tag = {std::nullopt, {255, 255, 255, 255}, {16, 20, 18, 184}},
      .far_tag = {std::nullopt, {255, 255, 255, 255}, {29, 63, 128, 184}},
      .outlined_tag = {Rgba{255, 255, 255, 255}, {255, 255, 255, 255}, {230, 0, 126, 255}},
      .drill_rim = std::nullopt,
      .see_through_holes = false,
  };
}

template <class E, std::size_t N>
Rgba table_colour(const std::uint32_t (&table)[N], E value) {
  const auto i = static_cast<std::size_t>(value);
  return opaque(table[i < N ? i : 0]);
}

}  // namespace

Rgba blend_towards(Rgba c, Rgba target, float f) {
  const auto mix = [f](std::uint8_t from, std::uint8_t to) {
    const float a = static_cast<float>(from), b = static_cast<float>(to);
    return channel((b - a) * f + a);
  };
  return {mix(c.r, target.r), mix(c.g, target.g), mix(c.b, target.b), 255};
}

Rgba mask_colour_rgb(MaskColor mask) { return table_colour(kMaskColours, mask); }
Rgba finish_colour_rgb(Finish finish) { return table_colour(kFinishColours, finish); }
Rgba silk_colour_rgb(SilkColor silk) { return table_colour(kSilkColours, silk); }

Rgba copper_layer_colour(CopperLayer layer) {
  switch (layer) {
    case CopperLayer::FCu: return {212, 71, 27, 255};
    case CopperLayer::In1Cu: return {169, 130, 0, 255};
    case CopperLayer::In2Cu: return {138, 66, 208, 255};
    case CopperLayer::BCu: return {42, 101, 209, 255};
  }
  return {212, 71, 27, 255};
}

std::string_view copper_layer_colour_word(CopperLayer layer) {
  switch (layer) {
    case CopperLayer::FCu: return "red-orange";
    case CopperLayer::In1Cu: return "ochre";
    case CopperLayer::In2Cu: return "purple";
    case CopperLayer::BCu: return "blue";
  }
  return "red-orange";
}

BoardPalette BoardPalette::make(MaskColor mask, SilkColor silk, Finish finish, bool diagram) {
  return diagram ? diagram_palette() : fab_palette(mask, silk, finish);
}

BoardPalette BoardPalette::make(const kv_board::BuiltBoard& board, bool diagram) {
  return make(board.mask_colour, board.silk_colour, board.finish, diagram);
}

}  // namespace kv_render
