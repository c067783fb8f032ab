#include "kv-circuit/stages.hpp"

namespace kv_circuit {

void complete_fix_changes(Findings& findings, const ErcContext& context) {
  for (Finding& f : findings.list()) {
    if (f.fix) {
      if (auto* c = std::get_if<ChangesFix>(&*f.fix)) {
        c->changes = complete_change_record(context, std::move(c->changes));
      }
    }
    for (ChangesFix& alt : f.alternatives) {
      alt.changes = complete_change_record(context, std::move(alt.changes));
    }
  }
}

kv_json::Object complete_change_record(const ErcContext&, kv_json::Object record) {
  return record;
}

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

std::vector<Isolation> isolation_domains(const Expansion&, const Netlist&, const PowerAnalysis&) {
  return {};
}

}  // namespace kv_circuit
