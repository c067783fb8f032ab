#include "kv-schematic/framing.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "kv-schematic/frame.hpp"
#include "kv-schematic/place.hpp"

namespace kv_schematic {

namespace {



GridXY minus(GridXY a, GridXY b) noexcept {
  return {saturate(std::int64_t(a.x) - b.x), saturate(std::int64_t(a.y) - b.y)};
}
GridXY plus(GridXY a, GridXY b) noexcept {
  return {saturate(std::int64_t(a.x) + b.x), saturate(std::int64_t(a.y) + b.y)};
}

GridXY grid_of(const GridPos& p) noexcept { return {p.x, p.y}; }

void widen(GridBox& box, const GridBox& b) noexcept {
  if (b.min.x < box.min.x) box.min.x = b.min.x;
  if (b.min.y < box.min.y) box.min.y = b.min.y;
  if (b.max.x > box.max.x) box.max.x = b.max.x;
  if (b.max.y > box.max.y) box.max.y = b.max.y;
}

// The smallest min and largest max over the boxes, NaN values passed over; a
// coordinate no box gives keeps the drawing-less default 0, 0 to 4, 4.
GridBox content_extent(const std::vector<GridBox>& boxes) noexcept {
  constexpr double inf = std::numeric_limits<double>::infinity();
  GridBox e{{inf, inf}, {-inf, -inf}};
  for (const GridBox& b : boxes) {
    if (b.min.x < e.min.x) e.min.x = b.min.x;
    if (b.min.y < e.min.y) e.min.y = b.min.y;
    if (b.max.x > e.max.x) e.max.x = b.max.x;
    if (b.max.y > e.max.y) e.max.y = b.max.y;
  }
  if (e.min.x == inf) e.min.x = 0;
  if (e.min.y == inf) e.min.y = 0;
  if (e.max.x == -inf) e.max.x = 4;
  if (e.max.y == -inf) e.max.y = 4;
  return e;
}

const SymbolPlacement& placement_of(const Placements& positions, std::size_t part) {
  const auto it = positions.find(part);
  if (it == positions.end()) fault("no entry found for key");
  return it->second;
}

// The design's target of a member: its own position, else its direct leader's
// position plus the offset it was placed at from that leader. Both relative
// to `base`.
std::optional<GridXY> member_target(const SchematicModel& model, const GroupLayout& layout,
                                    std::size_t m, const SymbolPlacement& at, GridXY base,
                                    bool& own) {
  own = false;
  if (m >= model.parts.size()) fault("part index");
  if (model.parts[m].at) {
    own = true;
    return minus(grid_of(*model.parts[m].at), base);
  }
  const auto hub = layout.hub_of.find(m);
  if (hub == layout.hub_of.end() || hub->second == m) return std::nullopt;
  const std::size_t o = hub->second;
  if (o >= model.parts.size()) fault("part index");
  if (!model.parts[o].at) return std::nullopt;
  const auto op = layout.positions.find(o);
  if (op == layout.positions.end()) return std::nullopt;
  const GridXY rel = minus({at.x, at.y}, {op->second.x, op->second.y});
  return minus(plus(grid_of(*model.parts[o].at), rel), base);
}

// The box of the parts at the given positions with the labels hanging on them.
GridBox moved_parts_box(const SchematicModel& model, const GroupLayout& layout,
                        const std::map<std::size_t, GridXY>& at, GridBox start) {
  GridBox box = asked_placements_box(model.parts, at, layout.positions, start);
  for (const PlacedLabel& l : layout.attachments) {
    if (!l.pin) continue;
    const auto it = at.find(l.pin->part);
    if (it == at.end()) continue;
    // Labels stand in layout coordinates: they move as their part moves.
    const SymbolPlacement& from = placement_of(layout.positions, it->first);
    widen(box, moved_box(label_extent(model.nets, l, layout.label_groups),
                         double(it->second.x) - from.x, double(it->second.y) - from.y));
  }
  return box;
}

}  // namespace

bool is_frame_terminal(const std::vector<ModelNet>& nets, const PlacedLabel& label,
                       const std::vector<std::size_t>& shared_count) {
  if (label.net >= nets.size()) fault("net index");
  if (label.form != LabelForm::flag) return false;
  const ModelNet& n = nets[label.net];
  return n.draw_chosen && n.drawn == NetDrawing::wire && n.kind == kv_circuit::NetKind::signal &&
         label.net < shared_count.size() && shared_count[label.net] == 1;
}

std::vector<FrameTerminal> frame_terminals(const std::vector<ModelNet>& nets,
                                           const GroupLayout& layout, GridXY offset) {
  std::vector<std::size_t> shared(nets.size(), 0);
  for (const PlacedLabel& l : layout.attachments) {
    if (l.net >= nets.size()) fault("net index");
    if (l.form == LabelForm::flag) ++shared[l.net];
  }
  std::vector<FrameTerminal> out;
  for (const PlacedLabel& l : layout.attachments) {
    if (!is_frame_terminal(nets, l, shared)) continue;
    const GridXY at = plus(l.at, offset);
    out.push_back({l.net, at.x, at.y, l.direction});
  }
  return out;
}

FramedGroup frame_group(const SchematicModel& model, std::size_t group, GroupLayout layout) {
  if (group >= model.groups.size()) fault("group index");
  const PartGroup& g = model.groups[group];
  FramedGroup out;

  GridBox extent = content_extent(layout.boxes);
  std::optional<GridXY> anchor_at;
  if (g.anchor && !layout.positions.empty()) {
    if (const auto it = layout.positions.find(*g.anchor); it != layout.positions.end())
      anchor_at = GridXY{it->second.x, it->second.y};
  }
  if (g.anchor && *g.anchor >= model.parts.size()) fault("part index");
  const std::optional<GridPos>& anchor_pos =
      g.anchor ? model.parts[*g.anchor].at : std::optional<GridPos>{};

  GridXY offset{saturate(std::int64_t(2) - saturate(std::floor(extent.min.x))),
                saturate(std::int64_t(5) - saturate(std::floor(extent.min.y)))};
  std::optional<GridXY> base;  // set where design positions move members in the frame
  if (g.kind == FrameKind::block) {
    if (anchor_at && anchor_pos) offset = minus(grid_of(*anchor_pos), *anchor_at);
    out.positioned = g.at.has_value();
    if (g.at) out.position = grid_of(*g.at);
    base = GridXY{0, 0};
  } else if (anchor_at && anchor_pos) {
    out.positioned = true;
    out.position = minus(grid_of(*anchor_pos), plus(*anchor_at, offset));
    base = out.position;
  }
  extent = moved_box(extent, offset.x, offset.y);

  if (base) {
    // Parts the design moves inside the frame widen it where they land.
    std::map<std::size_t, GridXY> moved;
    for (std::size_t m : g.parts) {
      const auto it = layout.positions.find(m);
      if (it == layout.positions.end()) continue;
      bool own = false;
      const auto target = member_target(model, layout, m, it->second, *base, own);
      if (!target) continue;
      const GridXY here = plus({it->second.x, it->second.y}, offset);
      if (*target != here) moved[m] = *target;
    }
    if (!moved.empty()) extent = moved_parts_box(model, layout, moved, extent);
    out.placement_kind = PlacementKind::no_box;
  } else if (!layout.positions.empty()) {
    // The parts the design pins give the box the packer anchors the frame to.
    std::map<std::size_t, GridXY> targets;
    bool some_own = false;
    bool anchor_set = false;
    for (std::size_t m : g.parts) {
      const auto it = layout.positions.find(m);
      if (it == layout.positions.end()) continue;
      bool own = false;
      const auto target = member_target(model, layout, m, it->second, {0, 0}, own);
      if (!target) continue;
      if (own && !anchor_set) {
        out.pinned_anchor = minus(*target, plus({it->second.x, it->second.y}, offset));
        anchor_set = true;
      }
      some_own = some_own || own;
      targets[m] = *target;
    }
    if (!targets.empty() && some_own) {
      out.placement_kind = targets.size() == layout.positions.size() ? PlacementKind::all_pinned
                                                                     : PlacementKind::some_pinned;
      // An empty (inverted) start: the union of the targeted boxes alone.
      constexpr double inf = std::numeric_limits<double>::infinity();
      const GridBox start{{inf, inf}, {-inf, -inf}};
      out.reference_rect = moved_parts_box(model, layout, targets, start);
    } else {
      out.pinned_anchor = {};
    }
  }

  out.terminals = frame_terminals(model.nets, layout, offset);
  out.content_offset = offset;

  const double w = frame_title_width(g);
  const double left = std::floor(extent.min.x - 2);
  const double top = std::floor(extent.min.y - 5);
  const double right = std::ceil(extent.max.x + 2);
  const double bottom = std::ceil(extent.max.y + 2);
  const GridPoint c1{0 < left ? 0.0 : left, 0 < top ? 0.0 : top};
  const GridPoint c2{right, bottom};
  GridBox rect;
  rect.min.x = c2.x < c1.x ? c2.x : c1.x;
  rect.max.x = c2.x < c1.x ? c1.x : c2.x;
  rect.min.y = c2.y < c1.y ? c2.y : c1.y;
  rect.max.y = c2.y < c1.y ? c1.y : c2.y;
  const double heading = std::ceil(rect.min.x + w);
  if (heading > rect.max.x) rect.max.x = heading;
  out.rect = rect;
  out.placement = std::move(layout);
  return out;
}

}  // namespace kv_schematic
