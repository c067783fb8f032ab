#include "kv-json/escape.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kv-json/escape_table.hpp"

namespace kv_json {

void append_escaped(std::string& out, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* run = p;
  static constexpr char HEX[] = "0123456789abcdef";
  for (; p < end; ++p) {
    const std::uint8_t cls = ESCAPE_CLASS[static_cast<unsigned char>(*p)];
    if (cls == 0) continue;
    out.append(run, static_cast<std::size_t>(p - run));
    run = p + 1;
    const auto c = static_cast<unsigned char>(*p);
    if (cls == 2) {
      char esc[2] = {'\\', ESCAPE_LETTER[c]};
      out.append(esc, 2);
    } else {
      char esc[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
      out.append(esc, 6);
    }
  }
  out.append(run, static_cast<std::size_t>(end - run));
}

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  append_escaped(out, text);
  out.push_back('"');
}

std::size_t escaped_len(std::string_view text) noexcept {
  std::size_t n = text.size();
  const char* p = text.data();
  const char* const end = p + text.size();
  // Eight bytes at a time past words with nothing to escape (no control byte, quote
  // or backslash), which is nearly all text; a flagged word is counted bytewise.
#if defined(__SSE2__)
  // Sixteen at a time where the instructions are there. Control bytes are those
  // whose signed value is below 0x20 but not below zero (non-ASCII bytes).
  const __m128i quote16 = _mm_set1_epi8('"');
  const __m128i slash16 = _mm_set1_epi8('\\');
  const __m128i space16 = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control =
        _mm_andnot_si128(_mm_cmplt_epi8(w, _mm_setzero_si128()), _mm_cmplt_epi8(w, space16));
    const __m128i flagged =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote16), _mm_cmpeq_epi8(w, slash16)), control);
    if (_mm_movemask_epi8(flagged) != 0) {
      for (int i = 0; i < 16; ++i) n += ESCAPE_EXTRA[static_cast<unsigned char>(p[i])];
    }
    p += 16;
  }
#endif
  constexpr std::uint64_t ONES = 0x0101010101010101u;
  constexpr std::uint64_t HIGH = 0x8080808080808080u;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t quote = w ^ (ONES * '"');
    const std::uint64_t slash = w ^ (ONES * '\\');
    const std::uint64_t flags = (((w - ONES * 0x20) | (quote - ONES) | (slash - ONES)) & ~w) & HIGH;
    if (flags != 0) {
      for (int i = 0; i < 8; ++i) n += ESCAPE_EXTRA[static_cast<unsigned char>(p[i])];
    }
    p += 8;
  }
  for (; p < end; ++p) n += ESCAPE_EXTRA[static_cast<unsigned char>(*p)];
  return n;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

}  // namespace kv_json
