// Natural-order sort keys: bytes whose plain comparison orders names as
// `compare_names` does (digit runs by value, letters by their folded case first),
// so a sort of many names reads each name's digits once, not at every
// comparison.
//
//   std::string keys;
//   const NameKeySpan k = append_name_key(keys, "R10");
//   // name_key(keys, a) < name_key(keys, b)  ==  compare_names(a, b) < 0
#pragma once

#include <cstddef>
#include <cstdint>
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
// do; equal heads leave the texts to be compared whole.
inline std::uint64_t text_head(std::string_view text) noexcept {
  std::uint64_t head = 0;
  for (std::size_t b = 0; b < 8; ++b) {
    head = head << 8 | (b < text.size() ? static_cast<unsigned char>(text[b]) : 0U);
  }
  return head;
}

}  // namespace kv_circuit
