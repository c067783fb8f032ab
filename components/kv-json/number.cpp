#include "kv-json/number.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kv_json {

namespace {

// Two-digit table for integer text.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

std::size_t u64_text_len(std::uint64_t n) noexcept {
  std::size_t len = 1;
  while (n >= 10) {
    n /= 10;
    ++len;
  }
  return len;
}

std::size_t i64_text_len(std::int64_t n) noexcept {
  if (n >= 0) return u64_text_len(static_cast<std::uint64_t>(n));
  // Negate in unsigned arithmetic: INT64_MIN has no positive counterpart.
  return 1 + u64_text_len(0 - static_cast<std::uint64_t>(n));
}

std::size_t format_u64(std::uint64_t n, char* buf) noexcept {
  char tmp[20];
  char* p = tmp + 20;
  while (n >= 100) {
    const std::size_t r = static_cast<std::size_t>(n % 100) * 2;
    n /= 100;
    p -= 2;
    p[0] = DIGIT_PAIRS[r];
    p[1] = DIGIT_PAIRS[r + 1];
  }
  if (n >= 10) {
    const std::size_t r = static_cast<std::size_t>(n) * 2;
    p -= 2;
    p[0] = DIGIT_PAIRS[r];
    p[1] = DIGIT_PAIRS[r + 1];
  } else {
    *--p = static_cast<char>('0' + n);
  }
  const std::size_t len = static_cast<std::size_t>(tmp + 20 - p);
  std::memcpy(buf, p, len);
  return len;
}

std::size_t format_i64(std::int64_t n, char* buf) noexcept {
  if (n >= 0) return format_u64(static_cast<std::uint64_t>(n), buf);
  buf[0] = '-';
  return 1 + format_u64(0 - static_cast<std::uint64_t>(n), buf + 1);
}

namespace {

constexpr double POW10[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                            1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

// Fast path for the common case of a value with few decimals (board
// coordinates, sizes). Take the largest K (at most 17) with x * 10^K below
// 2^50 and n = round(x * 10^K). If n / 10^K == x, the text "n shifted K
// places" reads back to x: both operands of that division are exact and IEEE
// division rounds correctly, just as a correct parser does. Below 2^50 the
// error of x * 10^K stays under 1/4, so any text of k <= K decimals that reads
// back to x is n with K - k trailing zeros: stripping n's trailing zeros gives
// the shortest text, and the nearest one. When n does not read back, no text
// of at most K decimals does, and the caller takes the general path (returns 0).
std::size_t format_f64_short(double x, char* out) noexcept {
  constexpr double LIMIT = 1125899906842624.0;    // 2^50
  constexpr double ROUNDER = 4503599627370496.0;  // 2^52: adding it rounds to an integer
  if (!(x >= 1e-5 && x < LIMIT)) return 0;
  int k = 17;
  double scaled = x * POW10[k];
  while (scaled >= LIMIT) scaled = x * POW10[--k];  // ends by k == 0 at the latest
  const double n = (scaled + ROUNDER) - ROUNDER;
  if (n / POW10[k] != x) return 0;
  // The range check above keeps the cast exact.
  auto digits_value = static_cast<std::uint64_t>(n);
  while (k > 0 && digits_value % 10 == 0) {
    digits_value /= 10;
    --k;
  }
  char digits[24];
  const std::size_t t = format_u64(digits_value, digits);
  const auto kk = static_cast<std::size_t>(k);
  char* p = out;
  if (kk == 0) {
    std::memcpy(p, digits, t);
    p += t;
    *p++ = '.';
    *p++ = '0';
  } else if (t > kk) {
    std::memcpy(p, digits, t - kk);
    p += t - kk;
    *p++ = '.';
    std::memcpy(p, digits + (t - kk), kk);
    p += kk;
  } else {
    *p++ = '0';
    *p++ = '.';
    for (std::size_t i = t; i < kk; ++i) *p++ = '0';
    std::memcpy(p, digits, t);
    p += t;
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t format_f64(double x, char* buf) noexcept {
  if (!std::isfinite(x)) {
    std::memcpy(buf, "null", 4);
    return 4;
  }
  char* out = buf;
  if (std::signbit(x)) {
    *out++ = '-';
    x = -x;
  }
  if (x == 0.0) {
    std::memcpy(out, "0.0", 3);
    return static_cast<std::size_t>(out - buf) + 3;
  }
  if (const std::size_t n = format_f64_short(x, out); n != 0) {
    return static_cast<std::size_t>(out - buf) + n;
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e[+-]XX.
  char sci[F64_TEXT_MAX];
  const auto res = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
  const char* p = sci;
  char digits[20];
  int t = 0;
  while (p < res.ptr && *p != 'e') {
    if (*p != '.') digits[t++] = *p;
    ++p;
  }
  // Exponent: at most three digits for a double.
  int e = 0;
  bool neg_e = false;
  if (p < res.ptr) {
    ++p;
    if (*p == '-' || *p == '+') neg_e = *p++ == '-';
    while (p < res.ptr) e = e * 10 + (*p++ - '0');
  }
  if (neg_e) e = -e;

  if (e >= -5 && e < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int i = 0; i < -e - 1; ++i) *out++ = '0';
    std::memcpy(out, digits, static_cast<std::size_t>(t));
    out += t;
  } else if (e >= 0 && e < t - 1) {
    std::memcpy(out, digits, static_cast<std::size_t>(e + 1));
    out += e + 1;
    *out++ = '.';
    std::memcpy(out, digits + e + 1, static_cast<std::size_t>(t - e - 1));
    out += t - e - 1;
  } else if (e >= 0 && e <= 15) {
    std::memcpy(out, digits, static_cast<std::size_t>(t));
    out += t;
    for (int i = 0; i < e - t + 1; ++i) *out++ = '0';
    *out++ = '.';
    *out++ = '0';
  } else {
    *out++ = digits[0];
    if (t > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, static_cast<std::size_t>(t - 1));
      out += t - 1;
    }
    *out++ = 'e';
    *out++ = e < 0 ? '-' : '+';
    const int a = e < 0 ? -e : e;
    if (a >= 100) *out++ = static_cast<char>('0' + a / 100);
    if (a >= 10) *out++ = static_cast<char>('0' + a / 10 % 10);
    *out++ = static_cast<char>('0' + a % 10);
  }
  return static_cast<std::size_t>(out - buf);
}

std::string f64_text(double x) {
  char buf[F64_TEXT_MAX];
  return std::string(buf, format_f64(x, buf));
}

std::size_t f64_text_len(double x) noexcept {
  char buf[F64_TEXT_MAX];
  return format_f64(x, buf);
}

}  // namespace kv_json
