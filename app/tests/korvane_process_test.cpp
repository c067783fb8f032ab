// The built program, started as the user would start it, each copy on its own data folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "commands/dispatcher.hpp"
#include "http_client.hpp"
#include "korvane_program.hpp"
#include "kv-json/parse.hpp"
#include "platform/process.hpp"
#include "temp_dir.hpp"

using namespace std::chrono_literals;
using korvane::testing::call_headers;
using korvane::testing::Headers;
using korvane::testing::HttpClient;
using korvane::testing::Korvane;
using korvane::testing::snapshot;
using korvane::testing::TempDir;

namespace {

TEST(KorvaneProgram, PrintsItsAddressAndAnswersCommands) {
  TempDir dir;
  auto k = Korvane::start_on(dir.path() / "data");
  ASSERT_TRUE(k.serving()) << k.first_line;
  EXPECT_EQ(k.first_line, R"({"url":"http://127.0.0.1:)" + std::to_string(k.port) +
                              R"(","token":")" + k.token + R"("})");
  EXPECT_EQ(k.token.size(), 64u);
  EXPECT_EQ(k.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  for (const char* folder :
       {"agent-work", "library/parts", "library/blocks", "library/interfaces"}) {
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "data" / folder)) << folder;
  }

  auto presets = k.invoke("ai_presets", "");
  EXPECT_EQ(presets.status, 200);
  EXPECT_EQ(presets.content_type, "application/json");
  EXPECT_EQ(presets.body, korvane::ai_presets_json());

  auto cancel = k.invoke("cancel_catalog");
  EXPECT_EQ(cancel.status, 400);
  EXPECT_EQ(cancel.body,
            R"("invalid args `operation` for command `cancel_catalog`: command cancel_catalog )"
            R"(missing required key operation")");
  EXPECT_EQ(k.invoke("cancel_catalog", R"({"operation":"search"})").body, "null");

  struct Unknown {
    std::string sent, name;
  };
  const Unknown unknown[] = {
      {"abc", "abc"},   {"abcdefghijklmnopqrstuvw", "abcdefghijklmnopqrstuvw"},
      {"Chat", "Chat"}, {"chat%20", "chat "},
      {"cha", "cha"}};
  for (const Unknown& u : unknown) {
    auto reply = k.invoke(u.sent);
    EXPECT_EQ(reply.status, 404) << u.sent;
    EXPECT_EQ(reply.body, "\"Command " + u.name + " not found\"") << u.sent;
  }

  // Closing the window (SIGTERM here) ends the program normally.
  ::kill(k.child->pid(), SIGTERM);
  EXPECT_EQ(k.finish().first, 0);
}

TEST(KorvaneProgram, RefusesForeignOrOversizedRequestsWithoutTouchingTheDataFolder) {
  TempDir dir;
  auto k = Korvane::start_on(dir.path());
  ASSERT_TRUE(k.serving()) << k.first_line;
  const auto before = snapshot(dir.path());
  const std::string host = "127.0.0.1:" + std::to_string(k.port);
  const std::string right = "Bearer " + k.token;
  std::string wrong = right;
  wrong.back() = wrong.back() == '0' ? '1' : '0';

  struct Case {
    const char* what;
    Headers headers;
    std::string body;
    int status;
    std::string reply;  // a prefix of the body answered
  };
  const Case cases[] = {
      {"no token", {{"Host", host}}, "{}", 401, "\"This request lacks the token"},
      {"wrong token", {{"Host", host}, {"Authorization", wrong}}, "{}", 401, "\"This request"},
      {"wrong host",
       {{"Host", "evil.example:" + std::to_string(k.port)}, {"Authorization", right}},
       "{}",
       403,
       "\"This request didn't come"},
      {"foreign origin",
       {{"Host", host}, {"Authorization", right}, {"Origin", "http://evil.example"}},
       "{}",
       403,
       "\"This request didn't come"},
      {"https origin",
       {{"Host", host}, {"Authorization", right}, {"Origin", "https://" + host}},
       "{}",
       403,
       "\"This request didn't come"},
      {"malformed json",
       {{"Host", host}, {"Authorization", right}},
       R"({"operation":)",
       400,
       "\"invalid args for command `cancel_catalog`: EOF while parsing a value at line 1 column "
       "13\""},
      {"not an object",
       {{"Host", host}, {"Authorization", right}},
       R"(["operation"])",
       400,
       "\"invalid args for command `cancel_catalog`: invalid type: sequence, expected a map\""},
      {"own origin",
       {{"Host", "localhost:" + std::to_string(k.port)},
        {"Authorization", right},
        {"Origin", "http://" + host}},
       R"({"operation":"x"})",
       200,
       "null"},
  };
  for (const Case& c : cases) {
    auto reply = korvane::testing::http_once(k.port, "/invoke/cancel_catalog", c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_TRUE(reply.body.starts_with(c.reply)) << c.what << ": " << reply.body;
  }

  // A declared body over 64 MiB is refused before any of it is read.
  HttpClient client(k.port);
  auto big = client.raw("POST /invoke/cancel_catalog HTTP/1.1\r\nHost: " + host +
                        "\r\nAuthorization: " + right + "\r\nContent-Length: 67108865\r\n\r\n");
  EXPECT_EQ(big.status, 413);
  // Exactly 64 MiB is read (and then judged as arguments).
  auto limit = korvane::testing::http_once(k.port, "/invoke/cancel_catalog",
                                           std::string(std::size_t{64} << 20, ' '), k.headers());
  EXPECT_EQ(limit.status, 400);
  EXPECT_TRUE(limit.body.find("EOF while parsing a value") != std::string::npos) << limit.body;

  EXPECT_EQ(snapshot(dir.path()), before);
  EXPECT_EQ(k.invoke("ai_presets").status, 200);
}

TEST(KorvaneProgram, EventsNeedTheToken) {
  TempDir dir;
  auto k = Korvane::start_on(dir.path());
  ASSERT_TRUE(k.serving()) << k.first_line;
  const std::string host = "127.0.0.1:" + std::to_string(k.port);
  EXPECT_EQ(korvane::testing::EventClient(k.port, {{"Host", host}}).status(), 401);
  EXPECT_EQ(korvane::testing::EventClient(
                k.port, {{"Authorization", "Bearer " + k.token}, {"Origin", "http://evil.example"}})
                .status(),
            403);
  EXPECT_EQ(
      korvane::testing::EventClient(k.port, {{"Authorization", "Bearer " + k.token}}).status(),
      101);
}

// User and system time the process has spent, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  long user = 0, system = 0;
  fields >> user >> system;
  return user + system;
}

TEST(KorvaneProgram, OutOfDescriptorsItWaitsInsteadOfSpinning) {
  const std::filesystem::path prlimit = "/usr/bin/prlimit";
  if (!std::filesystem::exists(prlimit)) GTEST_SKIP() << "needs prlimit";
  TempDir dir;
  auto k = Korvane::start({{"KORVANE_DATA_DIR", dir.path().string()}}, {},
                          {prlimit.string(), "--nofile=40"});
  ASSERT_TRUE(k.serving()) << k.first_line;
  // Calls that show the token keep their connections, more than the program may hold;
  // the last ones wait unaccepted.
  const std::string call =
      "POST /invoke/ai_presets HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(k.port) +
      "\r\nAuthorization: Bearer " + k.token + "\r\nContent-Length: 0\r\n\r\n";
  std::vector<korvane::testing::RawConnection> pages;
  for (int i = 0; i < 60; ++i) {
    pages.emplace_back(k.port);
    pages.back().send(call);
  }
  // A spinning accept loop burns a whole core in every window; the work the calls start
  // may take a while on a loaded machine, so the quietest of four windows is what counts.
  std::this_thread::sleep_for(300ms);
  long quietest = std::numeric_limits<long>::max();
  for (int window = 0; window < 4; ++window) {
    const long before = cpu_ticks(k.child->pid());
    std::this_thread::sleep_for(500ms);
    quietest = std::min(quietest, cpu_ticks(k.child->pid()) - before);
  }
  EXPECT_LT(quietest, ::sysconf(_SC_CLK_TCK) / 4) << "ticks in the quietest half second";
  pages.clear();
  EXPECT_EQ(k.invoke("ai_presets").status, 200);
}

// The lines printed for a person at a terminal: pasted into a shell, they make the
// README's example work as written.
TEST(KorvaneProgram, PrintsLinesThatMakeTheReadmeExampleWork) {
  TempDir dir;
  auto k = Korvane::start_on(dir.path() / "data");
  ASSERT_TRUE(k.serving()) << k.first_line;
  const int err = k.child->stderr_pipe().get();
  EXPECT_EQ(korvane::testing::read_line(err, 20s),
            "# In another terminal, this line sets URL and TOKEN for the commands:");
  const std::string exported = korvane::testing::read_line(err, 20s);
  EXPECT_EQ(exported,
            "export URL='http://127.0.0.1:" + std::to_string(k.port) + "' TOKEN='" + k.token + "'");
  // The example exactly as the README shows it.
  const std::string example =
      R"(curl -sS --fail-with-body -X POST -H "Authorization: Bearer $TOKEN" "$URL/invoke/ai_presets")";
  korvane::ProcessSpec shell;
  shell.program = "/bin/sh";
  shell.args = {"-c", exported + "\n" + example};
  auto run = korvane::testing::launcher().spawn(shell);
  ASSERT_TRUE(run) << run.error();
  const std::string out = korvane::testing::read_all(run->stdout_pipe().get());
  const std::string failure = korvane::testing::read_all(run->stderr_pipe().get());
  auto finished = run->wait_limited(std::chrono::steady_clock::now() + 20s, nullptr);
  EXPECT_EQ(finished.status.code, 0) << failure;
  EXPECT_EQ(out, korvane::ai_presets_json());
  // A failed call shows the reason and fails, rather than printing nothing.
  shell.args = {"-c", exported + "\n" + example + "x"};
  auto refused = korvane::testing::launcher().spawn(shell);
  ASSERT_TRUE(refused) << refused.error();
  const std::string refused_out = korvane::testing::read_all(refused->stdout_pipe().get());
  auto refused_end = refused->wait_limited(std::chrono::steady_clock::now() + 20s, nullptr);
  EXPECT_NE(refused_end.status.code, 0);
  EXPECT_EQ(refused_out, R"("Command ai_presetsx not found")");
}

TEST(KorvaneProgram, OneCopyPerDataFolder) {
  TempDir dir;
  auto first = Korvane::start_on(dir.path() / "a");
  ASSERT_TRUE(first.serving()) << first.first_line;
  std::ofstream(dir.path() / "a" / "instance.lock") << "kept";

  auto second = Korvane::start_on(dir.path() / "a");
  EXPECT_FALSE(second.serving());
  auto [code, err] = second.finish();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "Korvane: Korvane is already open for this user.\n");
  EXPECT_EQ(first.invoke("ai_presets").status, 200);

  auto other = Korvane::start_on(dir.path() / "b");
  ASSERT_TRUE(other.serving()) << other.first_line;
  EXPECT_EQ(other.invoke("ai_presets").status, 200);

  // A copy killed outright leaves the file unlocked; the next start reuses it untouched.
  ::kill(first.child->pid(), SIGKILL);
  first.finish();
  auto again = Korvane::start_on(dir.path() / "a");
  ASSERT_TRUE(again.serving()) << again.first_line;
  std::ifstream lock(dir.path() / "a" / "instance.lock");
  std::string content;
  std::getline(lock, content);
  EXPECT_EQ(content, "kept");
}

TEST(KorvaneProgram, DataFolderFromTheEnvironment) {
  TempDir dir;
  {
    auto relative = Korvane::start({{"KORVANE_DATA_DIR", "data"}});
    EXPECT_FALSE(relative.serving());
    auto [code, err] = relative.finish();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, "Korvane: KORVANE_DATA_DIR must be an absolute path.\n");
  }
  {
    // Empty counts as unset: the user's data folder is used.
    auto empty = Korvane::start({{"KORVANE_DATA_DIR", ""},
                                 {"XDG_DATA_HOME", (dir.path() / "share").string()},
                                 {"XDG_CACHE_HOME", (dir.path() / "cache").string()}});
    ASSERT_TRUE(empty.serving()) << empty.first_line;
    EXPECT_TRUE(
        std::filesystem::exists(dir.path() / "share" / "com.korvane.desktop" / "instance.lock"));
  }
  {
    // The PDF reader child takes nothing: no lock, no folders; with no job on its input it
    // answers that it doesn't know what was asked (further arguments are ignored).
    auto child = Korvane::start({{"KORVANE_DATA_DIR", (dir.path() / "pdf").string()}},
                                {"--read-pdf", "x.pdf"});
    EXPECT_FALSE(child.serving());
    EXPECT_EQ(child.first_line, R"({"failed":"the PDF reader was asked something it doesn't know"})");
    EXPECT_EQ(child.finish().first, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pdf"));
  }
  {
    // Only as the first argument.
    auto later = Korvane::start({{"KORVANE_DATA_DIR", (dir.path() / "later").string()}},
                                {"--verbose", "--read-pdf"});
    EXPECT_TRUE(later.serving()) << later.first_line;
  }
}

}  // namespace
