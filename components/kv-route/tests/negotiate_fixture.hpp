// Hand-made router worlds for the router's tests: a blank grid of 0.1 mm cells, jobs of
// one width and clearance, islands of one pad cell.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kv-route/negotiate.hpp"

namespace kv_route::router_fixture {

inline constexpr Coord P = 100'000;  // 0.1 mm cells

// A blank world of the size with a router's rules: nothing fixed in it, routed copper
// kept up to 1 mm away, eight nets without extra clearance.
inline World hand_world(std::uint64_t cols, std::uint64_t rows, std::uint64_t layers) {
  World w;
  w.grid = {0, 0, P, cols, rows, layers};
  w.cells.assign(w.grid.cell_count(), WorldCell{});
  w.routes.assign(w.grid.cell_count(), RouteCell{});
  w.via_marks.assign(w.grid.plane_size(), 0);
  w.lanes.assign(w.grid.plane_size(), -1);
  w.extra_clearance.assign(8, 0);
  w.reach = 1'000'000;
  w.rules.clearance = 150'000;
  w.rules.via_to_via = 250'000;
  return w;
}

inline NetJob job_of(std::uint64_t net) {
  NetJob j;
  j.net = net;
  j.name = "N" + std::to_string(net);
  j.width = 200'000;
  j.base_width = 200'000;
  j.clearance = 150'000;
  j.via_diameter = 600'000;
  j.via_drill = 300'000;
  return j;
}

// An island of one pad at a cell of layer 0.
inline Island pad_at(const Grid& g, std::uint64_t x, std::uint64_t y, std::uint64_t layer = 0) {
  Island is;
  is.cells = {static_cast<std::uint32_t>((layer * g.rows + y) * g.columns + x)};
  is.points = {{static_cast<Coord>(x) * P, static_cast<Coord>(y) * P}};
  is.discs = {{static_cast<std::int64_t>(x) * P, static_cast<std::int64_t>(y) * P, 800'000}};
  is.pads = 1;
  return is;
}

inline constexpr auto FAR = std::chrono::steady_clock::time_point::max();

inline Router make_router(World w, std::vector<NetJob> jobs,
                          std::vector<std::vector<Island>> islands,
                          const std::atomic<bool>* cancel = nullptr) {
  const std::uint64_t layers = w.grid.layers;
  return Router::make(std::move(w), std::move(jobs), std::move(islands),
                      SearchCosts::make(layers, P, RouteSwitches{}), 0xFF, cancel, FAR);
}

// A job's open joins by a union-find over its routes written here.
inline std::uint64_t joins_by_union_find(const Router& r, std::size_t j) {
  const std::size_t n = r.islands[j].size();
  if (n == 0) return 0;
  std::vector<std::size_t> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  auto find = [&](std::size_t x) {
    while (parent[x] != x) x = parent[x];
    return x;
  };
  const auto& routes = r.states[j].routes;
  for (const Route& route : routes) {
    std::optional<std::size_t> far;
    if (route.attach.kind == Attach::Kind::Island) far = route.attach.island;
    if (route.attach.kind == Attach::Kind::Route)
      for (const Route& o : routes)
        if (o.id == route.attach.route) {
          far = o.island;
          break;
        }
    if (!far || *far >= n || route.island >= n) continue;
    parent[find(route.island)] = find(*far);
  }
  std::set<std::size_t> roots;
  for (std::size_t i = 0; i < n; ++i) roots.insert(find(i));
  return roots.size() - 1;
}

}  // namespace kv_route::router_fixture
