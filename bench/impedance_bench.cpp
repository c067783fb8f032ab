// The impedance model's costs: cold (cache emptied) and cached field solves of a
// microstrip, a stripline and a pair's odd mode, one width search, and the preset
// table of a four-layer stack-up on 1 and 16 threads.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include "kv-board/impedance.hpp"
#include "kv-board/tests/atlc_oracle.hpp"

namespace {

using namespace kv_board;

kv_fabs::StackLayer layer(kv_fabs::LayerKind kind, const char* name, double t, double er = 4.4) {
  kv_fabs::StackLayer l;
  l.kind = kind;
  if (name) l.layer = name;
  l.thickness = t;
  if (kind != kv_fabs::LayerKind::Copper) l.er = er;
  return l;
}

const ImpedanceStackup& four_layer() {
  static const ImpedanceStackup st = [] {
    using K = kv_fabs::LayerKind;
    kv_fabs::Stackup s;
    s.name = "4L";
    s.layers = {layer(K::Copper, "F.Cu", 0.035),    layer(K::Prepreg, nullptr, 0.2104, 4.05),
                layer(K::Copper, "In1.Cu", 0.0152), layer(K::Core, nullptr, 1.065, 4.6),
                layer(K::Copper, "In2.Cu", 0.0152), layer(K::Prepreg, nullptr, 0.2104, 4.05),
                layer(K::Copper, "B.Cu", 0.035)};
    s.mask = kv_fabs::MaskCoat{0.0152, 0.03, 3.8, std::nullopt, std::nullopt};
    return stackup_impedance_model(s);
  }();
  return st;
}

void solve(benchmark::State& state, std::size_t layer_index, FieldTrack track, FieldMode mode,
           bool cold) {
  const auto& st = four_layer();
  for (auto _ : state) {
    if (cold) clear_field_cache();
    benchmark::DoNotOptimize(field_impedance(st, st.layers[layer_index], track, mode));
  }
}

void BM_MicrostripCold(benchmark::State& s) {
  solve(s, 0, {0.3, {}, {}}, FieldMode::Single, true);
}
void BM_MicrostripCached(benchmark::State& s) {
  solve(s, 0, {0.3, {}, {}}, FieldMode::Single, false);
}
void BM_StriplineCold(benchmark::State& s) {
  solve(s, 1, {0.15, {}, {}}, FieldMode::Single, true);
}
void BM_StriplineCached(benchmark::State& s) {
  solve(s, 1, {0.15, {}, {}}, FieldMode::Single, false);
}
void BM_PairOddCold(benchmark::State& s) {
  solve(s, 0, {0.2, 0.15, {}}, FieldMode::Odd, true);
}
void BM_PairOddCached(benchmark::State& s) {
  solve(s, 0, {0.2, 0.15, {}}, FieldMode::Odd, false);
}

void BM_WidthSearchCold(benchmark::State& state) {
  const auto& st = four_layer();
  for (auto _ : state) {
    clear_field_cache();
    benchmark::DoNotOptimize(solve_track_width(st, {F_CU, 0, {}, {}}, 50));
  }
}

void BM_PresetTableCold(benchmark::State& state) {
  const auto& st = four_layer();
  tbb::task_arena arena(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    clear_field_cache();
    arena.execute([&] { benchmark::DoNotOptimize(preset_sizings(st, 0.127, 0.15, nullptr)); });
  }
}

// The thick stripline of the atlc test: our cold solve and atlc's on the same
// cross-section (2.5 µm pixels), with both impedances as counters.
TraceLayer thick_stripline() {
  TraceLayer t;
  t.layer = IN1_CU;
  t.below = {{std::nullopt, 0.2, 4.5}};
  t.above = {{std::nullopt, 0.2, 4.5}};
  t.copper = 0.05;
  return t;
}

void BM_ThickStriplineCold(benchmark::State& state) {
  const ImpedanceStackup st;
  const TraceLayer layer = thick_stripline();
  double z = 0;
  for (auto _ : state) {
    clear_field_cache();
    z = field_impedance(st, layer, {0.2, {}, {}}, FieldMode::Single).impedance;
  }
  state.counters["ohms"] = z;
}

void BM_ThickStriplineAtlc(benchmark::State& state) {
  if (!atlc_oracle::atlc_installed()) {
    state.SkipWithError("atlc not installed");
    return;
  }
  const ImpedanceStackup st;
  const TraceLayer layer = thick_stripline();
  const FieldModel m = impedance_field_model(st, layer, {0.2, {}, {}}, FieldMode::Single);
  const auto dir =
      std::filesystem::temp_directory_path() / ("kv_atlc_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  double z = 0;
  for (auto _ : state) z = atlc_oracle::atlc_impedance(m, 0.0025, 1.5, 1.0, dir);
  std::filesystem::remove_all(dir);
  state.counters["ohms"] = z;
}

}  // namespace

BENCHMARK(BM_ThickStriplineCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThickStriplineAtlc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MicrostripCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MicrostripCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StriplineCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StriplineCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PairOddCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairOddCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WidthSearchCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresetTableCold)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
