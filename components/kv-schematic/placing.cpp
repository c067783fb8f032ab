#include "kv-schematic/placing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include "kv-schematic/place.hpp"
#include "kv-schematic/wiring.hpp"

namespace kv_schematic {

namespace {

constexpr double EPS = 0.000001;

std::int32_t wrap_add(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

GridXY moved(GridXY p, std::int32_t dx, std::int32_t dy) noexcept {
  return {wrap_add(p.x, dx), wrap_add(p.y, dy)};
}

bool on_segment(GridXY p, GridXY a, GridXY b) noexcept {
  if (a.x == b.x && a.x == p.x) return std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
  if (a.y == b.y && a.y == p.y) return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x);
  return false;
}

bool on_other_wire(GridXY p, std::size_t i, const std::vector<FrameWire>& wires) noexcept {
  for (std::size_t k = 0; k < wires.size(); ++k) {
    if (k == i) continue;
    const auto& pts = wires[k].points;
    for (std::size_t j = 0; j + 1 < pts.size(); ++j)
      if (on_segment(p, pts[j], pts[j + 1])) return true;
  }
  return false;
}

struct EndKind {
  std::optional<PinSide> side;
  std::size_t part = 0;
};

EndKind end_kind(GridXY p, std::size_t i, const std::vector<FrameWire>& wires,
                 const PinPoints& pins) {
  const auto it = pins.find(p);
  if (it == pins.end() || on_other_wire(p, i, wires)) return {};
  return {it->second.second, it->second.first};
}


void widen(std::optional<GridBox>& box, const GridBox& b) noexcept {
  if (!box) {
    box = b;
    return;
  }
  if (b.min.x < box->min.x) box->min.x = b.min.x;
  if (b.min.y < box->min.y) box->min.y = b.min.y;
  if (b.max.x > box->max.x) box->max.x = b.max.x;
  if (b.max.y > box->max.y) box->max.y = b.max.y;
}

GridBox shifted(const GridBox& b, double dx, double dy) noexcept {
  return {{b.min.x + dx, b.min.y + dy}, {b.max.x + dx, b.max.y + dy}};
}

// The design's orientation when it styles the part, else the layout's.
Orientation styled(const ModelPart& p, bool mirrored, std::uint8_t turns) noexcept {
  if (p.rotate_given == 2) return {mirrored, std::uint8_t(turns % 4)};
  return {p.mirror, std::uint8_t((p.rotate_given == 1 ? p.turns : turns) % 4)};
}

GridBox symbol_outline(const std::vector<ModelPart>& parts, std::size_t p,
                       const SymbolPlacement& q) {
  return shifted(symbol_box(parts, p, {q.mirrored, std::uint8_t(q.turns % 4)}, q.text_side), q.x,
                 q.y);
}

bool any_overlap(const std::vector<GridBox>& outlines, GridXY at,
                 const std::vector<GridBox>& obstacles) noexcept {
  for (const GridBox& o : outlines) {
    const GridBox m = shifted(o, at.x, at.y);
    for (const GridBox& b : obstacles)
      if (outlines_overlap(m, b)) return true;
  }
  return false;
}

}  // namespace

PlacedFrame translate_frame(PlacedFrame frame, std::int32_t dx, std::int32_t dy) {
  frame.origin = moved(frame.origin, dx, dy);
  frame.rect = {{frame.rect.min.x + double(dx), frame.rect.min.y + double(dy)},
                {frame.rect.max.x + double(dx), frame.rect.max.y + double(dy)}};
  for (auto& [part, p] : frame.placements) {
    p.x = wrap_add(p.x, dx);
    p.y = wrap_add(p.y, dy);
  }
  for (PlacedLabel& l : frame.labels) l.at = moved(l.at, dx, dy);
  for (FrameWire& w : frame.wires)
    for (GridXY& p : w.points) p = moved(p, dx, dy);
  for (FrameJunction& j : frame.junctions) {
    j.x = wrap_add(j.x, dx);
    j.y = wrap_add(j.y, dy);
  }
  return frame;
}

bool outlines_overlap(const GridBox& a, const GridBox& b) noexcept {
  return b.min.x < a.max.x - EPS && b.min.y < a.max.y - EPS && b.max.x - EPS > a.min.x &&
         b.max.y - EPS > a.min.y;
}

bool outline_inside(const GridBox& a, const GridBox& room) noexcept {
  return room.min.x - EPS <= a.min.x && room.min.y - EPS <= a.min.y &&
         a.max.x <= room.max.x + EPS && a.max.y <= room.max.y + EPS;
}

std::optional<GridXY> first_free_in_rings(GridXY start, const std::vector<GridBox>& outlines,
                                          const std::vector<GridBox>& obstacles,
                                          const std::optional<GridBox>& room,
                                          std::int32_t last_radius) {
  for (std::int32_t r = 1; r <= last_radius; ++r) {
    for (const GridXY& d : ring_offsets(r)) {
      const GridXY p = moved(start, d.x, d.y);
      bool ok = true;
      for (const GridBox& o : outlines) {
        const GridBox at{{o.min.x + p.x, o.min.y + p.y}, {o.max.x + p.x, o.max.y + p.y}};
        if (room && !outline_inside(at, *room)) ok = false;
        for (std::size_t k = 0; ok && k < obstacles.size(); ++k)
          if (outlines_overlap(at, obstacles[k])) ok = false;
        if (!ok) break;
      }
      if (ok) return p;
    }
  }
  return std::nullopt;
}

bool doubles_back(std::size_t i, const std::vector<FrameWire>& wires, const PinPoints& pins) {
  if (i >= wires.size()) fault("wire index");
  const auto& pts = wires[i].points;
  if (pts.size() < 2) return false;
  const EndKind start = end_kind(pts.front(), i, wires, pins);
  const EndKind end = end_kind(pts.back(), i, wires, pins);
  if (start.side && end.side && pts.size() == 4 && start.part == end.part &&
      *start.side == *end.side)
    return false;

  struct Run {
    PinSide side;
    bool real;
  };
  std::vector<Run> runs;
  if (start.side) runs.push_back({*start.side, false});
  for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
    const std::int64_t dx = std::int64_t(pts[k + 1].x) - pts[k].x;
    const std::int64_t dy = std::int64_t(pts[k + 1].y) - pts[k].y;
    std::optional<PinSide> s;
    if (dx > 0 && dy == 0) s = PinSide::right;
    else if (dx == 0 && dy > 0) s = PinSide::bottom;
    else if (dx < 0 && dy == 0) s = PinSide::left;
    else if (dx == 0 && dy < 0) s = PinSide::top;
    if (!s) continue;
    if (!runs.empty() && runs.back().side == *s)
      runs.back().real = true;
    else
      runs.push_back({*s, true});
  }
  if (end.side) {
    const PinSide t = opposite(*end.side);
    if (runs.empty() || runs.back().side != t) runs.push_back({t, false});
  }
  for (std::size_t k = 0; k + 2 < runs.size(); ++k) {
    const Run& a = runs[k];
    const Run& b = runs[k + 1];
    const Run& c = runs[k + 2];
    if (c.side == opposite(a.side) && b.real && (a.real || c.real)) return true;
  }
  return false;
}

PlacedFrame place_frame(const SchematicModel& model, std::size_t group, const FramedGroup& framed,
                        GridXY origin, std::size_t sheet, const GridBox& slot) {
  if (group >= model.groups.size()) fault("index out of bounds");
  const PartGroup& g = model.groups[group];
  const bool block = g.kind == FrameKind::block;
  const GroupLayout& layout = framed.placement;
  const std::vector<ModelPart>& parts = model.parts;
  const GridXY base = moved(origin, framed.content_offset.x, framed.content_offset.y);
  auto asked = [&](std::size_t p) -> GridXY {
    const GridPos& at = *parts[p].at;
    return block ? moved(origin, at.x, at.y) : GridXY{at.x, at.y};
  };

  // Stage 1: members where the layout or the design puts them.
  Placements placements;
  std::map<std::size_t, GridXY> shifts;
  std::vector<std::size_t> leftover;
  for (std::size_t p : g.parts) {
    if (p >= parts.size()) fault("index out of bounds");
    const auto it = layout.positions.find(p);
    if (it == layout.positions.end()) {
      leftover.push_back(p);
      continue;
    }
    const SymbolPlacement& q = it->second;
    const GridXY c = moved(base, q.x, q.y);
    GridXY final_at = c;
    if (parts[p].at) {
      final_at = asked(p);
    } else if (const auto lead = layout.hub_of.find(p);
               lead != layout.hub_of.end() && lead->second != p) {
      const std::size_t l = lead->second;
      if (l >= parts.size()) fault("index out of bounds");
      const auto lq = layout.positions.find(l);
      if (parts[l].at && lq != layout.positions.end()) {
        const GridXY lc = moved(base, lq->second.x, lq->second.y);
        const GridXY la = asked(l);
        final_at = moved(c, wrap_add(la.x, -lc.x), wrap_add(la.y, -lc.y));
      }
    }
    shifts[p] = {wrap_add(final_at.x, -c.x), wrap_add(final_at.y, -c.y)};
    const Orientation o = styled(parts[p], q.mirrored, q.turns);
    placements[p] = SymbolPlacement{final_at.x, final_at.y, o.mirrored, o.turns, q.text_side,
                                    parts[p].at.has_value()};
  }

  // Stage 2: the labels with their parts.
  std::vector<PlacedLabel> labels;
  labels.reserve(layout.attachments.size());
  for (const PlacedLabel& l : layout.attachments) {
    PlacedLabel m = l;
    m.at = moved(l.at, base.x, base.y);
    if (l.pin) {
      if (const auto s = shifts.find(l.pin->part); s != shifts.end())
        m.at = moved(m.at, s->second.x, s->second.y);
    }
    labels.push_back(m);
  }
  const std::vector<LabelGroup>& brackets = layout.label_groups;
  auto label_outline = [&](const PlacedLabel& l) {
    return label_extent(model.nets, l, brackets);
  };
  auto anchored_to = [](const PlacedLabel& l, std::size_t p) { return l.pin && l.pin->part == p; };

  // Stage 3: room around the parts that moved.
  std::vector<GridBox> obstacles;
  for (const auto& [p, q] : placements) {
    const GridXY s = shifts.at(p);
    if (s.x == 0 && s.y == 0) continue;
    obstacles.push_back(symbol_outline(parts, p, q));
    for (const PlacedLabel& l : labels)
      if (anchored_to(l, p)) obstacles.push_back(label_outline(l));
  }
  if (!obstacles.empty()) {
    GridBox room;
    const GridPoint a{slot.min.x + 2, slot.min.y + 5};
    const GridPoint b{slot.max.x - 2, slot.max.y - 2};
    room.min = {b.x < a.x ? b.x : a.x, b.y < a.y ? b.y : a.y};
    room.max = {b.x < a.x ? a.x : b.x, b.y < a.y ? a.y : b.y};
    std::vector<std::size_t> free_parts;
    for (const auto& [p, q] : placements) {
      const auto s = shifts.find(p);
      if (s == shifts.end()) fault("no entry found for key");
      if (!q.positioned && s->second.x == 0 && s->second.y == 0) free_parts.push_back(p);
    }
    for (std::size_t p : free_parts) {
      SymbolPlacement& q = placements.at(p);
      const GridXY at{q.x, q.y};
      std::vector<GridBox> outlines{
          symbol_box(parts, p, {q.mirrored, std::uint8_t(q.turns % 4)}, q.text_side)};
      for (const PlacedLabel& l : labels)
        if (anchored_to(l, p)) outlines.push_back(shifted(label_outline(l), -double(at.x), -double(at.y)));
      if (!any_overlap(outlines, at, obstacles)) continue;
      std::vector<GridBox> others;
      for (const auto& [o, oq] : placements)
        if (o != p) others.push_back(symbol_outline(parts, o, oq));
      for (const PlacedLabel& l : labels)
        if (!anchored_to(l, p)) others.push_back(label_outline(l));
      std::optional<GridXY> to = first_free_in_rings(at, outlines, others, room, 40);
      if (!to) {
        if (!any_overlap(outlines, at, others)) continue;
        to = first_free_in_rings(at, outlines, others, std::nullopt, 40);
      }
      if (!to) {
        // No room nearby: below everything drawn so far, left-aligned with it,
        // rather than on top of another symbol.
        std::optional<GridBox> drawn;
        for (const GridBox& o : others) widen(drawn, o);
        std::optional<GridBox> own;
        for (const GridBox& o : outlines) widen(own, o);
        if (!drawn) continue;
        to = GridXY{saturate(std::ceil(drawn->min.x)),
                    saturate(std::ceil(drawn->max.y - own->min.y + 2))};
      }
      const std::int32_t dx = wrap_add(to->x, -at.x);
      const std::int32_t dy = wrap_add(to->y, -at.y);
      q.x = to->x;
      q.y = to->y;
      for (PlacedLabel& l : labels)
        if (anchored_to(l, p)) l.at = moved(l.at, dx, dy);
    }
  }

  // Stage 4: the members the layout left out, below what is placed.
  for (std::size_t p : leftover) {
    const Orientation o = styled(parts[p], false, 0);
    const GridBox b = symbol_box(parts, p, o, TextSide::split);
    GridXY at;
    if (parts[p].at) {
      at = asked(p);
    } else {
      const std::optional<GridBox> placed = placements_box(parts, placements);
      const GridXY fallback =
          placed ? GridXY{saturate(std::ceil(placed->min.x)),
                          saturate(std::ceil(placed->max.y - b.min.y + 2))}
                 : GridXY{origin.x, saturate(std::ceil(double(origin.y) - b.min.y + 2))};
      at = fallback;
      const std::vector<GridBox> boxes = placed_symbol_boxes(parts, placements);
      if (!boxes.empty() && any_overlap({b}, fallback, boxes)) {
        if (const auto to = first_free_in_rings(fallback, {b}, boxes, std::nullopt, 60)) at = *to;
      }
    }
    placements[p] = SymbolPlacement{at.x, at.y, o.mirrored, o.turns, TextSide::split,
                                    parts[p].at.has_value()};
  }

  // Stages 5 and 6: the wiring, tried again without the terminals whose
  // wires double back, at most eight times.
  std::optional<GridBox> area = placements_box(parts, placements);
  if (!area) area = GridBox{{double(origin.x), double(origin.y)}, {origin.x + 4.0, origin.y + 4.0}};
  for (const PlacedLabel& l : labels) widen(area, label_outline(l));
  std::set<UnwiredTerminal> unwired;
  FrameWiring wiring;
  for (int attempt = 0;; ++attempt) {
    wiring = wire_frame(model, group, layout, placements, labels, *area, unwired);
    std::vector<UnwiredTerminal> added;
    for (const WireTag& t : doubled_back_terminals(wiring.grid.wires, wiring.grid.wire_tags, parts,
                                                   wiring.grid.placements)) {
      const UnwiredTerminal u{t.net, t.piece, t.x, t.y};
      if (!unwired.count(u) && std::find(added.begin(), added.end(), u) == added.end())
        added.push_back(u);
    }
    if (added.empty() || attempt >= 7) break;
    unwired.insert(added.begin(), added.end());
  }
  RouteGrid& drawn = wiring.grid;

  // Stage 7: the rectangle around what is drawn.
  std::optional<GridBox> content;
  for (const auto& [p, q] : drawn.placements) widen(content, symbol_outline(parts, p, q));
  for (const PlacedLabel& l : drawn.labels) {
    const GridBox b = label_extent(model.nets, l, drawn.brackets);
    widen(content, {{b.min.x - 0.3, b.min.y - 0.3}, {b.max.x + 0.3, b.max.y + 0.3}});
  }
  for (const FrameWire& w : drawn.wires)
    for (const GridXY& p : w.points)
      widen(content, {{double(p.x), double(p.y)}, {double(p.x), double(p.y)}});
  const double ox = origin.x, oy = origin.y;
  const GridBox box = content ? *content : GridBox{{ox, oy}, {ox + 4, oy + 4}};
  const double x0 = std::floor(box.min.x - ox - 2);
  const double y0 = std::floor(box.min.y - oy - 5);
  const double x1 = std::ceil(box.max.x - ox + 2);
  const double y1 = std::ceil(box.max.y - oy + 2);
  std::optional<GridBox> rect;
  widen(rect, {{std::min(x0, 0.0), std::min(y0, 0.0)}, {std::min(x0, 0.0), std::min(y0, 0.0)}});
  widen(rect, {{x1, y1}, {x1, y1}});
  widen(rect, framed.rect);

  // Stage 8: the frame as drawn.
  PlacedFrame out;
  out.labels = std::move(drawn.labels);
  out.wires = std::move(drawn.wires);
  out.junctions = std::move(wiring.junctions);
  out.no_connect_pins = std::move(wiring.no_connect_pins);
  out.brackets = std::move(drawn.brackets);
  out.notes = std::move(drawn.notes);
  out.group = group;
  out.sheet = sheet;
  out.origin = origin;
  out.rect = shifted(*rect, ox, oy);
  out.placements = std::move(drawn.placements);
  out.positioned = framed.positioned;
  return out;
}

std::vector<WireTag> doubled_back_terminals(const std::vector<FrameWire>& wires,
                                            const std::vector<std::optional<WireTag>>& tags,
                                            const std::vector<ModelPart>& parts,
                                            const Placements& placements) {
  const PinPoints pins = pin_points_map(parts, placements);
  std::vector<WireTag> out;
  for (std::size_t i = 0; i < wires.size() && i < tags.size(); ++i) {
    if (!tags[i] || wires[i].points.size() < 2) continue;
    if (doubles_back(i, wires, pins)) out.push_back(*tags[i]);
  }
  return out;
}

}  // namespace kv_schematic
