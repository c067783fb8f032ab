#include "kv-circuit/erc/keyed.hpp"

namespace kv_circuit {

bool string_set_insert(std::unordered_set<std::string>& set, std::string text) {
  return !set.insert(std::move(text)).second;
}

bool index_set_insert_circuit(std::unordered_set<std::uint64_t>& set, std::uint64_t index) {
  return !set.insert(index).second;
}

bool json_map_contains_key_circuit(const kv_json::Object& object, std::string_view key) {
  return object.contains(key);
}

std::vector<kv_json::Value> clone_json_values_circuit(std::span<const kv_json::Value> values) {
  // Value copies are deep, and Object copies keep member order.
  return {values.begin(), values.end()};
}

std::vector<std::string> clone_strings_circuit(std::span<const std::string> texts) {
  return {texts.begin(), texts.end()};
}

void drop_json_values_circuit(std::vector<kv_json::Value>& values) {
  values.clear();
}

}  // namespace kv_circuit
