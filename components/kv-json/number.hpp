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

#include <bit>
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

namespace detail {

// The length of the float form of x when 1e-5 <= x < 1e12 and it reads back from at
// most three decimals (board coordinates and sizes), else 0: for the sizes of
// documents, which count every float, in line. A text of k <= 3 decimals reads back
// to x exactly when the 3-decimal one does (below 10^12, x * 1000 stays under 2^50,
// where its error is under a quarter), and is that one less its trailing zeros.
inline std::size_t short_f64_text_len(double x) noexcept {
  constexpr double ROUNDER = 4503599627370496.0;  // 2^52: adding it rounds to an integer
  if (!(x >= 1e-5 && x < 1e12)) return 0;
  const double n3 = (x * 1000.0 + ROUNDER) - ROUNDER;
  if (n3 / 1000.0 != x) return 0;
  const auto digits = static_cast<std::uint64_t>(n3);
  const std::size_t decimals = 3 - static_cast<std::size_t>(digits % 10 == 0) -
                               static_cast<std::size_t>(digits % 100 == 0) -
                               static_cast<std::size_t>(digits % 1000 == 0);
  // The whole part's digits, counted from x: n3 / 1000 reads back to x, so no whole
  // number lies between the two. log10 from the bit length (1233 / 4096 is just
  // below log10(2)), corrected by one comparison; zero counts as one digit.
  static constexpr std::uint64_t POW10[] = {1,         10,         100,         1000,
                                            10000,     100000,     1000000,     10000000,
                                            100000000, 1000000000, 10000000000, 100000000000,
                                            1000000000000};
  const std::uint64_t whole = static_cast<std::uint64_t>(x) | 1;
  const auto t = static_cast<std::size_t>((static_cast<unsigned>(std::bit_width(whole)) * 1233) >> 12);
  const std::size_t w = t + (whole >= POW10[t] ? 1 : 0);
  // A whole value ends in ".0".
  return w + 1 + (decimals == 0 ? 1 : decimals);
}

}  // namespace detail

// Decimal digits of an unsigned number (1 to 20), and of a signed one with its minus sign.
std::size_t u64_text_len(std::uint64_t n) noexcept;
std::size_t i64_text_len(std::int64_t n) noexcept;

// Writes the decimal text into buf (at least 20 or 21 bytes) and returns its length.
std::size_t format_u64(std::uint64_t n, char* buf) noexcept;
std::size_t format_i64(std::int64_t n, char* buf) noexcept;

}  // namespace kv_json
