// Small text routines shared by the expansion, the netlist and the rule
// check: the lists inside messages, identifiers and net names for proposed
// fixes, ground and supply names, the voltage a net name states, and the
// "did you mean" suggestions for a part or block id the library lacks.
//
//   kv_circuit::join_and_quoted(names, 12);          // `a`, `b` and 3 more
//   kv_circuit::net_name_voltage("VCC_3V3");         // 3.3
//   auto ids = kv_circuit::suggest_ids(lib, "resistr", kv_circuit::ItemKind::part);
#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-model/text.hpp"

namespace kv_library {
class Library;
}

namespace kv_circuit {

enum class ItemKind : unsigned char { part, block };

std::string join_and(std::span<const std::string> items, std::size_t limit);
std::string join_and_str(std::span<const std::string_view> items, std::size_t limit);
std::string join_and_quoted(std::span<const std::string> items, std::size_t limit);
std::string join_and_quoted_str(std::span<const std::string_view> items, std::size_t limit);

std::string to_snake_id(std::string_view text);
std::string to_net_name(std::string_view text);
bool is_ground_name(std::string_view name);
bool is_supply_name(std::string_view name);
// is_supply_name without the voltage the name may state: a caller that holds
// net_name_voltage of the name already asks only the rest.
bool is_prefixed_supply_name(std::string_view name);
std::optional<double> net_name_voltage(std::string_view name);

// Levenshtein distance in characters after full Unicode lower-casing.
std::size_t edit_distance(std::string_view a, std::string_view b);
// The library's natural name order.
std::weak_ordering compare_names(std::string_view a, std::string_view b) noexcept;

// Up to three ids of the kind close to the text, then the library's search
// on the text's leading words while fewer than three are found.
std::vector<std::string> suggest_ids(const kv_library::Library& library, std::string_view text,
                                     ItemKind kind);
// The single nearest id, or none on a tie.
std::optional<std::string> best_suggestion(const kv_library::Library& library,
                                           std::string_view text, ItemKind kind);
// "did you mean `a` (Name) or `b`?", or "find one with search_library.".
std::string did_you_mean_hint(const kv_library::Library& library, std::span<const std::string> ids,
                              ItemKind kind);

// Candidates ordered by distance, then by name in natural order; equal ones
// keep their order.
struct NameCandidate {
  std::size_t distance = 0;
  std::string_view id;
};
void order_name_candidates(std::vector<NameCandidate>& candidates);

// A to Z only; every other byte stays as written.
using kv_model::ascii_lower;
using kv_model::ascii_upper;

}  // namespace kv_circuit
