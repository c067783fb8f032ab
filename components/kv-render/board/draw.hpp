// Painting the board into a board picture: its body, its copper in the
// diagram or the as-made style, and what lies above the copper (mask
// openings, drill holes, silkscreen, fab drawing, courtyards) and the edge.
//
// Every colour is painted with a handful of canvas operations: one fill per
// pour path, one stroke per track width, one fill per pad path and one per via
// path, so a translucent colour is never laid down twice where items cross.
// Items are tested against the visible region before anything is flattened.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "kv-geom/arc.hpp"
#include "kv-geom/point.hpp"
#include "kv-render/board/mod.hpp"
#include "kv-render/canvas.hpp"
#include "kv-render/frame.hpp"
#include "kv-render/palette.hpp"

namespace kv_board {
struct BuiltBoard;
struct BoardGraphic;
struct Connectivity;
struct SilkPiece;
struct ZoneFill;
}  // namespace kv_board

namespace kv_render {

struct BoardDrawContext {
  kv_geom::Rect visible;  // nm; items whose box misses it are skipped
  std::span<const kv_board::ZoneFill> fills;
  bool has_fills = false;
  Canvas* canvas = nullptr;
  ViewTransform view;
  const kv_board::BuiltBoard* board = nullptr;
  const BoardLayerSet* layers = nullptr;
  const BoardPalette* palette = nullptr;
  kv_geom::ArcTolerance tolerance;
  bool diagram = false;

  // The plot box mapped back to the board, grown by 4 px and 1 mm; arcs
  // flattened to a quarter pixel, within 20 .. 50,000 nm.
  static BoardDrawContext make(Canvas& canvas, const ViewTransform& view, const kv_board::BuiltBoard& board,
                               std::optional<std::span<const kv_board::ZoneFill>> fills,
                               const BoardLayerSet& layers, const BoardPalette& palette, bool diagram,
                               PixelRect plot);

  float px(kv_geom::Coord x_nm) const;
  float py(kv_geom::Coord y_nm) const;
};

// One closed subpath through the mapped points; nothing for no points.
void add_ring(PathBuilder& path, const BoardDrawContext& ctx, std::span<const kv_geom::Point> points);

// Everything of one colour: filled rings, lines and arcs grouped by width, and
// dots for elements of zero length.
struct StrokeBatch {
  PathBuilder fill;
  std::map<kv_geom::Coord, PathBuilder> widths;
  PathBuilder dots;

  void add_line(const BoardDrawContext& ctx, kv_geom::Point a, kv_geom::Point b, kv_geom::Coord width);
  void add_arc(const BoardDrawContext& ctx, const kv_geom::CircularArc& arc, kv_geom::Coord width);
  // The fill, then the strokes.
  void draw(Canvas& canvas, double scale, Rgba colour) &&;
  // Each width in rising order, at least 0.7 px, round caps; then the dots.
  void draw_strokes(Canvas& canvas, double scale, Rgba colour) &&;

 private:
  void add_points(const BoardDrawContext& ctx, std::span<const kv_geom::Point> points, kv_geom::Coord width);
};

struct CopperColours {
  bool draw_graphics = false;
  Rgba graphics, pour, track, pad;
};

enum class PadSelection : std::uint8_t { UnderMask, Exposed, All };

// Graphic layer kinds: 0 copper (index the copper code), 1 silkscreen, 2 mask,
// 3 paste, 4 fab (index 0 front, 1 back).
void draw_layer_graphics(const BoardDrawContext& ctx, std::uint8_t kind, std::uint8_t index, Rgba colour);
void draw_board_body(const BoardDrawContext& ctx);
void draw_copper_diagram(const BoardDrawContext& ctx);
void draw_copper_as_made(const BoardDrawContext& ctx);
void draw_copper_layer(const BoardDrawContext& ctx, CopperLayer layer, const CopperColours& colours,
                       std::span<const std::size_t> net_filter, bool filtered, PadSelection selection);
void draw_pads(const BoardDrawContext& ctx, CopperLayer layer, Rgba colour, std::span<const std::size_t> net_filter,
               bool filtered, PadSelection selection);
void draw_vias(const BoardDrawContext& ctx, Rgba colour, std::span<const std::size_t> net_filter, bool filtered);
void draw_mask_openings(const BoardDrawContext& ctx, Rgba colour);
void draw_holes(const BoardDrawContext& ctx, std::span<const std::size_t> net_filter, bool filtered);
void draw_courtyards(const BoardDrawContext& ctx);
void draw_board_edge(const BoardDrawContext& ctx);
// The viewed side's paste, cut back around drilled holes in pads.
void draw_paste(const BoardDrawContext& ctx);
// Each zone's outline dashed in its nearest drawn layer's colour, stroked
// zone by zone; then the keep-outs hatched inside one clip and dashed round.
void draw_zone_outlines_and_keepouts(const BoardDrawContext& ctx);

// A line or arc into the width groups, a polygon set into the fill.
void add_graphic(StrokeBatch& batch, const BoardDrawContext& ctx, const kv_board::BoardGraphic& graphic);
// The viewed side's silkscreen as printed (cut back where the mask is open).
void draw_printed_silkscreen(const BoardDrawContext& ctx, std::span<const kv_board::SilkPiece> pieces);

// The body and the copper (beside the printed silkscreen's work), then mask openings (diagram), holes, silkscreen,
// fab drawing and courtyards as the layer set asks.
void draw_board_layers(const BoardDrawContext& ctx);

// Overlays. The listed nets' copper in their layers' colours (over the dim
// veil the driver lays down), with vias and holes again on top.
void draw_highlighted_nets(const BoardDrawContext& ctx, std::span<const std::size_t> nets);
// Courtyards (or bounding boxes) with a white halo under a magenta line.
void outline_parts(const BoardDrawContext& ctx, std::span<const std::size_t> parts);
struct RatsnestCounts {
  std::uint64_t drawn = 0, counted = 0;
};
RatsnestCounts draw_ratsnest(const BoardDrawContext& ctx, const kv_board::Connectivity& connectivity,
                             std::span<const std::size_t> nets, bool filtered);
// The circled cross at the origin, only 8 px or more inside the plot box.
void draw_origin_mark(const BoardDrawContext& ctx, PixelRect plot);

// The alpha of an opacity factor: round(clamp(f, 0, 1) × 255).
std::uint8_t opacity_alpha(float f);

}  // namespace kv_render
