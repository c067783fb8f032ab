// SipHash-1-3 (one compression round, three finalisation rounds), the 64-bit keyed
// hash behind the board scene's tag and the thumbnail key. Fast on short and long
// inputs alike and stable across machines and runs, which the stored tags rely on.
//
//   std::uint64_t h = kv_model::siphash13(bytes);          // both keys zero
//   kv_model::SipHasher13 s; s.write(a); s.write(b); h = s.finish();
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kv_model {

// Feeds bytes in pieces; the hash equals that of the pieces joined.
class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(std::string_view bytes);
  std::uint64_t finish() const;

 private:
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // the bytes of an unfinished word, little-endian
  std::size_t tail_len_ = 0;
  std::uint64_t length_ = 0;
};

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace kv_model
