// The finisher of open connections beside one board refresh of the same input, on the
// ladder's L1 rung unrouted: 2 layers, a GND pour on the bottom, 39 open connections of
// which some need vias. (The L2 rung after the autorouter's core pass leaves nothing
// open, so there is nothing to finish there.) The counters give the time per finished
// connection in units of the refresh and the share finished; the session operations are
// timed apart (walkaround and shove moves, the rest), so what is left is the checks. The
// refresh is the median of five, and the finisher's own thread is also timed by its CPU
// time (the pool's work inside its refreshes aside), which a loaded machine hardly moves.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "kv-interactive/finish.hpp"
#include "route_ladder.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double thread_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Times every session operation the finisher calls, apart from the refreshes and checks;
// the moves also by the thread's CPU time.
struct Tally {
  double move_s = 0, shove_move_s = 0, other_s = 0, moves = 0;
  double move_cpu_s = 0, shove_move_cpu_s = 0;
};

template <class F>
auto timed(double& into, F&& f) {
  const auto t = Clock::now();
  auto out = f();
  into += std::chrono::duration<double>(Clock::now() - t).count();
  return out;
}

template <class F>
auto timed(double& into, double& cpu_into, F&& f) {
  const double c = thread_cpu_s();
  auto out = timed(into, std::forward<F>(f));
  cpu_into += thread_cpu_s() - c;
  return out;
}

class TimedSession final : public kv_interactive::FinishSession {
 public:
  TimedSession(std::unique_ptr<kv_interactive::FinishSession> inner, Tally& tally)
      : inner_(std::move(inner)), tally_(tally) {}
  void set_mode(kv_interactive::SessionMode mode) override {
    shove_ = mode == kv_interactive::SessionMode::shove;
    inner_->set_mode(mode);
  }
  std::expected<kv_interactive::SessionReply, std::string> move_to(double x, double y) override {
    tally_.moves += 1;
    return timed(into(), cpu_into(), [&] { return inner_->move_to(x, y); });
  }
  kv_interactive::SessionReply toggle_posture() override {
    tally_.moves += 1;
    return timed(into(), cpu_into(), [&] { return inner_->toggle_posture(); });
  }
  void turn_posture() override { inner_->turn_posture(); }
  std::optional<kv_board::Point> reach_end(double x, double y) const override {
    return inner_->reach_end(x, y);
  }
  std::vector<std::size_t> blocking_tracks() const override { return inner_->blocking_tracks(); }
  std::expected<void, std::string> place_via(kv_board::CopperCode layer) override {
    return timed(tally_.other_s, [&] { return inner_->place_via(layer); });
  }
  std::expected<void, std::string> fix_route() override {
    return timed(tally_.other_s, [&] { return inner_->fix_route(); });
  }
  bool undo_fix() override {
    return timed(tally_.other_s, [&] { return inner_->undo_fix(); });
  }
  std::optional<kv_board::Point> last_point() const override { return inner_->last_point(); }
  std::size_t via_room(kv_board::Point at, std::size_t limit) override {
    return timed(tally_.other_s, [&] { return inner_->via_room(at, limit); });
  }
  std::expected<kv_interactive::SessionCommit, std::string> end_route() override {
    return timed(tally_.other_s, [&] { return inner_->end_route(); });
  }

 private:
  double& into() { return shove_ ? tally_.shove_move_s : tally_.move_s; }
  double& cpu_into() { return shove_ ? tally_.shove_move_cpu_s : tally_.move_cpu_s; }
  std::unique_ptr<kv_interactive::FinishSession> inner_;
  Tally& tally_;
  bool shove_ = false;
};

void run(benchmark::State& state, const kv_board::BoardInput& input) {
  kv_interactive::FinishRequest request;
  request.seconds = 3600;
  const std::atomic<bool> cancel{false};
  double refresh_s = 0, finish_s = 0, finish_cpu_s = 0, finished = 0, total = 0;
  // The route sessions' starts, timed apart: each builds its world from the whole board.
  double start_s = 0, starts = 0;
  Tally tally;
  const kv_interactive::SessionStarter real = kv_interactive::default_session_starter();
  const kv_interactive::SessionStarter timed = [&](auto board, auto fills, const auto& start) {
    const auto t = Clock::now();
    auto session = real(std::move(board), fills, start);
    start_s += std::chrono::duration<double>(Clock::now() - t).count();
    ++starts;
    using Started = std::expected<std::unique_ptr<kv_interactive::FinishSession>, std::string>;
    if (!session) return session;
    return Started{std::make_unique<TimedSession>(std::move(*session), tally)};
  };
  for (auto _ : state) {
    // Each refresh from a cold cache, as the finisher's first one is.
    std::vector<double> refreshes;
    bool refreshed = true;
    for (int k = 0; k < 5; ++k) {
      const auto t0 = Clock::now();
      kv_board::FillCache cache;
      refreshed = refreshed && kv_interactive::refresh_board(input, kv_board::EmptyDrawings{},
                                                             cache, nullptr)
                                   .has_value();
      refreshes.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::ranges::sort(refreshes);
    const auto t1 = Clock::now();
    const double c1 = thread_cpu_s();
    start_s = 0;
    starts = 0;
    tally = Tally{};
    auto result = kv_interactive::finish_connections(input, kv_board::EmptyDrawings{}, request,
                                                     cancel, timed);
    const auto t2 = Clock::now();
    finish_cpu_s = thread_cpu_s() - c1;
    if (!refreshed || !result) {
      state.SkipWithError("the refresh or the finisher failed");
      return;
    }
    refresh_s = refreshes[2];
    finish_s = std::chrono::duration<double>(t2 - t1).count();
    finished = static_cast<double>(result->finished.size());
    total = static_cast<double>(result->finished.size() + result->left_open.size());
    benchmark::DoNotOptimize(result->changes);
  }
  state.counters["refresh_ms"] = refresh_s * 1e3;
  state.counters["finish_ms"] = finish_s * 1e3;
  state.counters["finish_thread_cpu_ms"] = finish_cpu_s * 1e3;
  state.counters["finished"] = finished;
  state.counters["tried"] = total;
  state.counters["share"] = total > 0 ? finished / total : 0;
  state.counters["session_starts"] = starts;
  state.counters["session_start_ms"] = start_s * 1e3;
  state.counters["session_moves"] = tally.moves;
  state.counters["walkaround_move_ms"] = tally.move_s * 1e3;
  state.counters["shove_move_ms"] = tally.shove_move_s * 1e3;
  state.counters["walkaround_move_cpu_ms"] = tally.move_cpu_s * 1e3;
  state.counters["shove_move_cpu_ms"] = tally.shove_move_cpu_s * 1e3;
  state.counters["session_other_ms"] = tally.other_s * 1e3;
  state.counters["refreshes_per_finished"] = finished > 0 ? finish_s / refresh_s / finished : 0;
}

void BM_FinishPouredL1(benchmark::State& state) {
  run(state, kv_route_ladder::cached_ladder_input(kv_route_ladder::Rung::L1));
}
BENCHMARK(BM_FinishPouredL1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
