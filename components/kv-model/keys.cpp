#include "kv-model/keys.hpp"

#include <algorithm>
#include <unordered_map>

namespace kv_model {

bool is_usable_item_label(std::string_view label) {
  if (label.empty() || label.size() > 64) return false;
  if (std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  return std::all_of(label.begin(), label.end(), [](char c) {
    return c >= '!' && c <= '~' && c != '"' && c != '[' && c != ']' && c != '`';
  });
}

std::vector<std::optional<std::string_view>> typed_item_keys(
    std::span<const std::optional<std::string_view>> labels) {
  std::unordered_map<std::string_view, std::size_t> counts;
  for (const auto& label : labels) {
    if (label) ++counts[*label];
  }
  std::vector<std::optional<std::string_view>> keys;
  keys.reserve(labels.size());
  for (const auto& label : labels) {
    if (label && counts[*label] == 1 && is_usable_item_label(*label)) {
      keys.push_back(*label);
    } else {
      keys.push_back(std::nullopt);
    }
  }
  return keys;
}

}  // namespace kv_model
