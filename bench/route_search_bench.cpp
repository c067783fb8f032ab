// Pad-to-pad grid searches on the route worlds of the ladder's L3 and L4, beside two
// references over the same cells in the same run: a textbook Dijkstra and a plain A*
// (binary heap of the standard library, one label per cell, the same step rule, step
// prices and even-cell vias). Each iteration runs every pair of the rung once.
//
// Counters: `expansions` per search, `per_expansion` (seconds per expanded cell) and, for
// the grid search, `allocs` per search once its state is warm (the answer's own step list
// is one of them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <queue>
#include <vector>

#include "kv-route/search.hpp"
#include "kv-route/world.hpp"
#include "route_ladder.hpp"

// The counting operator new below pairs with free(); GCC cannot see that it is the
// replacement and warns where the two inline into static initialisers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::atomic<std::uint64_t> g_allocs{0};

}  // namespace

void* operator new(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using kv_route::Coord;
using kv_route_ladder::Rung;

struct Pair {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::int16_t net = -1;
  kv_geom::Point target;
};

struct Case {
  kv_route::World world;
  kv_route::SearchCosts costs;
  kv_route::RoomCodes room;
  std::vector<Pair> pairs;
};

Coord auto_pitch(const kv_board::BuiltBoard& b) {
  const auto box = b.area.bounds().value_or(kv_geom::Rect{});
  for (Coord p : {50'000, 60'000, 75'000, 100'000, 125'000, 150'000, 200'000}) {
    const double cells = (double(box.max_x - box.min_x) / double(p) + 1) *
                         (double(box.max_y - box.min_y) / double(p) + 1);
    if (cells <= 1'500'000) return p;
  }
  return 250'000;
}

kv_route::SearchRequest request_of(const Case& c, const Pair& p, float weight,
                                   kv_route::SearchCosts& costs) {
  costs = c.costs;
  costs.heuristic_weight = weight;
  kv_route::SearchRequest q;
  q.starts = {{p.a, 0.0f}};
  q.goals = {p.b};
  q.costs = &costs;
  q.target = p.target;
  q.x_max = static_cast<std::uint32_t>(c.world.grid.columns - 1);
  q.y_max = static_cast<std::uint32_t>(c.world.grid.rows - 1);
  q.max_expansions = 3'000'000;
  q.net = p.net;
  q.room = c.room;
  return q;
}

// Pairs of pads of one net on the first layer, each pad's nearest node, kept when the
// grid search joins them.
const Case& case_of(Rung rung) {
  static std::map<Rung, std::unique_ptr<Case>> cases;
  auto& slot = cases[rung];
  if (slot) return *slot;
  auto board = kv_route_ladder::built(kv_route_ladder::ladder_input(rung, 1));
  if (!board) std::abort();
  slot = std::make_unique<Case>();
  Case& c = *slot;
  c.world =
      kv_route::build_route_world(*board, {auto_pitch(*board), 900'000, 600'000, 300'000, 300'000});
  const kv_route::Grid& g = c.world.grid;
  c.costs = kv_route::SearchCosts::make(g.layers, g.pitch);
  kv_route::NetJob job;
  job.width = 200'000;
  job.clearance = 150'000;
  job.via_diameter = 600'000;
  c.room = kv_route::job_room_codes(job, g.pitch, 0xFF);
  std::map<std::size_t, std::vector<std::size_t>> by_net;
  for (std::size_t i = 0; i < board->pads.size(); ++i) {
    const auto& pad = board->pads[i];
    if (pad.net && pad.on_layer(board->copper_layers.front())) by_net[*pad.net].push_back(i);
  }
  auto node = [&](kv_geom::Point at) {
    const auto col = std::clamp<std::int64_t>(
        std::llround(double(at.x - g.origin_x) / double(g.pitch)), 0, std::int64_t(g.columns) - 1);
    const auto row = std::clamp<std::int64_t>(
        std::llround(double(at.y - g.origin_y) / double(g.pitch)), 0, std::int64_t(g.rows) - 1);
    return std::uint32_t(std::uint64_t(row) * g.columns + std::uint64_t(col));
  };
  kv_route::SearchState state = kv_route::SearchState::make(c.world);
  for (const auto& [net, pads] : by_net) {
    for (std::size_t k = 1; k < pads.size() && c.pairs.size() < 40; ++k) {
      const auto& pa = board->pads[pads[k - 1]];
      const auto& pb = board->pads[pads[k]];
      Pair p{node(pa.position), node(pb.position), std::int16_t(net), pb.position};
      if (p.a == p.b) continue;
      kv_route::SearchCosts costs;
      const auto q = request_of(c, p, 1.1f, costs);
      if (kv_route::grid_search(state, c.world, q)) c.pairs.push_back(p);
    }
    if (c.pairs.size() >= 40) break;
  }
  return c;
}

// The references: one label per cell, the grid search's step and via rules with its
// prices (no turn prices, marks or special cells), and the heuristic at weight 1 or none.
class Reference {
 public:
  explicit Reference(const Case& c) : c_(c), dist_(c.world.grid.cell_count(), INF) {}

  std::uint64_t run(const Pair& p, bool astar) {
    for (const auto cell : touched_) dist_[cell] = INF;
    touched_.clear();
    const kv_route::World& w = c_.world;
    const kv_route::Grid& g = w.grid;
    const std::uint64_t plane = g.plane_size();
    const double tx = double(p.target.x - g.origin_x) / double(g.pitch);
    const double ty = double(p.target.y - g.origin_y) / double(g.pitch);
    auto h = [&](std::uint64_t cell) -> float {
      if (!astar) return 0.0f;
      const std::uint64_t in = cell % plane;
      const double a = std::abs(double(in % g.columns) - tx),
                   b = std::abs(double(in / g.columns) - ty);
      return float(std::max(a, b) - std::min(a, b) + 1.4142135623730951 * std::min(a, b));
    };
    auto room = [&](std::uint64_t cell) {
      const auto& wc = w.cells[cell];
      return wc.net == p.net ? wc.second_code : wc.code;
    };
    using Item = std::pair<float, std::uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
    dist_[p.a] = 0.0f;
    touched_.push_back(p.a);
    open.push({h(p.a), p.a});
    std::uint64_t expansions = 0;
    static constexpr int DX[8] = {1, 1, 0, -1, -1, -1, 0, 1}, DY[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    while (!open.empty()) {
      const auto [key, cell] = open.top();
      open.pop();
      const float d = dist_[cell];
      if (key > d + h(cell) + 0.001f) continue;
      if (cell == p.b) break;
      ++expansions;
      const std::uint64_t layer = cell / plane, in = cell % plane;
      const std::int64_t x = std::int64_t(in % g.columns), y = std::int64_t(in / g.columns);
      auto relax = [&](std::uint32_t to, float nd) {
        if (nd < dist_[to]) {
          if (dist_[to] == INF) touched_.push_back(to);
          dist_[to] = nd;
          open.push({nd + h(to), to});
        }
      };
      for (int k = 0; k < 8; ++k) {
        const std::int64_t nx = x + DX[k], ny = y + DY[k];
        if (nx < 0 || ny < 0 || nx >= std::int64_t(g.columns) || ny >= std::int64_t(g.rows))
          continue;
        const auto to =
            std::uint32_t(layer * plane + std::uint64_t(ny) * g.columns + std::uint64_t(nx));
        const std::uint16_t need = c_.room.track_room[k & 1];
        if (room(cell) < need || room(to) < need) continue;
        relax(to, d + c_.costs.layer_factors[layer][k % 4] * ((k & 1) ? 1.4142135f : 1.0f));
      }
      if ((x + y) % 2 != 0 || w.via_marks[in] == 2) continue;
      bool ok = true;
      for (std::uint64_t l = 0; l < g.layers && ok; ++l)
        ok = room(l * plane + in) >= c_.room.via_room;
      if (!ok) continue;
      for (std::uint64_t l = 0; l < g.layers; ++l)
        if (l != layer) relax(std::uint32_t(l * plane + in), d + c_.costs.via);
    }
    return expansions;
  }

 private:
  static constexpr float INF = std::numeric_limits<float>::infinity();
  const Case& c_;
  std::vector<float> dist_;
  std::vector<std::uint32_t> touched_;
};

void BM_GridSearch(benchmark::State& state) {
  const Case& c = case_of(static_cast<Rung>(state.range(0)));
  const float weight = static_cast<float>(state.range(1)) / 10.0f;
  kv_route::SearchState search = kv_route::SearchState::make(c.world);
  kv_route::SearchCosts costs;
  std::vector<kv_route::SearchRequest> requests;
  for (const auto& p : c.pairs) requests.push_back(request_of(c, p, weight, costs));
  for (auto& q : requests) q.costs = &costs;
  for (const auto& q : requests)
    benchmark::DoNotOptimize(kv_route::grid_search(search, c.world, q));
  std::uint64_t expansions = 0, searches = 0, allocs = 0;
  for (auto _ : state) {
    for (const auto& q : requests) {
      const std::uint64_t before = g_allocs.load(std::memory_order_relaxed);
      auto r = kv_route::grid_search(search, c.world, q);
      allocs += g_allocs.load(std::memory_order_relaxed) - before;
      expansions += search.expansions;
      ++searches;
      benchmark::DoNotOptimize(r);
    }
  }
  state.counters["pairs"] = double(c.pairs.size());
  state.counters["expansions"] = double(expansions) / double(searches);
  state.counters["per_expansion"] = benchmark::Counter(
      double(expansions), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs"] = double(allocs) / double(searches);
}

void BM_Reference(benchmark::State& state) {
  const Case& c = case_of(static_cast<Rung>(state.range(0)));
  const bool astar = state.range(1) != 0;
  Reference ref(c);
  std::uint64_t expansions = 0, searches = 0;
  for (auto _ : state) {
    for (const auto& p : c.pairs) {
      expansions += ref.run(p, astar);
      ++searches;
    }
  }
  state.counters["pairs"] = double(c.pairs.size());
  state.counters["expansions"] = double(expansions) / double(searches);
  state.counters["per_expansion"] = benchmark::Counter(
      double(expansions), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

// Reference: astar 0 is the textbook Dijkstra, 1 the plain A*.
BENCHMARK(BM_Reference)
    ->ArgNames({"rung", "astar"})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Unit(benchmark::kMillisecond);
// Weight in tenths: 1.0, the default 1.1, and 1.3.
BENCHMARK(BM_GridSearch)
    ->ArgNames({"rung", "weight10"})
    ->Args({3, 10})
    ->Args({3, 11})
    ->Args({3, 13})
    ->Args({4, 10})
    ->Args({4, 11})
    ->Args({4, 13})
    ->Unit(benchmark::kMillisecond);
