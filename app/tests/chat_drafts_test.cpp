// The chat turn's drafts: the publisher stores each draft with the Desktop and then tells
// the front end; a newer draft of any turn replaces the project's entry; the lookup
// answers only the turn that made it, with the draft's key; a drafts lock left by a
// failed holder stops the program.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "copilot/drafts.hpp"
#include "desktop/desktop.hpp"
#include "shell_fixture.hpp"
#include "temp_dir.hpp"

namespace korvane {
namespace {

struct DraftsFixture {
  testing::TempDir dir;
  testing::ShellFixture shell;
  std::shared_ptr<Desktop> desktop;
  std::mutex mutex;
  std::vector<std::string> events;

  DraftsFixture() {
    desktop = std::make_shared<Desktop>(shell.app, dir.path(), Settings{}, UniqueFd());
    shell.app->states().manage(desktop);
    shell.app->set_event_sink([this](std::string_view event, std::string_view payload) {
      std::lock_guard lock(mutex);
      events.push_back(std::string(event) + " " + std::string(payload));
      return true;
    });
  }
};

DesignBuild titled(std::string title) {
  DesignBuild build;
  build.design.title = std::move(title);
  return build;
}

TEST(ChatDrafts, DraftsOfOneTurnReplaceEachOther) {
  DraftsFixture f;
  const DraftPublisher publish = draft_publisher(f.shell.app, "p1", "t1");
  publish(titled("first"), 1);
  publish(titled("second"), 2);
  EXPECT_EQ(f.events,
            (std::vector<std::string>{
                R"(design-progress {"projectId":"p1","turnId":"t1","kind":"draft","text":"1"})",
                R"(design-progress {"projectId":"p1","turnId":"t1","kind":"draft","text":"2"})"}));
  const auto found = find_turn_draft(*f.desktop, "p1", "t1");
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->first, "p1:draft:t1:2");
  EXPECT_EQ(found->second->design.title, "second");
  // The stored entry holds the canonical design and the report as shown.
  auto drafts = f.desktop->drafts.lock();
  ASSERT_EQ(drafts->size(), 1u);
  const TurnDraft& entry = *drafts->at("p1");
  EXPECT_EQ(entry.n, 2u);
  ASSERT_NE(entry.design.find("title"), nullptr);
  EXPECT_EQ(entry.design.find("title")->string(), "second");
}

TEST(ChatDrafts, LookupAnswersOnlyTheTurnThatMadeIt) {
  DraftsFixture f;
  draft_publisher(f.shell.app, "p1", "t1")(titled("old turn"), 3);
  draft_publisher(f.shell.app, "p2", "t9")(titled("other project"), 1);
  draft_publisher(f.shell.app, "p1", "t2")(titled("new turn"), 1);
  struct Case {
    std::string project, turn, answer;
  } cases[] = {
      {"p1", "t2", "p1:draft:t2:1"},
      {"p1", "t1", std::string(DRAFT_NOT_CURRENT)},
      {"p2", "t9", "p2:draft:t9:1"},
      {"p2", "t2", std::string(DRAFT_NOT_CURRENT)},
      {"p3", "t1", std::string(DRAFT_NOT_CURRENT)},
  };
  for (const Case& c : cases) {
    const auto found = find_turn_draft(*f.desktop, c.project, c.turn);
    EXPECT_EQ(found ? found->first : found.error(), c.answer) << c.project << " " << c.turn;
  }
}

TEST(ChatDraftsDeathTest, PoisonedLockIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DraftsFixture f;
  try {
    auto held = f.desktop->drafts.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_DEATH(store_turn_draft(*f.desktop, "p1", "t1", titled("x"), 1), "drafts lock");
}

}  // namespace
}  // namespace korvane
