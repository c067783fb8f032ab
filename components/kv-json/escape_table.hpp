// Internal to kv-json: the byte classes of the string writers.
#pragma once

#include <array>
#include <cstdint>

namespace kv_json {

// 0: written as it is; 2: a two-character escape; 6: \u00xx (lower-case hex).
inline constexpr std::array<std::uint8_t, 256> ESCAPE_CLASS = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 6;
  for (const int c : {0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x22, 0x5C}) t[c] = 2;
  return t;
}();

// Bytes an escape adds over the byte itself.
inline constexpr std::array<std::uint8_t, 256> ESCAPE_EXTRA = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = ESCAPE_CLASS[c] == 0 ? 0 : ESCAPE_CLASS[c] - 1;
  return t;
}();

// The letter after the backslash of a two-character escape.
inline constexpr std::array<char, 256> ESCAPE_LETTER = [] {
  std::array<char, 256> t{};
  t[0x08] = 'b';
  t[0x09] = 't';
  t[0x0A] = 'n';
  t[0x0C] = 'f';
  t[0x0D] = 'r';
  t[0x22] = '"';
  t[0x5C] = '\\';
  return t;
}();

}  // namespace kv_json
