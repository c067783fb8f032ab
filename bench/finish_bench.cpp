// The finisher of open connections beside one board refresh of the same input, on the
// ladder's L1 rung unrouted: 2 layers, a GND pour on the bottom, 39 open connections of
// which some need vias. (The L2 rung after the autorouter's core pass leaves nothing
// open, so there is nothing to finish there.) The counters give the time per finished
// connection in units of the refresh and the share finished.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "kv-interactive/finish.hpp"
#include "route_ladder.hpp"

namespace {

using Clock = std::chrono::steady_clock;

void run(benchmark::State& state, const kv_board::BoardInput& input) {
  kv_interactive::FinishRequest request;
  request.seconds = 3600;
  const std::atomic<bool> cancel{false};
  double refresh_s = 0, finish_s = 0, finished = 0, total = 0;
  // The route sessions' starts, timed apart: each builds its world from the whole board.
  double start_s = 0, starts = 0;
  const kv_interactive::SessionStarter real = kv_interactive::default_session_starter();
  const kv_interactive::SessionStarter timed = [&](auto board, auto fills, const auto& start) {
    const auto t = Clock::now();
    auto session = real(std::move(board), fills, start);
    start_s += std::chrono::duration<double>(Clock::now() - t).count();
    ++starts;
    return session;
  };
  for (auto _ : state) {
    const auto t0 = Clock::now();
    kv_board::FillCache cache;
    auto refreshed =
        kv_interactive::refresh_board(input, kv_board::EmptyDrawings{}, cache, nullptr);
    const auto t1 = Clock::now();
    start_s = 0;
    starts = 0;
    auto result = kv_interactive::finish_connections(input, kv_board::EmptyDrawings{}, request,
                                                     cancel, timed);
    const auto t2 = Clock::now();
    if (!refreshed || !result) {
      state.SkipWithError("the refresh or the finisher failed");
      return;
    }
    refresh_s = std::chrono::duration<double>(t1 - t0).count();
    finish_s = std::chrono::duration<double>(t2 - t1).count();
    finished = static_cast<double>(result->finished.size());
    total = static_cast<double>(result->finished.size() + result->left_open.size());
    benchmark::DoNotOptimize(result->changes);
  }
  state.counters["refresh_ms"] = refresh_s * 1e3;
  state.counters["finish_ms"] = finish_s * 1e3;
  state.counters["finished"] = finished;
  state.counters["tried"] = total;
  state.counters["share"] = total > 0 ? finished / total : 0;
  state.counters["session_starts"] = starts;
  state.counters["session_start_ms"] = start_s * 1e3;
  state.counters["refreshes_per_finished"] = finished > 0 ? finish_s / refresh_s / finished : 0;
}

void BM_FinishPouredL1(benchmark::State& state) {
  run(state, kv_route_ladder::cached_ladder_input(kv_route_ladder::Rung::L1));
}
BENCHMARK(BM_FinishPouredL1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
