// The electrical rule check: every check family over one prepared context, in
// a fixed order, each appending its findings, then the final pass over all
// findings that pins down the chosen microcontroller pins a fix connects to.
//
//   run_erc(context, findings);  // after the power analysis, before the brief check
#pragma once

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/report.hpp"

namespace kv_circuit {

// Empties the context's registers first, so two runs on one context give the
// same findings.
void run_erc(const ErcContext& context, Findings& findings);

// Every change record of every finding, fixes and alternatives alike and the
// earlier build steps' findings too, through pin_down_chosen_pins; nothing
// else of a finding changes and the order stays.
void finalize_fixes(Findings& findings, const ErcContext& context);

// The first of the design's named nets that became the net, if any.
const DesignNetRecord* first_design_entry(const ErcContext& context, std::size_t net);

// The families, in the order run_erc calls them. Each only appends.
void check_parts(const ErcContext& context, Findings& findings);
void check_buses(const ErcContext& context, Findings& findings);
void check_decoupling(const ErcContext& context, Findings& findings);
void check_voltages(const ErcContext& context, Findings& findings);
void check_surge(const ErcContext& context, Findings& findings);
void check_protection(const ErcContext& context, Findings& findings);
void check_ratings(const ErcContext& context, Findings& findings);
void check_lint(const ErcContext& context, Findings& findings);
void check_programming(const ErcContext& context, Findings& findings);
void check_pins(const ErcContext& context, Findings& findings);
void check_sourcing(const ErcContext& context, Findings& findings);

}  // namespace kv_circuit
