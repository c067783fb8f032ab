#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "brannox-ai/agent/client.hpp"
#include "fake_agent.hpp"
#include "kv-json/sink.hpp"
#include "kv-process/process.hpp"

namespace brannox_ai::agent {
namespace {

using brannox_ai::testing::FakeAgent;
using namespace std::chrono_literals;

kv_json::Value object(std::string_view text) {
  auto v = kv_json::parse_json_value(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : kv_json::Value{};
}

using brannox_ai::testing::launcher;

AgentClient start(const FakeAgent& fake) {
  StartOptions options;
  options.program = fake.program();
  options.env = brannox_ai::testing::this_environment();
  auto client = AgentClient::start(launcher(), options);
  EXPECT_TRUE(client);
  return std::move(*client);
}

std::optional<std::chrono::steady_clock::time_point> agent_client_in(std::chrono::milliseconds ms) {
  return std::chrono::steady_clock::now() + ms;
}

TEST(AgentClient, AnswersErrorsAndTheSessionNotFoundCode) {
  FakeAgent fake(R"({"steps":[
    {"expect":"auth.getStatus","result":{"isAuthenticated":true}},
    {"expect":"session.resume","params":{"sessionId":"s1"},"error":{"code":-32004,"message":"no s1"}},
    {"expect":"session.send","error":{"code":-1,"message":"HTTP 429 busy"}}]})");
  AgentClient client = start(fake);
  auto status = client.call("auth.getStatus", object("{}"));
  ASSERT_TRUE(status) << status.error().display();
  EXPECT_EQ(*status, object(R"({"isAuthenticated":true})"));
  auto resumed = client.call("session.resume", object(R"({"sessionId":"s1"})"));
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error().kind, AgentError::Kind::SessionNotFound);
  auto sent = client.call("session.send", object(R"({"sessionId":"s1","prompt":"hi"})"));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, AgentError::Kind::Answer);
  EXPECT_EQ(sent.error().display(), "HTTP 429 busy");
  EXPECT_FALSE(sent.error().lost());
  EXPECT_TRUE(client.stop(5s));
  EXPECT_EQ(fake.methods(), (std::vector<std::string>{"auth.getStatus", "session.resume", "session.send"}));
}

TEST(AgentClient, TheProgramExitingCancelsWaitingRequests) {
  FakeAgent fake(R"({"stderr":"warming up\n","steps":[{"expect":"models.list","delay_ms":50,"exit":3}]})");
  AgentClient client = start(fake);
  auto sub = client.subscribe("s");
  auto listed = client.list_models();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, AgentError::Kind::Exited);
  EXPECT_TRUE(listed.error().lost());
  EXPECT_EQ(sub->next(agent_client_in(2s)).kind, SubscriptionItem::Kind::Closed);
  EXPECT_FALSE(client.running());
  auto after = client.call("models.list", object("{}"));
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().lost());
  client.stop(1s);
  // The error stream is drained on a thread of its own.
  for (int i = 0; i < 200 && client.error_output().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(client.error_output(), "warming up\n");
}

TEST(AgentClient, ABrokenFrameIsALostConnection) {
  FakeAgent fake(R"({"steps":[{"expect":"models.list","no_answer":true},
                              {"stdout":"Content-Length: nope\r\n\r\n{}"},{"sleep_ms":5000}]})");
  AgentClient client = start(fake);
  auto listed = client.call("models.list", object("{}"));
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, AgentError::Kind::Io);
  EXPECT_NE(listed.error().display().find("protocol"), std::string::npos);
  EXPECT_FALSE(client.running());
}

TEST(AgentClient, ALateAnswerAfterTheLimitIsDropped) {
  FakeAgent fake(R"({"steps":[{"expect":"mcp.discover","delay_ms":400,"result":{"servers":[]}},
                              {"expect":"mcp.discover","result":{"servers":[{"name":"z"}]}}]})");
  AgentClient client = start(fake);
  EXPECT_FALSE(client.call_within("mcp.discover", object("{}"), 100ms));
  auto second = client.call_within("mcp.discover", object("{}"), 5s);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(**second, object(R"({"servers":[{"name":"z"}]})"));
}

TEST(AgentClient, TheModelListIsAskedOncePerProgram) {
  FakeAgent fake(R"({"steps":[{"expect":"models.list","result":{"models":[{"id":"a"}]}}]})");
  AgentClient client = start(fake);
  ASSERT_TRUE(client.list_models());
  auto again = client.list_models();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 1u);
  client.stop(5s);
  EXPECT_EQ(fake.methods(), std::vector<std::string>{"models.list"});
}

class EchoTool final : public ToolHandler {
 public:
  std::atomic<int> calls{0};
  ToolResult call(const ToolCall& call) override {
    ++calls;
    ToolResult r;
    r.text_result_for_llm = "echo " + kv_json::to_compact(call.arguments) + " " + call.call_id;
    ToolPicture p{"AAAA", "image/png", "image", "a view"};
    r.pictures.push_back(p);
    return r;
  }
};

TEST(AgentClient, RequestsFromTheProgramAreAnswered) {
  FakeAgent fake(R"({"steps":[
    {"expect":"session.create","result":{"sessionId":"s1"}},
    {"request":"tool.call","params":{"sessionId":"s1","toolCallId":"c1","toolName":"echo","arguments":{"x":1}}},
    {"request":"tool.call","params":{"sessionId":"s1","toolCallId":"c2","toolName":"nope","arguments":{}}},
    {"request":"permission.request","params":{"sessionId":"s1","kind":"shell"}},
    {"request":"autoModeSwitch.request","params":{"sessionId":"s1","errorCode":"rate_limited","retryAfterSeconds":2.5}},
    {"request":"provider.token","params":{"sessionId":"s1","provider":"brannox"}},
    {"request":"provider.token","params":{"sessionId":"s2","provider":"brannox"}},
    {"request":"session.unknown","params":{}},
    {"event":{"sessionId":"s1","type":"done","data":{}}}]})");
  AgentClient client = start(fake);
  auto tool = std::make_shared<EchoTool>();
  std::atomic<int> switches{0};
  std::optional<double> seconds;
  SessionHandlers handlers;
  handlers.tools.emplace("echo", tool);
  handlers.on_switch_request = [&](const SwitchRequest& r) {
    seconds = r.retry_after_seconds;
    ++switches;
  };
  handlers.token = [](std::string_view provider) -> std::expected<std::string, std::string> {
    return "tok-" + std::string(provider);
  };
  client.set_handlers("s1", handlers);
  auto sub = client.subscribe("s1");
  ASSERT_TRUE(client.call("session.create", object("{}")));
  auto item = sub->next(agent_client_in(5s));
  ASSERT_EQ(item.kind, SubscriptionItem::Kind::Event);
  EXPECT_EQ(item.event.type, "done");
  client.stop(5s);
  EXPECT_EQ(tool->calls, 1);
  EXPECT_EQ(switches, 1);
  EXPECT_EQ(seconds, 2.5);
  const auto received = fake.received();
  std::vector<std::string> answers;
  for (const auto& m : received) {
    if (m.find("result") || m.find("error")) answers.push_back(kv_json::to_compact(m));
  }
  ASSERT_EQ(answers.size(), 7u);
  EXPECT_EQ(answers[0],
            R"({"jsonrpc":"2.0","id":1000,"result":{"textResultForLlm":"echo {\"x\":1} c1","resultType":"success","pictures":[{"data":"AAAA","mimeType":"image/png","type":"image","description":"a view"}]}})");
  EXPECT_EQ(answers[1],
            R"({"jsonrpc":"2.0","id":1001,"result":{"textResultForLlm":"The tool nope is not available.","resultType":"failure","error":"The tool nope is not available."}})");
  EXPECT_EQ(answers[2], R"({"jsonrpc":"2.0","id":1002,"result":{"kind":"user-not-available"}})");
  EXPECT_EQ(answers[3], R"({"jsonrpc":"2.0","id":1003,"result":{"response":"no"}})");
  EXPECT_EQ(answers[4], R"({"jsonrpc":"2.0","id":1004,"result":{"token":"tok-brannox"}})");
  EXPECT_EQ(answers[5],
            R"({"jsonrpc":"2.0","id":1005,"error":{"code":-32000,"message":"This session has no token source."}})");
  EXPECT_EQ(answers[6],
            R"({"jsonrpc":"2.0","id":1006,"error":{"code":-32601,"message":"Korvane doesn't answer session.unknown."}})");
}

TEST(AgentClient, ASubscriberThatFallsBehindIsToldOnce) {
  std::string steps;
  const std::size_t total = SUBSCRIBER_QUEUE + 10;
  for (std::size_t i = 0; i < total; ++i) {
    steps += R"({"event":{"sessionId":"s","type":"t","data":{"n":)" + std::to_string(i) + "}}},";
  }
  steps += R"({"event":{"sessionId":"other","type":"t","data":{}}},{"event":{"sessionId":"s","type":"session.idle","data":{}}},{"expect":"ping","result":{}})";
  FakeAgent fake("{\"steps\":[" + steps + "]}");
  AgentClient client = start(fake);
  auto sub = client.subscribe("s");
  ASSERT_TRUE(client.call("ping", object("{}")));  // every event has been read by now
  std::size_t events = 0;
  for (;;) {
    auto item = sub->next(agent_client_in(2s));
    if (item.kind != SubscriptionItem::Kind::Event) {
      EXPECT_EQ(item.kind, SubscriptionItem::Kind::Lost);
      break;
    }
    if (events < SUBSCRIBER_QUEUE) {
      EXPECT_EQ(item.event.data.find("n")->as_u64(), events);
    } else {
      EXPECT_EQ(item.event.type, "session.idle");
    }
    ++events;
  }
  EXPECT_EQ(events, SUBSCRIBER_QUEUE + 1);  // the idle event is kept past the bound
  EXPECT_EQ(sub->next(agent_client_in(50ms)).kind, SubscriptionItem::Kind::TimedOut);
  client.stop(5s);
  EXPECT_EQ(sub->next(agent_client_in(2s)).kind, SubscriptionItem::Kind::Closed);
}

TEST(AgentClient, AProgramThatCannotStartIsAStartFailure) {
  StartOptions options;
  options.program = "/nonexistent/agent";
  auto client = AgentClient::start(launcher(), options);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().kind, AgentError::Kind::Start);
}

}  // namespace
}  // namespace brannox_ai::agent
