// Diagnostic text forms of the built board's parts and stack-up (see
// kv-geom/debug_text.hpp for the form).
#pragma once

#include <string>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-library/debug_text.hpp"
#include "kv-model/debug_text.hpp"

namespace kv_board {

// "Component { path: .., designator: .., ... }" in the fixed field order.
void write_debug(std::string& out, const BoardPart& part);
// "StackLayer { name: .., kind: Copper { layer: Top, ounces: 1 }, thickness: .. }".
void write_debug(std::string& out, const StackEntry& layer);
void write_debug(std::string& out, const StackKind& kind);
void write_debug(std::string& out, const IndexRange& range);
// "Stackup { thickness: .., layers: [..] }" of a built board.
void write_debug_stackup(std::string& out, Coord thickness, const std::vector<StackEntry>& layers);
// "Top", "Inner1", "Inner2", "Bottom".
void write_debug_copper_layer(std::string& out, CopperCode layer);

using kv_geom::debug_text;

}  // namespace kv_board
