// The assistant's "render_view" tool: the arguments parsed, the design checked
// for what the view needs, the board, one schematic sheet or the 3D view
// drawn, and a text whose first line says what was drawn, then the picture's
// legend and the view's notes.
//
//   auto result = kv_render::run_render_request(inputs, args);
//   if (!result) return tool_error(result.error());  // "There's no board in the draft yet."
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "kv-json/value.hpp"
#include "kv-render/tool/args.hpp"

namespace kv_board {
struct BuiltBoard;
struct DrcFinding;
struct ZoneFill;
struct Connectivity;
}  // namespace kv_board
namespace kv_schematic {
struct GeneratedSchematic;
}
namespace kv_3d {
struct BoardModel;
}

namespace kv_render {

// What the caller built of the design the call is about; all borrowed.
struct RenderInputs {
  const kv_schematic::GeneratedSchematic* schematic = nullptr;
  const kv_board::BuiltBoard* board = nullptr;
  std::span<const kv_board::DrcFinding> findings;
  std::optional<std::span<const kv_board::ZoneFill>> fills;
  const kv_board::Connectivity* connectivity = nullptr;
  const kv_3d::BoardModel* model = nullptr;
};

// Only a "saved" member that is JSON true asks for the saved design.
bool render_wants_saved(const kv_json::Value& args);

// The board and 3D views' size: W × H, W with H = ⌊3W/4⌋ held to 240 .. 1200,
// H with W = ⌊4H/3⌋ held to 320 .. 1600, else 800 × 600.
std::pair<std::uint32_t, std::uint32_t> render_picture_size(std::optional<std::uint32_t> width,
                                                            std::optional<std::uint32_t> height);

std::expected<RenderResult, std::string> run_render_request(const RenderInputs& inputs,
                                                            const kv_json::Value& args);

}  // namespace kv_render
