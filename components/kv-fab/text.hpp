// The text rules every file and sentence of the fabrication package shares, so
// that lists, numbers, orders and CSV lines come out the same wherever they are
// written.
//
//   join_with_and({"a", "b", "c"}) == "a, b and c"
//   format_decimal(12.25, 1) == "12.2"          // the exact double, ties to even
//   natural_cmp("R2", "R10") == std::strong_ordering::less
//   csv_row({"a,b", "c"}) == "\"a,b\",c\r\n"
//   plain_ascii("  10 \xC2\xB5" "F ") == "10 uF"
//
// All are pure; natural_cmp allocates nothing, since it is the comparator of
// large sorts.
#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv_fab {

// "", "a", "a and b", "a, b and c": no comma before the "and".
std::string join_with_and(std::span<const std::string> items);
std::string join_with_and(std::span<const std::string_view> items);

// Fixed-point with `decimals` places, correctly rounded (ties to even), then
// trailing zeros and the point trimmed when there is a point; "-0" becomes "0".
// Not finite: "NaN", "inf", "-inf".
std::string format_decimal(double value, std::uint16_t decimals);

// Bytes compared in order with digit runs compared as numbers (leading zeros
// stripped, never converted); texts equal that way are ordered bytewise, so
// the result is equal only for identical texts.
std::strong_ordering natural_cmp(std::string_view a, std::string_view b);

// natural_cmp as a "less" for sorts.
struct NaturalLess {
  bool operator()(std::string_view a, std::string_view b) const { return natural_cmp(a, b) < 0; }
};

// The field with every double quote doubled, nothing else changed.
std::string escape_csv_quotes(std::string_view field);

// One CSV line: fields joined by ",", a field quoted (its quotes doubled) only
// when it holds ",", a double quote, CR or LF; the line ends with CR LF.
std::string csv_row(std::span<const std::string> fields);
std::string csv_row(std::span<const std::string_view> fields);

// Printable ASCII only: the usual typographic characters written out ("Ohm",
// "+/-", "deg", "u", ...), "?" for every other character (a byte that starts
// no valid UTF-8 character counts as one), then spaces trimmed from both ends.
std::string plain_ascii(std::string_view text);

// The pieces between the occurrences of the separator (left to right, not
// overlapping), each trimmed of ASCII white space, empty pieces dropped. An
// empty separator splits nothing: the trimmed text is the one piece.
std::vector<std::string> split_trimmed(std::string_view text, std::string_view separator);

}  // namespace kv_fab
