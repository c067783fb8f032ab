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

// One pointer per designator, naming only it; the list given up moves its
// texts, a borrowed one is copied.
std::vector<ItemPointer> designator_pointers(std::vector<std::string>&& designators);
std::vector<ItemPointer> designator_pointers(std::span<const std::string> designators);

// As designator_pointers, each with the path of the first board part (in board
// order) that carries the designator, when one does.
std::vector<ItemPointer> designator_pointers_with_part(std::vector<std::string>&& designators,
                                                       const kv_board::BuiltBoard& board);

// The designators of the lines whose mount is exactly "THT", flattened.
std::vector<std::string> through_hole_designators(std::span<const BomLine> lines);

// The lines without the number the house buys by (the LCSC number, else the
// manufacturer's); a number present but empty counts as present.
std::vector<const BomLine*> lines_without_part_number(std::span<const BomLine> lines,
                                                      bool by_lcsc);

// The designators of the bottom-side rows, in row order.
std::vector<std::string> bottom_side_designators(std::span<const PlacementRow> rows);

// The items in checklist order: one failing "service" item when the profile
// doesn't assemble boards; empty when the order asks for no assembly.
std::vector<ReadinessItem> check_assembly_limits(const FabInput& input, const OrderForm& order,
                                                 kv_fabs::ProcessRef process,
                                                 std::span<const kv_board::DrcFinding> findings,
                                                 PartPrices prices);

}  // namespace kv_fab
