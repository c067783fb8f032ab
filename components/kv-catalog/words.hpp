// Cutting catalogue texts into words, and the one tolerance by which the
// catalogue calls two measured values the same.
#pragma once

#include <string_view>
#include <vector>

namespace kv_catalog {

// Words between runs of Unicode White_Space and of the given ASCII separator
// bytes; no empty word.
std::vector<std::string_view> split_white_space(std::string_view text,
                                                std::string_view separators = {});

// Maximal runs of Unicode alphanumeric characters ("µF" is one word).
std::vector<std::string_view> split_words(std::string_view text);

// Within one part in a million of the larger magnitude.
bool same_value(double a, double b);

}  // namespace kv_catalog
