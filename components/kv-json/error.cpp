#include "kv-json/error.hpp"

#include <cmath>

#include "kv-json/escape.hpp"
#include "kv-json/number.hpp"

namespace kv_json {

namespace {

std::string ticked(std::string_view word, std::string_view text) {
  std::string out;
  out.reserve(word.size() + text.size() + 3);
  out.append(word).append(" `").append(text).push_back('`');
  return out;
}

std::string count_text(std::uint64_t n) {
  char buf[24];
  return std::string(buf, format_u64(n, buf));
}

}  // namespace

std::string describe_bool(bool b) {
  return ticked("boolean", b ? "true" : "false");
}

std::string describe_integer(std::uint64_t n) {
  char buf[24];
  return ticked("integer", std::string_view(buf, format_u64(n, buf)));
}

std::string describe_integer(std::int64_t n) {
  char buf[24];
  return ticked("integer", std::string_view(buf, format_i64(n, buf)));
}

std::string describe_float(double x) {
  if (std::isnan(x)) return ticked("floating point", "NaN");
  if (std::isinf(x)) return ticked("floating point", x < 0 ? "-inf" : "inf");
  char buf[F64_TEXT_MAX];
  return ticked("floating point", std::string_view(buf, format_f64(x, buf)));
}

std::string describe_string(std::string_view s) {
  return "string " + quoted(s);
}

std::string array_of_length(std::uint64_t n) {
  return "an array of length " + count_text(n);
}

std::string tuple_of_size(std::uint64_t n) {
  return "a tuple of size " + count_text(n);
}

std::string struct_with_elements(std::string_view expecting, std::uint64_t count) {
  std::string out(expecting);
  out.append(" with ").append(count_text(count)).append(count == 1 ? " element" : " elements");
  return out;
}

std::string elements_in_sequence(std::uint64_t count) {
  return count_text(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

std::string variant_index_range(std::uint64_t count) {
  return "variant index 0 <= i < " + count_text(count);
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string out("invalid type: ");
  out.append(found).append(", expected ").append(expected);
  return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string out("invalid value: ");
  out.append(found).append(", expected ").append(expected);
  return out;
}

std::string invalid_length(std::uint64_t length, std::string_view expected) {
  std::string out("invalid length ");
  out.append(count_text(length)).append(", expected ").append(expected);
  return out;
}

std::string missing_field(std::string_view key) {
  return ticked("missing field", key);
}

std::string duplicate_field(std::string_view key) {
  return ticked("duplicate field", key);
}

std::string expected_list(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() == 2) {
    out.append("`").append(names[0]).append("` or `").append(names[1]).append("`");
    return out;
  }
  if (names.size() > 2) out.append("one of ");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.append(", ");
    out.append("`").append(names[i]).append("`");
  }
  return out;
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> names) {
  std::string out = ticked("unknown field", key);
  if (names.empty()) return out + ", there are no fields";
  return out + ", expected " + expected_list(names);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string out = ticked("unknown variant", name);
  if (names.empty()) return out + ", there are no variants";
  return out + ", expected " + expected_list(names);
}

}  // namespace kv_json
