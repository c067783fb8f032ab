#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "brannox-ai/turn/context.hpp"
#include "brannox-ai/turn/events.hpp"
#include "brannox-ai/turn/turn.hpp"
#include "fake_agent.hpp"
#include "kv-json/parse.hpp"
#include "kv-process/process.hpp"

namespace brannox_ai::turn {
namespace {

using brannox_ai::testing::FakeAgent;
using failure::FailureReason;
using namespace std::chrono_literals;

using brannox_ai::testing::launcher;

kv_json::Value turn_json(std::string_view text) {
  auto v = kv_json::parse_json_value(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : kv_json::Value{};
}

TEST(SessionEvents, ClassifyTable) {
  using K = AgentEvent::Kind;
  struct Row {
    std::string_view type, data;
    K kind;
    std::int64_t number = 0;
  };
  const Row rows[] = {
      {"session.idle", "{}", K::Idle},
      {"session.error", R"({"errorType":"model_call"})", K::ModelCallError},
      {"session.error", R"({"errorType":"quota"})", K::SessionError},
      {"session.error", "{}", K::SessionError},
      {"assistant.usage", R"({"outputTokens":1200})", K::Usage, 1200},
      {"assistant.usage", R"({"outputTokens":12.5})", K::Usage, 0},
      {"assistant.usage", R"({"outputTokens":"1200"})", K::Usage, 0},
      {"assistant.usage", R"({"outputTokens":-3})", K::Usage, -3},
      {"assistant.usage", R"({"outputTokens":9223372036854775808})", K::Usage, 0},
      {"session.usage_record", R"({"usage":{"outputTokens":900}})", K::Usage, 900},
      {"session.usage_record", R"({"outputTokens":900})", K::Usage, 0},
      {"assistant.streaming_delta", R"({"totalResponseSizeBytes":18446744073709551615})", K::Other},
      {"assistant.streaming_delta", R"({"totalResponseSizeBytes":4096})", K::Streaming, 4096},
      {"assistant.message_delta", R"({"messageId":"m"})", K::Other},
      {"assistant.reasoning_delta", R"({"deltaContent":""})", K::Reasoning},
      {"assistant.tool_call_delta", R"({"inputDelta":"abc"})", K::ToolInput},
      {"assistant.tool_call_delta", R"({"inputDelta":3})", K::ToolInput},
      {"assistant.turn_start", "{}", K::TurnStart},
      {"assistant.turn_end", "{}", K::TurnEnd},
      {"tool.execution_start", "{}", K::ToolStart},
      {"Session.Idle", "{}", K::Other},
      {"session.idle ", "{}", K::Other},
  };
  for (const Row& row : rows) {
    const kv_json::Value data = turn_json(row.data);
    const AgentEvent e = classify_event(row.type, data);
    EXPECT_EQ(e.kind, row.kind) << row.type << " " << row.data;
    EXPECT_EQ(e.number, row.number) << row.type << " " << row.data;
  }
  const kv_json::Value spaces = turn_json(R"({"content":"   ","toolRequests":[{}]})");
  const AgentEvent blank = classify_event("assistant.message", spaces);
  EXPECT_FALSE(blank.has_text);
  EXPECT_TRUE(blank.has_tool_requests);
  const kv_json::Value word = turn_json(R"({"content":" hi ","toolRequests":[]})");
  const AgentEvent padded = classify_event("assistant.message", word);
  EXPECT_EQ(padded.text, " hi ");
  EXPECT_FALSE(padded.has_tool_requests);
  const kv_json::Value delta = turn_json(R"({"deltaContent":"x"})");
  EXPECT_FALSE(classify_event("assistant.message_delta", delta).message_id);
  const kv_json::Value input = turn_json(R"({"inputDelta":"abc"})");
  EXPECT_EQ(classify_event("assistant.tool_call_delta", input).input_bytes, 3u);
  std::int64_t counter = 5000;
  raise_to(counter, 3000);
  EXPECT_EQ(counter, 5000);
  raise_to(counter, 7000);
  EXPECT_EQ(counter, 7000);
}

TEST(MessageContext, SelectionChangesAndDatasheets) {
  const std::vector<std::string> repeated = {"R1", "R1", "U2"};
  const SelectionIds two = selection_ids(repeated);
  EXPECT_EQ(two.ids, (std::vector<std::string>{"R1", "U2"}));
  EXPECT_EQ(two.left_out, 0u);
  std::vector<std::string> many;
  for (int i = 0; i < 30; ++i) many.push_back("R" + std::to_string(i));
  many.push_back("R3");
  const SelectionIds cut = selection_ids(many);
  EXPECT_EQ(cut.ids.size(), 24u);
  EXPECT_EQ(cut.left_out, 6u);
  EXPECT_EQ(*selection_context(std::vector<std::string>{"- R1 (10k)"}, 6),
            "[Selected in the editor: \"this\", \"it\" and \"the selected part(s)\" mean these (get_design lists them as "
            "`selection`):\n- R1 (10k)\n- and 6 more]");
  EXPECT_FALSE(selection_context({}, 0));

  std::vector<std::string> labels;
  for (int i = 1; i <= 13; ++i) labels.push_back("Change " + std::to_string(i) + (i == 13 ? "..." : ""));
  EXPECT_EQ(*changes_context(labels),
            "[Since your last reply the user changed the design directly (13 changes, the latest 12 listed): Change 2, "
            "Change 3, Change 4, Change 5, Change 6, Change 7, Change 8, Change 9, Change 10, Change 11, Change 12, "
            "Change 13. Call get_design for the current state.]");
  labels.erase(labels.begin());
  EXPECT_EQ(changes_context(labels)->find("changes, the latest"), std::string::npos);
  EXPECT_EQ(*changes_context(std::vector<std::string>{"..."}),
            "[Since your last reply the user changed the design directly: . Call get_design for the current state.]");
  EXPECT_FALSE(changes_context({}));

  const AttachedDatasheet sheets[] = {{"a1", "LM358", 1, 99'999}, {"a2", "Big", 40, 100'000}, {"a3", "None", {}, 2'500'000}};
  EXPECT_EQ(describe_datasheet(sheets[0]), "\"LM358\": id a1, 1 page, 100 KB");
  EXPECT_EQ(describe_datasheet(sheets[1]), "\"Big\": id a2, 40 pages, 0.1 MB");
  EXPECT_EQ(describe_datasheet(sheets[2]), "\"None\": id a3, 2.5 MB");
  EXPECT_EQ(*datasheet_context(std::span(sheets, 1)),
            "[Datasheets attached to this message, stored with the project:\n- \"LM358\": id a1, 1 page, 100 KB: use "
            "read_datasheet with asset=\"a1\" to read it]");
  EXPECT_EQ(pictures_unsupported_message("Fast", true),
            "Brannox AI's Fast tier doesn't read pictures. Choose a tier that does, or send the message without them.");
  EXPECT_EQ(pictures_unsupported_message("gpt-x", false),
            "The model `gpt-x` doesn't read pictures. Choose a model that does, or send the message without them.");
  const std::optional<std::string> none, some = "[s]";
  EXPECT_EQ(message_with_context("hi", {&none, &none}), "hi");
  EXPECT_EQ(message_with_context("hi", {&some, &none, &some}), "hi\n\n[s]\n\n[s]");
}

TEST(TurnThrottle, InclusivePeriod) {
  Instant t{};
  EmitThrottle throttle([&] { return t; }, 350ms);
  EXPECT_TRUE(throttle.allow("thinking"));
  t += 350ms;
  EXPECT_FALSE(throttle.allow("thinking"));
  EXPECT_TRUE(throttle.allow("bytes"));
  t += 1ms;
  EXPECT_TRUE(throttle.allow("thinking"));  // 351 ms after the last emission
}

struct Recorded {
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> events;
  ProgressSink sink() {
    return [this](std::string_view k, std::string_view t) {
      std::lock_guard g(lock);
      events.emplace_back(std::string(k), std::string(t));
    };
  }
};

// Runs one turn against the script's events after an accepted send.
struct TurnRun {
  std::unique_ptr<FakeAgent> fake;
  std::optional<agent::AgentClient> client;
  session::AgentSession session;
  providers::ProviderSetup setup;
  Recorded recorded;
  std::atomic<bool> sent{false};
  std::shared_ptr<session::RetryAfterSlot> slot = std::make_shared<session::RetryAfterSlot>();
  TurnInputs inputs;

  explicit TurnRun(const std::string& events, std::string_view send = R"({"expect":"session.send","result":{}})",
                   providers::ProviderKind kind = providers::ProviderKind::Copilot)
      : fake(std::make_unique<FakeAgent>(std::string("{\"steps\":[") + std::string(send) + (events.empty() ? "" : ",") +
                                         events + "]}")),
        client(start()),
        session{*client, "s1"} {
    setup.kind = kind;
    setup.model = "m";
    agent::SessionHandlers h;
    auto s = slot;
    h.on_switch_request = [s](const agent::SwitchRequest& r) { s->on_switch_request(r.retry_after_seconds); };
    client->set_handlers("s1", h);
    inputs.session = &session;
    inputs.message = "hello";
    inputs.setup = &setup;
    inputs.sink = recorded.sink();
    inputs.sent = &sent;
    inputs.retry_after = slot;
    inputs.retry_after_wait = 3s;
    inputs.deadline = std::chrono::steady_clock::now() + 20s;
  }
  agent::AgentClient start() {
    agent::StartOptions o;
    o.program = fake->program();
    o.env = brannox_ai::testing::this_environment();
    return *agent::AgentClient::start(launcher(), o);
  }
  TurnOutcome<std::string> run() { return run_turn(inputs); }
};

std::string event(std::string_view type, std::string_view data, std::string_view extra = "") {
  return std::string(R"({"event":{"sessionId":"s1",)") + std::string(extra) + R"("type":")" + std::string(type) +
         R"(","data":)" + std::string(data) + "}}";
}

using Emitted = std::vector<std::pair<std::string, std::string>>;

TEST(TurnDriver, RestartsDeltasAndTheFinalMessage) {
  TurnRun t(event("assistant.turn_start", "{}") + "," +
            event("assistant.message_delta", R"({"messageId":"a","deltaContent":"Hel"})") + "," +
            event("assistant.message_delta", R"({"deltaContent":"lo"})") + "," +
            event("assistant.message_delta", R"({"messageId":"b","deltaContent":"New"})") + "," +
            event("assistant.message_delta", R"({"messageId":"x","deltaContent":"sub"})", R"("agentId":"helper",)") + "," +
            event("assistant.message", R"({"content":"Final text"})") + "," + event("session.idle", "{}"));
  auto out = t.run();
  ASSERT_EQ(out.end, TurnEnd::Done);
  ASSERT_TRUE(*out.result);
  EXPECT_EQ(**out.result, "Final text");
  EXPECT_TRUE(t.sent.load());
  EXPECT_EQ(t.recorded.events, (Emitted{{"status", "Copilot is reading your request\u2026"},
                                        {"step", "1"},
                                        {"restart", ""},
                                        {"delta", "Hel"},
                                        {"delta", "lo"},
                                        {"restart", ""},
                                        {"delta", "New"},
                                        {"message", "Final text"}}));
}

TEST(TurnDriver, ThrottleAt350And351) {
  for (const auto& [step, emitted] : {std::pair{350, 2u}, std::pair{351, 3u}}) {
    std::string events;
    for (int i = 0; i < 3; ++i) events += event("assistant.reasoning_delta", R"({"deltaContent":"x"})") + ",";
    TurnRun t(events + event("session.idle", "{}"));
    Instant now{};
    const Millis by{step};
    t.inputs.clock = [&now, by] {
      const Instant at = now;
      now += by;
      return at;
    };
    auto out = t.run();
    ASSERT_EQ(out.end, TurnEnd::Done);
    std::size_t thinking = 0;
    for (const auto& [k, v] : t.recorded.events) thinking += k == "thinking";
    EXPECT_EQ(thinking, emitted) << step;
  }
}

TEST(TurnDriver, TheReasoningTailAndTheReplyLimit) {
  const std::string big(3000, 'r');
  TurnRun t(event("assistant.reasoning_delta", R"({"deltaContent":")" + big + "\"}") + "," +
            event("assistant.reasoning_delta", R"({"deltaContent":")" + std::string(1001, 's') + "\"}") + "," +
            event("assistant.message_delta", R"({"messageId":"a","deltaContent":")" + std::string(31'999, 'a') + "\"}") + "," +
            event("assistant.message_delta", R"({"deltaContent":"bb"})") + "," +
            event("assistant.message_delta", R"({"deltaContent":"cc"})") + "," + event("session.idle", "{}"));
  Instant now{};
  t.inputs.clock = [&now] { return now += 1s; };
  auto out = t.run();
  ASSERT_TRUE(out.result && *out.result);
  EXPECT_EQ((*out.result)->size(), 32'001u);  // the piece that started below the limit is whole
  std::vector<std::size_t> thinking;
  for (const auto& [k, v] : t.recorded.events) {
    if (k == "thinking") thinking.push_back(v.size());
  }
  EXPECT_EQ(thinking, (std::vector<std::size_t>{3000, 2000}));
}

TEST(TurnDriver, TheAllowanceFailure) {
  const std::string wasted = event("assistant.turn_start", "{}") + "," + event("assistant.usage", R"({"outputTokens":20000})") +
                             "," + event("assistant.turn_end", "{}");
  const std::string small = event("assistant.turn_start", "{}") + "," + event("assistant.usage", R"({"outputTokens":100})") +
                            "," + event("assistant.turn_end", "{}");
  const std::string progress = event("assistant.turn_start", "{}") + "," + event("tool.execution_start", "{}") + "," +
                               event("assistant.usage", R"({"outputTokens":30000})") + "," +
                               event("assistant.turn_end", "{}");
  {
    // A progressing step in between resets the count.
    TurnRun t(wasted + "," + progress + "," + wasted + "," + event("session.idle", "{}") );
    auto out = t.run();
    ASSERT_TRUE(out.result);
    EXPECT_TRUE(*out.result);
  }
  TurnRun t(wasted + "," + small + "," + wasted + "," + event("session.idle", "{}"), R"({"expect":"session.send","result":{}})",
            providers::ProviderKind::Byok);
  auto out = t.run();
  ASSERT_TRUE(out.result);
  ASSERT_FALSE(*out.result);
  EXPECT_EQ(out.result->error().reason, FailureReason::Other);
  EXPECT_EQ(out.result->error().message, allowance_text(TurnVariant::Chat, providers::ProviderKind::Byok));
  EXPECT_FALSE(out.result->error().detail);
  std::size_t room = 0;
  for (const auto& [k, v] : t.recorded.events) {
    room += v == "Your AI provider ran out of room in one step and is trying again\u2026";
  }
  EXPECT_EQ(room, 1u);
}

TEST(TurnDriver, RateLimitWaitsForTheReportedTime) {
  const std::string error =
      event("session.error", R"({"statusCode":429,"message":"slow down","eligibleForAutoSwitch":true})");
  {
    TurnRun t(R"({"request":"autoModeSwitch.request","params":{"sessionId":"s1","errorCode":"rate","retryAfterSeconds":12.2}},)" + error);
    const auto begin = std::chrono::steady_clock::now();
    auto out = t.run();
    ASSERT_TRUE(out.result && !*out.result);
    EXPECT_EQ(out.result->error().reason, FailureReason::RateLimit);
    EXPECT_EQ(out.result->error().retry_after, 13u);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);  // the stored permit ends the wait
  }
  {
    TurnRun t(error);
    const auto begin = std::chrono::steady_clock::now();
    auto out = t.run();
    ASSERT_TRUE(out.result && !*out.result);
    EXPECT_FALSE(out.result->error().retry_after);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 3s);
  }
  {
    TurnRun t(event("session.error", R"({"statusCode":429,"message":"slow down"})"));
    const auto begin = std::chrono::steady_clock::now();
    auto out = t.run();
    ASSERT_TRUE(out.result && !*out.result);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
  }
}

TEST(TurnDriver, ModelCallErrorsOnlyReportAndHostedFailuresLink) {
  TurnRun t(event("session.error", R"({"errorType":"model_call"})") + "," +
                event("session.error", R"({"providerErrorCode":"insufficient_balance","message":"Last error: 402 Top up"})"),
            R"({"expect":"session.send","params":{"headers":{"X-Brannox-Turn":"t9"}},"result":{}})",
            providers::ProviderKind::Brannox);
  t.setup.web_address = "https://brannox.example";
  t.setup.headers["X-Brannox-Turn"] = "t9";
  auto out = t.run();
  ASSERT_TRUE(out.result && !*out.result);
  EXPECT_EQ(out.result->error().reason, FailureReason::Credits);
  EXPECT_EQ(out.result->error().message, "Top up");
  EXPECT_EQ(out.result->error().url, "https://brannox.example/account/credits");
  EXPECT_EQ(t.recorded.events[1], (std::pair<std::string, std::string>{"status", "Brannox AI is retrying\u2026"}));
}

TEST(TurnDriver, SendRefusedAndEventsEnded) {
  {
    TurnRun t("", R"({"expect":"session.send","error":{"code":-1,"message":"HTTP 401"}})", providers::ProviderKind::Byok);
    auto out = t.run();
    ASSERT_TRUE(out.result && !*out.result);
    EXPECT_EQ(out.result->error().reason, FailureReason::SignIn);
    EXPECT_EQ(out.result->error().detail, "Could not send the message to your AI provider: HTTP 401");
    EXPECT_FALSE(t.sent.load());
  }
  {
    TurnRun t(event("assistant.turn_start", "{}") + R"(,{"exit":0})");
    auto out = t.run();
    ASSERT_TRUE(out.result && !*out.result);
    EXPECT_EQ(out.result->error().reason, FailureReason::Network);
    EXPECT_EQ(out.result->error().message, "The connection to Copilot was lost before it finished.");
    EXPECT_EQ(out.result->error().detail, "The session's events: subscription closed");
    EXPECT_TRUE(t.sent.load());
  }
}

TEST(TurnDriver, CancelledAndTimedOut) {
  {
    TurnRun t(R"({"sleep_ms":5000})");
    std::atomic<bool> stop{false};
    t.inputs.cancelled = [&] { return stop.load(); };
    std::thread later([&] {
      std::this_thread::sleep_for(200ms);
      stop = true;
    });
    auto out = t.run();
    later.join();
    EXPECT_EQ(out.end, TurnEnd::Cancelled);
  }
  TurnRun t(R"({"sleep_ms":5000})");
  t.inputs.deadline = std::chrono::steady_clock::now() + 200ms;
  EXPECT_EQ(t.run().end, TurnEnd::TimedOut);
}

TEST(TurnDriver, ThePartTurnSendsTheStatusOnly) {
  TurnRun t(event("assistant.turn_start", "{}") + "," + event("session.error", R"({"errorType":"model_call"})") + "," +
            event("assistant.message_delta", R"({"deltaContent":"x"})") + "," + event("session.idle", "{}"));
  t.inputs.variant = TurnVariant::Part;
  t.inputs.sent = nullptr;
  auto out = t.run();
  ASSERT_TRUE(out.result && *out.result);
  EXPECT_EQ(t.recorded.events, (Emitted{{"reading", "Copilot is retrying\u2026"}}));
  Failure f = failure::other_failure("M");
  f.detail = "d";
  EXPECT_EQ(part_turn_failure_text(f, providers::ProviderKind::Brannox), "M");
  EXPECT_EQ(part_turn_failure_text(f, providers::ProviderKind::Local), "M (d)");
}

TEST(TurnCompletion, TheThreeRulesWithAFakeHook) {
  using C = Completion<int>;
  auto with = [](C c) { return std::function<C()>([c] { return c; }); };
  auto failed = complete_chat_turn<int>("reply", providers::ProviderKind::Copilot, with(C{false, "no route", 1}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().reason, FailureReason::Build);
  EXPECT_EQ(failed.error().message, "Design unchanged. The last build failed: no route");
  auto blank = complete_chat_turn<int>(" \n", providers::ProviderKind::Local, with(C{false, std::nullopt, 1}));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().reason, FailureReason::Other);
  EXPECT_EQ(blank.error().message, "The local model finished without a reply or a build.");
  auto built = complete_chat_turn<int>("", providers::ProviderKind::Copilot, with(C{true, "ignored", 7}));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->second, 7);
  auto replied = complete_chat_turn<int>("Done.", providers::ProviderKind::Copilot, with(C{false, std::nullopt, 3}));
  ASSERT_TRUE(replied);
  EXPECT_EQ(replied->first, "Done.");
}

TEST(TurnCompletion, ABlankReplyThroughTheDriver) {
  TurnRun t(event("assistant.message", R"({"content":"   "})") + "," + event("session.idle", "{}"));
  auto out = run_chat_turn<int>(t.inputs, std::function<Completion<int>()>([] { return Completion<int>{}; }));
  ASSERT_TRUE(out.result);
  ASSERT_FALSE(*out.result);
  EXPECT_EQ(out.result->error().message, "Copilot finished without a reply or a build.");
}

}  // namespace
}  // namespace brannox_ai::turn
