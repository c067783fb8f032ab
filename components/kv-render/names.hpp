// Names in running text and the hint after a name that was not found.
//
//   "There's no net `GDN` on the board." + did_you_mean("GDN", {"GND", "VCC"})
//   gives "There's no net `GDN` on the board. Did you mean `GND`?"
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kv_render {

// Levenshtein distance between the two texts' Unicode scalar values after full
// Unicode lower-casing.
std::size_t edit_distance(std::string_view a, std::string_view b);

// Empty, or " Did you mean `a`?" / " Did you mean `a`, `b` or `c`?": the
// candidates within max(2, characters / 3) edits, nearest first, then by bytes,
// names equal but for ASCII case once, at most three.
std::string did_you_mean(std::string_view name, std::span<const std::string_view> candidates);
std::string did_you_mean(std::string_view name, std::span<const std::string> candidates);

// "", "a", "a and b", "a, b and c".
std::string join_with_and_render(std::span<const std::string> items);

}  // namespace kv_render
