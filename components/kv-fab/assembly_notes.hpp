// The order's assembly (the plan of one board and of the order, with its panel
// when there is one), what the design asks to have assembled, and the three
// sentences the estimate, the read-me and the house's order form show about
// pegs, through-hole parts and parts past the board edge.
//
//   auto assembly = order_assembly(input, order, profile);   // none without assembly
//   pegs_note(plan.pegged);       // "J1 is surface-mount with 2 through-hole pegs, ..."
//   through_hole_note(order, profile, true);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kv-fab/assembly_plan.hpp"
#include "kv-fab/order.hpp"
#include "kv-fabs/price.hpp"
#include "kv-fabs/profile.hpp"

namespace kv_fab {

// The sides the design's assembly settings ask for ([0], [1] or [0, 1]) and
// the profile's first assembly service, if any.
AssemblyForm assembly_sides(const kv_fabs::Profile& profile, const kv_model::Assembly* assembly);

struct OrderAssembly {
  AssemblyPlan board;  // one board
  AssemblyPlan order;  // the board, or the panel the order asks for
  bool operator==(const OrderAssembly&) const = default;
};

// The outer size in mm of a panel of boards of the given size: spacing between
// boards for mouse bites (none for V-scores), and the rails with that spacing
// on the sides that carry them.
std::array<double, 2> panel_size(const PanelSpec& panel, std::array<double, 2> board);

// None when the order has no assembly or the profile no assembly section;
// placement measured from the outline's lower-left corner; a panel's copies
// numbered 1 to columns × rows, all at the board's own place.
std::optional<OrderAssembly> order_assembly(const FabInput& input, const OrderForm& order,
                                            const kv_fabs::Profile& profile);

// The same on the board's parts already worked out; without rows the plans'
// placement rows are left empty, without panel lists a panel's plan holds only
// its figures (`panel_plan_figures`).
std::optional<OrderAssembly> order_assembly(const FabInput& input, const OrderForm& order,
                                            const kv_fabs::Profile& profile, const PlanParts& parts,
                                            bool with_rows, bool with_panel_lists = true);

// The assembly facts the house's service checks and prices, for `boards` boards.
kv_fabs::AssemblyOrder service_assembly_order(const AssemblyPlan& plan, std::uint32_t boards);

// The sides of the placed, fitted parts, ascending.
std::vector<kv_fabs::Side> fitted_sides(const FabInput& input);

// The designators of the placed, fitted through-hole parts, in board order.
std::vector<std::string> through_hole_part_labels(const FabInput& input);

// The same in natural order.
std::vector<std::string> fitted_through_hole(const FabInput& input);

// The footprint's mount attribute, else whether one of its pads is through-hole.
bool footprint_is_through_hole(const kv_library::Footprint& footprint);

// Each pegged part's peg count in decimal, in list order.
std::vector<std::string> peg_counts(std::span<const Pegged> pegged);

// None for no pegged part, else the sentence naming them and their pegs.
std::optional<std::string> pegs_note(std::span<const Pegged> pegged);

// Why the through-hole parts are left to the user ("it's" for one part,
// "they're" for several).
std::string through_hole_note(const OrderForm& order, const kv_fabs::Profile& profile,
                              bool one_part);

// Whether a part's copper pads (castellated ones left out when the footprint
// is known) or its body reach more than 0.01 mm² past the board. Geometry
// that can't be worked out counts as not overhanging.
bool overhangs_board_edge(std::span<const kv_board::BoardPad> pads,
                          const kv_library::Footprint* footprint,
                          const std::optional<kv_geom::PolygonSet>& body,
                          const kv_geom::PolygonSet& board);

// The designators of the plan's placed parts that overhang the board edge, in
// board order; none for a board without an area.
std::vector<std::string> overhanging_part_labels(const FabInput& input, const AssemblyPlan& plan);

// "{parts} overhang(s) the board edge by design." for the plan's rows that do.
std::optional<std::string> overhang_note(const FabInput& input, const AssemblyPlan& plan);

}  // namespace kv_fab
