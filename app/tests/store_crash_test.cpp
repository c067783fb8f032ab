// A child commits revisions in a loop and is killed outright at random moments: after
// every kill the project reads, each listed revision is whole and the last revision the
// child saw committed is listed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "kv-json/parse.hpp"
#include "platform/process.hpp"
#include "store/files.hpp"
#include "store_fixture.hpp"

namespace fs = std::filesystem;
using korvane::testing::slurp;

namespace {

std::string drain(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

// The revision ids the child acknowledged, in order.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(StoreCrash, KilledCommitsLeaveAReadableProject) {
  korvane::testing::TempDir dir;
  korvane::ProjectStore store(dir.path());
  const std::string id = store.create_project("Crash").value().id;
  korvane::ProcessLauncher launcher;
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> delay_ms(0, 120);
  std::size_t acknowledged = 0;
  const auto started = std::chrono::steady_clock::now();
  int kills = 0;
  for (; kills < 25 && std::chrono::steady_clock::now() - started < std::chrono::seconds(20);
       ++kills) {
    korvane::ProcessSpec spec;
    spec.program = KORVANE_TEST_HELPER;
    spec.args = {"commit-loop", dir.path().string(), id};
    auto child = launcher.spawn(spec);
    ASSERT_TRUE(child) << child.error();
    pollfd ready{child->stdout_pipe().get(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 20000), 1) << "the child never committed";
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    child->kill_group();
    const auto status = child->wait();
    ASSERT_EQ(status.signal, SIGKILL) << status.describe();
    const auto seen = lines_of(drain(child->stdout_pipe().get()));
    ASSERT_FALSE(seen.empty());
    acknowledged += seen.size();

    auto project = store.read_project(id);
    ASSERT_TRUE(project) << "after kill " << kills << ": " << project.error();
    for (const std::string& revision : project->revisions) {
      const fs::path folder = dir.path() / id / "revisions" / revision;
      auto design = kv_json::parse_json_value(slurp(folder / "design.json"));
      ASSERT_TRUE(design) << revision;
      EXPECT_TRUE(korvane::design_from_value(*design)) << revision;
      EXPECT_TRUE(kv_json::parse_json_value(slurp(folder / "report.json"))) << revision;
    }
    // The child alternates keyed and plain commits, so none merges over another.
    const auto& listed = project->revisions;
    EXPECT_NE(std::find(listed.begin(), listed.end(), seen.back()), listed.end())
        << "after kill " << kills;
    EXPECT_GE(listed.size(), acknowledged);
    // No temporary folder is ever listed; leftovers are only ".building-" siblings.
    for (const auto& entry : fs::directory_iterator(dir.path() / id / "revisions")) {
      const std::string name = entry.path().filename();
      EXPECT_TRUE(name.starts_with(".building-") || korvane::check_id(name).has_value()) << name;
    }
  }
  EXPECT_GE(kills, 3);
}

}  // namespace
