// The interactive router's session world on the design-rule benchmark's board cut to 2
// layers of 2,500 tracks and 2,500 vias: its build beside the autorouter's obstacle build
// of the same board, and 100,000 first-collision queries on scripted segments beside a
// plain scan of every item for the same segments (a few thousand of them, the scan being
// slow; compare the per-query times). Also walks around clusters of 1, 8 and 64 pads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>

#include "drc_board.hpp"
#include "kv-board/obstacles.hpp"
#include "kv-board/tests/hand_board.hpp"
#include "kv-interactive/geom.hpp"
#include "kv-interactive/walk.hpp"
#include "kv-interactive/world.hpp"

namespace {

using namespace kv_board;
using drc_bench_board::MM;
using kv_interactive::Point;

const BuiltBoard& board() {
  static const BuiltBoard b = drc_bench_board::drc_limit_board(2, 50, 2'500);
  return b;
}

const kv_interactive::SessionWorld& world() {
  static const kv_interactive::SessionWorld w = *kv_interactive::build_session_world(board());
  return w;
}

// Segments of 0.5 to 5 mm anywhere on the board, the same list for every run.
const std::vector<std::pair<Point, Point>>& segments() {
  static const auto list = [] {
    std::mt19937_64 rng(41);
    std::uniform_int_distribution<Coord> at(0, 150 * MM), len(-5 * MM, 5 * MM);
    std::vector<std::pair<Point, Point>> out;
    for (int i = 0; i < 100'000; ++i) {
      const Point a{at(rng), at(rng)};
      out.push_back({a, {a.x + len(rng), a.y + len(rng) / 4}});
    }
    return out;
  }();
  return list;
}

void BM_BuildSessionWorld(benchmark::State& state) {
  const BuiltBoard& b = board();
  for (auto _ : state) {
    auto w = kv_interactive::build_session_world(b);
    benchmark::DoNotOptimize(w);
  }
  state.counters["items"] = static_cast<double>(world().item_count());
}

void BM_BuildBoardObstacles(benchmark::State& state) {
  const BuiltBoard& b = board();
  for (auto _ : state) {
    auto o = board_obstacles(b, nullptr);
    benchmark::DoNotOptimize(o);
  }
}

void BM_FirstCollision(benchmark::State& state) {
  const auto& w = world();
  const kv_interactive::WorldOverlay overlay;
  const kv_interactive::QueryContext c{&w, &overlay, 0, std::nullopt, {}, 0, 150'000};
  std::size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const auto& [a, b] : segments()) hits += kv_interactive::first_collision(c, {a, b}, false).hit.has_value();
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["per_query_ns"] = benchmark::Counter(
      static_cast<double>(segments().size()), benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

// Every item's octagon clipped against each segment, no tree and no box test first: the
// same item answer without the index (the board edge left out, which the index pays for).
void BM_FirstCollisionScan(benchmark::State& state) {
  const auto& w = world();
  const std::size_t n = 2'000;
  std::vector<kv_interactive::Octagon> octagons;
  for (const auto& item : w.items)
    if (item.layers & 1)
      if (auto o = kv_interactive::obstacle_octagon(w, item, 0, 75'000, 0, 10)) octagons.push_back(*o);
  std::size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (std::size_t s = 0; s < n; ++s) {
      const auto& [a, b] = segments()[s];
      std::optional<double> best;
      for (const auto& o : octagons) {
        const auto t = kv_interactive::octagon_entry(o, a, b);
        if (t && (!best || *t < *best)) best = t;
      }
      hits += best.has_value();
      benchmark::DoNotOptimize(best);
    }
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["per_query_ns"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                  benchmark::Counter::kInvert);
}

// A cluster of n round pads of one net on an empty board, 1.2 mm apart in a square-ish
// grid so that their clearance octagons overlap into one hull.
const kv_interactive::SessionWorld& cluster_world(int n) {
  static std::map<int, kv_interactive::SessionWorld> worlds;
  auto it = worlds.find(n);
  if (it != worlds.end()) return it->second;
  kv_board::testing::HandBoard h({0, 3}, 3);
  h.board.recommended.clearance = 200'000;
  h.board.recommended.edge_clearance = 300'000;
  int side = 1;
  while (side * side < n) ++side;
  for (int i = 0; i < n; ++i)
    h.pad({(i % side) * 1'200'000, (i / side) * 1'200'000}, MM, 1);
  return worlds.emplace(n, *kv_interactive::build_session_world(h.done())).first->second;
}

// A walk across the cluster from a fresh hull cache, as the first step of a session does,
// on 200 paths at different heights; p50 and p99 of the single walks.
void BM_WalkRouteCluster(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto& w = cluster_world(n);
  int side = 1;
  while (side * side < n) ++side;
  const Coord span = (side - 1) * 1'200'000;
  const kv_interactive::WorldOverlay overlay;
  std::vector<double> times;
  std::size_t reached = 0;
  for (auto _ : state) {
    for (int k = 0; k < 200; ++k) {
      const Coord y = span * k / 199;
      kv_interactive::HullCache hulls;
      kv_interactive::QueryContext c{&w, &overlay, 0, std::nullopt, {}, 0, 200'000, &hulls, nullptr};
      const auto t0 = std::chrono::steady_clock::now();
      const auto walked =
          kv_interactive::walk_route(c, {{-5 * MM, y}, {span + 5 * MM, y}}, {}, true);
      const auto t1 = std::chrono::steady_clock::now();
      reached += walked.reached;
      benchmark::DoNotOptimize(walked);
      times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
  }
  std::sort(times.begin(), times.end());
  state.counters["p50_us"] = times[times.size() / 2];
  state.counters["p99_us"] = times[times.size() * 99 / 100];
  state.counters["reached"] = static_cast<double>(reached) / static_cast<double>(times.size());
}

BENCHMARK(BM_BuildSessionWorld)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildBoardObstacles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstCollision)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstCollisionScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkRouteCluster)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
