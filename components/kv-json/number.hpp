// Number text: the one float formatter of every JSON output, and integer text.
//
// Float form: the shortest digits that read back to the same double; plain
// decimal for 1e-5 <= |x| < 1e16 with a whole value ending in ".0"; otherwise
// one digit, an optional fraction and an exponent with its sign and no leading
// zeros ("1e+16", "1.5e-7"). Zero is "0.0", negative zero "-0.0". A value that
// is not finite has no JSON number form; the writers write it as null.
//
//   char buf[kv_json::F64_TEXT_MAX];
//   std::size_t n = kv_json::format_f64(2.0, buf);  // "2.0", n == 3
//   std::string s = kv_json::f64_text(1e16);        // "1e+16"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv_json {

// Longest text format_f64 writes ("-1.2345678901234567e-308" is 24 bytes).
inline constexpr std::size_t F64_TEXT_MAX = 32;

// Writes the float form of a finite x into buf (at least F64_TEXT_MAX bytes)
// and returns its length. For a non-finite x writes "null".
std::size_t format_f64(double x, char* buf) noexcept;
std::string f64_text(double x);

// Length of format_f64's text.
std::size_t f64_text_len(double x) noexcept;

// Decimal digits of an unsigned number (1 to 20), and of a signed one with its minus sign.
std::size_t u64_text_len(std::uint64_t n) noexcept;
std::size_t i64_text_len(std::int64_t n) noexcept;

// Writes the decimal text into buf (at least 20 or 21 bytes) and returns its length.
std::size_t format_u64(std::uint64_t n, char* buf) noexcept;
std::size_t format_i64(std::int64_t n, char* buf) noexcept;

}  // namespace kv_json
