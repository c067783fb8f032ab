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
#include "limit_design.hpp"

namespace {

using namespace kv_model;

kv_library::Footprint footprint_of(std::size_t pads) {
  kv_library::Footprint fp;
  fp.name = "P" + std::to_string(pads);
  for (std::size_t i = 0; i < pads; ++i) {
    const double x = static_cast<double>(i % 8) * 0.5;
    const double y = static_cast<double>(i / 8) * 0.5;
    fp.pads.push_back(kv_library::Pad::smd_roundrect(std::to_string(i + 1), {x, y}, {0.3, 0.25}));
  }
  fp.courtyard = {{-0.5, -0.5}, {4.0, -0.5}, {4.0, 4.0}, {-0.5, 4.0}};
  return fp;
}

kv_board::CircuitBundle bundle_for(const Design& design) {
  kv_board::CircuitBundle bundle;
  std::size_t i = 0;
  for (const auto& part : design.parts) {
    kv_board::BundlePart p;
    p.path = part.id;
    p.designator = "U" + std::to_string(i + 1);
    // 2, 4, 8, 16, 32 or 64 pads.
    p.footprint = footprint_of(std::size_t{2} << (i % 6));
    for (std::size_t k = 0; k < p.footprint.pads.size(); k += 3)
      bundle.nets.push_back(
          {limit_design_detail::net_name(i * 7 + k), {{part.id, std::to_string(k + 1)}}});
    bundle.parts.push_back(std::move(p));
    ++i;
  }
  return bundle;
}

struct Fixture {
  Design design = limit_design();
  std::string text = kv_json::to_compact(write_design(design).value());
  ResolvedDesign resolved = *design.resolve();
  kv_board::CircuitBundle bundle = bundle_for(design);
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
