// The orderings of the generator, in one place: names compare as bytes (a
// prefix first), sorts are stable, and no key is a float.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

struct ModelPart;
struct ModelNet;
struct SymbolInstance;

// Part indices by their place in the circuit (`index`).
void order_by_input(std::vector<std::size_t>& list, const std::vector<ModelPart>& parts);

// The unplaced parts of cluster `cluster` in laying-out order: parts with a
// signal net leaving the cluster first, then those with a power pin, then by
// pin count (descending) and input order. `cluster_of` gives each part's
// cluster.
void order_loose_parts(std::vector<std::size_t>& list, const std::vector<ModelPart>& parts,
                       const std::vector<ModelNet>& nets,
                       const std::vector<std::size_t>& cluster_of, std::size_t cluster);

// The anchor first (once), then the others by their links to it (descending)
// and input order; `links(part)` counts a part's links to the anchor.
void order_by_links(std::vector<std::size_t>& list, std::size_t anchor,
                    const std::vector<ModelPart>& parts,
                    const std::function<std::size_t(std::size_t)>& links);

// Pin indices facing `side` along that side under the orientation: right by
// (Y, X), bottom by (X, Y), left by (Y, -X), top by (X, -Y).
void order_pins_along_side(std::vector<std::size_t>& pins, const SymbolInstance& symbol,
                           Orientation o, PinSide side);

// Junction cells by x, then y, each once.
void order_junction_cells(std::vector<GridXY>& points);

}  // namespace kv_schematic
