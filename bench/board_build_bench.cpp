// The design at the document's limits (1,000 parts with footprints of 2 to 64 pads,
// 20,000 track segments, 10,000 vias, 100 zones) made a board: parsing its text into a
// validated design, against preparing the board input and building the board, in one
// run. The build runs with every part placed and with every part waiting beside the
// board (parked: each part is built once on trial, then again).
#include <benchmark/benchmark.h>

#include <string>

#include "kv-board/build.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/design.hpp"
#include "kv-model/write_design.hpp"
#include "limit_board.hpp"

namespace {

using namespace kv_model;

struct Fixture {
  Design design = limit_design();
  std::string text = kv_json::to_compact(write_design(design).value());
  ResolvedDesign resolved = *design.resolve();
  kv_board::CircuitBundle bundle = limit_board_bundle(design);
  kv_board::BoardInput input = [&] {
    kv_board::BoardInput in = *kv_board::prepare_board(resolved, bundle);
    // The limit design's zone outlines are random points that cross: its zones cover
    // the board instead.
    for (auto& zone : in.zones) zone.outline.reset();
    return in;
  }();
  kv_board::BoardInput unplaced = [&] {
    kv_board::BoardInput in = input;
    for (auto& part : in.parts) part.placement.state = kv_board::PartPlacement::State::NotPlaced;
    return in;
  }();
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_ParseDesign(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto value = kv_json::parse_json_value(f.text);
    auto design = parse_design(*value);
    benchmark::DoNotOptimize(design->validate());
  }
}

void BM_PrepareBoard(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kv_board::prepare_board(f.resolved, f.bundle));
}

void BM_BuildBoardPlaced(benchmark::State& state) {
  const auto& f = fixture();
  const kv_board::EmptyDrawings drawings;
  for (auto _ : state) {
    auto board = kv_board::build_board(f.input, drawings);
    if (!board) state.SkipWithError(board.error().c_str());
    benchmark::DoNotOptimize(board);
  }
}

void BM_BuildBoardUnplaced(benchmark::State& state) {
  const auto& f = fixture();
  const kv_board::EmptyDrawings drawings;
  for (auto _ : state) {
    auto board = kv_board::build_board(f.unplaced, drawings);
    if (!board) state.SkipWithError(board.error().c_str());
    benchmark::DoNotOptimize(board);
  }
}

BENCHMARK(BM_ParseDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareBoard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBoardPlaced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBoardUnplaced)->Unit(benchmark::kMillisecond);

}  // namespace
