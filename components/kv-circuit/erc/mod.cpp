#include "kv-circuit/erc/mod.hpp"

#include "kv-circuit/stages.hpp"

namespace kv_circuit {

void run_erc(const ErcContext& context, Findings& findings) {
  check_parts(context, findings);
  check_buses(context, findings);
  check_decoupling(context, findings);
  check_voltages(context, findings);
  check_surge(context, findings);
  check_protection(context, findings);
  check_ratings(context, findings);
  check_lint(context, findings);
  check_programming(context, findings);
  check_pins(context, findings);
  check_sourcing(context, findings);
  complete_fix_changes(findings, context);
}

}  // namespace kv_circuit
