#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>

#include "desktop/desktop.hpp"
#include "kv-json/parse.hpp"
#include "shell_fixture.hpp"
#include "temp_dir.hpp"

using korvane::Answer;
using korvane::COMMANDS;
using korvane::RunMode;

namespace {

TEST(CommandTable, CountsAndNames) {
  std::set<std::string_view> names, immediate;
  for (const auto& entry : COMMANDS) {
    names.insert(entry.name);
    if (entry.mode == RunMode::immediate) immediate.insert(entry.name);
    EXPECT_GE(entry.name.size(), 4u);
    EXPECT_LE(entry.name.size(), 22u);
    for (char c : entry.name)
      EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    EXPECT_EQ(korvane::find_command(entry.name), &entry - COMMANDS.data());
  }
  EXPECT_EQ(names.size(), 145u);
  EXPECT_EQ(immediate, (std::set<std::string_view>{
                           "pending_update", "cancel_propose_part", "cancel_simulation",
                           "route_cancel", "cancel_catalog", "cancel_sign_in",
                           "brannox_cancel_sign_in", "list_samples", "ai_presets"}));
}

TEST(CommandTable, MatchesWholeNamesOnly) {
  for (std::string_view name :
       {"Chat", "chat ", "cha", "xchat", "ai_presets_", "board_setup_impedance_x"}) {
    EXPECT_FALSE(korvane::find_command(name)) << name;
  }
  EXPECT_FALSE(korvane::find_command(std::string_view("chat\0", 5)));
  EXPECT_TRUE(korvane::find_command("chat"));
  EXPECT_TRUE(korvane::find_command("board_setup_impedance"));
}

TEST(Dispatcher, UnknownAndUnregisteredNamesAreLeftUnanswered) {
  korvane::testing::ShellFixture shell;
  for (const char* name : {"cha", "chat", "list_samples", "route_cancel"}) {
    auto inv = shell.call(name, "{}");
    EXPECT_FALSE(shell.dispatcher.dispatch(inv)) << name;
    EXPECT_FALSE(inv.reply.answered());
    inv.reply.release();
  }
  EXPECT_EQ(shell.answers->count(), 0u);
}

TEST(Dispatcher, AiPresetsTables) {
  korvane::testing::ShellFixture shell;
  auto inv = shell.call("ai_presets", "");
  ASSERT_TRUE(shell.dispatcher.dispatch(inv));
  ASSERT_EQ(shell.answers->count(), 1u);
  const korvane::Answer answer = shell.answers->at(0);
  ASSERT_EQ(answer.kind, korvane::Answer::Kind::json);
  auto value = kv_json::parse_json_value(answer.body);
  ASSERT_TRUE(value);
  const auto& byok = value->find("byok")->array();
  const char* ids[] = {"openai", "azure", "foundry", "anthropic", "custom"};
  ASSERT_EQ(byok.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& row = byok[i].object();
    EXPECT_EQ(row.find("id")->string(), ids[i]);
    EXPECT_TRUE(row.find("azureApiVersion")->is_null());
    EXPECT_EQ(row.find("wireApi")->is_null(), i == 3);
    std::vector<std::string> keys;
    for (const auto& m : row) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "label", "type", "baseUrl", "wireApi",
                                              "azureApiVersion", "model", "help"}));
  }
  const auto& local = value->find("local")->array();
  ASSERT_EQ(local.size(), 4u);
  EXPECT_EQ(local[1].find("server")->string(), "lm-studio");
  EXPECT_EQ(local[3].find("baseUrl")->string(), "http://127.0.0.1:8080/v1");
  EXPECT_EQ(answer.body, korvane::ai_presets_json());
}

std::atomic<int> busy_started{0};
std::atomic<bool> release_busy{false};

korvane::Task<korvane::Outcome> busy_body(korvane::Call&) {
  // Holds its worker thread, the way heavy work that skipped the blocking pool would.
  busy_started.fetch_add(1);
  while (!release_busy.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  co_return korvane::answer_null();
}

TEST(Dispatcher, ImmediateCommandsAnswerWhileEveryWorkerIsBusy) {
  korvane::testing::ShellFixture shell(2);
  shell.dispatcher.register_task("chat", &busy_body);
  for (int i = 0; i < 2; ++i) {
    auto inv = shell.call("chat", "{}");
    ASSERT_TRUE(shell.dispatcher.dispatch(inv));
  }
  while (busy_started.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto presets = shell.call("ai_presets", "{}");
  ASSERT_TRUE(shell.dispatcher.dispatch(presets));
  // Answered before dispatch returned, with both workers still held.
  ASSERT_EQ(shell.answers->count(), 1u);
  EXPECT_EQ(shell.answers->at(0).body, korvane::ai_presets_json());
  release_busy.store(true);
  while (shell.answers->count() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(shell.answers->at(2).body, "null");
}

TEST(Dispatcher, CancelCatalogCancelsAndKeepsTheEntry) {
  korvane::testing::ShellFixture shell;
  korvane::testing::TempDir dir;
  auto desktop = std::make_shared<korvane::Desktop>(
      shell.app, dir.path(), korvane::Settings::defaults(), korvane::UniqueFd());
  // Before Desktop is registered the state lookup refuses.
  auto early = shell.call("cancel_catalog", R"({"operation":"search"})");
  ASSERT_TRUE(shell.dispatcher.dispatch(early));
  EXPECT_EQ(shell.answers->at(0).body,
            "state not managed for field `state` on command `cancel_catalog`: korvane::Desktop "
            "isn't registered");
  shell.app->states().manage(desktop);

  auto op = korvane::catalog_operation_begin(desktop->catalog_operations, "search");
  for (const char* body : {R"({"operation":"search"})", R"({"operation":"search"})",
                           R"({"operation":"other"})", "{}"}) {
    auto inv = shell.call("cancel_catalog", body);
    ASSERT_TRUE(shell.dispatcher.dispatch(inv));
  }
  EXPECT_TRUE(op.token().is_cancelled());
  EXPECT_EQ(desktop->catalog_operations.holder("search"), op.generation());
  ASSERT_EQ(shell.answers->count(), 5u);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(shell.answers->at(i).body, "null");
  EXPECT_EQ(shell.answers->at(4).body,
            "invalid args `operation` for command `cancel_catalog`: command cancel_catalog "
            "missing required key operation");
}

}  // namespace
