// A frame's routing grid and the wiring drawn on it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "kv-schematic/frame.hpp"
#include "kv-schematic/symbols.hpp"
#include "kv-schematic/wiring.hpp"

namespace kv_schematic {

namespace {

constexpr double EPS = 0.000001;
constexpr std::int32_t WINDOW = 12;
constexpr std::int32_t FIRST_LABEL_ID = 1000001;
constexpr std::int64_t JOIN_REACH = 8;

std::int32_t wrap_add(std::int32_t a, std::int64_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t sat32(std::int64_t v) noexcept {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

GridBox box_of(GridPoint a, GridPoint b) noexcept {
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

GridBox moved(const GridBox& b, double dx, double dy) noexcept {
  return {{b.min.x + dx, b.min.y + dy}, {b.max.x + dx, b.max.y + dy}};
}

GridBox grown(const GridBox& b, double d) noexcept {
  return {{b.min.x - d, b.min.y - d}, {b.max.x + d, b.max.y + d}};
}

std::int64_t manhattan(GridXY a, GridXY b) noexcept {
  return std::abs(std::int64_t(a.x) - b.x) + std::abs(std::int64_t(a.y) - b.y);
}

bool net_in_frame(const SchematicModel& model, std::size_t net, std::size_t group) {
  for (const PinRef& m : model.nets[net].members) {
    if (m.part >= model.part_group.size() || model.part_group[m.part] != group) return false;
  }
  return true;
}

// The label form for a pin or group of the net: a port for a net drawn with
// ports, else a local label when every pin of the net is in this frame.
LabelForm pin_label_kind(const SchematicModel& model, std::size_t net, std::size_t group) {
  const ModelNet& n = model.nets[net];
  if (n.drawn == NetDrawing::power)
    return n.kind == kv_circuit::NetKind::ground ? LabelForm::ground : LabelForm::power;
  return net_in_frame(model, net, group) ? LabelForm::text : LabelForm::flag;
}

// A caption's box on the sheet (before the placement point is added).
GridBox caption_box(const SymbolText& t) {
  const double w = text_width(t.text, t.size) / GRID * (t.bold ? 1.08 : 1.0);
  const double h = t.size * 1.25 / GRID / 2;
  double left = 0, right = w;
  if (t.anchor == TextAnchor::middle) {
    left = -w / 2;
    right = w / 2;
  } else if (t.anchor == TextAnchor::end) {
    left = -w;
    right = 0;
  }
  if (t.vertical) return {{t.x - h, t.y - right}, {t.x + h, t.y - left}};
  return {{t.x + left, t.y - h}, {t.x + right, t.y + h}};
}

void block_symbol(RouteGrid& rg, const ModelPart& part, const SymbolPlacement& q) {
  WireGrid& g = rg.grid;
  const Orientation o{q.mirrored, std::uint8_t(q.turns % 4)};
  const double px = q.x, py = q.y;
  const GridBox body = moved(oriented_box(part.symbol, o), px, py);
  block_cells(g, body);
  rg.label_outlines.push_back(body);
  for (const InstancePin& pin : part.symbol.pins) {
    if (pin.length < 0.5) continue;
    const GridPoint in = side_vector(opposite(pin.side));
    const GridPoint a = orient_point({pin.x + 0.5 * in.x, pin.y + 0.5 * in.y}, o);
    const GridPoint b = orient_point({pin.x + pin.length * in.x, pin.y + pin.length * in.y}, o);
    block_cells(g, moved(box_of(a, b), px, py));
  }
  const std::optional<std::string_view> value =
      part.value_text ? std::optional<std::string_view>(*part.value_text) : std::nullopt;
  for (const SymbolText& t : symbol_texts(part.symbol, o, part.designator, value, q.text_side)) {
    if (t.kind == TextKind::pin_name) continue;
    const GridBox box = moved(caption_box(t), px, py);
    if (t.kind == TextKind::pin_number) {
      const double along = 0.08, across = 0.2;
      const double sx = t.vertical ? across : along, sy = t.vertical ? along : across;
      rg.avoid_outlines.push_back(
          {{box.min.x + sx, box.min.y + sy}, {box.max.x - sx, box.max.y - sy}});
      continue;
    }
    if (t.kind != TextKind::reference && t.kind != TextKind::value) continue;
    const std::int64_t x0 = std::int64_t(std::ceil(box.min.x - EPS));
    const std::int64_t x1 = std::int64_t(std::floor(box.max.x + EPS));
    const std::int64_t y0 =
        std::max<std::int64_t>(std::int64_t(std::ceil(box.min.y - EPS)), g.origin_y);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(std::floor(box.max.y + EPS)),
                                                   std::int64_t(g.origin_y) + g.height - 1);
    if (y0 <= y1 && x0 <= x1) {
      for (std::size_t k : rect_cell_indexes(g, sat32(x0), sat32(x1), sat32(y0), sat32(y1)))
        g.cells[k].cost = std::max<std::uint8_t>(g.cells[k].cost, 4);
    }
    block_cells(g, grown(box, -0.25));
    const double mx = (box.min.x + box.max.x) / 2, my = (box.min.y + box.max.y) / 2;
    if (t.vertical) {
      block_box_interior(g, {{mx - 0.25, box.min.y + 0.1}, {mx + 0.25, box.max.y - 0.1}});
    } else {
      block_box_interior(g, {{box.min.x + 0.1, my - 0.25}, {box.max.x - 0.1, my + 0.25}});
    }
    rg.label_outlines.push_back(box);
  }
}

bool merged(const ModelPart& part, std::size_t pin) {
  return pin < part.stacked_on.size() && part.stacked_on[pin].has_value() &&
         *part.stacked_on[pin] != pin;
}

}  // namespace

FrameGrid build_frame_grid(const SchematicModel& model, std::size_t group,
                           const std::vector<LabelGroup>& brackets,
                           const std::map<PinRef, std::uint32_t>& net_pieces, Placements placements,
                           std::vector<PlacedLabel> labels, const GridBox& rect,
                           const std::set<UnwiredTerminal>& unwired) {
  FrameGrid out;
  RouteGrid& rg = out.grid;
  rg.grid = new_wire_grid(grown(rect, 8));
  rg.labels = std::move(labels);
  rg.placements = std::move(placements);
  rg.brackets = brackets;
  rg.unwired_terminals = unwired;
  rg.model = &model;
  rg.group_index = group;
  WireGrid& g = rg.grid;

  for (const auto& [p, q] : rg.placements) {
    if (p >= model.parts.size()) fault("part index");
    const ModelPart& part = model.parts[p];
    for (std::size_t k = 0; k < part.symbol.pins.size() && k < part.pin_nets.size(); ++k) {
      if (!part.pin_nets[k] || merged(part, k)) continue;
      const std::size_t net = *part.pin_nets[k];
      if (net >= model.nets.size()) fault("net index");
      const PinRef ref{p, k};
      if (const auto it = net_pieces.find(ref); it != net_pieces.end()) {
        out.groups[{net, it->second}].pins.push_back(ref);
      } else if (model.nets[net].drawn != NetDrawing::wire) {
        out.label_drawn.push_back(ref);
      } else {
        out.groups[{net, 0}].pins.push_back(ref);
      }
    }
  }
  for (std::size_t i = 0; i < rg.labels.size(); ++i)
    out.groups[{rg.labels[i].net, rg.labels[i].id}].labels.push_back(i);
  std::int32_t next = 0;
  for (const auto& [key, members] : out.groups) {
    out.ids[key] = next;
    for (const PinRef& r : members.pins) out.pin_ids[r] = next;
    ++next;
  }

  for (const auto& [p, q] : rg.placements) block_symbol(rg, model.parts[p], q);
  for (const PlacedLabel& l : rg.labels) {
    for (const GridBox& b : label_boxes(model.nets, l, brackets)) {
      const GridBox r = grown(b, 0.04);
      block_cells(g, r);
      rg.label_outlines.push_back(r);
    }
  }

  std::vector<std::pair<GridXY, std::int32_t>> queued;
  for (const auto& [p, q] : rg.placements) {
    const ModelPart& part = model.parts[p];
    for (std::size_t k = 0; k < part.symbol.pins.size(); ++k) {
      const auto [at, s] = placed_pin(part, q, k);
      const bool inside = g.contains(at.x, at.y);
      if (k < part.pin_nc.size() && part.pin_nc[k]) {
        out.no_connect.push_back({p, k});
        if (!merged(part, k) && inside) g.cells[g.index(at.x, at.y)].blocked = true;
        continue;
      }
      if (merged(part, k)) continue;
      const auto id = out.pin_ids.find({p, k});
      if (id == out.pin_ids.end()) {
        if (inside) g.cells[g.index(at.x, at.y)].blocked = true;
        continue;
      }
      if (inside) {
        GridCell& c = g.cells[g.index(at.x, at.y)];
        c.owner = id->second;
        c.terminal = true;
        c.outward = side_bit(s);
        c.entry = part.symbol.has_body ? side_bit(s) : all_but(opposite(s));
        c.blocked = false;
      }
      const GridPoint d = side_vector(s);
      queued.push_back(
          {{wrap_add(at.x, std::int64_t(d.x)), wrap_add(at.y, std::int64_t(d.y))}, id->second});
    }
  }
  auto reserve = [&](GridXY at, std::int32_t net) {
    if (!g.contains(at.x, at.y)) return;
    GridCell& c = g.cells[g.index(at.x, at.y)];
    if (!c.blocked && c.owner == -1 && c.reserved == -1) c.reserved = net;
  };
  for (const auto& [at, net] : queued) reserve(at, net);

  for (const auto& [key, members] : out.groups) {
    const std::int32_t id = out.ids.at(key);
    for (std::size_t i : members.labels) {
      const PlacedLabel& l = rg.labels[i];
      if (!g.contains(l.at.x, l.at.y)) continue;
      mark_label_end(g.cells[g.index(l.at.x, l.at.y)], id, l.direction);
    }
  }
  for (const auto& [key, members] : out.groups) {
    const std::int32_t id = out.ids.at(key);
    for (std::size_t i : members.labels) {
      const PlacedLabel& l = rg.labels[i];
      const GridPoint d = side_vector(opposite(l.direction));
      reserve({wrap_add(l.at.x, std::int64_t(d.x)), wrap_add(l.at.y, std::int64_t(d.y))}, id);
    }
  }
  mark_beside_blocked(g);
  return out;
}

std::vector<PinGroupSpan> net_group_spans(const NetGroups& groups, const RouteGrid& grid) {
  std::vector<PinGroupSpan> out;
  for (const auto& [key, group] : groups) {
    const std::vector<NetMember> members = net_members(grid, group);
    std::int64_t span = 2;
    if (!members.empty()) {
      std::int64_t x0 = members[0].at.x, x1 = x0, y0 = members[0].at.y, y1 = y0;
      for (const NetMember& m : members) {
        x0 = std::min<std::int64_t>(x0, m.at.x);
        x1 = std::max<std::int64_t>(x1, m.at.x);
        y0 = std::min<std::int64_t>(y0, m.at.y);
        y1 = std::max<std::int64_t>(y1, m.at.y);
      }
      span = (x1 - x0) + (y1 - y0);
    }
    out.push_back({key.first, key.second, sat32(span)});
  }
  return out;
}

std::vector<LabelRequest> retain_unplaced(std::vector<LabelRequest> requests, RouteGrid& grid) {
  std::vector<LabelRequest> out;
  for (const LabelRequest& r : requests) {
    if (!place_pin_label(grid, r.part, r.pin, r.at, r.net, r.kind, r.net_id, true))
      out.push_back(r);
  }
  return out;
}

std::vector<LabelForm> label_kinds_of(const std::vector<PlacedLabel>& labels, std::size_t net,
                                      std::uint32_t piece) {
  std::vector<LabelForm> out;
  for (const PlacedLabel& l : labels)
    if (l.net == net && l.id == piece) out.push_back(l.form);
  return out;
}

FrameWiring wire_frame(const SchematicModel& model, std::size_t group, const GroupLayout& placement,
                       Placements placements, std::vector<PlacedLabel> labels, const GridBox& rect,
                       const std::set<UnwiredTerminal>& unwired) {
  FrameGrid fg = build_frame_grid(model, group, placement.label_groups, placement.label_pins,
                                  std::move(placements), std::move(labels), rect, unwired);
  RouteGrid& rg = fg.grid;
  WireGrid& g = rg.grid;
  const std::vector<ModelPart>& parts = model.parts;
  auto net_of = [&](const NetGroupKey& key) -> const ModelNet& {
    if (key.first >= model.nets.size()) fault("net index");
    return model.nets[key.first];
  };

  // Small nets first.
  std::vector<PinGroupSpan> order = net_group_spans(fg.groups, rg);
  order_connections(order, model.nets);

  struct Lone {
    NetGroupKey key;
    NetMember member;
  };
  std::vector<Lone> lone;
  for (const PinGroupSpan& span : order) {
    const NetGroupKey key{span.net, span.group_number};
    const NetGroup& group_members = fg.groups.at(key);
    const std::int32_t id = fg.ids.at(key);
    std::vector<NetMember> terminals;
    for (const NetMember& m : net_members(rg, group_members)) {
      const bool repeat = std::any_of(terminals.begin(), terminals.end(),
                                      [&](const NetMember& t) { return t.at == m.at; });
      if (!repeat) terminals.push_back(m);
    }
    auto& points = rg.net_points[id];
    if (terminals.size() < 2) {
      for (const NetMember& t : terminals) points.push_back(t.at);
      continue;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i < terminals.size(); ++i) {
      if (terminals[i].pin && is_central(parts[terminals[i].pin->part].symbol.kind)) {
        start = i;
        break;
      }
    }
    const GridXY first = terminals[start].at;
    terminals.erase(terminals.begin() + std::ptrdiff_t(start));
    g.clear_targets();
    g.stamp_target(first.x, first.y);
    std::vector<GridXY> tree{first};
    const bool fixed = net_of(key).draw_chosen;
    std::vector<Lone> group_lone;
    while (!terminals.empty()) {
      std::size_t best = 0;
      std::int64_t best_d = std::numeric_limits<std::int64_t>::max();
      for (std::size_t i = 0; i < terminals.size(); ++i) {
        for (const GridXY& p : tree) {
          const std::int64_t d = manhattan(terminals[i].at, p);
          if (d < best_d) {
            best_d = d;
            best = i;
          }
        }
      }
      const NetMember t = terminals[best];
      terminals.erase(terminals.begin() + std::ptrdiff_t(best));
      if (rg.unwired_terminals.count({key.first, key.second, t.at.x, t.at.y}) || !g.target_box) {
        group_lone.push_back({key, t});
        continue;
      }
      GridRect window = *g.target_box;
      window.min_x = sat32(std::int64_t(std::min(window.min_x, t.at.x)) - WINDOW);
      window.min_y = sat32(std::int64_t(std::min(window.min_y, t.at.y)) - WINDOW);
      window.max_x = sat32(std::int64_t(std::max(window.max_x, t.at.x)) + WINDOW);
      window.max_y = sat32(std::int64_t(std::max(window.max_y, t.at.y)) + WINDOW);
      std::optional<GridPath> path = search_path(g, id, t.at, window);
      bool judged = true;
      if (!path && fixed) {
        path = search_path(g, id, t.at, std::nullopt);
        judged = false;
      }
      if (path && judged && !fixed && !path->empty() && detour_refused(*path)) path.reset();
      if (!path) {
        group_lone.push_back({key, t});
        continue;
      }
      commit_path(g, id, *path);
      tree.insert(tree.end(), path->begin(), path->end());
      rg.wires.push_back({key.first, path_corners(*path)});
      rg.wire_tags.push_back(WireTag{key.first, key.second, t.at.x, t.at.y});
    }
    points.insert(points.end(), tree.begin(), tree.end());
    lone.insert(lone.end(), group_lone.begin(), group_lone.end());
  }

  // Lone pins: joined to a nearby label of their piece, or labelled.
  const std::vector<PlacedLabel> labels_before = rg.labels;
  auto has_named_label = [&](const NetGroupKey& key) {
    for (LabelForm f : label_kinds_of(labels_before, key.first, key.second))
      if (f == LabelForm::flag || f == LabelForm::text) return true;
    return false;
  };
  std::vector<NetGroupKey> to_label;
  std::vector<LabelRequest> requests;
  std::vector<std::uint32_t> request_pieces;
  for (const Lone& l : lone) {
    if (!l.member.pin) continue;
    const PinRef pin = *l.member.pin;
    const GridXY p = l.member.at;
    const std::size_t net = l.key.first;
    const LabelForm kind = pin_label_kind(model, net, group);
    if (!has_named_label(l.key) &&
        std::find(to_label.begin(), to_label.end(), l.key) == to_label.end())
      to_label.push_back(l.key);
    const auto joinable =
        std::find_if(requests.begin(), requests.end(), [&](const LabelRequest& r) {
          return r.net == net && manhattan(r.at, p) <= JOIN_REACH &&
                 request_pieces[std::size_t(&r - requests.data())] == l.key.second;
        });
    if (joinable != requests.end()) {
      const std::int32_t id = joinable->net_id;
      mark_pin_terminal(rg, pin.part, pin.pin, p, id);
      g.clear_targets();
      bool stamped = false;
      for (const GridXY& q : rg.net_points[id]) stamped |= g.stamp_target(q.x, q.y);
      if (stamped) {
        GridRect window = *g.target_box;
        window.min_x = sat32(std::int64_t(std::min(window.min_x, p.x)) - WINDOW);
        window.min_y = sat32(std::int64_t(std::min(window.min_y, p.y)) - WINDOW);
        window.max_x = sat32(std::int64_t(std::max(window.max_x, p.x)) + WINDOW);
        window.max_y = sat32(std::int64_t(std::max(window.max_y, p.y)) + WINDOW);
        if (auto path = search_path(g, id, p, window)) {
          const GridXY end = path->back();
          const bool ok =
              path->empty() ||
              (!detour_refused(*path) &&
               !path_doubles_back(*path, pin_side_at_point(rg.placements, parts, p.x, p.y),
                                  pin_side_at_point(rg.placements, parts, end.x, end.y)));
          if (ok) {
            commit_path(g, id, *path);
            auto& points = rg.net_points[id];
            points.insert(points.end(), path->begin(), path->end());
            rg.wires.push_back({net, path_corners(*path)});
            rg.wire_tags.push_back(std::nullopt);
            continue;
          }
        }
      }
    }
    const std::int32_t id = FIRST_LABEL_ID + rg.next_label++;
    mark_pin_terminal(rg, pin.part, pin.pin, p, id);
    rg.net_points[id].push_back(p);
    requests.push_back({pin.part, pin.pin, p, net, kind, id});
    request_pieces.push_back(l.key.second);
  }
  const std::vector<LabelRequest> all_requests = requests;

  for (const LabelRequest& r : retain_unplaced(requests, rg))
    place_pin_label(rg, r.part, r.pin, r.at, r.net, r.kind, r.net_id, false);

  // Lone labels of the trees, moved next to what their net has.
  for (const Lone& l : lone) {
    if (!l.member.label) continue;
    const std::size_t i = *l.member.label;
    const std::int32_t id = fg.ids.at(l.key);
    std::vector<Terminal> terminals = net_exits(rg, id);
    for (const Terminal& t : pin_terminals(rg, fg.groups.at(l.key).pins, id))
      terminals.push_back(t);
    const PlacedLabel old = rg.labels.at(i);
    if (place_net_label(rg, l.key.first, old.form, l.key.second, id, terminals, old.pin, false)) {
      if (rg.labels.empty()) fault("just placed");
      rg.labels[i] = rg.labels.back();
      rg.labels.pop_back();
    }
  }

  for (const NetGroupKey& key : to_label) {
    const std::int32_t id = fg.ids.at(key);
    std::vector<Terminal> terminals = net_exits(rg, id);
    for (const Terminal& t : pin_terminals(rg, fg.groups.at(key).pins, id)) terminals.push_back(t);
    const LabelForm kind =
        net_in_frame(model, key.first, group) ? LabelForm::text : LabelForm::flag;
    place_net_label(rg, key.first, kind, key.second, id, terminals, std::nullopt, false);
  }

  for (const PinRef& r : fg.label_drawn) {
    const std::size_t net = *parts[r.part].pin_nets[r.pin];
    const GridXY p = placed_pin(parts[r.part], rg.placements.at(r.part), r.pin).first;
    const std::int32_t id = FIRST_LABEL_ID + rg.next_label++;
    mark_pin_terminal(rg, r.part, r.pin, p, id);
    rg.net_points[id].push_back(p);
    place_pin_label(rg, r.part, r.pin, p, net, pin_label_kind(model, net, group), id, false);
  }

  // Labels and ports of the wired groups.
  std::map<std::size_t, std::vector<std::uint32_t>> by_net;
  for (const auto& [key, members] : fg.groups) by_net[key.first].push_back(key.second);
  for (const auto& [net, pieces] : by_net) {
    const ModelNet& n = model.nets[net];
    if (n.drawn == NetDrawing::power) continue;
    const bool in_frame = net_in_frame(model, net, group);
    for (std::uint32_t piece : pieces) {
      const NetGroupKey key{net, piece};
      const NetGroup& members = fg.groups.at(key);
      if (members.pins.empty()) continue;
      const bool shared = std::any_of(
          rg.labels.begin(), rg.labels.end(),
          [&](const PlacedLabel& l) { return l.net == net && l.form == LabelForm::flag; });
      const std::vector<LabelForm> kinds = label_kinds_of(rg.labels, net, piece);
      std::optional<LabelForm> kind;
      if (n.kind == kv_circuit::NetKind::signal) {
        const bool wanted =
            pieces.size() == 1 ? (!shared && !in_frame) : (kinds.empty() || (!shared && !in_frame));
        if (wanted) kind = in_frame ? LabelForm::text : LabelForm::flag;
      } else if (n.drawn == NetDrawing::wire) {
        const bool has_port = std::any_of(kinds.begin(), kinds.end(), [](LabelForm f) {
          return f == LabelForm::power || f == LabelForm::ground;
        });
        if (!has_port)
          kind = n.kind == kv_circuit::NetKind::ground ? LabelForm::ground : LabelForm::power;
      }
      if (!kind) continue;
      const std::int32_t id = fg.ids.at(key);
      std::vector<Terminal> terminals = pin_terminals(rg, members.pins, id);
      for (const Terminal& t : net_exits(rg, id)) terminals.push_back(t);
      place_net_label(rg, net, *kind, piece, id, terminals, std::nullopt, false);
    }
  }

  // Junction dots.
  FrameWiring out;
  for (const auto& [key, members] : fg.groups) {
    const std::int32_t id = fg.ids.at(key);
    if (const auto it = rg.net_points.find(id); it != rg.net_points.end())
      for (const GridXY& p : junction_points(g, id, it->second))
        out.junctions.push_back({key.first, p.x, p.y});
  }
  for (const LabelRequest& r : all_requests) {
    if (const auto it = rg.net_points.find(r.net_id); it != rg.net_points.end())
      for (const GridXY& p : junction_points(g, r.net_id, it->second))
        out.junctions.push_back({r.net, p.x, p.y});
  }
  for (const PlacedLabel& l : rg.labels) {
    if (!g.contains(l.at.x, l.at.y) || g.cells[g.index(l.at.x, l.at.y)].wires == 0) continue;
    if (pin_side_at_point(rg.placements, parts, l.at.x, l.at.y))
      out.junctions.push_back({l.net, l.at.x, l.at.y});
  }
  order_junctions(out.junctions, model.nets);
  out.no_connect_pins = std::move(fg.no_connect);
  out.grid = std::move(rg);
  return out;
}

}  // namespace kv_schematic
