// Pictures of a board drawn from its package's geometry: one side in the ordered board's
// mask, finish and silkscreen colours, or one file's polygons in one colour, as PNG with
// the mapping between pixels and board coordinates.
//
//   auto top = render_gerber_preview(layers, 0, style, 2048, 1280);
//   // top->png holds 8-bit RGBA with straight alpha; pixel (0, 0) is board (left_x, top_y)
//
// Every fill is one even-odd, anti-aliased path of all polygons of a set; the bottom side
// is always seen from below (mirrored in x).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kv-geom/polygon.hpp"
#include "kv-gerber/attributes.hpp"

namespace kv_gerber {

using kv_geom::Coord;
using kv_geom::PolygonSet;
using kv_geom::Rect;

struct PreviewLayers {
  PolygonSet outline;
  PolygonSet top_copper;
  PolygonSet top_silk;
  std::optional<PolygonSet> top_mask;  // mask openings; absent without a mask image
  PolygonSet bottom_copper;
  PolygonSet bottom_silk;
  std::optional<PolygonSet> bottom_mask;
  PolygonSet holes;
};

using Rgb = std::array<std::uint8_t, 3>;

struct PreviewStyle {
  std::uint8_t has_background = 0;
  Rgb background{0, 0, 0};
  std::uint8_t silk = 0;    // 0 white, 1 black, 2 yellow
  std::uint8_t finish = 1;  // finish_index
  std::uint8_t mask = 0;    // mask_color_index
};

// Exact names; an unknown mask gives 10, an unknown finish 8.
std::uint8_t mask_color_index(std::string_view name);
std::uint8_t finish_index(std::string_view name);
// Copper seen through the mask of that index (a clear mask shows plain copper).
Rgb copper_under_mask_color(std::uint8_t mask);

struct PreviewView {
  Rect extent;
  double scale = 1.0;  // pixels per nanometre
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  bool mirrored = false;
};

struct PreviewPicture {
  std::vector<std::uint8_t> png;
  double pixels_per_mm = 0.0;
  Coord left_x = 0;
  Coord top_y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool mirrored = false;
};

// The outline's box, else the copper's and holes' boxes, grown by a fiftieth of its
// larger side (at least 1 nm); none when there is nothing to draw.
std::optional<Rect> preview_extent(const PreviewLayers& layers);
GerberResult<PreviewView> fit_preview_view(const Rect& extent, std::uint32_t width,
                                           std::uint32_t height, bool mirrored);

GerberResult<PreviewPicture> render_gerber_preview(const PreviewLayers& layers, std::uint8_t side,
                                                   const PreviewStyle& style, std::uint32_t width,
                                                   std::uint32_t height);
// Colours packed red | green << 8 | blue << 16.
GerberResult<PreviewPicture> render_layer_picture(const PolygonSet& set, const Rect& extent,
                                                  std::uint32_t width, std::uint32_t height,
                                                  std::uint32_t color, std::uint32_t background,
                                                  bool mirrored);

}  // namespace kv_gerber
