#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "brannox-ai/engine/engine.hpp"
#include "brannox-ai/session/session.hpp"
#include "brannox-ai/turn/open.hpp"
#include "fake_agent.hpp"
#include "kv-json/sink.hpp"
#include "kv-process/process.hpp"

namespace brannox_ai::session {
namespace {

using brannox_ai::testing::FakeAgent;
using engine::Engine;
using engine::EngineConfig;
using engine::EngineLimits;
using failure::FailureReason;
using providers::ProviderKind;
using providers::ProviderSetup;
using namespace std::chrono_literals;

using brannox_ai::testing::launcher;

EngineLimits session_quick() {
  EngineLimits l;
  l.check_pause = 10ms;
  l.sign_in_window = 0ms;
  l.mcp_try = 300ms;
  l.open_session = 2s;
  l.detach_failed = 500ms;
  l.stop = 2s;
  return l;
}

TEST(RetryAfter, AStoredPermitEndsTheWaitAtOnce) {
  RetryAfterSlot slot;
  slot.on_switch_request(12.2);
  slot.on_switch_request(2.5);  // two reports leave one permit and the later value
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_retry_after(3s, slot), 3u);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 500ms);
  begin = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_retry_after(200ms, slot), 3u);  // the full limit, then the same value
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 200ms);
  EXPECT_EQ(slot.seconds(), 2.5);  // nothing is cleared
}

TEST(RetryAfter, AReportWakesTheWaiter) {
  RetryAfterSlot slot;
  auto waiting = std::async(std::launch::async, [&] { return wait_retry_after(5s, slot); });
  std::this_thread::sleep_for(100ms);
  const auto begin = std::chrono::steady_clock::now();
  slot.on_switch_request(12.2);
  EXPECT_EQ(waiting.get(), 13u);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
}

TEST(RetryAfter, ValuesThatGiveNoWait) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<std::optional<double>, std::optional<std::uint64_t>> rows[] = {
      {0.0, std::nullopt}, {-3.0, std::nullopt}, {inf, std::nullopt}, {std::nan(""), std::nullopt},
      {std::nullopt, std::nullopt}, {1e30, std::numeric_limits<std::uint64_t>::max()}, {0.001, 1u}, {30.0, 30u},
  };
  for (const auto& [value, wait] : rows) {
    RetryAfterSlot slot;
    slot.on_switch_request(value);
    EXPECT_EQ(wait_retry_after(10ms, slot), wait);
  }
  RetryAfterSlot none;
  EXPECT_EQ(wait_retry_after(std::chrono::milliseconds::max(), *[&] {
              none.on_switch_request(4.0);
              return &none;
            }()),
            4u);
}

ProviderSetup byok() {
  providers::ByokConnection c;
  c.name = "work";
  c.base_url = "https://api.example/v1";
  c.model = "gpt-4o";
  c.effort = "low";
  return providers::byok_setup(c, std::string("sk-SECRET-KEY"));
}

ProviderSetup copilot(std::string model, std::optional<std::string> effort) {
  ProviderSetup s;
  s.model = std::move(model);
  s.effort = std::move(effort);
  s.kind = ProviderKind::Copilot;
  return s;
}

SessionRequest request() {
  SessionRequest r;
  r.session_id = "s1";
  r.working_folder = "/work/p";
  r.tool_names = {"get_design", "mcp:other"};
  r.instructions = "Be brief.";
  return r;
}

TEST(SessionConfig, GoldenCreateAndResume) {
  SessionRequest r = request();
  r.client_name = "korvane";
  EXPECT_EQ(kv_json::to_compact(create_session_config(r, copilot("auto", std::nullopt))),
            R"({"sessionId":"s1","clientName":"korvane","workingDirectory":"/work/p",)"
            R"("systemMessage":{"mode":"customize","sections":{"environment_context":{"action":"remove"}},"content":"Be brief."},)"
            R"("loadRepositoryInstructions":false,"loadUserInstructions":false,"events":{"streaming":true},)"
            R"("tools":{"definitions":[],"availableTools":["custom:get_design","mcp:other"],"builtInTools":false},)"
            R"("mcp":{"servers":{},"disabledServers":[],"oauthTokenStorage":"in-memory"},)"
            R"("state":{"embeddingCacheStorage":"in-memory","skipEmbeddingRetrieval":true,"enableCrossSessionStore":false,"memory":{"enabled":false}},)"
            R"("permissions":{"request":true},"github":{"capi":{"enabled":true}},"inference":{},"model":"auto"})");
  const kv_json::Value resumed = resume_session_config(r, copilot("gpt", "high"), false);
  EXPECT_FALSE(resumed.find("model"));
  EXPECT_EQ(kv_json::to_compact(*resumed.find("inference")), R"({"reasoningEffort":"high"})");
  EXPECT_EQ(resume_session_config(r, copilot("gpt", "high"), true).find("model")->string(), "gpt");
  const kv_json::Value own = resume_session_config(r, byok(), false);
  EXPECT_EQ(own.find("model")->string(), "work/gpt-4o");
  EXPECT_EQ(kv_json::to_compact(*own.find("github")), R"({"capi":{"enabled":false},"useLoggedInUser":false})");
  EXPECT_EQ(kv_json::to_compact(*own.find("inference")),
            R"({"reasoningEffort":"low","providers":[{"name":"work","type":"openai","baseUrl":"https://api.example/v1","apiKey":"sk-SECRET-KEY"}],)"
            R"("models":[{"id":"gpt-4o","provider":"work","wireModel":"gpt-4o","capabilities":{"supports":{"toolCalls":true,"vision":true}}}],"defaultProvider":"work"})");
  r.instructions.reset();
  EXPECT_FALSE(system_message_config(r.instructions).find("content"));
}

TEST(SessionConfig, InferenceKeepsOrClearsTheDefaultProvider) {
  kv_json::Object inference;
  inference.insert("defaultProvider", kv_json::Value("old"));
  inference.insert("reasoningEffort", kv_json::Value("max"));
  const auto kept = apply_inference(copilot("m", std::nullopt), inference, false);
  EXPECT_EQ(kv_json::to_compact(kv_json::Value(kept)), R"({"defaultProvider":"old","reasoningEffort":"max"})");
  const auto cleared = apply_inference(copilot("m", std::nullopt), inference, true);
  EXPECT_EQ(kv_json::to_compact(kv_json::Value(cleared)), R"({"reasoningEffort":"max"})");
}

// The requests of one script after the MCP listing, and the sessions' opening outcome.
struct OpenRow {
  std::string name;
  bool resume;
  ProviderSetup setup;
  std::string steps;  // after mcp.discover
  std::vector<std::string> methods;
  bool ok;
  bool created;
};

constexpr std::string_view SESSION_SIGNED_IN = R"({"expect":"auth.getStatus","result":{"isAuthenticated":true}},
  {"expect":"models.list","result":{"models":[]}},)";
constexpr std::string_view MCP = R"({"expect":"mcp.discover","result":{"servers":[{"name":"b"},{"name":"A"}]}},)";

TEST(SessionOpen, FallbacksAndModelChecks) {
  const std::string update = R"({"expect":"session.options.update","result":{}})";
  const OpenRow rows[] = {
      {"new session", false, byok(), R"({"expect":"session.create","result":{"sessionId":"s1"}},)" + update,
       {"mcp.discover", "session.create", "session.options.update"}, true, true},
      {"resumed own key", true, byok(), R"({"expect":"session.resume","params":{"model":"work/gpt-4o"},"result":{}},)" + update,
       {"mcp.discover", "session.resume", "session.options.update"}, true, false},
      {"not found", true, byok(),
       R"({"expect":"session.resume","error":{"code":-1,"message":"Session NOT FOUND"}},{"expect":"session.create","result":{}},)" + update,
       {"mcp.discover", "session.resume", "session.create", "session.options.update"}, true, true},
      {"client's not found", true, byok(),
       R"({"expect":"session.resume","error":{"code":-32004,"message":"x"}},{"expect":"session.create","result":{}},)" + update,
       {"mcp.discover", "session.resume", "session.create", "session.options.update"}, true, true},
      {"does not exist", true, byok(),
       R"({"expect":"session.resume","error":{"code":-1,"message":"it does not exist"}},{"expect":"session.create","error":{"code":-1,"message":"full"}})",
       {"mcp.discover", "session.resume", "session.create"}, false, false},
      {"no longer registered", true, copilot("gpt", "high"),
       std::string(R"({"expect":"session.resume","error":{"code":-1,"message":"Tool no longer registered"}},)") +
           R"({"expect":"session.resume","params":{"model":"gpt"},"result":{}},)" + update,
       {"auth.getStatus", "models.list", "mcp.discover", "session.resume", "session.resume", "session.options.update"}, true, false},
      {"other failure", true, byok(), R"({"expect":"session.resume","error":{"code":-1,"message":"boom"}})",
       {"mcp.discover", "session.resume"}, false, false},
      {"copilot same model", true, copilot("gpt", "high"),
       R"({"expect":"session.resume","result":{}},)" + update +
           R"(,{"expect":"session.model.getCurrent","result":{"modelId":"gpt","reasoningEffort":"high"}})",
       {"auth.getStatus", "models.list", "mcp.discover", "session.resume", "session.options.update", "session.model.getCurrent"}, true, false},
      {"copilot auto", true, copilot("AUTO", "high"),
       R"({"expect":"session.resume","result":{}},)" + update +
           R"(,{"expect":"session.model.getCurrent","result":{"modelId":"AUTO","reasoningEffort":"low"}})",
       {"auth.getStatus", "models.list", "mcp.discover", "session.resume", "session.options.update", "session.model.getCurrent"}, true, false},
      {"copilot switch", true, copilot("gpt", std::nullopt),
       R"({"expect":"session.resume","result":{}},)" + update +
           R"(,{"expect":"session.model.getCurrent","error":{"code":-1,"message":"x"}},{"expect":"session.model.switchTo","params":{"modelId":"gpt","reasoningEffort":null},"result":{}})",
       {"auth.getStatus", "models.list", "mcp.discover", "session.resume", "session.options.update", "session.model.getCurrent", "session.model.switchTo"}, true, false},
  };
  for (const OpenRow& row : rows) {
    const bool copilot_kind = row.setup.kind == ProviderKind::Copilot;
    FakeAgent fake("{\"steps\":[" + (copilot_kind ? std::string(SESSION_SIGNED_IN) : "") + std::string(MCP) + row.steps + "]}");
    Engine engine(EngineConfig{}, launcher(), session_quick());
    auto ready = engine.session(request(), row.setup, row.resume);
    EXPECT_EQ(ready.has_value(), row.ok) << row.name << (ready ? "" : " " + failure::format_failure(ready.error()));
    if (ready) {
      EXPECT_EQ(ready->created, row.created) << row.name;
      EXPECT_EQ(ready->session.id, "s1");
    }
    engine.stop_runtime();
    EXPECT_EQ(fake.methods(), row.methods) << row.name;
    EXPECT_EQ(fake.text().find("mismatch"), std::string::npos) << row.name << "\n" << fake.text();
  }
}

TEST(SessionOpen, TheSessionRequestCarriesTheEngineNameAndSortedServers) {
  FakeAgent fake(std::string("{\"steps\":[") + std::string(MCP) +
                 R"({"expect":"session.create","params":{"clientName":"korvane","mcp":{"disabledServers":["A","b"]}},"result":{}},
                    {"expect":"session.options.update","params":{"plugins":[],"sessionId":"s1"},"result":{}}]})");
  Engine engine(EngineConfig{}, launcher(), session_quick());
  EXPECT_TRUE(engine.session(request(), byok(), false));
  engine.stop_runtime();
  EXPECT_EQ(fake.text().find("mismatch"), std::string::npos) << fake.text();
  // The options update carries nothing else.
  for (const kv_json::Value& m : fake.received()) {
    if (const kv_json::Value* method = m.find("method"); method && method->string() == "session.options.update") {
      EXPECT_EQ(kv_json::to_compact(*m.find("params")), R"({"plugins":[],"sessionId":"s1"})");
    }
  }
}

TEST(SessionOpen, FailureTable) {
  struct Row {
    std::string name;
    ProviderSetup setup;
    std::string steps;
    FailureReason reason;
    std::string message;
    std::vector<std::string> methods;
  };
  const Row rows[] = {
      {"signed out", copilot("gpt", std::nullopt), R"({"expect":"auth.getStatus","result":{"isAuthenticated":false}})",
       FailureReason::SignIn, "Sign in to GitHub Copilot to design with chat.", {"auth.getStatus"}},
      {"mcp fails", byok(), R"({"expect":"mcp.discover","no_answer":true},{"expect":"mcp.discover","no_answer":true})",
       FailureReason::Other,
       "Korvane couldn't check which MCP servers your Copilot setup would start, so it didn't open the session: its "
       "sessions run without any. Try again.",
       {"mcp.discover", "mcp.discover"}},
      {"open times out", byok(), std::string(MCP) + R"({"expect":"session.create","no_answer":true})", FailureReason::Network,
       "Opening the your AI provider session timed out.", {"mcp.discover", "session.create"}},
      {"open refused", byok(), std::string(MCP) + R"({"expect":"session.create","error":{"code":-1,"message":"HTTP 401 bad key"}})",
       FailureReason::SignIn, "Your AI provider didn't accept the API key. Check it in Settings.", {"mcp.discover", "session.create"}},
      {"update fails", byok(),
       std::string(MCP) + R"({"expect":"session.create","result":{}},{"expect":"session.options.update","error":{"code":-1,"message":"nope"}},{"expect":"session.detach","result":{}})",
       FailureReason::Other, "Your AI provider stopped with an error.",
       {"mcp.discover", "session.create", "session.options.update", "session.detach"}},
      {"model refused", copilot("gpt", "high"),
       std::string(SESSION_SIGNED_IN) + std::string(MCP) +
           R"({"expect":"session.resume","result":{}},{"expect":"session.options.update","result":{}},{"expect":"session.model.getCurrent","result":{"modelId":"other"}},{"expect":"session.model.switchTo","error":{"code":-1,"message":"unknown model"}},{"expect":"session.detach","result":{}})",
       FailureReason::Model, "Could not use the model `gpt`. Choose another model.",
       {"auth.getStatus", "models.list", "mcp.discover", "session.resume", "session.options.update", "session.model.getCurrent",
        "session.model.switchTo", "session.detach"}},
  };
  for (const Row& row : rows) {
    FakeAgent fake("{\"steps\":[" + row.steps + "]}");
    Engine engine(EngineConfig{}, launcher(), session_quick());
    const bool resume = row.name == "model refused";
    auto ready = engine.session(request(), row.setup, resume);
    ASSERT_FALSE(ready) << row.name;
    EXPECT_EQ(ready.error().reason, row.reason) << row.name << ": " << failure::format_failure(ready.error());
    EXPECT_EQ(ready.error().message, row.message) << row.name;
    EXPECT_EQ(engine.generation(), 0u) << row.name;  // none of these stops the runtime
    engine.stop_runtime();
    EXPECT_EQ(fake.methods(), row.methods) << row.name;
  }
}

TEST(SessionOpen, AnOpenLostWithTheProgramStopsTheRuntime) {
  FakeAgent fake(std::string("{\"steps\":[") + std::string(MCP) + R"({"expect":"session.create","exit":2}]})");
  Engine engine(EngineConfig{}, launcher(), session_quick());
  auto ready = engine.session(request(), byok(), false);
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().reason, FailureReason::Network);
  EXPECT_EQ(ready.error().message, "The connection to your AI provider was lost before it finished.");
  EXPECT_EQ(engine.generation(), 1u);
}

TEST(SessionOpen, AKeyIsSentButNeverInAFailure) {
  FakeAgent fake(std::string("{\"steps\":[") + std::string(MCP) +
                 R"({"expect":"session.create","error":{"code":-1,"message":"bad request"}}]})");
  Engine engine(EngineConfig{}, launcher(), session_quick());
  auto ready = engine.session(request(), byok(), false);
  ASSERT_FALSE(ready);
  EXPECT_EQ(failure::format_failure(ready.error()).find("sk-SECRET"), std::string::npos);
  engine.stop_runtime();
  EXPECT_NE(fake.text().find("sk-SECRET-KEY"), std::string::npos);  // it did reach the program
}

// Waits until only the test holds the engine: an opening left behind has ended.
bool released(const std::shared_ptr<Engine>& engine) {
  for (int i = 0; i < 500 && engine.use_count() > 1; ++i) std::this_thread::sleep_for(10ms);
  return engine.use_count() == 1;
}

TEST(SessionOpenOrCancel, OpensOrPassesTheFailureOn) {
  using turn::TurnEnd;
  {
    FakeAgent fake(std::string("{\"steps\":[") + std::string(MCP) +
                   R"({"expect":"session.create","result":{}},{"expect":"session.options.update","result":{}}]})");
    auto engine = std::make_shared<Engine>(EngineConfig{}, launcher(), session_quick());
    auto opened = turn::open_session_or_cancel(engine, request(), byok(), false, [] { return false; });
    ASSERT_EQ(opened.end, TurnEnd::Done);
    ASSERT_TRUE(opened.result && *opened.result);
    EXPECT_TRUE((*opened.result)->created);
    EXPECT_EQ((*opened.result)->session.id, "s1");
    EXPECT_TRUE(released(engine));
    engine->stop_runtime();
    EXPECT_EQ(fake.methods(), (std::vector<std::string>{"mcp.discover", "session.create", "session.options.update"}));
  }
  {
    FakeAgent fake(std::string("{\"steps\":[") + std::string(MCP) +
                   R"({"expect":"session.create","error":{"code":-1,"message":"bad request"}}]})");
    auto engine = std::make_shared<Engine>(EngineConfig{}, launcher(), session_quick());
    auto opened = turn::open_session_or_cancel(engine, request(), byok(), false, {});
    ASSERT_EQ(opened.end, TurnEnd::Done);
    ASSERT_TRUE(opened.result && !*opened.result);
    EXPECT_EQ((*opened.result).error().detail, std::optional<std::string>("Could not open the session: bad request"));
    EXPECT_TRUE(released(engine));
  }
}

TEST(SessionOpenOrCancel, TheCancellationWinsTheRace) {
  using turn::TurnEnd;
  {
    // Already cancelled: the runtime isn't even started.
    FakeAgent fake("{}");
    auto engine = std::make_shared<Engine>(EngineConfig{}, launcher(), session_quick());
    auto opened = turn::open_session_or_cancel(engine, request(), byok(), false, [] { return true; });
    EXPECT_EQ(opened.end, TurnEnd::Cancelled);
    EXPECT_FALSE(opened.result);
    EXPECT_EQ(engine.use_count(), 1);
    EXPECT_EQ(fake.starts(), 0u);
  }
  {
    // The create stalls; the token fires after 100 ms and the caller leaves at once.
    FakeAgent fake(std::string("{\"steps\":[") + std::string(MCP) +
                   R"({"expect":"session.create","delay_ms":1200,"result":{}}]})");
    auto engine = std::make_shared<Engine>(EngineConfig{}, launcher(), session_quick());
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
      std::this_thread::sleep_for(100ms);
      stop = true;
    });
    const auto begin = std::chrono::steady_clock::now();
    auto opened = turn::open_session_or_cancel(engine, request(), byok(), false, [&] { return stop.load(); });
    const auto took = std::chrono::steady_clock::now() - begin;
    canceller.join();
    EXPECT_EQ(opened.end, TurnEnd::Cancelled);
    EXPECT_FALSE(opened.result);
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 700ms);
    // The opening left behind ends by itself and lets go of the engine.
    EXPECT_TRUE(released(engine));
    engine->stop_runtime();
    const auto methods = fake.methods();
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "session.send"), 0);
    EXPECT_EQ(methods.at(1), "session.create");
  }
}

}  // namespace
}  // namespace brannox_ai::session
