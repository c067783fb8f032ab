// The model's view of the design it works on: the working design, its report, the
// budgets left and, once there is a circuit, the circuit, the bill of materials and the
// user's selection. Made under the turn's lock; counts nothing.
#pragma once

#include <cstddef>

#include "kv-json/value.hpp"

namespace kv_circuit {
struct Circuit;
}

namespace korvane {

struct ToolContext;
struct TurnState;

inline constexpr std::size_t CIRCUIT_NETS_LISTED = 400;
inline constexpr std::string_view READING_DESIGN = "Reading the current design\u2026";

// The answer's members in the model's order.
kv_json::Object get_design_answer(const ToolContext& context, const TurnState& state);

// {"nets" (the first 400), "pinAssignments", "rails", "regulators" (rounded), "brief",
// "netsNotListed"}.
kv_json::Object circuit_answer(const kv_circuit::Circuit& circuit);

}  // namespace korvane
