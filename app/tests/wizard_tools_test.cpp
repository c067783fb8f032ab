#include "copilot/part/wizard_tools.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "copilot/part/proposal_session.hpp"
#include "copilot/part/wizard_texts.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "platform/runtime.hpp"

namespace korvane::part {
namespace {

Runtime& wizard_tools_runtime() {
  static Runtime instance(RuntimeOptions{2, {}});
  return instance;
}

kv_json::Value wizard_tools_json(std::string_view text) { return *kv_json::parse_json_value(text); }

std::vector<std::string> wizard_tools_keys(const kv_json::Object& object) {
  std::vector<std::string> out;
  for (const auto& member : object) out.push_back(member.key);
  return out;
}

struct WizardToolsRig {
  std::shared_ptr<WizardContext> context = std::make_shared<WizardContext>();
  std::vector<std::string> stages;
  WizardToolsRig() {
    context->datasheet_name = "TPS62160.pdf";
    context->text.count = 3;
    context->text.pages = {"Pin Configuration\nVIN 1", "vout ripple", "Package Outline\nQFN"};
    context->status = [this](std::string_view stage, std::string_view text) {
      stages.push_back(std::string(stage) + ": " + std::string(text));
    };
    // A proposal with "bad" doesn't follow the schema; any other is a draft with the
    // errors it lists.
    context->check_proposal = [](const kv_json::Value& arguments) {
      ProposalCheck check;
      const bool parses = arguments.is_object() && !arguments.find("bad");
      check.answer.insert("ok", parses);
      const kv_json::Value* errors = arguments.find("errors");
      check.answer.insert("errors", errors ? *errors : kv_json::Value(kv_json::Array{}));
      if (parses) check.draft = arguments;
      return check;
    };
  }
  WizardToolAnswer call(WizardTool tool, std::string_view arguments) {
    return wizard_tools_runtime().block_on(dispatch_wizard_tool(context, tool, wizard_tools_json(arguments)));
  }
};

TEST(WizardTools, ReadStages) {
  const std::pair<std::string_view, std::string> rows[] = {
      {R"({"pages": [7], "query": "pinout"})", "Reading page 7…"},  // pages win
      {R"({"pages": [5, 3, 4]})", "Reading pages 5, 3 and 4…"},
      {R"({"pages": [2, 9]})", "Reading pages 2 and 9…"},
      {R"({"query": "  pin table  "})", "Looking for “pin table” in the datasheet…"},
      {R"({"query": " \t "})", "Reading the datasheet's outline…"},
      {R"({"pages": []})", "Reading the datasheet's outline…"},
      {"{}", "Reading the datasheet's outline…"},
  };
  for (const auto& [arguments, stage] : rows) {
    auto args = kv_json::from_value<ReadArgs>(wizard_tools_json(arguments));
    ASSERT_TRUE(args) << arguments;
    EXPECT_EQ(wizard_read_stage(*args), stage) << arguments;
  }
  ReadArgs long_query{std::string(100, 'q'), {}};
  EXPECT_EQ(wizard_read_stage(long_query), "Looking for “" + std::string(60, 'q') + "” in the datasheet…");
}

TEST(WizardTools, Reads) {
  WizardToolsRig rig;
  auto first = rig.call(WizardTool::ReadDatasheet, R"({"query": " "})");
  ASSERT_TRUE(first.success);
  EXPECT_TRUE(first.answer.contains("firstPage"));  // a blank query is no query
  const auto order = wizard_tools_keys(first.answer);
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[order.size() - 2], "cite");
  EXPECT_EQ(order.back(), "datasheetReadsLeft");
  EXPECT_EQ(first.answer.find("cite")->string(),
            "Give each pin row and package the `page` it comes from.");
  EXPECT_EQ(first.answer.find("datasheetReadsLeft")->as_u64(), 11u);

  // The reader gets the whole query: its one useful word lies past the first 60 characters.
  auto whole = rig.call(WizardTool::ReadDatasheet,
                        R"({"query": ")" + std::string(70, 'z') + R"( ripple"})");
  ASSERT_TRUE(whole.success);
  ASSERT_EQ(whole.answer.find("matches")->array().size(), 1u);
  EXPECT_EQ(whole.answer.find("matches")->array()[0].find("page")->as_u64(), 2u);

  auto bad = rig.call(WizardTool::ReadDatasheet, R"({"page": 2})");
  EXPECT_FALSE(bad.success);
  EXPECT_TRUE(bad.answer.find("error")->string().starts_with("Invalid read_datasheet arguments: "))
      << bad.answer.find("error")->string();
  EXPECT_EQ(bad.answer.find("datasheetReadsLeft")->as_u64(), 9u);  // still used up

  auto missing = rig.call(WizardTool::ReadDatasheet, R"({"pages": [4]})");
  EXPECT_FALSE(missing.success);
  EXPECT_EQ(kv_json::to_compact(kv_json::Value(missing.answer)),
            R"({"error":"It has pages 1 to 3: there's no page 4.","datasheetReadsLeft":8})");
  EXPECT_EQ(rig.stages.back(), "reading: Reading page 4…");

  for (int i = 0; i < 7; ++i) rig.call(WizardTool::ReadDatasheet, R"({"pages": [1]})");
  auto twelfth = rig.call(WizardTool::ReadDatasheet, R"({"pages": [1]})");
  EXPECT_EQ(twelfth.answer.find("datasheetReadsLeft")->as_u64(), 0u);
  const auto stages = rig.stages.size();
  auto thirteenth = rig.call(WizardTool::ReadDatasheet, R"({"pages": [1]})");
  EXPECT_FALSE(thirteenth.success);
  EXPECT_EQ(kv_json::to_compact(kv_json::Value(thirteenth.answer)),
            R"({"error":"No datasheet reads left. Propose what the pages you read support, and say in `notes` what's unread."})");
  EXPECT_EQ(rig.stages.size(), stages);
  EXPECT_EQ(rig.context->turn.reads_used, 12u);
}

TEST(WizardTools, Proposals) {
  WizardToolsRig rig;
  auto two_errors = rig.call(WizardTool::ProposePart, R"({"name": "A", "errors": [1, 2]})");
  EXPECT_TRUE(two_errors.success);
  EXPECT_EQ(rig.stages, (std::vector<std::string>{"proposing: Writing the part down…",
                                                  "checking: Checking the proposal: 2 errors to fix…"}));
  EXPECT_EQ(wizard_tools_keys(two_errors.answer), (std::vector<std::string>{"ok", "errors", "proposalsLeft"}));
  EXPECT_EQ(two_errors.answer.find("proposalsLeft")->as_u64(), 5u);
  ASSERT_TRUE(rig.context->turn.last_proposal);
  EXPECT_EQ(*rig.context->turn.last_proposal, wizard_tools_json(R"({"name": "A", "errors": [1, 2]})"));

  auto unreadable = rig.call(WizardTool::ProposePart, R"({"bad": true})");
  EXPECT_FALSE(unreadable.success);
  EXPECT_EQ(rig.stages.back(), "checking: Checking the proposal: it doesn't follow the schema yet…");
  EXPECT_EQ(rig.context->turn.last_proposal->find("name")->string(), "A");  // kept

  rig.call(WizardTool::ProposePart, R"({"name": "B", "errors": [1]})");
  EXPECT_EQ(rig.stages.back(), "checking: Checking the proposal: 1 error to fix…");
  rig.call(WizardTool::ProposePart, R"({"name": "C", "errors": "none"})");
  EXPECT_EQ(rig.stages.back(), "checking: Checking the proposal: it can be saved once you've checked it.");
  rig.call(WizardTool::ProposePart, R"({"name": "D"})");
  auto sixth = rig.call(WizardTool::ProposePart, R"({"name": "E"})");
  EXPECT_EQ(sixth.answer.find("proposalsLeft")->as_u64(), 0u);
  const auto stages = rig.stages.size();
  auto seventh = rig.call(WizardTool::ProposePart, R"({"name": "F"})");
  EXPECT_FALSE(seventh.success);
  EXPECT_EQ(kv_json::to_compact(kv_json::Value(seventh.answer)),
            R"({"error":"No proposals left. Finish with a short reply on what the user should check."})");
  EXPECT_EQ(rig.stages.size(), stages);
  EXPECT_EQ(rig.context->turn.last_proposal->find("name")->string(), "E");
}

// Every tool of one proposal answers from the one state: a read and a proposal through
// the client's handlers both count on the rig's turn, and each handler knows its kind.
TEST(WizardTools, ProposalToolsShareOneState) {
  WizardToolsRig rig;
  kv_json::Array definitions = wizard_tool_definitions("TPS62160.pdf", 3);
  definitions.push_back(wizard_tools_json(R"({"name": "draw_board", "description": "x", "parameters": {}})"));
  ProposalTools tools = proposal_tools(wizard_tools_runtime(), definitions, rig.context);
  EXPECT_EQ(tools.names, (std::vector<std::string>{"read_datasheet", "propose_part"}));
  ASSERT_EQ(tools.definitions.size(), 2u);
  EXPECT_EQ(tools.definitions[0], definitions[0]);
  EXPECT_EQ(tools.definitions[1], definitions[1]);
  ASSERT_EQ(tools.handlers.size(), 2u);
  const auto* read = dynamic_cast<const WizardToolHandler*>(tools.handlers.at("read_datasheet").get());
  const auto* propose = dynamic_cast<const WizardToolHandler*>(tools.handlers.at("propose_part").get());
  ASSERT_TRUE(read && propose);
  EXPECT_EQ(read->tool(), WizardTool::ReadDatasheet);
  EXPECT_EQ(propose->tool(), WizardTool::ProposePart);
  EXPECT_EQ(read->context(), rig.context);
  EXPECT_EQ(propose->context(), rig.context);

  brannox_ai::agent::ToolCall call{"s", "c1", "read_datasheet", wizard_tools_json(R"({"pages": [1]})")};
  EXPECT_EQ(tools.handlers.at("read_datasheet")->call(call).result_type, "success");
  call = {"s", "c2", "propose_part", wizard_tools_json(R"({"name": "A"})")};
  EXPECT_EQ(tools.handlers.at("propose_part")->call(call).result_type, "success");
  EXPECT_EQ(rig.context->turn.reads_used, 1u);
  EXPECT_EQ(rig.context->turn.proposals_used, 1u);
  ASSERT_TRUE(rig.context->turn.last_proposal);
  EXPECT_EQ(rig.context->turn.last_proposal->find("name")->string(), "A");
}

TEST(WizardTools, ACancelledTurnCountsNothing) {
  WizardToolsRig rig;
  rig.context->cancel.cancel();
  for (const auto tool : {WizardTool::ReadDatasheet, WizardTool::ProposePart}) {
    auto answer = rig.call(tool, "{}");
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(kv_json::to_compact(kv_json::Value(answer.answer)), R"({"error":"Stopped."})");
  }
  EXPECT_TRUE(rig.stages.empty());
  EXPECT_EQ(rig.context->turn.reads_used, 0u);
  EXPECT_EQ(rig.context->turn.proposals_used, 0u);
}

}  // namespace
}  // namespace korvane::part
