// The design-rule check's controlled-impedance family: each net class with an
// impedance target, measured on every copper layer its tracks use; more than 10%
// off the target is a finding that proposes a geometry meeting it.
#pragma once

#include "kv-board/drc.hpp"

namespace kv_board {

// Never fails: a layer the model can't measure is skipped.
void drc_impedance(const DrcContext& context, FindingList& findings);

}  // namespace kv_board
