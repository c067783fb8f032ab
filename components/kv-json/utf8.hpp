// Internal to kv-json: checking UTF-8 as the parser and the checked writer need it.
#pragma once

#include <string_view>

namespace kv_json {

// Length of the well-formed UTF-8 sequence starting at p (a non-ASCII byte):
// 0 when ill-formed (overlong forms, surrogates and code points past U+10FFFF
// included), -1 when the text ends inside it.
inline int utf8_sequence(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned char c = *p;
  int n;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (int i = 1; i < n; ++i) {
    if (p + i >= end) return -1;
    const unsigned char b = p[i];
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return n;
}

// True when the whole text is well-formed UTF-8.
inline bool is_utf8(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const int n = utf8_sequence(p, end);
    if (n <= 0) return false;
    p += n;
  }
  return true;
}

}  // namespace kv_json
