// The orders of the package's rows and lists, so that a package comes out the
// same every time and its tables read R2 before R10. Every sort is stable and
// only reorders; a line's designators are put in order before the lines.
//
//   sort_designators(line.designators);   // R1, R2, R10
//   sort_bom_lines(plan.bom);              // by first designator
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kv-fab/assembly_plan.hpp"
#include "kv-fab/netlist.hpp"
#include "kv-gerber/ipc356.hpp"

namespace kv_fab {

// Natural order (natural_cmp).
void sort_designators(std::vector<std::string>& designators);

// By first designator in natural order.
void sort_bom_lines(std::vector<BomLine>& lines);

// By reason (excluded, side, throughHole), then first designator.
void sort_hand_soldered(std::vector<HandSolderedLine>& lines);

// By designator in natural order.
void sort_placement_rows(std::vector<PlacementRow>& rows);
void sort_part_notes(std::vector<LeftOff>& parts);
void sort_part_notes(std::vector<Pegged>& parts);
void sort_assembled_parts(std::vector<PartFigures>& parts);

// Ascending.
void sort_sides(std::vector<kv_fabs::Side>& sides);

// (diameter nm, plated): plated sizes first, then by diameter.
void sort_drill_legend(std::vector<std::pair<std::int64_t, bool>>& sizes);

// (diameter nm, kind): by diameter, then kind.
void sort_drill_sizes(std::vector<std::pair<std::int64_t, std::uint8_t>>& sizes);

// (upper-case form, designator): byte order of the first, then of the second.
void sort_designator_cases(std::vector<std::pair<std::string, std::string>>& cases);

// Byte order of the first text, then of the second.
void sort_alias_pairs(std::vector<std::pair<std::string, std::string>>& pairs);

// By names element by element (a prefix first), then vias.
void sort_piece_summaries(std::vector<NetGroup>& pieces);

// By net, designator and pin in byte order, then x, then y.
void sort_test_points(std::vector<kv_gerber::TestPoint>& points);

}  // namespace kv_fab
