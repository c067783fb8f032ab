// Catalogue times and LCSC numbers: the text forms in both directions.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "kv-catalog/lcsc.hpp"
#include "kv-catalog/time.hpp"

namespace kv_catalog {
namespace {

struct WriteCase {
  TimeMs time;
  std::string_view text;
};

TEST(UtcTime, Writing) {
  const WriteCase cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {1500, "1970-01-01T00:00:01.500Z"},
      {951'782'400'000, "2000-02-29T00:00:00Z"},
      {1'795'752'440'000, "2026-11-27T04:07:20Z"},
      {-62'167'219'200'000, "0000-01-01T00:00:00Z"},
      {-62'167'219'200'001, "-001-12-31T23:59:59.999Z"},
      {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
      {253'402'300'800'000, "10000-01-01T00:00:00Z"},
      {7, "1970-01-01T00:00:00.007Z"},
  };
  for (const WriteCase& c : cases) EXPECT_EQ(format_utc_time(c.time), c.text) << c.time;
  EXPECT_EQ(format_utc_date(951'782'400'000), "2000-02-29");
  EXPECT_EQ(format_utc_date(-1), "1969-12-31");
  EXPECT_EQ(unix_seconds(-1), -1);
  EXPECT_EQ(unix_seconds(1999), 1);
  // The extremes of the range still write.
  EXPECT_FALSE(format_utc_time(std::numeric_limits<TimeMs>::min()).empty());
  EXPECT_FALSE(format_utc_time(std::numeric_limits<TimeMs>::max()).empty());
}

struct TimeReadCase {
  std::string_view text;
  std::optional<std::string_view> as;  // the time written back
};

TEST(UtcTime, Reading) {
  const TimeReadCase cases[] = {
      {"2026-11-27", "2026-11-27T00:00:00Z"},
      {"  2026-11-27\n", "2026-11-27T00:00:00Z"},
      {"\u30002026-11-27\u0085", "2026-11-27T00:00:00Z"},
      {"2026-11-27 04:07:20", "2026-11-27T04:07:20Z"},
      {"2026-11-27t04:07:20", "2026-11-27T04:07:20Z"},
      {"2026-11-27T04:07:20z", "2026-11-27T04:07:20Z"},
      {"2026-11-27T04:07", std::nullopt},
      {"2026-11-27T4:07:20Z", std::nullopt},
      {"2026-11-27T04:07:20.5+01:00", "2026-11-27T03:07:20.500Z"},
      {"2026-11-27T04:07:20-00:30", "2026-11-27T04:37:20Z"},
      {"2026-11-27T04:07:20+99:99", "2026-11-22T23:28:20Z"},
      {"2026-11-27T04:07:20.05Z", "2026-11-27T04:07:20.050Z"},
      {"2026-11-27T04:07:20.123999Z", "2026-11-27T04:07:20.123Z"},
      {"2024-02-29", "2024-02-29T00:00:00Z"},
      {"2000-02-29", "2000-02-29T00:00:00Z"},
      {"2026-02-29", std::nullopt},
      {"2100-02-29", std::nullopt},
      {"2026-04-31", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"2026-01-00", std::nullopt},
      {"2026-11-27T24:00:00Z", std::nullopt},
      {"2026-11-27T23:60:00Z", std::nullopt},
      {"2026-11-27T23:59:60Z", "2026-11-28T00:00:00Z"},
      {"2026-11-27T04:07:20.", std::nullopt},
      {"2026-11-27T04:07:20.Z", std::nullopt},
      {"2026-11-27T04:07:20+0100", std::nullopt},
      {"2026-11-27T04:07:20+01", std::nullopt},
      {"2026-11-27T04:07:20 Z", std::nullopt},
      {"2026-11-27T04:07:20UTC", std::nullopt},
      {"2026-11-27T-4:07:20", std::nullopt},
      {"2026-11-27X04:07:20", std::nullopt},
      {"2026-11-2", std::nullopt},
      {"+026-11-27", std::nullopt},
      {"2026/11/27", std::nullopt},
      {"2026-11-27T04:07:2\xc3\xa9", std::nullopt},
      {"2026-11-27T04:07:20+0\xc3\xa9:00", std::nullopt},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
      {"0000-01-01T00:00:00-00:01", "0000-01-01T00:01:00Z"},
      {"0000-01-01T00:00:00+00:01", std::nullopt},
      {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
      {"9999-12-31T23:59:59.999-00:01", std::nullopt},
      {"9999-12-31T23:59:60Z", std::nullopt},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const TimeReadCase& c : cases) {
    const auto t = parse_utc_time(c.text);
    if (!c.as) {
      EXPECT_FALSE(t) << c.text;
    } else {
      ASSERT_TRUE(t) << c.text;
      EXPECT_EQ(format_utc_time(*t), *c.as) << c.text;
    }
  }
}

TEST(UtcTime, HeaderDates) {
  const TimeReadCase cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37Z"},
      {"Sun, 6 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37Z"},
      {"  Sun,\t06  Nov 1994 08:49:37 GMT\n", "1994-11-06T08:49:37Z"},
      {"Xyz, 06 Nov 94 08:49:37 GMT", "0094-11-06T08:49:37Z"},
      {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 NOV 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt},
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
  };
  for (const TimeReadCase& c : cases) {
    const auto t = parse_header_date(c.text);
    if (!c.as) {
      EXPECT_FALSE(t) << c.text;
    } else {
      ASSERT_TRUE(t) << c.text;
      EXPECT_EQ(format_utc_time(*t), *c.as) << c.text;
    }
  }
}

// Every year 0000-9999 (one random instant in each) writes and reads back.
TEST(UtcTime, WritingThenReadingGivesTheSameTime) {
  std::mt19937_64 rng(125);
  const TimeMs year0 = -62'167'219'200'000;
  for (std::int64_t year = 0; year <= 9999; ++year) {
    const TimeMs start = days_from_civil(year, 1, 1) * 86'400'000;
    const TimeMs end = days_from_civil(year + 1, 1, 1) * 86'400'000;
    ASSERT_GE(start, year0);
    const TimeMs t = start + static_cast<TimeMs>(rng() % static_cast<std::uint64_t>(end - start));
    for (TimeMs u : {start, t, end - 1}) {
      const std::string text = format_utc_time(u);
      ASSERT_EQ(parse_utc_time(text), u) << text;
    }
  }
}

struct LcscCase {
  std::string_view text;
  std::optional<std::string_view> canonical;
};

TEST(LcscNumber, Table) {
  const LcscCase cases[] = {
      {"C2040", "C2040"},
      {"c2040", "C2040"},
      {"2040", "C2040"},
      {" \tC2040\n", "C2040"},
      {"\u00a0c2040\u3000", "C2040"},
      {"\u0085 2040 \u2028", "C2040"},
      {"C1", "C1"},
      {"1", "C1"},
      {"C123456789012", "C123456789012"},
      {"123456789012", "C123456789012"},
      {"C1234567890123", std::nullopt},
      {"1234567890123", std::nullopt},
      {"", std::nullopt},
      {" \n ", std::nullopt},
      {"C", std::nullopt},
      {"c", std::nullopt},
      {"C0", std::nullopt},
      {"0", std::nullopt},
      {"C02040", std::nullopt},
      {"002040", std::nullopt},
      {"CC2040", std::nullopt},
      {"C2040A", std::nullopt},
      {"C 2040", std::nullopt},
      {"C-2040", std::nullopt},
      {"C20 40", std::nullopt},
      {"\uff23\uff12\uff10\uff14\uff10", std::nullopt},
      {"C\uff12\uff10\uff14\uff10", std::nullopt},
      {"R-10k", std::nullopt},
      {"+2040", std::nullopt},
  };
  for (const LcscCase& c : cases) {
    const auto n = normalize_lcsc(c.text);
    if (!c.canonical) {
      EXPECT_FALSE(n) << c.text;
    } else {
      ASSERT_TRUE(n) << c.text;
      EXPECT_EQ(*n, *c.canonical) << c.text;
      EXPECT_EQ(normalize_lcsc(*n), n) << c.text;
    }
  }
}

}  // namespace
}  // namespace kv_catalog
