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

}  // namespace kv_schematic
