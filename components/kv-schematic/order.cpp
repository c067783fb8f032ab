#include "kv-schematic/order.hpp"

#include <algorithm>
#include <tuple>

namespace kv_schematic {

void order_group_pairs(std::vector<GroupPair>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const GroupPair& a, const GroupPair& b) {
    return std::tuple(a.both_central, b.count, a.i, a.j) <
           std::tuple(b.both_central, a.count, b.i, b.j);
  });
}

void order_junction_cells(std::vector<GridXY>& points) {
  std::stable_sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
}

}  // namespace kv_schematic
