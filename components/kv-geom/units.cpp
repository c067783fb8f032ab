#include "kv-geom/units.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace kv_geom {

namespace {

// Shortest round-trip digits in fixed notation (never an exponent).
std::string shortest_fixed(double v) {
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (res.ec != std::errc{}) return "0";
  return std::string(buf, res.ptr);
}

// Decides a value that lies within a hair of a half on the number as written: the first
// six decimals of the millimetre text are whole nanometres and the seventh rounds.
Coord nm_from_decimal_text(double mm) {
  const std::string text = shortest_fixed(std::fabs(mm));
  const std::size_t dot = text.find('.');
  const std::string_view int_part = std::string_view(text).substr(0, dot);
  const std::string_view frac =
      dot == std::string::npos ? std::string_view{} : std::string_view(text).substr(dot + 1);
  // The caller has bounded |mm| near 1000, so the integer part has at most four digits;
  // the cap keeps the arithmetic safe whatever reaches here.
  I128 n = 0;
  for (std::size_t i = 0; i < int_part.size() && i < 30; ++i) n = n * 10 + (int_part[i] - '0');
  n *= 1'000'000;
  I128 f = 0;
  for (std::size_t i = 0; i < 6; ++i) f = f * 10 + (i < frac.size() ? frac[i] - '0' : 0);
  n += f;
  if (frac.size() > 6 && frac[6] >= '5') n += 1;
  if (mm < 0) n = -n;
  return clamp_to_coord(n);
}

}  // namespace

std::string GeomError::fmt() const {
  switch (kind_) {
    case Kind::NotFinite:
      return "the value is not a finite number";
    case Kind::Message:
      return text_;
    case Kind::OutOfRange:
      break;
  }
  std::string value;
  if (std::isnan(value_)) {
    value = "NaN";
  } else if (std::fabs(value_) < 1e18) {
    char buf[64];
    // %.0f rounds the exact binary value, ties to even.
    std::snprintf(buf, sizeof buf, "%.0f", value_);
    value = buf;
  } else {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value_, std::chars_format::scientific);
    for (const char* c = buf; c != res.ptr; ++c) {
      if (*c != '+') value.push_back(*c);
    }
  }
  return value + " nm, is outside the valid coordinate range of ±1000000000 nm (±1 m)";
}

GeomResult<void> check_coord(Coord v) {
  if (!coord_in_range(v)) return std::unexpected(GeomError::out_of_range(static_cast<double>(v)));
  return {};
}

GeomResult<Coord> mm_to_nm(double mm) {
  if (!std::isfinite(mm)) return std::unexpected(GeomError::not_finite());
  const double p = mm * 1'000'000.0;
  if (std::fabs(p) >= 1'000'000'001.0) return std::unexpected(GeomError::out_of_range(p));
  const double frac = std::fabs(p - std::trunc(p));
  const Coord n = std::fabs(frac - 0.5) < 1e-6 ? nm_from_decimal_text(mm) : round_to_coord(p);
  if (!coord_in_range(n)) return std::unexpected(GeomError::out_of_range(static_cast<double>(n)));
  return n;
}

double normalize_angle(double degrees) {
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  if (r >= 360.0) r = 0.0;
  return r;
}

Coord round_to_coord(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= 9223372036854775808.0) return COORD_MAX;
  if (r < -9223372036854775808.0) return COORD_MIN;
  return static_cast<Coord>(r);
}

I128 div_round_half_away(I128 n, I128 d) {
  constexpr I128 kMax = static_cast<I128>(~U128{0} >> 1);
  constexpr I128 kMin = -kMax - 1;
  if (d < 0) {
    if (n == kMin || d == kMin) {
      // Only reachable with saturated operands; answer the saturated quotient.
      if (d == kMin) return n == kMin ? 1 : 0;
      return kMax;
    }
    n = -n;
    d = -d;
  }
  I128 q = n / d;
  I128 r = n % d;
  if (r < 0) {  // floor
    q -= 1;
    r += d;
  }
  // Compare 2r with d without doubling r (d may be near the 128-bit limit).
  const I128 rest = d - r;
  if (r > rest || (r == rest && n >= 0)) q += 1;
  return q;
}

std::string shortest_decimal(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return shortest_fixed(v);
}

}  // namespace kv_geom
