// Existing copper that a new route makes redundant: the simple chain of the net's unlocked
// tracks, through vias, that already joins the route's two end items without a branch.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kv-interactive/session.hpp"

namespace kv_interactive {

struct RedundantChain {
  std::vector<std::uint32_t> tracks;  // walk order from the start item
  std::vector<std::uint32_t> vias;    // passed between them, in walk order
  bool operator==(const RedundantChain&) const = default;
};

// Whether a route end covers the point on the layer (a track never does).
bool item_covers_point(const BuiltBoard& board, ItemRef item, Point at, CopperCode layer);

// The chain from `start` to `end`; empty when either is a track, both are one item, or no
// walk reaches the end.
RedundantChain find_redundant_tracks(const BuiltBoard& board, std::uint32_t net,
                                     const MovedItems& moved, ItemRef start, ItemRef end);

}  // namespace kv_interactive
