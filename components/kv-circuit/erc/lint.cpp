#include "kv-circuit/erc/lint.hpp"

namespace kv_circuit {

void check_lint(const ErcContext&, Findings&) {}

}  // namespace kv_circuit
