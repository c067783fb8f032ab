// The board set-up's impedance table against the impedance calls it makes, and the DXF
// import against its bare reader.
//
// - ImpedanceTable/N: "board_setup_impedance"'s worker for a 4-layer class with the process
//   pinned to N cores; FourCalls/N: the four `trace_impedance` calls of its rows made one
//   after another; FourSolves/N: the same with the cache emptied before each call. The
//   field solver's cache is emptied before every iteration. OneLayer/16/L: one layer's
//   call alone, F.Cu (L = 0) or In1.Cu (L = 1), which bounds what the table can reach.
// - DxfImport: `dxf_to_svg` of 100,000 LINEs forming 25,000 squares in shuffled order;
//   DxfParse: the reader alone (the stream and its sections) on the same bytes.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "boardedit/dxf/dxf.hpp"
#include "boardsetup/setup.hpp"
#include "boardsetup/workers.hpp"
#include "kv-board/impedance.hpp"

namespace {

using namespace korvane::boardsetup;

// The calling thread, and every thread it starts, on the first n cores.
void pin_to(int n) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < n; ++i) CPU_SET(i, &set);
  sched_setaffinity(0, sizeof set, &set);
}

void unpin() {
  pin_to(CPU_SETSIZE > 1024 ? 1024 : CPU_SETSIZE);
}

// TBB's workers keep the affinity of the moment they start, so a pool first started under
// a one-core pin stays on that core for every later benchmark (the 16-core figures then
// measure the solver's own parallelism on one core). Start them all before any pin.
bool start_workers_unpinned() {
  static const bool started = [] {
    tbb::parallel_for(0, 4096, [](int) {
      volatile double sink = 0;
      for (int i = 0; i < 20'000; ++i) sink = sink + i;
    });
    return true;
  }();
  return started;
}

// n cores for one benchmark: the calling thread and the threads it starts pinned to the
// first n, and TBB held to n threads.
class Cores {
 public:
  explicit Cores(int n) : limit_(tbb::global_control::max_allowed_parallelism, n) { pin_to(n); }
  ~Cores() { unpin(); }
  Cores(const Cores&) = delete;
  Cores& operator=(const Cores&) = delete;

 private:
  bool started_ = start_workers_unpinned();
  tbb::global_control limit_;
};

ImpedanceQuery four_layer_query() {
  ImpedanceQuery query;
  query.process = "jlcpcb/4-layer";
  query.layers = 4;
  query.options = {1.6, 1, 0.5, "green", "white", "hasl-lead-free", false};
  query.net_class.id = "signal";
  query.net_class.width = 0.2;
  return query;
}

void ImpedanceTable(benchmark::State& state) {
  const Cores cores(static_cast<int>(state.range(0)));
  const ImpedanceQuery query = four_layer_query();
  for (auto _ : state) {
    state.PauseTiming();
    kv_board::clear_field_cache();
    state.ResumeTiming();
    benchmark::DoNotOptimize(work_out_impedance(query, nullptr));
  }
}

void FourCalls(benchmark::State& state) {
  const Cores cores(static_cast<int>(state.range(0)));
  const ImpedanceQuery query = four_layer_query();
  const auto process = resolve_process(query.process, query.layers);
  const auto stack = setup_impedance_stack(nullptr, 4, query.options, process);
  for (auto _ : state) {
    state.PauseTiming();
    kv_board::clear_field_cache();
    state.ResumeTiming();
    for (const auto& layer : stack->stack.layers)
      benchmark::DoNotOptimize(
          kv_board::trace_impedance(stack->stack, {layer.layer, 0.2, std::nullopt, std::nullopt}));
  }
}

// The same four calls with the cache emptied before each: what four layers solved at the
// same moment cost, when none can use another's solution (F.Cu and B.Cu, In1.Cu and In2.Cu
// mirror each other, so calls in sequence share their solves).
void FourSolves(benchmark::State& state) {
  const Cores cores(static_cast<int>(state.range(0)));
  const ImpedanceQuery query = four_layer_query();
  const auto process = resolve_process(query.process, query.layers);
  const auto stack = setup_impedance_stack(nullptr, 4, query.options, process);
  for (auto _ : state) {
    for (const auto& layer : stack->stack.layers) {
      state.PauseTiming();
      kv_board::clear_field_cache();
      state.ResumeTiming();
      benchmark::DoNotOptimize(
          kv_board::trace_impedance(stack->stack, {layer.layer, 0.2, std::nullopt, std::nullopt}));
    }
  }
}

// One layer's call alone with the cache emptied: F.Cu (range 1 = 0) or In1.Cu (1). The
// table has to answer both questions, so on any number of cores it takes at least the
// longer of the two, and the four calls in sequence take about their sum: the longer
// over the sum is the least ratio the table can reach against them.
void OneLayer(benchmark::State& state) {
  const Cores cores(static_cast<int>(state.range(0)));
  const ImpedanceQuery query = four_layer_query();
  const auto process = resolve_process(query.process, query.layers);
  const auto stack = setup_impedance_stack(nullptr, 4, query.options, process);
  const auto& layer = stack->stack.layers[static_cast<std::size_t>(state.range(1))];
  for (auto _ : state) {
    state.PauseTiming();
    kv_board::clear_field_cache();
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        kv_board::trace_impedance(stack->stack, {layer.layer, 0.2, std::nullopt, std::nullopt}));
  }
}

BENCHMARK(ImpedanceTable)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FourCalls)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FourSolves)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OneLayer)->Args({16, 0})->Args({16, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// 25,000 unit squares on a grid, their 100,000 sides in shuffled order and direction.
const std::string& squares_dxf() {
  static const std::string text = [] {
    std::vector<std::string> lines;
    for (int q = 0; q < 25'000; ++q) {
      const double x = (q % 200) * 3.0, y = (q / 200) * 3.0;
      const double c[4][2] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}};
      for (int i = 0; i < 4; ++i) {
        const auto* a = c[i];
        const auto* b = c[(i + 1) % 4];
        if ((q + i) % 2) std::swap(a, b);
        lines.push_back("0\nLINE\n8\n0\n10\n" + std::to_string(a[0]) + "\n20\n" +
                        std::to_string(a[1]) + "\n11\n" + std::to_string(b[0]) + "\n21\n" +
                        std::to_string(b[1]) + "\n");
      }
    }
    std::shuffle(lines.begin(), lines.end(), std::mt19937(42));
    std::string out = "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (const auto& line : lines) out += line;
    return out + "0\nENDSEC\n0\nEOF\n";
  }();
  return text;
}

void DxfImport(benchmark::State& state) {
  const std::string& text = squares_dxf();
  for (auto _ : state) {
    auto drawing = korvane::boardedit::dxf::dxf_to_svg(text);
    if (!drawing) state.SkipWithError(drawing.error().c_str());
    benchmark::DoNotOptimize(drawing);
  }
}

void DxfParse(benchmark::State& state) {
  const std::string& text = squares_dxf();
  for (auto _ : state) benchmark::DoNotOptimize(korvane::boardedit::dxf::dxf_parse_only(text));
}

BENCHMARK(DxfImport)->Unit(benchmark::kMillisecond);
BENCHMARK(DxfParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
