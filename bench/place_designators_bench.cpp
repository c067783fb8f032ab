// Designators on the placed 1,000-part generated board (shift registers with their LEDs
// and resistors, sensors on I2C ports, crystals, CAN connectors: mostly small two-pad
// parts, as on a real board), against building that board in the same run:
//   - the board build (`build_board` of the placed design's board input);
//   - `place_designators` after a placement run: every part's designator placed anew;
//   - `place_designators` alone: only designators sitting on something move.
// The board is placed once, before the timings, by global placement and legalisation,
// and the change written into the design. Each placement benchmark reports its ratio
// to the build ("vs_build", against the build's latest repetition) and the number of designators it placed, shrank and hid.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "kv-board/build.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/patch.hpp"
#include "kv-place/designators.hpp"
#include "kv-place/global.hpp"
#include "kv-place/legalize.hpp"
#include "kv-place/lib.hpp"
#include "kv-place/report.hpp"
#include "place_generated.hpp"

namespace {

using namespace kv_place;

struct Placed {
  kv_board::DesignBundle bundle;
  std::vector<PartPosition> positions;
  std::vector<std::string> names;
};

const Placed& placed() {
  static const std::unique_ptr<Placed> made = [] {
    auto out = std::make_unique<Placed>();
    const kv_board::DesignBundle first = bench::generated(11, 1000);
    auto model = build_place_model(*first.board, *first.circuit, {}, {}, {}, std::nullopt, PlaceMode::Fresh);
    if (!model) return out;
    const Prepared prepared = prepare_placement(*first.board, *first.circuit, *model);
    State s(*model, prepared.units);
    const std::vector<UnitPose> rows = global_place(s);
    s.recompute_costs();
    const PlaceStop stop;
    legalize_placement(s, rows, prepared.cost_terms, stop);
    ReportInput in;
    in.layout = &first.design.layout;
    in.constraints = prepared.report_terms;
    const PlacementOutcome report = placement_report(in, s);
    auto changes = kv_model::parse_changes(report.changes);
    if (!changes) return out;
    auto design = kv_model::apply_changes(first.design, std::move(*changes));
    if (!design) return out;
    out->bundle = kv_board::build_design_bundle(std::move(*design), kv_place::testing::builtin_library(),
                                                kv_place::testing::test_profiles(), kv_board::EmptyDrawings{});
    for (const PlacementRow& r : report.rows) out->positions.push_back({r.name, r.x, r.y, r.rotation, r.side == 1});
    out->names = placed_part_names(report.rows);
    return out;
  }();
  return *made;
}

double& build_seconds() {
  static double s = 0;
  return s;
}

void BM_BuildBoard(benchmark::State& state) {
  const Placed& p = placed();
  if (!p.bundle.input) {
    state.SkipWithError("the generated board did not build");
    return;
  }
  const kv_board::EmptyDrawings drawings;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto board = kv_board::build_board(*p.bundle.input, drawings);
    if (!board) state.SkipWithError(board.error().c_str());
    benchmark::DoNotOptimize(board);
  }
  build_seconds() = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                    static_cast<double>(state.iterations());
  state.counters["parts"] = static_cast<double>(p.bundle.board->parts.size());
}

template <bool AfterRun>
void BM_PlaceDesignators(benchmark::State& state) {
  const Placed& p = placed();
  if (!p.bundle.board) {
    state.SkipWithError("the generated board did not build");
    return;
  }
  DesignatorOutcome out;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if constexpr (AfterRun)
      out = place_designators(*p.bundle.board, p.bundle.design.layout, p.names, p.positions, std::nullopt);
    else
      out = place_designators(*p.bundle.board, p.bundle.design.layout, {}, {}, std::nullopt);
    benchmark::DoNotOptimize(out);
  }
  const double own = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                     static_cast<double>(state.iterations());
  if (build_seconds() > 0) state.counters["vs_build"] = own / build_seconds();
  state.counters["placed"] = static_cast<double>(out.count - out.hidden.size());
  state.counters["shrunk"] = static_cast<double>(out.shrunk.size());
  state.counters["hidden"] = static_cast<double>(out.hidden.size());
}

BENCHMARK(BM_BuildBoard)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PlaceDesignators, true)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PlaceDesignators, false)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace
