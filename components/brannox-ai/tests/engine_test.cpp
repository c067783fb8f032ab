#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "brannox-ai/engine/engine.hpp"
#include "fake_agent.hpp"
#include "kv-process/process.hpp"

namespace brannox_ai::engine {
void PrintTo(const AuthStatus& s, std::ostream* os) {
  *os << write_auth_status(s);
}

namespace {

using brannox_ai::testing::FakeAgent;
using namespace std::chrono_literals;

using brannox_ai::testing::launcher;

EngineLimits quick() {
  EngineLimits l;
  l.status_before_start = 5s;
  l.status_after_start = 5s;
  l.check_pause = 20ms;
  l.sign_in_window = 0ms;
  l.mcp_try = 200ms;
  l.stop = 2s;
  return l;
}

std::size_t count(const std::vector<std::string>& list, std::string_view what) {
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), what));
}

kv_json::Value json_line(const std::string& line) {
  auto v = kv_json::parse_json_value(line);
  EXPECT_TRUE(v) << line;
  return v ? std::move(*v) : kv_json::Value{};
}

TEST(EngineRuntime, TwoCallersAtOnceStartOneProgram) {
  FakeAgent fake(R"({"steps":[{"sleep_ms":100}]})");
  Engine engine(EngineConfig{}, launcher(), quick());
  auto a = std::async(std::launch::async, [&] { return engine.client(); });
  auto b = std::async(std::launch::async, [&] { return engine.client(); });
  auto ca = a.get();
  auto cb = b.get();
  ASSERT_TRUE(ca && cb);
  EXPECT_TRUE(ca->same_program(*cb));
  EXPECT_TRUE(engine.started_at());
  engine.stop_runtime();
  EXPECT_EQ(fake.starts(), 1u);
  EXPECT_EQ(engine.generation(), 1u);
  EXPECT_FALSE(engine.started_at());
  engine.stop_runtime();  // with nothing running, the generation still moves on
  EXPECT_EQ(engine.generation(), 2u);
}

TEST(EngineRuntime, NoProgramOrAFailedStartLeavesNothingBehind) {
  FakeAgent fake("{}");
  Engine engine(EngineConfig{}, launcher(), quick());
  ::unsetenv("KORVANE_AGENT");
  EXPECT_EQ(engine.client().error(), RUNTIME_UNAVAILABLE);
  ::setenv("KORVANE_AGENT", fake.dir().c_str(), 1);  // a folder
  EXPECT_EQ(engine.client().error(), RUNTIME_UNAVAILABLE);
  const auto plain = fake.dir() / "plain";
  std::ofstream(plain) << "not a program";
  ::setenv("KORVANE_AGENT", plain.c_str(), 1);
  EXPECT_EQ(engine.client().error(), RUNTIME_UNAVAILABLE);  // not executable
  const auto broken = fake.dir() / "broken";
  std::ofstream(broken) << "#!/nonexistent/interpreter\n";
  ::chmod(broken.c_str(), 0755);
  ::setenv("KORVANE_AGENT", broken.c_str(), 1);
  auto failed = engine.client();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not start the Copilot runtime: ")) << failed.error();
  EXPECT_FALSE(engine.started_at());
  EXPECT_EQ(engine.generation(), 0u);
  ::setenv("KORVANE_AGENT", fake.program().c_str(), 1);
  EXPECT_TRUE(engine.client());
  engine.stop_runtime();  // waits for the program's end, so its log is complete
  EXPECT_EQ(fake.starts(), 1u);
}

TEST(EngineRuntime, TheLogVariableAndTheEnvironmentAtEachStart) {
  FakeAgent fake("{}");
  ::setenv("TEST_GONE", "x", 1);
  ::setenv("TEST_KEPT", "k", 1);
  EngineConfig config;
  config.log_variable = "TEST_AGENT_LOG";
  config.agent_env = {{"TEST_SET", "1"}, {"TEST_GONE", std::nullopt}, {"TEST_SET", "2"}};
  config.agent_home = "/tmp/agent-home";
  Engine engine(config, launcher(), quick());
  for (const char* level : {"debug", "DEBUG", " debug", "debug "}) {
    ::setenv("TEST_AGENT_LOG", level, 1);
    ASSERT_TRUE(engine.client());
    engine.stop_runtime();
  }
  ::unsetenv("TEST_GONE");
  ::unsetenv("TEST_KEPT");
  ::unsetenv("TEST_AGENT_LOG");
  const auto argv = fake.lines("argv.jsonl");
  ASSERT_EQ(argv.size(), 4u);
  EXPECT_EQ(argv[0], R"(["--stdio","--log-level","debug"])");
  EXPECT_EQ(argv[1], R"(["--stdio"])");
  EXPECT_EQ(argv[2], R"(["--stdio"])");
  EXPECT_EQ(argv[3], R"(["--stdio"])");
  const kv_json::Value start = json_line(fake.lines("starts.jsonl").front());
  const kv_json::Value* env = start.find("env");
  ASSERT_TRUE(env);
  EXPECT_EQ(env->find("TEST_SET")->string(), "2");
  EXPECT_EQ(env->find("TEST_KEPT")->string(), "k");
  EXPECT_FALSE(env->find("TEST_GONE"));
  EXPECT_EQ(env->find("COPILOT_HOME")->string(), "/tmp/agent-home");
}

TEST(EngineRuntime, SignInChildEnvironment) {
  EngineConfig config;
  EXPECT_TRUE(agent_env(config).empty());
  config.agent_home = "/h";
  EXPECT_EQ(agent_env(config), (std::vector<EnvEntry>{{"COPILOT_HOME", "/h"}}));
  config.agent_env = {{"COPILOT_HOME", "/first"}, {"A", std::nullopt}};
  EXPECT_EQ(agent_env(config), (std::vector<EnvEntry>{{"COPILOT_HOME", "/first"}, {"A", std::nullopt}, {"COPILOT_HOME", "/h"}}));
}

TEST(EngineRuntime, AProgramThatExitsDuringTheListingIsStopped) {
  FakeAgent fake(R"({"runs":[{"steps":[{"expect":"models.list","exit":1}]},
                             {"steps":[{"expect":"models.list","result":{"models":[{"id":"m","name":"M"}]}}]}]})");
  Engine engine(EngineConfig{}, launcher(), quick());
  ModelCache cache;
  auto failed = fetch_model_list(engine, cache, false);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not list Copilot models: ")) << failed.error();
  EXPECT_EQ(engine.generation(), 1u);
  EXPECT_FALSE(engine.started_at());
  EXPECT_FALSE(cache.list);
  auto listed = fetch_model_list(engine, cache, false);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);
  EXPECT_EQ(fake.starts(), 2u);
  // The cache outlives a restart; a refresh on the same program gets the client's list.
  engine.stop_runtime();
  EXPECT_EQ(fetch_model_list(engine, cache, false)->size(), 2u);
  EXPECT_EQ(fake.starts(), 2u);
  auto refreshed = fetch_model_list(engine, cache, true);
  ASSERT_TRUE(refreshed);  // the third start plays the last run again
  EXPECT_EQ(fake.starts(), 3u);
  EXPECT_EQ(count(fake.methods(), "models.list"), 3u);
  EXPECT_EQ(fetch_model_list(engine, cache, true)->size(), 2u);
  EXPECT_EQ(count(fake.methods(), "models.list"), 3u);
}

TEST(EngineRuntime, McpDiscoveryTriesTwiceAndSortsByBytes) {
  {
    FakeAgent fake(R"({"steps":[{"expect":"mcp.discover","params":{"workingDirectory":"/w"},
                                 "result":{"servers":[{"name":"alpha"},{"name":"Zeta"},{"name":"beta"}]}}]})");
    Engine engine(EngineConfig{}, launcher(), quick());
    EXPECT_EQ(engine.disabled_mcp_servers("/w"), (std::vector<std::string>{"Zeta", "alpha", "beta"}));
  }
  {
    FakeAgent fake(R"({"steps":[{"expect":"mcp.discover","no_answer":true},
                                {"expect":"mcp.discover","error":{"code":-1,"message":"x"}}]})");
    EngineConfig config;
    config.product_name = "Brand";
    Engine engine(config, launcher(), quick());
    auto failed = engine.disabled_mcp_servers("/w");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "Brand couldn't check which MCP servers your Copilot setup would start, so it didn't open the "
              "session: its sessions run without any. Try again.");
    EXPECT_EQ(count(fake.methods(), "mcp.discover"), 2u);
    EXPECT_EQ(engine.generation(), 0u);  // neither try stops the runtime
  }
}

constexpr std::string_view SIGNED_IN = R"({"expect":"auth.getStatus","result":{"isAuthenticated":true,"login":"ada","host":"github.com","authType":"x"}},
                                          {"expect":"models.list","result":{"models":[]}})";

TEST(EngineStatus, FiveWaitersShareOneCheck) {
  FakeAgent fake(R"({"steps":[{"expect":"auth.getStatus","delay_ms":300,"result":{"isAuthenticated":true,"login":"ada"}},
                              {"expect":"models.list","result":{"models":[]}},
                              {"expect":"auth.getStatus","result":{"isAuthenticated":true,"login":"ada"}},
                              {"expect":"models.list","result":{"models":[]}}]})");
  Engine engine(EngineConfig{}, launcher(), quick());
  auto first = std::async(std::launch::async, [&] { return engine.status(); });
  std::this_thread::sleep_for(100ms);
  std::vector<std::future<AuthStatus>> waiters;
  for (int i = 0; i < 5; ++i) waiters.push_back(std::async(std::launch::async, [&] { return engine.status(); }));
  const AuthStatus want{true, "ada", std::nullopt, std::nullopt, false};
  EXPECT_EQ(first.get(), want);
  for (auto& w : waiters) EXPECT_EQ(w.get(), want);
  EXPECT_EQ(count(fake.methods(), "auth.getStatus"), 1u);
  // A request after the check ended checks again.
  EXPECT_EQ(engine.status(), want);
  EXPECT_EQ(count(fake.methods(), "auth.getStatus"), 2u);
  EXPECT_EQ(write_auth_status(want), R"({"signedIn":true,"login":"ada","host":null,"error":null,"timedOut":false})");
}

TEST(EngineStatus, ThreeGenerationMovesEndTheRepeats) {
  // Every program exits while asked, so each attempt stops the runtime.
  FakeAgent fake(R"({"steps":[{"expect":"auth.getStatus","exit":1}]})");
  Engine engine(EngineConfig{}, launcher(), quick());
  const AuthStatus s = engine.status();
  EXPECT_FALSE(s.signed_in);
  ASSERT_TRUE(s.error);
  EXPECT_TRUE(s.error->starts_with("Could not check the Copilot sign-in: ")) << *s.error;
  EXPECT_EQ(fake.starts(), 6u);  // three checks of two attempts
  EXPECT_EQ(engine.generation(), 6u);
}

TEST(EngineStatus, RetriesAndSentences) {
  struct Row {
    std::string script;
    AuthStatus want;
    std::size_t status_requests;
  };
  const Row rows[] = {
      {R"({"steps":[{"expect":"auth.getStatus","error":{"code":-1,"message":"busy"}},)" + std::string(SIGNED_IN) + "]}",
       {true, "ada", "github.com", std::nullopt, false}, 2},
      {R"({"steps":[{"expect":"auth.getStatus","error":{"code":-1,"message":"one"}},
                    {"expect":"auth.getStatus","error":{"code":-1,"message":"two"}}]})",
       {false, std::nullopt, std::nullopt, "Could not check the Copilot sign-in: two", false}, 2},
      {R"({"steps":[{"expect":"auth.getStatus","result":{"isAuthenticated":true}},
                    {"expect":"models.list","error":{"code":-1,"message":"no"}},
                    {"expect":"auth.getStatus","result":{"isAuthenticated":true}},
                    {"expect":"models.list","error":{"code":-1,"message":"no seat"}}]})",
       {false, std::nullopt, std::nullopt, "Copilot did not confirm access for this account: no seat", false}, 2},
      {R"({"steps":[{"expect":"auth.getStatus","result":{"isAuthenticated":false,"login":"ada"}}]})",
       {false, std::nullopt, std::nullopt, std::string(NOT_SIGNED_IN), false}, 1},
  };
  for (const Row& row : rows) {
    FakeAgent fake(row.script);
    Engine engine(EngineConfig{}, launcher(), quick());
    EXPECT_EQ(engine.status(), row.want) << row.script;
    EXPECT_EQ(count(fake.methods(), "auth.getStatus"), row.status_requests) << row.script;
  }
}

TEST(EngineStatus, AFreshRuntimeIsAskedAgainUntilItsWindowEnds) {
  std::string steps;
  for (int i = 0; i < 40; ++i) steps += R"({"expect":"auth.getStatus","result":{"isAuthenticated":false}},)";
  steps.pop_back();
  FakeAgent fake("{\"steps\":[" + steps + "]}");
  EngineLimits limits = quick();
  limits.sign_in_window = 600ms;
  limits.check_pause = 100ms;
  Engine engine(EngineConfig{}, launcher(), limits);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(engine.status().error, std::string(NOT_SIGNED_IN));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 600ms);
  const std::size_t asked = count(fake.methods(), "auth.getStatus");
  EXPECT_GE(asked, 4u);  // more than the two of other failures
  EXPECT_LE(asked, 8u);
  // Past the window, one attempt.
  EXPECT_EQ(engine.status().error, std::string(NOT_SIGNED_IN));
  EXPECT_EQ(count(fake.methods(), "auth.getStatus"), asked + 1);
}

TEST(EngineStatus, ACheckPastItsLimitGivesTheStoredTimeOutAnswer) {
  FakeAgent fake(R"({"steps":[{"expect":"auth.getStatus","no_answer":true}]})");
  EngineLimits limits = quick();
  limits.status_before_start = 300ms;
  Engine engine(EngineConfig{}, launcher(), limits);
  auto first = std::async(std::launch::async, [&] { return engine.status(); });
  std::this_thread::sleep_for(100ms);
  auto waiter = std::async(std::launch::async, [&] { return engine.status(); });
  const AuthStatus want{false, std::nullopt, std::nullopt, std::string(STATUS_TIMED_OUT), true};
  EXPECT_EQ(first.get(), want);
  EXPECT_EQ(waiter.get(), want);
  EXPECT_EQ(count(fake.methods(), "auth.getStatus"), 1u);
}

TEST(EngineFailures, SessionNotFoundAndNoLongerRegistered) {
  using agent::AgentError;
  using K = AgentError::Kind;
  EXPECT_TRUE(is_session_not_found(AgentError::of(K::SessionNotFound, "s1")));
  EXPECT_TRUE(is_session_not_found(AgentError::of(K::Answer, "Session Not Found")));
  EXPECT_TRUE(is_session_not_found(AgentError::of(K::Answer, "the file does not exist")));
  EXPECT_TRUE(is_session_not_found(AgentError::of(K::Answer, "Does Not Exist")));
  EXPECT_FALSE(is_session_not_found(AgentError::of(K::Answer, "notfound")));
  EXPECT_TRUE(is_no_longer_registered(AgentError::of(K::Answer, "Tool No Longer Registered with the agent")));
  EXPECT_FALSE(is_no_longer_registered(AgentError::of(K::Answer, "not registered")));
}

}  // namespace
}  // namespace brannox_ai::engine
