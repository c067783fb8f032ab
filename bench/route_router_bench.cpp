// The negotiated router (first pass, then the hard pass) on the ladder's L1 to L3 and on
// the channel kernel with 16, 32 and 64 nets on two layers, beside a reference in the
// same run: every connection of every job (each island after the first to the islands
// before it) searched once, alone, on the empty route world by a textbook Dijkstra
// (binary heap of the standard library, one label per cell, the grid search's step rule,
// step prices and even-cell vias, no turn prices).
//
// Counters: `rounds` of negotiation, `conflicts` left after the hard pass, `open` joins
// left, `expansions` of the router's searches per iteration (the reference: of its
// searches), `connections` searched by the reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <vector>

#include "kv-board/connectivity.hpp"
#include "kv-route/negotiate.hpp"
#include "kv-route/plan.hpp"
#include "kv-route/world.hpp"
#include "route_check.hpp"
#include "route_ladder.hpp"

namespace {

using kv_route::Coord;
using kv_route_ladder::Rung;

Coord auto_pitch(const kv_board::BuiltBoard& b) {
  const auto box = b.area.bounds().value_or(kv_geom::Rect{});
  for (Coord p : {50'000, 60'000, 75'000, 100'000, 125'000, 150'000, 200'000}) {
    const double cells = (double(box.max_x - box.min_x) / double(p) + 1) *
                         (double(box.max_y - box.min_y) / double(p) + 1);
    if (cells <= 1'500'000) return p;
  }
  return 250'000;
}

struct Case {
  std::unique_ptr<kv_route::Router> router;  // as made, before any pass
};

// Case k: 1 to 3 the ladder rungs, 16, 32 and 64 the channel kernel's nets.
const Case& case_of(int k) {
  static std::map<int, Case> cases;
  auto& c = cases[k];
  if (c.router) return c;
  auto board = k <= 6
                   ? kv_route_ladder::built(kv_route_ladder::ladder_input(static_cast<Rung>(k), 1))
                   : kv_route_ladder::built(kv_route_ladder::channel_kernel_input(
                         static_cast<std::uint32_t>(k), 2, 1));
  if (!board) std::abort();
  const auto connectivity = kv_board::board_connectivity(*board, nullptr);
  const auto rules = kv_route::WorldRules::of(board->recommended);
  auto jobs = kv_route::plan_net_order(*board, connectivity, std::nullopt,
                                       {rules.clearance, rules.track_width});
  kv_route::World world = kv_route::build_route_world(
      *board, kv_route::route_check::world_settings(jobs, rules.clearance, auto_pitch(*board)));
  auto costs = kv_route::SearchCosts::make(world.grid.layers, world.grid.pitch);
  c.router = std::make_unique<kv_route::Router>(kv_route::Router::make(
      *board, connectivity, std::move(world), std::move(jobs), std::move(costs), 0xFF,
      kv_route::PadEscapes{}, nullptr, std::chrono::steady_clock::time_point::max()));
  return c;
}

// Multi-source, multi-goal textbook Dijkstra over the router's world for one job.
class Reference {
 public:
  explicit Reference(const kv_route::Router& r)
      : r_(r), dist_(r.world.grid.cell_count(), INF), goal_(r.world.grid.cell_count(), 0) {}

  std::uint64_t run(std::size_t job, std::size_t island) {
    for (const auto cell : touched_) dist_[cell] = INF;
    touched_.clear();
    const kv_route::World& w = r_.world;
    const kv_route::Grid& g = w.grid;
    const kv_route::RoomCodes& room_codes = r_.options[job];
    const auto net = static_cast<std::int16_t>(r_.jobs[job].net & 0xFFFF);
    const std::uint64_t plane = g.plane_size();
    const auto& islands = r_.islands[job];
    for (std::size_t k = 0; k < island; ++k)
      for (const auto c : islands[k].cells) goal_[c] = 1;
    auto room = [&](std::uint64_t cell) {
      const auto& wc = w.cells[cell];
      return wc.net == net ? wc.second_code : wc.code;
    };
    using Item = std::pair<float, std::uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
    for (const auto c : islands[island].cells) {
      if (dist_[c] == INF) touched_.push_back(c);
      dist_[c] = 0.0f;
      open.push({0.0f, c});
    }
    std::uint64_t expansions = 0;
    static constexpr int DX[8] = {1, 1, 0, -1, -1, -1, 0, 1}, DY[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    while (!open.empty()) {
      const auto [d, cell] = open.top();
      open.pop();
      if (d > dist_[cell]) continue;
      if (goal_[cell]) break;
      ++expansions;
      const std::uint64_t layer = cell / plane, in = cell % plane;
      const std::int64_t x = std::int64_t(in % g.columns), y = std::int64_t(in / g.columns);
      auto relax = [&](std::uint32_t to, float nd) {
        if (nd < dist_[to]) {
          if (dist_[to] == INF) touched_.push_back(to);
          dist_[to] = nd;
          open.push({nd, to});
        }
      };
      for (int k = 0; k < 8; ++k) {
        const std::int64_t nx = x + DX[k], ny = y + DY[k];
        if (nx < 0 || ny < 0 || nx >= std::int64_t(g.columns) || ny >= std::int64_t(g.rows))
          continue;
        const auto to =
            std::uint32_t(layer * plane + std::uint64_t(ny) * g.columns + std::uint64_t(nx));
        const std::uint16_t need = room_codes.track_room[k & 1];
        if (room(cell) < need || room(to) < need) continue;
        relax(to, d + r_.costs.layer_factors[layer][k % 4] * ((k & 1) ? 1.4142135f : 1.0f));
      }
      if ((x + y) % 2 != 0 || w.via_marks[in] == 2) continue;
      bool ok = true;
      for (std::uint64_t l = 0; l < g.layers && ok; ++l)
        ok = room(l * plane + in) >= room_codes.via_room;
      if (!ok) continue;
      for (std::uint64_t l = 0; l < g.layers; ++l)
        if (l != layer) relax(std::uint32_t(l * plane + in), d + r_.costs.via);
    }
    for (std::size_t k = 0; k < island; ++k)
      for (const auto c : islands[k].cells) goal_[c] = 0;
    return expansions;
  }

 private:
  static constexpr float INF = std::numeric_limits<float>::infinity();
  const kv_route::Router& r_;
  std::vector<float> dist_;
  std::vector<std::uint8_t> goal_;
  std::vector<std::uint32_t> touched_;
};

void BM_Router(benchmark::State& state) {
  const Case& c = case_of(static_cast<int>(state.range(0)));
  std::uint64_t rounds = 0, conflicts = 0, open = 0, expansions = 0, runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kv_route::Router r = *c.router;
    state.ResumeTiming();
    const auto now = std::chrono::steady_clock::now();
    kv_route::first_pass(r, nullptr);
    kv_route::route_hard_pass(r, now + std::chrono::seconds(60), now + std::chrono::seconds(120),
                              nullptr);
    state.PauseTiming();
    rounds += r.rounds;
    conflicts += kv_route::find_conflicts(r).size();
    open += kv_route::open_total(r);
    expansions += r.scratch.total_expansions;
    ++runs;
    state.ResumeTiming();
  }
  state.counters["rounds"] = double(rounds) / double(runs);
  state.counters["conflicts"] = double(conflicts) / double(runs);
  state.counters["open"] = double(open) / double(runs);
  state.counters["expansions"] = double(expansions) / double(runs);
  state.counters["jobs"] = double(c.router->jobs.size());
}

void BM_Reference(benchmark::State& state) {
  const Case& c = case_of(static_cast<int>(state.range(0)));
  Reference ref(*c.router);
  std::uint64_t expansions = 0, connections = 0, runs = 0;
  for (auto _ : state) {
    for (std::size_t j = 0; j < c.router->jobs.size(); ++j)
      for (std::size_t k = 1; k < c.router->islands[j].size(); ++k) {
        expansions += ref.run(j, k);
        ++connections;
      }
    ++runs;
  }
  state.counters["expansions"] = double(expansions) / double(runs);
  state.counters["connections"] = double(connections) / double(runs);
}

}  // namespace

BENCHMARK(BM_Reference)
    ->ArgName("case")
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Router)->ArgName("case")->Arg(1)->Arg(2)->Arg(3)->Arg(16)->Arg(32)->Arg(64)->Unit(
    benchmark::kMillisecond);
