// The Part wizard's proposal session end to end: a canned PDF open in the viewer (or
// stored in the library), a stand-in PDF reader, the real engine over the stand-in agent
// program on a local-model back end, and the wizard's two tools answering its calls.
#include "copilot/part/proposal_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "../../components/brannox-ai/tests/fake_agent.hpp"
#include "ai/account_commands.hpp"
#include "brannox-ai/account/credentials.hpp"
#include "brannox-ai/account/key_store.hpp"
#include "brannox-ai/engine/engine.hpp"
#include "copilot/part/wizard_texts.hpp"
#include "datasheets/cache.hpp"
#include "datasheets/project.hpp"
#include "datasheets/service.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "library/kicad.hpp"
#include "platform/runtime.hpp"
#include "temp_dir.hpp"

#ifdef FAKE_AGENT_PATH

namespace korvane::part {
namespace {

using brannox_ai::testing::FakeAgent;
using kv_json::Value;
using namespace std::chrono_literals;

constexpr std::string_view PART_PROPOSAL_PDF_BYTES = "%PDF-1.4\n% a canned datasheet for the wizard\n%%EOF\n";
constexpr std::string_view PDF_NAME = "TPS7A02.pdf";

Value part_proposal_json(std::string_view text) {
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : Value();
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The draft the model proposes, without the datasheet's digest so the session adds it.
std::string good_draft() {
  Value draft = part_proposal_json(file_text(std::filesystem::path(KV_TEST_DATA_DIR) / ".." / ".." / ".." /
                               "components" / "kv-library" / "tests" / "data" / "drafts" /
                               "tps7a02_draft.json"));
  draft.object().find("datasheet")->object().shift_remove("sha256");
  return kv_json::to_compact(draft);
}

// The digest as the system's own tool computes it.
std::string sha256sum(const std::filesystem::path& path) {
  std::string out;
  if (FILE* pipe = ::popen(("sha256sum '" + path.string() + "'").c_str(), "r")) {
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out.substr(0, out.find(' '));
}

std::string tool_call(std::string_view id, std::string_view tool, std::string_view arguments) {
  return R"({"request":"tool.call","params":{"sessionId":"$session","toolCallId":")" +
         std::string(id) + R"(","toolName":")" + std::string(tool) +
         R"(","arguments":)" + std::string(arguments) + "}}";
}
std::string event(std::string_view type, std::string_view data = "{}") {
  return R"({"event":{"sessionId":"$session","type":")" + std::string(type) +
         R"(","data":)" + std::string(data) + "}}";
}
// The engine's opening of a local-model session, then the message.
constexpr std::string_view OPENED = R"({"expect":"mcp.discover","result":{"servers":[]}},
  {"expect":"session.create","result":{}},
  {"expect":"session.options.update","result":{}},
  {"expect":"session.send","result":{}},)";

std::string script(const std::vector<std::string>& steps) {
  std::string out = "{\"steps\":[" + std::string(OPENED);
  for (std::size_t i = 0; i < steps.size(); ++i) out += (i ? "," : "") + steps[i];
  return out + "]}";
}

struct Rig {
  testing::TempDir dir;
  datasheets::Viewer viewer;
  std::shared_ptr<brannox_ai::engine::Engine> engine;
  std::filesystem::path pdf;
  std::mutex lock;
  std::vector<std::string> stages;
  std::atomic<int> text_reads{0};
  // Set by a row that wants the PDF reader to wait for the cancellation.
  bool reader_waits = false;
  std::optional<std::string> reader_fails;  // the reader's own failure message
  std::function<void()> on_stage;  // called with the lock released
  // Last, so it goes first: a proposal answered "Stopped." may leave its reads running on
  // the runtime, and they use the members above until the runtime has shut down.
  Runtime runtime{RuntimeOptions{3, {}}};

  Rig() {
    brannox_ai::engine::EngineLimits limits;
    limits.check_pause = 10ms;
    limits.sign_in_window = 0ms;
    limits.mcp_try = 2s;
    limits.stop = 2s;
    engine = std::make_shared<brannox_ai::engine::Engine>(brannox_ai::engine::EngineConfig{},
                                                          brannox_ai::testing::launcher(), limits);
    pdf = dir.path() / "open" / "viewer-copy.pdf";
    std::filesystem::create_directories(pdf.parent_path());
    std::ofstream(pdf, std::ios::binary) << PART_PROPOSAL_PDF_BYTES;
    viewer.open["v1"] = datasheets::OpenDatasheet{pdf, std::string(PDF_NAME)};
  }
  ~Rig() { engine->stop_runtime(); }

  ProposalServices services() {
    ProposalServices s;
    s.runtime = &runtime;
    s.data_dir = dir.path() / "data";
    s.viewer = &viewer;
    datasheets::JobRunner reader = [this](datasheets::Job, std::chrono::milliseconds,
                                          CancellationToken token) -> Task<datasheets::JobResult> {
      ++text_reads;
      if (reader_waits) {
        auto waiting = token.cancelled();
        co_await std::move(waiting);
        co_return std::unexpected(std::string("Reading the datasheet was cancelled."));
      }
      if (reader_fails) co_return std::unexpected(*reader_fails);  // as run_job gives a "failed" answer
      datasheets::Text text;
      text.title = "TPS7A02 Low-Dropout Regulator";
      text.count = 3;
      text.pages = {"TPS7A02 200-mA LDO", "Pin Configuration and Functions\nIN 1 OUT 2 GND 3",
                    "Package Outline\nX2SON"};
      co_return datasheets::Answer(datasheets::TextAnswer{std::move(text)});
    };
    s.datasheets = datasheets::make_datasheet_service({}, reader, nullptr, dir.path() / "cache");
    static const SharedLibrary library = [] {
      testing::TempDir folder;
      return load_library_state(folder.path() / "library", std::make_shared<KicadLibraries>());
    }();
    s.library = [] { return library; };
    s.setup = [this] {
      SessionSetup setup;
      brannox_ai::providers::LocalConnection local;
      local.server = brannox_ai::providers::LocalServer::custom;
      local.base_url = "http://127.0.0.1:9/v1";
      local.model = "wizard-model";
      setup.provider = local;
      setup.engine = engine;
      return setup;
    };
    s.progress = [this](std::string_view stage, std::string_view text) {
      {
        std::lock_guard hold(lock);
        stages.push_back(std::string(stage) + ": " + std::string(text));
      }
      if (on_stage) on_stage();
    };
    return s;
  }

  ProposalResult run(ProposalArgs args, ProposalServices s, CancellationToken token = {}) {
    return runtime.block_on(run_part_proposal(std::move(s), std::move(args), std::move(token)));
  }
  ProposalResult run(std::string datasheet = "v1") {
    return run({std::move(datasheet), std::nullopt, Value(kv_json::Object{})}, services());
  }
  std::vector<std::string> seen() {
    std::lock_guard hold(lock);
    return stages;
  }
};

// The results the client sent for the tool calls, in order.
std::vector<Value> tool_results(const FakeAgent& fake) {
  std::vector<Value> out;
  for (const Value& m : fake.received()) {
    const Value* result = m.find("result");
    if (result && result->is_object() && result->object().contains("textResultForLlm"))
      out.push_back(*result);
  }
  return out;
}
// The params of the first request of that method; null when there was none.
Value request_params(const FakeAgent& fake, std::string_view method) {
  for (const Value& m : fake.received()) {
    const Value* name = m.find("method");
    if (name && name->is_string() && name->string() == method && m.find("params"))
      return *m.find("params");
  }
  return Value();
}
bool has(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(PartProposal, ReadsThenProposesAndStampsTheDatasheet) {
  FakeAgent fake(script({
      tool_call("c1", "read_datasheet", "{}"),
      tool_call("c2", "propose_part", R"({"name": 5})"),
      tool_call("c3", "propose_part", good_draft()),
      event("session.error", R"({"errorType":"model_call","message":"busy"})"),
      event("session.idle"),
      R"({"expect":"session.detach","result":{}})",
  }));
  Rig rig;
  auto answer = rig.run();
  ASSERT_TRUE(answer) << answer.error();
  const Value* datasheet = answer->find("datasheet");
  ASSERT_TRUE(datasheet && datasheet->is_object());
  EXPECT_EQ(*datasheet->find("file"), Value(std::string(PDF_NAME)));
  EXPECT_EQ(*datasheet->find("sha256"), Value(sha256sum(rig.pdf)));
  EXPECT_EQ(*answer->find("name"), Value("TPS7A0233"));

  // The read answers with its allowance; the unreadable proposal fails, the draft succeeds.
  const auto results = tool_results(fake);
  ASSERT_EQ(results.size(), 3u) << fake.text();
  const std::string types[] = {"success", "failure", "success"};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(*results[i].find("resultType"), Value(types[i])) << i;
  EXPECT_NE(results[0].find("textResultForLlm")->string().find("\"datasheetReadsLeft\":11"),
            std::string::npos);
  EXPECT_NE(results[2].find("textResultForLlm")->string().find("\"proposalsLeft\":4"),
            std::string::npos);

  // The session as the agent saw it: a fresh id, the wizard's words and exactly two tools.
  const Value created_params = request_params(fake, "session.create");
  const Value* created = &created_params;
  ASSERT_TRUE(created->is_object());
  EXPECT_TRUE(std::regex_match(created->find("sessionId")->string(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(*created->find("clientName"), Value("korvane"));
  EXPECT_EQ(*created->find("workingDirectory"), Value((rig.dir.path() / "data" / "agent-work").string()));
  EXPECT_EQ(kv_json::to_compact(*created->find("tools")->find("availableTools")),
            R"(["custom:read_datasheet","custom:propose_part"])");
  EXPECT_EQ(*created->find("systemMessage")->find("content"), Value(wizard_system_message()));
  const Value sent = request_params(fake, "session.send");
  ASSERT_TRUE(sent.is_object());
  EXPECT_EQ(*sent.find("prompt"),
            Value("Propose the part this datasheet describes: \"TPS7A02.pdf\", 3 pages, titled "
                  "\"TPS7A02 Low-Dropout Regulator\"."));
  EXPECT_FALSE(has(fake.methods(), "session.abort"));  // a detach only, after a success
  EXPECT_TRUE(has(fake.methods(), "session.detach"));

  EXPECT_EQ(rig.seen(), (std::vector<std::string>{
                            "reading: Reading the datasheet…",
                            "reading: Starting the local model…",
                            "reading: Reading the datasheet's outline…",
                            "proposing: Writing the part down…",
                            "checking: Checking the proposal: it doesn't follow the schema yet…",
                            "proposing: Writing the part down…",
                            "checking: Checking the proposal: it can be saved once you've checked it.",
                            "reading: The local model is retrying…",
                        }));
}

// How a turn ends decides the answer; an abort goes out only after a failure.
TEST(PartProposal, EndingsTable) {
  std::string faulty = good_draft();
  {
    Value draft = part_proposal_json(faulty);
    auto& pins = draft.object().find("pins")->array();
    pins.push_back(pins[0]);  // two pins with one number: an error the check reports
    faulty = kv_json::to_compact(draft);
  }
  struct Row {
    std::string name;
    std::vector<std::string> steps;
    std::string answer;  // a sentence, or "draft" for a proposal
    bool aborted;
    std::chrono::milliseconds limit = 60s;
  };
  const Row rows[] = {
      {"no proposal", {tool_call("c1", "read_datasheet", R"({"pages":[2]})"), event("session.idle")},
       std::string(NO_PART_PROPOSED), false},
      {"unreadable only", {tool_call("c1", "propose_part", R"({"pins": "none"})"), event("session.idle")},
       std::string(NO_PART_PROPOSED), false},
      {"still has errors", {tool_call("c1", "propose_part", faulty), event("session.idle")}, "draft", false},
      {"fails after a proposal",
       {tool_call("c1", "propose_part", good_draft()),
        event("session.error", R"({"errorType":"query","message":"the model refused"})")},
       "failure", true},
      {"too slow", {tool_call("c1", "propose_part", good_draft()), R"({"sleep_ms":3000})"},
       "The local model took longer than 10 minutes; nothing changed.", true, 500ms},
  };
  for (const Row& row : rows) {
    std::vector<std::string> steps = row.steps;
    steps.push_back(R"({"expect":"session.abort","result":{}})");
    if (!row.aborted) steps.pop_back();
    steps.push_back(R"({"expect":"session.detach","result":{}})");
    FakeAgent fake(script(steps));
    Rig rig;
    auto services = rig.services();
    services.turn_limit = row.limit;
    auto answer = rig.run({"v1", std::nullopt, Value(kv_json::Object{})}, std::move(services));
    if (row.answer == "draft") {
      ASSERT_TRUE(answer) << row.name << ": " << answer.error();
      EXPECT_EQ(answer->find("pins")->array().size(), 6u) << row.name;
    } else if (row.answer == "failure") {
      ASSERT_FALSE(answer) << row.name;
      EXPECT_NE(answer.error().find("the model refused"), std::string::npos) << answer.error();
    } else {
      ASSERT_FALSE(answer) << row.name;
      EXPECT_EQ(answer.error(), row.answer) << row.name;
    }
    const auto methods = fake.methods();
    EXPECT_EQ(has(methods, "session.abort"), row.aborted) << row.name;
    EXPECT_TRUE(has(methods, "session.detach")) << row.name;
    EXPECT_EQ(fake.text().find("mismatch"), std::string::npos) << row.name << "\n" << fake.text();
  }
}

// Where the datasheet is found: the viewer first, then the user's library; neither gives
// the sentence before any progress and before the back end is asked for anything.
TEST(PartProposal, TheDatasheetIsOpenOrStored) {
  FakeAgent fake(script({event("session.idle"), R"({"expect":"session.detach","result":{}})"}));
  Rig rig;
  auto stored = datasheets::store_project_datasheet(rig.dir.path() / "data" / "library" / "datasheets",
                                                     "stored.pdf", PART_PROPOSAL_PDF_BYTES);
  ASSERT_TRUE(stored) << stored.error();
  rig.viewer.open.clear();
  auto found = rig.run(stored->id);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), NO_PART_PROPOSED);  // the turn ran on the stored copy
  EXPECT_EQ(rig.seen().at(1), "reading: Starting the local model…");

  Rig none;
  for (std::string id : {std::string("v2"), std::string("ds") + std::string(24, '0'), std::string("../") + stored->id}) {
    auto answer = none.run(id);
    ASSERT_FALSE(answer) << id;
    EXPECT_EQ(answer.error(), "That datasheet isn't open any more. Open it again.") << id;
  }
  EXPECT_TRUE(none.seen().empty());
  EXPECT_EQ(none.text_reads.load(), 0);
}

// The text and the file fail with their own sentences, before the back end is set up.
TEST(PartProposal, TheTextAndTheFileFailFirst) {
  FakeAgent fake(script({}));
  {
    Rig rig;
    rig.reader_fails = "it is encrypted";
    auto answer = rig.run();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "The datasheet couldn't be read: it is encrypted.");
  }
  {
    Rig rig;
    std::filesystem::resize_file(rig.pdf, 50'000'001);  // sparse: nothing is written
    auto answer = rig.run();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "TPS7A02.pdf is larger than 50 MB.");
    EXPECT_EQ(rig.seen(), std::vector<std::string>{"reading: Reading the datasheet…"});
  }
  EXPECT_EQ(fake.starts(), 0u);  // the agent program never ran
}

// A cancel in each phase answers "Stopped.": while the text is read, while the back end
// is set up, and during the turn (which is then aborted and detached).
TEST(PartProposal, CancelledInEachPhase) {
  enum class Phase { Text, SetUp, Turn };
  for (Phase phase : {Phase::Text, Phase::SetUp, Phase::Turn}) {
    FakeAgent fake(script({tool_call("c1", "read_datasheet", "{}"),
                           R"({"expect":"session.abort","result":{}})",
                           R"({"expect":"session.detach","result":{}})"}));
    Rig rig;
    CancellationToken token;
    auto services = rig.services();
    if (phase == Phase::Text) {
      rig.reader_waits = true;
      rig.on_stage = [&] { token.cancel(); };  // "Reading the datasheet…"
    } else if (phase == Phase::SetUp) {
      services.setup = [token, make = services.setup] {
        token.cancel();
        return make();
      };
    } else {
      rig.on_stage = [&] {
        std::lock_guard hold(rig.lock);
        if (rig.stages.size() >= 3) token.cancel();  // the read's stage: the turn runs
      };
    }
    const auto begin = std::chrono::steady_clock::now();
    auto answer = rig.run({"v1", std::nullopt, Value(kv_json::Object{})}, std::move(services), token);
    ASSERT_FALSE(answer) << static_cast<int>(phase);
    EXPECT_EQ(answer.error(), "Stopped.") << static_cast<int>(phase);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 15s) << static_cast<int>(phase);
    const auto methods = fake.methods();
    EXPECT_EQ(has(methods, "session.send"), phase == Phase::Turn) << static_cast<int>(phase);
    EXPECT_EQ(has(methods, "session.abort"), phase == Phase::Turn) << static_cast<int>(phase);
  }
}

// The hosted service's side of a turn: answers in order, every request kept.
class PartProposalServiceWire final : public brannox_ai::account::Transport {
 public:
  std::deque<brannox_ai::account::HttpAnswer> replies;
  std::vector<brannox_ai::account::HttpRequest> sent;
  std::mutex mutex;
  std::expected<brannox_ai::account::HttpAnswer, std::string> send(
      const brannox_ai::account::HttpRequest& request) override {
    std::lock_guard hold(mutex);
    sent.push_back(request);
    if (replies.empty()) return std::unexpected(std::string("no route"));
    auto reply = replies.front();
    replies.pop_front();
    return reply;
  }
};

// A hosted turn is started as kind "part" and ended with the turn's outcome, and its
// charge reaches the front end; a turn the service refuses answers its message alone.
TEST(PartProposal, AHostedTurnIsAPartTurn) {
  using namespace brannox_ai::account;
  struct Row {
    std::string name;
    std::vector<std::string> steps;
    std::vector<HttpAnswer> replies;
    std::string outcome;  // the end request's body; empty when no turn was started
    std::string answer;   // "draft" or the sentence
    std::string whole_script = {};  // in place of the opened session and the steps
    bool cancel_on_open = false;    // cancelled once the agent is asked for its servers
  };
  const std::string started = R"({"turnId":"t1","tier":"fast","model":"m","balanceMicros":10,"expiresAt":"later"})";
  const std::string ended =
      R"({"turn":{"id":"t1","product":"korvane","kind":"part","tier":"fast","model":"m","status":"ended","chargedMicros":1500},"balanceMicros":-20})";
  const Row rows[] = {
      {"proposed",
       {tool_call("c1", "propose_part", good_draft()), event("session.idle"),
        R"({"expect":"session.detach","result":{}})"},
       {{200, started}, {200, ended}},
       R"({"outcome":"completed"})",
       "draft"},
      {"refused",
       {},
       {{409, R"({"error":{"code":"conflict","message":"This account cannot start a turn now."}})"}},
       "",
       "This account cannot start a turn now."},
      // The open fails: the turn is ended as failed, and the answer is the message alone.
      {"open fails",
       {},
       {{200, started}, {200, ended}},
       R"({"outcome":"failed"})",
       "Brannox AI stopped with an error.",  // no " (…bad request)" detail
       R"({"steps":[{"expect":"mcp.discover","result":{"servers":[]}},
                    {"expect":"session.create","error":{"code":-1,"message":"bad request"}}]})"},
      // Cancelled while the session opens: the turn is ended as cancelled.
      {"cancelled while opening",
       {},
       {{200, started}, {200, ended}},
       R"({"outcome":"cancelled"})",
       "Stopped.",
       R"({"steps":[{"expect":"mcp.discover","delay_ms":500,"result":{"servers":[]}}]})",
       true},
  };
  for (const Row& row : rows) {
    FakeAgent fake(row.whole_script.empty() ? script(row.steps) : row.whole_script);
    Rig rig;
    auto keys = std::make_shared<MemoryKeyStore>();
    auto store = std::make_shared<CredentialStore>(keys);
    ASSERT_TRUE((StoredAccount{"refresh-1", "u1", "dev/1"}.write_to(*store, ACCOUNT_TARGET, "u1")));
    auto wire = std::make_shared<PartProposalServiceWire>();
    for (const auto& reply : row.replies) wire->replies.push_back(reply);
    const std::int64_t now = 1'700'000'000;
    auto client = std::make_shared<AccountClient>(
        AccountConfig{"http://127.0.0.1:9", "http://127.0.0.1:9/site", std::string("key"), std::nullopt},
        store, wire, [] { return now * 1000; });
    client->set_cached_tokens({"id-A", "refresh-1", now + 3600});
    auto services = rig.services();
    services.setup = [engine = rig.engine, client] {
      SessionSetup setup;
      setup.provider = brannox_ai::providers::BrannoxProvider{"fast"};
      setup.engine = engine;
      setup.account = std::make_shared<ai::BrannoxAccount>(client);
      return setup;
    };
    std::vector<std::string> events;
    services.emit = [&](std::string_view name, std::string_view payload) {
      events.push_back(std::string(name) + " " + std::string(payload));
    };
    CancellationToken token;
    std::jthread canceller;
    if (row.cancel_on_open) {
      canceller = std::jthread([&fake, token](std::stop_token stop) {
        while (!stop.stop_requested() && !has(fake.methods(), "mcp.discover"))
          std::this_thread::sleep_for(5ms);
        token.cancel();
      });
    }
    auto answer = rig.run({"v1", std::nullopt, Value(kv_json::Object{})}, std::move(services), token);
    canceller = {};
    if (row.answer == "draft") {
      ASSERT_TRUE(answer) << row.name << ": " << answer.error();
    } else {
      ASSERT_FALSE(answer) << row.name;
      EXPECT_EQ(answer.error(), row.answer) << row.name;
    }
    ASSERT_GE(wire->sent.size(), 1u) << row.name;
    EXPECT_EQ(wire->sent[0].url, "http://127.0.0.1:9/v1/turns") << row.name;
    EXPECT_NE(wire->sent[0].body->find(R"("kind":"part")"), std::string::npos) << *wire->sent[0].body;
    if (row.outcome.empty()) {
      EXPECT_EQ(wire->sent.size(), 1u) << row.name;
      EXPECT_TRUE(fake.methods().empty()) << row.name;  // no session was opened
      EXPECT_TRUE(events.empty()) << row.name;
      continue;
    }
    ASSERT_EQ(wire->sent.size(), 2u) << row.name;
    EXPECT_EQ(wire->sent[1].url, "http://127.0.0.1:9/v1/turns/t1/end") << row.name;
    EXPECT_EQ(*wire->sent[1].body, row.outcome) << row.name;
    EXPECT_EQ(events, std::vector<std::string>{
                          R"(brannox-cost {"turn":"part","chargedMicros":1500,"balanceMicros":-20})"})
        << row.name;
    if (row.answer != "draft") continue;
    // The turn's messages carry the service's turn id.
    EXPECT_NE(kv_json::to_compact(request_params(fake, "session.send")).find(R"("X-Brannox-Turn":"t1")"),
              std::string::npos)
        << fake.text();
  }
}

}  // namespace
}  // namespace korvane::part

#endif
