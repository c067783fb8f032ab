#include "kv-catalog/words.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "kv-model/text.hpp"

namespace kv_catalog {

namespace {

// Cuts at every character for which `cut` holds.
template <class Cut>
std::vector<std::string_view> split_where(std::string_view text, Cut cut) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const kv_model::Utf8Char c = kv_model::decode_utf8(text, i);
    if (cut(c.code)) {
      if (i > start) words.push_back(text.substr(start, i - start));
      start = i + c.size;
    }
    i += c.size;
  }
  if (text.size() > start) words.push_back(text.substr(start));
  return words;
}

}  // namespace

std::vector<std::string_view> split_white_space(std::string_view text,
                                                std::string_view separators) {
  return split_where(text, [&](char32_t code) {
    return kv_model::is_white_space(code) ||
           (code < 0x80 && separators.find(static_cast<char>(code)) != std::string_view::npos);
  });
}

std::vector<std::string_view> split_words(std::string_view text) {
  return split_where(text, [](char32_t code) { return !u_isalnum(static_cast<UChar32>(code)); });
}

bool same_value(double a, double b) {
  return std::abs(a - b) <= std::max(std::abs(a), std::abs(b)) * 0.000001;
}

}  // namespace kv_catalog
