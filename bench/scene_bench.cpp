// The board scene of the generated 4-layer 160 x 100 mm board of 2,000 parts with its
// fills (beyond any document's size): with a cold and with a warm pour cache, on 1 and 16
// threads, beside triangulating the same pour polygons with the kernel on the pool.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "kv-board/connectivity.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/scene.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-geom/triangulate.hpp"

namespace {

using namespace kv_board;

struct Fixture {
  BuiltBoard board;
  std::vector<ZoneFill> fills;
  Connectivity connectivity;
  std::vector<const Polygon*> pours;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture out;
    out.board = fill_testing::fill_bench_board();
    FillCache cache;
    out.fills = std::move(*fill_board(out.board, cache, nullptr));
    out.connectivity = board_connectivity(out.board, &out.fills);
    for (const auto& fill : out.fills) {
      for (const auto& p : fill.copper.polygons) out.pours.push_back(&p);
    }
    return out;
  }();
  return f;
}

void BM_SceneCold(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(0));
  const Fixture& f = fixture();
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PourTriangleCache::shared().clear();
    state.ResumeTiming();
    auto record = build_scene(f.board, &f.fills, f.connectivity);
    if (!record) state.SkipWithError(record.error().c_str());
    bytes = record ? record->size() : 0;
  }
  state.counters["record_bytes"] = static_cast<double>(bytes);
}

void BM_SceneWarm(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(0));
  const Fixture& f = fixture();
  PourTriangleCache::shared().clear();
  (void)build_scene(f.board, &f.fills, f.connectivity);
  for (auto _ : state) {
    auto record = build_scene(f.board, &f.fills, f.connectivity);
    if (!record) state.SkipWithError(record.error().c_str());
  }
}

void BM_TriangulatePours(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(0));
  const Fixture& f = fixture();
  for (auto _ : state) {
    tbb::parallel_for(std::size_t{0}, f.pours.size(), [&](std::size_t i) {
      auto mesh = kv_geom::triangulate_polygon(PolygonSet::from_polygon(*f.pours[i]));
      benchmark::DoNotOptimize(mesh);
    });
  }
  state.counters["pours"] = static_cast<double>(f.pours.size());
}

}  // namespace

BENCHMARK(BM_SceneCold)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SceneWarm)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TriangulatePours)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
