// Hints for names the design doesn't have: the nearest existing name by edit
// distance, compared after full Unicode lower-casing.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv_model {

// Least number of single-character insertions, deletions and substitutions
// (characters being Unicode scalar values) that turn a into b.
std::size_t edit_distance(std::string_view a, std::string_view b);

// Full Unicode lower-casing (not only A to Z): "Ω1" -> "ω1".
std::string lower_case(std::string_view text);

// Walks candidates in list order and keeps the nearest within the limit: 2
// edits for a query of 4 or more characters, else 1. The first of equally near
// candidates wins. Several lists may be chained through one instance.
class ClosestName {
 public:
  explicit ClosestName(std::string_view query);

  void consider(std::string_view key);
  // The winning key as given to `consider` (a view of the caller's text).
  std::optional<std::string_view> best() const { return best_; }

 private:
  std::u32string query_;
  std::size_t limit_;
  std::optional<std::string_view> best_;
  std::size_t best_distance_ = 0;
};

std::optional<std::string_view> closest_name(std::string_view query,
                                             std::span<const std::string_view> candidates);

// Over typed records: `key(item)` gives the item's key, or nothing for an item
// that offers none (a net connection).
template <class Items, class Key>
std::optional<std::string_view> closest_name(std::string_view query, const Items& items, Key key) {
  ClosestName search(query);
  for (const auto& item : items) {
    if (const std::optional<std::string_view> k = key(item)) search.consider(*k);
  }
  return search.best();
}

// " (did you mean `name`?)" for a hint, or the empty text.
std::string did_you_mean(std::optional<std::string_view> hint);

}  // namespace kv_model
