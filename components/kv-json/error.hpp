// The reader vocabulary: the sentences every record reader fails with, the
// descriptions of the value found, and the expected-list forms.
//
// Every reader of every route builds its failures from these functions, so a
// sentence exists once:
//   invalid_type(describe_integer(5), "a string")  // "invalid type: integer `5`, expected a
//   string" unknown_field("Pins", names)                   // "unknown field `Pins`, expected one
//   of `a`, `b`, `c`" invalid_length(3, struct_with_elements("struct ThermalVias", 4))
//
// A failure is a `ReadError` (the parser's error type): the message and, for
// text read from a document, the line and column where it surfaced.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "kv-json/parse.hpp"

namespace kv_json {

using ReadError = SyntaxError;
template <class T>
using ReadResult = std::expected<T, ReadError>;
using ReadStatus = std::expected<void, ReadError>;

// Descriptions of the value found ("U" in "invalid type: U, expected X").
inline constexpr std::string_view FOUND_NULL = "null";
inline constexpr std::string_view FOUND_SEQUENCE = "sequence";
inline constexpr std::string_view FOUND_MAP = "map";
std::string describe_bool(bool b);                // boolean `true`
std::string describe_integer(std::uint64_t n);    // integer `5`
std::string describe_integer(std::int64_t n);     // integer `-1`
std::string describe_float(double x);             // floating point `2.0` (NaN, inf, -inf)
std::string describe_string(std::string_view s);  // string "a\"b"

// Expected texts shared by the codecs.
inline constexpr std::string_view EXPECT_BOOL = "a boolean";
inline constexpr std::string_view EXPECT_STRING = "a string";
inline constexpr std::string_view EXPECT_SEQUENCE = "a sequence";
inline constexpr std::string_view EXPECT_MAP = "a map";
inline constexpr std::string_view EXPECT_ENUM = "string or map";
inline constexpr std::string_view EXPECT_UNIT = "unit";
inline constexpr std::string_view EXPECT_SINGLE_KEY = "map with a single key";
inline constexpr std::string_view EXPECT_VARIANT_ID = "variant identifier";
inline constexpr std::string_view EXPECT_FEWER_IN_ARRAY = "fewer elements in array";
inline constexpr std::string_view EXPECT_FEWER_IN_MAP = "fewer elements in map";

// "an array of length 2", "a tuple of size 2".
std::string array_of_length(std::uint64_t n);
std::string tuple_of_size(std::uint64_t n);
// "struct Pad with 20 elements" / "... with 1 element": the expected text of a
// record's array form cut short (`expecting` is "struct Pad").
std::string struct_with_elements(std::string_view expecting, std::uint64_t count);
// "2 elements in sequence" / "1 element in sequence".
std::string elements_in_sequence(std::uint64_t count);
// "variant index 0 <= i < 6".
std::string variant_index_range(std::uint64_t count);

// The sentences.
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::uint64_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "unknown field `K`, expected ..." or "unknown field `K`, there are no fields".
std::string unknown_field(std::string_view key, std::span<const std::string_view> names);
// "unknown variant `W`, expected ..." or "unknown variant `W`, there are no variants".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
// The expected-list form: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_list(std::span<const std::string_view> names);

}  // namespace kv_json
