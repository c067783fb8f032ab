// The route session's step on the design-rule benchmark's board cut to 2 layers of 2,500
// tracks each (5,000 tracks) and 2,500 vias: scripted cursor walks of 500 moves from a
// track, in walkaround and shove mode, with the 40 ms step budget and without one. Each
// run reports the step's p50 and p99 (ms) and the share of steps cut short by the budget;
// a full design-rule check of the same board runs beside them for scale. `answers` is a
// checksum of every step's path and shoved shapes, so that two builds of the step can be
// shown to answer alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "drc_board.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/copper.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/fill.hpp"
#include "kv-interactive/session.hpp"

namespace {

using namespace kv_board;
using drc_bench_board::MM;

// With a pair of nets "Zz+" and "Zz-" (sorted after the others) on two pads of one more
// part, 0.5 mm apart in the gap between two rows of tracks.
const std::shared_ptr<const BuiltBoard>& board() {
  static const auto b = [] {
    BuiltBoard raw = drc_bench_board::drc_limit_board(2, 50, 2'500);
    const std::size_t plus = raw.nets.size();
    raw.nets.push_back({"Zz+", 0});
    raw.nets.push_back({"Zz-", 0});
    BoardPart part;
    part.id = part.designator = "UP";
    part.placed = true;
    part.pads = {raw.pads.size(), raw.pads.size() + 2};
    for (std::size_t k = 0; k < 2; ++k) {
      BoardPad pad;
      pad.net = plus + k;
      pad.number = std::to_string(k + 1);
      pad.part = raw.parts.size();
      pad.layers = {raw.copper_layers.front()};
      pad.position = {40 * MM + static_cast<Coord>(k) * 500'000, 15'700'000 + 750'000};
      pad.shape = {BoardPadShape::Circle{300'000}};
      pad.stroke = Stroke::dot(pad.position, 300'000);
      raw.pads.push_back(pad);
    }
    raw.parts.push_back(part);
    index_copper(raw);
    return std::make_shared<const BuiltBoard>(std::move(raw));
  }();
  return b;
}

// 500 cursor points: out across the rows and back in a slow zig-zag from the start.
// A 24-bit digest of the step's path and shoved shapes, folded into `h`.
void fold_step(std::uint64_t& h, const kv_interactive::RouteStep& step) {
  auto mix = [&](std::int64_t v) { h = (h ^ static_cast<std::uint64_t>(v)) * 1099511628211ull; };
  for (const auto& p : step.path) mix(p.x), mix(p.y);
  for (const auto& [key, shape] : step.shoved) {
    mix(static_cast<std::int64_t>(key.kind)), mix(key.index);
    if (const auto* c = std::get_if<kv_geom::Point>(&shape)) mix(c->x), mix(c->y);
    else
      for (const auto& p : std::get<std::vector<kv_geom::Point>>(shape)) mix(p.x), mix(p.y);
  }
  mix(step.reached);
}

std::vector<std::array<double, 2>> cursor_walk(double x0, double y0) {
  std::vector<std::array<double, 2>> out;
  for (int i = 1; i <= 500; ++i) {
    const double t = i / 500.0;
    out.push_back({x0 + 20.0 * t + 2.0 * std::sin(i * 0.21), y0 + 12.0 * std::sin(t * 3.14159)});
  }
  return out;
}

void run_walk(benchmark::State& state, kv_interactive::Mode mode, std::optional<double> budget,
              bool pair = false) {
  const auto& b = board();
  // Start at the middle of the first track of row 10 on F.Cu, or on the pair's first pad.
  const BoardTrack& track = b->tracks[10 * 50 + 5];
  const auto& line = std::get<TrackPiece::Line>(track.pieces.front().piece);
  double x0 = static_cast<double>(line.a.x + line.b.x) / 2e6;
  double y0 = static_cast<double>(line.a.y) / 1e6;
  if (pair) {
    x0 = static_cast<double>(b->pads[b->pads.size() - 2].position.x) / 1e6;
    y0 = static_cast<double>(b->pads[b->pads.size() - 2].position.y) / 1e6;
  }
  std::vector<double> ms;
  std::size_t cut = 0, reached = 0, proposed = 0;
  std::uint64_t digest = 14695981039346656037ull;
  for (auto _ : state) {
    kv_interactive::StartOptions o;
    o.at = {x0, y0};
    o.layer = track.layer;
    o.mode = mode;
    o.budget = budget;
    o.pair = pair;
    o.width = 0.15;  // the board's classes give none
    o.via = kv_interactive::ViaSizeMm{0.2, 0.45};
    auto s = kv_interactive::start_route(b, nullptr, o);
    if (!s) {
      state.SkipWithError(s.error().c_str());
      return;
    }
    ms.clear();
    cut = 0;
    reached = proposed = 0;
    for (const auto& p : cursor_walk(x0, y0)) {
      const auto t0 = std::chrono::steady_clock::now();
      auto v = kv_interactive::move_route_to(*s, p[0], p[1]);
      const auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(v);
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      cut += s->timed_out;
      reached += v && v->reached;
      proposed += s->step.path.size() >= 2;
      fold_step(digest, s->step);
    }
  }
  // The move that took longest, counted from 0.
  state.counters["max_at"] = static_cast<double>(std::max_element(ms.begin(), ms.end()) - ms.begin());
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  state.counters["max_ms"] = ms.back();
  state.counters["reached"] = static_cast<double>(reached) / static_cast<double>(ms.size());
  state.counters["proposed"] = static_cast<double>(proposed) / static_cast<double>(ms.size());
  state.counters["answers"] = static_cast<double>((digest ^ digest >> 24 ^ digest >> 48) & 0xffffff);
  state.counters["cut_short"] = static_cast<double>(cut) / static_cast<double>(ms.size());
}

void BM_WalkaroundBudget40(benchmark::State& s) { run_walk(s, kv_interactive::Mode::Walkaround, std::nullopt); }
void BM_WalkaroundNoBudget(benchmark::State& s) { run_walk(s, kv_interactive::Mode::Walkaround, 0.0); }
void BM_ShoveBudget40(benchmark::State& s) { run_walk(s, kv_interactive::Mode::Shove, std::nullopt); }
void BM_ShoveNoBudget(benchmark::State& s) { run_walk(s, kv_interactive::Mode::Shove, 0.0); }

void BM_PairWalkaroundBudget40(benchmark::State& s) {
  run_walk(s, kv_interactive::Mode::Walkaround, std::nullopt, true);
}
void BM_PairShoveBudget40(benchmark::State& s) {
  run_walk(s, kv_interactive::Mode::Shove, std::nullopt, true);
}

void BM_FullDrc(benchmark::State& state) {
  const auto& b = board();
  FillCache cache;
  const auto fills = fill_board(*b, cache, nullptr);
  const Connectivity c = board_connectivity(*b, fills ? &*fills : nullptr);
  for (auto _ : state) {
    auto report = run_drc(*b, fills ? &*fills : nullptr, c, {});
    benchmark::DoNotOptimize(report);
  }
}

}  // namespace

BENCHMARK(BM_WalkaroundBudget40)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkaroundNoBudget)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShoveBudget40)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShoveNoBudget)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairWalkaroundBudget40)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairShoveBudget40)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDrc)->Iterations(1)->Unit(benchmark::kMillisecond);
