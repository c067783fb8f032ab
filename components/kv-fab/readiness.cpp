#include "kv-fab/readiness.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <variant>

#include "kv-board/connectivity.hpp"
#include "kv-fab/panel.hpp"
#include "kv-fab/panel_check.hpp"
#include "kv-fab/readiness_assembly.hpp"
#include "kv-fab/text.hpp"
#include "kv-fab/record_info.hpp"
#include "kv-json/codec.hpp"

namespace kv_fab {

namespace {

using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;
using Status = ReadinessStatus;

ItemPointer pointer_finding(std::string id) {
  ItemPointer p;
  p.finding = std::move(id);
  return p;
}
ItemPointer pointer_zone(std::string zone) {
  ItemPointer p;
  p.zone = std::move(zone);
  return p;
}

constexpr std::string_view STATUS_WORDS[] = {"pass", "info", "warning", "fail"};
constexpr kv_json::EnumInfo STATUS{STATUS_WORDS};

constexpr FieldInfo POINTER_FIELDS[] = {
    opt<&ItemPointer::part>("part"),   opt<&ItemPointer::designator>("designator"),
    opt<&ItemPointer::net>("net"),     opt<&ItemPointer::zone>("zone"),
    opt<&ItemPointer::finding>("finding"), opt<&ItemPointer::at>("at"),
};

constexpr FieldInfo ITEM_FIELDS[] = {
    req<&ReadinessItem::id>("id"),     req<&ReadinessItem::status>("status"),
    req<&ReadinessItem::title>("title"), req<&ReadinessItem::text>("text"),
    req<&ReadinessItem::pointers>("pointers"),
};

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::string(n == 1 ? one : many);
}

// The first error's message, and how many more need fixing.
std::string first_and_more(std::string_view message, std::size_t errors) {
  std::string s = quoted_message(message);
  if (errors > 1)
    s += " " + std::to_string(errors - 1) + " more " +
         plural(errors - 1, "needs fixing", "need fixing") + " too.";
  return s;
}

// Midpoint of two nanometre coordinates, halves away from zero, in mm.
double centre_mm(std::int64_t a, std::int64_t b) {
  const std::int64_t sum = a + b;
  const std::int64_t half = sum >= 0 ? (sum + 1) / 2 : (sum - 1) / 2;
  return static_cast<double>(half) / 1e6;
}

ReadinessItem erc_item(const FabInput& input) {
  ReadinessItem item{"erc", Status::Fail, "The circuit passes ERC", "", {}};
  if (!input.circuit) {
    item.text = "The circuit hasn't been built, so it hasn't been checked: build the design.";
    return item;
  }
  const std::vector<const kv_circuit::Finding*> errors = erc_errors_to_fix(input.circuit->findings);
  const std::size_t warnings =
      std::count_if(input.circuit->findings.begin(), input.circuit->findings.end(),
                    [](const kv_circuit::Finding& f) {
                      return !f.waived && f.severity == kv_circuit::Severity::warning;
                    });
  if (errors.empty()) {
    item.status = Status::Pass;
    item.text = warnings == 0   ? "The circuit has no ERC errors or warnings."
                : warnings == 1 ? "The circuit has no ERC errors; read its warning before ordering."
                                : "The circuit has no ERC errors; read its " +
                                      std::to_string(warnings) + " warnings before ordering.";
    return item;
  }
  item.text = "The circuit has " + std::to_string(errors.size()) + " ERC " +
              plural(errors.size(), "error", "errors") + ": " +
              first_and_more(errors.front()->message, errors.size());
  for (const kv_circuit::Finding* f : errors) {
    if (f->places.empty()) {
      item.pointers.push_back(pointer_finding(f->id));
      continue;
    }
    for (const kv_circuit::Place& place : f->places) {
      ItemPointer p;
      p.finding = f->id;
      p.net = place.net;
      if (place.part) {
        p.part = place.part;
        p.designator = part_pointer_designator(*input.board, input.circuit, *place.part);
      }
      item.pointers.push_back(std::move(p));
    }
  }
  return item;
}

bool reported_elsewhere(std::string_view rule) {
  constexpr std::string_view OTHERS[] = {"process",    "unplaced",   "unrouted",
                                         "fiducials",  "board-size", "assembly-edge"};
  return std::find(std::begin(OTHERS), std::end(OTHERS), rule) != std::end(OTHERS);
}

ReadinessItem drc_item(const FabInput& input, std::span<const kv_board::DrcFinding> findings) {
  ReadinessItem item{"drc", Status::Fail, "The board passes DRC", "", {}};
  const std::vector<const kv_board::DrcFinding*> errors = drc_errors_to_fix(findings);
  const std::size_t warnings =
      std::count_if(findings.begin(), findings.end(), [](const kv_board::DrcFinding& f) {
        return !f.waived && !reported_elsewhere(f.rule) &&
               f.severity == kv_board::Severity::warning;
      });
  if (errors.empty()) {
    item.status = Status::Pass;
    item.text = warnings == 0   ? "DRC finds no errors or warnings."
                : warnings == 1 ? "DRC finds no errors; read its warning before ordering."
                                : "DRC finds no errors; read its " + std::to_string(warnings) +
                                      " warnings before ordering.";
    return item;
  }
  item.text = "DRC finds " + std::to_string(errors.size()) + " " +
              plural(errors.size(), "error", "errors") + ": " +
              first_and_more(errors.front()->message, errors.size());
  item.pointers = finding_pointers(errors, *input.board, input.circuit);
  return item;
}

std::string process_name(kv_fabs::ProcessRef ref) {
  return ref.profile->name + " " + ref.process->name;
}

ReadinessItem rules_item(const FabInput& input, const OrderForm& order,
                         kv_fabs::ProcessRef process) {
  ReadinessItem item{"rules", Status::Warning, "DRC checked the process ordered", "", {}};
  const kv_board::BoardProcess& built = input.board->process;
  const std::string ordered = process_name(process);
  if (!built.process.process || !built.process.profile ||
      built.process.process->id != process.process->id) {
    const std::string board = built.process.process && built.process.profile
                                  ? process_name(built.process)
                                  : built.unknown_process.value_or("");
    item.text = "DRC checked the board against " + board + ", and this order is for " + ordered +
                ": make `" + process.process->id +
                "` the design's process, so DRC checks the rules the board will be made to.";
    return item;
  }
  const kv_fabs::Options& design = built.options;
  const kv_fabs::ProcessRules design_rules = kv_fabs::rules_for(process, design);
  if (rule_sets_equal(kv_fabs::rules_for(process, order.options), design_rules)) {
    item.status = Status::Pass;
    item.text = "DRC checked the board against " + ordered + ", with these options.";
    return item;
  }
  auto differences = option_differences(design, order.options, process, design_rules);
  if (std::any_of(differences.begin(), differences.end(),
                  [](const OptionDifference& d) { return d.changes_rules; }))
    std::erase_if(differences, [](const OptionDifference& d) { return !d.changes_rules; });
  std::vector<std::string> a;
  std::vector<std::string> b;
  for (const OptionDifference& d : differences) {
    a.push_back(d.ordered);
    b.push_back(d.design);
  }
  const std::vector<std::string> notes = adjust_notes_that_differ(
      process.process->adjust, order.options, design, process.process->layers);
  std::string suffix;
  for (std::size_t i = 0; i < notes.size(); ++i) suffix += (i ? "; " : " (") + notes[i];
  if (!notes.empty()) suffix += ")";
  item.text = "The order's " + join_with_and(a) + " " + plural(a.size(), "changes", "change") +
              " " + ordered + "'s rules" + suffix + ", and DRC checked the design's " +
              join_with_and(b) +
              ": set the same in the design, so DRC checks the rules the board will be made to.";
  return item;
}

ReadinessItem placed_item(const FabInput& input) {
  ReadinessItem item{"placed", Status::Pass, "Every part is placed", "", {}};
  const auto& parts = input.board->parts;
  const std::vector<const kv_board::BoardPart*> unplaced = unplaced_parts(parts);
  const std::vector<std::string> names =
      part_display_names(unplaced, *input.board, input.circuit);
  item.pointers = unplaced_part_pointers(unplaced, *input.board, input.circuit);
  if (names.empty()) {
    item.text = "All " + std::to_string(parts.size()) + " " +
                plural(parts.size(), "part is", "parts are") + " on the board.";
    return item;
  }
  const bool one = names.size() == 1;
  item.status = Status::Fail;
  item.text = join_with_and(names) + (one ? " isn't" : " aren't") + " placed yet: " +
              (one ? "it waits" : "they wait") + " beside the board. Place " +
              (one ? "it" : "them") + ", or ask the AI to.";
  return item;
}

ReadinessItem routed_item(const FabInput& input) {
  ReadinessItem item{"routed", Status::Pass, "Every connection is routed", "", {}};
  const kv_board::BuiltBoard& board = *input.board;
  const kv_board::Connectivity c = kv_board::board_connectivity(board, input.fills);
  const std::uint64_t n = c.unrouted_count();
  if (n == 0) {
    item.text = "Every net is connected.";
    return item;
  }
  // The nets in first-line order, each name once; the names seen are views into the board.
  std::vector<std::string> nets;
  std::unordered_set<std::string_view> seen;
  item.pointers.reserve(c.ratsnest.size());
  for (const kv_board::RatsnestLine& line : c.ratsnest) {
    const std::string_view name =
        line.net < board.nets.size() ? std::string_view(board.nets[line.net].name) : std::string_view();
    if (seen.insert(name).second) nets.emplace_back(name);
    ItemPointer p;
    p.net = std::string(name);
    p.at = std::array<double, 2>{
        static_cast<double>((line.from_point.x + line.to_point.x) / 2) / 1e6,
        static_cast<double>((line.from_point.y + line.to_point.y) / 2) / 1e6};
    item.pointers.push_back(std::move(p));
  }
  item.status = Status::Fail;
  item.text = std::to_string(n) + " " + plural(n, "connection is", "connections are") +
              " left to route, on " + plural(nets.size(), "net", "nets") + " " +
              join_with_and(nets) + ".";
  return item;
}

ReadinessItem zones_item(const FabInput& input) {
  ReadinessItem item{"zones", Status::Pass, "Copper pours are filled", "", {}};
  const auto& zones = input.board->zones;
  const std::size_t n = zones.size();
  if (n == 0) {
    item.text = "The board has no copper pours.";
  } else if (input.fills) {
    item.text = "The board's " + std::to_string(n) + " " + plural(n, "zone is", "zones are") +
                " filled.";
  } else {
    item.status = Status::Fail;
    item.text = "The board's " + std::to_string(n) + " " +
                plural(n, "zone isn't", "zones aren't") + " filled, so " +
                plural(n, "its", "their") + " copper would be missing from the files: fill " +
                plural(n, "it", "them") + ".";
    item.pointers = zone_pointers(zones);
  }
  return item;
}

ReadinessItem process_item(const FabInput& input, const OrderForm& order,
                           kv_fabs::ProcessRef process) {
  const kv_fabs::Profile& profile = *process.profile;
  const kv_fabs::Process& proc = *process.process;
  ReadinessItem item{"process", Status::Pass, profile.name + " can make this board", "", {}};
  const auto layers = static_cast<std::uint32_t>(input.board->copper_layers.size());
  kv_fabs::SizePair size = priced_size(*input.board, order);
  const kv_fabs::SizePair shown = size;
  std::vector<kv_fabs::ProcessProblem> problems;
  if (proc.layers != layers)
    problems.push_back({"layers",
                        profile.name + " " + proc.name + " makes " + std::to_string(proc.layers) +
                            "-layer boards, and this board has " + std::to_string(layers) +
                            ": choose a " + std::to_string(layers) + "-layer process.",
                        std::nullopt, kv_fabs::Severity::Error});
  auto options = kv_fabs::check_options(profile, proc, order.options);
  problems.insert(problems.end(), options.begin(), options.end());
  auto sized = kv_fabs::check_board_size(profile, proc, order.options, size);
  problems.insert(problems.end(), sized.begin(), sized.end());
  if (order.quantity == 0)
    problems.push_back({"quantity", "Order at least one board.", std::nullopt,
                        kv_fabs::Severity::Error});
  if (auto verdict = problems_verdict(problems)) {
    item.status = verdict->first;
    item.text = std::move(verdict->second);
    return item;
  }
  item.text = profile.name + " " + proc.name + " makes this " + std::to_string(layers) + "-layer " +
              (order.panel ? "panel" : "board") + " of " + format_decimal(shown[0], 2) + " x " +
              format_decimal(shown[1], 2) + " mm with these options.";
  return item;
}

ReadinessItem panel_item(const FabInput& input, const OrderForm& order,
                         kv_fabs::ProcessRef process) {
  ReadinessItem item{"panel", Status::Fail, "The panel follows the fab's rules", "", {}};
  const kv_fabs::Profile& profile = *process.profile;
  const kv_board::BuiltBoard& board = *input.board;
  const PanelSpec& spec = *order.panel;
  const kv_fabs::Service* service = nullptr;
  if (order.assembly && order.assembly->service && profile.assembly)
    service = kv_fabs::assembly_service(profile, *order.assembly->service);
  std::span<const kv_board::ZoneFill> fills;
  if (input.fills) fills = *input.fills;
  auto art = kv_board::build_artwork(board, fills);
  if (!art) {
    item.text = "The board's artwork: " + art.error();
    return item;
  }
  const auto overhangs = overhanging_part_bounds(board);
  const double clearance_mm =
      board.process.minimum.get("holeClearance").value_or(std::nan(""));
  auto clearance = check_length(clearance_mm, "hole clearance");
  if (!clearance) {
    item.text = clearance.error().message;
    return item;
  }
  auto panel = panelize_undrawn(*art, spec, overhangs, *clearance);
  if (!panel) {
    item.text = panel.error().message;
    return item;
  }
  const auto found = check_panel(*panel, board, profile, process, order.options, service);
  if (!found.empty()) {
    const bool hard = std::any_of(found.begin(), found.end(),
                                  [](const PanelFinding& f) { return !f.advisory; });
    item.status = hard ? Status::Fail : Status::Warning;
    for (std::size_t i = 0; i < found.size(); ++i) item.text += (i ? " " : "") + found[i].message;
    return item;
  }
  const bool vscore = std::holds_alternative<VScore>(spec.separation);
  item.status = Status::Pass;
  item.text = std::to_string(spec.columns) + " x " + std::to_string(spec.rows) +
              " boards make a " + format_decimal(panel->size[0], 2) + " x " +
              format_decimal(panel->size[1], 2) + " mm panel, held by " +
              (vscore ? std::to_string(panel->vscores.size()) + " V-scores"
                      : std::to_string(panel->tabs.size()) + " tabs") +
              ".";
  return item;
}

// One option of the order's options: how a copy takes it and how it is worded.
struct OptionComparer {
  void (*copy)(kv_fabs::Options& target, const kv_fabs::Options& source);
  std::string (*describe)(const kv_fabs::Options& options);
};

constexpr OptionComparer COMPARERS[] = {
    {[](kv_fabs::Options& t, const kv_fabs::Options& s) { t.finish = s.finish; },
     [](const kv_fabs::Options& o) { return kv_fabs::display_choice("finish", o.finish) + " finish"; }},
    {[](kv_fabs::Options& t, const kv_fabs::Options& s) { t.outer_copper = s.outer_copper; },
     [](const kv_fabs::Options& o) { return format_decimal(o.outer_copper, 2) + " oz outer copper"; }},
    {[](kv_fabs::Options& t, const kv_fabs::Options& s) { t.inner_copper = s.inner_copper; },
     [](const kv_fabs::Options& o) { return format_decimal(o.inner_copper, 2) + " oz inner copper"; }},
    {[](kv_fabs::Options& t, const kv_fabs::Options& s) { t.mask = s.mask; },
     [](const kv_fabs::Options& o) { return kv_fabs::display_choice("mask", o.mask) + " mask"; }},
    {[](kv_fabs::Options& t, const kv_fabs::Options& s) { t.thickness = s.thickness; },
     [](const kv_fabs::Options& o) { return format_decimal(o.thickness, 2) + " mm thickness"; }},
    {[](kv_fabs::Options& t, const kv_fabs::Options& s) { t.silk = s.silk; },
     [](const kv_fabs::Options& o) { return kv_fabs::display_choice("silk", o.silk) + " silkscreen"; }},
    {[](kv_fabs::Options& t, const kv_fabs::Options& s) { t.castellated = s.castellated; },
     [](const kv_fabs::Options& o) {
       return std::string(o.castellated ? "castellated holes" : "no castellated holes");
     }},
};

}  // namespace

const kv_json::EnumInfo& json_enum(kv_json::Tag<ReadinessStatus>) { return STATUS; }

KV_FAB_RECORD(ItemPointer, POINTER_FIELDS)

KV_FAB_RECORD(ReadinessItem, ITEM_FIELDS)

std::optional<std::pair<ReadinessStatus, std::string>> problems_verdict(
    std::span<const kv_fabs::ProcessProblem> problems) {
  if (problems.empty()) return std::nullopt;
  bool hard = false;
  std::string text;
  for (const kv_fabs::ProcessProblem& p : problems) {
    hard = hard || p.severity != kv_fabs::Severity::Warning;
    if (!text.empty()) text += ' ';
    text += p.message;
  }
  return std::pair{hard ? Status::Fail : Status::Warning, std::move(text)};
}

std::string quoted_message(std::string_view message) {
  while (!message.empty() && (message.back() == ' ' || message.back() == '\t' ||
                              message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '\f' || message.back() == '\v'))
    message.remove_suffix(1);
  std::string out(message);
  if (out.empty() || (out.back() != '.' && out.back() != '!' && out.back() != '?')) out += '.';
  return out;
}

std::optional<std::string> part_pointer_designator(const kv_board::BuiltBoard& board,
                                                   const kv_circuit::Circuit* circuit,
                                                   std::string_view path) {
  for (const kv_board::BoardPart& part : board.parts)
    if (part.id == path) {
      if (!part.designator.empty()) return part.designator;
      break;
    }
  if (circuit)
    if (const kv_circuit::Component* c = circuit->component(path)) return c->designator;
  return std::nullopt;
}

std::vector<ItemPointer> finding_pointers(const kv_board::DrcFinding& finding,
                                          const kv_board::BuiltBoard& board,
                                          const kv_circuit::Circuit* circuit) {
  std::vector<ItemPointer> out;
  if (finding.places.empty()) {
    out.push_back(pointer_finding(finding.id));
    return out;
  }
  for (const kv_board::DrcPlace& place : finding.places) {
    ItemPointer p;
    if (place.at) p.at = std::array<double, 2>{place.at->first, place.at->second};
    if (place.kind == kv_board::DrcPlaceKind::Pad) {
      p.part = place.item.substr(0, place.item.find_first_of("@#"));
    } else if (place.kind == kv_board::DrcPlaceKind::Component) {
      p.part = place.item;
    }
    if (p.part) p.designator = part_pointer_designator(board, circuit, *p.part);
    p.net = place.net;
    if (place.kind == kv_board::DrcPlaceKind::Fill) p.zone = place.item;
    p.finding = finding.id;
    out.push_back(std::move(p));
  }
  return out;
}

bool rule_sets_equal(const kv_fabs::ProcessRules& a, const kv_fabs::ProcessRules& b) {
  // Optional doubles compare as wanted: both absent, or both present and equal
  // (so NaN never equals).
  return a == b;
}

std::vector<OptionDifference> option_differences(const kv_fabs::Options& design,
                                                 const kv_fabs::Options& ordered,
                                                 kv_fabs::ProcessRef process,
                                                 const kv_fabs::ProcessRules& design_rules) {
  std::vector<OptionDifference> out;
  for (const OptionComparer& c : COMPARERS) {
    kv_fabs::Options copy = design;
    c.copy(copy, ordered);
    if (copy == design) continue;
    out.push_back({c.describe(ordered), c.describe(design),
                   !rule_sets_equal(kv_fabs::rules_for(process, copy), design_rules)});
  }
  return out;
}

std::vector<const kv_circuit::Finding*> erc_errors_to_fix(
    std::span<const kv_circuit::Finding> findings) {
  std::vector<const kv_circuit::Finding*> out;
  for (const kv_circuit::Finding& f : findings)
    if (!f.waived && f.severity == kv_circuit::Severity::error) out.push_back(&f);
  return out;
}

std::vector<const kv_board::DrcFinding*> drc_errors_to_fix(
    std::span<const kv_board::DrcFinding> findings) {
  std::vector<const kv_board::DrcFinding*> out;
  for (const kv_board::DrcFinding& f : findings)
    if (!f.waived && !reported_elsewhere(f.rule) && f.severity == kv_board::Severity::error)
      out.push_back(&f);
  return out;
}

std::vector<ItemPointer> finding_pointers(std::span<const kv_board::DrcFinding* const> findings,
                                          const kv_board::BuiltBoard& board,
                                          const kv_circuit::Circuit* circuit) {
  std::vector<ItemPointer> out;
  for (const kv_board::DrcFinding* f : findings) {
    auto pointers = finding_pointers(*f, board, circuit);
    out.insert(out.end(), std::make_move_iterator(pointers.begin()),
               std::make_move_iterator(pointers.end()));
  }
  return out;
}

std::vector<const kv_board::BoardPart*> unplaced_parts(std::span<const kv_board::BoardPart> parts) {
  std::vector<const kv_board::BoardPart*> out;
  for (const kv_board::BoardPart& part : parts)
    if (!part.placed) out.push_back(&part);
  return out;
}

std::vector<std::string> part_display_names(std::span<const kv_board::BoardPart* const> parts,
                                            const kv_board::BuiltBoard& board,
                                            const kv_circuit::Circuit* circuit) {
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (const kv_board::BoardPart* part : parts)
    out.push_back(part_pointer_designator(board, circuit, part->id).value_or(part->id));
  return out;
}

std::vector<ItemPointer> unplaced_part_pointers(std::span<const kv_board::BoardPart* const> parts,
                                                const kv_board::BuiltBoard& board,
                                                const kv_circuit::Circuit* circuit) {
  std::vector<ItemPointer> out;
  out.reserve(parts.size());
  for (const kv_board::BoardPart* part : parts) {
    ItemPointer p;
    p.part = part->id;
    p.designator = part_pointer_designator(board, circuit, part->id);
    p.at = std::array<double, 2>{centre_mm(part->bounds.min_x, part->bounds.max_x),
                                 centre_mm(part->bounds.min_y, part->bounds.max_y)};
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::string> adjust_notes_that_differ(std::span<const kv_fabs::Adjust> adjust,
                                                  const kv_fabs::Options& ordered,
                                                  const kv_fabs::Options& design,
                                                  std::uint32_t layers) {
  std::vector<std::string> out;
  for (const kv_fabs::Adjust& a : adjust)
    if (kv_fabs::matches(a.when, ordered, layers) != kv_fabs::matches(a.when, design, layers))
      out.push_back(a.note);
  return out;
}

std::vector<ItemPointer> zone_pointers(std::span<const kv_board::BoardZone> zones) {
  std::vector<ItemPointer> out;
  out.reserve(zones.size());
  for (const kv_board::BoardZone& zone : zones) out.push_back(pointer_zone(zone.id));
  return out;
}

std::vector<ReadinessItem> check_readiness(const FabInput& input, const OrderForm& order,
                                           kv_fabs::ProcessRef process,
                                           std::span<const kv_board::DrcFinding> findings,
                                           PartPrices prices) {
  std::vector<ReadinessItem> items;
  items.reserve(7);
  items.push_back(erc_item(input));
  items.push_back(drc_item(input, findings));
  items.push_back(rules_item(input, order, process));
  items.push_back(placed_item(input));
  items.push_back(routed_item(input));
  items.push_back(zones_item(input));
  items.push_back(process_item(input, order, process));
  if (order.panel) items.push_back(panel_item(input, order, process));
  if (order.assembly) {
    auto assembly = check_assembly_limits(input, order, process, findings, prices);
    items.insert(items.end(), std::make_move_iterator(assembly.begin()),
                 std::make_move_iterator(assembly.end()));
  }
  return items;
}

}  // namespace kv_fab
