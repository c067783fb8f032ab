#include "kv-route/pour.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "kv-route/island.hpp"
#include "kv-route/switches.hpp"

namespace kv_route {

namespace {

using kv_geom::I128;

I128 squared_distance(Point a, Point b) {
  const I128 dx = kv_geom::sat_sub(a.x, b.x), dy = kv_geom::sat_sub(a.y, b.y);
  return dx * dx + dy * dy;
}

std::int64_t grid_index(double v) {
  const double r = std::round(v);
  if (std::isnan(r)) return 0;
  if (r >= 9.2e18) return INT64_MAX;
  if (r <= -9.2e18) return INT64_MIN;
  return static_cast<std::int64_t>(r);
}

OpenConnection island_open(const Island& island) {
  OpenConnection o;
  o.point = island.points.empty() ? Point{} : island.points.front();
  return o;
}

}  // namespace

PourJoins join_pours(Router& router, const BuiltBoard& board, const Connectivity& connectivity,
                     std::span<const kv_board::ZoneFill> fills, std::span<const NetJob> pour_jobs,
                     bool across, const PourJoins& skip) {
  PourJoins joined;
  router.shared = across;
  const SearchCosts saved = router.costs;
  const Grid& g = router.world.grid;
  const float cells_04 = 1'000'000.0f / static_cast<float>(g.pitch) * 0.4f;
  router.costs.via = cells_04;
  router.costs.via_costly = cells_04;
  router.costs.overlap = 40.0f;
  const bool pour_dirs = route_tuning().pour_dirs;
  const std::uint64_t plane = g.columns * g.rows;

  for (const NetJob& pour : pour_jobs) {
    std::size_t j = 0;
    while (j < router.jobs.size() && router.jobs[j].net != pour.net) ++j;
    if (j == router.jobs.size()) {
      router.jobs.push_back(pour);
      router.islands.emplace_back();
      const std::uint8_t all = static_cast<std::uint8_t>((1u << g.layers) - 1u);
      router.options.push_back(job_room_codes(pour, g.pitch, all));
      router.states.emplace_back();
      router.left_out.push_back(1);
    }
    router.states[j].open.clear();

    // The islands of the pour job's pad groups (connectivity islands), not the first few
    // islands of the board: those belong to other nets, and joins made from them leave
    // the net in pieces once the pours are filled again.
    std::vector<Island> islands = island_terminals(board, connectivity, router.world, pour, {});
    if (islands.empty()) continue;
    // The root: most pads, then most fill pieces, then the first.
    std::size_t root = 0;
    for (std::size_t k = 1; k < pour.pad_groups.size(); ++k) {
      const auto& a = connectivity.islands[pour.pad_groups[k]];
      const auto& b = connectivity.islands[pour.pad_groups[root]];
      if (a.pads.size() > b.pads.size() ||
          (a.pads.size() == b.pads.size() && a.fill_pieces.size() > b.fill_pieces.size())) {
        root = k;
      }
    }
    std::vector<std::uint8_t> root_map(g.cell_count(), 0);
    std::unordered_set<std::uint32_t> claimed;
    for (std::uint32_t c : islands[root].cells) {
      root_map[c] = 1;
      claimed.insert(c);
    }
    for (std::size_t k = 0; k < islands.size(); ++k) {
      for (const auto& [f, p] : connectivity.islands[pour.pad_groups[k]].fill_pieces) {
        const auto& fill = fills[f];
        const auto layer = std::ranges::find(router.world.layers, fill.layer);
        if (layer == router.world.layers.end()) continue;
        const auto l = static_cast<std::uint64_t>(layer - router.world.layers.begin());
        const auto& polys = fill.pieces[p].polygons().polygons;
        if (polys.empty()) continue;
        visit_polygon_interior(g, l, polys.front(), 20'000, [&](std::uint64_t cell) {
          const auto c = static_cast<std::uint32_t>(cell);
          if (k == root) {
            root_map[c] = 1;
            claimed.erase(c);
          } else {
            const std::uint64_t within = cell % plane;
            if ((within % g.columns) % 4 == 0 && (within / g.columns) % 4 == 0) {
              islands[k].cells.push_back(c);
            }
          }
        });
      }
    }
    for (auto& is : islands) {
      std::ranges::sort(is.cells);
      is.cells.erase(std::unique(is.cells.begin(), is.cells.end()), is.cells.end());
    }
    TrackMarks marks;
    for (const auto& t : board.tracks) {
      if (t.net != pour.net) continue;
      const auto layer = std::ranges::find(router.world.layers, t.layer);
      if (layer == router.world.layers.end()) continue;
      const auto l = static_cast<std::uint64_t>(layer - router.world.layers.begin());
      for (const auto& piece : t.pieces) {
        if (const auto* line = std::get_if<kv_board::TrackPiece::Line>(&piece.piece)) {
          mark_track_run(g, Wire{l, line->a, line->b, t.width}, marks);
        }
      }
    }
    NetState& state = router.states[j];
    for (const Route& r : state.routes) {
      for (const Wire& w : r.wires) mark_track_run(g, w, marks);
    }
    const std::vector<NeckDisk> discs = terminal_items(islands);
    std::vector<Point> vias = via_centres(state.routes);
    const std::vector<Point> root_points = islands[root].points;

    for (std::size_t k = 0; k < islands.size(); ++k) {
      if (k == root) continue;
      if (skip.contains({pour.net, k})) continue;
      if (router.time_up()) continue;
      Island& is = islands[k];
      ConnectionRequest q;
      for (std::uint32_t c : is.cells) {
        if (!claimed.contains(c)) q.sources.push_back({c, 0.0f});
      }
      if (q.sources.empty()) {
        state.open.push_back(island_open(is));
        continue;
      }
      Point goal = root_points.empty() ? Point{} : root_points.front();
      std::optional<I128> best;
      for (const Point& a : is.points) {
        for (const Point& b : root_points) {
          const I128 d = squared_distance(a, b);
          if (!best || d < *best) {
            best = d;
            goal = b;
          }
        }
      }
      q.points = is.points;
      q.discs = discs;
      q.vias = vias;
      q.pour = &root_map;
      q.anchor = goal;
      q.marks = pour_dirs ? &marks : nullptr;
      const auto found = route_connection(router, pour, router.options[j], q);
      if (!found) {
        state.open.push_back(island_open(is));
        continue;
      }
      const std::uint32_t id = state.next_id++;
      Route route = route_from_path(g, pour, id, k, Attach::to_pour(), found->steps);
      insert_route(router, j, route);
      state.routes.push_back(route);
      if (!across) {
        const auto conflicts = route_conflicts(router, j);
        if (std::ranges::any_of(conflicts, [&](const ConflictSide& s) { return s.own == id; })) {
          const std::uint32_t ids[] = {id};
          rip_routes(router, j, ids);
          state.open.push_back(island_open(is));
          continue;
        }
      }
      for (const Wire& w : route.wires) mark_track_run(g, w, marks);
      for (std::uint32_t c : route.cells) {
        root_map[c] = 1;
        claimed.erase(c);
      }
      for (const RouteVia& v : route.vias) {
        const std::int64_t col = grid_index(double(v.at.x - g.origin_x) / double(g.pitch));
        const std::int64_t row = grid_index(double(v.at.y - g.origin_y) / double(g.pitch));
        if (col < 0 || row < 0 || std::uint64_t(col) >= g.columns || std::uint64_t(row) >= g.rows) {
          std::abort();  // a via off the grid breaks the router's own invariants
        }
        for (std::uint64_t l = 0; l < g.layers; ++l) {
          const auto c = static_cast<std::uint32_t>((l * g.rows + std::uint64_t(row)) * g.columns +
                                                    std::uint64_t(col));
          root_map[c] = 1;
          claimed.erase(c);
        }
        vias.push_back(v.at);
      }
      for (std::uint32_t c : is.cells) {
        if (root_map[c] == 0) {
          root_map[c] = 1;
          claimed.insert(c);
        }
      }
      joined.insert({pour.net, k});
    }
  }
  router.costs = saved;
  return joined;
}

}  // namespace kv_route
