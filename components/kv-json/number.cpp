#include "kv-json/number.hpp"

#include <algorithm>
#include <array>
#include <bit>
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

// 10^0 to 10^19, every power of ten a u64 holds.
constexpr std::array<std::uint64_t, 20> POW10_U64 = [] {
  std::array<std::uint64_t, 20> t{};
  std::uint64_t p = 1;
  for (std::uint64_t& x : t) {
    x = p;
    p *= 10;  // wraps once, after the last entry; unsigned, so defined
  }
  return t;
}();

// Decimal digits of n: log10 from the bit length (1233 / 4096 is just below
// log10(2)), corrected by one comparison. Zero counts as one digit, as 1 does.
inline std::size_t digit_count(std::uint64_t n) noexcept {
  const std::uint64_t v = n | 1;
  const auto t = static_cast<std::size_t>((static_cast<unsigned>(std::bit_width(v)) * 1233) >> 12);
  return t + (v >= POW10_U64[t] ? 1 : 0);
}

// Writes the last `width` decimal digits of n so that they end just before
// `end`, with leading zeros where n is shorter. Written in place, back to
// front: no copy through a scratch buffer.
inline void put_digits(std::uint64_t n, char* end, std::size_t width) noexcept {
  while (width >= 2) {
    end -= 2;
    std::memcpy(end, DIGIT_PAIRS + (n % 100) * 2, 2);
    n /= 100;
    width -= 2;
  }
  if (width != 0) *--end = static_cast<char>('0' + n % 10);
}

}  // namespace

std::size_t u64_text_len(std::uint64_t n) noexcept {
  return digit_count(n);
}

std::size_t i64_text_len(std::int64_t n) noexcept {
  if (n >= 0) return u64_text_len(static_cast<std::uint64_t>(n));
  // Negate in unsigned arithmetic: INT64_MIN has no positive counterpart.
  return 1 + u64_text_len(0 - static_cast<std::uint64_t>(n));
}

std::size_t format_u64(std::uint64_t n, char* buf) noexcept {
  const std::size_t len = digit_count(n);
  put_digits(n, buf + len, len);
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

// Writes digits / 10^decimals in the fixed layout: "123.45", "0.0012", and a
// whole value as "120.0". The caller has checked that `digits` has no trailing
// zero among its decimals.
// With Write false nothing is written and only the length is given, for sizes; the
// whole part's digits are then counted from x itself, which spares a division:
// digits / 10^decimals reads back to x, so no whole number (a double here, below
// 2^50) lies between the two, and both have the same whole part.
template <bool Write>
[[gnu::always_inline]] inline std::size_t put_fixed(std::uint64_t digits, std::size_t decimals,
                                                    char* out, double x) noexcept {
  if constexpr (!Write) {
    const std::size_t w = digit_count(static_cast<std::uint64_t>(x));
    return decimals == 0 ? w + 2 : w + 1 + decimals;
  }
  const std::uint64_t whole = digits / POW10_U64[decimals];
  const std::size_t w = digit_count(whole);
  put_digits(whole, out + w, w);
  out[w] = '.';
  if (decimals == 0) {
    out[w + 1] = '0';
    return w + 2;
  }
  // The fraction keeps its leading zeros: 0.0012 is 12 in four places.
  put_digits(digits - whole * POW10_U64[decimals], out + w + 1 + decimals, decimals);
  return w + 1 + decimals;
}

// Full-precision values (15 to 17 significant digits) in the fixed range,
// decided in exact integer arithmetic. x = m / 2^s exactly, so x * 10^k =
// m * 10^k / 2^s; its nearest integer D, over 10^k, reads back to x when D's
// distance to x * 10^k is at most half a unit in the last place of x, which in
// these units is 10^k / 2 (exactly half reads back only to an even m). The
// first k that works gives the shortest text, and D is its nearest choice.
// Cases that need more care are left to the general path (returns 0): a power
// of two (its lower neighbour is twice as close as its upper one), an exact
// tie between two candidates, and too many decimals for 64-bit digits.
template <bool Write>
std::size_t format_f64_exact(double x, int first_k, char* out) noexcept {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  constexpr std::uint64_t FRACTION = (std::uint64_t{1} << 52) - 1;
  if ((bits & FRACTION) == 0) return 0;
  const std::uint64_t m = (bits & FRACTION) | (std::uint64_t{1} << 52);
  // 1e-5 <= x < 2^50 puts s in [3, 69].
  const int s = 1075 - static_cast<int>(bits >> 52);
  using u128 = unsigned __int128;
  const u128 one = u128{1} << s;
  const u128 half = one >> 1;
  for (int k = first_k; k <= 19; ++k) {
    const u128 scaled = static_cast<u128>(m) * POW10_U64[k];  // below 2^117
    u128 digits = scaled >> s;
    const u128 rest = scaled - (digits << s);
    if (rest == half) return 0;
    u128 distance = rest;
    if (rest > half) {
      ++digits;
      distance = one - rest;
    }
    const u128 unit = POW10_U64[k];
    if (2 * distance < unit || (2 * distance == unit && (m & 1) == 0)) {
      return put_fixed<Write>(static_cast<std::uint64_t>(digits), static_cast<std::size_t>(k), out,
                              x);
    }
  }
  return 0;
}

// Fast path for the common case of a value with few decimals (board
// coordinates, sizes). Take the largest K (at most 17) with x * 10^K below
// 2^50 and n = round(x * 10^K). If n / 10^K == x, the text "n shifted K
// places" reads back to x: both operands of that division are exact and IEEE
// division rounds correctly, just as a correct parser does. Below 2^50 the
// error of x * 10^K stays under 1/4, so any text of k <= K decimals that reads
// back to x is n with K - k trailing zeros: stripping n's trailing zeros gives
// the shortest text, and the nearest one. When n does not read back, no text
// of at most K decimals does, and more decimals are tried exactly; past those
// the caller takes the general path (returns 0).
template <bool Write>
std::size_t format_f64_short(double x, char* out) noexcept {
  constexpr double LIMIT = 1125899906842624.0;    // 2^50
  constexpr double ROUNDER = 4503599627370496.0;  // 2^52: adding it rounds to an integer
  if (!(x >= 1e-5 && x < LIMIT)) return 0;
  // Most values carry at most three decimals. Below 10^12, x * 1000 stays
  // under 2^50, so the argument above holds for each k up to 3 alone: the
  // first k whose n reads back is the shortest text. The four tries do not
  // depend on each other, so their divisions overlap.
  if (x < 1e12) {
    if constexpr (!Write) {
      // For a size one try is enough (see short_f64_text_len).
      if (const std::size_t n = detail::short_f64_text_len(x); n != 0) return n;
    } else {
      const double n0 = (x + ROUNDER) - ROUNDER;
      const double n1 = (x * 10.0 + ROUNDER) - ROUNDER;
      const double n2 = (x * 100.0 + ROUNDER) - ROUNDER;
      const double n3 = (x * 1000.0 + ROUNDER) - ROUNDER;
      if (n0 == x) return put_fixed<Write>(static_cast<std::uint64_t>(n0), 0, out, x);
      if (n1 / 10.0 == x) return put_fixed<Write>(static_cast<std::uint64_t>(n1), 1, out, x);
      if (n2 / 100.0 == x) return put_fixed<Write>(static_cast<std::uint64_t>(n2), 2, out, x);
      if (n3 / 1000.0 == x) return put_fixed<Write>(static_cast<std::uint64_t>(n3), 3, out, x);
    }
  }
  // A first guess of K from the binary exponent (log10(2) < 0.30103), so that
  // the search below moves by a step or two instead of walking down from 17.
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int e2 = static_cast<int>(bits >> 52) - 1023;  // x >= 1e-5: normal, positive
  int k = std::clamp((49 - e2) * 30103 / 100000, 0, 17);
  double scaled = x * POW10[k];
  while (scaled >= LIMIT && k > 0) scaled = x * POW10[--k];
  while (k < 17 && x * POW10[k + 1] < LIMIT) scaled = x * POW10[++k];
  const double n = (scaled + ROUNDER) - ROUNDER;
  if (n / POW10[k] != x) return format_f64_exact<Write>(x, k + 1, out);
  // The range check above keeps the cast exact.
  auto digits = static_cast<std::uint64_t>(n);
  // Trailing zeros go in strides of 8, 4, 2 and 1 (at most 17 of them): a
  // few multiplications instead of one division a zero.
  while (k >= 8 && digits % 100000000 == 0) {
    digits /= 100000000;
    k -= 8;
  }
  if (k >= 4 && digits % 10000 == 0) {
    digits /= 10000;
    k -= 4;
  }
  if (k >= 2 && digits % 100 == 0) {
    digits /= 100;
    k -= 2;
  }
  if (k >= 1 && digits % 10 == 0) {
    digits /= 10;
    k -= 1;
  }
  return put_fixed<Write>(digits, static_cast<std::size_t>(k), out, x);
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
  if (const std::size_t n = format_f64_short<true>(x, out); n != 0) {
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
  // Sizes of documents count every float: the fixed forms are measured without
  // writing their digits; the rest are written and measured.
  if (std::isfinite(x) && x != 0.0) {
    const std::size_t sign = std::signbit(x) ? 1 : 0;
    if (const std::size_t n = format_f64_short<false>(std::fabs(x), nullptr); n != 0) {
      return sign + n;
    }
  }
  char buf[F64_TEXT_MAX];
  return format_f64(x, buf);
}

}  // namespace kv_json
