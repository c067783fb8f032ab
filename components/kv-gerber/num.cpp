#include "kv-gerber/num.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace kv_gerber {

namespace {

// Digits into a growing mantissa; false on overflow of the 128-bit range.
bool push_digit(I128& value, char c) {
  I128 next;
  if (__builtin_mul_overflow(value, I128{10}, &next)) return false;
  if (__builtin_add_overflow(next, I128{c - '0'}, &next)) return false;
  value = next;
  return true;
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

I128 nm_per_unit(LengthUnit unit) {
  return unit == LengthUnit::Inch ? NM_PER_INCH : NM_PER_MM;
}

std::optional<Decimal> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string_view int_part = text, frac_part;
  if (const auto dot = text.find('.'); dot != std::string_view::npos) {
    int_part = text.substr(0, dot);
    frac_part = text.substr(dot + 1);
  }
  if (int_part.empty() && frac_part.empty()) return std::nullopt;
  if (!all_digits(int_part) || !all_digits(frac_part)) return std::nullopt;
  Decimal d;
  for (char c : int_part)
    if (!push_digit(d.mantissa, c)) return std::nullopt;
  // Digits past the eighteenth are dropped, not rounded: 10^18 keeps every scale exact.
  for (std::size_t i = 0; i < frac_part.size() && i < 18; ++i) {
    if (!push_digit(d.mantissa, frac_part[i])) return std::nullopt;
    ++d.scale;
  }
  if (negative) d.mantissa = -d.mantissa;  // minus zero stays 0
  return d;
}

std::optional<Coord> decimal_to_nm(const Decimal& value, I128 nm_per_unit) {
  I128 product;
  if (__builtin_mul_overflow(value.mantissa, nm_per_unit, &product)) return std::nullopt;
  if (value.scale >= 64) return std::nullopt;
  I128 divisor = 1;
  for (std::uint32_t i = 0; i < value.scale; ++i)
    if (__builtin_mul_overflow(divisor, I128{10}, &divisor)) return std::nullopt;
  I128 quotient = product / divisor;
  const I128 remainder = product - quotient * divisor;
  const I128 magnitude = remainder < 0 ? -remainder : remainder;
  // 2|r| >= d without forming 2|r|, which could pass the range for the largest divisors.
  if (magnitude >= divisor - magnitude) quotient += product < 0 ? -1 : 1;
  if (quotient > I128{std::numeric_limits<Coord>::max()} ||
      quotient < I128{std::numeric_limits<Coord>::min()})
    return std::nullopt;
  return static_cast<Coord>(quotient);
}

std::optional<Coord> CoordinateFormat::to_nm(std::string_view digits) const {
  if (digits.empty() || !all_digits(digits)) return std::nullopt;
  const std::size_t width = std::size_t{integer_digits} + decimal_digits;
  Decimal d;
  for (char c : digits)
    if (!push_digit(d.mantissa, c)) return std::nullopt;
  if (zero_omission == ZeroOmission::Trailing) {
    for (std::size_t i = digits.size(); i < width; ++i)
      if (!push_digit(d.mantissa, '0')) return std::nullopt;
  }
  d.scale = decimal_digits;
  return decimal_to_nm(d, nm_per_unit(unit));
}

void append_int(std::string& out, std::int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_mm6(std::string& out, Coord nm) {
  // The magnitude as unsigned, so the most negative value prints without overflow.
  const std::uint64_t magnitude =
      nm < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(nm) : static_cast<std::uint64_t>(nm);
  if (nm < 0) out.push_back('-');
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, magnitude / 1'000'000);
  out.append(buf, r.ptr);
  out.push_back('.');
  std::uint64_t frac = magnitude % 1'000'000;
  char digits[6];
  for (int i = 5; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  out.append(digits, 6);
}

std::string format_mm6(Coord nm) {
  std::string out;
  append_mm6(out, nm);
  return out;
}

std::string format_mm(Coord nm) {
  std::string out = format_mm6(nm);
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.push_back('0');
  return out;
}

std::string format_real(double x) {
  x += 0.0;
  // Fixed notation of the exact binary value, correctly rounded; a finite double needs
  // at most 309 integer digits.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 6);
  std::string out(buf, r.ec == std::errc{} ? r.ptr : buf);
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    while (!out.empty() && out.back() == '.') out.pop_back();
  }
  if (out.empty() || out == "-0") return "0";
  return out;
}

void append_point_mm6(std::string& out, Point p) {
  append_mm6(out, p.x);
  out.push_back('X');
  append_mm6(out, p.y);
}

std::vector<std::string> point_modifier_texts(std::span<const Point> points) {
  std::vector<std::string> out;
  out.reserve(points.size());
  for (Point p : points) {
    std::string t;
    append_point_mm6(t, p);
    out.push_back(std::move(t));
  }
  return out;
}

std::optional<std::uint32_t> parse_u32_plus(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFF'FFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace kv_gerber
