// One routing attempt on the ladder's L0 to L4 under each of the four variants alone, and
// all four at once through run_variants, beside the reference measured in the same run:
// one full design-rule check of the board variant 0 routed; and L3 under variants 0 and 1
// on a clock that moves a fixed step per reading, so the work is the same on any machine.
//
// Counters: `open_start` the open score before routing; `open_first`, `open_settle`,
// `open_repair`, `open_tidy` the router's open total after each phase and `open` the
// outcome's open score (for run_variants, the chosen outcome's); `vias`; `maxrss_mb`
// the process's peak resident size so far (run one benchmark per process to compare);
// `shared_mb` the world planes every attempt reads from the context without a copy of its
// own (four attempts at once hold them once instead of four times) and `planes_shared`
// whether the attempt's router still held them when it ended. The fixed-work rows count
// `clock_reads` (the same before and after a change that keeps the results), `rounds`
// and `open`.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <map>
#include <memory>

#include "kv-board/drc.hpp"
#include "kv-route/variants.hpp"
#include "route_check.hpp"
#include "route_ladder.hpp"

namespace {

using kv_route_ladder::Rung;
using Clock = std::chrono::steady_clock;

const kv_board::BoardInput& input_of(int rung) {
  return kv_route_ladder::cached_ladder_input(static_cast<Rung>(rung));
}

// A fresh context whose clock starts now: every attempt gets the whole 10 s schedule.
kv_route::RouteContext context_of(int rung) {
  auto ctx = kv_route::route_check::make_context(input_of(rung), std::chrono::seconds(10),
                                                 Clock::now());
  if (!ctx) std::abort();
  return std::move(*ctx);
}

double maxrss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

void BM_Variant(benchmark::State& state) {
  const int rung = int(state.range(0));
  const auto index = std::uint64_t(state.range(1));
  std::vector<std::uint64_t> phases;
  std::uint64_t start = 0, vias = 0;
  bool shared = false;
  double shared_mb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kv_route::RouteContext ctx = context_of(rung);
    start = kv_route::open_score(ctx, ctx.connectivity.nets);
    phases.clear();
    kv_route::VariantRun run;
    run.phase_open = &phases;
    run.planes_shared = &shared;
    shared_mb = double(ctx.world.shared_bytes()) / 1e6;
    ctx.started = Clock::now();
    state.ResumeTiming();
    auto out = kv_route::route_variant(ctx, index, kv_route::VARIANTS[index].greed,
                                       kv_route::VARIANTS[index].power_last, nullptr, nullptr, run);
    if (!out) std::abort();
    vias = out->via_count;
  }
  state.counters["open_start"] = double(start);
  const char* names[] = {"open_first", "open_settle", "open_repair", "open_tidy", "open"};
  for (std::size_t i = 0; i < phases.size() && i < 5; ++i) state.counters[names[i]] = double(phases[i]);
  state.counters["vias"] = double(vias);
  state.counters["maxrss_mb"] = maxrss_mb();
  state.counters["shared_mb"] = shared_mb;
  state.counters["planes_shared"] = shared ? 1.0 : 0.0;
}

void BM_Variants(benchmark::State& state) {
  const int rung = int(state.range(0));
  std::uint64_t open = 0, vias = 0, start = 0;
  double shared_mb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kv_route::RouteContext ctx = context_of(rung);
    start = kv_route::open_score(ctx, ctx.connectivity.nets);
    shared_mb = double(ctx.world.shared_bytes()) / 1e6;
    ctx.started = Clock::now();
    state.ResumeTiming();
    auto slots = kv_route::run_variants(ctx, nullptr, nullptr, nullptr);
    auto best = kv_route::choose_outcome(std::move(slots), ctx.started);
    if (!best) std::abort();
    open = best->outcome.open;
    vias = best->outcome.via_count;
  }
  state.counters["open_start"] = double(start);
  state.counters["open"] = double(open);
  state.counters["vias"] = double(vias);
  state.counters["maxrss_mb"] = maxrss_mb();
  state.counters["shared_mb"] = shared_mb;
}

// One attempt under a 45 s limit whose clock moves 100 ms at every reading instead of
// with the machine: the attempt does the same work however fast the machine is (on L3 the
// first pass, three settle rounds and the settle step), so the time measures only how
// cheaply the router does it. The searches' own steady-clock deadlines lie a day ahead.
void BM_VariantFixedWork(benchmark::State& state) {
  const int rung = int(state.range(0));
  const auto index = std::uint64_t(state.range(1));
  std::uint64_t reads = 0, open = 0, rounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto made = kv_route::route_check::make_context(input_of(rung), std::chrono::seconds(45),
                                                    Clock::now());
    if (!made) std::abort();
    kv_route::RouteContext ctx = std::move(*made);
    ctx.started = Clock::now() + std::chrono::hours(24);
    const auto base = ctx.started;
    reads = 0;
    kv_route::VariantRun run;
    run.clock = [&] { return base + std::chrono::milliseconds(100) * reads++; };
    state.ResumeTiming();
    auto out = kv_route::route_variant(ctx, index, kv_route::VARIANTS[index].greed,
                                       kv_route::VARIANTS[index].power_last, nullptr, nullptr, run);
    if (!out) std::abort();
    open = out->open;
    rounds = out->rounds;
  }
  state.counters["clock_reads"] = double(reads);
  state.counters["rounds"] = double(rounds);
  state.counters["open"] = double(open);
}

// The reference: one full design-rule check of variant 0's routed board.
void BM_Drc(benchmark::State& state) {
  const int rung = int(state.range(0));
  kv_route::RouteContext ctx = context_of(rung);
  auto out = kv_route::route_variant(ctx, 0, 1.3f, false, nullptr, nullptr);
  if (!out) std::abort();
  for (auto _ : state) {
    auto report = kv_board::run_drc(out->board, out->fills ? &*out->fills : nullptr,
                                    out->connectivity, {});
    benchmark::DoNotOptimize(report);
  }
}

}  // namespace

BENCHMARK(BM_Drc)->ArgName("rung")->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Variant)
    ->ArgNames({"rung", "variant"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_VariantFixedWork)
    ->ArgNames({"rung", "variant"})
    ->ArgsProduct({{3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Variants)->ArgName("rung")->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

