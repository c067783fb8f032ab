// The status-line reporter runs on the router's threads for every progress record; its
// cost per record against the bare lock it takes.
#include <benchmark/benchmark.h>

#include <mutex>

#include "copilot/tools/progress_lines.hpp"

namespace {

void BM_ReportRouteProgress(benchmark::State& state) {
  std::size_t lines = 0;
  auto reporter = korvane::route_progress_reporter([&](std::string_view) { ++lines; });
  std::uint64_t done = 0;
  for (auto _ : state) {
    korvane::report_route_progress(*reporter, kv_route::RouteProgress{0, done++ % 57, 57, 1});
  }
  benchmark::DoNotOptimize(lines);
}
BENCHMARK(BM_ReportRouteProgress);

void BM_ReferenceMutexLockUnlock(benchmark::State& state) {
  std::mutex lock;
  std::uint64_t n = 0;
  for (auto _ : state) {
    const std::lock_guard guard(lock);
    benchmark::DoNotOptimize(++n);
  }
}
BENCHMARK(BM_ReferenceMutexLockUnlock);

}  // namespace
