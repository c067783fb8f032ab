// The lint family of the rule check: board-level mistakes a netlist check
// cannot see (LEDs, TVS and ESD parts, USB, polarized capacitors, flyback
// diodes, reverse polarity, back-feed, exposed pads), sixteen rules run in a
// fixed order, each over the whole design.
//
//   check_lint(context, findings);  // also marks the exposed pads it reports
#pragma once

#include <string_view>

#include "kv-circuit/erc/mod.hpp"

namespace kv_circuit {

// The text, cut into runs of the letters A to Z after upper-casing, holds a
// run naming a coil-driven load ("FAN", "PUMP", "COIL", "MOTOR", "VALVE",
// "MAGNET", "SOLENOID").
bool names_inductive_load(std::string_view text);

}  // namespace kv_circuit
