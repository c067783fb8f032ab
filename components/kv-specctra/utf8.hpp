// One Unicode scalar value at a place in UTF-8 text, for the readers and the name rules.
#pragma once

#include <cstddef>
#include <string_view>

namespace kv_specctra {

struct Utf8Char {
  char32_t value;
  std::size_t size;  // bytes
};

// A byte that starts no well-formed sequence counts as one character U+FFFD of one byte.
Utf8Char decode_utf8(std::string_view s, std::size_t at);

}  // namespace kv_specctra
