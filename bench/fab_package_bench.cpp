// The whole package job of large boards, phase by phase:
//   - the document-limit board (its zones filled beforehand), alone and as a 2 x 2
//     mouse-bite panel: the plan, writing every file, the zip written and read back,
//     and the verification timed apart, beside build_board of the same design in the
//     same run (the reference);
//   - the fill benchmark's board (4 layers, 160 x 100 mm, 2,000 parts, pours on every
//     layer): the whole job, for the absolute figure.
// Aims: the write phase within the board's build time; the whole job, verification
// included, within 6x it; the fill board's package under 1 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "kv-board/build.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-fab/job.hpp"
#include "kv-fab/verify.hpp"
#include "kv-fabs/process.hpp"
#include "limit_board.hpp"

namespace {

struct Subject {
  kv_board::BuiltBoard board;
  std::vector<kv_board::ZoneFill> fills;
};

struct LimitFixture : limit_board_detail::LimitBoard {
  Subject subject = [this] {
    Subject s{*kv_board::build_board(input, kv_board::EmptyDrawings{}), {}};
    kv_board::FillCache cache;
    s.fills = *kv_board::fill_board(s.board, cache, nullptr);
    return s;
  }();
};

const LimitFixture& limit_fixture() {
  static const LimitFixture f;
  return f;
}

const Subject& fill_subject() {
  static const Subject s = [] {
    Subject out{kv_board::fill_testing::fill_bench_board(), {}};
    // The generated board leaves its pads' functions unset, which no copper file may
    // hold; a real build gives every copper pad its function.
    for (auto& pad : out.board.pads)
      if (pad.function.kind == kv_board::PadFunction::Kind::None)
        pad.function.kind =
            pad.hole ? kv_board::PadFunction::Kind::ComponentPad : kv_board::PadFunction::Kind::SmdPad;
    kv_board::FillCache cache;
    out.fills = *kv_board::fill_board(out.board, cache, nullptr);
    return out;
  }();
  return s;
}

kv_fab::FabOrder order_for(const kv_board::BuiltBoard& board, bool panel) {
  kv_fab::FabOrder order;
  order.process = kv_fabs::generic_process(static_cast<std::uint32_t>(board.copper_layers.size()));
  order.form.process = order.process.process->id;
  order.form.options = kv_fabs::default_options(order.process);
  order.form.quantity = 5;
  order.created = "2026-01-02T03:04:05Z";
  if (panel) {
    kv_fab::PanelSpec s;
    s.columns = 2;
    s.rows = 2;
    s.spacing = 2;
    s.separation = kv_fab::MouseBites{0.5, 0.8, 5};
    order.form.panel = s;
  }
  return order;
}

const kv_fab::FileContext CONTEXT{"1.0", "2026-01-02T03:04:05Z", std::nullopt, false};

void BM_BuildBoard(benchmark::State& state) {
  const auto& f = limit_fixture();
  for (auto _ : state) {
    auto board = kv_board::build_board(f.input, kv_board::EmptyDrawings{});
    if (!board) state.SkipWithError(board.error().c_str());
    benchmark::DoNotOptimize(board);
  }
}

// Each iteration runs the whole job once, each phase on its own clock; the
// iteration's time is the whole job's.
void package_phases(benchmark::State& state, const Subject& s, bool panel) {
  const kv_fab::FabOrder order = order_for(s.board, panel);
  kv_fab::FileContext context = CONTEXT;
  context.panel = panel;
  const kv_fab::PackageInput input{"Bench", {&s.board, &s.fills, nullptr, nullptr, {}}};
  double plan_s = 0, write_s = 0, zip_s = 0, verify_s = 0;
  using clock = std::chrono::steady_clock;
  auto seconds = [](clock::time_point a, clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
  for (auto _ : state) {
    const auto t0 = clock::now();
    auto plan = kv_fab::plan_fabrication(input, order);
    if (!plan) {
      state.SkipWithError(plan.error().message.c_str());
      return;
    }
    const auto t1 = clock::now();
    auto written = kv_fab::write_package_files(
        plan->files, [&](const kv_fab::PlannedFile& f) { return kv_fab::write_fab_set(*plan, context, f); });
    if (!written) {
      state.SkipWithError(written.error().message.c_str());
      return;
    }
    const auto t2 = clock::now();
    auto zipped = kv_fab::zip_and_unzip(std::move(*written), plan->files, order.created);
    if (!zipped) {
      state.SkipWithError(zipped.error().message.c_str());
      return;
    }
    const auto t3 = clock::now();
    std::vector<kv_fab::ArchiveEntry> entries = std::move(zipped->entries);
    for (const auto& f : zipped->beside) entries.push_back({f.name, f.bytes});
    auto findings = kv_fab::verify_package(*plan, entries);
    const auto t4 = clock::now();
    benchmark::DoNotOptimize(findings);
    plan_s += seconds(t0, t1);
    write_s += seconds(t1, t2);
    zip_s += seconds(t2, t3);
    verify_s += seconds(t3, t4);
    state.counters["MB"] = static_cast<double>(zipped->archive.size()) / 1e6;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["plan_ms"] = plan_s / n * 1e3;
  state.counters["write_ms"] = write_s / n * 1e3;
  state.counters["zip_ms"] = zip_s / n * 1e3;
  state.counters["verify_ms"] = verify_s / n * 1e3;
}

void BM_LimitPackage(benchmark::State& state) { package_phases(state, limit_fixture().subject, false); }
void BM_LimitPanelPackage(benchmark::State& state) { package_phases(state, limit_fixture().subject, true); }

void BM_FillBoardPackage(benchmark::State& state) {
  const Subject& s = fill_subject();
  const kv_fab::FabOrder order = order_for(s.board, false);
  const kv_fab::PackageInput input{"Bench", {&s.board, &s.fills, nullptr, nullptr, {}}};
  for (auto _ : state) {
    auto package = kv_fab::build_fab_package(input, order, CONTEXT);
    if (!package) {
      state.SkipWithError(package.error().message.c_str());
      return;
    }
    state.counters["MB"] = static_cast<double>(package->archive.size()) / 1e6;
    benchmark::DoNotOptimize(package);
  }
}

BENCHMARK(BM_BuildBoard)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LimitPackage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LimitPanelPackage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillBoardPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
