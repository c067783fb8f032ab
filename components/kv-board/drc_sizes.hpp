// The design-rule check's size family: track widths, via holes, pads and rings,
// the rings of plated pad holes, pad holes and slots, holes the process mills,
// and surface-mount and ball-grid pads, each against the process's minimum and
// recommended rules, with the source the process cites and, where the fix is
// mechanical, a change record.
#pragma once

#include <expected>

#include "kv-board/drc.hpp"

namespace kv_board {

// Appends the findings in the order tracks, vias, pad rings, holes, pad sizes;
// reads the whole board every run and never fails.
std::expected<void, BoardError> drc_sizes(const DrcContext& context, FindingList& findings);

}  // namespace kv_board
