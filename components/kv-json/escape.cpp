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

namespace {

// The bytes an escape adds over a stretch that has some: kept out of line, so the
// walk over plain blocks stays small and needs few registers.
[[gnu::noinline]] std::size_t escapes_added(const char* from, const char* to) noexcept {
  std::size_t n = 0;
  for (; from < to; ++from) n += ESCAPE_EXTRA[static_cast<unsigned char>(*from)];
  return n;
}

}  // namespace

std::size_t escaped_len(std::string_view text) noexcept {
  std::size_t n = text.size();
  const char* p = text.data();
  const char* const end = p + text.size();
  // Whole blocks of bytes at a time past those with nothing to escape (no control
  // byte, quote or backslash), which is nearly all text; a flagged block is counted
  // bytewise.
#if defined(__SSE2__)
  // Sixteen at a time where the instructions are there, and four such blocks a step
  // while the text lasts: one test a step over sixty-four plain bytes. A byte is
  // flagged when it is a quote, a backslash, or a control byte: unsigned, no greater
  // than 0x1F, so that the smaller of it and 0x1F is itself.
  const __m128i quote16 = _mm_set1_epi8('"');
  const __m128i slash16 = _mm_set1_epi8('\\');
  const __m128i control_max = _mm_set1_epi8(0x1F);
  const auto flagged = [&](const char* at) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(w, control_max), w);
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote16), _mm_cmpeq_epi8(w, slash16)),
                        control);
  };
  while (end - p >= 64) {
    const __m128i a = flagged(p), b = flagged(p + 16), c = flagged(p + 32), d = flagged(p + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) {
      if (_mm_movemask_epi8(a) != 0) n += escapes_added(p, p + 16);
      if (_mm_movemask_epi8(b) != 0) n += escapes_added(p + 16, p + 32);
      if (_mm_movemask_epi8(c) != 0) n += escapes_added(p + 32, p + 48);
      if (_mm_movemask_epi8(d) != 0) n += escapes_added(p + 48, p + 64);
    }
    p += 64;
  }
  while (end - p >= 16) {
    if (_mm_movemask_epi8(flagged(p)) != 0) n += escapes_added(p, p + 16);
    p += 16;
  }
  // The last few bytes of a text of sixteen or more: the block that ends with the
  // text, its bytes counted already shifted out of the mask.
  if (p < end && text.size() >= 16) {
    const auto fresh = static_cast<int>(end - p);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(flagged(end - 16)));
    if ((mask >> (16 - fresh)) != 0) n += escapes_added(p, end);
    return n;
  }
#endif
  constexpr std::uint64_t ONES = 0x0101010101010101u;
  constexpr std::uint64_t HIGH = 0x8080808080808080u;
  // A word is flagged when a byte of it is a control byte, a quote or a backslash; a
  // borrow can also flag a byte above one of those, never a word without one.
  const auto word_flags = [&](const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    const std::uint64_t quote = w ^ (ONES * '"');
    const std::uint64_t slash = w ^ (ONES * '\\');
    return (((w - ONES * 0x20) | (quote - ONES) | (slash - ONES)) & ~w) & HIGH;
  };
  if (text.size() >= 8) {
    while (end - p >= 8) {
      if (word_flags(p) != 0) n += escapes_added(p, p + 8);
      p += 8;
    }
    // The last few bytes: the word that ends with the text, the bytes counted already
    // shifted out of its flags.
    if (p < end && (word_flags(end - 8) >> (8 * (8 - (end - p)))) != 0) {
      n += escapes_added(p, end);
    }
    return n;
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
