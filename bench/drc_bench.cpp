// The design-rule check on a generated 4-layer 150 x 150 mm board near the document
// limits (1,000 parts, 2,000 extra nets, 20,000 track segments, 10,000 vias, 200
// keep-outs, the generator's ground and supply pours filled): a full check and an
// incremental check after moving one track, side by side, on 1 and 16 threads; each with
// every family and with the copper family alone.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kv-board/drc.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/tests/drc_boards.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "drc_board.hpp"

namespace {

using namespace kv_board;

struct Fixture {
  BuiltBoard board = drc_bench_board::drc_limit_board();
  FillCache cache;
  std::vector<ZoneFill> fills = fill(board);
  BuiltBoard moved = [&] {
    BuiltBoard b = board;
    auto& line = std::get<TrackPiece::Line>(b.tracks[b.tracks.size() / 2].pieces[0].piece);
    line.a.y += 100'000;
    line.b.y += 100'000;
    index_copper(b);
    return b;
  }();
  std::vector<ZoneFill> moved_fills = fill(moved);
  Connectivity connectivity = board_connectivity(board, &fills);
  Connectivity moved_connectivity = board_connectivity(moved, &moved_fills);
  DrcReport previous = *run_drc(board, &fills, connectivity, {});
  DrcReport copper_previous = *run_drc(board, &fills, connectivity, {}, copper_only());

  static DrcFamilies copper_only() {
    DrcFamilies f = default_families();
    f.sizes = [](const DrcContext&, FindingList&) -> std::expected<void, BoardError> { return {}; };
    f.impedance = [](const DrcContext&, FindingList&) {};
    f.silk = f.sizes;
    f.parts = f.sizes;
    f.nets = [](const DrcContext&, const Connectivity&, FindingList&) {};
    return f;
  }

  std::vector<ZoneFill> fill(const BuiltBoard& b) {
    auto f = fill_board(b, cache, nullptr);
    if (!f) std::abort();
    return std::move(*f);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Arg 0: threads; arg 1: 1 for every family, 0 for the copper family alone.
void BM_FullCheck(benchmark::State& state) {
  Fixture& f = fixture();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(state.range(0)));
  const DrcFamilies families = state.range(1) ? default_families() : Fixture::copper_only();
  std::size_t findings = 0;
  for (auto _ : state) {
    auto r = run_drc(f.moved, &f.moved_fills, f.moved_connectivity, {}, families);
    findings = r->findings.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["findings"] = static_cast<double>(findings);
}

void BM_IncrementalAfterOneTrack(benchmark::State& state) {
  Fixture& f = fixture();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(state.range(0)));
  const bool all = state.range(1) != 0;
  const DrcFamilies families = all ? default_families() : Fixture::copper_only();
  DrcOptions options;
  options.previous = all ? &f.previous : &f.copper_previous;
  std::size_t changed = 0;
  for (auto _ : state) {
    auto r = run_drc(f.moved, &f.moved_fills, f.moved_connectivity, options, families);
    changed = r->changed_keys.value_or(0);
    benchmark::DoNotOptimize(r);
  }
  state.counters["changed"] = static_cast<double>(changed);
}

BENCHMARK(BM_FullCheck)
    ->ArgsProduct({{1, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_IncrementalAfterOneTrack)
    ->ArgsProduct({{1, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
