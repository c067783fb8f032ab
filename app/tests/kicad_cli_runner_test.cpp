// kicad-cli runs for the model converter through the process launcher: the exit code,
// both output streams appended to the log, standard input at its end, arguments never
// read by a shell, the whole process group ended at the deadline, and the failures to
// start that leave the converter free to look again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "exports/kicad_cli.hpp"
#include "temp_dir.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using End = kv_3d::KicadRunResult::End;
using namespace std::chrono_literals;

std::string kicad_cli_runner_read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Runner {
  testing::TempDir dir;
  kv_process::ProcessLauncher launcher;

  fs::path script(const std::string& body) {
    const fs::path p = dir.path() / "kicad-cli";
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  kv_3d::KicadRun run(fs::path program, std::chrono::milliseconds deadline = 10'000ms) {
    std::ofstream(dir.path() / "kicad-cli.log") << "before\n";
    return {std::move(program), {"pcb", "$(touch pwned)", "two words"}, dir.path(), dir.path() / "kicad-cli.log",
            deadline};
  }
  std::string log() { return kicad_cli_runner_read(dir.path() / "kicad-cli.log"); }
};

TEST(KicadCliRunner, ExitCodeOutputAndArguments) {
  struct Row {
    const char* body;
    std::uint32_t code;
    const char* log;
  } rows[] = {
      {"echo out; echo err >&2; exit 3", 3, "before\nout\nerr\n"},
      // The arguments arrive as given, one each; nothing runs them.
      {"printf '%s|' \"$@\"; pwd", 0, nullptr},
      // Standard input is at its end at once.
      {"cat; echo read", 0, "before\nread\n"},
      {"kill -9 $$", 137, "before\n"},
  };
  for (const Row& row : rows) {
    Runner r;
    const auto result = exports::run_kicad_cli(r.launcher, r.run(r.script(row.body)));
    EXPECT_EQ(result.end, End::exited) << row.body << ": " << result.error;
    EXPECT_EQ(result.exit_code, row.code) << row.body;
    if (row.log) {
      EXPECT_EQ(r.log(), row.log) << row.body;
    } else {
      EXPECT_EQ(r.log(), "before\npcb|$(touch pwned)|two words|" + fs::canonical(r.dir.path()).string() + "\n");
      EXPECT_FALSE(fs::exists(r.dir.path() / "pwned"));
    }
  }
}

TEST(KicadCliRunner, TheDeadlineEndsTheWholeGroup) {
  Runner r;
  const fs::path late = r.dir.path() / "late";
  const auto began = std::chrono::steady_clock::now();
  const auto result = exports::run_kicad_cli(
      r.launcher, r.run(r.script("(sleep 1; touch '" + late.string() + "') & echo started; sleep 30"), 300ms));
  EXPECT_EQ(result.end, End::timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
  EXPECT_EQ(r.log(), "before\nstarted\n");
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(fs::exists(late)) << "a process of the group outlived the deadline";
}

TEST(KicadCliRunner, FailuresToStart) {
  Runner r;
  auto missing = exports::run_kicad_cli(r.launcher, r.run(r.dir.path() / "no-such-program"));
  EXPECT_EQ(missing.end, End::start_failed);
  EXPECT_FALSE(missing.error.empty());
  auto no_log = r.run(r.script("exit 0"));
  no_log.log = r.dir.path() / "missing-folder" / "kicad-cli.log";
  EXPECT_EQ(exports::run_kicad_cli(r.launcher, no_log).end, End::start_failed);
  // Once the launcher is gone the settings' runner starts nothing.
  auto launcher = std::make_shared<kv_process::ProcessLauncher>();
  const auto settings = exports::model_converter_settings(launcher, r.dir.path() / "cache" / "models");
  EXPECT_EQ(settings.cache_dir, r.dir.path() / "cache" / "models");
  EXPECT_EQ(settings.runner(r.run(r.script("exit 0"))).end, End::exited);
  launcher.reset();
  const auto closing = settings.runner(r.run(r.script("exit 0")));
  EXPECT_EQ(closing.end, End::start_failed);
  EXPECT_EQ(closing.error, "the program is closing");
}

}  // namespace
}  // namespace korvane
