// A small program for the timing tests, which need a fresh process per
// setting of KV_FAB_TIMINGS. "nested" times a phase with a sub-phase;
// "failing" returns early from inside a timed scope; "threads" times eight
// workers, each with its own timer; "set-later" sets the variable after the
// first timer and times one more phase; "write" writes and zips two files
// through the package job's steps, the second writer failing with "fail".
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kv-fab/job.hpp"
#include "kv-fab/timing.hpp"

namespace {

int failing_step() {
  const auto timer = kv_fab::PhaseTimer::start("  artwork");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const auto outer = kv_fab::PhaseTimer::start("package");
  if (mode == "nested") {
    const auto plan = kv_fab::PhaseTimer::start("plan");
    const auto sub = kv_fab::PhaseTimer::start("  expected ", "nets");
  } else if (mode == "failing") {
    const auto plan = kv_fab::PhaseTimer::start("plan");
    if (failing_step() != 0) return 0;
  } else if (mode == "threads") {
    const auto write = kv_fab::PhaseTimer::start("write");
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i)
      workers.emplace_back([i] {
        const auto t = kv_fab::PhaseTimer::start("  write ", "file" + std::to_string(i) + std::string(200, 'x'));
      });
    for (auto& w : workers) w.join();
  } else if (mode == "write" || mode == "fail") {
    kv_fab::PlannedFiles files;
    files.archive = {{kv_fab::PackageFileKind::TopCopper, "a.gbr"}};
    files.beside = {{kv_fab::PackageFileKind::ReadMe, "b.txt"}};
    const auto written = kv_fab::write_package_files(
        files, [&](const kv_fab::PlannedFile& f) -> std::expected<kv_fab::PackageFile, kv_fab::FabError> {
          if (mode == "fail" && f.name == "b.txt") return std::unexpected(kv_fab::FabError{.message = "no"});
          return kv_fab::PackageFile{.name = f.name, .bytes = "x", .kind = f.kind};
        });
    if (!written) return 0;
    if (!kv_fab::zip_and_unzip(*written, files, std::nullopt)) return 1;
  } else if (mode == "set-later") {
    if (kv_fab::fab_timings_enabled()) ::unsetenv("KV_FAB_TIMINGS");
    else ::setenv("KV_FAB_TIMINGS", "1", 1);
    const auto later = kv_fab::PhaseTimer::start("later");
  }
  return 0;
}
