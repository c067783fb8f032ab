// The render_view tool: one of the turn's 24 pictures of the board, a schematic sheet or
// the 3D view, of the turn's working build (the build the turn began with for "saved":
// true), with the picture's legend and what changed since the same view was last asked
// for this turn.
//
//   auto drawn = render_view_inputs(build, *library, arguments, sources.get());
//   auto since = since_the_same_view(state.pictures, request, drawn->legend);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "copilot/tools/context.hpp"
#include "copilot/tools/results.hpp"
#include "kv-json/value.hpp"
#include "kv-render/tool/args.hpp"
#include "library/library.hpp"
#include "platform/task.hpp"

namespace korvane {

inline constexpr std::string_view LOOKING_AT_THE_DESIGN = "Looking at the design\u2026";

// What the view needs made from the build (a schematic only for "schematic" with a
// circuit, a 3D model only for "3d", both compared with case), then the picture.
// `sources` may be null: the 3D model then finds no model files but the library's own.
std::expected<kv_render::RenderResult, std::string> render_view_inputs(
    const DesignBuild& build, const LibraryState& library, const kv_json::Value& arguments,
    const exports::ModelSources* sources);

// Against the latest earlier picture whose request equals this one as JSON (member order
// ignored): {"picture": k, "gone", "new"} with the legend lines each side lacks, or the
// sentence that nothing changed; none when no earlier picture had this request.
std::optional<kv_json::Value> since_the_same_view(std::span<const TurnPicture> pictures,
                                                  const kv_json::Value& request,
                                                  const std::string& legend);

// The whole tool, under the turn's lock.
Task<ToolResult> render_view_tool(SharedToolContext context, kv_json::Value arguments);

}  // namespace korvane
