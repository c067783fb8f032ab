#include "kv-circuit/name_keys.hpp"

#include <array>
#include <cstring>

namespace kv_circuit {

namespace {

constexpr bool is_digit(unsigned char c) noexcept {
  return c >= '0' && c <= '9';
}

constexpr unsigned char fold(unsigned char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Between two differing characters the natural order decides by their
// case-folded bytes, then by the bytes as written: a total order of the 256
// bytes, so each byte's place in it is one byte of key.
constexpr std::array<unsigned char, 256> byte_ranks = [] {
  std::array<unsigned char, 256> ranks{};
  for (unsigned c = 0; c < 256; ++c) {
    unsigned below = 0;
    for (unsigned d = 0; d < 256; ++d) {
      const auto fc = fold(static_cast<unsigned char>(c));
      const auto fd = fold(static_cast<unsigned char>(d));
      if (fd < fc || (fd == fc && d < c)) ++below;
    }
    ranks[c] = static_cast<unsigned char>(below);
  }
  return ranks;
}();

// A digit run against any other character orders as its first digit, and
// nothing but a digit sits between '0' and '9' in that order: the run is
// marked by the place of '0'.
constexpr char digit_run_mark = static_cast<char>(byte_ranks['0']);

}  // namespace

NameKeySpan append_name_key(std::string& keys, std::string_view name) {
  const std::size_t offset = keys.size();
  // A key takes three bytes a character at most (one-digit runs): written in
  // place into that room, then cut to its length. The name is walked by
  // local pointers: each byte stored could alias the view's own fields, which
  // would then be read anew at every character.
  const char* from = name.data();
  const char* const stop = from + name.size();
  keys.resize_and_overwrite(offset + 3 * name.size(), [=](char* buffer, std::size_t) {
    char* at = buffer + offset;
    const char* p = from;
    while (p != stop) {
      const auto c = static_cast<unsigned char>(*p);
      if (!is_digit(c)) {
        *at++ = static_cast<char>(byte_ranks[c]);
        ++p;
        continue;
      }
      // Leading zeros set aside, one digit kept; then the longer run is the
      // larger, and between runs of one length the digits decide. Only
      // another run is ever compared with the bytes after a mark.
      while (*p == '0' && p + 1 != stop && is_digit(static_cast<unsigned char>(p[1]))) ++p;
      *at++ = digit_run_mark;
      // The digits are copied as the run is read, behind a byte left for its
      // length.
      char* const length = at++;
      const char* const start = p;
      do {
        *at++ = *p++;
      } while (p != stop && is_digit(static_cast<unsigned char>(*p)));
      const auto digits = static_cast<std::size_t>(p - start);
      if (digits < 0xFF) {
        *length = static_cast<char>(digits);
      } else {
        // A longer run (never more than its bytes' room): a marker byte above
        // every short length, then the length in eight bytes, most
        // significant first, the digits moved on to make way.
        std::memmove(length + 9, length + 1, digits);
        *length = static_cast<char>(0xFF);
        for (int shift = 56, k = 1; shift >= 0; shift -= 8, ++k) {
          length[k] = static_cast<char>((static_cast<unsigned long long>(digits) >> shift) & 0xFF);
        }
        at += 8;
      }
    }
    return static_cast<std::size_t>(at - buffer);
  });
  return {offset, keys.size() - offset};
}

}  // namespace kv_circuit
