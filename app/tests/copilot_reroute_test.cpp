// build_design on the README's example board, whose LED net is routed: a change that
// moves a part routes that part's nets again in the same build, with the real router.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "copilot/tools/reroute.hpp"
#include "example_turn.hpp"
#include "layout/route_job.hpp"

namespace korvane {
namespace {

using testing::ExampleTurn;

kv_json::Value build(ExampleTurn& turn, std::string_view arguments) {
  return turn.call(ToolKind::build_design, arguments);
}

bool sent_reroute_line(ExampleTurn& turn) {
  return turn.sent_line_starting("status Routing again what the change broke (");
}

// A part moved or given another designator on the routed board: its nets are routed
// again in the same build.
TEST(CopilotReroute, AChangedRoutedPartRoutesItsNetsAgain) {
  struct Row {
    const char* arguments;
    // A relabelled part still reaches its track: the router has nothing to add.
    bool new_tracks;
  };
  const Row rows[] = {
      {R"({"changes":{"layout":{"place":{"r1":{"at":[10,4]}}}},"note":"move r1"})", true},
      {R"({"changes":{"designators":{"r1":"R9"}},"note":"relabel r1"})", false},
  };
  for (const Row& row : rows) {
    const std::string_view arguments = row.arguments;
    ExampleTurn turn;
    ASSERT_EQ(turn.tracks_on("LED"), 1u);
    kv_json::Value answer = build(turn, arguments);
    ASSERT_EQ(*answer.find("ok"), kv_json::Value(true)) << kv_json::to_compact(answer);
    const kv_json::Value* rerouted = answer.find("rerouted");
    ASSERT_NE(rerouted, nullptr) << arguments << ": " << kv_json::to_compact(answer);
    EXPECT_EQ(rerouted->find("error"), nullptr) << kv_json::to_compact(*rerouted);

    std::vector<std::string> nets;
    for (const auto& net : rerouted->find("nets")->array()) nets.push_back(net.string());
    EXPECT_NE(std::find(nets.begin(), nets.end(), "LED"), nets.end()) << arguments;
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
    EXPECT_EQ(turn.router_tracks() > 0, row.new_tracks) << arguments;
    const auto& tracks = turn.context->state.design.layout.tracks;
    ASSERT_TRUE(turn.context->state.last_build);
    EXPECT_EQ(turn.context->state.last_build->design.layout.tracks.size(), tracks.size());
  }
}

TEST(CopilotReroute, NothingIsRoutedAgainWhenTurnedOffOrNothingMoved) {
  struct Row {
    const char* arguments;
    bool placed;  // false: a board with nothing placed or routed
  };
  const Row rows[] = {
      {R"({"changes":{"layout":{"place":{"r1":{"at":[10,4]}}}},"reroute":false})", true},
      {R"({"changes":{"title":"Renamed"}})", true},
      {R"({"changes":{"layout":{"place":{"r1":{"at":[10,4]}}}}})", false},
  };
  for (const Row& row : rows) {
    ExampleTurn turn(true, row.placed);
    kv_json::Value answer = build(turn, row.arguments);
    ASSERT_EQ(*answer.find("ok"), kv_json::Value(true)) << row.arguments;
    EXPECT_EQ(answer.find("rerouted"), nullptr) << row.arguments;
    EXPECT_FALSE(sent_reroute_line(turn)) << row.arguments;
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
    ExampleTurn turn(row.with_board);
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
