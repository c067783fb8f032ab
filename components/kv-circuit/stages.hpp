// The stages of other subsystems that a circuit build calls, with the
// signatures they keep. Until those subsystems land they contribute nothing:
// sourcing summaries are empty, and no legends, brief verdicts, decoupling
// entries or isolation barriers are found.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-circuit/power.hpp"
#include "kv-circuit/report.hpp"

namespace kv_circuit {

std::vector<ComponentSourcing> component_sourcing(const Expansion& expansion);
std::vector<Legend> legend_pass(const Expansion& expansion, const Netlist& netlist);
std::vector<BriefCheck> brief_findings(const ErcContext& context,
                                       const std::vector<kv_model::BriefItem>& brief,
                                       Findings& findings);
std::vector<Decoupled> decoupling_pass(const Expansion& expansion, const Netlist& netlist,
                                       const PowerAnalysis& power);
std::vector<Isolation> isolation_domains(const Expansion& expansion, const Netlist& netlist,
                                         const PowerAnalysis& power);

}  // namespace kv_circuit
