// Copies of short texts, at most fifteen bytes (what a string holds in its own
// buffer), in a few fixed-size moves chosen by the length rather than a call
// out for it: a document's keys and words and the circuit's names, pins and
// paths are nearly all that short.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

namespace kv_json {

// The layout of a string whose own buffer is sixteen bytes (a pointer, a
// length, the buffer): the least any string's buffer holds, so sixteen bytes
// may be written to one and read from one of any length.
static_assert(sizeof(std::string) == 32);

// At most fifteen bytes, in at most two moves of a size chosen by the length.
[[gnu::always_inline]] inline void copy_short(char* dst, const char* src, std::size_t n) {
  if (n >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else if (n > 0) {
    dst[0] = src[0];
    dst[n / 2] = src[n / 2];
    dst[n - 1] = src[n - 1];
  }
}

// Copies the n bytes of a text of a few dozen: eight at a time down to at
// most fifteen, then the short copy, where a call to memcpy costs more than
// the copy.
[[gnu::always_inline]] inline void copy_few(char* dst, const char* src, std::size_t n) {
  std::size_t at = 0;
  for (; n - at > 15; at += 8) std::memcpy(dst + at, src + at, 8);
  copy_short(dst + at, src + at, n - at);
}

// Sets `to` to the n <= 15 bytes at src in one move of sixteen, all of which
// must be readable: no branch on the length.
[[gnu::always_inline]] inline void assign_short_whole(std::string& to, const char* src,
                                                      std::size_t n) {
  // The buffer holds 15 characters and the terminator, all of which may be written.
  to.resize_and_overwrite(15, [src, n](char* dst, std::size_t) {
    std::memcpy(dst, src, 16);
    return n;
  });
}

// Sets the empty `to` to `from`. Every string's buffer holds at least sixteen
// bytes, so a short text moves as all sixteen of them at once, where the copy
// constructor would call out for the length it reads; a longer one is copied
// the usual way.
[[gnu::always_inline]] inline void fill_text(std::string& to, const std::string& from) {
  if (from.size() > 15) {
    to.assign(from);
  } else {
    assign_short_whole(to, from.data(), from.size());
  }
}

// A text its source no longer needs: a long one gives up its buffer, a short
// one is copied as fill_text copies.
[[gnu::always_inline]] inline void take_text(std::string& to, std::string& from) {
  if (from.size() > 15) {
    to = std::move(from);
  } else {
    assign_short_whole(to, from.data(), from.size());
  }
}

// Sets `to` to the n <= 15 bytes at src, reading no byte past them.
[[gnu::always_inline]] inline void assign_short(std::string& to, const char* src, std::size_t n) {
  to.resize_and_overwrite(n, [src](char* dst, std::size_t size) {
    copy_short(dst, src, size);
    return size;
  });
}

}  // namespace kv_json
