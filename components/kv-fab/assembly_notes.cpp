#include "kv-fab/assembly_notes.hpp"

#include <algorithm>
#include <set>
#include <variant>

#include "kv-fab/orders.hpp"
#include "kv-fab/text.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-geom/overlay.hpp"

namespace kv_fab {

namespace {

using kv_board::BoardPad;
using kv_board::BoardPart;
using kv_fabs::Side;

constexpr double OVERHANG_AREA = 1e10;  // nm², 0.01 mm²
constexpr kv_geom::ArcTolerance PAD_TOLERANCE{200, false};

std::span<const BoardPad> pads_of(const kv_board::BuiltBoard& board, const BoardPart& part) {
  const std::size_t end = std::min(part.pads.end, board.pads.size());
  const std::size_t begin = std::min(part.pads.begin, end);
  return std::span(board.pads).subspan(begin, end - begin);
}

bool outside_area_over(const kv_geom::PolygonSet& shape, const kv_geom::PolygonSet& board) {
  auto rest = kv_geom::difference(shape, board);
  return rest && rest->area() > OVERHANG_AREA;
}

// The placed parts that aren't excluded from both files and that the house is
// asked to fit.
template <class F>
void for_fitted(const FabInput& input, F&& f) {
  for (const BoardPart& part : input.board->parts) {
    if (!part.placed || (part.exclude_from_bom && part.exclude_from_position)) continue;
    if (part_fate(input.assembly, input.circuit, part) != LeaveReason::Fitted) continue;
    f(part);
  }
}

}  // namespace

AssemblyForm assembly_sides(const kv_fabs::Profile& profile, const kv_model::Assembly* assembly) {
  AssemblyForm form;
  const auto side = assembly ? assembly->side : kv_model::AssemblySide::top;
  if (side == kv_model::AssemblySide::top) form.sides = {Side::Top};
  if (side == kv_model::AssemblySide::bottom) form.sides = {Side::Bottom};
  if (side == kv_model::AssemblySide::both) form.sides = {Side::Top, Side::Bottom};
  if (profile.assembly && !profile.assembly->services.empty())
    form.service = profile.assembly->services.front().id;
  return form;
}

std::array<double, 2> panel_size(const PanelSpec& panel, std::array<double, 2> board) {
  const double g = std::holds_alternative<MouseBites>(panel.separation) ? panel.spacing : 0;
  const double columns = panel.columns;
  const double rows = panel.rows;
  double width = columns * board[0] + (columns - 1) * g;
  double height = rows * board[1] + (rows - 1) * g;
  const RailSides sides = panel.rails.sides;
  if (sides == RailSides::LeftRight || sides == RailSides::All)
    width += 2 * (panel.rails.width + g);
  if (sides == RailSides::TopBottom || sides == RailSides::All)
    height += 2 * (panel.rails.width + g);
  return {width, height};
}

std::optional<OrderAssembly> order_assembly(const FabInput& input, const OrderForm& order,
                                            const kv_fabs::Profile& profile) {
  if (!order.assembly || !profile.assembly) return std::nullopt;
  return order_assembly(input, order, profile, plan_parts(input), true);
}

std::optional<OrderAssembly> order_assembly(const FabInput& input, const OrderForm& order,
                                            const kv_fabs::Profile& profile,
                                            const PlanParts& parts, bool with_rows,
                                            bool with_panel_lists) {
  if (!order.assembly || !profile.assembly) return std::nullopt;
  kv_geom::Point origin{0, 0};
  if (auto box = input.board->area.bounds()) origin = {box->min_x, box->min_y};
  const bool solders = !order.leave_through_hole && fab_solders_through_hole(order, profile);
  OrderAssembly out;
  out.board = plan_assembly(input, parts, *order.assembly, order.quantity, profile, origin, solders,
                            with_rows);
  if (!order.panel) {
    out.order = out.board;
    return out;
  }
  const std::uint32_t count = order.panel->columns * order.panel->rows;
  const auto size = panel_size(*order.panel, out.board.board_size);
  if (!with_panel_lists) {
    out.order = panel_plan_figures(out.board, count, size);
    return out;
  }
  std::vector<PanelCopy> copies;
  copies.reserve(count);
  for (std::uint32_t n = 1; n <= count; ++n) {
    PanelCopy copy;
    copy.number = n;
    copy.column = order.panel->columns ? (n - 1) % order.panel->columns + 1 : 1;
    copy.row = order.panel->columns ? (n - 1) / order.panel->columns + 1 : 1;
    copies.push_back(copy);
  }
  out.order = panel_assembly_plan(out.board, copies, size);
  return out;
}

kv_fabs::AssemblyOrder service_assembly_order(const AssemblyPlan& plan, std::uint32_t boards) {
  kv_fabs::AssemblyOrder order;
  order.min_pitch = plan.min_pitch;
  order.min_bga_pitch = plan.min_ball_pitch;
  order.smallest_package = plan.smallest_chip;
  order.service = plan.service;
  order.sides = plan.sides;
  order.size = {plan.board_size[0], plan.board_size[1]};
  order.boards = boards;
  order.smt_joints = plan.smt_joints;
  order.tht_joints = plan.tht_joints;
  order.parts = plan.placements;
  order.unique_parts = {plan.basic_lines, plan.preferred_lines, plan.extended_lines};
  order.xray_parts = plan.hidden_joint_parts;
  return order;
}

std::vector<Side> fitted_sides(const FabInput& input) {
  std::vector<Side> sides;
  for_fitted(input, [&](const BoardPart& part) {
    const Side side = part.bottom ? Side::Bottom : Side::Top;
    if (std::find(sides.begin(), sides.end(), side) == sides.end()) sides.push_back(side);
  });
  std::sort(sides.begin(), sides.end());
  return sides;
}

std::vector<std::string> through_hole_part_labels(const FabInput& input) {
  std::vector<std::string> out;
  for_fitted(input, [&](const BoardPart& part) {
    if (part_mount(*input.board, part) == "THT") out.push_back(assembly_designator(part));
  });
  return out;
}

std::vector<std::string> fitted_through_hole(const FabInput& input) {
  std::vector<std::string> out = through_hole_part_labels(input);
  std::stable_sort(out.begin(), out.end(), NaturalLess{});
  return out;
}

bool footprint_is_through_hole(const kv_library::Footprint& footprint) {
  if (footprint.attributes.mount == kv_library::Mount::through_hole) return true;
  if (footprint.attributes.mount == kv_library::Mount::smd) return false;
  return std::any_of(footprint.pads.begin(), footprint.pads.end(),
                     [](const kv_library::Pad& p) { return p.type == kv_library::PadType::tht; });
}

std::optional<std::string> pegs_note(std::span<const Pegged> pegged) {
  constexpr std::string_view TAIL =
      ", which the fab solders too: they're through-hole joints, in its through-hole fees.";
  if (pegged.empty()) return std::nullopt;
  if (pegged.size() == 1) {
    const Pegged& p = pegged.front();
    return p.designator + " is surface-mount with " + std::to_string(p.pegs) + " through-hole " +
           (p.pegs == 1 ? "peg" : "pegs") + std::string(TAIL);
  }
  std::vector<std::string> names;
  for (const Pegged& p : pegged) names.push_back(p.designator);
  return join_with_and(names) + " are surface-mount with through-hole pegs (" +
         join_with_and(peg_counts(pegged)) + ")" + std::string(TAIL);
}

std::vector<std::string> peg_counts(std::span<const Pegged> pegged) {
  std::vector<std::string> out;
  out.reserve(pegged.size());
  for (const Pegged& p : pegged) out.push_back(std::to_string(p.pegs));
  return out;
}

std::string through_hole_note(const OrderForm& order, const kv_fabs::Profile& profile,
                              bool one_part) {
  const std::string pronoun = one_part ? "it's" : "they're";
  const std::string leaves =
      "the order leaves through-hole parts for you to solder, so " + pronoun +
      " out of the BOM and CPL";
  if (!order.assembly || !profile.assembly || !order.assembly->service) return leaves;
  const kv_fabs::Service* service = kv_fabs::assembly_service(profile, *order.assembly->service);
  if (!service) return leaves;
  if (profile.assembly->services.empty() || service->through_hole) return leaves;
  std::string tail;
  for (const kv_fabs::Service& s : profile.assembly->services)
    if (s.through_hole) {
      tail = "; " + s.name + " does";
      break;
    }
  return service->name + " doesn't solder through-hole parts, so " + pronoun +
         " left for you to solder" + tail;
}

bool overhangs_board_edge(std::span<const BoardPad> pads, const kv_library::Footprint* footprint,
                          const std::optional<kv_geom::PolygonSet>& body,
                          const kv_geom::PolygonSet& board) {
  for (const BoardPad& pad : pads) {
    if (pad.layers.empty()) continue;
    if (footprint && pad.index < footprint->pads.size() &&
        footprint->pads[pad.index].property == kv_library::PadProperty::castellated)
      continue;
    auto outline = pad.copper_polygons(PAD_TOLERANCE);
    if (!outline) continue;
    auto shape = kv_geom::simplify(kv_geom::PolygonSet::from_contour(std::move(*outline)),
                                   kv_geom::FillRule::NonZero);
    if (!shape) continue;
    if (outside_area_over(*shape, board)) return true;
  }
  return body && outside_area_over(*body, board);
}

std::vector<std::string> overhanging_part_labels(const FabInput& input, const AssemblyPlan& plan) {
  const kv_board::BuiltBoard& board = *input.board;
  std::vector<std::string> parts;
  if (board.area.empty()) return parts;
  std::set<std::string, std::less<>> rows;
  for (const PlacementRow& row : plan.rows) rows.insert(row.designator);
  for (const BoardPart& part : board.parts) {
    std::string designator = assembly_designator(part);
    if (!rows.contains(designator)) continue;
    std::optional<kv_geom::PolygonSet> body;
    const kv_geom::Rect& b = part.bounds;
    if (b.max_x > b.min_x && b.max_y > b.min_y) {
      kv_geom::Polygon rect;
      rect.outer.points = {{b.min_x, b.min_y}, {b.max_x, b.min_y}, {b.max_x, b.max_y},
                           {b.min_x, b.max_y}};
      body = kv_geom::PolygonSet::from_polygon(std::move(rect));
    }
    if (overhangs_board_edge(pads_of(board, part), input.footprint(part.id), body, board.area))
      parts.push_back(std::move(designator));
  }
  return parts;
}

std::optional<std::string> overhang_note(const FabInput& input, const AssemblyPlan& plan) {
  std::vector<std::string> parts = overhanging_part_labels(input, plan);
  if (parts.empty()) return std::nullopt;
  std::stable_sort(parts.begin(), parts.end(), NaturalLess{});
  return join_with_and(parts) + (parts.size() == 1 ? " overhangs" : " overhang") +
         " the board edge by design.";
}

}  // namespace kv_fab
