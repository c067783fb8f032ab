// The fabrication netlist and the assembly plan of the board of the document limit,
// beside the copper connectivity of the same board that the netlist asks once, in one
// run: the netlist of the single board and of a 2 x 2 panel's copies, the plan, the
// bill of materials and placement texts, and netlist and plan together. Everything
// runs on one thread: the connectivity's own pool would otherwise make the ratio a
// figure of the machine's load. The last benchmark times connectivity and netlist with
// plan in each of its iterations, on the thread's clock, for a ratio a loaded machine
// leaves steady.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <ctime>
#include <cstdlib>

#include "kv-board/build.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-fab/assembly_plan.hpp"
#include "kv-fab/netlist.hpp"
#include "kv-fabs/process.hpp"
#include "limit_board.hpp"

namespace {

kv_board::BuiltBoard build(const kv_board::BoardInput& input) {
  auto board = kv_board::build_board(input, kv_board::EmptyDrawings{});
  if (!board) std::abort();
  return std::move(*board);
}

struct Fixture {
  tbb::global_control one_thread{tbb::global_control::max_allowed_parallelism, 1};
  limit_board_detail::LimitBoard limit;
  kv_board::BuiltBoard board = build(limit.input);
  kv_fab::FabInput input{&board, nullptr, nullptr, nullptr,
                         kv_fab::footprints_by_path(limit.bundle)};
  const kv_fabs::Profile& profile = *kv_fabs::find_profile("jlcpcb");
  kv_fab::AssemblyForm request{{kv_fabs::Side::Top, kv_fabs::Side::Bottom}, "standard"};
  std::vector<kv_fab::BoardCopy> single{kv_fab::single_board_copy(board)};
  std::vector<kv_fab::BoardCopy> panel = [&] {
    std::vector<kv_fab::BoardCopy> out;
    for (std::uint32_t n = 1; n <= 4; ++n)
      out.push_back({std::int64_t((n - 1) % 2) * 160'000'000,
                     std::int64_t((n - 1) / 2) * 160'000'000, n});
    return out;
  }();
  kv_fab::AssemblyPlan plan = plan_assembly(input, request, 10, profile, {0, 0}, true);
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_Connectivity(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kv_board::board_connectivity(f.board, nullptr));
  state.counters["pads"] = double(f.board.pads.size());
}

void BM_NetlistSingle(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(kv_fab::build_fab_netlist(f.board, nullptr, "limit", f.single));
}

void BM_NetlistPanel2x2(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(kv_fab::build_fab_netlist(f.board, nullptr, "limit", f.panel));
}

void BM_PlanAssembly(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kv_fab::plan_assembly(f.input, f.request, 10, f.profile, {0, 0}, true));
  state.counters["rows"] = double(f.plan.rows.size());
}

void BM_BomCsv(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(kv_fab::write_bom_csv(f.plan.bom, f.plan.dnp, f.profile.assembly->bom));
}

void BM_CplCsv(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(kv_fab::write_cpl_csv(f.plan.rows, f.profile.assembly->cpl));
}

// The figure the netlist and the plan are held to: within 1.3 times the connectivity.
void BM_NetlistAndPlan(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kv_fab::build_fab_netlist(f.board, nullptr, "limit", f.single));
    benchmark::DoNotOptimize(
        kv_fab::plan_assembly(f.input, f.request, 10, f.profile, {0, 0}, true));
  }
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The same figure with both sides timed in each iteration, one after the other, on the
// thread's own clock: the load of a shared machine falls on both alike. "ratio" is the
// netlist and plan's time over the connectivity's.
void BM_NetlistAndPlanOverConnectivity(benchmark::State& state) {
  const Fixture& f = fixture();
  double reference = 0, measured = 0;
  for (auto _ : state) {
    const double t0 = thread_seconds();
    benchmark::DoNotOptimize(kv_board::board_connectivity(f.board, nullptr));
    const double t1 = thread_seconds();
    benchmark::DoNotOptimize(kv_fab::build_fab_netlist(f.board, nullptr, "limit", f.single));
    benchmark::DoNotOptimize(
        kv_fab::plan_assembly(f.input, f.request, 10, f.profile, {0, 0}, true));
    const double t2 = thread_seconds();
    reference += t1 - t0;
    measured += t2 - t1;
  }
  state.counters["ratio"] = reference > 0 ? measured / reference : 0;
}

BENCHMARK(BM_Connectivity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetlistSingle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetlistPanel2x2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanAssembly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BomCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CplCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetlistAndPlan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetlistAndPlanOverConnectivity)->Unit(benchmark::kMillisecond);

}  // namespace
