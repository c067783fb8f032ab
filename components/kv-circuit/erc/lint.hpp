// The lint family of the rule check: board-level mistakes a netlist check
// cannot see (LEDs, TVS and ESD parts, USB, polarized capacitors, flyback
// diodes, reverse polarity, back-feed, exposed pads), sixteen rules run in a
// fixed order, each over the whole design.
//
//   check_lint(context, findings);  // also marks the exposed pads it reports
#pragma once

#include <memory>
#include <string_view>

#include "kv-circuit/erc/mod.hpp"

namespace kv_circuit {

// check_lint in four steps: the first (LEDs, TVS, connector ESD) and middle (USB, contacts,
// capacitor polarity, flyback) rules read no register and no other family's findings; the last but
// one (reverse polarity, back-feed) look for the protection's findings; the last (exposed pads)
// reads the pins the other families reported. The first step's tables serve the others.
struct LintTables;
std::shared_ptr<const LintTables> check_lint_first(const ErcContext& context, Findings& findings);
void check_lint_middle(const ErcContext& context, const LintTables& tables, Findings& findings);
void check_lint_late(const ErcContext& context, const LintTables& tables, Findings& findings);
void check_lint_last(const ErcContext& context, const LintTables& tables, Findings& findings);

// The text, cut into runs of the letters A to Z after upper-casing, holds a
// run naming a coil-driven load ("FAN", "PUMP", "COIL", "MOTOR", "VALVE",
// "MAGNET", "SOLENOID").
bool names_inductive_load(std::string_view text);

}  // namespace kv_circuit
