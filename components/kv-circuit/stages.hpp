// The stages of other subsystems that a circuit build calls, with the
// signatures they keep. Until those subsystems land they contribute nothing:
// no brief verdicts are found.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-circuit/isolation.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-circuit/power.hpp"
#include "kv-circuit/report.hpp"

namespace kv_circuit {

std::vector<BriefCheck> brief_findings(const ErcContext& context,
                                       const std::vector<kv_model::BriefItem>& brief,
                                       Findings& findings);

}  // namespace kv_circuit
