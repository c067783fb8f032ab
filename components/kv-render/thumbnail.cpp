#include "kv-render/thumbnail.hpp"

#include <algorithm>
#include <cmath>

#include "kv-board/board.hpp"
#include "kv-board/outline.hpp"
#include "kv-render/board/draw.hpp"
#include "kv-render/board/mod.hpp"
#include "kv-render/palette.hpp"
#include "kv-render/png.hpp"
#include "kv-render/schematic.hpp"

namespace kv_render {
namespace {

constexpr float CX = 160, CY = 120;

Rgba hex(std::uint32_t rgb) {
  return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
          static_cast<std::uint8_t>(rgb), 255};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(const Canvas& canvas) {
  return encode_png(canvas_rgba_bytes(canvas), canvas.width(), canvas.height(), 6);
}

std::optional<std::vector<std::uint8_t>> board_thumbnail(const kv_board::BuiltBoard& board) {
  const auto bounds = kv_board::board_outline_bounds(board.outline);
  if (!bounds) return std::nullopt;
  const double x0 = bounds->min_x * 1e-6, y0 = bounds->min_y * 1e-6;
  const double x1 = bounds->max_x * 1e-6, y1 = bounds->max_y * 1e-6;
  const double w = std::max(x1 - x0, 0.001), h = std::max(y1 - y0, 0.001);
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const double s = std::min(292 / w, 212 / h);
  const auto layers = resolve_board_layers(board, RenderSide::Top, RenderStyle::Fab, {});
  if (!layers) return std::nullopt;
  BoardPalette palette = BoardPalette::make(board, false);
  palette.see_through_holes = true;
  auto canvas = Canvas::make(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT);
  if (!canvas) return std::nullopt;
  const ViewTransform view{CX - cx * s, s, CY + cy * s, -s, s};
  const BoardDrawContext ctx = BoardDrawContext::make(
      *canvas, view, board, std::nullopt, *layers, palette, false,
      PixelRect{0, 0, float(THUMBNAIL_WIDTH), float(THUMBNAIL_HEIGHT)});
  PathBuilder outline;
  for (const auto& polygon : board.outline.polygons.polygons)
    for (const kv_geom::Contour& ring : polygon.rings()) add_ring(outline, ctx, ring.points);
  if (auto shadow = std::move(outline).finish()) canvas->soft_shadow(*shadow, 4, 4, 0.32f);
  draw_board_layers(ctx);
  draw_board_edge(ctx);
  auto png = encode_png_rgba(*canvas);
  if (!png) return std::nullopt;
  return std::move(*png);
}

std::optional<std::vector<std::uint8_t>> schematic_thumbnail(std::string_view svg) {
  const auto sheet = read_schematic_svg(svg);
  if (!sheet) return std::nullopt;
  auto canvas = Canvas::make(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT);
  if (!canvas) return std::nullopt;
  const auto& e = sheet->extent;
  const double w = e[2] - e[0], h = e[3] - e[1];
  const double s = std::min(292 / w, 212 / h);
  const float hw = static_cast<float>(w * s / 2), hh = static_cast<float>(h * s / 2);
  if (auto shadow = rounded_rect_path({CX - hw, CY - hh, CX + hw, CY + hh}, 1))
    canvas->soft_shadow(*shadow, 3, 4, 0.28f);
  const SvgAffine to_canvas =
      SvgAffine{s, 0, 0, s, CX - (e[0] + e[2]) / 2 * s, CY - (e[1] + e[3]) / 2 * s} * sheet->to_sheet;
  render_svg_tree(sheet->tree, to_canvas, *canvas);
  auto png = encode_png_rgba(*canvas);
  if (!png) return std::nullopt;
  return std::move(*png);
}

std::expected<std::vector<std::uint8_t>, std::string> placeholder_thumbnail() {
  auto canvas = Canvas::make(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT);
  // A canvas of this size is always made.
  if (!canvas) std::abort();
  if (auto board = rounded_rect_path({70, 55, 250, 185}, 10)) {
    canvas->soft_shadow(*board, 4, 4, 0.22f);
    canvas->fill_path(*board, hex(0xb9c3b7));
  }
  if (auto chip = rounded_rect_path({130, 92, 176, 138}, 4)) canvas->fill_path(*chip, hex(0x9aa598));
  PathBuilder traces;
  const float lines[3][6] = {{176, 104, 206, 104, 218, 92},
                             {176, 126, 206, 126, 218, 138},
                             {130, 115, 100, 115, 100, 115}};
  for (const auto& l : lines) {
    traces.move_to(l[0], l[1]);
    traces.line_to(l[2], l[3]);
    traces.line_to(l[4], l[5]);
  }
  if (auto t = std::move(traces).finish()) canvas->stroke_path(*t, hex(0xa4afa2), 4, LineCap::Round);
  for (const auto& [x, y] : {std::pair{218.0f, 92.0f}, {218.0f, 138.0f}, {100.0f, 115.0f}}) {
    canvas->dot(x, y, 7, hex(0xd8ddd5));
    canvas->dot(x, y, 3, hex(0x9aa598));
  }
  for (const auto& [x, y] : {std::pair{84.0f, 69.0f}, {236.0f, 69.0f}, {84.0f, 171.0f}, {236.0f, 171.0f}})
    canvas->dot(x, y, 5.5f, hex(0xd8ddd5));
  return encode_png_rgba(*canvas);
}

std::expected<std::vector<std::uint8_t>, std::string> render_thumbnail(
    const kv_board::BuiltBoard* board, std::optional<std::string_view> schematic_svg) {
  if (board)
    if (auto png = board_thumbnail(*board)) return std::move(*png);
  if (schematic_svg)
    if (auto png = schematic_thumbnail(*schematic_svg)) return std::move(*png);
  return placeholder_thumbnail();
}

}  // namespace kv_render
