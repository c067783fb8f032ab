// The small picture kept with every revision: 320 × 240 RGBA, transparent
// around the drawing. The board seen from the top when there is one, else the
// whole schematic from its SVG, else a fixed drawing of a generic board; each
// way that fails gives way to the next without a word.
//
//   auto png = kv_render::render_thumbnail(&board, std::nullopt);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-render/canvas.hpp"

namespace kv_board {
struct BuiltBoard;
}

namespace kv_render {

inline constexpr std::uint32_t THUMBNAIL_WIDTH = 320;
inline constexpr std::uint32_t THUMBNAIL_HEIGHT = 240;

std::expected<std::vector<std::uint8_t>, std::string> render_thumbnail(
    const kv_board::BuiltBoard* board, std::optional<std::string_view> schematic_svg);

// The three ways one by one; none where the way gives way.
std::optional<std::vector<std::uint8_t>> board_thumbnail(const kv_board::BuiltBoard& board);
std::optional<std::vector<std::uint8_t>> schematic_thumbnail(std::string_view svg);
std::expected<std::vector<std::uint8_t>, std::string> placeholder_thumbnail();

// Straight-alpha RGBA as a colour type 6 PNG of the canvas's size.
std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(const Canvas& canvas);

}  // namespace kv_render
