// The board's 3D model of the limit design (1,000 parts of 2 to 64 pads, 20,000 track
// segments, 10,000 vias, 100 zones poured): build_board_model with the fills and with
// generated bodies of the two-terminal, gull-wing and no-lead families, and the single
// STL of the model, against building the board itself in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "kv-3d/model.hpp"
#include "kv-3d/stl.hpp"
#include "kv-board/build.hpp"
#include "kv-board/fill.hpp"
#include "limit_model.hpp"

namespace {

using limit_model_detail::fixture;

void BM_BuildBoardReference(benchmark::State& state) {
  const auto& f = fixture();
  const kv_board::EmptyDrawings drawings;
  for (auto _ : state) {
    auto board = kv_board::build_board(f.input, drawings);
    if (!board) state.SkipWithError(board.error().c_str());
    benchmark::DoNotOptimize(board);
  }
}

void BM_BuildBoardModel(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto model = kv_3d::build_board_model(f.board, &f.fills, kv_3d::NoModels{}, {});
    if (!model) state.SkipWithError(model.error().c_str());
    benchmark::DoNotOptimize(model);
  }
  state.counters["parts"] = static_cast<double>(f.model.parts.size());
  state.counters["bodies"] = static_cast<double>(f.model.bodies.size());
  state.counters["fills"] = static_cast<double>(f.fills.size());
}

void BM_BoardAndPartsStl(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto stl = kv_3d::board_and_parts_stl(f.model);
    if (!stl) state.SkipWithError(stl.error().c_str());
    benchmark::DoNotOptimize(stl);
  }
}

BENCHMARK(BM_BuildBoardReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBoardModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardAndPartsStl)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
