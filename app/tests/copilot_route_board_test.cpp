// route_board through the dispatcher on the README's example, with the real router: one
// of the turn's builds, committed like one, and a board-less design left as it was.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "example_design.hpp"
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

// A keepout over r1 on both layers leaves +3V3 unroutable there: its failure names the
// parts of the routed board around the point where the router gave up.
TEST(CopilotRouteBoard, AFailedNetNamesThePartsNearIt) {
  auto value = kv_json::parse_json_value(testing::example_text());
  ASSERT_TRUE(value);
  auto keepout = kv_json::parse_json_value(
      R"({"id":"k","outline":{"kind":"rect","at":[10,0],"size":[4,3]},)"
      R"("layers":["F.Cu","B.Cu"],"forbid":["tracks","vias"]})");
  ASSERT_TRUE(keepout);
  kv_json::Object& layout = value->object().find("layout")->object();
  layout.insert("keepouts", Value(kv_json::Array{std::move(*keepout)}));
  auto design = design_from_value(*value);
  ASSERT_TRUE(design) << design.error();
  ExampleTurn turn(std::move(*design));

  Value answer = route(turn, R"({"timeLimit":5})");
  ASSERT_EQ(*answer.find("ok"), Value(true)) << kv_json::to_compact(answer);
  const Value* failed = answer.find("failed");
  ASSERT_NE(failed, nullptr) << kv_json::to_compact(answer);
  const Value* three_volts = nullptr;
  for (const Value& f : failed->array()) {
    if (f.find("net")->string() == "+3V3") three_volts = &f;
  }
  ASSERT_NE(three_volts, nullptr) << kv_json::to_compact(*failed);
  ASSERT_NE(three_volts->find("at"), nullptr) << kv_json::to_compact(*three_volts);
  const Value* near = three_volts->find("near");
  ASSERT_NE(near, nullptr) << kv_json::to_compact(*three_volts);
  EXPECT_EQ(keys_of(*three_volts).back(), "near");
  const auto& names = near->array();
  EXPECT_GE(names.size(), 1u);
  EXPECT_LE(names.size(), 3u);
  EXPECT_NE(std::find(names.begin(), names.end(), Value("r1")), names.end())
      << kv_json::to_compact(*near);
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
