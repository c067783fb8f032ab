// Net terminals on a frame's grid and the labels and ports placed on it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>

#include "kv-schematic/frame.hpp"
#include "kv-schematic/place.hpp"
#include "kv-schematic/symbols.hpp"
#include "kv-schematic/wiring.hpp"

namespace kv_schematic {

namespace {

constexpr double EPS = 0.000001;
constexpr std::int32_t STUBS[] = {2, 3, 4, 6};
constexpr std::int32_t LAST_RING = 24;
constexpr std::size_t SEARCH_CAP = 256;
constexpr std::size_t DEFERRED_CAP = 32;

std::int32_t wrap_add(std::int32_t a, std::int64_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

GridXY step_from(GridXY p, PinSide s, std::int64_t n) noexcept {
  switch (static_cast<unsigned>(s) & 3u) {
    case 0:
      return {wrap_add(p.x, n), p.y};
    case 1:
      return {p.x, wrap_add(p.y, n)};
    case 2:
      return {wrap_add(p.x, -n), p.y};
    default:
      return {p.x, wrap_add(p.y, -n)};
  }
}

const GridCell* cell_at(const WireGrid& g, GridXY p) noexcept {
  return g.contains(p.x, p.y) ? &g.cells[g.index(p.x, p.y)] : nullptr;
}

GridBox grown(const GridBox& b, double d) noexcept {
  return {{b.min.x - d, b.min.y - d}, {b.max.x + d, b.max.y + d}};
}

const ModelPart& part_of(const RouteGrid& grid, std::size_t part) {
  if (!grid.model || part >= grid.model->parts.size()) fault("part index");
  return grid.model->parts[part];
}

const SymbolPlacement& placement_of(const RouteGrid& grid, std::size_t part) {
  const auto it = grid.placements.find(part);
  if (it == grid.placements.end()) fault("placed");
  return it->second;
}

// The two points in front of every pin the net does not hold and no wire
// reaches yet, sorted for look-ups.
std::vector<GridXY> keep_out_points(const RouteGrid& grid, std::int32_t net) {
  std::vector<GridXY> out;
  for (const auto& [index, at] : grid.placements) {
    const ModelPart& part = part_of(grid, index);
    for (std::size_t k = 0; k < part.symbol.pins.size(); ++k) {
      if ((k < part.pin_nc.size() && part.pin_nc[k]) || k >= part.pin_nets.size() ||
          !part.pin_nets[k])
        continue;
      const auto [p, d] = placed_pin(part, at, k);
      const GridCell* c = cell_at(grid.grid, p);
      if ((c ? c->owner : -1) == net || (c && c->wires)) continue;
      out.push_back(step_from(p, d, 1));
      out.push_back(step_from(p, d, 2));
    }
  }
  return out;
}

bool is_keep_out(const std::vector<GridXY>& sorted, GridXY p) {
  return std::binary_search(sorted.begin(), sorted.end(), p);
}

bool meets_keep_out(const std::vector<GridBox>& boxes, const std::vector<GridXY>& points) {
  for (const GridBox& r : boxes) {
    for (const GridXY& k : points) {
      if (r.min.x < k.x + 0.1 - EPS && r.min.y < k.y + 0.1 - EPS && r.max.x - EPS > k.x - 0.1 &&
          r.max.y - EPS > k.y - 0.1)
        return true;
    }
  }
  return false;
}

// Inside, unblocked, unowned and free for the net.
bool open_for(const GridCell* c, std::int32_t net) noexcept {
  return c && !c->blocked && c->owner == -1 && (c->reserved == -1 || c->reserved == net);
}

void stamp_targets(WireGrid& g, const std::vector<GridXY>& targets) {
  g.clear_targets();
  for (const GridXY& p : targets) g.stamp_target(p.x, p.y);
}

}  // namespace

std::pair<GridXY, PinSide> placed_pin(const ModelPart& part, const SymbolPlacement& at,
                                      std::size_t pin) {
  const Orientation o{at.mirrored, std::uint8_t(at.turns % 4)};
  const auto [x, y] = pin_point(part.symbol, o, pin);
  return {{wrap_add(x, at.x), wrap_add(y, at.y)}, pin_side(part.symbol, o, pin)};
}

std::vector<Terminal> net_exits(const RouteGrid& grid, std::int32_t net) {
  std::vector<Terminal> out;
  const auto it = grid.net_points.find(net);
  if (it == grid.net_points.end()) return out;
  std::set<GridXY> seen;
  for (const GridXY& p : it->second) {
    if (!seen.insert(p).second) continue;
    std::uint8_t mask = 0;
    if (const GridCell* c = cell_at(grid.grid, p)) {
      if (c->owner != net || c->terminal) continue;
      mask = c->wires;
    } else if (net != -1) {
      continue;
    }
    if (std::popcount(unsigned(mask)) >= 3) continue;
    for (PinSide s : {PinSide::right, PinSide::left, PinSide::bottom, PinSide::top})
      if (!(mask & side_bit(s))) out.push_back({p.x, p.y, s});
  }
  order_exits(out);
  return out;
}

std::vector<Terminal> pin_terminals(const RouteGrid& grid, const std::vector<PinRef>& pins,
                                    std::int32_t net) {
  std::vector<Terminal> out;
  for (const PinRef& r : pins) {
    const auto [p, s] = placed_pin(part_of(grid, r.part), placement_of(grid, r.part), r.pin);
    if (const GridCell* c = cell_at(grid.grid, p)) {
      if (c->owner == net && c->wires == 0) out.push_back({p.x, p.y, s});
    } else if (net == -1) {
      out.push_back({p.x, p.y, s});
    }
  }
  return out;
}

std::vector<NetMember> net_members(const RouteGrid& grid, const NetGroup& group) {
  std::vector<NetMember> out;
  for (const PinRef& r : group.pins) {
    const auto it = grid.placements.find(r.part);
    if (it == grid.placements.end()) continue;
    out.push_back({r, placed_pin(part_of(grid, r.part), it->second, r.pin).first, std::nullopt});
  }
  for (std::size_t i : group.labels) {
    if (i >= grid.labels.size()) fault("label index");
    out.push_back({std::nullopt, grid.labels[i].at, i});
  }
  return out;
}

void mark_pin_terminal(RouteGrid& grid, std::size_t part, std::size_t pin, GridXY at,
                       std::int32_t net) {
  const ModelPart& p = part_of(grid, part);
  const PinSide s = placed_pin(p, placement_of(grid, part), pin).second;
  WireGrid& g = grid.grid;
  const std::int32_t former = g.contains(at.x, at.y) ? g.cells[g.index(at.x, at.y)].owner : -1;
  if (g.contains(at.x, at.y)) {
    GridCell& c = g.cells[g.index(at.x, at.y)];
    c.owner = net;
    c.terminal = true;
    c.outward = side_bit(s);
    c.entry = p.symbol.has_body ? side_bit(s) : all_but(opposite(s));
    c.blocked = false;
  }
  pass_reservation(g, at, former, net);
}

std::vector<GridXY> stub_points(GridXY start, PinSide side, std::int32_t first, std::int32_t last) {
  std::vector<GridXY> out;
  for (std::int64_t i = first; i <= last; ++i) out.push_back(step_from(start, side, i));
  return out;
}

PinSide stub_facing(LabelForm kind, PinSide stub) noexcept {
  const bool vertical = stub == PinSide::bottom || stub == PinSide::top;
  if (kind == LabelForm::power) return vertical ? stub : PinSide::top;
  if (kind == LabelForm::ground) return vertical ? stub : PinSide::bottom;
  return stub;
}

bool frame_room_test(const WireGrid& grid, const GridBox& box, GridXY point, std::int32_t net) {
  return area_free(grid, box, point, net);
}

bool label_overlaps(const RouteGrid& grid, const std::vector<GridBox>& boxes, GridXY point,
                    std::int32_t net) {
  return some_box_refused(
      boxes, [&](const GridBox& b) { return frame_room_test(grid.grid, b, point, net); },
      grid.label_outlines);
}

std::optional<std::vector<GridBox>> label_fits(const RouteGrid& grid, const PlacedLabel& label,
                                               std::int32_t net, bool strict) {
  if (!grid.model) fault("model");
  std::vector<GridBox> rects = label_boxes(grid.model->nets, label, grid.brackets);
  strict = strict && !grid.avoid_outlines.empty();
  for (const GridBox& r : rects) {
    if (!area_free(grid.grid, grown(r, 0.04), label.at, net)) return std::nullopt;
    for (const GridBox& o : grid.label_outlines)
      if (boxes_overlap(r, o)) return std::nullopt;
    if (strict) {
      for (const GridBox& o : grid.avoid_outlines)
        if (boxes_overlap(r, o)) return std::nullopt;
    }
  }
  for (GridBox& r : rects) r = grown(r, 0.05);
  return rects;
}

void commit_label_route(RouteGrid& grid, const PlacedLabel& label, std::int32_t net,
                        const GridPath& path, const std::vector<GridBox>& boxes) {
  commit_path(grid.grid, net, path);
  for (const GridBox& b : boxes) {
    block_cells(grid.grid, grown(b, -0.01));
    grid.label_outlines.push_back(b);
  }
  auto& points = grid.net_points[net];
  points.insert(points.end(), path.begin(), path.end());
  grid.wires.push_back({label.net, path_corners(path)});
  grid.wire_tags.push_back(std::nullopt);
  grid.labels.push_back(label);
}

bool place_net_label(RouteGrid& grid, std::size_t net, LabelForm kind, std::uint32_t piece,
                     std::int32_t net_id, const std::vector<Terminal>& terminals,
                     std::optional<LabelPin> anchor, bool no_fallback) {
  if (!grid.model || net >= grid.model->nets.size()) fault("net index");
  WireGrid& g = grid.grid;
  std::vector<GridXY> keep_out = keep_out_points(grid, net_id);
  std::sort(keep_out.begin(), keep_out.end());
  keep_out.erase(std::unique(keep_out.begin(), keep_out.end()), keep_out.end());
  auto propose = [&](GridXY at, PinSide facing) {
    PlacedLabel l;
    l.pin = anchor;
    l.net = net;
    l.at = at;
    l.id = piece;
    l.form = kind;
    l.direction = facing;
    return l;
  };

  // Short straight stubs out of a terminal: strictly first, then relaxed.
  for (bool strict : {true, false}) {
    for (const Terminal& t : terminals) {
      const GridXY p{t.x, t.y};
      for (std::int32_t length : STUBS) {
        const std::vector<GridXY> stub = stub_points(p, t.side, 0, length);
        bool give_up = false;
        for (std::int32_t i = 1; i <= length && !give_up; ++i)
          give_up = !open_for(cell_at(g, stub[std::size_t(i)]), net_id) ||
                    is_keep_out(keep_out, stub[std::size_t(i)]);
        for (std::int32_t i = 0; i < length && !give_up; ++i) {
          const GridCell* c = cell_at(g, stub[std::size_t(i)]);
          give_up = !c || (c->no_exit & side_bit(t.side));
        }
        if (give_up) break;
        const PlacedLabel l = propose(stub.back(), stub_facing(kind, t.side));
        const auto rects = label_fits(grid, l, net_id, strict);
        if (!rects || meets_keep_out(*rects, keep_out)) continue;
        mark_label_end(g.cells[g.index(l.at.x, l.at.y)], net_id, l.direction);
        commit_label_route(grid, l, net_id, stub, *rects);
        return true;
      }
    }
  }
  if (terminals.empty() || no_fallback) return false;

  // Free points in growing rings around the first terminal, joined by a wire.
  const Terminal& first = terminals.front();
  const GridXY p0{first.x, first.y};
  const PinSide s0 = first.side;
  std::vector<PinSide> facings;
  if (kind == LabelForm::power) {
    facings = {PinSide::top};
  } else if (kind == LabelForm::ground) {
    facings = {PinSide::bottom};
  } else {
    const unsigned s = static_cast<unsigned>(s0) & 3u;
    facings = {PinSide(s), PinSide((s + 3) % 4), PinSide((s + 1) % 4), PinSide((s + 2) % 4)};
  }
  std::vector<GridXY> targets;
  if (const auto it = grid.net_points.find(net_id); it != grid.net_points.end())
    targets = it->second;
  for (const Terminal& t : terminals) targets.push_back({t.x, t.y});
  const std::vector<ModelPart>& parts = grid.model->parts;
  struct Deferred {
    PlacedLabel label;
    std::vector<GridBox> rects;
  };
  std::vector<Deferred> deferred;
  std::size_t searches = 0;
  auto route = [&](const PlacedLabel& l, const std::vector<GridBox>& rects) {
    stamp_targets(g, targets);
    const auto path =
        try_short_link(g, net_id, l.at, all_but(l.direction), side_bit(opposite(l.direction)),
                       grid.placements, parts, keep_out);
    if (!path) return false;
    commit_label_route(grid, l, net_id, *path, rects);
    return true;
  };
  for (std::int32_t r = 2; r <= LAST_RING; ++r) {
    for (const GridXY& q : diamond_ring(p0, r)) {
      if (!open_for(cell_at(g, q), net_id) || is_keep_out(keep_out, q)) continue;
      for (PinSide f : facings) {
        const PlacedLabel l = propose(q, f);
        const auto rects = label_fits(grid, l, net_id, false);
        if (!rects || meets_keep_out(*rects, keep_out)) continue;
        bool on_avoid = false;
        if (!grid.avoid_outlines.empty()) {
          for (const GridBox& b : *rects) {
            const GridBox bare = grown(b, -0.05);
            for (const GridBox& a : grid.avoid_outlines)
              if (boxes_overlap(bare, a)) on_avoid = true;
          }
        }
        if (on_avoid) {
          if (deferred.size() < DEFERRED_CAP) deferred.push_back({l, *rects});
          continue;
        }
        if (++searches > SEARCH_CAP) break;
        if (route(l, *rects)) return true;
      }
    }
  }
  for (const Deferred& d : deferred)
    if (route(d.label, d.rects)) return true;

  // Beside the first terminal, overlapping what it must.
  std::int32_t u = 0;
  if (const auto stub = first_free_stub(g, {2, 1}, 0, p0, s0, net_id)) u = stub->first;
  const GridXY at = step_from(p0, s0, u);
  if (u >= 1) {
    const std::vector<GridXY> stub = stub_points(p0, s0, 0, u);
    commit_path(g, net_id, stub);
    auto& points = grid.net_points[net_id];
    points.insert(points.end(), stub.begin(), stub.end());
    grid.wires.push_back({net, path_corners(stub)});
    grid.wire_tags.push_back(std::nullopt);
  }
  const PlacedLabel l = propose(at, stub_facing(kind, s0));
  const std::vector<GridBox> rects = label_boxes(grid.model->nets, l, grid.brackets);
  const bool overlap = label_overlaps(grid, rects, at, net_id);
  grid.label_outlines.insert(grid.label_outlines.end(), rects.begin(), rects.end());
  grid.labels.push_back(l);
  if (overlap) {
    const std::string& name = grid.model->nets[net].name;
    grid.notes.push_back(
        {"A label for `" + name + "` overlaps something: there was no free room beside it.",
         {name}});
  }
  return true;
}

bool place_pin_label(RouteGrid& grid, std::size_t part, std::size_t pin, GridXY at, std::size_t net,
                     LabelForm kind, std::int32_t net_id, bool no_fallback) {
  const PinSide s = placed_pin(part_of(grid, part), placement_of(grid, part), pin).second;
  std::vector<Terminal> terminals{{at.x, at.y, s}};
  for (const Terminal& t : net_exits(grid, net_id)) terminals.push_back(t);
  return place_net_label(grid, net, kind, std::uint32_t(net_id), net_id, terminals,
                         LabelPin{part, pin}, no_fallback);
}

}  // namespace kv_schematic
