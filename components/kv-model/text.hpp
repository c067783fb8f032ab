// Small text routines shared by the design model: UTF-8 walking, the Unicode
// white-space set, quoted name lists, decimal digit strings and grouped counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv_model {

// One decoded character. Bytes that are not well-formed UTF-8 decode one at a
// time as U+FFFD, so a walk over any byte string always advances.
struct Utf8Char {
  char32_t code;
  std::size_t size;  // bytes taken, at least 1
};

// Decodes the character that starts at byte `at` (which must be < text.size()).
// ASCII, nearly every byte of a design, is answered inline.
Utf8Char decode_utf8_multibyte(std::string_view text, std::size_t at);
inline Utf8Char decode_utf8(std::string_view text, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) return {b0, 1};
  return decode_utf8_multibyte(text, at);
}

// The text as code points, each invalid byte as one U+FFFD.
std::u32string code_points(std::string_view text);

// The text with each invalid byte replaced by U+FFFD; valid text comes back unchanged.
std::string lossy_utf8(std::string_view text);

// Appends the UTF-8 form of one scalar value.
void append_utf8(std::string& out, char32_t code);

// Length in Unicode scalar values.
std::size_t char_count(std::string_view text);

// The Unicode White_Space property (not the C locale's isspace).
bool is_white_space_beyond_ascii(char32_t code);
inline bool is_white_space(char32_t code) {
  if (code < 0x80) return code == 0x20 || (code >= 0x09 && code <= 0x0D);
  return is_white_space_beyond_ascii(code);
}

// The length of the longest start of the text that is ASCII with no control
// character (0x20 to 0x7E): every byte of it is one character, and none is a
// control. Words of eight bytes at a time.
std::size_t printable_ascii_prefix(std::string_view text);

// The text without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// Each name between backticks, nothing escaped.
std::vector<std::string> quote_names(std::span<const std::string_view> names);

// Prose list of quoted names: "`a`", "`a` or `b`", "`a`, `b` or `c`"; the word
// is "or" or "and"; no names give the empty text.
std::string quoted_list(std::span<const std::string_view> names, std::string_view word);

// The ASCII digits of a text, as values 0 to 9, every other byte skipped.
std::vector<std::uint8_t> mantissa_digits(std::string_view text);

// A finite non-zero number as at most six significant digits:
// magnitude = d1.d2...dn x 10^exponent, no trailing zero digit (n >= 1).
struct SignificantDigits {
  std::vector<std::uint8_t> digits;
  std::int32_t exponent = 0;
  bool negative = false;
};

// Nothing for zero and for numbers that are not finite.
std::optional<SignificantDigits> significant_digits(double number);

// Places the decimal point in a digit string: k is the power of ten of the
// first digit ("0.0047" for 4,7 and k = -3; "470" for 4,7 and k = 2).
std::string digits_to_decimal(std::span<const std::uint8_t> digits, std::int32_t k);

// The shortest decimal text that reads back as the same number, never with an
// exponent (12000, 10000.5, 0.0001, -0). Not for infinities or NaN ("0").
std::string plain_decimal(double number);

// A count with "," between groups of three digits: 1234567 -> "1,234,567".
std::string group_digits(std::uint64_t count);

// Reads a decimal number made of digits, an optional "." and digits, and an
// optional exponent ("e", optional sign, digits), correctly rounded. Values
// beyond the float range become infinity, values below it zero, as a plain
// decimal conversion would give them. Nothing when the text is not that form.
std::optional<double> decimal_to_double(std::string_view text);

// A to Z only; every other byte stays as written.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
// Equal once A to Z are lowered, without a copy.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace kv_model
