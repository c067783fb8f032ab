// The keyed collections of the circuit and the rule check: sets of texts and
// of indices that answer on insertion whether the key was already there, and
// copies of JSON values that keep every object's key order. JSON objects keep
// their insertion order; `json_map_insert_circuit` (report.hpp) replaces the
// value of a present key in place.
//
//   if (string_set_insert(seen, finding.id)) return;  // already reported
//   auto copies = clone_json_values_circuit(entries);
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// A hash of a text for the check's own tables, eight bytes a step: ids,
// paths and part names of a few dozen bytes, where a general byte hash costs
// more than the table it serves. The same text gives the same value; nothing
// may depend on the values themselves.
inline std::size_t text_hash(std::string_view text) noexcept {
  const auto word = [](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  const std::size_t n = text.size();
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
  const auto mix = [&h](std::uint64_t w) {
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  };
  if (n >= 8) {
    std::size_t at = 0;
    for (; at + 8 <= n; at += 8) mix(word(text.data() + at));
    if (at < n) mix(word(text.data() + n - 8));  // the last bytes, partly read again
  } else if (n >= 4) {
    // Two four-byte reads that overlap cover four to seven bytes.
    std::uint32_t lo, hi;
    std::memcpy(&lo, text.data(), sizeof lo);
    std::memcpy(&hi, text.data() + n - 4, sizeof hi);
    mix(std::uint64_t{lo} | std::uint64_t{hi} << 32);
  } else if (n > 0) {
    const auto byte = [&](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(text[i])};
    };
    mix(byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16);
  }
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 29;
  return static_cast<std::size_t>(h);
}

bool json_map_contains_key_circuit(const kv_json::Object& object, std::string_view key);

// Deep copies, in order; objects keep their key order.
std::vector<kv_json::Value> clone_json_values_circuit(std::span<const kv_json::Value> values);
std::vector<std::string> clone_strings_circuit(std::span<const std::string> texts);
// Releases the values and keeps the list's storage for reuse.
void drop_json_values_circuit(std::vector<kv_json::Value>& values);

}  // namespace kv_circuit
