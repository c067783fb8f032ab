// The surge check: whether a TVS on a supply rail clamps a surge below what
// the active parts on that rail, and on the rails it feeds, can take.
//
//   check_surge(context, findings);
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/order.hpp"
#include "kv-circuit/report.hpp"

namespace kv_circuit {

// One endangered component: its lowest-rated pin on the protected rails,
// with that pin's rating as the limit.
using SurgeVictim = ExposedPin;

// "`{pin}` ({library part}, {rating})" per victim, in the given order.
std::vector<std::string> describe_exposed_pins(const ErcContext& context,
                                               const std::vector<SurgeVictim>& victims);

}  // namespace kv_circuit
