// The build commands as the front end calls them over loopback, in this process: a long
// build leaves the other commands served, cancelling an edit stops its build with nothing
// written, and board commands get their builds from the cache of recent builds.
//
// GCC pairs asio's coroutine-frame allocator with the wrong delete when it inlines the
// awaits below and warns; asio allocates and frees the frames with its own matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "commands/preview.hpp"
#include "copilot/drafts.hpp"
#include "design/build.hpp"
#include "design/editor.hpp"
#include "desktop/desktop.hpp"
#include "example_design.hpp"
#include "exports/outputs.hpp"
#include "korvane_program.hpp"
#include "kv-board/design_bundle.hpp"
#include "kv-json/parse.hpp"
#include "program_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvane::testing::HttpReply;
using korvane::testing::InProcessProgram;

using korvane::testing::example_text;

// A circuit expansion that waits until the test lets it go: a build as long as the test
// needs (a minute, or more).
std::atomic<bool> expansion_entered{false};
std::atomic<bool> expansion_released{false};

std::expected<kv_circuit::Circuit, std::string> held_expansion(const kv_model::Design& design,
                                                               const kv_library::Library& library) {
  expansion_entered = true;
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  while (!expansion_released && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(5ms);
  return kv_board::expand_circuit(design, library);
}

struct HeldExpansion {
  HeldExpansion() {
    expansion_entered = false;
    expansion_released = false;
    korvane::set_circuit_expander_for_tests(&held_expansion);
  }
  ~HeldExpansion() {
    expansion_released = true;
    korvane::set_circuit_expander_for_tests(nullptr);
  }
};

bool wait_for(const std::atomic<bool>& flag) {
  for (int i = 0; i < 4000 && !flag; ++i) std::this_thread::sleep_for(5ms);
  return flag;
}

TEST(BuildCommands, HeldBuildLeavesSettingsServedAndCancelStopsIt) {
  InProcessProgram program(1);
  ASSERT_TRUE(program.server);
  auto page = program.connect();
  auto created = kv_json::parse_json_value(program.invoke(*page, "create_project").body);
  ASSERT_TRUE(created && created->find("id"));
  const std::string id = created->find("id")->string();
  const std::string commit = R"({"id":")" + id + R"(","epoch":0,"design":)" + example_text() +
                             R"(,"label":"First board"})";
  const auto before = korvane::testing::snapshot(program.projects());
  auto outputs = program.shell.app->states().get<korvane::exports::Outputs>();
  ASSERT_TRUE(outputs);

  {
    HeldExpansion held;
    HttpReply committed;
    std::thread committing([&] {
      auto own = program.connect();
      committed = program.invoke(*own, "commit_edit", commit);
    });
    ASSERT_TRUE(wait_for(expansion_entered));
    // The runtime has one worker; the settings are read, again and again, while the build
    // is held.
    for (int i = 0; i < 4; ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto settings = program.invoke(*page, "get_settings");
      EXPECT_EQ(settings.status, 200) << settings.body;
      EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }
    auto cancelled = program.invoke(*page, "cancel_edit", R"({"id":")" + id + "\"}");
    EXPECT_EQ(cancelled.status, 200) << cancelled.body;
    // The watcher raises the build's stop flag as soon as the claim's token is cancelled;
    // the held expansion then lets the build reach its fill, which stops.
    std::this_thread::sleep_for(50ms);
    expansion_released = true;
    committing.join();
    EXPECT_EQ(committed.status, 400);
    EXPECT_EQ(committed.body, "\"Build cancelled.\"");
  }
  EXPECT_EQ(korvane::testing::snapshot(program.projects()), before);
  EXPECT_EQ(outputs->builds.size(), 0u);

  // The claim is gone: the next commit of the same epoch goes through.
  auto again = program.invoke(*page, "commit_edit", commit);
  ASSERT_EQ(again.status, 200) << again.body.substr(0, 300);
  EXPECT_EQ(outputs->builds.size(), 1u);
}

// A board command standing in for the real ones: it answers the key of the build it got
// and which build that was.
korvane::Task<korvane::Outcome> keyed_build_body(korvane::Call& call) {
  auto id = call.text("id");
  if (!id) co_return std::unexpected(id.error());
  auto source = call.build_source("source");
  if (!source) co_return std::unexpected(source.error());
  auto desktop = call.state<korvane::Desktop>("state");
  auto outputs = call.state<korvane::exports::Outputs>("outputs");
  if (!desktop || !outputs) co_return std::unexpected(std::string("no state"));
  auto getting = korvane::BuildCache::get_or_build(call, **desktop, **outputs, *id, *source);
  auto got = co_await std::move(getting);
  if (!got) co_return std::unexpected(std::move(got.error()));
  co_return korvane::answer_json_text(
      R"({"key":")" + got->first + R"(","build":)" +
      std::to_string(reinterpret_cast<std::uintptr_t>(got->second.get())) + "}");
}

TEST(BuildCommands, BoardCommandsShareRecentBuilds) {
  InProcessProgram program(2);
  program.shell.dispatcher.register_task("export_options", &keyed_build_body);
  korvane::register_preview_commands(program.shell.dispatcher);
  auto page = program.connect();
  const std::string id =
      kv_json::parse_json_value(program.invoke(*page, "create_project").body)->find("id")->string();
  auto outputs = program.shell.app->states().get<korvane::exports::Outputs>();
  auto get = [&](const std::string& source) {
    auto reply = program.invoke(*page, "export_options",
                                R"({"id":")" + id + R"(","source":)" + source + "}");
    EXPECT_EQ(reply.status, 200) << reply.body;
    auto value = kv_json::parse_json_value(reply.body);
    if (!value || !value->is_object()) return std::pair<std::string, std::uint64_t>{};
    return std::pair{value->find("key")->string(), value->find("build")->as_u64()};
  };
  const std::string revision = R"({"kind":"revision"})";

  // No revision yet: the new design is built once, under "{id}@-".
  const auto first = get(revision);
  EXPECT_EQ(first.first, id + "@-");
  EXPECT_EQ(get(revision), first);
  EXPECT_EQ(outputs->builds.size(), 1u);

  // Seven commits leave the six newest builds; the cursor's is answered from the cache.
  std::vector<std::string> keys;
  for (int i = 0; i < 7; ++i) {
    auto committed =
        program.invoke(*page, "commit_edit",
                       R"({"id":")" + id + R"(","epoch":)" + std::to_string(i) +
                           R"(,"changes":{"title":"R)" + std::to_string(i) + R"("},"label":"x"})");
    ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 200);
    keys.push_back(id + "@" +
                   kv_json::parse_json_value(committed.body)->find("revision")->string());
  }
  EXPECT_EQ(outputs->builds.size(), 6u);
  EXPECT_FALSE(outputs->builds.get(keys[0]));
  const auto newest = get(revision);
  EXPECT_EQ(newest.first, keys[6]);
  EXPECT_EQ(newest.second, reinterpret_cast<std::uintptr_t>(outputs->builds.get(keys[6]).get()));

  // Back at the first revision, which fell out of the cache: built again and cached.
  ASSERT_EQ(
      program.invoke(*page, "history", R"({"id":")" + id + R"(","epoch":7,"delta":-6})").status,
      200);
  const auto oldest = get(revision);
  EXPECT_EQ(oldest.first, keys[0]);
  EXPECT_EQ(oldest.second, reinterpret_cast<std::uintptr_t>(outputs->builds.get(keys[0]).get()));
  EXPECT_EQ(outputs->builds.size(), 6u);
  EXPECT_EQ(get(revision), oldest);

  // A preview is the editor's own build of exactly its generation, never cached.
  auto previewed =
      program.invoke(*page, "preview_edit",
                     R"({"id":")" + id + R"(","epoch":8,"generation":3,"changes":{"title":"P"}})");
  ASSERT_EQ(previewed.status, 200) << previewed.body.substr(0, 200);
  const auto preview = get(R"({"kind":"preview","generation":3})");
  EXPECT_EQ(preview.first, id + ":preview:3");
  EXPECT_EQ(
      preview.second,
      reinterpret_cast<std::uintptr_t>(
          program.shell.app->states().get<korvane::Desktop>()->editor->cached_build(id, 3).get()));
  EXPECT_EQ(outputs->builds.size(), 6u);

  for (const auto& [source, sentence] :
       {std::pair{R"({"kind":"preview","generation":2})", "That preview is no longer current."},
        std::pair{R"({"kind":"preview","generation":4})", "That preview is no longer current."},
        std::pair{R"({"kind":"draft","turn":"t1"})", "That draft is no longer current."}}) {
    auto reply = program.invoke(*page, "export_options",
                                R"({"id":")" + id + R"(","source":)" + source + "}");
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "\"" + std::string(sentence) + "\"");
  }

  // The chat's draft is found for the turn that made it, under its own key and never
  // cached; another turn's name answers the sentence.
  const auto desktop = program.shell.app->states().get<korvane::Desktop>();
  korvane::store_turn_draft(*desktop, id, "t1", *outputs->builds.get(keys[6]), 2);
  const auto draft = get(R"({"kind":"draft","turn":"t1"})");
  EXPECT_EQ(draft.first, id + ":draft:t1:2");
  EXPECT_EQ(draft.second,
            reinterpret_cast<std::uintptr_t>(desktop->drafts.lock()->at(id)->build.get()));
  EXPECT_EQ(outputs->builds.size(), 6u);
  auto other = program.invoke(*page, "export_options",
                              R"({"id":")" + id + R"(","source":{"kind":"draft","turn":"t2"}})");
  EXPECT_EQ(other.body, "\"That draft is no longer current.\"");
  // The board views draw it as they draw a preview (this design has no board yet).
  for (const auto& [command, status] : {std::pair{"read_board", 400}, {"read_circuit", 200}}) {
    auto drawn = program.invoke(*page, command,
                                R"({"id":")" + id + R"(","source":{"kind":"draft","turn":"t1"}})");
    EXPECT_EQ(drawn.status, status) << command << ": " << drawn.body.substr(0, 200);
    if (status == 400) {
      EXPECT_EQ(drawn.body, "\"" + std::string(korvane::NO_BOARD_YET) + "\"");
    }
    auto refused = program.invoke(
        *page, command, R"({"id":")" + id + R"(","source":{"kind":"draft","turn":"t2"}})");
    EXPECT_EQ(refused.body, "\"That draft is no longer current.\"") << command;
  }
}

// A change record larger than the model takes is refused with the model's size sentence;
// nothing is written and the claim is given back.
TEST(BuildCommands, OversizedChangesLeaveTheDesign) {
  InProcessProgram program(2);
  auto page = program.connect();
  const std::string id =
      kv_json::parse_json_value(program.invoke(*page, "create_project").body)->find("id")->string();
  const auto before = korvane::testing::snapshot(program.projects());
  auto refused = program.invoke(*page, "commit_edit",
                                R"({"id":")" + id + R"(","epoch":0,"changes":{"title":")" +
                                    std::string(9'000'000, 'a') + R"("},"label":"x"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "\"These changes are 8.6 MB; the limit is 8 MB.\"");
  EXPECT_EQ(korvane::testing::snapshot(program.projects()), before);
  auto next =
      program.invoke(*page, "commit_edit",
                     R"({"id":")" + id + R"(","epoch":0,"changes":{"title":"A"},"label":"x"})");
  EXPECT_EQ(next.status, 200) << next.body.substr(0, 200);
}

// The cache keeps six builds, the newest first; storing a key again moves it to the front
// without growing the list, and a hit never reorders it.
TEST(BuildCache, SixNewestByKey) {
  korvane::BuildCache cache;
  auto build = [] { return std::make_shared<const korvane::DesignBuild>(); };
  std::vector<std::shared_ptr<const korvane::DesignBuild>> builds;
  for (int i = 0; i < 7; ++i) {
    builds.push_back(build());
    cache.insert("p@" + std::to_string(i), builds.back());
  }
  EXPECT_EQ(cache.size(), 6u);
  EXPECT_FALSE(cache.get("p@0"));
  EXPECT_EQ(cache.get("p@1"), builds[1]);  // a hit: p@1 stays the oldest
  auto again = build();
  cache.insert("p@2", again);  // A-B-A: the key's one entry moves to the front
  EXPECT_EQ(cache.size(), 6u);
  EXPECT_EQ(cache.get("p@2"), again);
  cache.insert("p@7", build());
  EXPECT_FALSE(cache.get("p@1"));
  EXPECT_TRUE(cache.get("p@3"));
  EXPECT_EQ(korvane::build_key("p", std::nullopt), "p@-");
  EXPECT_EQ(korvane::build_key("p", "r1"), "p@r1");
}

}  // namespace
