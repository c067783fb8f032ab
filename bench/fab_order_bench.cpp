// The order checks on the board of the document limit, beside the copper
// connectivity of the same board (which the readiness checklist runs once), in
// one run: the checklist of a 3 x 2 mouse-bite panel with assembly, the order
// estimate with its through-hole saving, and the order options over every
// loaded house. Everything runs on one thread: the connectivity's own pool
// would otherwise make the ratios a figure of the machine's load.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cstdlib>

#include "kv-board/artwork.hpp"
#include "kv-board/build.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-fab/assembly_notes.hpp"
#include "kv-fab/order_estimate.hpp"
#include "kv-fab/order_options.hpp"
#include "kv-fab/panel.hpp"
#include "kv-fab/readiness.hpp"
#include "kv-fab/readiness_assembly.hpp"
#include "kv-fabs/process.hpp"
#include "limit_board.hpp"

namespace {

kv_board::BuiltBoard build(const kv_board::BoardInput& input) {
  auto board = kv_board::build_board(input, kv_board::EmptyDrawings{});
  if (!board) std::abort();
  return std::move(*board);
}

kv_fab::OrderForm assembled_order(const kv_board::BuiltBoard& board) {
  kv_fab::OrderForm order;
  order.process = "jlcpcb/" + std::to_string(board.copper_layers.size()) + "-layer";
  const auto ref = kv_fabs::find_process(order.process);
  if (!ref) std::abort();
  order.options = kv_fabs::default_options(*ref);
  order.quantity = 10;
  order.assembly = kv_fab::AssemblyForm{{kv_fabs::Side::Top, kv_fabs::Side::Bottom}, "standard"};
  return order;
}

struct Fixture {
  tbb::global_control one_thread{tbb::global_control::max_allowed_parallelism, 1};
  limit_board_detail::LimitBoard limit;
  kv_board::BuiltBoard board = build(limit.input);
  kv_fab::FabInput input{&board, nullptr, nullptr, nullptr,
                         kv_fab::footprints_by_path(limit.bundle)};
  // The same board with every 50th part through-hole, so that the estimate
  // works out the through-hole saving.
  kv_board::BuiltBoard tht_board = [&] {
    kv_board::BuiltBoard b = board;
    for (std::size_t i = 0; i < b.parts.size(); i += 50)
      b.parts[i].mount = kv_library::Mount::through_hole;
    return b;
  }();
  kv_fab::FabInput tht_input{&tht_board, nullptr, nullptr, nullptr,
                             kv_fab::footprints_by_path(limit.bundle)};
  kv_fab::OrderForm order = assembled_order(board);
  kv_fabs::ProcessRef process = *kv_fabs::find_process(order.process);
  kv_fab::OrderForm panel_order = [&] {
    kv_fab::OrderForm o = order;
    o.panel = kv_fab::PanelSpec{};
    o.panel->columns = 3;
    o.panel->rows = 2;
    o.panel->spacing = 2;
    o.panel->rails = {5, kv_fab::RailSides::TopBottom};
    o.panel->separation = kv_fab::MouseBites{0.5, 0.8, 5};
    return o;
  }();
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

// Aim: within 2 times the connectivity.
void BM_ReadinessPanelAssembly(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kv_fab::check_readiness(f.input, f.panel_order, f.process, {}, std::nullopt));
}

// The same without the panel item.
void BM_ReadinessAssembly(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kv_fab::check_readiness(f.input, f.order, f.process, {}, std::nullopt));
}

// The panel item's steps: the board's artwork, then the panel laid out undrawn.
void BM_BoardArtwork(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kv_board::build_artwork(f.board));
}

void BM_PanelUndrawn(benchmark::State& state) {
  const Fixture& f = fixture();
  const auto art = kv_board::build_artwork(f.board);
  if (!art) std::abort();
  const auto overhangs = kv_fab::overhanging_part_bounds(f.board);
  for (auto _ : state)
    benchmark::DoNotOptimize(kv_fab::panelize_undrawn(*art, *f.panel_order.panel, overhangs,
                                                      f.board.minimum.hole_clearance));
}

// The assembly items of the checklist.
void BM_AssemblyLimits(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kv_fab::check_assembly_limits(f.input, f.order, f.process, {}, std::nullopt));
}

// The assembly plan of the order, which each estimate run makes once.
void BM_OrderAssembly(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(kv_fab::order_assembly(f.tht_input, f.order, *f.process.profile));
}

// Aim: under 1 ms.
void BM_EstimateWithSaving(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!kv_fab::estimate_order_cost(f.tht_input, f.order, f.process, std::nullopt)
           .through_hole_saving)
    state.SkipWithError("no through-hole saving worked out");
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kv_fab::estimate_order_cost(f.tht_input, f.order, f.process, std::nullopt));
}

// Aim: within the time of one connectivity.
void BM_OrderOptions(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kv_fab::order_options_for_board(f.input));
}

BENCHMARK(BM_Connectivity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadinessPanelAssembly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadinessAssembly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardArtwork)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelUndrawn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssemblyLimits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderAssembly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EstimateWithSaving)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderOptions)->Unit(benchmark::kMillisecond);

}  // namespace
