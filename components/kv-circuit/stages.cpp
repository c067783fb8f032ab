#include "kv-circuit/stages.hpp"

namespace kv_circuit {

std::vector<ComponentSourcing> component_sourcing(const Expansion& expansion) {
  return std::vector<ComponentSourcing>(expansion.components.size());
}

std::vector<Legend> legend_pass(const Expansion&, const Netlist&) {
  return {};
}

std::vector<BriefCheck> brief_findings(const ErcContext&, const std::vector<kv_model::BriefItem>&,
                                       Findings&) {
  return {};
}

std::vector<Decoupled> decoupling_pass(const Expansion&, const Netlist&, const PowerAnalysis&) {
  return {};
}

std::vector<Isolation> isolation_domains(const Expansion&, const Netlist&, const PowerAnalysis&) {
  return {};
}

}  // namespace kv_circuit
