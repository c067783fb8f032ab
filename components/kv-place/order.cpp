#include "kv-place/order.hpp"

#include <algorithm>
#include <compare>

namespace kv_place {

bool total_less(double a, double b) { return std::strong_order(a, b) < 0; }

void unit_name_order(const PlaceModel& model, std::span<const PlaceUnit> units,
                     std::vector<std::size_t>& indices) {
  const auto key = [&](std::size_t u) -> const PlacePart* {
    return units[u].members.empty() ? nullptr : &model.parts[units[u].members.front().part];
  };
  std::ranges::stable_sort(indices, [&](std::size_t a, std::size_t b) {
    const PlacePart* pa = key(a);
    const PlacePart* pb = key(b);
    if (!pa || !pb) return pa && !pb;
    const bool ka = pa->part_class != PartClass::MountingHole;
    const bool kb = pb->part_class != PartClass::MountingHole;
    if (ka != kb) return !ka;
    return pa->name < pb->name;
  });
}

void edge_claim_order(std::vector<EdgeClaim>& claims) {
  std::ranges::stable_sort(claims, [](const EdgeClaim& a, const EdgeClaim& b) {
    if (total_less(b.margin, a.margin)) return true;
    if (total_less(a.margin, b.margin)) return false;
    return a.unit < b.unit;
  });
}

void bisection_order(std::span<BisectionItem> items, const Box& region) {
  const bool along_y = region.height() > region.width();
  std::ranges::stable_sort(items, [&](const BisectionItem& a, const BisectionItem& b) {
    const double ka = along_y ? a.y : a.x;
    const double kb = along_y ? b.y : b.x;
    if (total_less(ka, kb)) return true;
    if (total_less(kb, ka)) return false;
    return a.id < b.id;
  });
}

void channel_order(std::vector<PinWindow>& windows) {
  std::ranges::stable_sort(windows, [](const PinWindow& a, const PinWindow& b) {
    if (a.side != b.side) return a.side < b.side;
    return total_less(a.lo, b.lo);
  });
}

void cluster_depth_order(std::span<const std::size_t> depth, std::vector<std::size_t>& parts) {
  std::ranges::stable_sort(parts, [&](std::size_t a, std::size_t b) { return depth[b] < depth[a]; });
}

void row_axis_order(std::span<const double> coordinate, std::vector<std::size_t>& indices) {
  std::ranges::stable_sort(indices, [&](std::size_t a, std::size_t b) {
    if (total_less(coordinate[a], coordinate[b])) return true;
    if (total_less(coordinate[b], coordinate[a])) return false;
    return a < b;
  });
}

std::vector<std::size_t> one_part_per_unit(std::span<const std::size_t> parts,
                                           std::span<const std::optional<std::size_t>> unit_of_part) {
  std::vector<std::size_t> out;
  std::vector<std::optional<std::size_t>> seen;
  for (std::size_t p : parts) {
    const std::optional<std::size_t> u = unit_of_part[p];
    if (!u || std::ranges::find(seen, u) == seen.end()) out.push_back(p);
    seen.push_back(u);
  }
  return out;
}

std::vector<std::size_t> shared_signal_nets(const PlaceModel& model, std::size_t part, std::size_t c) {
  std::vector<std::size_t> out;
  const PlacePart& other = model.parts[c];
  for (const std::optional<std::size_t>& net : model.parts[part].pad_nets) {
    if (!net || model.nets[*net].kind != NetKind::Signal) continue;
    if (std::ranges::find(other.pad_nets, net) != other.pad_nets.end()) out.push_back(*net);
  }
  return out;
}

std::size_t shared_signal_net_count(const PlaceModel& model, std::size_t part, std::size_t c) {
  std::vector<std::size_t> nets = shared_signal_nets(model, part, c);
  std::ranges::sort(nets);
  return static_cast<std::size_t>(std::unique(nets.begin(), nets.end()) - nets.begin());
}

void fewest_candidates_first(std::span<const std::size_t> counts, std::vector<std::size_t>& signals) {
  std::ranges::stable_sort(signals, [&](std::size_t a, std::size_t b) {
    if (counts[a] != counts[b]) return counts[a] < counts[b];
    return a < b;
  });
}

void cheapest_candidate_first(std::span<const double> costs, std::vector<std::size_t>& candidates) {
  std::ranges::stable_sort(candidates, [&](std::size_t a, std::size_t b) {
    const auto o = std::strong_order(costs[a], costs[b]);
    if (o != 0) return o < 0;
    return a < b;
  });
}

void largest_unit_first(std::span<const PlaceUnit> units, std::vector<std::size_t>& indices) {
  std::ranges::stable_sort(indices, [&](std::size_t a, std::size_t b) {
    const auto o = std::strong_order(units[b].area, units[a].area);
    if (o != 0) return o < 0;
    return a < b;
  });
}

std::vector<std::size_t> second_pass_order(std::span<const std::size_t> p, std::span<const std::size_t> q,
                                           std::span<const std::size_t> r) {
  std::vector<std::size_t> out(p.begin(), p.end());
  out.insert(out.end(), q.begin(), q.end());
  for (std::size_t x : r)
    if (std::ranges::find(q, x) == q.end()) out.push_back(x);
  return out;
}

}  // namespace kv_place
