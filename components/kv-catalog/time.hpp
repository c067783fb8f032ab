// The catalogue's instants: signed milliseconds since 1970-01-01T00:00:00 UTC,
// proleptic Gregorian dates, every day 86,400,000 ms long (no leap seconds).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kv-json/codec.hpp"

namespace kv_catalog {

using TimeMs = std::int64_t;

// Sums and differences of times and spans that stop at the ends of the range.
std::int64_t add_saturating(std::int64_t a, std::int64_t b);
std::int64_t sub_saturating(std::int64_t a, std::int64_t b);
// now - t; 0 when t lies after now.
std::int64_t age_of(TimeMs t, TimeMs now);

// Days since 1970-01-01 of a civil date (month 1-12, day 1-31).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// Whole seconds, rounded towards minus infinity.
std::int64_t unix_seconds(TimeMs time);

// The text of a time without a heap allocation, for writers that stream it.
struct UtcText {
  char bytes[48] = {};
  std::uint8_t size = 0;
  std::string_view view() const { return {bytes, size}; }
};

// YYYY-MM-DDTHH:MM:SS, ".mmm" only when the milliseconds are not zero, then "Z".
UtcText utc_time_text(TimeMs time);
std::string format_utc_time(TimeMs time);
// Writes the time as a JSON string.
void write_utc_time(TimeMs time, kv_json::Sink& sink);
// YYYY-MM-DD, the UTC date of the instant.
std::string format_utc_date(TimeMs time);

// A timestamp text (date alone, or date and time with an optional fraction and
// zone); nothing when the text is not of that form, or when its zone carries
// the instant out of the years 0000-9999 (whose texts alone read back).
std::optional<TimeMs> parse_utc_time(std::string_view text);
// An HTTP date such as "Sun, 06 Nov 1994 08:49:37 GMT".
std::optional<TimeMs> parse_header_date(std::string_view text);

// The reading error of a time field that doesn't read: "`{}` is not a time
// like 2026-11-27T04:07:20Z".
std::string time_field_error(std::string_view text);

// A JSON string holding a timestamp; another text fails with "`{}` is not a
// time like 2026-11-27T04:07:20Z".
kv_json::ReadResult<TimeMs> read_utc_time(kv_json::Source& src, const kv_json::Link& link);

// The codec of a time field.
struct UtcTimeCodec {
  using type = TimeMs;
  static kv_json::ReadStatus read(TimeMs& out, kv_json::Source& src, const kv_json::Link& link);
  static void write(const TimeMs& in, kv_json::Sink& sink) { write_utc_time(in, sink); }
};

}  // namespace kv_catalog
