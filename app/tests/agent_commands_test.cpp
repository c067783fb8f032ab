// The agent's commands in process: sign-in status, the device-code sign-in against a
// scripted login program, the sign-out against a scripted agent, the model list, the
// read of a turn's draft and the one-at-a-time part proposal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../components/brannox-ai/tests/fake_agent.hpp"
#include "ai/account_commands.hpp"
#include "ai/agent_commands.hpp"
#include "brannox-ai/engine/engine.hpp"
#include "copilot/drafts.hpp"
#include "desktop/desktop.hpp"
#include "http_client.hpp"
#include "program_fixture.hpp"
#include "shell_fixture.hpp"
#include "temp_dir.hpp"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using brannox_ai::testing::FakeAgent;
namespace engine = brannox_ai::engine;

constexpr std::string_view SIGNED_OUT =
    R"({"signedIn":false,"login":null,"host":null,"error":"Sign in to GitHub Copilot to design with chat.","timedOut":false})";
constexpr std::string_view SIGNED_IN = R"({"signedIn":true,"login":"ada","host":"github.com","error":null,"timedOut":false})";
constexpr std::string_view STATUS_OUT = R"({"expect":"auth.getStatus","result":{"isAuthenticated":false}})";
constexpr std::string_view STATUS_IN =
    R"({"expect":"auth.getStatus","result":{"isAuthenticated":true,"login":"ada","host":"github.com","authType":"user"}},
       {"expect":"models.list","result":{"models":[]}})";

struct AgentWorld {
  testing::TempDir dir;
  testing::ShellFixture shell{2};
  std::shared_ptr<Desktop> desktop;
  std::mutex mutex;
  std::vector<std::string> events;

  explicit AgentWorld(engine::EngineLimits limits = quick()) {
    desktop = std::make_shared<Desktop>(shell.app, dir.path(), Settings{}, UniqueFd());
    desktop->engine = std::make_shared<engine::Engine>(engine::EngineConfig{}, brannox_ai::testing::launcher(), limits);
    shell.app->states().manage(desktop);
    shell.app->set_event_sink([this](std::string_view event, std::string_view payload) {
      std::lock_guard lock(mutex);
      events.push_back(std::string(event) + " " + std::string(payload));
      return true;
    });
    ai::register_agent_commands(shell.dispatcher);
  }
  ~AgentWorld() {
    desktop->engine->stop_runtime();
    ::unsetenv("KORVANE_AGENT");  // the fakes' folders are gone
  }

  static engine::EngineLimits quick() {
    engine::EngineLimits l;
    l.status_before_start = 10s;
    l.status_after_start = 10s;
    l.check_pause = 20ms;
    l.sign_in_window = 0ms;
    l.stop = 2s;
    l.sign_in_recheck = 50ms;
    return l;
  }
  std::vector<std::string> seen(std::string_view event) {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const std::string& e : events) {
      if (e.starts_with(std::string(event) + " ")) out.push_back(e.substr(event.size() + 1));
    }
    return out;
  }
};

std::size_t count(const std::vector<std::string>& list, std::string_view what) {
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), what));
}

// The agent program for the sign-in: "login" runs the test's shell text, logging its
// arguments and environment; anything else is the scripted JSON-RPC agent.
void install_login(const FakeAgent& fake, const std::string& body) {
  const auto script = fake.dir() / "agent.sh";
  std::ofstream(fake.dir() / "login.sh") << body;
  std::ofstream(script) << "#!/bin/sh\nif [ \"$1\" = login ]; then\n  echo \"$@\" > \"$FAKE_AGENT_LOG/login.args\"\n"
                           "  env > \"$FAKE_AGENT_LOG/login.env\"\n  . \"$FAKE_AGENT_LOG/login.sh\"\nfi\nexec "
                        << fake.program() << " \"$@\"\n";
  ::chmod(script.c_str(), 0755);
  ::setenv("KORVANE_AGENT", script.c_str(), 1);
}

TEST(AgentStatus, SignedOutSharedAndWithoutAProgram) {
  AgentWorld w;
  {
    FakeAgent fake(R"({"steps":[{"expect":"auth.getStatus","delay_ms":300,"result":{"isAuthenticated":false}}]})");
    auto a = w.shell.send("auth_status", "{}");
    auto b = w.shell.send("auth_status", "{}");
    EXPECT_EQ(testing::ShellFixture::wait(a).body, SIGNED_OUT);
    EXPECT_EQ(testing::ShellFixture::wait(b).body, SIGNED_OUT);
    EXPECT_EQ(count(fake.methods(), "auth.getStatus"), 1u);
    w.desktop->engine->stop_runtime();
  }
  ::setenv("KORVANE_AGENT", "/nonexistent/agent", 1);
  const Answer missing = w.shell.request("auth_status", "{}");
  EXPECT_EQ(missing.kind, Answer::Kind::json);
  EXPECT_NE(missing.body.find(R"("signedIn":false)"), std::string::npos) << missing.body;
  EXPECT_NE(missing.body.find(engine::RUNTIME_UNAVAILABLE), std::string::npos) << missing.body;
}

TEST(AgentSignIn, FindsTheCodeOnceSignsInAndForgetsTheModels) {
  AgentWorld w;
  FakeAgent fake("{\"steps\":[" + std::string(STATUS_IN) + "]}");
  install_login(fake,
                "printf 'First copy your one-time code: \\033[1mWXYZ-'; sleep 0.1; printf '0042\\033[0m.\\n'\n"
                "sleep 0.1; echo 'Then open (see https://github.com/login/device).' >&2\n"
                // Printed again once the readers had time to pass the first one on.
                "sleep 0.3; echo 'Again: QQQQ-1111 https://github.com/login/device'\nsleep 0.2; exit 0\n");
  w.desktop->model_cache.list.emplace();
  const Answer a = w.shell.request("sign_in", "{}");
  EXPECT_EQ(a.body, SIGNED_IN);
  EXPECT_EQ(w.seen("login-code"), std::vector<std::string>{R"({"url":"https://github.com/login/device","code":"WXYZ-0042"})"});
  EXPECT_EQ(fake.lines("login.args"), std::vector<std::string>{"login --device-code --host https://github.com"});
  const auto env = fake.lines("login.env");
  EXPECT_EQ(count(env, "NO_COLOR=1"), 1u);
  EXPECT_EQ(count(env, "FORCE_COLOR=0"), 1u);
  EXPECT_FALSE(w.desktop->model_cache.list);
  EXPECT_TRUE(w.desktop->engine->sign_in.begin());  // the slot is free again
}

TEST(AgentSignIn, EndingsOfTheLoginProgram) {
  struct Row {
    std::string login;
    std::string answer;
    std::size_t status_checks;
  } rows[] = {
      {"printf 'first\\n\\n  b  \\nc\\r\\nd\\n'; exit 1\n", "GitHub sign-in did not finish: b c d", 0},
      {"printf '\\n  \\n'; exit 1\n", "GitHub sign-in did not finish (exit code: 1).", 0},
      // Far more output than is kept: the last lines still make the sentence.
      {"yes | head -c 100000000; echo last line; exit 3\n", "GitHub sign-in did not finish: y y last line", 0},
      {"exit 0\n",
       "GitHub accepted the sign-in, but Copilot did not confirm access: Sign in to GitHub Copilot to design with chat.",
       4},
  };
  for (const Row& row : rows) {
    AgentWorld w;
    FakeAgent fake("{\"steps\":[" + std::string(STATUS_OUT) + "," + std::string(STATUS_OUT) + "," +
                   std::string(STATUS_OUT) + "," + std::string(STATUS_OUT) + "]}");
    install_login(fake, row.login);
    w.desktop->model_cache.list.emplace();
    const Answer a = w.shell.request("sign_in", "{}");
    EXPECT_EQ(a.kind, Answer::Kind::error) << row.login;
    EXPECT_EQ(a.body, row.answer) << row.login;
    EXPECT_EQ(count(fake.methods(), "auth.getStatus"), row.status_checks) << row.login;
    EXPECT_TRUE(w.desktop->model_cache.list) << row.login;  // a failure keeps the list
    EXPECT_TRUE(w.seen("login-code").empty());
  }
}

TEST(AgentSignIn, OneAtATimeCancelledExpiredAndRefusedDuringAChange) {
  AgentWorld w;
  FakeAgent fake(R"({"steps":[]})");
  install_login(fake, "echo 'Open https://github.com/login/device and enter ABCD-1234'\nsleep 30\n");
  // Another sign-in holds the shared slot: refused, and the cancel reaches it.
  {
    auto other = w.desktop->engine->sign_in.begin();
    ASSERT_TRUE(other);
    EXPECT_EQ(w.shell.request("sign_in", "{}").body, "A sign-in is already in progress.");
    EXPECT_EQ(w.shell.request("cancel_sign_in", "{}").body, "null");
    EXPECT_TRUE(other->cancelled());
    w.desktop->engine->sign_in.clear();
  }
  auto running = w.shell.send("sign_in", "{}");
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (w.seen("login-code").empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(w.seen("login-code").size(), 1u);
  EXPECT_EQ(w.shell.request("sign_in", "{}").body, "A sign-in is already in progress.");
  EXPECT_EQ(w.shell.request("cancel_sign_in", "{}").body, "null");
  EXPECT_EQ(testing::ShellFixture::wait(running).body, "Sign-in cancelled.");
  EXPECT_TRUE(w.desktop->engine->sign_in.begin());
  w.desktop->engine->sign_in.clear();

  AgentWorld short_lived([] {
    auto l = AgentWorld::quick();
    l.sign_in_code = 300ms;
    return l;
  }());
  EXPECT_EQ(short_lived.shell.request("sign_in", "{}").body, "The sign-in code expired. Start again.");
}

// As start-up sets them up, the hosted service's sign-in and the agent's share one slot:
// either running refuses the other, and "cancel_sign_in" reaches whichever runs.
TEST(AgentSignIn, TheHostedServicesSignInSharesTheSlot) {
  AgentWorld w;
  auto account = std::make_shared<ai::BrannoxAccount>(nullptr);
  w.shell.app->states().manage(account);
  ai::share_sign_in_slot(*w.shell.app, *w.desktop);
  auto hosted = account->sign_in_slot->begin();
  ASSERT_TRUE(hosted);
  EXPECT_EQ(w.shell.request("sign_in", "{}").body, "A sign-in is already in progress.");
  EXPECT_EQ(w.shell.request("cancel_sign_in", "{}").body, "null");
  EXPECT_TRUE(hosted->cancelled());
  account->sign_in_slot->clear();
  auto agent = w.desktop->engine->sign_in.begin();
  ASSERT_TRUE(agent);
  EXPECT_FALSE(account->sign_in_slot->begin());
  w.desktop->engine->sign_in.clear();
}

TEST(AgentSignIn, RefusedWhileAChangeRuns) {
  AgentWorld w;
  FakeAgent fake(R"({"steps":[]})");
  install_login(fake, "exit 0\n");
  std::filesystem::create_directories(w.dir.path() / "projects");
  {
    auto store = w.desktop->store.lock();
    auto project = (*store)->create_project("Board");
    ASSERT_TRUE(project) << project.error();
    auto claim = (*store)->begin_change(project->id, project->epoch);
    ASSERT_TRUE(claim) << claim.error();
  }
  EXPECT_EQ(w.shell.request("sign_in", "{}").body, "Wait for the current change to finish before signing in.");
  EXPECT_EQ(w.shell.request("sign_out", "{}").body, "Wait for the current change to finish before signing out.");
  EXPECT_EQ(fake.starts(), 0u);
  EXPECT_TRUE(fake.lines("login.args").empty());
}

TEST(AgentSignOut, ByKindOfSignIn) {
  const std::string gh = "Copilot is using your GitHub CLI sign-in. Run `gh auth logout` to remove it.";
  const std::string env =
      "Copilot is using a token from an environment variable (COPILOT_GITHUB_TOKEN, GH_TOKEN or GITHUB_TOKEN). "
      "Remove it to sign out.";
  const std::string outside = "This sign-in is managed outside Korvane.";
  struct Row {
    std::string status;   // the result of the first auth.getStatus
    std::string current;  // the step for account.getCurrentAuth, empty when not asked
    std::string logout;   // the step for account.logout, empty when not sent
    std::string answer;
    std::vector<std::string> methods;
  } rows[] = {
      {R"({"isAuthenticated":false})", R"({"expect":"account.getCurrentAuth","result":{}})", "",
       std::string(SIGNED_OUT), {"auth.getStatus", "account.getCurrentAuth", "auth.getStatus"}},
      {R"({"isAuthenticated":true,"authType":"user"})",
       R"({"expect":"account.getCurrentAuth","result":{"authInfo":{"user":"ada","n":[1]}}})",
       R"({"expect":"account.logout","params":{"authInfo":{"user":"ada","n":[1]}},"result":{"hasMoreUsers":false}})",
       std::string(SIGNED_OUT), {"auth.getStatus", "account.getCurrentAuth", "account.logout", "auth.getStatus"}},
      {R"({"isAuthenticated":false,"authType":"gh-cli"})", R"({"expect":"account.getCurrentAuth","result":{"authInfo":null}})",
       "", std::string(SIGNED_OUT), {"auth.getStatus", "account.getCurrentAuth", "auth.getStatus"}},
      {R"({"isAuthenticated":true,"authType":"gh-cli"})", "", "", gh, {"auth.getStatus"}},
      {R"({"isAuthenticated":true,"authType":"env"})", "", "", env, {"auth.getStatus"}},
      {R"({"isAuthenticated":true,"authType":"token"})", "", "", env, {"auth.getStatus"}},
      {R"({"isAuthenticated":true,"authType":"User"})", "", "", outside, {"auth.getStatus"}},
      {R"({"isAuthenticated":true})", "", "", outside, {"auth.getStatus"}},
      {R"({"isAuthenticated":true,"authType":"user"})",
       R"({"expect":"account.getCurrentAuth","result":{"authInfo":{"u":1}}})",
       R"({"expect":"account.logout","error":{"code":-1,"message":"keyring locked"}})", "Could not sign out: keyring locked",
       {"auth.getStatus", "account.getCurrentAuth", "account.logout"}},
  };
  for (const Row& row : rows) {
    std::string first = R"({"expect":"auth.getStatus","result":)" + row.status + "}";
    if (!row.current.empty()) first += "," + row.current;
    if (!row.logout.empty()) first += "," + row.logout;
    FakeAgent fake(R"({"runs":[{"steps":[)" + first + "]},{\"steps\":[" + std::string(STATUS_OUT) + "]}]}");
    AgentWorld w;
    w.desktop->model_cache.list.emplace();
    const Answer a = w.shell.request("sign_out", "{}");
    EXPECT_EQ(a.body, row.answer) << row.status;
    EXPECT_EQ(fake.methods(), row.methods) << row.status;
    const bool done = a.kind == Answer::Kind::json;
    EXPECT_EQ(fake.starts(), done ? 2u : 1u) << row.status;  // restarted only after a sign-out
    EXPECT_EQ(w.desktop->model_cache.list.has_value(), !done) << row.status;
    EXPECT_EQ(fake.text().find("selectionId"), std::string::npos);
    EXPECT_EQ(fake.text().find("mismatch"), std::string::npos) << fake.text();
  }
}

TEST(AgentModels, ArgumentsAndNullFields) {
  AgentWorld w;
  FakeAgent fake(R"({"steps":[{"expect":"models.list","result":{"models":[{"id":"m1","name":"Model One"}]}}]})");
  for (const char* bad : {"{}", R"({"refresh":"true"})", R"({"refresh":null})"}) {
    const Answer a = w.shell.request("list_models", bad);
    EXPECT_EQ(a.kind, Answer::Kind::error) << bad;
    EXPECT_TRUE(a.body.starts_with("invalid args `refresh` for command `list_models`")) << a.body;
  }
  EXPECT_EQ(fake.starts(), 0u);
  const Answer a = w.shell.request("list_models", R"({"refresh":false})");
  ASSERT_EQ(a.kind, Answer::Kind::json) << a.body;
  EXPECT_NE(a.body.find(R"({"id":"m1","name":"Model One","vendor":null,"category":null,"multiplier":null,"price":null,)"),
            std::string::npos)
      << a.body;
  EXPECT_NE(a.body.find(R"("efforts":[],"defaultEffort":null})"), std::string::npos) << a.body;
  EXPECT_EQ(w.shell.request("list_models", R"({"refresh":false})").body, a.body);
  EXPECT_EQ(count(fake.methods(), "models.list"), 1u);
}

TEST(AgentDraft, ReadDraftAnswersTheTurnsDraft) {
  AgentWorld w;
  DesignBuild build;
  build.design.title = "drafted";
  build.report.error = "the build failed";
  draft_publisher(w.shell.app, "p1", "t1")(build, 7);
  const Answer a = w.shell.request("read_draft", R"({"id":"p1","turn":"t1"})");
  ASSERT_EQ(a.kind, Answer::Kind::json) << a.body;
  EXPECT_TRUE(a.body.starts_with(R"({"turn":"t1","build":7,"design":{)")) << a.body;
  EXPECT_NE(a.body.find(R"("title":"drafted")"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find(R"(,"report":{"engine":)"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find(R"("error":"the build failed"})"), std::string::npos) << a.body;
  for (const char* other : {R"({"id":"p1","turn":"t2"})", R"({"id":"p2","turn":"t1"})"}) {
    EXPECT_EQ(w.shell.request("read_draft", other).body, DRAFT_NOT_CURRENT) << other;
  }
}

TEST(AgentProposals, ANewProposalStopsTheOldOne) {
  AgentWorld w;
  auto proposals = w.shell.app->states().get<copilot::part::Proposals>();
  std::mutex mutex;
  std::vector<std::string> asked;
  proposals->session = [&](AppHandle, std::shared_ptr<Desktop>, std::shared_ptr<datasheets::viewer::Viewer>,
                           copilot::part::PartProposalRequest request,
                           CancellationToken token) -> Task<std::expected<kv_json::Value, std::string>> {
    {
      std::lock_guard lock(mutex);
      asked.push_back(kv_json::to_compact(request.draft) + " " + request.datasheet + " " +
                      request.request.value_or("(none)"));
    }
    if (request.datasheet == "slow") {
      auto stopped = token.cancelled();
      co_await std::move(stopped);
      co_return kv_json::Value(std::string("late"));  // dropped: cancellation wins
    }
    co_return kv_json::Value(std::string("proposal"));
  };
  const char* bad[] = {R"({"datasheet":"d"})", R"({"draft":{}})", R"({"draft":{},"datasheet":"d","request":3})"};
  for (const char* args : bad) {
    const Answer a = w.shell.request("propose_part", args);
    EXPECT_TRUE(a.body.starts_with("invalid args")) << a.body;
  }
  EXPECT_EQ(proposals->generation.load(), 0u);
  const auto wait_running = [&](std::uint64_t generation) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      {
        auto held = proposals->running.lock();
        if (held->has_value() && (*held)->generation == generation) return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(2ms);
    }
  };
  // The entry is marked running before its session has started, so the session's own
  // record is waited for too: only then is the order of the sessions' records fixed.
  const auto wait_asked = [&](std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (asked.size() >= count) return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(2ms);
    }
  };
  auto first = w.shell.send("propose_part", R"({"draft":{"a":1},"datasheet":"slow"})");
  ASSERT_TRUE(wait_running(0));
  ASSERT_TRUE(wait_asked(1));
  auto second = w.shell.send("propose_part", R"({"draft":[],"datasheet":"slow","request":null})");
  EXPECT_EQ(testing::ShellFixture::wait(first).body, "Stopped.");
  // The first one's end leaves the newer entry alone.
  EXPECT_TRUE(wait_running(1));
  proposals->cancel();
  EXPECT_EQ(testing::ShellFixture::wait(second).body, "Stopped.");
  EXPECT_EQ(w.shell.request("propose_part", R"({"draft":null,"datasheet":"fast","request":"pins"})").body,
            R"("proposal")");
  EXPECT_FALSE(proposals->running.lock()->has_value());
  EXPECT_EQ(proposals->generation.load(), 3u);
  EXPECT_EQ(asked, (std::vector<std::string>{R"({"a":1} slow (none))", "[] slow (none)", "null fast pins"}));
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// As the front end calls them: the sign-in's code arrives on /events while the call
// waits, and a cancel on another connection ends it; two proposals, the first stopped.
TEST(AgentLoopback, SignInCodeOnEventsCancelAndTwoProposals) {
  testing::InProcessProgram program(2);
  ai::register_agent_commands(program.shell.dispatcher);
  ASSERT_TRUE(program.server);
  program.desktop->engine =
      std::make_shared<engine::Engine>(engine::EngineConfig{}, brannox_ai::testing::launcher(), AgentWorld::quick());
  FakeAgent fake(R"({"steps":[]})");
  install_login(fake, "sleep 0.2\necho 'Open https://github.com/login/device and enter ABCD-1234.'\nsleep 30\n");
  testing::EventClient page(program.server->port(), program.headers());
  ASSERT_EQ(page.status(), 101);
  for (int i = 0; i < 500 && !program.shell.app->emit("library-changed", "{}"); ++i) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(page.read(), R"({"event":"library-changed","payload":{}})");

  auto signing = std::async(std::launch::async, [&] {
    auto own = program.connect();
    return program.invoke(*own, "sign_in");
  });
  EXPECT_EQ(page.read(),
            R"({"event":"login-code","payload":{"url":"https://github.com/login/device","code":"ABCD-1234"}})");
  auto other = program.connect();
  EXPECT_EQ(program.invoke(*other, "cancel_sign_in").body, "null");
  const testing::HttpReply cancelled = signing.get();
  EXPECT_EQ(cancelled.status, 400);
  EXPECT_NE(cancelled.body.find("Sign-in cancelled."), std::string::npos) << cancelled.body;

  auto proposals = program.shell.app->states().get<copilot::part::Proposals>();
  proposals->session = [](AppHandle, std::shared_ptr<Desktop>, std::shared_ptr<datasheets::viewer::Viewer>,
                          copilot::part::PartProposalRequest request,
                          CancellationToken token) -> Task<std::expected<kv_json::Value, std::string>> {
    if (request.datasheet == "slow") {
      auto stopped = token.cancelled();
      co_await std::move(stopped);
    }
    co_return kv_json::Value(request.datasheet);
  };
  auto first = std::async(std::launch::async, [&] {
    auto own = program.connect();
    return program.invoke(*own, "propose_part", R"({"draft":{},"datasheet":"slow"})");
  });
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!proposals->running.lock()->has_value() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(2ms);
  }
  const testing::HttpReply second = program.invoke(*other, "propose_part", R"({"draft":{},"datasheet":"fast"})");
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, R"("fast")");
  const testing::HttpReply stopped = first.get();
  EXPECT_EQ(stopped.status, 400);
  EXPECT_NE(stopped.body.find("Stopped."), std::string::npos) << stopped.body;
  EXPECT_FALSE(proposals->running.lock()->has_value());
  program.desktop->engine->stop_runtime();
  ::unsetenv("KORVANE_AGENT");
}

}  // namespace
}  // namespace korvane
