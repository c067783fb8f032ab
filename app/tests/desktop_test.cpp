#include "desktop/desktop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "commands/design.hpp"
#include "commands/projects.hpp"
#include "commands/settings.hpp"
#include "desktop/projects.hpp"
#include "desktop/window.hpp"
#include "shell_fixture.hpp"
#include "temp_dir.hpp"

using korvane::Appearance;
using korvane::GpuPreference;
using korvane::GpuSnapshot;

namespace {

TEST(Desktop, DataDirOverride) {
  struct Case {
    const char* value;
    const char* expected;  // "none", the path, or the message
  };
  const Case cases[] = {{nullptr, "none"},
                        {"", "none"},
                        {"data", "KORVANE_DATA_DIR must be an absolute path."},
                        {"./data", "KORVANE_DATA_DIR must be an absolute path."},
                        {"/srv/korvane", "/srv/korvane"}};
  for (const Case& c : cases) {
    auto got = korvane::data_dir_override(c.value);
    const std::string shown = !got ? got.error() : *got ? (*got)->string() : "none";
    EXPECT_EQ(shown, c.expected) << (c.value ? c.value : "(unset)");
  }
}

TEST(Desktop, LibraryDirMakesItsThreeFolders) {
  korvane::testing::ShellFixture shell;
  korvane::testing::TempDir dir;
  korvane::Desktop desktop(shell.app, dir.path() / "nested", korvane::Settings{},
                           korvane::UniqueFd());
  auto library = desktop.library_dir();
  ASSERT_TRUE(library) << library.error();
  for (const char* sub : {"parts", "blocks", "interfaces"}) {
    EXPECT_TRUE(std::filesystem::is_directory(*library / sub));
  }
  // A file where the folder should be: the error of making "parts".
  korvane::Desktop blocked(shell.app, dir.path(), korvane::Settings{}, korvane::UniqueFd());
  std::filesystem::remove_all(dir.path() / "library");
  std::ofstream(dir.path() / "library") << "x";
  auto refused = blocked.library_dir();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not a directory (os error 20)");
}

// A save that holds the store lock for long, with more project and build commands queued
// behind it than the runtime has workers: "get_settings" still answers at once.
TEST(Desktop, SettingsDoNotWaitBehindProjectWrites) {
  korvane::testing::ShellFixture shell(2);
  korvane::register_project_commands(shell.dispatcher);
  korvane::register_design_commands(shell.dispatcher);
  korvane::register_settings_commands(shell.dispatcher);
  korvane::testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "projects");
  auto desktop = std::make_shared<korvane::Desktop>(
      shell.app, dir.path(), korvane::Settings::defaults(), korvane::UniqueFd());
  shell.app->states().manage(desktop);
  // Each takes the store lock; the build commands name no project, so they answer that
  // once the lock is theirs.
  struct Queued {
    const char* command;
    const char* args;
  };
  const Queued queued[] = {
      {"create_project", "{}"},
      {"commit_edit", R"({"id":"p","epoch":0,"design":{},"label":"x"})"},
      {"read_board", R"({"id":"p","source":{"kind":"revision"}})"},
      {"read_circuit", R"({"id":"p","source":{"kind":"revision"}})"},
  };
  constexpr int ROUNDS = 2;
  constexpr int QUEUED = ROUNDS * 4;
  auto wait_for = [&](std::size_t count, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (shell.answers->count() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return shell.answers->count() >= count;
  };
  {
    korvane::StoreLock slow_save(*desktop);
    for (int round = 0; round < ROUNDS; ++round) {
      for (const Queued& q : queued) {
        auto write = shell.call(q.command, q.args);
        ASSERT_TRUE(shell.dispatcher.dispatch(write));
      }
    }
    // Give the queued writes time to reach the workers.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto read = shell.call("get_settings", "{}");
    ASSERT_TRUE(shell.dispatcher.dispatch(read));
    ASSERT_TRUE(wait_for(1, std::chrono::seconds(5))) << "get_settings waited for the store";
    const korvane::Answer settings = shell.answers->at(0);
    EXPECT_EQ(settings.kind, korvane::Answer::Kind::json);
    EXPECT_TRUE(settings.body.starts_with(R"({"engine":"native")")) << settings.body;
  }
  // Once the save ends, every queued command is answered.
  ASSERT_TRUE(wait_for(QUEUED + 1, std::chrono::seconds(60)));
  // The new projects are made; the build commands refuse the unknown project.
  int made = 0;
  for (int i = 1; i <= QUEUED; ++i) {
    if (shell.answers->at(i).kind == korvane::Answer::Kind::json &&
        shell.answers->at(i).body.starts_with(R"({"id":)"))
      ++made;
  }
  EXPECT_EQ(made, ROUNDS);
}

TEST(CatalogOperations, Generations) {
  korvane::CatalogOperations registry;
  {
    auto first = korvane::catalog_operation_begin(registry, std::nullopt);
    EXPECT_EQ(first.generation(), 0u);
    auto second = korvane::catalog_operation_begin(registry, "search");
    EXPECT_EQ(second.generation(), 1u);
    // Without a key nothing is registered, so nothing can cancel it by key.
    registry.cancel("");
    EXPECT_FALSE(first.token().is_cancelled());
    EXPECT_FALSE(registry.holder(""));
  }
  EXPECT_FALSE(registry.holder("search"));

  auto older = korvane::catalog_operation_begin(registry, "search");
  std::optional<korvane::CatalogOperation> newer;
  newer.emplace(korvane::catalog_operation_begin(registry, "search"));
  EXPECT_TRUE(older.token().is_cancelled());
  EXPECT_FALSE(newer->token().is_cancelled());
  {
    // The older one ends: the newer one keeps the key.
    auto ended = std::move(older);
  }
  EXPECT_EQ(registry.holder("search"), newer->generation());
  registry.cancel("search");
  registry.cancel("search");
  registry.cancel("unknown");
  EXPECT_TRUE(newer->token().is_cancelled());
  EXPECT_EQ(registry.holder("search"), newer->generation());
  newer.reset();
  EXPECT_FALSE(registry.holder("search"));
}

TEST(MainWindow, LookByAppearance) {
  struct Case {
    Appearance appearance;
    std::optional<std::uint32_t> light_theme;
    std::optional<korvane::Theme> theme;
    korvane::Rgba background;
    int reads;
  };
  const Case cases[] = {
      {Appearance::light, 0, korvane::Theme::light, korvane::LIGHT_BACKGROUND, 0},
      {Appearance::dark, 1, korvane::Theme::dark, korvane::DARK_BACKGROUND, 0},
      {Appearance::system, 0, std::nullopt, korvane::DARK_BACKGROUND, 1},
      {Appearance::system, 1, std::nullopt, korvane::LIGHT_BACKGROUND, 1},
      {Appearance::system, std::nullopt, std::nullopt, korvane::LIGHT_BACKGROUND, 1},
  };
  for (const Case& c : cases) {
    int reads = 0;
    auto look = korvane::window_look(c.appearance, [&] {
      ++reads;
      return c.light_theme;
    });
    EXPECT_EQ(look.theme, c.theme);
    EXPECT_EQ(look.background, c.background);
    EXPECT_EQ(reads, c.reads);
  }
  EXPECT_EQ(korvane::window_look(Appearance::system, korvane::system_light_theme).background,
            korvane::LIGHT_BACKGROUND);
}

TEST(MainWindow, BrowserArgumentsByAdapters) {
  const korvane::AdapterDescription a{u"integrated", 0x8086, 1}, b{u"discrete", 0x10de, 2};
  const std::string base(korvane::BASE_BROWSER_ARGS);
  const std::string boosted = base + " --force_high_performance_gpu";
  struct Case {
    korvane::AdapterProbe adapters;
    GpuPreference preference;
    std::string args;
    bool applied;
  };
  const Case cases[] = {
      {{{a}, {a}}, GpuPreference::high_performance, base, false},
      {{{b, a}, {a, b}}, GpuPreference::high_performance, boosted, true},
      {{{b, a}, {a}}, GpuPreference::system, base, false},
      {{{b}, {}}, GpuPreference::high_performance, base, false},
      {{{}, {a}}, GpuPreference::high_performance, base, false},
  };
  for (const Case& c : cases) {
    const auto snapshot = GpuSnapshot::take([&] { return c.adapters; }, c.preference);
    EXPECT_EQ(korvane::webview_browser_args(c.preference, snapshot), c.args);
    EXPECT_EQ(snapshot.applied, c.applied);
    // The graphics query passes no preference and never counts as applied.
    EXPECT_FALSE(GpuSnapshot::take([&] { return c.adapters; }, std::nullopt).applied);
  }
  EXPECT_EQ(base.size(), 105u);
}

TEST(MainWindow, CreatedFromTheMainConfiguration) {
  korvane::testing::ShellFixture shell;
  korvane::testing::TempDir dir;
  korvane::Settings settings;
  settings.appearance = Appearance::dark;
  korvane::Desktop desktop(shell.app, dir.path(), settings, korvane::UniqueFd());
  ASSERT_TRUE(korvane::create_main_window(*shell.app, desktop));
  auto window = shell.app->window("main");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->background, korvane::DARK_BACKGROUND);
  EXPECT_EQ(window->theme, korvane::Theme::dark);
  EXPECT_EQ(window->browser_args, korvane::BASE_BROWSER_ARGS);
  EXPECT_EQ(window->width, 1360);

  korvane::AppConfig bare = korvane::build_app_config();
  bare.windows.clear();
  korvane::App headless(bare, shell.runtime);
  auto missing = korvane::create_main_window(headless, desktop);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "The main window isn't configured.");
}

}  // namespace
