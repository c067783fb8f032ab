#include "kv-schematic/order.hpp"

#include <algorithm>
#include <tuple>

#include "kv-schematic/model.hpp"
#include "kv-schematic/symbols.hpp"

namespace kv_schematic {

void order_group_pairs(std::vector<GroupPair>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const GroupPair& a, const GroupPair& b) {
    return std::tuple(a.both_central, b.count, a.i, a.j) <
           std::tuple(b.both_central, a.count, b.i, b.j);
  });
}

void order_by_input(std::vector<std::size_t>& list, const std::vector<ModelPart>& parts) {
  for (std::size_t p : list) {
    if (p >= parts.size()) fault("part index");
  }
  std::stable_sort(list.begin(), list.end(),
                   [&](std::size_t a, std::size_t b) { return parts[a].index < parts[b].index; });
}

void order_loose_parts(std::vector<std::size_t>& list, const std::vector<ModelPart>& parts,
                       const std::vector<ModelNet>& nets,
                       const std::vector<std::size_t>& cluster_of, std::size_t cluster) {
  struct Key {
    bool inside;
    bool no_power;
    std::size_t pins;
    std::size_t index;
  };
  std::vector<std::pair<Key, std::size_t>> keyed;
  keyed.reserve(list.size());
  for (std::size_t p : list) {
    if (p >= parts.size()) fault("part index");
    Key k{true, true, parts[p].symbol.pins.size(), parts[p].index};
    for (const auto& n : parts[p].pin_nets) {
      if (!n) continue;
      if (*n >= nets.size()) fault("net index");
      const ModelNet& net = nets[*n];
      if (net.kind == kv_circuit::NetKind::power) k.no_power = false;
      if (net.kind != kv_circuit::NetKind::signal) continue;
      for (const PinRef& m : net.members) {
        if (m.part >= cluster_of.size()) fault("part index");
        if (cluster_of[m.part] != cluster) k.inside = false;
      }
    }
    keyed.push_back({k, p});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const Key& x = a.first;
    const Key& y = b.first;
    return std::tuple(x.inside, x.no_power, y.pins, x.index) <
           std::tuple(y.inside, y.no_power, x.pins, y.index);
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) list[i] = keyed[i].second;
}

void order_by_links(std::vector<std::size_t>& list, std::size_t anchor,
                    const std::vector<ModelPart>& parts,
                    const std::function<std::size_t(std::size_t)>& links) {
  std::erase(list, anchor);
  std::vector<std::pair<std::size_t, std::size_t>> keyed;  // (links, part)
  keyed.reserve(list.size());
  for (std::size_t p : list) {
    if (p >= parts.size()) fault("part index");
    keyed.push_back({links(p), p});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return parts[a.second].index < parts[b.second].index;
  });
  list.clear();
  list.push_back(anchor);
  for (const auto& [n, p] : keyed) list.push_back(p);
}

void order_candidates(std::vector<PlacementCandidate>& list, const std::vector<ModelPart>& parts) {
  for (const PlacementCandidate& c : list)
    if (c.part >= parts.size()) fault("part index");
  std::stable_sort(list.begin(), list.end(),
                   [&](const PlacementCandidate& a, const PlacementCandidate& b) {
                     if (a.side.has_value() != b.side.has_value()) return a.side.has_value();
                     if (a.linked != b.linked) return a.linked;
                     return parts[a.part].index < parts[b.part].index;
                   });
}

void order_pins_along_side(std::vector<std::size_t>& pins, const SymbolInstance& symbol,
                           Orientation o, PinSide side) {
  std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, std::size_t>> keyed;
  keyed.reserve(pins.size());
  for (std::size_t k : pins) {
    const auto [x, y] = pin_point(symbol, o, k);
    std::pair<std::int64_t, std::int64_t> key;
    switch (side) {
      case PinSide::right:
        key = {y, x};
        break;
      case PinSide::bottom:
        key = {x, y};
        break;
      case PinSide::left:
        key = {y, -std::int64_t(x)};
        break;
      default:
        key = {x, -std::int64_t(y)};
        break;
    }
    keyed.push_back({key, k});
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) pins[i] = keyed[i].second;
}

void order_junction_cells(std::vector<GridXY>& points) {
  std::stable_sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
}

void order_groups_for_bridging(std::vector<std::size_t>& list,
                               const std::vector<PartGroup>& groups) {
  for (std::size_t g : list) {
    if (g >= groups.size()) fault("group index");
  }
  std::stable_sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) {
    return std::tuple(groups[b].order, groups[b].first) <
           std::tuple(groups[a].order, groups[a].first);
  });
}

void order_groups_for_sheets(std::vector<std::size_t>& list, const std::vector<PartGroup>& groups,
                             bool positioned_first, const std::vector<bool>& positioned) {
  for (std::size_t g : list) {
    if (g >= groups.size() || (positioned_first && g >= positioned.size())) fault("group index");
  }
  std::stable_sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) {
    const bool pa = positioned_first && positioned[a];
    const bool pb = positioned_first && positioned[b];
    return std::tuple(!pa, groups[a].order, groups[a].first) <
           std::tuple(!pb, groups[b].order, groups[b].first);
  });
}

void order_tree_pins(std::vector<std::size_t>& list, const std::vector<GridXY>& points,
                     GridXY joining) {
  // The distance wraps as 32-bit arithmetic does.
  auto distance = [&](std::size_t k) {
    if (k >= points.size()) fault("pin index");
    const std::uint32_t dx = std::uint32_t(points[k].x) - std::uint32_t(joining.x);
    const std::uint32_t dy = std::uint32_t(points[k].y) - std::uint32_t(joining.y);
    const std::uint32_t ax = std::int32_t(dx) < 0 ? 0u - dx : dx;
    const std::uint32_t ay = std::int32_t(dy) < 0 ? 0u - dy : dy;
    return std::int32_t(ax + ay);
  };
  std::vector<std::pair<std::int32_t, std::size_t>> keyed;
  keyed.reserve(list.size());
  for (std::size_t k : list) keyed.push_back({distance(k), k});
  std::stable_sort(keyed.begin(), keyed.end());
  for (std::size_t i = 0; i < keyed.size(); ++i) list[i] = keyed[i].second;
}

void order_ring_offsets(std::vector<GridXY>& offsets) {
  auto key = [](const GridXY& p) {
    return std::tuple(std::abs(std::int64_t(p.x)) + std::abs(std::int64_t(p.y)), p.y, p.x);
  };
  std::stable_sort(offsets.begin(), offsets.end(),
                   [&](const GridXY& a, const GridXY& b) { return key(a) < key(b); });
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
}

std::vector<GridXY> ring_offsets(std::int32_t r) {
  std::vector<GridXY> out;
  for (std::int32_t t = -r; t <= r; ++t) {
    out.push_back({t, -r});
    out.push_back({t, r});
    out.push_back({-r, t});
    out.push_back({r, t});
  }
  order_ring_offsets(out);
  return out;
}

void order_rows_first(std::vector<GridXY>& points) {
  std::stable_sort(points.begin(), points.end(), [](const GridXY& a, const GridXY& b) {
    return std::tuple(a.y, a.x) < std::tuple(b.y, b.x);
  });
  points.erase(std::unique(points.begin(), points.end()), points.end());
}

std::vector<GridXY> diamond_ring(GridXY center, std::int32_t r) {
  std::vector<GridXY> out;
  for (std::int32_t t = -r; t <= r; ++t) {
    const std::int32_t rest = r - (t < 0 ? -t : t);
    // Wrapping sums, as every grid point sum does.
    const auto at = [](std::int32_t a, std::int32_t b) {
      return std::int32_t(std::uint32_t(a) + std::uint32_t(b));
    };
    out.push_back({at(center.x, t), at(center.y, rest)});
    out.push_back({at(center.x, t), at(center.y, -rest)});
  }
  order_rows_first(out);
  return out;
}

void order_exits(std::vector<Terminal>& exits) {
  std::stable_sort(exits.begin(), exits.end(), [](const Terminal& a, const Terminal& b) {
    const bool va = a.side == PinSide::bottom || a.side == PinSide::top;
    const bool vb = b.side == PinSide::bottom || b.side == PinSide::top;
    return !va && vb;
  });
}

void order_connections(std::vector<PinGroupSpan>& groups, const std::vector<ModelNet>& nets) {
  for (const PinGroupSpan& g : groups) {
    if (g.net >= nets.size()) fault("net index");
  }
  std::stable_sort(groups.begin(), groups.end(), [&](const PinGroupSpan& a, const PinGroupSpan& b) {
    if (a.spread != b.spread) return a.spread < b.spread;
    const std::string& na = nets[a.net].name;
    const std::string& nb = nets[b.net].name;
    if (na != nb) return na < nb;
    return a.group_number < b.group_number;
  });
}

void order_junctions(std::vector<FrameJunction>& junctions, const std::vector<ModelNet>& nets) {
  for (const FrameJunction& j : junctions) {
    if (j.net >= nets.size()) fault("net index");
  }
  std::stable_sort(junctions.begin(), junctions.end(),
                   [&](const FrameJunction& a, const FrameJunction& b) {
                     const std::string& na = nets[a.net].name;
                     const std::string& nb = nets[b.net].name;
                     if (na != nb) return na < nb;
                     return std::tuple(a.x, a.y) < std::tuple(b.x, b.y);
                   });
  junctions.erase(std::unique(junctions.begin(), junctions.end()), junctions.end());
}

}  // namespace kv_schematic
