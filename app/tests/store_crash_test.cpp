// A child commits revisions in a loop and is killed outright at random moments: after
// every kill the project reads, each listed revision is whole and the last revision the
// child saw committed is listed. And a power cut, replayed over the steps a commit takes
// on the disk: whatever survives is the old project or the new one, never a name for
// bytes that were not on the disk.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "kv-json/parse.hpp"
#include "store/revision_folder.hpp"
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

// ---- power cuts ----

struct Recorded {
  korvane::DiskEvent event;
  std::string record;  // for a rename onto "project.json": the record then in place
};
std::mutex recorded_lock;
std::vector<Recorded> recorded;

void record_step(const korvane::DiskEvent& event) {
  Recorded r{event, {}};
  if (event.step == korvane::DiskStep::renamed && event.to.filename() == "project.json")
    r.record = slurp(event.to);
  std::lock_guard guard(recorded_lock);
  recorded.push_back(std::move(r));
}

// What a power cut right after a step may leave, by the rules file systems promise: a new
// entry or a rename survives only once its folder was flushed after it (until then it may
// or may not be there), a file's bytes only once the file was flushed.
struct StoreCrashEntry {
  bool survives = false;  // the entry is on the disk for certain
  bool flushed = false;   // its bytes (a file) or its entries (a folder) are
};

bool temporary(const fs::path& path, const fs::path& root) {
  for (const auto& part : path.lexically_relative(root)) {
    const std::string name = part.string();
    if (name.starts_with(".tmp") || name.starts_with(".building-")) return true;
  }
  return false;
}

bool below(const fs::path& path, const fs::path& folder) {
  const std::string p = path.string(), f = folder.string() + "/";
  return p.starts_with(f);
}

// The first thing wrong after a cut at each step, or empty.
std::string power_cut_fault(const std::vector<Recorded>& steps, const fs::path& root,
                            const std::string& project) {
  std::map<fs::path, StoreCrashEntry> entries;  // entries made while recording, by their name now
  // An entry the recording did not make was there before, on the disk.
  const auto surviving = [&](const fs::path& p) {
    auto it = entries.find(p);
    return it == entries.end() || it->second.survives;
  };
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const korvane::DiskEvent& e = steps[k].event;
    const std::string where = "after step " + std::to_string(k) + " (" + e.path.string() + ")";
    switch (e.step) {
      case korvane::DiskStep::made:
        entries[e.path] = StoreCrashEntry{};
        break;
      case korvane::DiskStep::flushed:
        if (auto it = entries.find(e.path); it != entries.end()) it->second.flushed = true;
        for (auto& [name, entry] : entries)
          if (name.parent_path() == e.path) entry.survives = true;
        break;
      case korvane::DiskStep::renamed: {
        std::map<fs::path, StoreCrashEntry> moved;
        for (auto it = entries.begin(); it != entries.end();) {
          if (it->first == e.path) {
            moved[e.to] = StoreCrashEntry{false, it->second.flushed};
          } else if (below(it->first, e.path)) {
            moved[e.to / it->first.lexically_relative(e.path)] = it->second;
          } else {
            ++it;
            continue;
          }
          it = entries.erase(it);
        }
        for (auto& [name, entry] : moved) entries[name] = entry;
        break;
      }
    }
    // Whatever may carry a name that readers use holds flushed bytes, and so does all
    // that it holds.
    for (const auto& [name, entry] : entries) {
      if (temporary(name, root)) continue;
      if (!entry.flushed) return where + ": " + name.string() + " may be named unflushed";
      for (const auto& [inner, held] : entries)
        if (below(inner, name) && !(held.survives && held.flushed))
          return where + ": " + inner.string() + " may be lost inside " + name.string();
    }
    // Every record that may be in place names only revisions that are on the disk.
    for (std::size_t j = 0; j <= k; ++j) {
      if (steps[j].record.empty()) continue;
      auto record = kv_json::parse_json_value(steps[j].record);
      if (!record) return where + ": an unreadable record";
      for (const kv_json::Value& revision : record->find("revisions")->array()) {
        const fs::path folder = root / project / "revisions" / revision.string();
        if (!surviving(folder)) return where + ": the record names " + folder.string() + " unsaved";
      }
    }
  }
  return {};
}

TEST(StoreCrash, APowerCutAfterAnyStepOfACommitLeavesTheOldOrTheNewProject) {
  korvane::testing::TempDir dir;
  korvane::ProjectStore store(dir.path());
  const std::string id = store.create_project("Cut").value().id;
  {
    std::lock_guard guard(recorded_lock);
    recorded.clear();
  }
  korvane::set_disk_observer(record_step);
  for (int i = 0; i < 2; ++i) {
    auto project = store.read_project(id).value();
    auto claim = store.begin_change(id, project.epoch).value();
    auto done = store.commit_revision(
        claim.ticket,
        korvane::testing::make_build("Cut " + std::to_string(i), {true, true, false, R"({"n":1})"}),
        store.history_entry("Cut", korvane::RevisionSource::editor), {}, std::nullopt);
    store.release_change(claim.ticket.change_id);
    ASSERT_TRUE(done) << done.error();
  }
  korvane::set_disk_observer(nullptr);
  std::lock_guard guard(recorded_lock);
  std::size_t records = 0;
  for (const Recorded& r : recorded) records += r.record.empty() ? 0 : 1;
  ASSERT_EQ(records, 2u);
  EXPECT_EQ(power_cut_fault(recorded, dir.path(), id), "");
}

}  // namespace
