// A net's islands as the router sees them, and the inputs a search takes from them: an
// island is one pad group of the board's connectivity (pads, tracks and vias already joined
// by copper) turned into grid cells where a search may start or end, points, discs around
// its pads and vias, its escape stubs, its track pieces and the vias it may leave by.
//
//   std::vector<Island> islands = island_terminals(board, connectivity, world, job, escapes);
//   auto roots = island_groups(state.routes, islands.size());   // smallest index per group
//   auto checks = barrier_checks(barrier_keepoffs(world.blocks, job.net, job.width,
//                                                 std::nullopt, job.via_diameter));
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kv-board/connectivity.hpp"
#include "kv-route/router.hpp"
#include "kv-route/search.hpp"

namespace kv_route {

// An escape via a search may start or end at on the net's other layers.
struct ViaPort {
  RouteVia via;
  Wire stub;               // the lead to it
  std::uint64_t cell = 0;  // the via's position index; callers add the layer offset
  bool operator==(const ViaPort&) const = default;
};

struct Island {
  std::vector<std::uint32_t> cells;  // ascending, no repeats
  std::vector<Point> points;
  std::vector<NeckDisk> discs;
  std::vector<Wire> stubs;
  std::vector<Wire> tracks;
  std::vector<ViaPort> ports;
  std::uint64_t pads = 0;
  bool operator==(const Island&) const = default;
};

// The visitor that collects the cells a stamp reaches within a limit (nm): cell + base
// for every code k with limit ≥ 50·k, compared as doubles (a NaN limit collects nothing).
struct CellCollector {
  double limit = 0;
  std::uint32_t base = 0;
  std::vector<std::uint32_t>* list = nullptr;
  void operator()(std::uint64_t cell, std::uint16_t code) const {
    if (limit >= static_cast<double>(code) * 50.0)
      list->push_back(base + static_cast<std::uint32_t>(cell));
  }
};
inline CellCollector collect_cells_within(double limit, std::uint32_t base,
                                          std::vector<std::uint32_t>& list) {
  return {limit, base, &list};
}

Island build_island(const BuiltBoard& board, const Connectivity& connectivity, const World& world,
                    const NetJob& job, std::size_t group, const PadEscapes& escapes);
// One island per pad group of the job, in the job's order.
std::vector<Island> island_terminals(const BuiltBoard& board, const Connectivity& connectivity,
                                     const World& world, const NetJob& job,
                                     const PadEscapes& escapes);
// Every island's discs, island after island.
std::vector<NeckDisk> terminal_items(std::span<const Island> islands);

// ---- islands a net's routes join ----

// The root of each terminal of [first, end), compressing the paths it walks.
std::vector<std::uint64_t> island_roots(std::vector<std::uint64_t>& parent, std::uint64_t first,
                                        std::uint64_t end);
// Per island the smallest island index of its group: a route joins its own island with
// the island its attach names (through the route with that id; Pour joins nothing).
std::vector<std::uint64_t> island_groups(std::span<const Route> routes, std::uint64_t islands);
std::set<std::uint64_t> reached_terminals(std::span<const Route> routes);
std::set<std::uint64_t> connected_terminals(std::optional<std::uint64_t> root,
                                            std::span<const Route> routes);
// Terminals with k's root whose state byte is not 1, ascending.
std::vector<std::uint64_t> island_members(std::uint64_t terminals,
                                          std::span<const std::uint64_t> roots, std::uint64_t k,
                                          std::span<const std::uint8_t> states);
// The routes whose island lies in k's group, in list order.
std::vector<const Route*> island_pieces(std::span<const Route> routes,
                                        std::span<const std::uint64_t> roots, std::uint64_t k);

// ---- search inputs ----

using LayerMasks = std::map<std::uint64_t, std::vector<std::uint8_t>>;
// A flag per cell of the whole grid, 1 on the layer; built once per layer.
const std::vector<std::uint8_t>& layer_cell_mask(LayerMasks& cache, const Grid& grid,
                                                 std::uint64_t layer);
// The item's cell on every other layer its mask allows, ascending.
std::vector<std::uint32_t> via_landing_cells(std::uint64_t layer, std::uint32_t cell_in_layer,
                                             std::uint8_t mask, std::uint64_t layers,
                                             std::uint32_t cells_per_layer);

struct BarrierKeepoff {
  std::uint64_t block = 0;
  bool first_side = false;
  std::array<std::uint16_t, 3> radii{};  // µm: track, alternative (or track), via
  bool operator==(const BarrierKeepoff&) const = default;
};
// The barriers the net stands on one side of, with ceil((gap + w/2 + 5 µm) / 1 µm) for
// each width, clamped to 0 … 65,535.
std::vector<BarrierKeepoff> barrier_keepoffs(std::span<const IsolationBlock> blocks,
                                             std::uint64_t net, Coord track_width,
                                             std::optional<Coord> alternative, Coord via_diameter);
// The checks a search makes: a net of the first side keeps from the second side's
// copper (planes 1), a net of the second side from the first's (planes 0).
std::vector<BarrierCheck> barrier_checks(std::span<const BarrierKeepoff> keepoffs);

// The cells the map does not hold or the set holds, in list order.
template <class Map, class Set>
std::vector<std::uint32_t> kept_ids(std::span<const std::uint32_t> cells, const Map& map,
                                    const Set& set) {
  std::vector<std::uint32_t> out;
  for (const std::uint32_t c : cells)
    if (!map.contains(c) || set.contains(c)) out.push_back(c);
  return out;
}
// (cell, 0) for every cell the set does not hold, in list order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> unclaimed_ids(
    std::span<const std::uint32_t> cells, const std::unordered_set<std::uint32_t>& set);

// A repair spot already tried in one repair run: inserting tells whether it was new.
struct RepairSpot {
  std::uint64_t net = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  auto operator<=>(const RepairSpot&) const = default;
};
using RepairSpots = std::set<RepairSpot>;

// ---- route copper for spatial queries and the pair router ----

struct NumberedStroke {
  std::uint64_t layer = 0;
  std::uint32_t route = 0;
  Stroke stroke;
  bool operator==(const NumberedStroke&) const = default;
};
struct NetStroke {
  Stroke stroke;
  std::uint64_t layer = 0;
  std::uint64_t net = 0;  // the board net
  Coord clearance = 0;
  bool operator==(const NetStroke&) const = default;
};
struct StrokeEntry {
  kv_geom::RectF envelope;
  Rect bounds;
  std::uint32_t number = 0;
  bool operator==(const StrokeEntry&) const = default;
};

std::vector<LayerStroke> strokes_of_routes(std::span<const Route> routes, std::uint64_t layers);
std::vector<NumberedStroke> numbered_strokes_of_routes(std::span<const Route> routes,
                                                       std::uint64_t layers);
// Net i's strokes carry jobs[i]'s board net and that net's clearance from the table.
std::vector<NetStroke> strokes_of_all_nets(std::span<const NetState> nets,
                                           std::span<const NetJob> jobs,
                                           std::span<const Coord> clearances, std::uint64_t layers);
std::vector<StrokeEntry> stroke_entries(std::span<const NumberedStroke> strokes,
                                        std::uint32_t first);
// Each via as a zero-length wire of its diameter on every layer 0 … layers − 1.
std::vector<Wire> vias_as_wires(std::span<const RouteVia> vias, std::uint64_t layers);
std::vector<Point> via_centres(std::span<const Route> routes);
std::vector<std::pair<std::uint32_t, const RouteVia*>> numbered_vias(std::span<const Route> routes);

}  // namespace kv_route
