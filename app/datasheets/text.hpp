#pragma once

// Character conversions of the datasheet pipeline: file-name characters, PDF byte
// strings, clipped texts and hexadecimal digests.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace korvane::datasheets {

// One character per scalar value of `text`: a-z, 0-9 and "_" stay, every other
// character (an accented letter included) becomes one "-".
std::string slug_chars(std::string_view text);

// One character per byte: the byte's value as its code point (U+0000 to U+00FF).
std::string latin1_text(std::string_view bytes);

// The text whole when it holds at most `n` scalar values, else its first `n` and "…".
std::string clip_chars(std::string_view text, std::size_t n);

// Lower-case hexadecimal digits of the bytes.
std::string hex_string(std::span<const unsigned char> bytes);

// The first `n` bytes of the SHA-256 digest of `bytes`, in lower-case hexadecimal.
std::string sha256_hex_prefix(std::string_view bytes, std::size_t n);

// UTF-16 big-endian bytes as UTF-8: an odd last byte is dropped, a lone surrogate
// becomes U+FFFD.
std::string utf16be_text(std::string_view bytes);

// Unicode alphabetic or numeric.
bool is_letter_or_digit(char32_t code);

}  // namespace korvane::datasheets
