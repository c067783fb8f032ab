#include "kv-catalog/time.hpp"

#include <array>
#include <limits>
#include <vector>

#include "kv-catalog/words.hpp"
#include "kv-model/text.hpp"

namespace kv_catalog {

std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

std::int64_t sub_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

std::int64_t age_of(TimeMs t, TimeMs now) {
  return t > now ? 0 : sub_saturating(now, t);
}


namespace {

constexpr std::int64_t MS_PER_DAY = 86'400'000;
constexpr std::int64_t FIRST_READABLE = -62'167'219'200'000;  // 0000-01-01T00:00:00Z
constexpr std::int64_t LAST_READABLE = 253'402'300'799'999;   // 9999-12-31T23:59:59.999Z

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

Civil civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719'468;
  const std::int64_t era = floor_div(z, 146'097);
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

bool is_leap(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

unsigned month_length(std::int64_t year, unsigned month) {
  static constexpr std::array<unsigned, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap(year)) return 29;
  return DAYS[month - 1];
}

class Writer {
 public:
  explicit Writer(UtcText& out) : out_(out) {}
  void put(char c) { out_.bytes[out_.size++] = c; }
  void digits(std::uint64_t value, int width) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i) put('0');
    while (n > 0) put(tmp[--n]);
  }

 private:
  UtcText& out_;
};

void write_date(Writer& w, const Civil& c) {
  if (c.year < 0) {
    // The sign counts in the width of four.
    w.put('-');
    w.digits(static_cast<std::uint64_t>(-c.year), 3);
  } else {
    w.digits(static_cast<std::uint64_t>(c.year), 4);
  }
  w.put('-');
  w.digits(c.month, 2);
  w.put('-');
  w.digits(c.day, 2);
}

UtcText date_text(TimeMs time, bool with_time) {
  UtcText out;
  Writer w(out);
  const std::int64_t days = floor_div(time, MS_PER_DAY);
  // The remainder taken directly: days x 86,400,000 can overflow at the ends
  // of the range.
  std::int64_t of_day = time % MS_PER_DAY;
  if (of_day < 0) of_day += MS_PER_DAY;
  write_date(w, civil_from_days(days));
  if (!with_time) return out;
  w.put('T');
  w.digits(static_cast<std::uint64_t>(of_day / 3'600'000), 2);
  w.put(':');
  w.digits(static_cast<std::uint64_t>((of_day / 60'000) % 60), 2);
  w.put(':');
  w.digits(static_cast<std::uint64_t>((of_day / 1000) % 60), 2);
  if (const std::int64_t millis = of_day % 1000; millis != 0) {
    w.put('.');
    w.digits(static_cast<std::uint64_t>(millis), 3);
  }
  w.put('Z');
  return out;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Exactly `n` ASCII digits at `at`.
std::optional<unsigned> number_at(std::string_view text, std::size_t at, std::size_t n) {
  if (at + n > text.size()) return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return v;
}

}  // namespace

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

std::int64_t unix_seconds(TimeMs time) {
  return floor_div(time, 1000);
}

UtcText utc_time_text(TimeMs time) {
  return date_text(time, true);
}

std::string format_utc_time(TimeMs time) {
  return std::string(utc_time_text(time).view());
}

void write_utc_time(TimeMs time, kv_json::Sink& sink) {
  sink.string(utc_time_text(time).view());
}

std::string format_utc_date(TimeMs time) {
  return std::string(date_text(time, false).view());
}

std::optional<TimeMs> parse_utc_time(std::string_view text) {
  text = kv_model::trim_white_space(text);
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = number_at(text, 0, 4);
  const auto month = number_at(text, 5, 2);
  const auto day = number_at(text, 8, 2);
  if (!year || !month || !day) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > month_length(*year, *month)) {
    return std::nullopt;
  }
  const std::int64_t midnight = days_from_civil(*year, *month, *day) * MS_PER_DAY;
  if (text.size() == 10) return midnight;
  const char sep = text[10];
  if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
  const std::string_view clock = text.substr(11);
  if (clock.size() < 8 || clock[2] != ':' || clock[5] != ':') return std::nullopt;
  const auto hours = number_at(clock, 0, 2);
  const auto minutes = number_at(clock, 3, 2);
  const auto seconds = number_at(clock, 6, 2);
  if (!hours || !minutes || !seconds || *hours >= 24 || *minutes >= 60 || *seconds >= 61) {
    return std::nullopt;
  }
  std::int64_t millis = 0;
  std::string_view zone = clock.substr(8);
  if (!zone.empty() && zone[0] == '.') {
    std::size_t n = 1;
    while (n < zone.size() && is_digit(zone[n])) ++n;
    const std::size_t count = n - 1;
    if (count == 0) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
      millis = millis * 10 + (i < count ? zone[1 + i] - '0' : 0);
    }
    zone = zone.substr(n);
  }
  std::int64_t offset = 0;
  if (zone.empty() || zone == "Z" || zone == "z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const auto oh = number_at(zone, 1, 2);
    const auto om = number_at(zone, 4, 2);
    if (!oh || !om) return std::nullopt;
    offset = (static_cast<std::int64_t>(*oh) * 60 + *om) * 60'000;
    if (zone[0] == '-') offset = -offset;
  } else {
    return std::nullopt;
  }
  const std::int64_t of_day =
      ((static_cast<std::int64_t>(*hours) * 60 + *minutes) * 60 + *seconds) * 1000 + millis;
  const std::int64_t t = midnight + of_day - offset;
  // An offset can carry the instant out of the years 0000-9999, where its text
  // would no longer read back: such a time is refused, so every time read is
  // one that is written and read again unchanged.
  if (t < FIRST_READABLE || t > LAST_READABLE) return std::nullopt;
  return t;
}

std::optional<TimeMs> parse_header_date(std::string_view text) {
  static constexpr std::array<std::string_view, 12> MONTHS = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto words = split_white_space(text);
  if (words.size() != 6 || words[5] != "GMT") return std::nullopt;
  unsigned month = 0;
  for (unsigned i = 0; i < MONTHS.size(); ++i) {
    if (words[2] == MONTHS[i]) month = i + 1;
  }
  if (month == 0) return std::nullopt;
  // Padding counts characters, as the words may hold any text.
  const auto padded = [](std::string_view word, std::size_t width) {
    std::size_t chars = kv_model::char_count(word);
    std::string out;
    for (; chars < width; ++chars) out.push_back('0');
    out.append(word);
    return out;
  };
  std::string built = padded(words[3], 4);
  built += '-';
  built += static_cast<char>('0' + month / 10);
  built += static_cast<char>('0' + month % 10);
  built += '-';
  built += padded(words[1], 2);
  built += 'T';
  built += words[4];
  built += 'Z';
  return parse_utc_time(built);
}

std::string time_field_error(std::string_view text) {
  std::string out = "`";
  out.append(text);
  out += "` is not a time like 2026-11-27T04:07:20Z";
  return out;
}

kv_json::ReadResult<TimeMs> read_utc_time(kv_json::Source& src, const kv_json::Link& link) {
  auto text = kv_json::read_string(src, link);
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto t = parse_utc_time(*text)) return *t;
  return kv_json::fail(src, link, src.error(time_field_error(*text)));
}

kv_json::ReadStatus UtcTimeCodec::read(TimeMs& out, kv_json::Source& src,
                                       const kv_json::Link& link) {
  auto t = read_utc_time(src, link);
  if (!t) return std::unexpected(std::move(t.error()));
  out = *t;
  return {};
}

}  // namespace kv_catalog
