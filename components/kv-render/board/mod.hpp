// The board picture's request, the build it is drawn from, and the steps
// before anything is drawn: the layer set, the checked names and focus, and
// the view geometry every layer and label shares.
//
//   auto checked = kv_render::check_board_view(request, build);
//   if (!checked) return checked.error();  // one sentence, nothing drawn
//   const auto geometry = kv_render::board_view_geometry(request, checked->focus.view);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kv-render/board/focus.hpp"
#include "kv-render/frame.hpp"
#include "kv-render/tool/args.hpp"

namespace kv_board {
struct BuiltBoard;
struct DrcFinding;
struct ZoneFill;
struct Connectivity;
}  // namespace kv_board

namespace kv_render {

// What a board view asks for, with the render tool's defaults filled in.
struct BoardViewRequest {
  std::optional<BoardFocus> focus;
  std::vector<RenderLayer> layers;
  std::vector<std::string> nets;   // to highlight
  std::vector<std::string> parts;  // to outline, by path or designator
  std::uint32_t width = 800, height = 600;
  RenderSide side = RenderSide::Top;  // the bottom mirrors the view left to right
  RenderStyle style = RenderStyle::Fab;
  bool ratsnest = false, markers = false, designators = true;
};

// The build a picture is drawn from; only read.
struct BuiltBoardView {
  const kv_board::BuiltBoard* board = nullptr;
  std::span<const kv_board::DrcFinding> findings;  // report order
  std::span<const kv_board::ZoneFill> fills;       // empty when the build has none
  const kv_board::Connectivity* connectivity = nullptr;
};

// Which copper layers are drawn, farthest from the eye first, and which
// layers of the viewed side are switched on.
struct BoardLayerSet {
  std::vector<CopperLayer> copper;
  RenderSide side = RenderSide::Top;
  bool all = false;  // no layers named, or "all"
  bool mask = false, paste = false, silkscreen = false, fab = false, courtyards = false;
  bool copper_or_mask = false;  // holes are drawn
  bool diagram_copper = false;  // zone outlines and keep-outs are drawn
  friend bool operator==(const BoardLayerSet&, const BoardLayerSet&) = default;
};

// "F.Cu", "In1.Cu", "In2.Cu", "B.Cu".
std::string_view copper_layer_name(CopperLayer layer);

std::expected<BoardLayerSet, std::string> resolve_board_layers(const kv_board::BuiltBoard& board, RenderSide side,
                                                               RenderStyle style,
                                                               std::span<const RenderLayer> layers);

// The request's size, layers, nets, parts and focus, checked in that order.
struct CheckedBoardView {
  BoardLayerSet layers;
  std::vector<std::size_t> nets;   // first named first, each once
  std::vector<std::size_t> parts;  // likewise
  FocusView focus;
};
std::expected<CheckedBoardView, std::string> check_board_view(const BoardViewRequest& request,
                                                              const BuiltBoardView& build);

// Where the region to show lands in the picture.
struct BoardViewGeometry {
  PictureLayout layout;
  ViewTransform view;
  BoxMm visible;  // the plot box mapped back to the board
};
BoardViewGeometry board_view_geometry(std::uint32_t width, std::uint32_t height, RenderSide side,
                                      const BoxMm& region);

// The board view: checks, then the board drawn in the request's style, the
// edge, grid, rulers and caption, encoded as PNG; or the first check's sentence.
std::expected<RenderResult, std::string> render_board_picture(const BoardViewRequest& request,
                                                              const BuiltBoardView& build);

}  // namespace kv_render
