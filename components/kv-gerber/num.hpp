// Exact conversions between number texts and integer nanometres, for both file kinds.
//
//   auto d = parse_decimal("-.5");                 // mantissa -5, scale 1
//   auto nm = decimal_to_nm(*d, NM_PER_MM);        // -500'000
//   format_mm6(1'500'000) == "1.500000";  format_mm(2'000'000) == "2.0";
//   format_real(359.9999996) == "360";
//
// Reading never touches floating point, so equal texts give equal nanometres on every
// machine; every value written by format_mm6 reads back exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-geom/point.hpp"

namespace kv_gerber {

using kv_geom::Coord;
using kv_geom::I128;
using kv_geom::Point;

inline constexpr I128 NM_PER_MM = 1'000'000;
inline constexpr I128 NM_PER_INCH = 25'400'000;

// A number as read: mantissa / 10^scale, scale 0 to 18.
struct Decimal {
  I128 mantissa = 0;
  std::uint32_t scale = 0;
  bool operator==(const Decimal&) const = default;
};

enum class LengthUnit : std::uint8_t { Millimetre = 0, Inch = 1 };
enum class ZeroOmission : std::uint8_t { Leading = 0, Trailing = 1 };

I128 nm_per_unit(LengthUnit unit);

struct CoordinateFormat {
  std::uint32_t integer_digits = 4;
  std::uint32_t decimal_digits = 6;
  ZeroOmission zero_omission = ZeroOmission::Leading;
  LengthUnit unit = LengthUnit::Millimetre;

  bool operator==(const CoordinateFormat&) const = default;

  // The digits of a coordinate written without a point (sign removed by the caller).
  std::optional<Coord> to_nm(std::string_view digits) const;
};

// An optional sign, digits, an optional point and digits; the text must be trimmed.
std::optional<Decimal> parse_decimal(std::string_view text);

// A whole number of ASCII digits with an optional leading "+" that fits 32
// bits unsigned ("+2" is 2; "", "-1" and 4294967296 are none).
std::optional<std::uint32_t> parse_u32_plus(std::string_view text);
// The text between double quotes, as the readers' messages quote it.
std::string quoted(std::string_view text);
// One rounding, half away from zero on the exact remainder.
std::optional<Coord> decimal_to_nm(const Decimal& value, I128 nm_per_unit);

// Millimetres with exactly six decimals ("-0.000001", "12.000000").
std::string format_mm6(Coord nm);
void append_mm6(std::string& out, Coord nm);
// Millimetres without trailing zeros but with at least one decimal ("2.0", "0.000001").
std::string format_mm(Coord nm);
// At most six decimals, no trailing zeros, never "-0" (degrees and factors).
std::string format_real(double x);

// The plain decimal integer of a value, appended without a temporary.
void append_int(std::string& out, std::int64_t v);

// "{x}X{y}" with both coordinates as format_mm6 writes them, one text per point.
std::vector<std::string> point_modifier_texts(std::span<const Point> points);
void append_point_mm6(std::string& out, Point p);

}  // namespace kv_gerber
