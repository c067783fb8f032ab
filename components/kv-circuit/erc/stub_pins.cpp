// Families not written yet: they find nothing.
#include "kv-circuit/erc/mod.hpp"

namespace kv_circuit {

void check_ratings(const ErcContext&, Findings&) {}

}  // namespace kv_circuit
