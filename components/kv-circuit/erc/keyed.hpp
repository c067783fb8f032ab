// The keyed collections of the circuit and the rule check: sets of texts and
// of indices that answer on insertion whether the key was already there, and
// copies of JSON values that keep every object's key order. JSON objects keep
// their insertion order; `json_map_insert_circuit` (report.hpp) replaces the
// value of a present key in place.
//
//   if (string_set_insert(seen, finding.id)) return;  // already reported
//   auto copies = clone_json_values_circuit(entries);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kv-circuit/report.hpp"
#include "kv-json/value.hpp"

namespace kv_circuit {

// True when the text was already in the set (which is then unchanged).
bool string_set_insert(std::unordered_set<std::string>& set, std::string text);
// True when the index was already in the set (which is then unchanged).
bool index_set_insert_circuit(std::unordered_set<std::uint64_t>& set, std::uint64_t index);

bool json_map_contains_key_circuit(const kv_json::Object& object, std::string_view key);

// Deep copies, in order; objects keep their key order.
std::vector<kv_json::Value> clone_json_values_circuit(std::span<const kv_json::Value> values);
std::vector<std::string> clone_strings_circuit(std::span<const std::string> texts);
// Releases the values and keeps the list's storage for reuse.
void drop_json_values_circuit(std::vector<kv_json::Value>& values);

}  // namespace kv_circuit
