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
// pairs.
//
//   build/release/bench/route_ladder_bench --benchmark_filter='BM_Core/rung:3/limit_s:45'
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "kv-board/drc.hpp"
#include "kv-route/autoroute.hpp"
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
  double coupled = 0, least_share = st.pairs.empty() ? 0 : 1, most_skew = 0;
  for (const auto& p : st.pairs) {
    coupled += p.coupled ? 1 : 0;
    least_share = std::min(least_share, p.coupled_share);
    most_skew = std::max(most_skew, p.skew);
  }
  state.counters["pairs"] = double(st.pairs.size());
  state.counters["pairs_coupled"] = coupled;
  state.counters["pair_share_min"] = least_share;
  state.counters["pair_skew_max_mm"] = most_skew;
}

}  // namespace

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
