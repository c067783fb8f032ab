// route_board through the dispatcher on the README's example, with the real router: one
// of the turn's builds, committed like one, and a board-less design left as it was.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "example_turn.hpp"
#include "layout/route_job.hpp"

namespace korvane {
namespace {

using kv_json::Value;

using testing::ExampleTurn;
using testing::keys_of;

Value route(ExampleTurn& turn, std::string_view arguments) {
  return turn.call(ToolKind::route_board, arguments);
}

TEST(CopilotRouteBoard, ARoutingIsOneCommittedBuild) {
  for (std::string_view arguments : {R"({"timeLimit":5})", R"({"timeLimit":5,"note":"  "})"}) {
    ExampleTurn turn(true);
    Value answer = route(turn, arguments);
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
  ExampleTurn turn(false);
  Value answer = route(turn, R"({"note":"route it"})");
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
