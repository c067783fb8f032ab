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
#include "limit_board.hpp"

namespace {

struct Fixture : limit_board_detail::LimitBoard {
  kv_board::BuiltBoard board = [&] {
    auto b = *kv_board::build_board(input, kv_board::EmptyDrawings{});
    // Bodies by pad count: chips for two pads, gull-wing packages for 4 to 16, no-lead
    // packages beyond.
    for (auto& part : b.parts) {
      const auto pads = part.pads.end - part.pads.begin;
      using F = kv_library::BodyFamily;
      if (pads <= 2)
        part.body = kv_library::Body::make(F::chip, {1.0, 0.5, 0.35});
      else if (pads <= 16)
        part.body = kv_library::Body::make(F::gull_wing, {3.0, 3.0, 1.2});
      else
        part.body = kv_library::Body::make(F::no_lead, {4.0, 4.0, 0.9});
      part.body->offset = {1.75, 1.75};
    }
    return b;
  }();
  std::vector<kv_3d::FillPiece> fills = [&] {
    std::vector<kv_3d::FillPiece> out;
    kv_board::FillCache cache;
    if (auto poured = kv_board::fill_board(board, cache, nullptr))
      for (const auto& f : *poured) out.push_back({f.copper, f.layer});
    return out;
  }();
  kv_3d::BoardModel model = *kv_3d::build_board_model(board, &fills, kv_3d::NoModels{}, {});
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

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
