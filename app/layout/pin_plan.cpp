#include "layout/pin_plan.hpp"

#include <map>
#include <utility>

#include "kv-board/design_bundle.hpp"
#include "library/kicad_parts.hpp"
#include "library/merge.hpp"

namespace korvane::layout {

namespace {

// A pin as the design's pin map names it: its name, else its number after "#".
std::string pin_text(const kv_circuit::PinAssignment& assignment) {
  if (!assignment.pin.empty()) return assignment.pin;
  return "#" + assignment.number;
}

}  // namespace

std::expected<kv_circuit::Circuit, std::string> expand_with_pin_plan(
    const kv_model::Design& design, const BuildLibrary& library, kv_place::PinPositions positions) {
  if (!library.base) return std::unexpected(std::string("no library to expand the circuit with"));
  add_kicad_parts_for_design(*library.base, design);
  LibraryMerge detached_merge;
  const PartsOverlay* overlay = library.project ? library.project->overlay.get() : nullptr;
  LibraryMerge& merge = library.project ? library.project->merge : detached_merge;
  const LibraryForBuild view = library_for_build(library.base, design, overlay, merge, false);
  const kv_place::PlacedPinPlanner planner(std::move(positions));
  const LibraryReadGuard read = view.library->read_library();
  return kv_board::expand_circuit(design, *read, &planner);
}

PlannedPins planned_pinmux(const kv_circuit::Circuit& planned, const kv_circuit::Circuit& before) {
  // Only an interface label of the "part.interface" form can key a pin-map entry.
  std::map<std::string, std::vector<const kv_circuit::PinAssignment*>> chosen;
  for (const auto& assignment : planned.pin_assignments) {
    if (assignment.source != kv_circuit::AssignmentSource::planner) continue;
    if (assignment.interface.find('.') == std::string::npos) continue;
    chosen.try_emplace(assignment.interface);
  }
  for (const auto& assignment : planned.pin_assignments) {
    if (auto found = chosen.find(assignment.interface); found != chosen.end()) {
      found->second.push_back(&assignment);
    }
  }

  PlannedPins out;
  for (const auto& [interface, assignments] : chosen) {
    kv_json::Object signals;
    for (const kv_circuit::PinAssignment* assignment : assignments) {
      const std::string to = pin_text(*assignment);
      signals.insert(assignment->signal, kv_json::Value(to));
      for (const auto& earlier : before.pin_assignments) {
        if (earlier.interface != interface || earlier.signal != assignment->signal) continue;
        const std::string from = pin_text(earlier);
        if (from != to) out.moved.push_back(Repinned{interface, assignment->signal, from, to});
        break;
      }
    }
    out.section.insert(interface, kv_json::Value(std::move(signals)));
    out.interfaces.push_back(interface);
  }
  return out;
}

}  // namespace korvane::layout
