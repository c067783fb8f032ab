// The route world of the ladder's L4 (100 × 80 mm, 4 layers, 75 µm: 1.42 M cells a layer)
// and L6 (160 × 120 mm, 4 layers, 125 µm) on 1, 4 and 16 threads, beside the reference: one
// pass that allocates and writes every cell of the same arrays. Each run's counters give
// the world's memory in bytes and per cell.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <map>
#include <memory>

#include "kv-board/build.hpp"
#include "kv-route/world.hpp"
#include "route_ladder.hpp"

namespace {

using kv_route_ladder::Rung;

struct Case {
  kv_board::BuiltBoard board;
  kv_route::WorldSettings settings;
};

// The pitch as the core chooses it without a request: the first of its steps at which the
// outline's box holds at most 1.5 M cells.
kv_geom::Coord auto_pitch(const kv_board::BuiltBoard& b) {
  const auto box = b.area.bounds().value_or(kv_geom::Rect{});
  for (kv_geom::Coord p : {50'000, 60'000, 75'000, 100'000, 125'000, 150'000, 200'000}) {
    const double cells = (double(box.max_x - box.min_x) / double(p) + 1) *
                         (double(box.max_y - box.min_y) / double(p) + 1);
    if (cells <= 1'500'000) return p;
  }
  return 250'000;
}

const Case& case_of(Rung rung) {
  static std::map<Rung, std::unique_ptr<Case>> cases;
  auto& slot = cases[rung];
  if (!slot) {
    auto board = kv_route_ladder::built(kv_route_ladder::ladder_input(rung, 1));
    if (!board) std::abort();
    slot = std::make_unique<Case>();
    slot->board = std::move(*board);
    // Reach: the widest clearance and track plus a via, as the classes of the ladder ask.
    slot->settings = {auto_pitch(slot->board), 900'000, 600'000, 300'000, 300'000};
  }
  return *slot;
}

std::size_t world_bytes(const kv_route::World& w) {
  std::size_t bytes = w.cells.size() * sizeof(kv_route::WorldCell) +
                      w.routes.size() * sizeof(kv_route::RouteCell) + w.via_marks.size() +
                      w.lanes.size() * sizeof(std::int16_t);
  for (const auto& b : w.blocks)
    for (int s = 0; s < 2; ++s)
      bytes += (b.distance_planes[s].size() + b.count_planes[s].size()) * sizeof(std::uint16_t);
  return bytes;
}

void BM_RouteWorld(benchmark::State& state) {
  const Case& c = case_of(static_cast<Rung>(state.range(0)));
  tbb::task_arena arena(static_cast<int>(state.range(1)));
  std::size_t bytes = 0, cells = 0;
  for (auto _ : state) {
    arena.execute([&] {
      kv_route::World w = kv_route::build_route_world(c.board, c.settings);
      bytes = world_bytes(w);
      cells = w.cells.size();
      benchmark::DoNotOptimize(w.cells.values().data());
    });
  }
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["bytes_per_cell"] = static_cast<double>(bytes) / static_cast<double>(cells);
}

// The reference: the world's arrays allocated and every cell written once.
void BM_WriteEveryCell(benchmark::State& state) {
  const Case& c = case_of(static_cast<Rung>(state.range(0)));
  const auto box = c.board.area.bounds().value_or(kv_geom::Rect{});
  const auto g = kv_route::Grid::covering(box, c.settings.pitch, c.board.copper_layers.size());
  for (auto _ : state) {
    std::vector<kv_route::ObstaclePair> pairs(g.cell_count());
    std::vector<kv_route::WorldCell> cells(g.cell_count());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      cells[i].code = pairs[i].code;
      cells[i].escape_axis = static_cast<std::uint8_t>(i);
    }
    std::vector<kv_route::RouteCell> routes(g.cell_count());
    std::vector<std::uint8_t> marks(g.plane_size(), 0);
    std::vector<std::int16_t> lanes(g.plane_size(), -1);
    benchmark::DoNotOptimize(cells.data());
    benchmark::DoNotOptimize(routes.data());
    benchmark::DoNotOptimize(marks.data());
    benchmark::DoNotOptimize(lanes.data());
  }
  state.counters["cells"] = static_cast<double>(g.cell_count());
}

}  // namespace

BENCHMARK(BM_WriteEveryCell)
    ->ArgNames({"rung"})
    ->Args({4})
    ->Args({6})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RouteWorld)
    ->ArgNames({"rung", "threads"})
    ->Args({4, 1})
    ->Args({4, 4})
    ->Args({4, 16})
    ->Args({6, 1})
    ->Args({6, 4})
    ->Args({6, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
