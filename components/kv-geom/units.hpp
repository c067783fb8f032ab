// Coordinates, saturating integer helpers and the kernel's one error type.
//
//   kv_geom::Coord x = *kv_geom::mm_to_nm(1.25);       // 1'250'000 nm
//   if (!kv_geom::coord_in_range(x)) ...
//   GeomResult<T> is std::expected<T, GeomError>; err.fmt() gives the message text.
//
// Every coordinate the kernel accepts from outside lies within ±COORD_LIMIT. Sums and
// differences of coordinates saturate instead of wrapping; products of differences are
// exact 128-bit values (I128 / U128).
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <utility>

namespace kv_geom {

using Coord = std::int64_t;
using I128 = __int128;
using U128 = unsigned __int128;

inline constexpr Coord COORD_LIMIT = 1'000'000'000;
inline constexpr Coord COORD_MAX = std::numeric_limits<Coord>::max();
inline constexpr Coord COORD_MIN = std::numeric_limits<Coord>::min();
inline constexpr U128 U128_MAX = ~U128{0};

class GeomError {
 public:
  enum class Kind { OutOfRange, NotFinite, Message };

  static GeomError out_of_range(double value) { return GeomError(Kind::OutOfRange, value, {}); }
  static GeomError not_finite() { return GeomError(Kind::NotFinite, 0.0, {}); }
  static GeomError message(std::string text) {
    return GeomError(Kind::Message, 0.0, std::move(text));
  }

  Kind kind() const { return kind_; }
  // The offending value of an OutOfRange error (nanometres); 0 for the other kinds.
  double value() const { return value_; }
  // The stored text of a Message error; empty for the other kinds.
  const std::string& text() const { return text_; }
  // The whole message, lower case first and no full stop, for callers' sentences.
  std::string fmt() const;

  bool operator==(const GeomError&) const = default;

 private:
  GeomError(Kind kind, double value, std::string text)
      : kind_(kind), value_(value), text_(std::move(text)) {}
  Kind kind_;
  double value_;
  std::string text_;
};

template <class T>
using GeomResult = std::expected<T, GeomError>;

constexpr bool coord_in_range(Coord v) {
  return v >= -COORD_LIMIT && v <= COORD_LIMIT;
}

// Fails with OutOfRange carrying v when v lies outside ±COORD_LIMIT.
GeomResult<void> check_coord(Coord v);

// Millimetres to nanometres; a value within a hair of a half is decided on its shortest
// decimal text so that 0.0079195 mm gives 7920 nm, as written, not as stored.
GeomResult<Coord> mm_to_nm(double mm);

// Folds a finite angle in degrees into [0, 360).
double normalize_angle(double degrees);

// Rounds half away from zero and converts with saturation; NaN gives 0.
Coord round_to_coord(double v);

constexpr Coord sat_add(Coord a, Coord b) {
  Coord r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? COORD_MAX : COORD_MIN;
  return r;
}
constexpr Coord sat_sub(Coord a, Coord b) {
  Coord r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? COORD_MAX : COORD_MIN;
  return r;
}
constexpr Coord sat_neg(Coord a) {
  return a == COORD_MIN ? COORD_MAX : -a;
}

// Saturating conversion of a 128-bit value to a coordinate.
constexpr Coord clamp_to_coord(I128 v) {
  if (v > I128{COORD_MAX}) return COORD_MAX;
  if (v < I128{COORD_MIN}) return COORD_MIN;
  return static_cast<Coord>(v);
}

// (u + v) / 2 rounded half away from zero, formed in 128 bits.
constexpr Coord midpoint(Coord u, Coord v) {
  I128 s = I128{u} + I128{v};
  if (s >= 0) return static_cast<Coord>((s + 1) / 2);
  return static_cast<Coord>(-((1 - s) / 2));
}

// n / d rounded to the nearest integer, exact halves away from zero; d must not be 0.
// Saturates to the 128-bit range only in the single case MIN / -1.
I128 div_round_half_away(I128 n, I128 d);

// Saturating unsigned 128-bit arithmetic for exact distance comparisons.
constexpr U128 sat_mul_u128(U128 a, U128 b) {
  U128 r;
  if (__builtin_mul_overflow(a, b, &r)) return U128_MAX;
  return r;
}
constexpr U128 sat_add_u128(U128 a, U128 b) {
  U128 r = a + b;
  return r < a ? U128_MAX : r;
}
constexpr U128 abs_u128(I128 v) {
  return v < 0 ? U128(0) - U128(v) : U128(v);
}

// Shortest decimal text of a double that reads back to the same value, in the
// form used by the kernel's messages (plain digits, or d.ddde±x for extreme values).
std::string shortest_decimal(double v);

}  // namespace kv_geom
