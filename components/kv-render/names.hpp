// Names in running text and the hint after a name that was not found.
//
//   "There's no net `GDN` on the board." + did_you_mean("GDN", {"GND", "VCC"})
//   gives "There's no net `GDN` on the board. Did you mean `GND`?"
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv_render {

// Levenshtein distance between the two texts' Unicode scalar values after full
// Unicode lower-casing.
std::size_t edit_distance(std::string_view a, std::string_view b);

struct Suggestion {
  std::size_t distance = 0;
  std::string name;
  friend bool operator==(const Suggestion&, const Suggestion&) = default;
};
// Every candidate within the distance, in the candidates' order.
std::vector<Suggestion> names_within_distance(std::string_view query, std::span<const std::string_view> candidates,
                                              std::size_t max_distance);
// By distance, then by the names' bytes.
void sort_suggestions(std::vector<Suggestion>& suggestions);
std::vector<std::string> first_three_names(std::span<const Suggestion> suggestions);

// Empty, or " Did you mean `a`?" / " Did you mean `a`, `b` or `c`?": the
// candidates within max(2, characters / 3) edits, nearest first, then by bytes,
// names equal but for ASCII case once, at most three.
std::string did_you_mean(std::string_view name, std::span<const std::string_view> candidates);
std::string did_you_mean(std::string_view name, std::span<const std::string> candidates);

// "", "a", "a and b", "a, b and c".
std::string join_with_and_render(std::span<const std::string> items);

}  // namespace kv_render
