// route_board through the dispatcher on the README's example, with the real router: one
// of the turn's builds, committed like one, and a board-less design left as it was.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "copilot/tools/dispatch.hpp"
#include "example_design.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "layout/route_job.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "store/project_store.hpp"
#include "temp_dir.hpp"

namespace korvane {
namespace {

using kv_json::Value;

SharedLibrary library() {
  static const SharedLibrary state = [] {
    testing::TempDir dir;
    return load_library_state(dir.path() / "library", std::make_shared<KicadLibraries>());
  }();
  return state;
}

struct Turn {
  Runtime runtime{RuntimeOptions{2, {}}};
  std::shared_ptr<ToolContext> context;
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<std::uint64_t> builds;

  explicit Turn(bool with_board) {
    auto value = kv_json::parse_json_value(testing::example_text());
    EXPECT_TRUE(value);
    if (!with_board) {
      value->object().shift_remove("board");
      value->object().shift_remove("layout");
    }
    auto design = design_from_value(*value);
    EXPECT_TRUE(design);
    auto build_context = BuildContext::detached();
    auto start = DesignBuild::build(*design, {library(), nullptr}, *build_context, false, {});
    EXPECT_TRUE(start);
    context = std::make_shared<ToolContext>(runtime, std::move(*start),
                                            BuildLibrary{library(), nullptr}, build_context);
    context->status = [this](std::string_view kind, std::string_view text) {
      std::lock_guard lock(mutex);
      lines.push_back(std::string(kind) + " " + std::string(text));
    };
    context->builds = [this](const DesignBuild&, std::uint64_t n) {
      std::lock_guard lock(mutex);
      builds.push_back(n);
    };
  }

  Value route(std::string_view arguments) {
    auto value = kv_json::parse_json_value(arguments);
    EXPECT_TRUE(value);
    ToolResult result = runtime.block_on(
        dispatch_tool(context, ToolKind::route_board, std::move(*value)));
    auto answer = kv_json::parse_json_value(result.text_result_for_llm);
    EXPECT_TRUE(answer && answer->is_object()) << result.text_result_for_llm;
    return answer ? std::move(*answer) : Value();
  }
};

std::vector<std::string> keys_of(const Value& value) {
  std::vector<std::string> out;
  for (const auto& m : value.object()) out.push_back(m.key);
  return out;
}

TEST(CopilotRouteBoard, ARoutingIsOneCommittedBuild) {
  for (std::string_view arguments : {R"({"timeLimit":5})", R"({"timeLimit":5,"note":"  "})"}) {
    Turn turn(true);
    Value answer = turn.route(arguments);
    ASSERT_EQ(*answer.find("ok"), Value(true)) << kv_json::to_compact(answer);
    EXPECT_EQ(*answer.find("build"), Value(1));
    EXPECT_EQ(*answer.find("buildsLeftThisTurn"), Value(39));
    std::vector<std::string> keys = keys_of(answer);
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(keys.front(), "routed");
    EXPECT_NE(std::find(keys.begin(), keys.end(), "report"), keys.end());
    const bool failed = answer.find("failed") != nullptr;
    EXPECT_EQ(answer.find("next")->string().starts_with("For each failed net"), failed);
    ASSERT_FALSE(turn.lines.empty());
    EXPECT_EQ(turn.lines.front(), "build Build 1: routing the board") << arguments;
    EXPECT_EQ(turn.builds, std::vector<std::uint64_t>{1});
    ASSERT_TRUE(turn.context->state.last_build);
    EXPECT_EQ(turn.context->state.design.layout.tracks.size(),
              turn.context->state.last_build->design.layout.tracks.size());
    EXPECT_GT(turn.context->state.design.layout.tracks.size(),
              turn.context->start_build.design.layout.tracks.size());
  }
}

TEST(CopilotRouteBoard, ABoardlessDesignFailsAndStaysAsItWas) {
  Turn turn(false);
  Value answer = turn.route(R"({"note":"route it"})");
  EXPECT_EQ(kv_json::to_compact(answer),
            R"({"ok":false,"error":")" + std::string(layout::NO_BOARD_TO_ROUTE) +
                R"(","buildsLeftThisTurn":39,"note":"Nothing changed; the last successful build is still the draft."})");
  EXPECT_EQ(turn.lines.front(), "build Build 1: route it");
  EXPECT_TRUE(turn.builds.empty());
  EXPECT_FALSE(turn.context->state.last_build);
  EXPECT_EQ(turn.context->state.design.title, turn.context->start_build.design.title);
}

}  // namespace
}  // namespace korvane
