// Natural-order sort keys: bytes whose plain comparison orders names as
// `compare_names` does (digit runs by value, letters by their folded case first),
// so a sort of many names reads each name's digits once, not at every
// comparison.
//
//   std::string keys;
//   const NameKeySpan k = append_name_key(keys, "R10");
//   // name_key(keys, a) < name_key(keys, b)  ==  compare_names(a, b) < 0
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kv_circuit {

// Where one name's key sits in a shared buffer.
struct NameKeySpan {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// Appends the key of `name` to `keys` and says where it went. Two keys compare
// (as bytes) less, equal or greater exactly as their names under
// compare_names: equal keys are names compare_names calls equivalent ("a01"
// and "a1").
NameKeySpan append_name_key(std::string& keys, std::string_view name);

inline std::string_view name_key(const std::string& keys, NameKeySpan span) noexcept {
  return std::string_view(keys).substr(span.offset, span.size);
}

// The text's first eight bytes as one number, most significant first and
// zero-padded: where two heads differ, the texts order (as bytes) as the heads
// do; equal heads leave the texts to be compared whole. The bytes are read in
// one or two loads rather than one at a time: every id and net name is keyed
// so, and most are a few bytes.
inline std::uint64_t text_head(std::string_view text) noexcept {
  const std::size_t n = text.size();
  const char* const p = text.data();
  if constexpr (std::endian::native != std::endian::little) {
    std::uint64_t head = 0;
    for (std::size_t b = 0; b < 8; ++b) {
      head = head << 8 | (b < n ? static_cast<unsigned char>(p[b]) : 0U);
    }
    return head;
  }
  // The bytes as they lie, the first lowest and zero past the end: two
  // overlapping loads of four cover four to seven bytes (an overlapping byte
  // is the same byte in both), and the first, middle and last one to three.
  std::uint64_t w = 0;
  if (n >= 8) {
    std::memcpy(&w, p, 8);
  } else if (n >= 4) {
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    w = low | static_cast<std::uint64_t>(high) << (8 * (n - 4));
  } else if (n > 0) {
    w = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << (8 * (n / 2)) |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << (8 * (n - 1));
  }
  return std::byteswap(w);
}

// Bytes [from, from + 8) of the text as text_head reads its first eight: most
// significant first, zero past the text's end.
inline std::uint64_t text_word(std::string_view text, std::size_t from) noexcept {
  return from >= text.size() ? 0 : text_head(text.substr(from));
}

// Whether two texts are one, compared a word at a time up to sixteen bytes
// (the usual length of an id, a part name or a net name) without a call, and
// by memcmp beyond: the tables that ask it compare short texts that nearly
// always match, where a call to memcmp costs more than the comparison.
[[gnu::always_inline]] inline bool same_text(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  const auto word = [](const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  };
  const auto half = [](const char* at) {
    std::uint32_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  };
  if (n > 16) return std::memcmp(p, q, n) == 0;
  if (n >= 8) return word(p) == word(q) && word(p + n - 8) == word(q + n - 8);
  if (n >= 4) return half(p) == half(q) && half(p + n - 4) == half(q + n - 4);
  // One to three bytes are the first, the middle and the last.
  return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
}

}  // namespace kv_circuit
