// Reading values with units out of search words and texts, and the word
// splitting every part of the search shares. Query words and item texts meet
// as SI numbers tagged with a dimension, so "4k7" finds "4.7 kΩ":
//
//   kv_library::parse_measures("4k7");        // {4700, Resistance}
//   kv_library::text_ranges("2.5-5.5V, 1A");  // {2.5, 5.5, Voltage}, {1, 1, Current}
//
// Everything here is a pure function over constant tables.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv_library {

// The numbers are stored and compared; they index the scorer's tolerances.
enum class Dimension : std::uint8_t {
  Voltage = 0,
  Current = 1,
  Frequency = 2,
  Capacitance = 3,
  Resistance = 4,
  Inductance = 5,
  Power = 6,
  Length = 7,
  DataSize = 8,  // bits; a byte counts 8
  DataRate = 9,  // bits per second; baud counts the same
  Positions = 10,
  Channels = 11,
};

// Positions and Channels: the two dimensions that count things.
constexpr bool is_count_dimension(Dimension d) noexcept {
  return d == Dimension::Positions || d == Dimension::Channels;
}

// One reading of a unit word: SI value = written number x scale.
struct UnitScale {
  Dimension dimension = Dimension::Voltage;
  double scale = 1.0;
  friend bool operator==(const UnitScale&, const UnitScale&) = default;
};

struct Measure {
  double value = 0.0;  // SI units
  Dimension dimension = Dimension::Voltage;
  friend bool operator==(const Measure&, const Measure&) = default;
};

// low <= high; a single value has low == high.
struct MeasureRange {
  double low = 0.0;
  double high = 0.0;
  Dimension dimension = Dimension::Voltage;
  friend bool operator==(const MeasureRange&, const MeasureRange&) = default;
};

// ---- words ----

// Unicode letters and numbers (alphabetic, or a decimal, letter or other number).
bool is_letter_or_digit(char32_t code) noexcept;
bool has_letter_or_digit(std::string_view text) noexcept;
// Full Unicode lower-casing with an ASCII fast path.
std::string lower_text(std::string_view text);

// Query words: cut at white space and at ! " ( ) , ; ? [ ] { | } and the curly
// double quotes; apostrophes, '.', ':' and '`' trimmed from both ends; pieces
// without a letter or digit dropped; case kept.
std::vector<std::string_view> split_query_words(std::string_view text);
// Text words: cut at white space and at " ( ) , ; [ ] { }; trailing '.' and ':'
// trimmed; empty pieces dropped; case kept.
std::vector<std::string_view> split_text_words(std::string_view text);
// Maximal runs of letters, digits, '.' and '+', dots trimmed from both ends,
// lower-cased; a run is kept when `accept` takes it (the search keeps runs that
// hold a letter or digit): "AMS1117-3.3" gives "ams1117", "3.3".
std::vector<std::string> split_words(std::string_view text,
                                     bool (*accept)(std::string_view) = has_letter_or_digit);

// A plain number: leading '+', '±' and '~' skipped, then an optional '-' and
// only ASCII digits and at most one '.', with a digit: "±5" -> 5, ".5" -> 0.5;
// nothing for "1e3", "1.2.3", "5V", ".".
std::optional<double> parse_number_term(std::string_view word);
// The value of a lower-case count word ("dual" 2, "octal" 8), byte for byte.
std::optional<double> count_word_value(std::string_view word);
bool is_count_word(std::string_view word);

// ---- units and values ----

// Readings of a unit word, in table order; empty for a word that is no unit.
std::span<const UnitScale> unit_scales(std::string_view word);
// Readings of the letter that stands for the decimal point ("4k7", "2n2"),
// kept only for dimensions the tail's scale-1 readings name when there is one.
std::vector<UnitScale> infix_unit_scales(char letter, std::string_view tail);
// The values one word states.
std::vector<Measure> parse_measures(std::string_view word);

struct LeadingNumber {
  std::optional<double> number;
  std::string_view rest;
};
// '+' and '±' skipped, then a run of one leading '-', '.' and digits.
LeadingNumber parse_leading_number(std::string_view text);

// The unit kinds of the readings whose scale is exactly 1.
std::vector<Dimension> unit_readings_at_scale_one(std::vector<UnitScale> readings);
struct ValueCandidate {
  double number = 0.0;
  Dimension dimension = Dimension::Voltage;
  double scale = 1.0;
  friend bool operator==(const ValueCandidate&, const ValueCandidate&) = default;
};
// The number of a value word paired with each reading of its unit, in order.
std::vector<ValueCandidate> value_candidates(double number, std::vector<UnitScale> readings);
// One number reading per '/'-separated piece, empty pieces included.
std::vector<std::optional<double>> slash_values(std::string_view term);
// The white-space separated words, each reduced to its search key (kept even
// when empty).
std::vector<std::string> search_words(std::string_view text);

// Every value and range a text states, in the order found.
std::vector<MeasureRange> text_ranges(std::string_view text);

}  // namespace kv_library
