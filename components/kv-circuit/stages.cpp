#include "kv-circuit/stages.hpp"

namespace kv_circuit {

std::vector<BriefCheck> brief_findings(const ErcContext&, const std::vector<kv_model::BriefItem>&,
                                       Findings&) {
  return {};
}

}  // namespace kv_circuit
