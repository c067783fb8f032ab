// Small rules the application applies while it builds records: a JSON value
// without its null members, a map keyed by part paths, the nets a part's pads
// are on, and the first line of a text that says something.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-json/value.hpp"
#include "kv-model/ids.hpp"

namespace kv_circuit {
struct Circuit;
}
namespace kv_library {
class Library;
}
namespace kv_board {
struct BuiltBoard;
struct BoardPart;
}  // namespace kv_board

namespace korvane {

// Every object member whose value is null dropped, at any depth, the others
// in their order; arrays keep all their elements, nulls too.
kv_json::Value strip_null_members(const kv_json::Value& value);

// The map keyed by parsed part paths; the first key that isn't a part path
// ends it without a result (the parse's sentence is not kept).
std::optional<std::map<kv_model::PartPath, std::string>> part_path_map(
    const std::map<std::string, std::string>& texts);

// For each of the part's pads on a net, in pad order, that net's name when
// it is one of the names; once per pad.
std::vector<std::string> nets_on_items(const kv_board::BuiltBoard& board,
                                       const kv_board::BoardPart& part,
                                       const std::set<std::string>& names);

// Of the groups' (first, second) component pairs, in order, those whose first
// is a library part with the designator prefix "C" and whose second has no
// category or one other than connector, passive and crystal; pairs naming a
// component the circuit lacks are dropped.
using ComponentPair = std::pair<std::string, std::string>;
std::vector<ComponentPair> capacitor_pairs(std::span<const std::vector<ComponentPair>> groups,
                                           const kv_circuit::Circuit& circuit,
                                           const kv_library::Library& library);

// The first line, trimmed, that isn't blank; lines end at "\n", a "\r"
// before it dropped.
std::optional<std::string> first_nonblank_line(std::string_view text);

}  // namespace korvane
