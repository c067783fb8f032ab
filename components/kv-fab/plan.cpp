#include "kv-fab/plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "kv-board/outline.hpp"
#include "kv-fab/assembly_notes.hpp"
#include "kv-fab/gerber_files.hpp"
#include "kv-fab/orders.hpp"
#include "kv-fab/panel_check.hpp"
#include "kv-fab/readiness_assembly.hpp"
#include "kv-fab/text.hpp"
#include "kv-fab/timing.hpp"
#include "kv-fabs/file_names.hpp"
#include "kv-fabs/options.hpp"
#include "kv-model/text.hpp"

namespace kv_fab {
namespace {

kv_geom::Coord saturating_add(kv_geom::Coord a, kv_geom::Coord b) {
  kv_geom::Coord sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<kv_geom::Coord>::max() : std::numeric_limits<kv_geom::Coord>::min();
}

kv_geom::Coord saturating_sub(kv_geom::Coord a, kv_geom::Coord b) {
  kv_geom::Coord diff = 0;
  if (!__builtin_sub_overflow(a, b, &diff)) return diff;
  return b < 0 ? std::numeric_limits<kv_geom::Coord>::max() : std::numeric_limits<kv_geom::Coord>::min();
}

// Nanometres as millimetres with three decimals, rounded half away from zero
// on whole micrometres; never "-0.000".
std::string mm3(kv_geom::Coord nm) {
  const bool negative = nm < 0;
  // In unsigned arithmetic so the lowest value has a magnitude too.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(nm) : static_cast<std::uint64_t>(nm);
  const std::uint64_t um = (magnitude + 500) / 1000;
  std::string digits = std::to_string(um % 1000);
  std::string text = (negative && um != 0 ? "-" : "") + std::to_string(um / 1000) + "." +
                     std::string(3 - digits.size(), '0') + digits;
  return text;
}

std::string coordinates(kv_geom::Point p) { return "(" + mm3(p.x) + ", " + mm3(p.y) + ") mm"; }

std::array<double, 2> in_mm(kv_geom::Point p) {
  return {static_cast<double>(p.x) / 1e6, static_cast<double>(p.y) / 1e6};
}

}  // namespace

Place describe_place(kv_geom::Point origin, std::span<const PanelBoard> panel_boards, kv_geom::Point point) {
  const kv_geom::Point moved{saturating_add(point.x, origin.x), saturating_add(point.y, origin.y)};
  if (panel_boards.empty()) return Place{.text = "near " + coordinates(moved), .at = in_mm(moved)};
  for (const PanelBoard& b : panel_boards) {
    if (moved.x < b.box.min_x || moved.x > b.box.max_x || moved.y < b.box.min_y || moved.y > b.box.max_y) continue;
    const kv_geom::Point on_board{saturating_sub(moved.x, b.offset.x), saturating_sub(moved.y, b.offset.y)};
    return Place{.text = "on board " + std::to_string(b.number) + " near " + coordinates(on_board),
                 .at = in_mm(on_board)};
  }
  return Place{.text = "on the panel's frame near " + coordinates(point) + " from its lower-left corner",
               .at = std::nullopt};
}

}  // namespace kv_fab

namespace kv_fab {

std::vector<std::string> designators_without_part_number(std::span<const BomLine> lines, bool by_lcsc) {
  std::vector<std::string> out;
  for (const BomLine* line : lines_without_part_number(lines, by_lcsc))
    out.insert(out.end(), line->designators.begin(), line->designators.end());
  return out;
}

std::vector<std::pair<std::string, std::string_view>> designator_case_keys(std::span<const BomLine> lines) {
  std::vector<std::pair<std::string, std::string_view>> out;
  for (const BomLine& line : lines)
    for (const std::string& d : line.designators) out.emplace_back(kv_model::ascii_upper(d), d);
  return out;
}

namespace {


FabError design_error(std::string message) { return FabError{FabError::Kind::Design, std::move(message)}; }

PackageFinding finding(Severity severity, PackageCheck check, std::string message) {
  return PackageFinding{.at = std::nullopt, .message = std::move(message), .file = std::nullopt,
                        .severity = severity, .check = check};
}

Severity severity_of(kv_fabs::Severity s) {
  return s == kv_fabs::Severity::Error ? Severity::Error : Severity::Warning;
}

void add_problems(std::vector<PackageFinding>& out, const std::vector<kv_fabs::ProcessProblem>& problems,
                  PackageCheck check) {
  for (const auto& p : problems) out.push_back(finding(severity_of(p.severity), check, p.message));
}

bool within(double a, double b) { return std::abs(a - b) <= 0.000001; }

void check_stackup(const FabOrder& order, std::vector<PackageFinding>& out) {
  if (!order.form.stackup) return;
  const std::string& id = *order.form.stackup;
  const kv_fabs::Profile& profile = *order.process.profile;
  const kv_fabs::Process& process = *order.process.process;
  const kv_fabs::Options& options = order.form.options;
  const kv_fabs::Stackup* found = nullptr;
  for (const kv_fabs::Stackup* s : kv_fabs::stackups(order.process))
    if (s->id == id) {
      found = s;
      break;
    }
  if (found != nullptr) {
    bool matches = within(found->thickness, options.thickness) && within(found->outer_copper, options.outer_copper);
    if (process.layers > 3 && found->inner_copper) matches = matches && within(*found->inner_copper, options.inner_copper);
    if (matches) return;
    out.push_back(finding(Severity::Error, PackageCheck::Order,
                          "The stackup " + id + " is " + format_decimal(found->thickness, 3) + " mm with " +
                              describe_copper(process.layers, found->outer_copper, found->inner_copper) +
                              ", and the order asks for " + format_decimal(options.thickness, 3) + " mm with " +
                              describe_copper(process.layers, options.outer_copper, options.inner_copper) +
                              ": choose a stackup that matches the options, or change them."));
    return;
  }
  std::string advice;
  if (process.stackups.empty()) {
    advice = "leave the stackup to the fab";
  } else if (process.stackups.size() == 1) {
    advice = "choose " + process.stackups.front() + ", or leave it to the options";
  } else {
    advice = "choose one of " + join_with_and(process.stackups) + ", or leave it to the options";
  }
  out.push_back(finding(Severity::Error, PackageCheck::Order,
                        profile.name + " " + process.name + " doesn't build the stackup " + id + ": " + advice + "."));
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void check_detection(const kv_fabs::Profile& profile, const std::vector<PlannedFile>& files,
                     std::vector<PackageFinding>& out) {
  const auto& detection = profile.outputs.package.detection;
  if (!detection) return;
  std::string extensions;
  for (const std::string& e : detection->drill_extensions) extensions += (extensions.empty() ? "" : ", ") + e;
  for (const PlannedFile& f : files) {
    const bool drill = detection->is_drill_file(f.name);
    std::optional<std::string> message;
    if (f.kind == PackageFileKind::PlatedHoles || f.kind == PackageFileKind::NonPlatedHoles) {
      if (!drill)
        message = profile.name + " reads drill files by their extension (" + extensions +
                  "), so it wouldn't take " + f.name + " for one.";
    } else if (drill) {
      message = profile.name + " would take " + f.name + " for a drill file.";
    } else if (f.kind >= PackageFileKind::ReadMe && detection->only_outputs) {
      message = profile.name + "'s upload takes only layer, drill and netlist files, and " + f.name + " isn't one.";
    }
    if (message) out.push_back(finding(Severity::Error, PackageCheck::Archive, *message).with_file(f.name));
  }
}

// The checks of the parts the house places, a to g, in that order.
void check_parts(const FabOrder& order, const AssemblyPlan& rows, std::vector<PackageFinding>& out) {
  const kv_fabs::Profile& profile = *order.process.profile;
  const kv_fabs::Assembly& assembly = *profile.assembly;
  const std::string& house = profile.name;
  auto one = [](const std::vector<std::string>& list) { return list.size() == 1; };
  auto add = [&](Severity severity, std::string message) {
    out.push_back(finding(severity, PackageCheck::Assembly, std::move(message)));
  };

  const bool by_lcsc = assembly.parts && ascii_iequal(assembly.parts->catalog, "lcsc");
  std::vector<std::string> unnumbered = designators_without_part_number(rows.bom, by_lcsc);
  std::stable_sort(unnumbered.begin(), unnumbered.end(), NaturalLess{});
  if (!unnumbered.empty())
    add(Severity::Warning, join_with_and(unnumbered) + (one(unnumbered) ? " has" : " have") + " no " +
                               (by_lcsc ? "LCSC part number" : "manufacturer part number") + ", so " + house +
                               " can't source " + (one(unnumbered) ? "it" : "them") +
                               ": add one to the part's sourcing, or leave it off and solder it yourself.");

  std::vector<std::string> guessed, uncovered, bottom;
  for (const PlacementRow& row : rows.rows) {
    if (row.correction.family && !row.correction.family->verified) guessed.push_back(row.designator);
    if (row.correction.unknown_zero) uncovered.push_back(row.designator);
    if (row.side == kv_fabs::Side::Bottom) bottom.push_back(row.designator);
  }
  if (!guessed.empty())
    add(Severity::Info, house + "'s rotation offsets for " + join_with_and(guessed) + " are starting guesses: check " +
                            (one(guessed) ? "it" : "them") + " in " + house + "'s placement preview before paying.");
  if (!uncovered.empty())
    add(Severity::Info, join_with_and(uncovered) + (one(uncovered) ? " is on a manufacturer's land pattern "
                                                                    : " are on manufacturers' land patterns ") +
                            house + "'s rotation table doesn't cover, so how " + house + "'s library turns " +
                            (one(uncovered) ? "the part" : "the parts") + " is unknown: check " +
                            (one(uncovered) ? "it" : "them") + " in its placement preview before paying.");
  if (assembly.rotation.bottom && !assembly.rotation.bottom->verified && !bottom.empty())
    add(Severity::Info, "How " + house + " reads bottom-side angles isn't confirmed: check " + join_with_and(bottom) +
                            " in its placement preview.");

  std::vector<std::string> through_hole, other_side;
  for (const LeftOff& part : rows.left_off) {
    if (part.reason == LeaveReason::ThroughHole) through_hole.push_back(part.designator);
    if (part.reason == LeaveReason::Side) other_side.push_back(part.designator);
  }
  if (!through_hole.empty())
    add(Severity::Info, join_with_and(through_hole) + (one(through_hole) ? " is" : " are") +
                            " through-hole: " + through_hole_note(order.form, profile, one(through_hole)) + ".");
  if (!other_side.empty()) {
    const auto& sides = order.form.assembly->sides;
    const std::string named = sides.size() != 1                    ? "chosen sides"
                              : sides.front() == kv_fabs::Side::Top ? "top"
                                                                    : "bottom";
    add(Severity::Warning, join_with_and(other_side) + (one(other_side) ? " is" : " are") +
                               " on a side this order doesn't assemble (it assembles the " + named + "): " +
                               (one(other_side) ? "it's" : "they're") + " left for you to solder.");
  }

  std::vector<std::pair<std::string, std::string_view>> keyed = designator_case_keys(rows.bom);
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t i = 1; i < keyed.size(); ++i)
    if (keyed[i].first == keyed[i - 1].first)
      add(Severity::Error, std::string(keyed[i - 1].second) + " and " + std::string(keyed[i].second) +
                               " differ only by case, and fabs upper-case designators: rename one.");
}

}  // namespace

std::expected<FabPlan, FabError> plan_fabrication(const PackageInput& input, const FabOrder& order) {
  const kv_board::BuiltBoard& board = *input.fab.board;
  const kv_fabs::Profile& profile = *order.process.profile;
  const kv_fabs::Process& process = *order.process.process;
  const OrderForm& form = order.form;
  FabPlan plan;
  plan.input = input;
  plan.order = &order;

  std::span<const kv_board::ZoneFill> fills;
  if (input.fab.fills != nullptr) fills = *input.fab.fills;
  kv_board::Artwork board_art;
  {
    const PhaseTimer timer = PhaseTimer::start("  artwork");
    auto art = artwork_failure(kv_board::build_artwork(board, fills));
    if (!art) return std::unexpected(std::move(art.error()));
    board_art = std::move(*art);
  }
  const auto box = kv_board::board_outline_bounds(board.outline);
  if (!box) return std::unexpected(design_error("The board has no outline: give it one before ordering."));

  plan.layer_count = static_cast<std::uint32_t>(board.copper_layers.size());
  if (plan.layer_count == 1)
    for (kv_board::ArtDrill& hole : board_art.drills) hole.plated = false;
  if (process.layers != plan.layer_count) {
    const std::string n = std::to_string(plan.layer_count);
    plan.findings.push_back(finding(Severity::Error, PackageCheck::Board,
                                    profile.name + " " + process.name + " makes " + std::to_string(process.layers) +
                                        "-layer boards, and this board has " + n + ": choose a " + n +
                                        "-layer process."));
  }
  if (input.fab.fills == nullptr && !board.zones.empty())
    plan.findings.push_back(
        finding(Severity::Error, PackageCheck::Board,
                "The board's zones aren't filled, so its pours would be missing: fill them before ordering."));

  if (!form.panel) {
    plan.base_name = input.board_name;
    plan.origin = {box->min_x, box->min_y};
    plan.board_size = {static_cast<double>(box->max_x - box->min_x) / 1e6,
                       static_cast<double>(box->max_y - box->min_y) / 1e6};
    plan.copies = {BoardCopy{.offset_x = box->min_x == std::numeric_limits<kv_geom::Coord>::min()
                                             ? std::numeric_limits<kv_geom::Coord>::max()
                                             : -box->min_x,
                             .offset_y = box->min_y == std::numeric_limits<kv_geom::Coord>::min()
                                             ? std::numeric_limits<kv_geom::Coord>::max()
                                             : -box->min_y,
                             .number = 1}};
    plan.artwork = std::move(board_art);
  } else {
    const auto overhangs = overhanging_part_bounds(board);
    // The rule is held in whole nanometres; the range of every panel length.
    const kv_geom::Coord clearance = board.minimum.hole_clearance;
    if (clearance < 0 || clearance > 10'000'000'000)
      return std::unexpected(design_error("The panel's hole clearance must be a length from 0 to 10 m, not " +
                                          shortest_decimal(static_cast<double>(clearance) / 1e6) + " mm."));
    auto panel = panelize(board_art, *form.panel, overhangs, clearance);
    if (!panel) return std::unexpected(std::move(panel.error()));
    plan.base_name = input.board_name + " panel";
    plan.origin = {0, 0};
    plan.board_size = panel->size;
    for (const PanelCopy& c : panel->copies) {
      plan.copies.push_back(BoardCopy{.offset_x = c.offset_x, .offset_y = c.offset_y, .number = c.number});
      const kv_geom::Rect& b = panel->board_bounds;
      plan.panel_boards.push_back(PanelBoard{.number = c.number,
                                             .offset = {c.offset_x, c.offset_y},
                                             .box = {b.min_x + c.offset_x, b.min_y + c.offset_y,
                                                     b.max_x + c.offset_x, b.max_y + c.offset_y}});
    }
    plan.artwork = panel->artwork;
    plan.panel = std::move(*panel);
  }

  add_problems(plan.findings, kv_fabs::check_options(profile, process, form.options), PackageCheck::Order);
  kv_fabs::SizePair size = plan.board_size;
  add_problems(plan.findings, kv_fabs::check_board_size(profile, process, form.options, size), PackageCheck::Order);
  check_stackup(order, plan.findings);

  {
    const PhaseTimer timer = PhaseTimer::start("  expected nets");
    plan.expected_nets = build_fab_netlist(board, input.fab.fills, plan.base_name, plan.copies);
  }

  const bool plated = std::any_of(plan.artwork.drills.begin(), plan.artwork.drills.end(),
                                  [](const kv_board::ArtDrill& d) { return d.plated; });
  const bool non_plated = std::any_of(plan.artwork.drills.begin(), plan.artwork.drills.end(),
                                      [](const kv_board::ArtDrill& d) { return !d.plated; });
  // Paste layers go with a stencil or assembly; the assembly documents are
  // added below, only when the house assembles.
  plan.files = plan_file_set(profile, FileSetInput{.board = plan.base_name,
                                                   .copper_layers = plan.layer_count,
                                                   .plated_holes = plated,
                                                   .non_plated_holes = non_plated,
                                                   .assembly = false,
                                                   .stencil = form.stencil || form.assembly.has_value()});
  check_detection(profile, plan.files.archive, plan.findings);

  if (form.assembly) {
    if (!profile.assembly) {
      plan.findings.push_back(finding(Severity::Error, PackageCheck::Assembly,
                                      profile.name +
                                          " doesn't assemble boards: order bare boards, or choose a fab that does."));
    } else {
      AssemblyPlan rows = plan_assembly(input.fab, *form.assembly, form.quantity, profile,
                                        form.panel ? kv_geom::Point{0, 0} : plan.origin,
                                        fab_solders_through_hole(form, profile));
      if (plan.panel) rows = panel_assembly_plan(rows, plan.panel->copies, plan.panel->size);
      const std::string slug = kv_fabs::file_slug(plan.base_name);
      auto& beside = plan.files.beside;
      const bool readme_beside = !profile.outputs.package.readme_in_archive;
      auto at = beside.end() - (readme_beside && !beside.empty() ? 1 : 0);
      at = beside.insert(at, {PackageFileKind::BillOfMaterials, kv_fabs::fill_board(profile.assembly->bom.file, slug)});
      beside.insert(at + 1, {PackageFileKind::PickAndPlace, kv_fabs::fill_board(profile.assembly->cpl.file, slug)});
      if (!profile.assembly->services.empty())
        add_problems(plan.findings,
                     kv_fabs::Service::check_order(profile, process, form.options,
                                                   service_assembly_order(rows, form.quantity)),
                     PackageCheck::Assembly);
      check_parts(order, rows, plan.findings);
      plan.assembly = std::move(rows);
    }
  }

  if (plan.panel)
    for (const PanelFinding& w : check_panel(*plan.panel, board, profile, order.process, form.options,
                                             chosen_service(form, profile)))
      plan.findings.push_back(
          finding(w.advisory ? Severity::Warning : Severity::Error, PackageCheck::Panel, w.message));

  plan.upload_form = order_form_guide(input.fab, form, order.process);
  plan.archive_name = kv_fabs::archive_name(profile.outputs, plan.base_name);
  return plan;
}

Place describe_place(const FabPlan& plan, kv_geom::Point point) {
  return describe_place(plan.origin, plan.panel_boards, point);
}

const kv_board::ArtLayer* artwork_layer(const FabPlan& plan, PackageFileKind kind) {
  const auto at = [&](std::uint8_t layer_class, std::uint8_t index) { return plan.artwork.layer(layer_class, index); };
  switch (kind) {
    case PackageFileKind::TopCopper: return at(0, kv_board::F_CU);
    case PackageFileKind::InnerCopper1: return at(0, kv_board::IN1_CU);
    case PackageFileKind::InnerCopper2: return at(0, kv_board::IN2_CU);
    case PackageFileKind::BottomCopper: return at(0, kv_board::B_CU);
    case PackageFileKind::TopSilkscreen: return at(1, 0);
    case PackageFileKind::BottomSilkscreen: return at(1, 1);
    case PackageFileKind::TopSolderMask: return at(2, 0);
    case PackageFileKind::BottomSolderMask: return at(2, 1);
    case PackageFileKind::TopPaste: return at(3, 0);
    case PackageFileKind::BottomPaste: return at(3, 1);
    default: return nullptr;
  }
}

}  // namespace kv_fab
