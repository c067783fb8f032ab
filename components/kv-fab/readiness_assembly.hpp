// The checklist items of the house's assembly service: whether it takes the
// board, places every part, which parts sit on sides it doesn't assemble,
// through-hole parts, part numbers, Extended parts and their fees, fiducials,
// the board edge and the rotations to check.
//
//   auto items = check_assembly_limits(input, order, process, drc_findings, prices);
#pragma once

#include <span>
#include <string>
#include <vector>

#include "kv-board/drc.hpp"
#include "kv-fab/assembly_plan.hpp"
#include "kv-fab/order.hpp"
#include "kv-fab/order_estimate.hpp"
#include "kv-fab/readiness.hpp"
#include "kv-fabs/process.hpp"

namespace kv_fab {

// A row's designators joined, with its LCSC number in parentheses when it has one.
std::string line_label(const BomLine& row);

// The items in checklist order: one failing "service" item when the profile
// doesn't assemble boards; empty when the order asks for no assembly.
std::vector<ReadinessItem> check_assembly_limits(const FabInput& input, const OrderForm& order,
                                                 kv_fabs::ProcessRef process,
                                                 std::span<const kv_board::DrcFinding> findings,
                                                 PartPrices prices);

}  // namespace kv_fab
