// The chat turn end to end, in process: the command's arguments, a turn played by the
// stand-in agent on the local-model back end (the working design built and changed through
// the tools, drafts and progress, one revision with two lines), a turn that changes nothing,
// a cancelled and a slow turn with the agent's clean-up, pictures refused for a model that
// reads none; and the commit's branches on their own.
//
// GCC pairs asio's coroutine-frame allocator with the wrong delete when it inlines the
// awaits below and warns; asio allocates and frees the frames with its own matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../components/brannox-ai/tests/fake_agent.hpp"
#include "ai/account_commands.hpp"
#include "ai/agent_commands.hpp"
#include "brannox-ai/account/client.hpp"
#include "brannox-ai/account/credentials.hpp"
#include "brannox-ai/account/key_store.hpp"
#include "brannox-ai/engine/engine.hpp"
#include "commands/design.hpp"
#include "commands/settings.hpp"
#include "copilot/chat_commit.hpp"
#include "copilot/chat_run.hpp"
#include "copilot/drafts.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "example_design.hpp"
#include "exports/outputs.hpp"
#include "exports/schematic.hpp"
#include "kv-catalog/catalog.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "http_client.hpp"
#include "shell/server.hpp"
#include "shell_fixture.hpp"
#include "temp_dir.hpp"
#include "updates/install.hpp"
#include "updates/updates.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using brannox_ai::failure::FailureReason;

// ---- the commit on its own ----

struct StoreFixture {
  testing::ShellFixture shell;
  testing::TempDir dir;
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<exports::Outputs> outputs = std::make_shared<exports::Outputs>();

  StoreFixture() {
    fs::create_directories(dir.path() / "projects");
    desktop = std::make_shared<Desktop>(shell.app, dir.path(), Settings::defaults(), UniqueFd());
  }

  // A project with one revision; its id.
  std::string project() {
    StoreLock store(*desktop);
    const Project made = store->create_project("Chat").value();
    auto claim = store->begin_change(made.id, made.epoch).value();
    DesignBuild build;
    build.design.title = "Bare";
    EXPECT_TRUE(store->commit_revision(claim.ticket, build.store_view(),
                                       store->history_entry("start", RevisionSource::editor), {},
                                       std::nullopt));
    store->release_change(claim.ticket.change_id);
    return made.id;
  }
  Project read(const std::string& id) {
    StoreLock store(*desktop);
    return store->read_project(id).value();
  }
};

brannox_ai::failure::Failure failure_of(FailureReason reason, std::string text) {
  auto f = brannox_ai::failure::other_failure(std::move(text));
  f.reason = reason;
  return f;
}

TEST(ChatCommit, EachBranchRecordsReleasesAndAnswers) {
  struct Row {
    std::string name;
    ChatOutcome outcome;
    ChatCommitOptions options;
    bool stale_epoch = false;
    std::vector<std::string> assistant;  // the assistant line recorded; none: nothing
    std::size_t new_revisions = 0;
    std::string error;  // empty: the project is answered
  };
  DesignBuild changed;
  changed.design.title = "Changed";
  const std::string moved = "The design moved to another revision; the reply was not saved.";
  const std::string superseded = "Change cancelled or superseded; the current design was kept.";
  std::vector<Row> rows;
  rows.push_back({"changed, blank reply", ChatChanged{changed, " \n "}, {}, false, {"Design updated."}, 1, ""});
  rows.push_back({"changed, reply trimmed", ChatChanged{changed, " Added. "}, {}, false, {"Added."}, 1, ""});
  rows.push_back({"unchanged", ChatUnchanged{"Nothing to do."}, {}, false, {"Nothing to do."}, 0, ""});
  rows.push_back({"unchanged, epoch moved", ChatUnchanged{"late"}, {}, true, {}, 0, moved});
  rows.push_back({"changed, epoch moved", ChatChanged{changed, "late"}, {}, true, {}, 0, superseded});
  rows.push_back({"general failure", ChatFailed{failure_of(FailureReason::Other, "Change cancelled.")}, {},
                  false, {"\u26a0 Change cancelled."}, 0, "Change cancelled."});
  rows.push_back({"general failure, nothing recorded",
                  ChatFailed{failure_of(FailureReason::Network, "Offline.")},
                  {.record_no_failure = true}, false, {}, 0, "Offline."});
  for (FailureReason account : {FailureReason::SignIn, FailureReason::Credits, FailureReason::Suspended,
                                FailureReason::Update}) {
    rows.push_back({"account failure", ChatFailed{failure_of(account, "Sign in again.")}, {}, false, {}, 0,
                    "Sign in again."});
    rows.push_back({"account failure after the send", ChatFailed{failure_of(account, "Sign in again.")},
                    {.record_all_failures = true}, false, {"\u26a0 Sign in again."}, 0, "Sign in again."});
  }
  rows.push_back({"quota is no account failure", ChatFailed{failure_of(FailureReason::Quota, "Used up.")}, {},
                  false, {"\u26a0 Used up."}, 0, "Used up."});

  for (Row& row : rows) {
    StoreFixture f;
    const std::string id = f.project();
    const Project before = f.read(id);
    ChangeContext change = open_for_change(*f.desktop, id, before.epoch).value();
    store_turn_draft(*f.desktop, id, change.ticket.change_id, changed, 1);
    ChangeTicket ticket = change.ticket;
    if (row.stale_epoch) ++ticket.epoch;
    row.options.provider = ProviderKind::local;
    auto answer = commit_chat_design(*f.desktop, *f.outputs, ticket, row.outcome,
                                     ChatUserLine{"Add a pull-up", {"photo.png"}},
                                     RevisionInfo{"Add a pull-up", RevisionSource::chat, 7}, row.options);
    const Project after = f.read(id);
    if (row.error.empty()) {
      ASSERT_TRUE(answer.has_value()) << row.name << ": " << answer.error();
      EXPECT_EQ(answer->revision_count, after.revisions.size()) << row.name;
    } else {
      ASSERT_FALSE(answer.has_value()) << row.name;
      EXPECT_EQ(answer.error(), row.error) << row.name;
    }
    EXPECT_EQ(after.revisions.size(), before.revisions.size() + row.new_revisions) << row.name;
    const std::size_t added = after.messages.size() - before.messages.size();
    ASSERT_EQ(added, row.assistant.empty() ? 0u : 2u) << row.name;
    if (added == 2) {
      EXPECT_EQ(after.messages[0].role, "user");
      EXPECT_EQ(after.messages[0].text, "Add a pull-up") << row.name;
      EXPECT_EQ(after.messages[0].attachments, std::vector<std::string>{"photo.png"});
      EXPECT_EQ(after.messages[1].text, row.assistant[0]) << row.name;
      EXPECT_EQ(after.messages[1].provider, ProviderKind::local) << row.name;
      EXPECT_EQ(after.messages[1].failure.has_value(), std::holds_alternative<ChatFailed>(row.outcome))
          << row.name;
    }
    if (row.new_revisions > 0) {
      EXPECT_EQ(after.history.back().label, "Add a pull-up");
      EXPECT_EQ(after.history.back().source, RevisionSource::chat);
      const auto cached = f.outputs->builds.get(build_key(id, after.current_revision()));
      ASSERT_NE(cached, nullptr) << row.name;
      EXPECT_EQ(cached->design.title, "Changed");
    }
    // The draft is gone and the next change of the project is not refused.
    EXPECT_EQ(find_turn_draft(*f.desktop, id, change.ticket.change_id).error(), DRAFT_NOT_CURRENT)
        << row.name;
    EXPECT_TRUE(open_for_change(*f.desktop, id, after.epoch).has_value()) << row.name;
  }
}

TEST(ChatCommit, AFailureRecordsItsReasonWordAndDetail) {
  StoreFixture f;
  const std::string id = f.project();
  ChangeContext change = open_for_change(*f.desktop, id, f.read(id).epoch).value();
  auto failed = failure_of(FailureReason::RateLimit, "Too many requests.");
  failed.detail = "429";
  failed.retry_after = 30;
  ChatCommitOptions options;
  options.cost = Cost{150, 850};
  options.provider = ProviderKind::brannox;
  (void)commit_chat_design(*f.desktop, *f.outputs, change.ticket, ChatFailed{failed}, ChatUserLine{"Go", {}},
                           RevisionInfo{}, options);
  const Project after = f.read(id);
  ASSERT_EQ(after.messages.size(), 2u);
  const Line& line = after.messages.back();
  ASSERT_TRUE(line.failure.has_value());
  EXPECT_EQ(line.failure->reason, korvane::FailureReason::rate_limit);
  EXPECT_EQ(line.failure->detail, "429");
  EXPECT_EQ(line.failure->retry_after, 30u);
  EXPECT_EQ(line.provider, ProviderKind::brannox);
  EXPECT_EQ(line.cost, (Cost{150, 850}));
}

#ifdef FAKE_AGENT_PATH

// ---- the command with the stand-in agent ----

ChatLimits test_limits;

Task<Outcome> test_chat_body(Call& call) { return chat_command(call, test_limits); }

brannox_ai::engine::EngineLimits quick_engine() {
  brannox_ai::engine::EngineLimits l;
  l.check_pause = 10ms;
  l.sign_in_window = 0ms;
  l.mcp_try = 2s;
  l.open_session = 10s;
  l.detach_failed = 500ms;
  l.stop = 2s;
  l.progress_throttle = 0ms;
  return l;
}

struct ChatFixture {
  // `vision`: the local model reads pictures.
  explicit ChatFixture(bool vision = false) {
    register_design_commands(shell.dispatcher);
    register_settings_commands(shell.dispatcher);
    shell.dispatcher.register_task("chat", &test_chat_body);
    test_limits = ChatLimits{};
    fs::create_directories(dir.path() / "projects");
    fs::create_directories(dir.path() / "agent-work");
    Settings settings = Settings::defaults();
    settings.ai = LocalConnection{.base_url = "http://127.0.0.1:11434/v1", .model = "m"};
    if (vision) std::get<LocalConnection>(settings.ai).vision = true;
    desktop = std::make_shared<Desktop>(shell.app, dir.path(), std::move(settings), UniqueFd());
    desktop->engine = std::make_shared<brannox_ai::engine::Engine>(
        brannox_ai::engine::EngineConfig{}, brannox_ai::testing::launcher(), quick_engine());
    // An offline catalogue, as start-up makes one: the bill of materials reads it.
    desktop->catalog = std::make_shared<kv_catalog::Catalog>(
        kv_catalog::catalog_settings(std::nullopt, nullptr, nullptr, "test"));
    shell.app->states().manage(desktop);
    shell.app->set_event_sink([this](std::string_view name, std::string_view payload) {
      std::lock_guard lock(events_mutex);
      events.push_back(std::string(name) + " " + std::string(payload));
      return true;
    });
    id = project();
  }
  ~ChatFixture() {
    desktop->engine->stop_runtime();
    shell.app->set_event_sink({});
  }

  std::string project() {
    std::string made;
    {
      StoreLock store(*desktop);
      made = store->create_project("Chat").value().id;
    }
    const Answer a = shell.request(
        "commit_edit", R"({"id":")" + made + R"(","epoch":0,"label":"start","design":)" + testing::example_text() + "}");
    EXPECT_EQ(a.kind, Answer::Kind::json) << a.body.substr(0, 300);
    return made;
  }
  Project read() {
    StoreLock store(*desktop);
    return store->read_project(id).value();
  }
  std::string chat(const std::string& prompt, const std::string& images = "[]", const std::string& rest = "") {
    return R"({"id":")" + id + R"(","epoch":)" + std::to_string(read().epoch) + R"(,"prompt":)" +
           kv_json::to_compact(kv_json::Value(prompt)) + R"(,"images":)" + images + rest + "}";
  }
  // The texts of the "design-progress" events, "kind text" each, in order.
  std::vector<std::string> progress() {
    std::lock_guard lock(events_mutex);
    std::vector<std::string> out;
    for (const std::string& e : events) {
      if (!e.starts_with("design-progress ")) continue;
      auto v = kv_json::parse_json_value(e.substr(16)).value();
      EXPECT_EQ(v.find("projectId")->string(), id);
      out.push_back(v.find("kind")->string() + " " + v.find("text")->string());
    }
    return out;
  }
  std::size_t running_chats() { return shell.app->states().get<updates::Updates>()->chat_turns.load(); }
  // The script's steps after the session is open and the message sent.
  // A project whose history holds messages resumes its session.
  std::string script(const std::string& after_send, bool resume = false) {
    const std::string sid = read().session_id;
    return R"({"steps":[{"expect":"mcp.discover","result":{"servers":[]}},{"expect":")" +
           std::string(resume ? "session.resume" : "session.create") + R"(","params":{"sessionId":")" + sid +
           (resume ? R"("},"result":{}},)" : R"(","clientName":"korvane"},"result":{}},)") +
           R"({"expect":"session.options.update","result":{}},)"
           R"({"expect":"session.send","result":{}})" +
           (after_send.empty() ? "" : "," + after_send) + "]}";
  }
  std::string event(const std::string& type, const std::string& data) {
    return R"({"event":{"sessionId":")" + read().session_id + R"(","type":")" + type + R"(","data":)" + data + "}}";
  }
  std::string tool(const std::string& call_id, const std::string& name, const std::string& arguments) {
    return R"({"request":"tool.call","params":{"sessionId":")" + read().session_id + R"(","toolCallId":")" +
           call_id + R"(","toolName":")" + name + R"(","arguments":)" + arguments + "}}";
  }

  testing::ShellFixture shell{4};
  testing::TempDir dir;
  std::shared_ptr<Desktop> desktop;
  std::mutex events_mutex;
  std::vector<std::string> events;
  std::string id;
};

// An error answer's sentence, whether it came as JSON text or as it stands.
std::string sentence_of(const Answer& a) {
  EXPECT_EQ(a.kind, Answer::Kind::error) << a.body.substr(0, 300);
  auto parsed = kv_json::parse_json_value(a.body);
  return parsed && parsed->is_string() ? parsed->string() : a.body;
}

std::size_t index_of(const std::vector<std::string>& list, const std::string& item) {
  return static_cast<std::size_t>(std::find(list.begin(), list.end(), item) - list.begin());
}

// Waits until the agent has received `method`. The log is read once a check: two
// reads can see two lengths, and a longer second read would end the wait early.
void wait_for_method(const brannox_ai::testing::FakeAgent& fake, const std::string& method) {
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    const std::vector<std::string> methods = fake.methods();
    if (index_of(methods, method) < methods.size()) return;
    if (std::chrono::steady_clock::now() - started >= 60s) return;
    std::this_thread::sleep_for(5ms);
  }
}

TEST(ChatCommand, ATurnThatChangesTheDesignCommitsOneRevision) {
  ChatFixture f;
  const std::size_t revisions = f.read().revisions.size();
  const std::uint64_t schematics = exports::schematics_made();
  brannox_ai::testing::FakeAgent fake(f.script(
      f.tool("c1", "get_design", "{}") + "," +
      f.tool("c2", "build_design",
             R"({"changes":{"parts":[{"id":"r2","part":"resistor","value":"10k","package":"0603"}]},"note":"add a pull-up"})") +
      "," + f.event("assistant.message", R"({"content":"Added a 10k pull-up."})") + "," +
      f.event("session.idle", "{}")));
  const Answer a = f.shell.request("chat", f.chat("  Add a\n\n 10k   pull-up  ", "[]", R"(,"selection":null)"));
  ASSERT_EQ(a.kind, Answer::Kind::json) << a.body.substr(0, 400);
  const auto view = kv_json::parse_json_value(a.body).value();
  EXPECT_EQ(view.find("revisionCount")->as_u64(), revisions + 1);

  const Project after = f.read();
  ASSERT_EQ(after.messages.size(), 2u);
  EXPECT_EQ(after.messages[0].text, "Add a\n\n 10k   pull-up");
  EXPECT_EQ(after.messages[1].text, "Added a 10k pull-up.");
  EXPECT_EQ(after.messages[1].provider, ProviderKind::local);
  EXPECT_EQ(after.history.back().label, "Add a 10k pull-up");
  EXPECT_EQ(after.history.back().source, RevisionSource::chat);
  const auto cached = f.shell.app->states().get<exports::Outputs>()->builds.get(
      build_key(f.id, after.current_revision()));
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->design.parts.back().id, "r2");
  // The new revision has its picture, and its schematic is prepared in the background.
  {
    StoreLock store(*f.desktop);
    auto picture = store->read_current_thumbnail(f.id);
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->substr(1, 3), "PNG");
  }
  for (int i = 0; i < 400 && exports::schematics_made() == schematics; ++i) std::this_thread::sleep_for(25ms);
  EXPECT_GT(exports::schematics_made(), schematics);

  const auto lines = f.progress();
  const std::vector<std::string> in_order = {"status Connecting to the local model\u2026",
                                             "status Starting the local model\u2026",
                                             "status Reading the current design\u2026",
                                             "build Build 1: add a pull-up", "draft 1"};
  std::size_t last = 0;
  for (const std::string& line : in_order) {
    const std::size_t at = index_of(lines, line);
    ASSERT_LT(at, lines.size()) << line;
    EXPECT_GE(at, last) << line;
    last = at;
  }
  const auto methods = fake.methods();
  EXPECT_EQ(methods.back(), "session.detach");
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "session.abort"), 0);
  EXPECT_EQ(fake.text().find("mismatch"), std::string::npos) << fake.text();
  // The session carried the system prompt and the nine tools of a model without pictures.
  EXPECT_NE(fake.text().find("Design document reference:"), std::string::npos);
  EXPECT_EQ(fake.text().find("render_view"), std::string::npos);
  // get_design answered the bill of materials (the sourcing summary), not null.
  EXPECT_NE(fake.text().find(R"(\"bom\":{\"lines\")"), std::string::npos);
  EXPECT_EQ(find_turn_draft(*f.desktop, f.id, "any").error(), DRAFT_NOT_CURRENT);
  EXPECT_TRUE(f.desktop->drafts.lock()->empty());
  EXPECT_EQ(f.running_chats(), 0u);
}

TEST(ChatCommand, ATurnThatChangesNothingAddsTwoLines) {
  ChatFixture f;
  const std::size_t revisions = f.read().revisions.size();
  brannox_ai::testing::FakeAgent fake(f.script(f.tool("c1", "get_design", "{}") + "," +
                                               f.event("assistant.message", R"({"content":"It has one LED."})") +
                                               "," + f.event("session.idle", "{}")));
  const Answer a = f.shell.request("chat", f.chat("What is on it?"));
  ASSERT_EQ(a.kind, Answer::Kind::json) << a.body.substr(0, 400);
  EXPECT_EQ(kv_json::parse_json_value(a.body)->find("revisionCount")->as_u64(), revisions);
  const Project after = f.read();
  ASSERT_EQ(after.messages.size(), 2u);
  EXPECT_EQ(after.messages[1].text, "It has one LED.");
  EXPECT_EQ(after.revisions.size(), revisions);
  EXPECT_EQ(f.running_chats(), 0u);
}

TEST(ChatCommand, CancelledAndSlowTurnsAbortDetachAndKeepTheSavedDesign) {
  struct Row {
    std::string name;
    bool cancel;
    std::string answer;
    std::size_t lines;
  };
  const Row rows[] = {
      {"cancelled", true, "Change cancelled.", 0},
      {"slow", false, "The local model took longer than 60 minutes; the saved design was kept.", 2},
  };
  for (const Row& row : rows) {
    ChatFixture f;
    test_limits.turn = row.cancel ? 60s : 600ms;
    test_limits.clean_up = 3s;
    const Project before = f.read();
    // The agent goes quiet after the send; it reads the clean-up once it wakes.
    brannox_ai::testing::FakeAgent fake(f.script(R"({"sleep_ms":1500})"));
    auto answer = f.shell.send("chat", f.chat("Route it"));
    if (row.cancel) {
      // Cancelled once the agent has the message: the turn itself is running.
      wait_for_method(fake, "session.send");
      // The updater names the running chat in its own words, not as a job.
      {
        StoreLock store(*f.desktop);
        const auto gate = updates::install_blocker(*f.shell.app, *store);
        ASSERT_TRUE(std::holds_alternative<updates::GateRefuse>(gate));
        EXPECT_EQ(std::get<updates::GateRefuse>(gate).sentence,
                  "The AI is still working on \u201cLED board\u201d. Update when it's done, or stop it first.");
      }
      const Answer stopped = f.shell.request("cancel_job", R"({"id":")" + f.id + R"(","keep":true})");
      EXPECT_EQ(stopped.kind, Answer::Kind::json) << stopped.body;
    }
    const Answer a = testing::ShellFixture::wait(answer);
    EXPECT_EQ(sentence_of(a), row.answer) << row.name;
    const Project after = f.read();
    EXPECT_EQ(after.revisions, before.revisions) << row.name;
    EXPECT_EQ(after.cursor, before.cursor) << row.name;
    EXPECT_EQ(after.messages.size(), row.lines) << row.name;
    const auto methods = fake.methods();
    const std::size_t abort_at = index_of(methods, "session.abort");
    ASSERT_LT(abort_at, methods.size()) << row.name;
    EXPECT_EQ(index_of(methods, "session.detach"), abort_at + 1) << row.name;
    EXPECT_EQ(f.running_chats(), 0u) << row.name;
  }
}

TEST(ChatCommand, PicturesForAModelWithoutVisionAreRefusedAndRecorded) {
  ChatFixture f;
  const std::string picture = R"([{"name":"sketch.png","mime":"image/png","data":"iVBORw0KGgo=","extra":1}])";
  brannox_ai::testing::FakeAgent fake(f.script(f.event("assistant.message", R"({"content":"Seen."})") + "," +
                                                   f.event("session.idle", "{}"),
                                               true));
  const Answer refused = f.shell.request("chat", f.chat("Like this", picture));
  const std::string sentence =
      "The model `m` doesn't read pictures. Choose a model that does, or send the message without them.";
  EXPECT_EQ(sentence_of(refused), sentence);
  EXPECT_EQ(fake.starts(), 0u);
  Project after = f.read();
  ASSERT_EQ(after.messages.size(), 2u);
  EXPECT_EQ(after.messages[0].attachments, std::vector<std::string>{"sketch.png"});
  EXPECT_EQ(after.messages[1].text, "\u26a0 " + sentence);
  ASSERT_TRUE(after.messages[1].failure.has_value());
  EXPECT_EQ(after.messages[1].failure->reason, korvane::FailureReason::model);

  // The same message without the picture runs.
  const Answer ran = f.shell.request("chat", f.chat("Like this"));
  EXPECT_EQ(ran.kind, Answer::Kind::json) << ran.body.substr(0, 300);
  EXPECT_EQ(f.read().messages.back().text, "Seen.");
  EXPECT_EQ(f.running_chats(), 0u);
}

// As the window calls it: "chat" with a picture over the loopback server, its
// "design-progress" events on /events, and "read_draft" answering the turn's draft while
// the turn still runs.
TEST(ChatLoopback, APictureProgressEventsAndTheDraftDuringTheTurn) {
  ChatFixture f(true);
  ai::register_agent_commands(f.shell.dispatcher);
  auto bound = Server::bind(f.shell.dispatcher, f.shell.app);
  ASSERT_TRUE(bound.has_value());
  std::unique_ptr<Server> server = std::move(*bound);
  server->start();
  std::thread loop([&] { server->run(); });
  const auto headers = testing::call_headers(server->port(), server->token());
  testing::EventClient page(server->port(), headers);
  ASSERT_EQ(page.status(), 101);
  for (int i = 0; i < 500 && !f.shell.app->emit("library-changed", "{}"); ++i) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(page.read(), R"({"event":"library-changed","payload":{}})");

  brannox_ai::testing::FakeAgent fake(f.script(
      f.tool("c1", "build_design",
             R"({"changes":{"parts":[{"id":"r2","part":"resistor","value":"10k","package":"0603"}]},"note":"add a pull-up"})") +
      R"(,{"sleep_ms":1500},)" + f.event("assistant.message", R"({"content":"Seen and added."})") + "," +
      f.event("session.idle", "{}")));
  const std::string picture = R"([{"name":"sketch.png","mime":"image/png","data":"iVBORw0KGgo="}])";
  const std::string body = f.chat("Like this sketch", picture);
  auto chatting = std::async(std::launch::async, [&] {
    testing::HttpClient own(server->port());
    return own.request("/invoke/chat", body, headers);
  });

  // The progress events until the draft, each naming the project and the turn.
  std::string turn;
  std::vector<std::string> kinds;
  while (auto message = page.read()) {
    auto event = kv_json::parse_json_value(*message).value();
    if (event.find("event")->string() != "design-progress") continue;
    const auto& payload = *event.find("payload");
    EXPECT_EQ(payload.find("projectId")->string(), f.id);
    turn = payload.find("turnId")->string();
    kinds.push_back(payload.find("kind")->string() + " " + payload.find("text")->string());
    if (kinds.back() == "draft 1") break;
  }
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), "status Connecting to the local model\u2026");
  EXPECT_EQ(kinds.back(), "draft 1");
  EXPECT_NE(index_of(kinds, "build Build 1: add a pull-up"), kinds.size());

  testing::HttpClient reader(server->port());
  const auto draft = reader.request("/invoke/read_draft",
                                    R"({"id":")" + f.id + R"(","turn":")" + turn + R"("})", headers);
  ASSERT_EQ(draft.status, 200) << draft.body.substr(0, 300);
  const auto view = kv_json::parse_json_value(draft.body).value();
  EXPECT_EQ(view.find("turn")->string(), turn);
  EXPECT_EQ(view.find("build")->as_u64(), 1u);
  EXPECT_EQ(view.find("design")->find("parts")->array().back().find("id")->string(), "r2");
  const auto other = reader.request("/invoke/read_draft",
                                    R"({"id":")" + f.id + R"(","turn":"another"})", headers);
  EXPECT_EQ(other.status, 400);
  EXPECT_NE(other.body.find("That draft is no longer current."), std::string::npos) << other.body;

  const auto answered = chatting.get();
  EXPECT_EQ(answered.status, 200) << answered.body.substr(0, 300);
  const Project after = f.read();
  ASSERT_EQ(after.messages.size(), 2u);
  EXPECT_EQ(after.messages[0].attachments, std::vector<std::string>{"sketch.png"});
  EXPECT_EQ(after.messages[1].text, "Seen and added.");
  // The picture went to the model with the message.
  EXPECT_NE(fake.text().find("iVBORw0KGgo="), std::string::npos);
  // The turn is over: its draft is gone.
  const auto gone = reader.request("/invoke/read_draft",
                                   R"({"id":")" + f.id + R"(","turn":")" + turn + R"("})", headers);
  EXPECT_EQ(gone.status, 400);
  EXPECT_EQ(f.running_chats(), 0u);
  server->stop();
  loop.join();
}

TEST(ChatCommand, ArgumentsAndChecksAnswerWithoutOpeningTheProject) {
  ChatFixture f;
  struct Row {
    std::string body;
    std::string starts;  // the answer's start
  };
  const std::string head = R"({"id":")" + f.id + R"(",)";
  const Row rows[] = {
      {head + R"("epoch":-1,"prompt":"x","images":[]})", "invalid args `epoch` for command `chat`"},
      {head + R"("epoch":1.5,"prompt":"x","images":[]})", "invalid args `epoch` for command `chat`"},
      {head + R"("epoch":1,"prompt":"x"})", "invalid args `images` for command `chat`"},
      {head + R"("epoch":1,"prompt":"x","images":[{"name":"a","data":"AA=="}]})",
       "invalid args `images` for command `chat`"},
      {head + R"("epoch":1,"prompt":"x","images":[],"assets":"ds"})", "invalid args `assets` for command `chat`"},
      {head + R"("epoch":1,"prompt":"x","images":[],"selection":[1]})",
       "invalid args `selection` for command `chat`"},
      {head + R"("epoch":1,"prompt":" \n ","images":[],"assets":null})",
       "Describe what to design or change (up to 8,000 characters)."},
      {head + R"("epoch":1,"prompt":"x","images":[],"assets":["nope"]})",
       "The datasheet `nope` is no longer in this project."},
      {head + R"("epoch":999,"prompt":"x","images":[]})", "This design changed in the meantime."},
  };
  for (const Row& row : rows) {
    const Answer a = f.shell.request("chat", row.body);
    const std::string text = sentence_of(a);
    EXPECT_TRUE(text.starts_with(row.starts)) << row.body << "\n" << text;
    EXPECT_EQ(f.running_chats(), 0u);
  }
  EXPECT_TRUE(f.read().messages.empty());
  StoreLock store(*f.desktop);
  EXPECT_FALSE(store->active_change().has_value());
}

// The hosted service's answers in order, every request kept.
class ServiceWire final : public brannox_ai::account::Transport {
 public:
  std::deque<std::string> replies;
  std::vector<brannox_ai::account::HttpRequest> sent;
  std::mutex mutex;
  std::expected<brannox_ai::account::HttpAnswer, std::string> send(
      const brannox_ai::account::HttpRequest& request) override {
    std::lock_guard lock(mutex);
    sent.push_back(request);
    if (replies.empty()) return std::unexpected(std::string("no route"));
    std::string body = std::move(replies.front());
    replies.pop_front();
    return brannox_ai::account::HttpAnswer{200, std::move(body), false};
  }
};

TEST(ChatCommand, AHostedTurnStartsFinishesAndCarriesItsCharge) {
  namespace account = brannox_ai::account;
  struct Row {
    std::string name;
    std::string after_send;  // the agent's steps; "cancel": it goes quiet and the change is cancelled
    std::string send_step;
    std::string outcome;     // the service's end; empty: the turn is not finished
    std::size_t lines;
    std::string create = R"({"expect":"session.create","result":{}})";
  };
  const std::string ok_send = R"({"expect":"session.send","result":{}})";
  const Row rows[] = {
      {"reply", "reply", ok_send, "completed", 2},
      {"failure", "", R"({"expect":"session.send","error":{"code":-1,"message":"boom"}})", "failed", 2},
      {"cancelled", "cancel", ok_send, "cancelled", 0},
      {"session not opened", "", "", "", 2, R"({"expect":"session.create","error":{"code":-1,"message":"full"}})"},
  };
  for (const Row& row : rows) {
    ChatFixture f;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    auto store = std::make_shared<account::CredentialStore>(std::make_shared<account::MemoryKeyStore>());
    auto wire = std::make_shared<ServiceWire>();
    wire->replies = {R"({"turnId":"t1","tier":"fast","model":"m","balanceMicros":1000,"expiresAt":"later"})",
                     R"({"turn":{"id":"t1","product":"korvane","kind":"design","tier":"fast","model":"m","status":"ended","chargedMicros":150},"balanceMicros":850})"};
    auto client = std::make_shared<account::AccountClient>(
        account::AccountConfig{"http://127.0.0.1:9", "http://127.0.0.1:9", std::string("k"), {}}, store, wire,
        [now] { return now * 1000; });
    ASSERT_TRUE((account::StoredAccount{"r", "u", "d"}.write_to(*store, account::ACCOUNT_TARGET, "u")));
    client->set_cached_tokens({"id", "r", now + 1000});
    f.shell.app->states().manage(std::make_shared<ai::BrannoxAccount>(client));
    f.desktop->settings.lock()->ai = BrannoxProvider{"fast"};

    std::string steps = R"({"steps":[{"expect":"mcp.discover","result":{"servers":[]}},)" + row.create +
                        (row.send_step.empty() ? "" : R"(,{"expect":"session.options.update","result":{}},)" + row.send_step);
    if (row.after_send == "reply") {
      steps += "," + f.event("assistant.message", R"({"content":"Done."})") + "," + f.event("session.idle", "{}");
    } else if (row.after_send == "cancel") {
      steps += R"(,{"sleep_ms":1000})";
    }
    brannox_ai::testing::FakeAgent fake(steps + "]}");
    auto answer = f.shell.send("chat", f.chat("Add a part"));
    if (row.after_send == "cancel") {
      wait_for_method(fake, "session.send");
      StoreLock locked(*f.desktop);
      locked->cancel_change_of(f.id);
    }
    const Answer a = testing::ShellFixture::wait(answer);
    EXPECT_EQ(a.kind == Answer::Kind::json, row.outcome == "completed") << row.name << " " << a.body.substr(0, 200);

    std::lock_guard lock(wire->mutex);
    ASSERT_EQ(wire->sent.size(), row.outcome.empty() ? 1u : 2u) << row.name;
    EXPECT_EQ(wire->sent[0].url, "http://127.0.0.1:9/v1/turns");
    const auto start = kv_json::parse_json_value(*wire->sent[0].body).value();
    EXPECT_EQ(start.find("tier")->string(), "fast");
    EXPECT_EQ(start.find("kind")->string(), "design");
    EXPECT_NE(start.find("product"), nullptr);
    EXPECT_NE(start.find("appVersion"), nullptr);
    EXPECT_NE(fake.text().find(R"("X-Brannox-Turn":"t1")"), std::string::npos) << row.name;
    const bool finished = !row.outcome.empty();
    if (finished) {
      EXPECT_EQ(wire->sent[1].url, "http://127.0.0.1:9/v1/turns/t1/end");
      EXPECT_EQ(*wire->sent[1].body, R"({"outcome":")" + row.outcome + R"("})") << row.name;
    }
    {
      std::lock_guard events_lock(f.events_mutex);
      EXPECT_EQ(std::count(f.events.begin(), f.events.end(),
                           R"(brannox-cost {"turn":"design","chargedMicros":150,"balanceMicros":850})"),
                finished ? 1 : 0)
          << row.name;
    }
    const Project after = f.read();
    ASSERT_EQ(after.messages.size(), row.lines) << row.name;
    if (row.lines == 2) {
      EXPECT_EQ(after.messages[1].cost, finished ? std::optional<Cost>(Cost{150, 850}) : std::nullopt) << row.name;
      EXPECT_EQ(after.messages[1].provider, ProviderKind::brannox) << row.name;
    }
  }
}

#endif

}  // namespace
}  // namespace korvane
