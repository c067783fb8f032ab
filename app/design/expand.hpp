#pragma once

// The design's circuit expanded as the build expands it, through the build's test seam
// (`set_circuit_expander_for_tests`) when one is set.

#include <expected>
#include <string>

#include "kv-circuit/circuit.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"

namespace korvane {

std::expected<kv_circuit::Circuit, std::string> expand_design_circuit(
    const kv_model::Design& design, const kv_library::Library& library);

}  // namespace korvane
