// The board set-up commands as the front end calls them over loopback: the layer check
// before any build, argument refusals, a project id that names nothing, and the
// impedance table of the README example project against the model called directly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "boardsetup/commands.hpp"
#include "boardsetup/setup.hpp"
#include "example_design.hpp"
#include "exports/outputs.hpp"
#include "kv-json/parse.hpp"
#include "program_fixture.hpp"

namespace {

using korvane::testing::example_text;
using korvane::testing::InProcessProgram;

constexpr std::string_view OPTIONS =
    R"({"thickness":1.6,"outerCopper":1,"innerCopper":0.5,"mask":"green","silk":"white","finish":"hasl-lead-free"})";

std::string board_setup_commands_query(std::string_view process, int layers, std::string_view more = "") {
  return R"({"process":)" + std::string(process) + R"(,"layers":)" + std::to_string(layers) +
         R"(,"options":)" + std::string(OPTIONS) + std::string(more) + "}";
}

struct SetupProgram : InProcessProgram {
  SetupProgram() { korvane::boardsetup::register_board_setup_commands(shell.dispatcher); }
};

std::string quoted(std::string_view sentence) {
  return "\"" + std::string(sentence) + "\"";
}

TEST(BoardSetupCommands, LayerCheckComesBeforeAnyBuild) {
  SetupProgram program;
  auto page = program.connect();
  const std::string id =
      kv_json::parse_json_value(program.invoke(*page, "create_project").body)->find("id")->string();
  auto outputs = program.shell.app->states().get<korvane::exports::Outputs>();
  const std::string klass = R"(,"class":{"id":"a","width":0.2})";
  for (int layers : {0, 3, 5}) {
    const std::string q = board_setup_commands_query("null", layers);
    const std::string iq = board_setup_commands_query("null", layers, klass);
    for (const auto& [command, body] :
         {std::pair{"board_setup", R"({"query":)" + q + "}"},
          std::pair{"board_setup_presets", R"({"id":")" + id + R"(","query":)" + q + "}"},
          std::pair{"board_setup_suggest", R"({"id":")" + id + R"(","query":)" + iq +
                                               R"(,"layer":"F.Cu","size":"width"})"},
          std::pair{"board_setup_impedance", R"({"id":")" + id + R"(","query":)" + iq + "}"}}) {
      auto reply = program.invoke(*page, command, body);
      EXPECT_EQ(reply.status, 400) << command;
      EXPECT_EQ(reply.body, quoted(korvane::boardsetup::LAYER_COUNT_REFUSED)) << command;
    }
  }
  EXPECT_EQ(outputs->builds.size(), 0u);
}

TEST(BoardSetupCommands, ArgumentsRefusedByName) {
  SetupProgram program;
  auto page = program.connect();
  const std::string klass = R"(,"class":{"id":"a","width":0.2,"impedance":50})";
  struct Case {
    std::string command;
    std::string body;
    std::string piece;
  };
  for (const Case& c : {
           Case{"board_setup", R"({"query":7})", "invalid args `query` for command `board_setup`"},
           Case{"board_setup", R"({"query":7})", "struct Query"},
           Case{"board_setup", R"({})", "`query`"},
           Case{"board_setup_suggest",
                R"({"id":"x","query":)" + board_setup_commands_query("null", 2, klass) +
                    R"(,"layer":"F.Silkscreen","size":"width"})",
                "invalid args `layer` for command `board_setup_suggest`: `F.Silkscreen` is not a "
                "copper layer: use F.Cu, In1.Cu, In2.Cu or B.Cu (or top and bottom)"},
           Case{"board_setup_suggest",
                R"({"id":"x","query":)" + board_setup_commands_query("null", 2, klass) +
                    R"(,"layer":"top","size":"PairGap"})",
                "invalid args `size` for command `board_setup_suggest`"},
       }) {
    auto reply = program.invoke(*page, c.command, c.body);
    EXPECT_EQ(reply.status, 400) << c.body;
    EXPECT_NE(reply.body.find(c.piece), std::string::npos) << reply.body;
  }
}

TEST(BoardSetupCommands, ProfileAloneWithoutAProject) {
  SetupProgram program;
  auto page = program.connect();
  auto fabs = program.invoke(*page, "board_setup_fabs");
  ASSERT_EQ(fabs.status, 200);
  EXPECT_TRUE(fabs.body.starts_with(R"([{"id":"jlcpcb","name":"JLCPCB",)")) << fabs.body.substr(0, 80);

  auto view = program.invoke(*page, "board_setup", R"({"query":)" + board_setup_commands_query(R"("acme/2-layer")", 2) + "}");
  ASSERT_EQ(view.status, 200) << view.body;
  EXPECT_TRUE(view.body.starts_with(R"({"process":"generic/2-layer","title":"Generic )"));
  EXPECT_NE(view.body.find(R"("unknown":"acme/2-layer")"), std::string::npos);

  // A project id that names nothing: the presets come from the process's own stack.
  const std::string nobody = "00000000-0000-4000-8000-000000000000";
  auto presets = program.invoke(*page, "board_setup_presets",
                                R"({"id":")" + nobody + R"(","query":)" +
                                    board_setup_commands_query(R"("jlcpcb/2-layer")", 2) + "}");
  ASSERT_EQ(presets.status, 200) << presets.body;
  EXPECT_TRUE(presets.body.starts_with(R"([{"id":"usb2",)"));
  auto unstacked = program.invoke(
      *page, "board_setup_presets",
      R"({"id":"not-an-id","query":{"process":"generic/4-layer","layers":4,"options":{"thickness":1,"outerCopper":1,"innerCopper":0.5,"mask":"green","silk":"white","finish":"enig"}}})");
  EXPECT_EQ(unstacked.status, 400);
  EXPECT_NE(unstacked.body.find("publishes no stack for a 1 mm board with 1 oz copper"),
            std::string::npos)
      << unstacked.body;
}

TEST(BoardSetupCommands, ImpedanceOfTheExampleProject) {
  SetupProgram program;
  auto page = program.connect();
  const std::string id =
      kv_json::parse_json_value(program.invoke(*page, "create_project").body)->find("id")->string();
  auto committed = program.invoke(*page, "commit_edit",
                                  R"({"id":")" + id + R"(","epoch":0,"design":)" + example_text() +
                                      R"(,"label":"Example"})");
  ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 300);

  const std::string klass = R"(,"class":{"id":"led","width":0.25,"nets":["LED"]})";
  auto reply = program.invoke(*page, "board_setup_impedance",
                              R"({"id":")" + id + R"(","query":)" +
                                  board_setup_commands_query(R"("generic/2-layer")", 2, klass) + "}");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const auto report = kv_json::parse_json_value(reply.body).value();
  ASSERT_TRUE(report.is_object() && report.find("layers") && report.find("none")) << reply.body;
  EXPECT_EQ(report.find("id")->string(), "led");
  EXPECT_TRUE(report.find("none")->is_null());
  const auto& rows = report.find("layers")->array();
  ASSERT_EQ(rows.size(), 2u) << reply.body;
  for (const auto& row : rows)
    ASSERT_TRUE(row.find("track") && row.find("track")->is_object()) << reply.body;
  EXPECT_EQ(rows[0].find("layer")->string(), "F.Cu");
  EXPECT_TRUE(rows[0].find("ground")->is_null());
  // The example pours GND on B.Cu: ground beside the LED tracks there.
  EXPECT_EQ(rows[1].find("layer")->string(), "B.Cu");
  EXPECT_FALSE(rows[1].find("ground")->is_null());

  const auto process = *kv_fabs::find_process("generic/2-layer");
  kv_fabs::Options opts{1.6, 1, 0.5, "green", "white", "hasl-lead-free", false};
  const auto stack = korvane::boardsetup::setup_impedance_stack(nullptr, 2, opts, process);
  ASSERT_TRUE(stack);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::optional<double> ground;
    if (!rows[i].find("ground")->is_null()) ground = rows[i].find("ground")->number_as_f64();
    const auto direct = kv_board::trace_impedance(
        stack->stack, {stack->stack.layers[i].layer, 0.25, std::nullopt, ground});
    ASSERT_TRUE(direct);
    EXPECT_EQ(rows[i].find("track")->find("z")->number_as_f64(), std::round(direct->z * 10) / 10);
    EXPECT_EQ(rows[i].find("track")->find("structure")->string(), direct->structure);
  }
  // The build was taken once, through the cache.
  EXPECT_EQ(program.shell.app->states().get<korvane::exports::Outputs>()->builds.size(), 1u);
}

}  // namespace
