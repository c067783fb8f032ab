// A brute-force Dijkstra over the wire grid's (cell, arrival) states with the
// search's step rules and costs written out again, and the cost of a given
// path under those rules: the reference the search is checked against.
#pragma once

#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "kv-schematic/route.hpp"

namespace kv_schematic::testing {

inline constexpr int DX[4] = {1, 0, -1, 0};
inline constexpr int DY[4] = {0, 1, 0, -1};

// An independent statement of the step rules and costs.
struct Oracle {
  const WireGrid& g;
  std::int32_t net;
  std::optional<GridRect> window;

  bool inside(std::int64_t x, std::int64_t y) const {
    if (!g.contains(x, y)) return false;
    return !window ||
           (x >= window->min_x && x <= window->max_x && y >= window->min_y && y <= window->max_y);
  }
  std::optional<std::uint32_t> target(std::size_t k, int d) const {
    const GridCell& c = g.cells[k];
    const int s = (d + 2) % 4;
    const int arms = std::popcount(unsigned(c.wires)) + c.terminal;
    if (c.owner != net || g.stamps[k] != g.stamp || c.crossed || (c.wires >> s & 1) || arms > 2) {
      return std::nullopt;
    }
    if (!c.terminal) return 0u;
    if (!(c.entry >> s & 1)) return std::nullopt;
    return (c.outward >> s & 1) ? 0u : 12u;
  }
  // (cost, is target) of stepping from (x, y) in direction d.
  std::optional<std::pair<std::uint32_t, bool>> step(int x, int y, int d) const {
    if (!(g.allowed >> d & 1) || (g.cells[g.index(x, y)].no_exit >> d & 1)) return std::nullopt;
    const int nx = x + DX[d], ny = y + DY[d];
    if (!inside(nx, ny)) return std::nullopt;
    const std::size_t k = g.index(nx, ny);
    if (auto t = target(k, d)) return std::make_pair(*t, true);
    const GridCell& c = g.cells[k];
    if (c.blocked) return std::nullopt;
    if (c.reserved != -1 && c.reserved != net) return std::nullopt;
    std::uint32_t cost = c.cost * 10u + (c.beside_blocked ? 3u : 0u);
    if (c.owner != -1) {
      if (c.owner == net || c.terminal || c.crossed) return std::nullopt;
      const unsigned want = (d % 2 == 1) ? 0b0101u : 0b1010u;
      if (c.wires != want) return std::nullopt;
      cost += 90;
    }
    return std::make_pair(cost, false);
  }
  std::optional<std::uint64_t> best(GridXY s) const {
    if (!g.contains(s.x, s.y) || !g.target_box) return std::nullopt;
    std::map<std::pair<std::size_t, int>, std::uint64_t> dist;
    std::set<std::tuple<std::uint64_t, std::size_t, int>> open;
    auto push = [&](std::size_t k, int d, std::uint64_t c) {
      auto it = dist.find({k, d});
      if (it != dist.end() && it->second <= c) return;
      if (it != dist.end()) open.erase({it->second, k, d});
      dist[{k, d}] = c;
      open.insert({c, k, d});
    };
    const GridCell& first = g.cells[g.index(s.x, s.y)];
    for (int d = 0; d < 4; ++d) {
      if (!(first.entry >> d & 1)) continue;
      if (auto st = step(s.x, s.y, d)) {
        push(g.index(s.x + DX[d], s.y + DY[d]), d,
             10 + ((first.outward >> d & 1) ? 0 : 12) + st->first);
      }
    }
    while (!open.empty()) {
      auto [c, k, d] = *open.begin();
      open.erase(open.begin());
      if (target(k, d)) return c;
      const int x = int(k % std::size_t(g.width)) + g.origin_x;
      const int y = int(k / std::size_t(g.width)) + g.origin_y;
      const GridCell& here = g.cells[k];
      const bool crossing = here.owner != -1 && here.owner != net;
      const int dirs[3] = {d, (d + 3) % 4, (d + 1) % 4};
      for (int i = 0; i < (crossing ? 1 : 3); ++i) {
        if (auto st = step(x, y, dirs[i])) {
          push(g.index(x + DX[dirs[i]], y + DY[dirs[i]]), dirs[i],
               c + 10 + (i ? 30 : 0) + st->first);
        }
      }
    }
    return std::nullopt;
  }
  // The cost of a given path under the same rules, or none when a step breaks them.
  std::optional<std::uint64_t> cost_of(const GridPath& p) const {
    std::uint64_t c = 0;
    int prev = -1;
    for (std::size_t i = 1; i < p.size(); ++i) {
      const int dx = p[i].x - p[i - 1].x, dy = p[i].y - p[i - 1].y;
      int d = -1;
      for (int k = 0; k < 4; ++k) {
        if (DX[k] == dx && DY[k] == dy) d = k;
      }
      if (d < 0) return std::nullopt;
      if (i == 1) {
        const GridCell& first = g.cells[g.index(p[0].x, p[0].y)];
        if (!(first.entry >> d & 1)) return std::nullopt;
        c += (first.outward >> d & 1) ? 0 : 12;
      } else {
        if (d == (prev + 2) % 4) return std::nullopt;
        const GridCell& here = g.cells[g.index(p[i - 1].x, p[i - 1].y)];
        if (here.owner != -1 && here.owner != net && d != prev) return std::nullopt;
        if (d != prev) c += 30;
      }
      auto st = step(p[i - 1].x, p[i - 1].y, d);
      if (!st) return std::nullopt;
      if (st->second != (i + 1 == p.size())) return std::nullopt;  // only the end is a target
      c += 10 + st->first;
      prev = d;
    }
    return c;
  }
};

}  // namespace kv_schematic::testing
