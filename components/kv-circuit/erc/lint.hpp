// The lint family of the rule check: board-level mistakes a netlist check
// cannot see (LEDs, TVS and ESD parts, USB, polarized capacitors, flyback
// diodes, reverse polarity, back-feed, exposed pads).
//
//   check_lint(context, findings);
#pragma once

#include "kv-circuit/erc/mod.hpp"

namespace kv_circuit {}  // namespace kv_circuit
