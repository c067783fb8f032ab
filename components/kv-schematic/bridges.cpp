#include "kv-schematic/bridges.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

#include "kv-schematic/frame.hpp"
#include "kv-schematic/place.hpp"
#include "kv-schematic/symbols.hpp"

namespace kv_schematic {

namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

std::int32_t truncated(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::int64_t manhattan(GridXY a, GridXY b) noexcept {
  return std::llabs(std::int64_t(a.x) - b.x) + std::llabs(std::int64_t(a.y) - b.y);
}

GridBox span(GridPoint a, GridPoint b) noexcept {
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

void widen(std::optional<GridBox>& box, const GridBox& b) noexcept {
  if (!box) {
    box = b;
    return;
  }
  box->min.x = std::min(box->min.x, b.min.x);
  box->min.y = std::min(box->min.y, b.min.y);
  box->max.x = std::max(box->max.x, b.max.x);
  box->max.y = std::max(box->max.y, b.max.y);
}

GridPoint oriented(GridPoint p, const SymbolPlacement& q) noexcept {
  for (unsigned t = 0; t < (q.turns & 3u); ++t) p = {p.y, -p.x};
  if (q.mirrored) p.x = -p.x;
  return {p.x + q.x, p.y + q.y};
}

void commit_points(WireGrid& grid, std::int32_t owner, const std::vector<GridXY>& corners) {
  GridPath path = unit_steps(corners);
  path.erase(std::unique(path.begin(), path.end()), path.end());
  commit_path(grid, owner, path);
}

// The grid of one sheet for one net: the title block, the other frames whole,
// the net's frames' headings, outlines, symbols, captions, other labels and
// brackets, the wires already drawn, and the net's label points as its
// terminals.
WireGrid sheet_grid(const SchematicModel& model, const std::vector<PlacedFrame>& frames,
                    const SheetPacking& packing, std::size_t sheet, std::size_t net,
                    const Pairs& pairs, const std::vector<std::size_t>& frame_set,
                    const std::vector<Terminal>& terminals, const WireRoutes& routes) {
  if (sheet >= packing.sheets.size()) fault("sheet index");
  const GridXY o = packing.sheets[sheet];
  const PaperGeometry pg = paper_geometry(packing.paper);
  const double cx = pg.usable.max.x, cy = pg.usable.max.y;
  WireGrid grid = new_wire_grid(
      {{o.x + std::min(cx, 10.0), o.y + std::min(cy, 10.0)},
       {o.x + std::max(cx, 10.0), o.y + std::max(cy, 10.0)}});
  block_cells(grid, span({o.x + pg.title_block.min.x, o.y + pg.title_block.min.y},
                         {o.x + cx, o.y + cy}));
  std::int32_t outline = -2;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const PlacedFrame& frame = frames[f];
    if (frame.sheet != sheet) continue;
    const GridBox& r = frame.rect;
    if (!std::binary_search(frame_set.begin(), frame_set.end(), f)) {
      block_cells(grid, r);
      continue;
    }
    if (frame.group >= model.groups.size()) fault("group index");
    block_cells(grid, {{r.min.x, r.min.y},
                       {r.min.x + frame_title_width(model.groups[frame.group]), r.min.y + 3}});
    --outline;
    const std::int32_t x0 = truncated(r.min.x), y0 = truncated(r.min.y);
    const std::int32_t x1 = truncated(r.max.x), y1 = truncated(r.max.y);
    commit_points(grid, outline, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
    const std::vector<std::size_t> own = labels_in_frame(pairs, f);
    for (const auto& [p, q] : frame.placements) {
      if (p >= model.parts.size()) fault("part index");
      const ModelPart& part = model.parts[p];
      const SymbolInstance& s = part.symbol;
      block_cells(grid, span(oriented(s.min, q), oriented(s.max, q)));
      for (const InstancePin& pin : s.pins) {
        const GridPoint a{double(pin.x), double(pin.y)};
        const PinSide in = opposite(pin.side);
        const double dx = in == PinSide::right ? 1 : in == PinSide::left ? -1 : 0;
        const double dy = in == PinSide::bottom ? 1 : in == PinSide::top ? -1 : 0;
        const GridPoint b{a.x + pin.length * dx, a.y + pin.length * dy};
        block_cells(grid, span(oriented(a, q), oriented(b, q)));
      }
      const std::optional<std::string_view> value =
          part.value_text ? std::optional<std::string_view>(*part.value_text) : std::nullopt;
      for (const SymbolText& t : symbol_texts(s, {q.mirrored, std::uint8_t(q.turns & 3u)},
                                              part.designator, value, q.text_side)) {
        if (t.kind != TextKind::reference && t.kind != TextKind::value) continue;
        block_cells(grid, grow_box(moved_box(text_box(t), q.x, q.y), 0.3));
      }
    }
    for (std::size_t k = 0; k < frame.labels.size(); ++k) {
      if (std::find(own.begin(), own.end(), k) != own.end()) continue;
      const PlacedLabel& l = frame.labels[k];
      for (const GridBox& b : label_boxes(model.nets, l, frame.brackets))
        block_cells(grid, grow_box(b, 0.04));
      if (grid.contains(l.at.x, l.at.y)) grid.cells[grid.index(l.at.x, l.at.y)].blocked = true;
    }
    for (std::size_t b = 0; b < frame.brackets.size(); ++b) {
      std::vector<std::size_t> members;
      for (std::size_t k = 0; k < frame.labels.size(); ++k) {
        const PlacedLabel& l = frame.labels[k];
        if (std::find(own.begin(), own.end(), k) != own.end()) continue;
        if (l.form == LabelForm::flag && l.group == b) members.push_back(k);
      }
      if (members.size() < 2) continue;
      std::optional<GridBox> u;
      for (std::size_t k : members) widen(u, label_extent(model.nets, frame.labels[k], frame.brackets));
      const GridBox& R = *u;
      switch (frame.labels[members.front()].direction) {
        case PinSide::right: block_cells(grid, {{R.max.x, R.min.y}, {R.max.x + 3, R.max.y}}); break;
        case PinSide::bottom: block_cells(grid, {{R.min.x, R.max.y}, {R.max.x, R.max.y + 3}}); break;
        case PinSide::left: block_cells(grid, {{R.min.x - 3, R.min.y}, {R.min.x, R.max.y}}); break;
        case PinSide::top: block_cells(grid, {{R.min.x, R.min.y - 3}, {R.max.x, R.min.y}}); break;
        default: break;
      }
    }
    for (const FrameWire& w : frame.wires)
      commit_points(grid, std::int32_t(w.net), w.points);
  }
  for (const RoutedWire& w : routes.wires)
    if (w.sheet == sheet) commit_points(grid, std::int32_t(w.net), w.points);
  for (const Terminal& t : terminals) {
    if (!grid.contains(t.x, t.y)) continue;
    GridCell& c = grid.cells[grid.index(t.x, t.y)];
    c.owner = std::int32_t(net);
    c.terminal = true;
    c.entry = std::uint8_t(15 & ~side_bit(opposite(t.side)));
    c.outward = side_bit(t.side);
    c.blocked = false;
  }
  mark_beside_blocked(grid);
  return grid;
}

// Joins every terminal to the tree grown from the first; nothing when one
// cannot be reached.
std::optional<std::vector<GridPath>> join_terminals(WireGrid& grid, std::int32_t net,
                                                    const std::vector<Terminal>& terminals) {
  std::vector<std::size_t> connected{0};
  std::vector<std::size_t> remaining;
  for (std::size_t i = 1; i < terminals.size(); ++i) remaining.push_back(i);
  auto at = [&](std::size_t i) { return GridXY{terminals[i].x, terminals[i].y}; };
  std::vector<GridPath> paths;
  while (!remaining.empty()) {
    std::size_t best = 0;
    std::int64_t best_d = std::numeric_limits<std::int64_t>::max();
    for (std::size_t k = 0; k < remaining.size(); ++k) {
      std::int64_t d = std::numeric_limits<std::int64_t>::max();
      for (std::size_t c : connected) d = std::min(d, manhattan(at(remaining[k]), at(c)));
      if (d < best_d || (d == best_d && remaining[k] < remaining[best])) {
        best = k;
        best_d = d;
      }
    }
    const std::size_t t = remaining[best];
    remaining.erase(remaining.begin() + std::ptrdiff_t(best));
    std::vector<std::size_t> sources = connected;
    std::sort(sources.begin(), sources.end());
    std::stable_sort(sources.begin(), sources.end(), [&](std::size_t a, std::size_t b) {
      return manhattan(at(a), at(t)) < manhattan(at(b), at(t));
    });
    auto path = route_to_first_target(sources, terminals, grid, net, at(t), terminals[t].side);
    if (!path) return std::nullopt;
    if (path->empty()) fault("a path");
    commit_path(grid, net, *path);
    for (const GridXY& end : {path->front(), path->back()}) {
      if (!grid.contains(end.x, end.y)) continue;
      GridCell& c = grid.cells[grid.index(end.x, end.y)];
      c.terminal = false;
      c.entry = 0;
      c.outward = 0;
    }
    connected.push_back(t);
    paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace

Pairs label_pairs(const std::vector<PlacedFrame>& frames, std::size_t net) {
  Pairs out;
  for (std::size_t f = 0; f < frames.size(); ++f)
    for (std::size_t k = 0; k < frames[f].labels.size(); ++k) {
      const PlacedLabel& l = frames[f].labels[k];
      if (l.net == net && (l.form == LabelForm::flag || l.form == LabelForm::text))
        out.push_back({f, k});
    }
  return out;
}

std::vector<std::size_t> labels_in_frame(const Pairs& pairs, std::size_t frame) {
  std::vector<std::size_t> out;
  for (const auto& [f, k] : pairs)
    if (f == frame) out.push_back(k);
  return out;
}

std::vector<std::string> note_places(const SchematicModel& model,
                                     const std::vector<PlacedFrame>& frames, std::size_t net,
                                     const std::vector<std::size_t>& frame_set) {
  if (net >= model.nets.size()) fault("net index");
  std::vector<std::string> out{model.nets[net].name};
  for (std::size_t f : frame_set) {
    if (f >= frames.size() || frames[f].group >= model.groups.size()) fault("group index");
    out.push_back(model.groups[frames[f].group].id);
  }
  return out;
}

std::optional<GridPath> route_to_first_target(const std::vector<std::size_t>& sources,
                                              const std::vector<Terminal>& terminals,
                                              WireGrid& grid, std::int32_t net, GridXY target,
                                              PinSide target_facing) {
  for (std::size_t s : sources) {
    if (s >= terminals.size()) fault("terminal index");
    const Terminal& src = terminals[s];
    grid.clear_targets();
    grid.stamp_target(src.x, src.y);
    std::uint8_t allowed = 0;
    if (src.x > target.x) allowed |= side_bit(PinSide::right);
    if (src.x < target.x) allowed |= side_bit(PinSide::left);
    if (src.y > target.y) allowed |= side_bit(PinSide::bottom);
    if (src.y < target.y) allowed |= side_bit(PinSide::top);
    grid.allowed = allowed;
    auto path = search_path(grid, net, target, std::nullopt);
    grid.allowed = 15;
    if (path && path_acceptable(*path, target_facing, src.side)) return path;
  }
  return std::nullopt;
}

WireRoutes route_schematic_wires(const SchematicModel& model, std::vector<PlacedFrame>& frames,
                                 const SheetPacking& packing) {
  WireRoutes out;
  for (std::size_t net = 0; net < model.nets.size(); ++net) {
    const ModelNet& n = model.nets[net];
    if (!n.draw_chosen || n.drawn != NetDrawing::wire || n.kind != kv_circuit::NetKind::signal)
      continue;
    const Pairs pairs = label_pairs(frames, net);
    std::vector<std::size_t> frame_set;
    for (const auto& [f, k] : pairs)
      if (frame_set.empty() || frame_set.back() != f) frame_set.push_back(f);
    if (frame_set.size() < 2) continue;
    std::vector<std::size_t> sheets;
    for (std::size_t f : frame_set) sheets.push_back(frames[f].sheet);
    std::sort(sheets.begin(), sheets.end());
    sheets.erase(std::unique(sheets.begin(), sheets.end()), sheets.end());

    const char* other_sheet = "it reaches another sheet, and only labels join sheets";
    std::optional<std::string> reason;
    for (std::size_t f : frame_set) {
      if (labels_in_frame(pairs, f).size() < 2) continue;
      if (sheets.size() > 1) {
        reason = other_sheet;
      } else {
        if (frames[f].group >= model.groups.size()) fault("group index");
        reason = "`" + model.groups[frames[f].group].title + "` already joins its pins on it by labels";
      }
      break;
    }
    if (!reason && sheets.size() > 1) reason = other_sheet;
    if (!reason) {
      const std::size_t sheet = frames[pairs.front().first].sheet;
      std::vector<Terminal> terminals;
      for (const auto& [f, k] : pairs) {
        const PlacedLabel& l = frames[f].labels[k];
        terminals.push_back({l.at.x, l.at.y, l.direction});
      }
      WireGrid grid = sheet_grid(model, frames, packing, sheet, net, pairs, frame_set, terminals, out);
      const auto paths = join_terminals(grid, std::int32_t(net), terminals);
      if (paths) {
        std::vector<GridXY> all;
        for (const GridPath& p : *paths) all.insert(all.end(), p.begin(), p.end());
        const std::vector<GridXY> junctions = junction_points(grid, std::int32_t(net), all);
        // One label per frame is left at this point, so removing them pair by
        // pair keeps the other pairs' indexes.
        for (const auto& [f, k] : pairs)
          frames[f].labels.erase(frames[f].labels.begin() + std::ptrdiff_t(k));
        for (const GridPath& p : *paths) out.wires.push_back({path_corners(p), sheet, net});
        for (const GridXY& j : junctions) out.junctions.push_back({sheet, net, j});
        continue;
      }
      if (frame_set.size() == 2) {
        const PlacedFrame& a = frames[frame_set[0]];
        const PlacedFrame& b = frames[frame_set[1]];
        if (a.group >= model.groups.size() || b.group >= model.groups.size()) fault("group index");
        reason = "no clean wire runs between `" + model.groups[a.group].title + "` and `" +
                 model.groups[b.group].title + "`";
      } else {
        reason = "no clean wire runs between its frames";
      }
    }
    out.notes.push_back({"`" + n.name +
                             "` keeps its labels between frames: the document asks for a wire, but " +
                             *reason + ".",
                         note_places(model, frames, net, frame_set)});
  }
  return out;
}

}  // namespace kv_schematic

namespace kv_schematic {

bool mirror_candidate(const SchematicModel& model, const std::vector<FramedGroup>& framed,
                      std::size_t group) {
  if (group >= model.groups.size() || group >= framed.size()) fault("group index");
  const PartGroup& g = model.groups[group];
  if (g.kind != FrameKind::group) return false;
  std::size_t central = 0;
  for (std::size_t p : g.parts) {
    if (p >= model.parts.size()) fault("part index");
    const ModelPart& part = model.parts[p];
    if (is_central(part.symbol.kind)) ++central;
    if (part.at || part.rotate_given != 2) return false;
  }
  return central <= 1 && !framed[group].terminals.empty();
}

std::vector<std::size_t> bridge_candidates(const SchematicModel& model,
                                           const std::vector<FramedGroup>& framed,
                                           std::size_t first, std::size_t end) {
  std::vector<std::size_t> out;
  for (std::size_t g = first; g < end; ++g) {
    if (mirror_candidate(model, framed, g)) out.push_back(g);
  }
  return out;
}

std::vector<std::size_t> chosen_groups(const std::set<std::size_t>& chosen) {
  return {chosen.begin(), chosen.end()};
}

std::vector<std::size_t> choose_mirrored_groups(const SchematicModel& model,
                                                const std::vector<FramedGroup>& framed) {
  // Per net, the left and right exits of every frame, in frame order.
  std::map<std::size_t, std::vector<std::pair<std::size_t, PinSide>>> exits;
  for (std::size_t g = 0; g < framed.size(); ++g) {
    for (const FrameTerminal& t : framed[g].terminals) {
      if (t.side == PinSide::right || t.side == PinSide::left) exits[t.net].emplace_back(g, t.side);
    }
  }
  std::set<std::size_t> mirrored;
  if (exits.empty()) return {};
  std::vector<std::size_t> candidates = bridge_candidates(model, framed, 0, model.groups.size());
  order_groups_for_bridging(candidates, model.groups);
  for (std::size_t g : candidates) {
    std::int64_t score = 0;
    for (const auto& [net, list] : exits) {
      const auto own = std::find_if(list.begin(), list.end(),
                                    [&](const auto& e) { return e.first == g; });
      if (own == list.end()) continue;
      const PinSide m = own->second;
      for (const auto& [h, side] : list) {
        if (h == g) continue;
        const PinSide t = mirrored.contains(h) ? opposite(side) : side;
        if (t == m) {
          ++score;
        } else if (t == opposite(m)) {
          --score;
        }
      }
    }
    if (score > 0) mirrored.insert(g);
  }
  return chosen_groups(mirrored);
}

}  // namespace kv_schematic
