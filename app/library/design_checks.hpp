#pragma once

// Small rules of the design services: the KORVANE_LEGENDS switch and the build step it
// controls, the layout's default board outline, and the tests that the design build and
// the assistant's design tools apply to change records, part paths, placements and
// silkscreen items.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-board/input.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/value.hpp"
#include "kv-model/design.hpp"
#include "kv-model/resolve.hpp"

namespace korvane {

// KORVANE_LEGENDS, read once per process: exactly "0" turns pin legends off; unset or
// anything else ("00", " 0", "", "false") leaves them on.
bool legends_enabled();
// The same rule over a given value (nullptr: unset).
bool legends_enabled(const char* value);

// Gives every board part the circuit's legend entries under its name, or none.
void attach_part_legends(std::vector<kv_board::BundlePart>& parts,
                         const std::vector<kv_circuit::Legend>& legends);

// {"kind": "rect", "size": [100, 100]}, made once and shared.
const kv_json::Value& default_outline();

// The top-level keys of a change record, and every key of six characters or more that
// begins "remove" or "rename".
bool is_change_key(std::string_view key);

// One segment names a design part; two or three segments begin with a design block.
bool part_path_exists(const kv_model::Design& design, const kv_model::PartPath& path);

// Whether a part's placement moved between two layouts: placed in one only, more than
// 1,000 nm apart, turned by more than 0.01 degrees, or on the other side.
// A part missing from a layout is unplaced there (nullptr).
bool placement_changed(const kv_model::ResolvedPlacement* before,
                       const kv_model::ResolvedPlacement* after);

// A silkscreen text item of a layout's graphics: its id and the object without "text".
std::optional<std::pair<std::string, kv_json::Value>> silkscreen_text_item(
    const kv_json::Value& item);

}  // namespace korvane
