// Choosing a placed design's muxed pins again: the circuit expanded with a planner that
// knows where every pad now sits, and what that expansion changed, as the design's
// "pinmux" entries for the interfaces it chose.
//
//   auto planned = expand_with_pin_plan(design, library, kv_place::plan_pins(board, rows));
//   if (planned) PlannedPins pins = planned_pinmux(*planned, first_circuit);
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "design/build.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/value.hpp"
#include "kv-model/design.hpp"
#include "kv-place/pins.hpp"
#include "layout/board_steps.hpp"

namespace korvane::layout {

// The design's circuit with the pins the muxing leaves open chosen by the pad positions.
// The KiCad parts the design names join the library first; the library is read under
// its reader lock. Blocking.
std::expected<kv_circuit::Circuit, std::string> expand_with_pin_plan(
    const kv_model::Design& design, const BuildLibrary& library, kv_place::PinPositions positions);

struct PlannedPins {
  // {"part.interface": {"signal": "pin", ...}, ...}: every signal of each interface the
  // planner chose pins for, so the entry holds the whole interface.
  kv_json::Object section;
  // Those interfaces, in the section's order.
  std::vector<std::string> interfaces;
  // The signals whose pin differs from the earlier circuit's, in the section's order.
  std::vector<Repinned> moved;
};

// What the planned circuit chose, against the circuit before planning.
PlannedPins planned_pinmux(const kv_circuit::Circuit& planned, const kv_circuit::Circuit& before);

}  // namespace korvane::layout
