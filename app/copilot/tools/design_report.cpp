#include "copilot/tools/design_report.hpp"

#include <vector>

#include "copilot/tools/context.hpp"
#include "copilot/tools/result_lists.hpp"
#include "kv-json/record_io.hpp"
#include "kv-model/text.hpp"

namespace korvane {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

constexpr std::string_view UNPLACED = "drc.unplaced.";
constexpr std::string_view UNROUTED = "drc.unrouted.";

constexpr std::string_view SOURCING_NOTE =
    "These generic parts have no LCSC number: the library sources no part for their value and "
    "package, so the fab won't place them unless the user picks one. Give each a value and "
    "package the library sources (keep a block part's own package when you change only its "
    "value), or a `sourcing.lcsc` from a `search_library` catalog hit for its exact value, "
    "package and ratings; never make one up. If nothing fits, tell the user which parts they "
    "must source.";
constexpr std::string_view LAYOUT_NOTE =
    "The board isn't finished: it can't be ordered while parts wait to be placed or "
    "connections to be routed. Place them with `place_parts` (`keepPlaced` once others are "
    "placed), then route with `route_board` (the failed `nets` again with `keepExisting`, "
    "after moving or turning what blocks them).";
constexpr std::string_view LIBRARY_NOTE =
    "The library has newer versions of parts or blocks this design pins (it keeps the "
    "versions it was saved with). Taking one is the user's choice, in the Check tab, since it "
    "can change footprints under the placement and routing: mention them briefly; never work "
    "around them.";
constexpr std::string_view AVOIDABLE_NOTE =
    "These Extended parts each cost an assembly fee, and a Basic or Preferred part could do "
    "their job (`cheaper`; a `dropIn` one changes only the order, the others change the "
    "board, so read them with `get_part` first). Switch each to one, or, where the design "
    "needs that part, say why in its `note` (a block's part takes the note as a change by its "
    "path, `can/d_esd`).";

bool is_layout_finding(const ReportFinding& finding) {
  return finding.id.size() >= UNPLACED.size() &&
         (finding.id.starts_with(UNPLACED) || finding.id.starts_with(UNROUTED));
}

// The stats' "unrouted" when it is a whole number of at least 0.
std::uint64_t unrouted_count(const std::map<std::string, Value>& stats) {
  auto it = stats.find("unrouted");
  if (it == stats.end()) return 0;
  if (it->second.is_u64()) return it->second.as_u64();
  return 0;
}

// The avoidable entries, without those whose part has a note explaining the choice.
Array avoidable_lines(const Value& classes, const kv_model::Design& design) {
  Array out;
  const Value* avoidable = classes.is_object() ? classes.object().find("avoidable") : nullptr;
  if (avoidable == nullptr || !avoidable->is_array()) return out;
  for (const Value& entry : avoidable->array()) {
    bool explained = false;
    const Value* paths = entry.is_object() ? entry.object().find("paths") : nullptr;
    if (paths != nullptr && paths->is_array()) {
      for (const Value& path : paths->array()) {
        if (path.is_string() && part_note(design, path.string())) {
          explained = true;
          break;
        }
      }
    }
    if (!explained) out.push_back(entry);
  }
  return out;
}

Object count_and_list(std::string_view list_key, IdsAfterPrefix ids) {
  Object out;
  out.insert("count", Value(ids.count));
  out.insert(list_key, Value(std::move(ids.rests)));
  return out;
}

}  // namespace

IdsAfterPrefix finding_ids_after_prefix(std::span<const ReportFinding* const> findings,
                                        std::string_view prefix) {
  IdsAfterPrefix out;
  for (const ReportFinding* finding : findings) {
    if (!finding->id.starts_with(prefix)) continue;
    if (out.count++ < TODO_NAMES_SHOWN) {
      out.rests.push_back(Value(std::string_view(finding->id).substr(prefix.size())));
    }
  }
  return out;
}

kv_json::Array pin_choices_json(std::span<const kv_circuit::PinAssignment> assignments) {
  return pin_assignment_list(assignments);
}

std::optional<std::string> part_note(const kv_model::Design& design, std::string_view path) {
  const std::optional<std::string>* note = nullptr;
  if (auto slash = path.find('/'); slash != std::string_view::npos) {
    auto block_id = path.substr(0, slash);
    auto inner = path.substr(slash + 1);
    for (const auto& block : design.blocks) {
      if (block.id != block_id) continue;
      for (const auto& [key, override_] : block.overrides) {
        if (key.text() == inner) note = &override_.note;
      }
      break;
    }
  } else {
    for (const auto& part : design.parts) {
      if (part.id == path) {
        note = &part.note;
        break;
      }
    }
  }
  if (note == nullptr || !*note) return std::nullopt;
  auto trimmed = kv_model::trim_white_space(**note);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

kv_json::Object design_report(const ToolContext& context, const Report& report,
                              const kv_model::Design& design, const kv_circuit::Circuit* circuit) {
  std::vector<const ReportFinding*> library;
  std::vector<const ReportFinding*> layout;
  std::vector<const ReportFinding*> others;
  for (const auto& finding : report.findings) {
    if (finding.kind == FindingKind::library) {
      library.push_back(&finding);
    } else if (is_layout_finding(finding)) {
      layout.push_back(&finding);
    } else {
      others.push_back(&finding);
    }
  }

  std::uint64_t errors = 0, warnings = 0, notes = 0, waived = 0;
  Array listed;
  for (const ReportFinding* finding : others) {
    if (finding->waived) {
      ++waived;
    } else if (finding->severity == Severity::error) {
      ++errors;
    } else if (finding->severity == Severity::warning) {
      ++warnings;
    } else {
      ++notes;
    }
    if (listed.size() < REPORT_FINDINGS_SHOWN) listed.push_back(kv_json::to_json_value(*finding));
  }
  auto unplaced = finding_ids_after_prefix(layout, UNPLACED);
  auto unrouted = finding_ids_after_prefix(layout, UNROUTED);
  const std::uint64_t unrouted_connections = unrouted_count(report.stats);

  std::vector<std::string> excluded;
  for (const auto& path : design.assembly.exclude) excluded.push_back(path.text());
  const auto sourcing = sourcing_parts(report.findings, excluded);

  Object out;
  const auto shown = listed.size();
  out.insert("findings", Value(std::move(listed)));
  Object counts;
  counts.insert("errors", Value(errors));
  counts.insert("warnings", Value(warnings));
  counts.insert("notes", Value(notes));
  counts.insert("waived", Value(waived));
  counts.insert("shown", Value(shown));
  counts.insert("unrouted", Value(unrouted_connections));
  counts.insert("unplaced", Value(unplaced.count));
  out.insert("findingCounts", Value(std::move(counts)));
  Object stats;
  for (const auto& [key, value] : report.stats) stats.insert(key, value);
  out.insert("stats", Value(std::move(stats)));

  if (report.stats.contains("layers")) {
    out.insert("finished", Value(layout.empty() && unrouted_connections == 0 && sourcing.empty()));
  }
  if (!sourcing.empty()) {
    Object todo;
    todo.insert("count", Value(sourcing.size()));
    Array parts;
    for (std::size_t i = 0; i < sourcing.size() && i < TODO_NAMES_SHOWN; ++i) {
      parts.push_back(Value(sourcing[i]));
    }
    todo.insert("parts", Value(std::move(parts)));
    todo.insert("note", Value(SOURCING_NOTE));
    out.insert("sourcingToDo", Value(std::move(todo)));
  }
  if (!layout.empty()) {
    Object todo;
    todo.insert("unplaced", Value(count_and_list("parts", std::move(unplaced))));
    auto routes = count_and_list("nets", std::move(unrouted));
    auto connections = report.stats.find("unrouted");
    routes.insert("connections", connections == report.stats.end() ? Value() : connections->second);
    todo.insert("unrouted", Value(std::move(routes)));
    todo.insert("note", Value(LAYOUT_NOTE));
    out.insert("layoutToDo", Value(std::move(todo)));
  }
  std::vector<ReportFinding> updates;
  for (const ReportFinding* finding : library) {
    if (!finding->waived) updates.push_back(*finding);
  }
  if (!updates.empty()) {
    Object todo;
    todo.insert("count", Value(updates.size()));
    todo.insert("items", library_update_items(updates, REPORT_FINDINGS_SHOWN));
    todo.insert("note", Value(LIBRARY_NOTE));
    out.insert("libraryUpdates", Value(std::move(todo)));
  }
  if (report.error) out.insert("error", Value(*report.error));
  if (circuit != nullptr && context.bom_classes) {
    // The classification of the bill of materials is the sourcing summary's; without
    // one installed there is nothing to filter.
    auto lines = avoidable_lines(context.bom_classes(*circuit, design), design);
    if (!lines.empty()) {
      Object todo;
      todo.insert("count", Value(lines.size()));
      todo.insert("lines", Value(std::move(lines)));
      todo.insert("note", Value(AVOIDABLE_NOTE));
      out.insert("avoidableToDo", Value(std::move(todo)));
      if (auto* finished = out.find("finished")) *finished = Value(false);
    }
  }
  return out;
}

}  // namespace korvane
