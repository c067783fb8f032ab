#include "kv-schematic/placing.hpp"

#include <algorithm>
#include <cstdlib>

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
