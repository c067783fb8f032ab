#include "kv-circuit/stages.hpp"

namespace kv_circuit {

std::vector<BriefCheck> brief_findings(const ErcContext&, const std::vector<kv_model::BriefItem>&,
                                       Findings&) {
  return {};
}

std::vector<Decoupled> decoupling_pass(const Expansion&, const Netlist&, const PowerAnalysis&) {
  return {};
}

}  // namespace kv_circuit
