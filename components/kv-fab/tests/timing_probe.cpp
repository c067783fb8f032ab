// A small program for the timing tests, which need a fresh process per
// setting of KV_FAB_TIMINGS. "nested" times a phase with a sub-phase;
// "failing" returns early from inside a timed scope; "threads" times eight
// workers, each with its own timer; "set-later" sets the variable after the
// first timer and times one more phase.
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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
  } else if (mode == "set-later") {
    if (kv_fab::fab_timings_enabled()) ::unsetenv("KV_FAB_TIMINGS");
    else ::setenv("KV_FAB_TIMINGS", "1", 1);
    const auto later = kv_fab::PhaseTimer::start("later");
  }
  return 0;
}
