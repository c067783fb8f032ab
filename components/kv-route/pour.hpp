// Joining a pour net's copper islands: the island with the most pads (then the most fill
// pieces) is the root, and every other island gets a short route to the root's copper,
// each joined island becoming root copper for the next. Around signals a route may not
// take other nets' cells; across signals it may, and the next router pass makes room.
//
//   auto joined = join_pours(router, board, connectivity, fills, pour_jobs, false, {});
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "kv-board/zone_fill.hpp"
#include "kv-route/negotiate.hpp"

namespace kv_route {

// (board net, island index within the pour job's pad groups).
using PourJoins = std::set<std::pair<std::uint64_t, std::uint64_t>>;

PourJoins join_pours(Router& router, const BuiltBoard& board, const Connectivity& connectivity,
                     std::span<const kv_board::ZoneFill> fills, std::span<const NetJob> pour_jobs,
                     bool across, const PourJoins& skip);

}  // namespace kv_route
