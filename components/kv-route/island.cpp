#include "kv-route/island.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace kv_route {

namespace {

constexpr Coord ESCAPE_DISC = 1'600'000;
constexpr Coord PAD_DISC_MARGIN = 800'000;

std::optional<std::uint64_t> layer_position(const World& world, kv_board::CopperCode code) {
  const auto it = std::find(world.layers.begin(), world.layers.end(), code);
  if (it == world.layers.end()) return std::nullopt;
  return static_cast<std::uint64_t>(it - world.layers.begin());
}

Stroke line_stroke(Point a, Point b) {
  return a == b ? Stroke::dot(a, 0) : Stroke::segment(a, b, 0);
}

std::pair<Point, Point> piece_ends(const kv_board::TrackPiece& piece) {
  if (const auto* line = std::get_if<kv_board::TrackPiece::Line>(&piece.piece))
    return {line->a, line->b};
  const auto& arc = std::get<kv_geom::CircularArc>(piece.piece);
  return {arc.start, arc.end};
}

}  // namespace

Island build_island(const BuiltBoard& board, const Connectivity& connectivity, const World& world,
                    const NetJob& job, std::size_t group, const PadEscapes& escapes) {
  assert(group < connectivity.islands.size() &&
         "a job's pad groups are islands of its connectivity");
  const kv_board::CopperIsland& g = connectivity.islands[group];
  const Grid& grid = world.grid;
  const std::uint64_t plane = grid.plane_size();
  auto base_of = [&](std::uint64_t k) { return static_cast<std::uint32_t>(k * plane); };
  Island out;

  const Coord n = job.wide ? std::min(job.width, job.base_width) : job.width;
  const double shrink =
      static_cast<double>(std::max<Coord>(std::min(n / 2 - 10'000, job.width / 4), 0));

  for (const std::size_t p : g.pads) {
    const kv_board::BoardPad& pad = board.pads[p];
    if (const auto it = escapes.find(p); it != escapes.end()) {
      const PadEscape& e = it->second;
      out.points.push_back(e.stub.end);
      out.cells.push_back(static_cast<std::uint32_t>(e.stub.cell));
      out.discs.push_back({e.stub.end.x, e.stub.end.y, ESCAPE_DISC});
      out.stubs.push_back({e.stub.layer, e.stub.start, e.stub.end, e.stub.width});
      if (e.lead) {
        const EscapeLead& l = *e.lead;
        out.discs.push_back({l.via.x, l.via.y, ESCAPE_DISC});
        out.ports.push_back(
            {{l.via, l.via_diameter, l.via_drill}, {l.layer, l.from, l.to, l.width}, l.cell});
      }
      continue;
    }
    out.points.push_back(pad.position);
    const auto [hx, hy] = pad.shape.half_extents();
    out.discs.push_back({pad.position.x, pad.position.y, std::max(hx, hy) + PAD_DISC_MARGIN});
    for (const kv_board::CopperCode code : pad.layers) {
      const auto k = layer_position(world, code);
      if (!k) continue;
      const std::size_t before = out.cells.size();
      stamp_shape(grid, pad.stroke, 0.0, 1.0, collect_cells_within(0.0, base_of(*k), out.cells));
      // A pad smaller than a cell still gets the cells nearest to it.
      if (out.cells.size() == before)
        stamp_shape(grid, pad.stroke, 0.0, 1.0 + shrink,
                    collect_cells_within(shrink, base_of(*k), out.cells));
    }
  }

  for (const std::size_t t : g.tracks) {
    const kv_board::BoardTrack& track = board.tracks[t];
    const auto k = layer_position(world, track.layer);
    if (!k) continue;
    const Coord half = track.width / 2;
    for (const auto& piece : track.pieces) {
      for (const auto& seg : kv_board::flatten_path_element(piece, 500)) {
        stamp_shape(grid, line_stroke(seg.a, seg.b), 0.0, static_cast<double>(half) + 1.0,
                    collect_cells_within(static_cast<double>(half), base_of(*k), out.cells));
        out.tracks.push_back({*k, seg.a, seg.b, track.width});
      }
      const auto [a, b] = piece_ends(piece);
      out.points.push_back(a);
      out.points.push_back(b);
    }
  }

  for (const std::size_t v : g.vias) {
    const kv_board::BoardVia& via = board.vias[v];
    out.points.push_back(via.position);
    const Coord half = via.diameter / 2;
    for (const kv_board::CopperCode code : via.layers) {
      const auto k = layer_position(world, code);
      if (!k) continue;
      stamp_shape(grid, Stroke::dot(via.position, 0), 0.0, static_cast<double>(half) + 1.0,
                  collect_cells_within(static_cast<double>(half), base_of(*k), out.cells));
    }
  }

  std::sort(out.cells.begin(), out.cells.end());
  out.cells.erase(std::unique(out.cells.begin(), out.cells.end()), out.cells.end());
  out.pads = g.pads.size();
  return out;
}

std::vector<Island> island_terminals(const BuiltBoard& board, const Connectivity& connectivity,
                                     const World& world, const NetJob& job,
                                     const PadEscapes& escapes) {
  std::vector<Island> out;
  out.reserve(job.pad_groups.size());
  for (const std::uint64_t group : job.pad_groups)
    out.push_back(build_island(board, connectivity, world, job, group, escapes));
  return out;
}

std::vector<NeckDisk> terminal_items(std::span<const Island> islands) {
  std::vector<NeckDisk> out;
  for (const auto& i : islands) out.insert(out.end(), i.discs.begin(), i.discs.end());
  return out;
}

std::vector<std::uint64_t> island_roots(std::vector<std::uint64_t>& parent, std::uint64_t first,
                                        std::uint64_t end) {
  std::vector<std::uint64_t> out;
  out.reserve(end > first ? end - first : 0);
  for (std::uint64_t t = first; t < end; ++t) {
    std::uint64_t root = t;
    while (parent.at(root) != root) root = parent[root];
    for (std::uint64_t x = t; parent[x] != root;) {
      const std::uint64_t next = parent[x];
      parent[x] = root;
      x = next;
    }
    out.push_back(root);
  }
  return out;
}

std::vector<std::uint64_t> island_groups(std::span<const Route> routes, std::uint64_t islands) {
  std::vector<std::uint64_t> parent(islands);
  for (std::uint64_t i = 0; i < islands; ++i) parent[i] = i;
  auto find = [&](std::uint64_t x) { return island_roots(parent, x, x + 1).front(); };
  for (const Route& r : routes) {
    std::uint64_t far = 0;
    if (r.attach.kind == Attach::Kind::Island) {
      far = r.attach.island;
    } else if (r.attach.kind == Attach::Kind::Route) {
      const auto it = std::find_if(routes.begin(), routes.end(),
                                   [&](const Route& o) { return o.id == r.attach.route; });
      if (it == routes.end()) continue;
      far = it->island;
    } else {
      continue;
    }
    if (far >= islands || r.island >= islands) continue;
    const std::uint64_t a = find(r.island), b = find(far);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
  return island_roots(parent, 0, islands);
}

std::set<std::uint64_t> reached_terminals(std::span<const Route> routes) {
  std::set<std::uint64_t> out;
  for (const Route& r : routes) out.insert(r.island);
  return out;
}

std::set<std::uint64_t> connected_terminals(std::optional<std::uint64_t> root,
                                            std::span<const Route> routes) {
  std::set<std::uint64_t> out = reached_terminals(routes);
  if (root) out.insert(*root);
  return out;
}

std::vector<std::uint64_t> island_members(std::uint64_t terminals,
                                          std::span<const std::uint64_t> roots, std::uint64_t k,
                                          std::span<const std::uint8_t> states) {
  assert(k < roots.size() && terminals <= roots.size() && terminals <= states.size() &&
         "terminal indices lie within the net's roots and states");
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = 0; i < terminals; ++i)
    if (roots[i] == roots[k] && states[i] != 1) out.push_back(i);
  return out;
}

std::vector<const Route*> island_pieces(std::span<const Route> routes,
                                        std::span<const std::uint64_t> roots, std::uint64_t k) {
  assert(k < roots.size() && "the chosen terminal lies within the net's roots");
  std::vector<const Route*> out;
  for (const Route& r : routes)
    if (r.island < roots.size() && roots[r.island] == roots[k]) out.push_back(&r);
  return out;
}

const std::vector<std::uint8_t>& layer_cell_mask(LayerMasks& cache, const Grid& grid,
                                                 std::uint64_t layer) {
  const std::uint64_t plane = grid.plane_size();
  assert(plane != 0 && "a routing grid always has cells");
  auto [it, fresh] = cache.try_emplace(layer);
  if (fresh) {
    it->second.resize(plane * grid.layers);
    for (std::uint64_t c = 0; c < it->second.size(); ++c) it->second[c] = c / plane == layer;
  }
  return it->second;
}

std::vector<std::uint32_t> via_landing_cells(std::uint64_t layer, std::uint32_t cell_in_layer,
                                             std::uint8_t mask, std::uint64_t layers,
                                             std::uint32_t cells_per_layer) {
  std::vector<std::uint32_t> out;
  for (std::uint64_t l = 0; l < layers; ++l) {
    if (l == layer || !((mask >> (l % 8)) & 1u)) continue;
    out.push_back(static_cast<std::uint32_t>(l) * cells_per_layer + cell_in_layer);
  }
  return out;
}

std::vector<BarrierKeepoff> barrier_keepoffs(std::span<const IsolationBlock> blocks,
                                             std::uint64_t net, Coord track_width,
                                             std::optional<Coord> alternative, Coord via_diameter) {
  auto radius = [](Coord gap, Coord w) -> std::uint16_t {
    const double r =
        std::ceil((static_cast<double>(gap) + static_cast<double>(w / 2) + 5'000.0) / 1'000.0);
    if (!(r > 0.0)) return 0;
    return r >= 65'535.0 ? 65'535 : static_cast<std::uint16_t>(r);
  };
  std::vector<BarrierKeepoff> out;
  for (std::uint64_t i = 0; i < blocks.size(); ++i) {
    const IsolationBlock& b = blocks[i];
    if (net >= b.sides.size() || b.sides[net] == 0) continue;
    out.push_back(
        {i,
         b.sides[net] == 1,
         {radius(b.distance, track_width), radius(b.distance, alternative.value_or(track_width)),
          radius(b.distance, via_diameter)}});
  }
  return out;
}

std::vector<BarrierCheck> barrier_checks(std::span<const BarrierKeepoff> keepoffs) {
  std::vector<BarrierCheck> out;
  out.reserve(keepoffs.size());
  for (const auto& k : keepoffs)
    out.push_back({k.block, static_cast<std::uint8_t>(k.first_side ? 1 : 0), k.radii[0], k.radii[1],
                   k.radii[2]});
  return out;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> unclaimed_ids(
    std::span<const std::uint32_t> cells, const std::unordered_set<std::uint32_t>& set) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const std::uint32_t c : cells)
    if (set.empty() || !set.contains(c)) out.push_back({c, 0});
  return out;
}

std::vector<LayerStroke> strokes_of_routes(std::span<const Route> routes, std::uint64_t layers) {
  std::vector<LayerStroke> out;
  for (const Route& r : routes) {
    auto s = route_strokes(r, layers);
    out.insert(out.end(), std::make_move_iterator(s.begin()), std::make_move_iterator(s.end()));
  }
  return out;
}

std::vector<NumberedStroke> numbered_strokes_of_routes(std::span<const Route> routes,
                                                       std::uint64_t layers) {
  std::vector<NumberedStroke> out;
  for (const Route& r : routes)
    for (auto& s : route_strokes(r, layers)) out.push_back({s.layer, r.id, std::move(s.stroke)});
  return out;
}

std::vector<NetStroke> strokes_of_all_nets(std::span<const NetState> nets,
                                           std::span<const NetJob> jobs,
                                           std::span<const Coord> clearances,
                                           std::uint64_t layers) {
  std::vector<NetStroke> out;
  for (std::size_t i = 0; i < nets.size(); ++i) {
    const std::uint64_t b = jobs[i].net;
    assert(b < clearances.size() && "the clearance table has every board net");
    const Coord c = clearances[b];
    for (const Route& r : nets[i].routes)
      for (auto& s : route_strokes(r, layers)) out.push_back({std::move(s.stroke), s.layer, b, c});
  }
  return out;
}

std::vector<StrokeEntry> stroke_entries(std::span<const NumberedStroke> strokes,
                                        std::uint32_t first) {
  std::vector<StrokeEntry> out;
  out.reserve(strokes.size());
  for (std::size_t k = 0; k < strokes.size(); ++k) {
    const Rect r = strokes[k].stroke.bounds();
    out.push_back({r.to_f64(), r, first + static_cast<std::uint32_t>(k)});
  }
  return out;
}

std::vector<Wire> vias_as_wires(std::span<const RouteVia> vias, std::uint64_t layers) {
  std::vector<Wire> out;
  out.reserve(vias.size() * layers);
  for (const auto& v : vias)
    for (std::uint64_t l = 0; l < layers; ++l) out.push_back({l, v.at, v.at, v.diameter});
  return out;
}

std::vector<Point> via_centres(std::span<const Route> routes) {
  std::vector<Point> out;
  for (const Route& r : routes)
    for (const auto& v : r.vias) out.push_back(v.at);
  return out;
}

std::vector<std::pair<std::uint32_t, const RouteVia*>> numbered_vias(
    std::span<const Route> routes) {
  std::vector<std::pair<std::uint32_t, const RouteVia*>> out;
  for (const Route& r : routes)
    for (const auto& v : r.vias) out.push_back({r.id, &v});
  return out;
}

}  // namespace kv_route
