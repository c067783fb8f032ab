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

// For each listed pin with a net, that net, in pin order, repeats kept.
std::vector<std::size_t> component_pin_nets(const ErcContext& context, std::size_t component,
                                            const std::vector<std::size_t>& pins);

// "`{pin}` ({library part}, {rating})" per victim, in the given order.
std::vector<std::string> describe_exposed_pins(const ErcContext& context,
                                               const std::vector<SurgeVictim>& victims);

}  // namespace kv_circuit
