// Every colour and opacity a board picture is drawn with, for either style, so
// that the drawing code is the same for both. The diagram palette is fixed; the
// as-made palette follows from the board's mask, silkscreen and finish.
//
//   const auto palette = kv_render::BoardPalette::make(board, request.style == RenderStyle::Diagram);
//   canvas.clear(palette.background);
#pragma once

#include <cstdint>
#include <optional>

#include "kv-model/enums.hpp"
#include "kv-render/canvas.hpp"
#include "kv-render/tool/args.hpp"

namespace kv_board {
struct BuiltBoard;
}

namespace kv_render {

// A tag's colours; the labels draw its outline 1 px wide.
struct TagColours {
  std::optional<Rgba> outline;
  Rgba text;
  Rgba fill;
  friend bool operator==(const TagColours&, const TagColours&) = default;
};

struct BoardPalette {
  Rgba background;
  Rgba board;               // the body; in the as-made style when the mask is drawn
  Rgba laminate;            // the body in the as-made style without the mask
  Rgba copper_under_mask;   // outer copper of the side seen, under the mask
  Rgba pour_under_mask;
  Rgba bare_copper;         // copper drawn without mask
  Rgba bare_pour;
  Rgba finish;              // exposed copper
  float far_layer_opacity = 1;  // every copper layer but the nearest
  float pour_opacity = 1;       // pours in the diagram copper drawing
  Rgba via;
  Rgba drill_hole;
  Rgba silkscreen;
  Rgba fab;
  Rgba courtyard;
  Rgba edge;
  Rgba keepout;
  Rgba mask_opening;
  Rgba paste;
  Rgba ratsnest;
  Rgba ratsnest_halo;
  Rgba part_outline;
  Rgba dim_veil;
  Rgba grid;
  Rgba grid_axis;
  Rgba origin_mark;
  TagColours near_tag, far_tag, outlined_tag;
  std::optional<Rgba> drill_rim;
  bool see_through_holes = false;  // holes erased to transparency (thumbnails)

  friend bool operator==(const BoardPalette&, const BoardPalette&) = default;

  // Only the board's mask colour, silkscreen colour and finish are read.
  static BoardPalette make(const kv_board::BuiltBoard& board, bool diagram);
  static BoardPalette make(kv_model::MaskColor mask, kv_model::SilkColor silk, kv_model::Finish finish,
                           bool diagram);
};

// The diagram copper drawing's layer colours, opaque; the drawing sets alpha.
Rgba copper_layer_colour(CopperLayer layer);
// The legend's word for that colour: "red-orange", "ochre", "purple", "blue".
std::string_view copper_layer_colour_word(CopperLayer layer);

// The opaque colours of the three tables.
Rgba mask_colour_rgb(kv_model::MaskColor mask);
Rgba finish_colour_rgb(kv_model::Finish finish);
Rgba silk_colour_rgb(kv_model::SilkColor silk);

// (target − c) × f + c in f32 for each colour channel, rounded half away from
// zero and kept within 0..255; alpha 255.
Rgba blend_towards(Rgba c, Rgba target, float f);

}  // namespace kv_render
