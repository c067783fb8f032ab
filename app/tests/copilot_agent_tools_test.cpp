// The assistant's tools through the agent client: the stand-in agent calls get_design,
// then build_design with a change that adds a part, through the turn's handlers.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "../../components/brannox-ai/tests/fake_agent.hpp"
#include "brannox-ai/agent/client.hpp"
#include "copilot/tools/dispatch.hpp"
#include "example_design.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "store/project_store.hpp"
#include "temp_dir.hpp"

#ifdef FAKE_AGENT_PATH

namespace korvane {
namespace {

using namespace std::chrono_literals;
using brannox_ai::testing::FakeAgent;

TEST(CopilotAgentTools, GetDesignThenBuildThroughTheAgent) {
  FakeAgent fake(R"({"steps":[
    {"expect":"session.create","result":{"sessionId":"s1"}},
    {"request":"tool.call","params":{"sessionId":"s1","toolCallId":"c1","toolName":"get_design","arguments":{}}},
    {"request":"tool.call","params":{"sessionId":"s1","toolCallId":"c2","toolName":"build_design",
      "arguments":{"changes":{"parts":[{"id":"r2","part":"resistor","value":"10k","package":"0603"}]},
                   "note":"add a pull-up"}}},
    {"event":{"sessionId":"s1","type":"done","data":{}}}]})");
  brannox_ai::agent::StartOptions options;
  options.program = fake.program();
  options.env = brannox_ai::testing::this_environment();
  auto client = brannox_ai::agent::AgentClient::start(brannox_ai::testing::launcher(), options);
  ASSERT_TRUE(client);

  Runtime runtime(RuntimeOptions{2, {}});
  testing::TempDir dir;
  const SharedLibrary library =
      load_library_state(dir.path() / "library", std::make_shared<KicadLibraries>());
  auto value = kv_json::parse_json_value(testing::example_text());
  ASSERT_TRUE(value);
  auto design = design_from_value(*value);
  ASSERT_TRUE(design);
  auto build_context = BuildContext::detached();
  auto start = DesignBuild::build(*design, {library, nullptr}, *build_context, false, {});
  ASSERT_TRUE(start);
  auto context = std::make_shared<ToolContext>(runtime, std::move(*start),
                                               BuildLibrary{library, nullptr}, build_context);
  std::vector<std::string> lines;
  std::vector<std::uint64_t> builds;
  context->status = [&](std::string_view kind, std::string_view text) {
    lines.push_back(std::string(kind) + " " + std::string(text));
  };
  context->builds = [&](const DesignBuild&, std::uint64_t n) { builds.push_back(n); };

  brannox_ai::agent::SessionHandlers handlers;
  for (auto& tool : chat_tools(context)) handlers.tools.emplace(tool.name, tool.handler);
  client->set_handlers("s1", handlers);
  auto events = client->subscribe("s1");
  ASSERT_TRUE(client->call("session.create", kv_json::Value(kv_json::Object{})));
  auto item = events->next(std::chrono::steady_clock::now() + 60s);
  ASSERT_EQ(item.kind, brannox_ai::agent::SubscriptionItem::Kind::Event);
  client->drop_handlers("s1");
  client->stop(5s);

  std::vector<kv_json::Value> results;
  for (const auto& m : fake.received()) {
    if (const auto* result = m.find("result");
        result && result->is_object() && result->object().contains("textResultForLlm")) {
      results.push_back(*result);
    }
  }
  ASSERT_EQ(results.size(), 2u);
  for (const auto& result : results) {
    EXPECT_EQ(*result.find("resultType"), kv_json::Value("success"));
    auto answer = kv_json::parse_json_value(result.find("textResultForLlm")->string());
    ASSERT_TRUE(answer && answer->is_object());
  }
  auto built = kv_json::parse_json_value(results[1].find("textResultForLlm")->string());
  EXPECT_EQ(*built->find("build"), kv_json::Value(1));
  EXPECT_EQ(lines, (std::vector<std::string>{"status Reading the current design\u2026",
                                             "build Build 1: add a pull-up"}));
  EXPECT_EQ(builds, std::vector<std::uint64_t>{1});
  EXPECT_EQ(context->state.design.parts.back().id, "r2");
}

}  // namespace
}  // namespace korvane

#endif
