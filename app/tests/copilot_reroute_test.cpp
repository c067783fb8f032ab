// build_design on the README's example board, whose LED net is routed: a change that
// moves a part routes that part's nets again in the same build, with the real router.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "copilot/tools/build_design.hpp"
#include "copilot/tools/context.hpp"
#include "copilot/tools/reroute.hpp"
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
  std::vector<std::string> lines;

  explicit Turn(bool with_board = true) {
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
      lines.push_back(std::string(kind) + " " + std::string(text));
    };
  }

  kv_json::Value build(std::string_view arguments) {
    auto value = kv_json::parse_json_value(arguments);
    EXPECT_TRUE(value);
    ToolResult result =
        runtime.block_on(run_build_design(*context, context->state, std::move(*value)));
    auto answer = kv_json::parse_json_value(result.text_result_for_llm);
    EXPECT_TRUE(answer && answer->is_object()) << result.text_result_for_llm;
    return answer ? std::move(*answer) : kv_json::Value();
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

bool sent_reroute_line(const std::vector<std::string>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("status Routing again what the change broke (");
  });
}

TEST(CopilotReroute, MovingARoutedPartRoutesItsNetsAgain) {
  Turn turn;
  ASSERT_EQ(turn.tracks_on("LED"), 1u);
  kv_json::Value answer = turn.build(
      R"({"changes":{"layout":{"place":{"r1":{"at":[10,4]}}}},"note":"move r1"})");
  ASSERT_EQ(*answer.find("ok"), kv_json::Value(true));
  const kv_json::Value* rerouted = answer.find("rerouted");
  ASSERT_NE(rerouted, nullptr) << kv_json::to_compact(answer);
  EXPECT_EQ(rerouted->find("error"), nullptr) << kv_json::to_compact(*rerouted);

  std::vector<std::string> nets;
  for (const auto& net : rerouted->find("nets")->array()) nets.push_back(net.string());
  EXPECT_NE(std::find(nets.begin(), nets.end(), "LED"), nets.end());
  std::string joined;
  for (const auto& net : nets) joined += (joined.empty() ? "" : ", ") + net;
  EXPECT_NE(std::find(turn.lines.begin(), turn.lines.end(),
                      "status Routing again what the change broke (" + joined + ")\u2026"),
            turn.lines.end())
      << kv_json::to_compact(*rerouted->find("nets"));
  EXPECT_EQ(*rerouted->find("note"), kv_json::Value(REROUTED_NOTE));
  EXPECT_NE(rerouted->find("routed"), nullptr);

  // The turn's design and its last build are the routed ones: the router's tracks are
  // on the nets it routed again.
  EXPECT_GT(turn.router_tracks(), 0u);
  const auto& tracks = turn.context->state.design.layout.tracks;
  ASSERT_TRUE(turn.context->state.last_build);
  EXPECT_EQ(turn.context->state.last_build->design.layout.tracks.size(), tracks.size());
}

TEST(CopilotReroute, NothingIsRoutedAgainWhenTurnedOffOrNothingMoved) {
  struct Row {
    const char* arguments;
  };
  const Row rows[] = {
      {R"({"changes":{"layout":{"place":{"r1":{"at":[10,4]}}}},"reroute":false})"},
      {R"({"changes":{"title":"Renamed"}})"},
  };
  for (const Row& row : rows) {
    Turn turn;
    kv_json::Value answer = turn.build(row.arguments);
    ASSERT_EQ(*answer.find("ok"), kv_json::Value(true)) << row.arguments;
    EXPECT_EQ(answer.find("rerouted"), nullptr) << row.arguments;
    EXPECT_FALSE(sent_reroute_line(turn.lines)) << row.arguments;
    EXPECT_EQ(turn.router_tracks(), 0u) << row.arguments;
  }
}

// A routing that fails keeps the build as it came and says why, beside the nets; an
// empty list does nothing at all.
TEST(CopilotReroute, FailuresAndAnEmptyListKeepTheBuild) {
  struct Row {
    const char* name;
    bool with_board;
    bool cancelled;
    std::vector<std::string> nets;
    // None: no report and no line. A turn cancelled before the router starts stops in
    // the build that comes first, which says so in its own words.
    std::vector<std::string_view> errors;
  };
  const Row rows[] = {
      {"empty list", true, false, {}, {}},
      {"no board", false, false, {"GND", "VBUS"}, {layout::NO_BOARD_TO_ROUTE}},
      {"cancelled", true, true, {"GND", "VBUS"}, {layout::ROUTING_CANCELLED, BUILD_CANCELLED}},
  };
  for (const Row& row : rows) {
    Turn turn(row.with_board);
    if (row.cancelled) turn.context->cancel.cancel();
    DesignBuild build = turn.context->start_build;
    const std::size_t tracks = build.design.layout.tracks.size();
    Rerouted rerouted =
        turn.runtime.block_on(reroute_broken_nets(*turn.context, std::move(build), row.nets));
    EXPECT_EQ(rerouted.build.design.layout.tracks.size(), tracks) << row.name;
    EXPECT_EQ(rerouted.build.design.title, turn.context->start_build.design.title) << row.name;
    if (row.errors.empty()) {
      EXPECT_FALSE(rerouted.report.has_value()) << row.name;
      EXPECT_TRUE(turn.lines.empty()) << row.name;
      continue;
    }
    ASSERT_TRUE(rerouted.report.has_value()) << row.name;
    const std::string written = kv_json::to_compact(kv_json::Value(*rerouted.report));
    EXPECT_TRUE(std::any_of(row.errors.begin(), row.errors.end(), [&](std::string_view error) {
      return written == R"({"nets":["GND","VBUS"],"error":")" + std::string(error) + R"("})";
    })) << row.name << ": " << written;
    ASSERT_FALSE(turn.lines.empty()) << row.name;
    EXPECT_EQ(turn.lines.front(), "status Routing again what the change broke (GND, VBUS)\u2026")
        << row.name;
  }
}

}  // namespace
}  // namespace korvane
