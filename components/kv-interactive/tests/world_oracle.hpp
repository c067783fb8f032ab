// A plain scan over every item of a session world, without its trees: what a collision
// query should answer, for the tests and the fuzz target to hold the world against.
#pragma once

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "kv-board/copper.hpp"
#include "kv-interactive/world.hpp"

namespace kv_interactive::testing {


inline bool oracle_same(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) {
  return a && b && *a == *b;
}

inline Coord oracle_net_clearance(const BuiltBoard& b, std::optional<std::uint32_t> x,
                           std::optional<std::uint32_t> y) {
  Coord c = b.recommended.clearance;
  for (auto n : {x, y})
    if (n) c = std::max(c, b.classes[b.nets[*n].net_class].clearance.value_or(0));
  if (x && y)
    for (const auto& barrier : b.barriers)
      if (barrier.separates(*x, *y)) c = std::max(c, barrier.gap);
  return c;
}

// The polygons beyond the board's area, kept for the last area asked about: the boolean
// difference behind them costs more than the rest of a scan, and a check asks for one
// board many times over.
inline const std::vector<kv_geom::Polygon>& oracle_surround(const BuiltBoard& board) {
  thread_local std::optional<std::pair<kv_geom::PolygonSet, std::vector<kv_geom::Polygon>>> last;
  if (!last || !(last->first == board.area)) {
    auto surround = kv_board::board_surround(board.area);
    last.emplace(board.area, surround ? surround->polygons().polygons
                                      : std::vector<kv_geom::Polygon>{});
  }
  return last->second;
}

inline std::set<std::uint32_t> oracle_items(const BuiltBoard& board, const SessionWorld& w,
                                     const WorldOverlay& overlay, std::uint32_t layer,
                                     const CollisionQuery& q, bool* edge) {
  using std::strong_ordering;
  *edge = false;
  for (const auto& p : oracle_surround(board))
    if (Stroke::gap_cmp(Stroke::polygon(p, 0), q.stroke, board.recommended.edge_clearance) ==
        strong_ordering::less)
      *edge = true;
  const bool inner = w.layers[layer] == 1 || w.layers[layer] == 2;
  const auto& r = board.recommended;
  std::set<std::uint32_t> out;
  const std::uint32_t total = w.item_count() + static_cast<std::uint32_t>(overlay.items.size());
  for (std::uint32_t i = 0; i < total; ++i) {
    if (i < w.item_count() && (w.absent[i] || overlay.hidden.contains(i))) continue;
    const WorldItem& it = w.item(i, overlay);
    if (!(it.layers >> layer & 1)) continue;
    bool hit = false;
    switch (it.clearance) {
      case ClearanceClass::Copper:
        hit = !oracle_same(it.net, q.net) &&
              Stroke::gap_cmp(it.stroke, q.stroke, oracle_net_clearance(board, q.net, it.net)) ==
                  strong_ordering::less;
        break;
      case ClearanceClass::PlainHole:
      case ClearanceClass::PlatedHole: {
        const bool pth = it.clearance == ClearanceClass::PlatedHole;
        const Coord c = pth ? (inner ? r.inner_pth_clearance.value_or(r.pth_hole_clearance)
                                     : r.pth_hole_clearance)
                            : (inner ? r.inner_hole_clearance.value_or(r.hole_clearance)
                                     : r.hole_clearance);
        hit = !(oracle_same(it.net, q.net) && it.plated) &&
              Stroke::gap_cmp(it.stroke, q.stroke, c) == strong_ordering::less;
        break;
      }
      case ClearanceClass::Keepout: {
        const auto& k = board.keepouts[it.source];
        if (!(q.is_via ? k.no_vias : k.no_tracks)) break;
        // The keep-out as a whole is touched, and this polygon is near enough to be asked.
        for (const auto& p : k.shape.polygons.polygons)
          if (Stroke::gap_cmp(Stroke::polygon(p, 0), q.stroke, 0) != strong_ordering::greater)
            hit = true;
        const I128 m = w.query_margin;
        hit = hit && kv_geom::box_gap2(it.stroke.bounds(), q.stroke.bounds()) <= m * m;
        break;
      }
    }
    if (hit) out.insert(i);
  }
  return out;
}


// The items (by the plain scan) each segment of the path comes too close to, and whether it
// comes too close to the board's edge.
inline std::set<std::uint32_t> scan_path(const BuiltBoard& board, const SessionWorld& w,
                                         const WorldOverlay& overlay, std::uint32_t layer,
                                         std::optional<std::uint32_t> net,
                                         const std::vector<Point>& p, Coord width, bool* edge) {
  std::set<std::uint32_t> out;
  *edge = false;
  for (std::size_t i = 1; i < p.size(); ++i) {
    bool e = false;
    const Stroke s =
        p[i] == p[i - 1] ? Stroke::dot(p[i], width) : Stroke::segment(p[i - 1], p[i], width);
    for (std::uint32_t hit : oracle_items(board, w, overlay, layer, {net, s, false}, &e))
      out.insert(hit);
    *edge = *edge || e;
  }
  return out;
}

// Copper the step laid down or moved that the plain scan finds too close to anything left
// in place or to each other: (item, what it hits) pairs.
inline std::vector<std::pair<std::size_t, std::uint32_t>> scan_laid_copper(
    const BuiltBoard& board, const SessionWorld& w, const std::vector<WorldItem>& items,
    const std::unordered_set<std::uint32_t>& hidden) {
  WorldOverlay overlay;
  overlay.items = items;
  overlay.hidden = hidden;
  std::vector<std::pair<std::size_t, std::uint32_t>> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const WorldItem& item = items[i];
    if (item.clearance != ClearanceClass::Copper) continue;
    for (std::uint32_t layer = 0; layer < w.layers.size() && layer < 32; ++layer) {
      if (!(item.layers >> layer & 1)) continue;
      bool edge = false;
      for (std::uint32_t hit : oracle_items(board, w, overlay, layer,
                                            {item.net, item.stroke, item.kind == ItemKind::MovedVia},
                                            &edge))
        out.emplace_back(i, hit);
    }
  }
  return out;
}

// The item indices that should sit in a layer's tree: present and on that layer.
inline std::vector<std::uint32_t> present_on(const SessionWorld& w, std::uint32_t layer) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < w.item_count(); ++i)
    if (!w.absent[i] && (w.items[i].layers >> layer & 1)) out.push_back(i);
  return out;
}

}  // namespace kv_interactive::testing
