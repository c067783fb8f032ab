#include "kv-render/parallel.hpp"

#include <algorithm>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "kv-board/board.hpp"
#include "kv-board/mask.hpp"
#include "kv-render/board/draw.hpp"

namespace kv_render {

std::size_t band_rows(std::size_t sample_rows) {
  const std::size_t r = sample_rows / 16 + (sample_rows % 16 != 0 ? 1 : 0);
  return std::max<std::size_t>(r, 1);
}

void run_raster_pass(std::span<double> depth, std::span<std::uint32_t> triangles, std::size_t w2, std::size_t h2,
                     const BandJob& job) {
  const std::size_t r = band_rows(h2);
  const std::size_t band_len = r * w2;
  const std::size_t total = std::min(depth.size(), triangles.size());
  if (band_len == 0 || total == 0) return;
  const std::size_t bands = (total + band_len - 1) / band_len;
  tbb::parallel_for(std::size_t{0}, bands, [&](std::size_t b) {
    const std::size_t start = b * band_len, len = std::min(band_len, total - start);
    job(b, b * r, depth.subspan(start, len), triangles.subspan(start, len));
  });
}

void run_row_pass(std::span<std::uint32_t> pixels, std::size_t canvas_width, std::size_t canvas_height, std::size_t y0,
                  std::size_t rows, const RowJob& job) {
  if (y0 >= canvas_height) return;
  const std::size_t n = std::min(rows, canvas_height - y0), stride = canvas_width;
  tbb::parallel_for(y0, y0 + n, [&](std::size_t y) { job(y, pixels.subspan(y * stride, stride)); });
}

std::optional<std::vector<kv_board::SilkPiece>> draw_base_and_printed_silk(const BoardDrawContext& ctx) {
  const auto paint = [&] {
    draw_board_body(ctx);
    if (ctx.diagram) {
      draw_copper_diagram(ctx);
    } else {
      draw_copper_as_made(ctx);
    }
  };
  if (ctx.diagram || !ctx.layers->silkscreen) {
    paint();
    return std::nullopt;
  }
  std::optional<std::vector<kv_board::SilkPiece>> printed;
  // The painting side writes only the canvas; the other side only reads the board.
  tbb::parallel_invoke(paint, [&] {
    auto pieces = kv_board::clip_silkscreen(*ctx.board, ctx.layers->side == RenderSide::Top ? 0 : 1);
    if (pieces) printed = std::move(*pieces);
  });
  return printed;
}

}  // namespace kv_render
