// Families not written yet: they find nothing.
#include "kv-circuit/erc/mod.hpp"

namespace kv_circuit {

void check_ratings(const ErcContext&, Findings&) {}
void check_programming(const ErcContext&, Findings&) {}

}  // namespace kv_circuit
