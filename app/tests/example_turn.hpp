// One chat turn over the README's example board (its LED net routed), with the real
// library, builds, placer and router: the tools are called through the dispatcher, and
// the turn records every status line and every build it commits.
//
//   testing::ExampleTurn turn;   // ExampleTurn(false): no board; (true, false): nothing placed
//   kv_json::Value answer = turn.call(ToolKind::place_parts, R"({"fitBoard":true})");
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "copilot/tools/context.hpp"
#include "copilot/tools/dispatch.hpp"
#include "example_design.hpp"
#include "json_keys.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "store/project_store.hpp"
#include "temp_dir.hpp"

namespace korvane::testing {

inline SharedLibrary example_library() {
  static const SharedLibrary state = [] {
    TempDir dir;
    return load_library_state(dir.path() / "library", std::make_shared<KicadLibraries>());
  }();
  return state;
}

struct ExampleTurn {
  Runtime runtime{RuntimeOptions{2, {}}};
  std::shared_ptr<ToolContext> context;
  std::mutex mutex;
  std::vector<std::string> lines;   // "kind text"
  std::vector<std::uint64_t> builds;

  // Without a layout the board has nothing placed or routed.
  explicit ExampleTurn(bool with_board = true, bool with_layout = true) {
    auto value = kv_json::parse_json_value(example_text());
    EXPECT_TRUE(value);
    if (!with_board) value->object().shift_remove("board");
    if (!with_board || !with_layout) value->object().shift_remove("layout");
    auto design = design_from_value(*value);
    EXPECT_TRUE(design);
    begin(design ? std::move(*design) : kv_model::Design{});
  }
  // A turn over another design.
  explicit ExampleTurn(kv_model::Design design) { begin(std::move(design)); }

  void begin(kv_model::Design design) {
    auto build_context = BuildContext::detached();
    auto start =
        DesignBuild::build(std::move(design), {example_library(), nullptr}, *build_context, false, {});
    EXPECT_TRUE(start);
    context = std::make_shared<ToolContext>(runtime, std::move(*start),
                                            BuildLibrary{example_library(), nullptr},
                                            build_context);
    context->status = [this](std::string_view kind, std::string_view text) {
      std::lock_guard lock(mutex);
      lines.push_back(std::string(kind) + " " + std::string(text));
    };
    context->builds = [this](const DesignBuild&, std::uint64_t n) {
      std::lock_guard lock(mutex);
      builds.push_back(n);
    };
  }

  // The tool's answer, parsed.
  kv_json::Value call(ToolKind kind, std::string_view arguments) {
    auto value = kv_json::parse_json_value(arguments);
    EXPECT_TRUE(value) << arguments;
    ToolResult result = runtime.block_on(dispatch_tool(context, kind, std::move(*value)));
    auto answer = kv_json::parse_json_value(result.text_result_for_llm);
    EXPECT_TRUE(answer && answer->is_object()) << result.text_result_for_llm;
    return answer ? std::move(*answer) : kv_json::Value();
  }

  std::vector<std::string> sent() {
    std::lock_guard lock(mutex);
    return lines;
  }
  bool sent_line_starting(std::string_view prefix) {
    const auto all = sent();
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& line) { return line.starts_with(prefix); });
  }

  std::size_t router_tracks() const {
    const auto& tracks = context->state.design.layout.tracks;
    return static_cast<std::size_t>(
        std::count_if(tracks.begin(), tracks.end(), [](const auto& t) { return t.auto_routed; }));
  }
  std::size_t tracks_on(std::string_view net) const {
    const auto& tracks = context->state.design.layout.tracks;
    return static_cast<std::size_t>(
        std::count_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.net == net; }));
  }
};

}  // namespace korvane::testing
