// Whole core routing passes on the ladder's rungs L0 to L6 at the time limits a user
// asks for (10 s by default; L3 also 45 s; L4 to L6 120 s), beside the reference measured
// in the same run: one full design-rule check of the routed board.
//
// Counters: `connections`, `routed` (connections made), `nets`, `nets_routed`;
// `drc_errors` the pass's own figure and `check_errors` a fresh count of the routed
// board rebuilt by the independent checker (both must be 0); `vias`, `length_mm`;
// `pass_s` the pass's own time; `x_drc` the wall time as a multiple of the reference;
// `full_s` the pass's time when it left nothing open, else -1; `maxrss_mb` the peak
// resident size so far (run one benchmark per process to compare); `pairs`,
// `pairs_coupled`, `pair_share_min` and `pair_skew_max_mm` of the planned differential
// pairs, and `coupled_share_min` and `coupled_skew_max_mm` of the coupled ones alone (0
// when none is).
//
//   build/release/bench/route_ladder_bench --benchmark_filter='BM_Core/rung:3/limit_s:45'
//
// BM_Entry runs the same through the autorouter's entry (`keep` 1: a second run that keeps
// the first run's routes, timed alone). BM_Sweep runs the entry with a 120 s limit on
// data-parallel pools of 1 to 16 threads; `same` is 1 when the result (time aside) equals
// the one of the first pool size measured for that rung in this process, and `x_first`
// the wall time as a multiple of that first one.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "kv-board/drc.hpp"
#include "kv-route/autoroute.hpp"
#include "kv-route/autoroute_entry.hpp"
#include "route_check.hpp"
#include "route_ladder.hpp"

namespace {

using kv_route_ladder::Rung;
using Clock = std::chrono::steady_clock;

const kv_board::BoardInput& input_of(int rung) {
  return kv_route_ladder::cached_ladder_input(static_cast<Rung>(rung));
}

double maxrss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

void BM_Core(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 16);
  const int rung = int(state.range(0));
  kv_route::RouteOptions options;
  options.time_limit = std::chrono::seconds(state.range(1));
  std::optional<kv_route::CoreResult> last;
  double wall = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto done = kv_route::autoroute_core(input_of(rung), kv_board::EmptyDrawings{}, options,
                                         nullptr, nullptr);
    wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!done) std::abort();
    last = std::move(*done);
  }
  const auto& st = last->result.stats;
  // The reference and the checker's count, outside the timed loop.
  auto ctx = kv_route::route_check::make_context(input_of(rung), options.time_limit, Clock::now());
  if (!ctx) std::abort();
  kv_route::RoutingOutcome out;
  out.tracks = last->result.tracks;
  out.vias = last->result.vias;
  if (!kv_route::refresh_outcome(*ctx, out)) std::abort();
  double drc_s = 1e300;
  std::uint64_t check_errors = 0;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    auto report = kv_board::run_drc(out.board, out.fills ? &*out.fills : nullptr, out.connectivity, {});
    drc_s = std::min(drc_s, std::chrono::duration<double>(Clock::now() - t0).count());
    if (!report) std::abort();
    check_errors = kv_route::drc_error_count(report->findings);
  }
  state.counters["connections"] = double(st.connections);
  state.counters["routed"] = double(st.connections_routed);
  state.counters["nets"] = double(st.nets);
  state.counters["nets_routed"] = double(st.routed);
  state.counters["drc_errors"] = double(st.drc_errors);
  state.counters["check_errors"] = double(check_errors);
  state.counters["vias"] = double(st.vias);
  state.counters["length_mm"] = st.length;
  state.counters["pass_s"] = st.time;
  state.counters["drc_ms"] = drc_s * 1000.0;
  state.counters["x_drc"] = wall / drc_s;
  state.counters["full_s"] = st.connections_routed == st.connections ? st.time : -1.0;
  state.counters["maxrss_mb"] = maxrss_mb();
  // The differential pairs: how many went in coupled, the least coupled share and the
  // largest skew of all planned pairs.
  // The same two figures over the coupled pairs alone.
  double coupled = 0, least_share = st.pairs.empty() ? 0 : 1, most_skew = 0;
  double coupled_share = 0, coupled_skew = 0;
  for (const auto& p : st.pairs) {
    if (p.coupled) {
      coupled_share = coupled == 0 ? p.coupled_share : std::min(coupled_share, p.coupled_share);
      coupled_skew = std::max(coupled_skew, p.skew);
    }
    coupled += p.coupled ? 1 : 0;
    least_share = std::min(least_share, p.coupled_share);
    most_skew = std::max(most_skew, p.skew);
  }
  state.counters["pairs"] = double(st.pairs.size());
  state.counters["pairs_coupled"] = coupled;
  state.counters["pair_share_min"] = least_share;
  state.counters["pair_skew_max_mm"] = most_skew;
  state.counters["coupled_share_min"] = coupled_share;
  state.counters["coupled_skew_max_mm"] = coupled_skew;
}

// The reference and the checker's count of a run's result.
struct Judged {
  double drc_s = 1e300;
  std::uint64_t check_errors = 0;
};

Judged judge(const kv_board::BoardInput& input, const kv_route::RouteResult& result,
             std::chrono::nanoseconds limit) {
  auto ctx = kv_route::route_check::make_context(input, limit, Clock::now());
  if (!ctx) std::abort();
  kv_route::RoutingOutcome out;
  out.tracks = result.tracks;
  out.vias = result.vias;
  if (!kv_route::refresh_outcome(*ctx, out)) std::abort();
  Judged j;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    auto report = kv_board::run_drc(out.board, out.fills ? &*out.fills : nullptr, out.connectivity, {});
    j.drc_s = std::min(j.drc_s, std::chrono::duration<double>(Clock::now() - t0).count());
    if (!report) std::abort();
    j.check_errors = kv_route::drc_error_count(report->findings);
  }
  return j;
}

void stats_counters(benchmark::State& state, const kv_route::RouteStats& st) {
  state.counters["connections"] = double(st.connections);
  state.counters["routed"] = double(st.connections_routed);
  state.counters["nets"] = double(st.nets);
  state.counters["nets_routed"] = double(st.routed);
  state.counters["drc_errors"] = double(st.drc_errors);
  state.counters["vias"] = double(st.vias);
  state.counters["length_mm"] = st.length;
  state.counters["pass_s"] = st.time;
  state.counters["iterations"] = double(st.iterations);
  state.counters["full_s"] = st.connections_routed == st.connections ? st.time : -1.0;
  state.counters["maxrss_mb"] = maxrss_mb();
}

void BM_Entry(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 16);
  const int rung = int(state.range(0));
  kv_route::RouteOptions options;
  options.time_limit = std::chrono::seconds(state.range(1));
  kv_board::BoardInput input = input_of(rung);
  if (state.range(2) != 0) {
    // The first run's routes become the design's automatic routes, kept by the timed run.
    auto first = kv_route::run_autoroute(input, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
    if (!first) std::abort();
    input = kv_route::board_input_with_routes(input, first->tracks, first->vias);
    options.keep_existing = true;
  }
  std::optional<kv_route::RouteResult> last;
  double wall = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto done = kv_route::run_autoroute(input, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
    wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!done) std::abort();
    last = std::move(*done);
  }
  // A kept run's change replaces the automatic routes of every net (a second pass may
  // have ripped some of the kept ones): the checker judges the design with the change
  // applied.
  kv_board::BoardInput judged_input = input;
  kv_route::RouteResult judged = *last;
  if (options.keep_existing) {
    std::erase_if(judged_input.tracks, [](const auto& t) { return t.auto_routed && !t.locked; });
    std::erase_if(judged_input.vias, [](const auto& v) { return v.auto_routed && !v.locked; });
    const auto& routes = *last->change.layout->auto_routes;
    judged.tracks = routes.tracks;
    judged.vias = routes.vias;
  }
  const Judged j = judge(judged_input, judged, options.time_limit);
  stats_counters(state, last->stats);
  state.counters["check_errors"] = double(j.check_errors);
  state.counters["drc_ms"] = j.drc_s * 1000.0;
  state.counters["x_drc"] = wall / j.drc_s;
}

void BM_Sweep(benchmark::State& state) {
  const int rung = int(state.range(0));
  const auto pool = static_cast<std::size_t>(state.range(1));
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, pool);
  kv_route::RouteOptions options;
  options.time_limit = std::chrono::seconds(120);
  std::optional<kv_route::RouteResult> last;
  double wall = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto done = kv_route::run_autoroute(input_of(rung), kv_board::EmptyDrawings{}, options, nullptr,
                                        nullptr);
    wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!done) std::abort();
    last = std::move(*done);
  }
  static std::map<int, std::pair<kv_route::RouteResult, double>> first;
  kv_route::RouteResult timeless = *last;
  timeless.stats.time = 0;
  auto [at, fresh] = first.try_emplace(rung, timeless, wall);
  stats_counters(state, last->stats);
  state.counters["threads"] = double(pool);
  state.counters["same"] = at->second.first == timeless ? 1.0 : 0.0;
  state.counters["x_first"] = wall / at->second.second;
}

}  // namespace

BENCHMARK(BM_Entry)
    ->ArgNames({"rung", "limit_s", "keep"})
    ->Args({0, 10, 0})
    ->Args({1, 10, 0})
    ->Args({2, 10, 0})
    ->Args({3, 10, 0})
    ->Args({3, 45, 0})
    ->Args({3, 120, 0})
    ->Args({4, 120, 0})
    ->Args({0, 10, 1})
    ->Args({1, 10, 1})
    ->Args({2, 10, 1})
    ->Args({3, 10, 1})
    ->Args({4, 120, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

BENCHMARK(BM_Sweep)
    ->ArgNames({"rung", "threads"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2, 4, 8, 16}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

BENCHMARK(BM_Core)
    ->ArgNames({"rung", "limit_s"})
    ->Args({0, 10})
    ->Args({1, 10})
    ->Args({2, 10})
    ->Args({3, 10})
    ->Args({3, 45})
    ->Args({4, 120})
    ->Args({5, 120})
    ->Args({6, 120})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
