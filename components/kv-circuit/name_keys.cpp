#include "kv-circuit/name_keys.hpp"

#include <array>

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
  // place into that room, then cut to its length.
  keys.resize_and_overwrite(offset + 3 * name.size(), [&](char* buffer, std::size_t) {
    char* at = buffer + offset;
    for (std::size_t i = 0; i < name.size();) {
      const auto c = static_cast<unsigned char>(name[i]);
      if (!is_digit(c)) {
        *at++ = static_cast<char>(byte_ranks[c]);
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < name.size() && is_digit(static_cast<unsigned char>(name[end]))) ++end;
      // Leading zeros set aside, one digit kept; then the longer run is the
      // larger, and between runs of one length the digits decide. Only
      // another run is ever compared with the bytes after a mark.
      std::size_t start = i;
      while (start + 1 < end && name[start] == '0') ++start;
      const std::size_t digits = end - start;
      *at++ = digit_run_mark;
      if (digits < 0xFF) {
        *at++ = static_cast<char>(digits);
      } else {
        // A longer run (never more than its bytes' room): a marker byte above
        // every short length, then the length in eight bytes, most
        // significant first.
        *at++ = static_cast<char>(0xFF);
        for (int shift = 56; shift >= 0; shift -= 8) {
          *at++ = static_cast<char>((static_cast<unsigned long long>(digits) >> shift) & 0xFF);
        }
      }
      for (std::size_t k = start; k < end; ++k) *at++ = name[k];
      i = end;
    }
    return static_cast<std::size_t>(at - buffer);
  });
  return {offset, keys.size() - offset};
}

}  // namespace kv_circuit
