// Keys that name the items of the design's lists in error paths, and the
// ordered maps the design model keeps its keyed collections in.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv_model {

// A label can name its item in a path when it is 1 to 64 bytes of printable
// ASCII other than `"`, `[`, `]` and the backquote, and not all digits (a
// digit-only key would read as a position). Uniqueness is judged per list.
bool is_usable_item_label(std::string_view label);

// One key or none per item, in list order: the item's label when it is usable
// and no other item of the list carries it. The keys view the labels given.
std::vector<std::optional<std::string_view>> typed_item_keys(
    std::span<const std::optional<std::string_view>> labels);

// The same over typed records: `label(item)` gives an optional text view (an
// item without a label, such as a net connection, gives none).
template <class Items, class Label>
std::vector<std::optional<std::string_view>> typed_item_keys(const Items& items, Label label) {
  std::vector<std::optional<std::string_view>> labels;
  for (const auto& item : items) labels.push_back(std::optional<std::string_view>(label(item)));
  return typed_item_keys(std::span<const std::optional<std::string_view>>(labels));
}

// The design model's keyed collections: ordered by the bytes of their keys
// (std::string compares as unsigned bytes), never by insertion or hashing.
template <class V>
using OrderedMap = std::map<std::string, V, std::less<>>;

// Builds an ordered map from pairs; of a key given twice, the last value holds.
template <class K, class V, class Compare = std::less<>>
std::map<K, V, Compare> ordered_map_from_pairs(std::vector<std::pair<K, V>> pairs) {
  std::map<K, V, Compare> map;
  for (auto& [key, value] : pairs) map.insert_or_assign(std::move(key), std::move(value));
  return map;
}

}  // namespace kv_model
