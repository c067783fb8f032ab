#include "kv-fab/readiness_assembly.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "kv-fab/assembly_notes.hpp"
#include "kv-fab/limits.hpp"
#include "kv-fab/text.hpp"
#include "kv-fabs/price.hpp"

namespace kv_fab {

namespace {

using kv_fabs::PartClass;
using kv_fabs::Side;
using Status = ReadinessStatus;


std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::string(n == 1 ? one : many);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool buys_by_lcsc(const kv_fabs::Profile& profile) {
  if (!profile.assembly->parts) return false;
  const std::string& name = profile.assembly->parts->catalog;
  if (name.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (lower(name[i]) != "lcsc"[i]) return false;
  return true;
}

std::string boards_text(const OrderForm& order) {
  if (order.panel)
    return std::to_string(order.quantity) + " panels of " +
           std::to_string(std::uint64_t{order.panel->columns} * order.panel->rows) + " boards";
  return std::to_string(order.quantity) + " boards";
}

std::string_view class_name(PartClass c) {
  switch (c) {
    case PartClass::Basic: return "Basic";
    case PartClass::Preferred: return "Preferred";
    case PartClass::Extended: return "Extended";
  }
  return "Extended";
}

ReadinessItem service_item(const OrderForm& order, kv_fabs::ProcessRef process,
                           const kv_fabs::Service* service, const OrderAssembly& plan) {
  const kv_fabs::Profile& profile = *process.profile;
  const auto& services = profile.assembly->services;
  if (services.empty())
    return {"service", Status::Info, "Files for your assembler",
            profile.name +
                " gives assembly file formats only: the BOM and placement files come in common "
                "columns. Check what your assembler needs.",
            {}};
  if (!service) {
    const std::vector<std::string> names = service_names(services);
    const std::string named = order.assembly->service ? " (not `" + *order.assembly->service + "`)"
                                                      : std::string();
    return {"service", Status::Fail, profile.name + " assembles this board",
            "Choose one of " + profile.name + "'s assembly services" + named + ": " +
                join_with_and(names) + ".",
            {}};
  }
  ReadinessItem item{"service", Status::Pass, service->name + " takes this board", "", {}};
  const auto problems = kv_fabs::Service::check_order(
      profile, *process.process, order.options, service_assembly_order(plan.order, order.quantity));
  if (auto verdict = problems_verdict(problems)) {
    item.status = verdict->first;
    item.text = std::move(verdict->second);
    return item;
  }
  const auto& sides = plan.board.sides;
  const std::string on = sides.size() != 1             ? "both sides"
                         : sides.front() == Side::Top ? "the top"
                                                      : "the bottom";
  item.text = service->name + " assembles " + std::to_string(plan.board.placements) +
              " parts on " + on + " of each of " + boards_text(order) + ".";
  return item;
}

ReadinessItem part_limits_item(const PlanParts& parts, const kv_fabs::Profile& profile,
                               const kv_fabs::Service& service, const OrderAssembly& plan) {
  ReadinessItem item{"partLimits", Status::Pass, service.name + " places every part", "", {}};
  const auto figures = part_figures(parts, plan.board);
  if (auto wording = describe_part_limits(service, profile.assembly->services, figures)) {
    item.status = Status::Fail;
    item.text = std::move(wording->text);
    item.pointers = designator_pointers(wording->designators);
    return item;
  }
  item.text = "Every part is within what it places: chips down to " + service.smallest_package +
              ", pins down to " + thousandths(service.min_pitch) + " mm apart" +
              (service.min_bga_pitch
                   ? " and grid arrays down to " + thousandths(*service.min_bga_pitch) + " mm"
                   : std::string()) +
              ".";
  return item;
}

ReadinessItem sides_item(const OrderForm& order, const OrderAssembly& plan) {
  ReadinessItem item{"sides", Status::Pass, "Every part is on a side assembled", "", {}};
  const std::vector<std::string> off = unassembled_side_designators(plan.board.left_off);
  if (off.empty()) {
    item.text = "The fab places every part it's asked to.";
    return item;
  }
  const auto& asked = order.assembly->sides;
  const std::string sides = asked.size() != 1             ? "the chosen sides"
                            : asked.front() == Side::Bottom ? "the bottom only"
                                                            : "the top only";
  const bool one = off.size() == 1;
  item.status = Status::Warning;
  item.text = join_with_and(off) + (one ? " is" : " are") +
              " on a side this order doesn't assemble (it assembles " + sides + "): " +
              (one ? "it's" : "they're") + " left for you to solder.";
  item.pointers = designator_pointers(off);
  return item;
}

std::optional<ReadinessItem> through_hole_item(const OrderForm& order,
                                               const kv_fabs::Profile& profile,
                                               const kv_fabs::Service* service,
                                               const OrderAssembly& plan) {
  const AssemblyPlan& board = plan.board;
  const auto note = pegs_note(board.pegged);
  const std::string suffix = note ? " " + *note : std::string();
  std::vector<std::string> pegged;
  for (const Pegged& p : board.pegged) pegged.push_back(p.designator);
  auto with_pegged = [&](std::vector<std::string> designators) {
    designators.insert(designators.end(), pegged.begin(), pegged.end());
    return designator_pointers(designators);
  };
  const std::vector<std::string> left = unsoldered_through_hole_designators(board.left_off);
  if (!left.empty()) {
    const bool one = left.size() == 1;
    return ReadinessItem{"throughHole", Status::Info, "Through-hole parts",
                         join_with_and(left) + (one ? " is" : " are") + " through-hole: " +
                             through_hole_note(order, profile, one) + "." + suffix,
                         with_pegged(left)};
  }
  const std::vector<std::string> tht = through_hole_designators(board.bom);
  if (!tht.empty()) {
    const std::string who = service ? service->name : std::string("The assembler");
    return ReadinessItem{"throughHole", Status::Pass, "Through-hole parts",
                         who + " solders " + join_with_and(tht) +
                             " (through-hole) at its through-hole fees: " +
                             std::to_string(board.tht_joints) + " through-hole " +
                             plural(board.tht_joints, "joint", "joints") + " a board." + suffix,
                         with_pegged(tht)};
  }
  if (note)
    return ReadinessItem{"throughHole", Status::Info, "Through-hole parts", *note,
                         designator_pointers(pegged)};
  return std::nullopt;
}

ReadinessItem sourcing_item(const FabInput& input, const kv_fabs::Profile& profile,
                            const OrderAssembly& plan) {
  const bool lcsc = buys_by_lcsc(profile);
  const std::string number = lcsc ? "LCSC part number" : "manufacturer part number";
  const std::string with_article = lcsc ? "an LCSC part number" : "a manufacturer part number";
  ReadinessItem item{"sourcing", Status::Pass, "Every part has " + with_article, "", {}};
  const auto& rows = plan.board.bom;
  std::vector<std::string> lacking = line_designators(lines_without_part_number(rows, lcsc));
  if (lacking.empty()) {
    const bool one = rows.size() == 1;
    item.text = std::string(one ? "The " : "All ") + std::to_string(rows.size()) + " BOM " +
                (one ? "line has " : "lines have ") + with_article + ".";
    return item;
  }
  const bool one = lacking.size() == 1;
  const std::string it = one ? "it" : "them";
  item.status = Status::Warning;
  item.text = join_with_and(lacking) + (one ? " has" : " have") + " no " + number +
              ", so the fab can't buy " + it + ": add one to the part's sourcing, or leave " + it +
              " off and solder " + it + " yourself.";
  item.pointers = designator_pointers_with_part(std::move(lacking), *input.board);
  return item;
}

std::optional<ReadinessItem> extended_item(const kv_fabs::Profile& profile,
                                           const kv_fabs::Service& service,
                                           const OrderAssembly& plan, PartPrices prices) {
  if (!buys_by_lcsc(profile)) return std::nullopt;
  ReadinessItem item{"extended", Status::Pass, "Extended parts and their fees", "", {}};
  const std::vector<const BomLine*> numbered = lines_with_lcsc_number(plan.board.bom);
  const std::vector<std::string> extended = extended_line_labels(numbered, prices);
  const std::vector<std::string> unknown = unknown_class_line_labels(numbered, prices);
  std::vector<PartClass> codes;  // per numbered row, unknown as extended
  codes.reserve(numbered.size());
  for (const BomLine* row : numbered)
    codes.push_back(line_class(*row, prices).value_or(PartClass::Extended));
  std::vector<std::string> sentences;
  if (!extended.empty())
    sentences.push_back(join_with_and(extended) + (extended.size() == 1 ? " is an" : " are") +
                        " Extended " + plural(extended.size(), "part", "parts") + ", which " +
                        profile.name + " loads by hand for the order.");
  if (!unknown.empty())
    sentences.push_back("The class of " + join_with_and(unknown) + " isn't known, so " +
                        (unknown.size() == 1 ? "it's" : "they're") + " counted as Extended.");
  for (const kv_fabs::Fee& fee : service.fees) {
    if (fee.basis != kv_fabs::FeeBasis::UniquePart) continue;
    const double a = fee.amount.value_or(0);
    if (!(a > 0)) continue;
    const auto n = static_cast<std::size_t>(std::count_if(codes.begin(), codes.end(), [&](PartClass c) {
      return std::find(fee.classes.begin(), fee.classes.end(), c) != fee.classes.end();
    }));
    if (n == 0) continue;
    std::string parts = "unique part, whatever its class";
    if (fee.classes.size() < 3) {
      std::string names;
      const std::vector<std::string> words = class_names(fee.classes);
      for (std::size_t i = 0; i < words.size(); ++i) names += (i ? " or " : "") + words[i];
      parts = "unique " + names + " part";
    }
    sentences.push_back(service.name + " charges " + kv_fabs::format_money(a, "USD") + " (" +
                        fee.item + ") for each " + parts + ": " +
                        kv_fabs::format_money(a * static_cast<double>(n), "USD") + " for " +
                        std::to_string(n) + ".");
  }
  if (sentences.empty()) {
    item.text = "Every part is Basic or Preferred: " + service.name + " charges no feeder fees.";
    return item;
  }
  item.status = Status::Info;
  for (std::size_t i = 0; i < sentences.size(); ++i) item.text += (i ? " " : "") + sentences[i];
  item.pointers = extended_designator_pointers(numbered, prices);
  return item;
}

ReadinessItem fiducials_item(const FabInput& input, const OrderForm& order,
                             const kv_fabs::Service& service) {
  ReadinessItem item{"fiducials", Status::Pass, "Fiducials for the assembly cameras", "", {}};
  const std::vector<const kv_board::BoardPart*> fiducials = placed_fiducials(*input.board);
  const std::size_t count = fiducials.size();
  item.pointers = fiducial_pointers(fiducials, *input.board, input.circuit);
  if (order.panel && order.panel->fiducials && order.panel->rails.sides != RailSides::None) {
    item.text = "The panel's rails carry fiducials for " + service.name + "'s cameras.";
  } else if (count < 2) {
    item.status = Status::Warning;
    item.text = service.name + " needs fiducials for its cameras, and the board has " +
                std::to_string(count) +
                ": add two or three 1 mm fiducials near opposite corners, or panelize the board "
                "with fiducials on its rails.";
  } else {
    item.text = "The board has " + std::to_string(count) + " fiducials for " + service.name +
                "'s cameras.";
  }
  return item;
}

ReadinessItem edge_item(const FabInput& input, const kv_fabs::Service& service, double e,
                        std::span<const kv_board::DrcFinding> findings) {
  ReadinessItem item{"edge", Status::Info, "Parts keep clear of the board edge", "", {}};
  auto compose = [&](const std::vector<const kv_board::DrcFinding*>& list, std::string_view one,
                     std::string_view many) {
    item.text = quoted_message(list.front()->message);
    if (list.size() > 1)
      item.text += " " + std::to_string(list.size() - 1) + " more " +
                   plural(list.size() - 1, one, many) + " the same.";
    for (const kv_board::DrcFinding* f : list) {
      auto p = finding_pointers(*f, *input.board, input.circuit);
      item.pointers.insert(item.pointers.end(), p.begin(), p.end());
    }
  };
  if (const auto fix = edge_findings_to_fix(findings); !fix.empty()) {
    item.status = Status::Warning;
    compose(fix, "part does", "parts do");
    return item;
  }
  // With nothing to fix, every unwaived edge finding left is informational.
  const auto info = edge_findings(findings);
  if (!info.empty()) {
    compose(info, "connector does", "connectors do");
    return item;
  }
  const kv_fabs::Service* own = input.board->process.assembly_service;
  if (own && own->edge_clearance && e - 1e-9 <= *own->edge_clearance) {
    item.status = Status::Pass;
    item.text = "Every assembled part keeps " + format_decimal(e, 2) + " mm from the edge, as " +
                service.name + " asks.";
    return item;
  }
  item.text = service.name + " keeps parts " + format_decimal(e, 2) +
              " mm from the board edge, which DRC didn't check for this design's process: keep "
              "parts and traces that far in.";
  return item;
}

ReadinessItem rotations_item(const kv_fabs::Profile& profile, const OrderAssembly& plan) {
  const kv_fabs::Rotation& rotation = profile.assembly->rotation;
  ReadinessItem item{"rotations", Status::Pass, "Rotations to check", "", {}};
  const bool bottom_unconfirmed = rotation.bottom && !rotation.bottom->verified;
  const std::vector<std::string> g = starting_guess_rotations(plan.board.rows);
  const std::vector<std::string> l = uncovered_land_pattern_designators(plan.board.rows);
  const std::vector<std::string> b = unconfirmed_bottom_designators(plan.board.rows,
                                                                    bottom_unconfirmed);
  std::vector<std::string> sentences;
  const std::string& name = profile.name;
  if (!g.empty())
    sentences.push_back(name + "'s rotation offsets for " + join_with_and(g) +
                        " are starting guesses.");
  if (l.size() == 1)
    sentences.push_back(l.front() + " is on a manufacturer's land pattern " + name +
                        "'s rotation table doesn't cover: its angle assumes " + name +
                        "'s library turns the part the same way.");
  else if (l.size() > 1)
    sentences.push_back(join_with_and(l) + " are on manufacturers' land patterns " + name +
                        "'s rotation table doesn't cover: their angles assume " + name +
                        "'s library turns the parts the same way.");
  if (!b.empty())
    sentences.push_back("How " + name + " reads bottom-side angles isn't confirmed, which concerns " +
                        join_with_and(b) + ".");
  if (!sentences.empty())
    sentences.push_back("Check them in " + name + "'s placement preview before paying" +
                        (rotation.fab_corrects ? "; " + name + "'s engineers also review rotations"
                                               : std::string()) +
                        ".");
  if (rotation.zero == kv_fabs::ZeroOrientation::Unpublished)
    sentences.insert(sentences.begin(), rotation.summary);
  if (sentences.empty()) {
    item.text = rotation.summary;
    return item;
  }
  item.status = Status::Info;
  for (std::size_t i = 0; i < sentences.size(); ++i) item.text += (i ? " " : "") + sentences[i];
  std::vector<std::string> all;
  for (const auto* list : {&g, &l, &b})
    for (const std::string& d : *list)
      if (std::find(all.begin(), all.end(), d) == all.end()) all.push_back(d);
  item.pointers = designator_pointers(all);
  return item;
}

}  // namespace

std::vector<ItemPointer> designator_pointers(std::vector<std::string>&& designators) {
  std::vector<ItemPointer> out;
  out.reserve(designators.size());
  for (std::string& d : designators) {
    ItemPointer p;
    p.designator = std::move(d);
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<ItemPointer> designator_pointers(std::span<const std::string> designators) {
  return designator_pointers(std::vector<std::string>(designators.begin(), designators.end()));
}

std::vector<ItemPointer> designator_pointers_with_part(std::vector<std::string>&& designators,
                                                       const kv_board::BuiltBoard& board) {
  std::vector<ItemPointer> out = designator_pointers(std::move(designators));
  if (out.empty()) return out;
  // The first part of each designator, in board order.
  std::unordered_map<std::string_view, const std::string*> first;
  first.reserve(board.parts.size());
  for (const kv_board::BoardPart& part : board.parts) first.try_emplace(part.designator, &part.id);
  for (ItemPointer& p : out)
    if (const auto at = first.find(*p.designator); at != first.end()) p.part = *at->second;
  return out;
}

std::vector<std::string> through_hole_designators(std::span<const BomLine> lines) {
  std::vector<std::string> out;
  for (const BomLine& line : lines)
    if (line.mount == "THT") out.insert(out.end(), line.designators.begin(), line.designators.end());
  return out;
}

std::vector<const BomLine*> lines_without_part_number(std::span<const BomLine> lines,
                                                      bool by_lcsc) {
  std::vector<const BomLine*> out;
  for (const BomLine& line : lines)
    if (!(by_lcsc ? line.lcsc : line.mpn)) out.push_back(&line);
  return out;
}

std::vector<std::string> bottom_side_designators(std::span<const PlacementRow> rows) {
  std::vector<std::string> out;
  for (const PlacementRow& row : rows)
    if (row.side == Side::Bottom) out.push_back(row.designator);
  return out;
}

std::string line_label(const BomLine& row) {
  std::string out = join_with_and(row.designators);
  if (row.lcsc) out += " (" + *row.lcsc + ")";
  return out;
}

namespace {

std::vector<std::string> left_off_for(std::span<const LeftOff> left_off, LeaveReason reason) {
  std::vector<std::string> out;
  for (const LeftOff& l : left_off)
    if (l.reason == reason) out.push_back(l.designator);
  return out;
}

std::vector<std::string> labels_if(std::span<const BomLine* const> lines, PartPrices prices,
                                   bool known_extended) {
  std::vector<std::string> out;
  for (const BomLine* line : lines) {
    const auto c = line_class(*line, prices);
    if (known_extended ? c == PartClass::Extended : !c) out.push_back(line_label(*line));
  }
  return out;
}

}  // namespace

std::vector<std::string> not_populated_designators(std::span<const LeftOff> left_off) {
  return left_off_for(left_off, LeaveReason::Dnp);
}

std::vector<std::string> unassembled_side_designators(std::span<const LeftOff> left_off) {
  return left_off_for(left_off, LeaveReason::Side);
}

std::vector<std::string> unsoldered_through_hole_designators(std::span<const LeftOff> left_off) {
  return left_off_for(left_off, LeaveReason::ThroughHole);
}

std::vector<ItemPointer> extended_designator_pointers(std::span<const BomLine* const> lines,
                                                      PartPrices prices) {
  std::vector<std::string> designators;
  for (const BomLine* line : lines) {
    const auto c = line_class(*line, prices);
    if (c && *c != PartClass::Extended) continue;
    designators.insert(designators.end(), line->designators.begin(), line->designators.end());
  }
  return designator_pointers(std::move(designators));
}

std::vector<std::string> service_names(std::span<const kv_fabs::Service> services) {
  std::vector<std::string> out;
  out.reserve(services.size());
  for (const kv_fabs::Service& s : services) out.push_back(s.name);
  return out;
}

std::vector<std::string> line_designators(std::span<const BomLine* const> lines) {
  std::vector<std::string> out;
  for (const BomLine* line : lines)
    out.insert(out.end(), line->designators.begin(), line->designators.end());
  return out;
}

std::vector<const kv_board::BoardPart*> placed_fiducials(const kv_board::BuiltBoard& board) {
  std::vector<const kv_board::BoardPart*> out;
  for (const kv_board::BoardPart& part : board.parts)
    if (part.placed && part.fiducial) out.push_back(&part);
  return out;
}

std::vector<ItemPointer> fiducial_pointers(std::span<const kv_board::BoardPart* const> parts,
                                           const kv_board::BuiltBoard& board,
                                           const kv_circuit::Circuit* circuit) {
  std::vector<ItemPointer> out;
  out.reserve(parts.size());
  for (const kv_board::BoardPart* part : parts) {
    ItemPointer p;
    p.part = part->id;
    p.designator = part_pointer_designator(board, circuit, part->id);
    p.at = std::array<double, 2>{static_cast<double>(part->position.x) / 1e6,
                                 static_cast<double>(part->position.y) / 1e6};
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<const BomLine*> lines_with_lcsc_number(std::span<const BomLine> lines) {
  std::vector<const BomLine*> out;
  for (const BomLine& line : lines)
    if (line.lcsc) out.push_back(&line);
  return out;
}

std::vector<std::string> extended_line_labels(std::span<const BomLine* const> lines,
                                              PartPrices prices) {
  return labels_if(lines, prices, true);
}

std::vector<std::string> unknown_class_line_labels(std::span<const BomLine* const> lines,
                                                   PartPrices prices) {
  return labels_if(lines, prices, false);
}

std::vector<std::string> class_names(std::span<const PartClass> classes) {
  std::vector<std::string> out;
  out.reserve(classes.size());
  for (PartClass c : classes) out.emplace_back(class_name(c));
  return out;
}

std::vector<const kv_board::DrcFinding*> edge_findings_to_fix(
    std::span<const kv_board::DrcFinding> findings) {
  std::vector<const kv_board::DrcFinding*> out;
  for (const kv_board::DrcFinding& f : findings)
    if (f.rule == "assembly-edge" && !f.waived &&
        (f.severity == kv_board::Severity::error || f.severity == kv_board::Severity::warning))
      out.push_back(&f);
  return out;
}

std::vector<const kv_board::DrcFinding*> edge_findings(
    std::span<const kv_board::DrcFinding> findings) {
  std::vector<const kv_board::DrcFinding*> out;
  for (const kv_board::DrcFinding& f : findings)
    if (f.rule == "assembly-edge" && !f.waived) out.push_back(&f);
  return out;
}

std::vector<std::string> starting_guess_rotations(std::span<const PlacementRow> rows) {
  std::vector<std::string> out;
  for (const PlacementRow& row : rows)
    if (row.correction.family && !row.correction.family->verified) out.push_back(row.designator);
  return out;
}

std::vector<std::string> uncovered_land_pattern_designators(std::span<const PlacementRow> rows) {
  std::vector<std::string> out;
  for (const PlacementRow& row : rows)
    if (row.correction.unknown_zero) out.push_back(row.designator);
  return out;
}

std::vector<std::string> unconfirmed_bottom_designators(std::span<const PlacementRow> rows,
                                                        bool unconfirmed) {
  if (!unconfirmed) return {};
  return bottom_side_designators(rows);
}

std::vector<ReadinessItem> check_assembly_limits(const FabInput& input, const OrderForm& order,
                                                 kv_fabs::ProcessRef process,
                                                 std::span<const kv_board::DrcFinding> findings,
                                                 PartPrices prices) {
  std::vector<ReadinessItem> items;
  if (!order.assembly) return items;
  const kv_fabs::Profile& profile = *process.profile;
  if (!profile.assembly) {
    items.push_back({"service", Status::Fail, profile.name + " assembles this board",
                     profile.name +
                         " doesn't assemble boards: order bare boards, or choose a fab that does.",
                     {}});
    return items;
  }
  // The items read a panel's plan only through its figures.
  const PlanParts parts = plan_parts(input);
  const auto plan = order_assembly(input, order, profile, parts, true, false);
  if (!plan) return items;
  const kv_fabs::Service* service =
      order.assembly->service ? kv_fabs::assembly_service(profile, *order.assembly->service)
                              : nullptr;
  items.push_back(service_item(order, process, service, *plan));
  if (service) items.push_back(part_limits_item(parts, profile, *service, *plan));
  items.push_back(sides_item(order, *plan));
  if (auto item = through_hole_item(order, profile, service, *plan)) items.push_back(std::move(*item));
  items.push_back(sourcing_item(input, profile, *plan));
  if (service) {
    if (auto item = extended_item(profile, *service, *plan, prices)) items.push_back(std::move(*item));
    if (service->fiducials_required) items.push_back(fiducials_item(input, order, *service));
    if (service->edge_clearance)
      items.push_back(edge_item(input, *service, *service->edge_clearance, findings));
  }
  items.push_back(rotations_item(profile, *plan));
  return items;
}

}  // namespace kv_fab
