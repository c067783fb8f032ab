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

// The designators of the parts left off for one reason, in the plan's order:
// dnp, a side the order doesn't assemble, through-hole the service doesn't solder.
std::vector<std::string> not_populated_designators(std::span<const LeftOff> left_off);
std::vector<std::string> unassembled_side_designators(std::span<const LeftOff> left_off);
std::vector<std::string> unsoldered_through_hole_designators(std::span<const LeftOff> left_off);
// One pointer per designator of every line whose class is above Preferred
// (Extended, or not known), flattened.
std::vector<ItemPointer> extended_designator_pointers(std::span<const BomLine* const> lines,
                                                      PartPrices prices);
std::vector<std::string> service_names(std::span<const kv_fabs::Service> services);
// The designators of the lines, flattened.
std::vector<std::string> line_designators(std::span<const BomLine* const> lines);
// The board's parts that are placed fiducials, in board order.
std::vector<const kv_board::BoardPart*> placed_fiducials(const kv_board::BuiltBoard& board);
// One pointer per part: its place in mm, its path and its designator when it has one.
std::vector<ItemPointer> fiducial_pointers(std::span<const kv_board::BoardPart* const> parts,
                                           const kv_board::BuiltBoard& board,
                                           const kv_circuit::Circuit* circuit);
std::vector<const BomLine*> lines_with_lcsc_number(std::span<const BomLine> lines);
// The labels of the lines whose class is Extended, and of those whose class isn't known.
std::vector<std::string> extended_line_labels(std::span<const BomLine* const> lines,
                                              PartPrices prices);
std::vector<std::string> unknown_class_line_labels(std::span<const BomLine* const> lines,
                                                   PartPrices prices);
// "Basic", "Preferred", "Extended".
std::vector<std::string> class_names(std::span<const kv_fabs::PartClass> classes);
// The unwaived assembly-edge findings: those of error or warning severity, and all.
std::vector<const kv_board::DrcFinding*> edge_findings_to_fix(
    std::span<const kv_board::DrcFinding> findings);
std::vector<const kv_board::DrcFinding*> edge_findings(
    std::span<const kv_board::DrcFinding> findings);
// Rows whose rotation offset comes from an unverified table entry; rows on a
// land pattern the table doesn't cover; bottom rows when the house hasn't
// confirmed how it reads bottom angles (`unconfirmed` set), else none.
std::vector<std::string> starting_guess_rotations(std::span<const PlacementRow> rows);
std::vector<std::string> uncovered_land_pattern_designators(std::span<const PlacementRow> rows);
std::vector<std::string> unconfirmed_bottom_designators(std::span<const PlacementRow> rows,
                                                        bool unconfirmed);

// The items in checklist order: one failing "service" item when the profile
// doesn't assemble boards; empty when the order asks for no assembly.
std::vector<ReadinessItem> check_assembly_limits(const FabInput& input, const OrderForm& order,
                                                 kv_fabs::ProcessRef process,
                                                 std::span<const kv_board::DrcFinding> findings,
                                                 PartPrices prices);

}  // namespace kv_fab
