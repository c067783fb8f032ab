#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "brannox-ai/account/credentials.hpp"
#include "brannox-ai/account/key_store.hpp"
#include "brannox-ai/engine/start.hpp"
#include "brannox-ai/github/pump.hpp"
#include "fake_agent.hpp"
#include "kv-json/sink.hpp"
#include "kv-process/process.hpp"

namespace brannox_ai::engine {
namespace {

using brannox_ai::testing::FakeAgent;
using namespace std::chrono_literals;

using brannox_ai::testing::launcher;

EngineLimits start_quick() {
  EngineLimits l;
  l.check_pause = 10ms;
  l.sign_in_window = 0ms;
  l.mcp_try = 300ms;
  l.warm_up_create = 300ms;
  l.warm_up_detach = 300ms;
  l.warm_up_delete = 300ms;
  l.stop = 2s;
  return l;
}

constexpr std::string_view START_MCP = R"({"expect":"mcp.discover","result":{"servers":[]}})";

const kv_json::Value* params_of(const std::vector<kv_json::Value>& received, std::string_view method) {
  for (const kv_json::Value& m : received) {
    if (const kv_json::Value* name = m.find("method"); name && name->string() == method) return m.find("params");
  }
  return nullptr;
}

TEST(EngineStart, TheWarmUpSessionIsDeletedAfterACreateTimeOut) {
  FakeAgent fake("{\"steps\":[" + std::string(START_MCP) + R"(,{"expect":"session.create","no_answer":true},
                                                          {"expect":"session.delete","result":{}}]})");
  Engine engine(EngineConfig{}, launcher(), start_quick());
  engine.warm_up("/tmp/agent-work");
  EXPECT_TRUE(engine.started_at());  // the runtime stays
  engine.stop_runtime();
  EXPECT_EQ(fake.methods(), (std::vector<std::string>{"mcp.discover", "session.create", "session.delete"}));
  const auto received = fake.received();
  const kv_json::Value* create = params_of(received, "session.create");
  ASSERT_TRUE(create);
  const std::string id = create->find("sessionId")->string();
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << id;
  EXPECT_EQ(params_of(received, "session.delete")->find("sessionId")->string(), id);
  EXPECT_EQ(create->find("model")->string(), "local/warm-up");
  EXPECT_EQ(create->find("clientName")->string(), "korvane");
  EXPECT_EQ(kv_json::to_compact(*create->find("inference")->find("providers")),
            R"([{"name":"local","type":"openai","baseUrl":"http://127.0.0.1:9/v1"}])");
}

TEST(EngineStart, ACreatedWarmUpSessionIsDetachedThenDeleted) {
  FakeAgent fake("{\"steps\":[" + std::string(START_MCP) + R"(,{"expect":"session.create","result":{}},
      {"expect":"session.detach","result":{}},{"expect":"session.delete","error":{"code":-1,"message":"x"}}]})");
  Engine engine(EngineConfig{}, launcher(), start_quick());
  engine.warm_up("/tmp/agent-work");
  engine.stop_runtime();
  EXPECT_EQ(fake.methods(), (std::vector<std::string>{"mcp.discover", "session.create", "session.detach", "session.delete"}));
}

struct DataDir {
  std::filesystem::path path;
  DataDir() {
    char pattern[] = "/tmp/brannox-data-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~DataDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

TEST(EngineStart, TheSettingDecidesWhetherToWarmUp) {
  DataDir data;
  {
    FakeAgent fake(R"({"steps":[{"expect":"auth.getStatus","result":{"isAuthenticated":false}}]})");
    Engine engine(EngineConfig{}, launcher(), start_quick());
    start_engine(engine, providers::CopilotProvider{}, data.path, nullptr);
    EXPECT_TRUE(engine.started_at());  // the check's runtime stays running
    engine.stop_runtime();
    EXPECT_EQ(fake.methods(), std::vector<std::string>{"auth.getStatus"});
  }
  {
    FakeAgent fake("{}");
    account::AccountConfig config;
    config.api_url = "https://api.example";
    auto store = std::make_shared<account::CredentialStore>(std::make_shared<account::MemoryKeyStore>());
    account::AccountClient client(config, store, nullptr, [] { return std::int64_t{0}; });
    Engine engine(EngineConfig{}, launcher(), start_quick());
    start_engine(engine, providers::BrannoxProvider{}, data.path, &client);
    EXPECT_FALSE(engine.started_at());
    EXPECT_EQ(fake.starts(), 0u);
  }
  {
    FakeAgent fake("{\"steps\":[" + std::string(START_MCP) + R"(,{"expect":"session.create","result":{}}]})");
    Engine engine(EngineConfig{}, launcher(), start_quick());
    start_engine(engine, providers::ByokConnection{}, data.path, nullptr);
    engine.stop_runtime();
    EXPECT_TRUE(std::filesystem::is_directory(data.path / "agent-work"));
    EXPECT_EQ(fake.methods(), (std::vector<std::string>{"mcp.discover", "session.create", "session.detach", "session.delete"}));
  }
}

TEST(SignInPump, ReadsAreDecodedOneByOne) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string output(2047, 'a');
  output += "\xC3\xA9";  // é split across the first two reads
  output += std::string(5000 - output.size(), 'b');
  ASSERT_EQ(::write(fds[1], output.data(), output.size()), static_cast<ssize_t>(output.size()));
  ::close(fds[1]);
  auto channel = github::TextChannel::make();
  github::pump_sign_in_output(kv_process::UniqueFd(fds[0]), std::make_unique<github::TextChannel::Sender>(channel));
  std::vector<std::string> texts;
  while (auto text = channel->receive()) texts.push_back(*text);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], std::string(2047, 'a') + "\xEF\xBF\xBD");
  EXPECT_TRUE(texts[1].starts_with("\xEF\xBF\xBD" "b"));
  EXPECT_EQ(texts[2].size(), 904u);
  EXPECT_EQ(github::login_code_payload({"https://github.com/login/device", "ABCD-1234"}),
            R"({"url":"https://github.com/login/device","code":"ABCD-1234"})");
}

TEST(SignInPump, AnEmptyStreamSendsNothingAndAClosedChannelStopsThePump) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  auto channel = github::TextChannel::make();
  github::pump_sign_in_output(kv_process::UniqueFd(fds[0]), std::make_unique<github::TextChannel::Sender>(channel));
  EXPECT_FALSE(channel->receive());

  ASSERT_EQ(::pipe(fds), 0);
  auto closed = github::TextChannel::make();
  closed->close();
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  // The pump ends after its first read although the stream stays open.
  github::pump_sign_in_output(kv_process::UniqueFd(fds[0]), std::make_unique<github::TextChannel::Sender>(closed));
  ::close(fds[1]);
  EXPECT_FALSE(closed->receive());
}

}  // namespace
}  // namespace brannox_ai::engine
