// The orderings of the generator, in one place: names compare as bytes (a
// prefix first), sorts are stable, and no key is a float.
#pragma once

#include <cstddef>
#include <vector>

#include "kv-schematic/records.hpp"

namespace kv_schematic {

// A pair of loose positions that share signal nets, with how many they share.
struct GroupPair {
  std::size_t i = 0;
  std::size_t j = 0;
  std::size_t count = 0;
  bool both_central = false;
  friend bool operator==(const GroupPair&, const GroupPair&) = default;
};

// Pairs with a part that is not central first, then by count descending, then
// by i, then by j.
void order_group_pairs(std::vector<GroupPair>& pairs);

// Junction cells by x, then y, each once.
void order_junction_cells(std::vector<GridXY>& points);

}  // namespace kv_schematic
