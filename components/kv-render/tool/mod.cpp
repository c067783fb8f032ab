#include "kv-render/tool/mod.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kv-render/board/mod.hpp"
#include "kv-render/mesh.hpp"
#include "kv-render/tool/sheets.hpp"
#include "kv-render/view3d.hpp"

namespace kv_render {

bool render_wants_saved(const kv_json::Value& args) {
  if (!args.is_object()) return false;
  const kv_json::Value* v = args.object().find("saved");
  return v && v->is_bool() && v->as_bool();
}

std::pair<std::uint32_t, std::uint32_t> render_picture_size(std::optional<std::uint32_t> width,
                                                            std::optional<std::uint32_t> height) {
  if (width && height) return {*width, *height};
  if (width) return {*width, std::min(std::max(3 * *width / 4, 240u), 1200u)};
  if (height) return {std::min(std::max(4 * *height / 3, 320u), 1600u), *height};
  return {800, 600};
}

std::expected<RenderResult, std::string> run_render_request(const RenderInputs& inputs,
                                                            const kv_json::Value& args) {
  auto request = parse_render_args(args);
  if (!request) return std::unexpected(std::move(request.error()));
  const std::string design = render_wants_saved(args) ? "the saved design" : "the draft";
  std::expected<RenderResult, std::string> drawn;
  std::vector<std::string> notes;
  std::string view_name;
  switch (request->view) {
    case RenderView::Board: {
      if (!inputs.board) return std::unexpected("There's no board in " + design + " yet.");
      BoardViewRequest board;
      if (request->focus) {
        const RenderFocus& f = *request->focus;
        // The argument reader refuses a block focus for a board view.
        if (f.kind == RenderFocus::Kind::Block) std::abort();
        BoardFocus b;
        b.kind = f.kind == RenderFocus::Kind::Part      ? BoardFocus::Kind::Part
                 : f.kind == RenderFocus::Kind::Net     ? BoardFocus::Kind::Net
                 : f.kind == RenderFocus::Kind::Finding ? BoardFocus::Kind::Finding
                                                        : BoardFocus::Kind::Region;
        b.name = f.name;
        b.min[0] = f.min[0], b.min[1] = f.min[1], b.max[0] = f.max[0], b.max[1] = f.max[1];
        board.focus = b;
      }
      board.layers = request->layers;
      board.nets = request->nets;
      board.parts = request->parts;
      std::tie(board.width, board.height) = render_picture_size(request->width, request->height);
      board.side = request->side;
      board.style = request->style;
      board.ratsnest = request->ratsnest;
      board.markers = request->markers;
      board.designators = request->designators;
      BuiltBoardView build{inputs.board, inputs.findings, {}, inputs.connectivity};
      if (inputs.fills) build.fills = *inputs.fills;
      drawn = render_board_picture(board, build);
      view_name = "Board view";
      break;
    }
    case RenderView::Schematic: {
      if (!inputs.schematic) return std::unexpected("There's no schematic in " + design + " yet.");
      auto view = render_schematic_view(*inputs.schematic, *request);
      if (!view) return std::unexpected(std::move(view.error()));
      drawn = std::move(view->picture);
      notes = std::move(view->notes);
      view_name = "Schematic view";
      break;
    }
    case RenderView::ThreeD: {
      if (!inputs.model) return std::unexpected("There's no 3D board for " + design + " yet.");
      View3dRequest view;
      if (request->focus) {
        // The argument reader lets a 3D view focus on parts only.
        if (request->focus->kind != RenderFocus::Kind::Part) std::abort();
        view.focus = request->focus->name;
      }
      view.direction = request->camera;
      view.parts = request->parts;
      std::tie(view.width, view.height) = render_picture_size(request->width, request->height);
      drawn = render_view3d(board_model_mesh(*inputs.model), view);
      view_name = "3D view";
      break;
    }
  }
  if (!drawn) return std::unexpected(std::move(drawn.error()));
  std::string text = view_name + " of " + design + ", " + std::to_string(drawn->width) + " \u00d7 " +
                     std::to_string(drawn->height) + " px, captioned \u201c" + drawn->caption + "\u201d.";
  text += "\n" + drawn->legend;
  for (const auto& n : notes) text += "\n" + n;
  drawn->legend = std::move(text);
  return drawn;
}

}  // namespace kv_render
