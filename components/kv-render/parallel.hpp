// The picture work that runs on the data-parallel pool. Every job writes only
// what it was handed (its band of samples, its picture row, or the canvas on
// the painting side of the board join), so the results are the same byte for
// byte on one thread or many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kv_board {
struct SilkPiece;
}

namespace kv_render {

struct BoardDrawContext;

// R = max(1, ⌈H2 / 16⌉) sample rows a band, so never more than 16 bands.
std::size_t band_rows(std::size_t sample_rows);

// The band job gets its band number, its first sample row, and its slices of
// both buffers (R·W2 entries, fewer for a short last band).
using BandJob = std::function<void(std::size_t band, std::size_t first_row, std::span<double> depth,
                                   std::span<std::uint32_t> triangles)>;
void run_raster_pass(std::span<double> depth, std::span<std::uint32_t> triangles, std::size_t w2, std::size_t h2,
                     const BandJob& job);

// One job per picture row y0 .. y0 + n − 1 (n cut at the canvas's bottom);
// the job gets the row number and the row's pixel words.
using RowJob = std::function<void(std::size_t y, std::span<std::uint32_t> row)>;
void run_row_pass(std::span<std::uint32_t> pixels, std::size_t canvas_width, std::size_t canvas_height, std::size_t y0,
                  std::size_t rows, const RowJob& job);

// The body and copper painted while the viewed side's printed silkscreen is
// worked out (as-made style with the silkscreen drawn only); absent when not
// asked for or when it could not be worked out.
std::optional<std::vector<kv_board::SilkPiece>> draw_base_and_printed_silk(const BoardDrawContext& ctx);

}  // namespace kv_render
