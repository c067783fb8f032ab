#include "copilot/tools/render_view.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "copilot/tools/arguments.hpp"
#include "copilot/tools/budgets.hpp"
#include "exports/board3d.hpp"
#include "kv-3d/records.hpp"
#include "kv-board/board.hpp"
#include "kv-board/drc.hpp"
#include "kv-json/sink.hpp"
#include "kv-render/tool/mod.hpp"
#include "kv-schematic/lib.hpp"
#include "updates/signature.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The lines of `from`, in order, that `other` doesn't hold.
Array missing_from(const std::vector<std::string>& from, const std::vector<std::string>& other) {
  Array out;
  for (const auto& line : from) {
    if (std::find(other.begin(), other.end(), line) == other.end()) out.push_back(Value(line));
  }
  return out;
}

ToolResult pictures_failure(std::string_view message, std::uint64_t left) {
  return tool_failure(message, PICTURES_LEFT_KEY, left);
}

}  // namespace

std::expected<kv_render::RenderResult, std::string> render_view_inputs(
    const DesignBuild& build, const LibraryState& library, const Value& arguments,
    const exports::ModelSources* sources) {
  std::string view;
  if (arguments.is_object()) {
    if (const Value* given = arguments.object().find("view"); given && given->is_string()) {
      view = given->string();
    }
  }
  kv_render::RenderInputs inputs;
  std::optional<kv_schematic::GeneratedSchematic> schematic;
  if (view == "schematic" && build.circuit) {
    try {
      auto held = library.read_library();
      schematic = kv_schematic::generate_schematic(*build.circuit, *held, build.design.schematic,
                                                   {build.design.title, std::nullopt, false});
    } catch (const std::exception& fault) {
      return std::unexpected(std::string(fault.what()));
    }
    inputs.schematic = &*schematic;
  }
  std::optional<kv_3d::BoardModel> model;
  if (build.board && build.board->board) {
    const BoardBuild& board = *build.board;
    inputs.board = board.board.get();
    if (board.rule_report) inputs.findings = board.rule_report->findings;
    if (board.fills) inputs.fills = std::span<const kv_board::ZoneFill>(*board.fills);
    inputs.connectivity = &board.connectivity;
    if (view == "3d") {
      const exports::ModelSources fallback{{}, std::nullopt, exports::shared_model_store()};
      auto made = exports::board_model_3d(build, sources != nullptr ? *sources : fallback);
      if (!made) return std::unexpected(std::move(made.error()));
      model = std::move(*made);
      inputs.model = &*model;
    }
  }
  return kv_render::run_render_request(inputs, arguments);
}

std::optional<Value> since_the_same_view(std::span<const TurnPicture> pictures,
                                         const Value& request, const std::string& legend) {
  // Value equality ignores member order and never equates a whole number with a
  // fractional one.
  for (std::size_t i = pictures.size(); i-- > 0;) {
    if (!(pictures[i].request == request)) continue;
    const std::uint64_t number = i + 1;
    const auto before = lines_of(pictures[i].legend);
    const auto now = lines_of(legend);
    Array gone = missing_from(before, now);
    Array added = missing_from(now, before);
    if (gone.empty() && added.empty()) {
      return Value("The same view as picture " + std::to_string(number) +
                   " this turn: its legend hasn't changed.");
    }
    Object changed;
    changed.insert("picture", Value(number));
    changed.insert("gone", Value(std::move(gone)));
    changed.insert("new", Value(std::move(added)));
    return Value(std::move(changed));
  }
  return std::nullopt;
}

Task<ToolResult> render_view_tool(SharedToolContext context, Value arguments) {
  auto locking = context->lock.lock();
  auto guard = co_await std::move(locking);
  TurnState& state = context->state;
  if (!state.budgets.try_use(Budget::pictures)) {
    co_return tool_failure(refusal_text(Budget::pictures));
  }
  const std::uint64_t left = state.budgets.left(Budget::pictures);
  Value request = tool_arguments_value(arguments);
  const bool saved = kv_render::render_wants_saved(request);
  auto build = std::make_shared<const DesignBuild>(
      !saved && state.last_build ? *state.last_build : context->start_build);
  context->emit(STATUS_KIND, LOOKING_AT_THE_DESIGN);
  auto drawing = context->runtime.spawn_blocking(
      [build, library = context->library.base, request, sources = context->model_sources] {
        return render_view_inputs(*build, *library, request, sources.get());
      });
  auto joining = drawing.join();
  auto drawn = co_await std::move(joining);
  if (!drawn) {
    co_return pictures_failure(
        "The picture stopped unexpectedly (" + drawn.error().describe() + ").", left);
  }
  if (!*drawn) co_return pictures_failure(drawn->error(), left);
  kv_render::RenderResult& picture = **drawn;

  Object answer;
  answer.insert("legend", Value(picture.legend));
  answer.insert(PICTURES_LEFT_KEY, Value(left));
  if (auto since = since_the_same_view(state.pictures, request, picture.legend)) {
    answer.insert("sinceTheSameView", std::move(*since));
  }
  state.pictures.push_back(TurnPicture{std::move(request), picture.legend});

  ToolResult result = tool_text_result(kv_json::to_compact(Value(std::move(answer))), "success");
  const std::string bytes(picture.png.begin(), picture.png.end());
  result.pictures.push_back(brannox_ai::agent::ToolPicture{
      updates::encode_base64(bytes), "image/png", "image", std::move(picture.caption)});
  co_return result;
}

}  // namespace korvane
