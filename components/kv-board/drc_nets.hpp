// The net family of the design-rule check: connections left to route, dangling tracks and
// vias, zone islands, starved thermal reliefs, acid-trap corners and differential pairs
// that are badly coupled or mismatched in length. It always looks at the whole board.
#pragma once

#include "kv-board/connectivity.hpp"
#include "kv-board/drc.hpp"

namespace kv_board {

void drc_nets(const DrcContext& context, const Connectivity& connectivity, FindingList& out);

// The two last steps, also on their own.
void drc_acid_traps(const DrcContext& context, FindingList& out);
void drc_pair_coupling(const DrcContext& context, const Connectivity& connectivity,
                       FindingList& out);

}  // namespace kv_board
