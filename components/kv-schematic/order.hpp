// The orderings of the generator, in one place: names compare as bytes (a
// prefix first), sorts are stable, and no key is a float.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// A part that may stand next to an anchor: the side chosen for it (none
// when no rule gave one), whether a rule of its own connection decided it,
// and a count carried along.
struct PlacementCandidate {
  std::size_t part = 0;
  std::optional<PinSide> side;
  bool linked = false;
  std::size_t count = 0;
  friend bool operator==(const PlacementCandidate&, const PlacementCandidate&) = default;
};
// Candidates with a side first, then the linked ones, then input order.
void order_candidates(std::vector<PlacementCandidate>& list, const std::vector<ModelPart>& parts);

// Pin indices facing `side` along that side under the orientation: right by
// (Y, X), bottom by (X, Y), left by (Y, -X), top by (X, -Y).
void order_pins_along_side(std::vector<std::size_t>& pins, const SymbolInstance& symbol,
                           Orientation o, PinSide side);

// Junction cells by x, then y, each once.
void order_junction_cells(std::vector<GridXY>& points);

struct PartGroup;

// Group indices for bridging: rank descending, then first part descending.
void order_groups_for_bridging(std::vector<std::size_t>& list,
                               const std::vector<PartGroup>& groups);
// Group indices for packing: with `positioned_first`, the groups the design
// positions (`positioned`, per group) first; then rank and first part ascending.
void order_groups_for_sheets(std::vector<std::size_t>& list, const std::vector<PartGroup>& groups,
                             bool positioned_first, const std::vector<bool>& positioned);
// Indexes into a net's pin points, by wrapping Manhattan distance to the
// joining point, then index.
void order_tree_pins(std::vector<std::size_t>& list, const std::vector<GridXY>& points,
                     GridXY joining);
// Offsets of one square ring by |dx| + |dy|, dy, dx, each once; and the ring
// of radius r built that way.
void order_ring_offsets(std::vector<GridXY>& offsets);
std::vector<GridXY> ring_offsets(std::int32_t r);
// Points of one diamond ring row by row (y, then x), each once; and the ring
// of Manhattan radius r around a point built that way.
void order_rows_first(std::vector<GridXY>& points);
std::vector<GridXY> diamond_ring(GridXY center, std::int32_t r);
// Wire exits: the horizontal ones first, each kind in listed order.
void order_exits(std::vector<Terminal>& exits);

// A frame's pins of one net and group, with the width plus height of their box.
struct PinGroupSpan {
  std::size_t net = 0;
  std::uint32_t group_number = 0;
  std::int32_t spread = 0;
  friend bool operator==(const PinGroupSpan&, const PinGroupSpan&) = default;
};
// By spread, then net name (bytes), then group number.
void order_connections(std::vector<PinGroupSpan>& groups, const std::vector<ModelNet>& nets);
// By net name, then x, then y; a repeat of the same net and point dropped.
void order_junctions(std::vector<FrameJunction>& junctions, const std::vector<ModelNet>& nets);

// The document's net records by name, bytes compared.
template <class EmittedNet>
void order_emitted_nets(std::vector<EmittedNet>& nets) {
  std::stable_sort(nets.begin(), nets.end(),
                   [](const EmittedNet& a, const EmittedNet& b) { return a.name < b.name; });
}

}  // namespace kv_schematic
