// The package's text rules: word lists, decimals, the natural order, CSV lines,
// plain ASCII and trimmed splits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-fab/text.hpp"

namespace kv_fab {
namespace {

TEST(Text, JoinWithAnd) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, ""},
      {{"a"}, "a"},
      {{"a", "b"}, "a and b"},
      {{"a", "b", "c"}, "a, b and c"},
      {{"a", "b", "c", "d"}, "a, b, c and d"},
      {{"", "b"}, " and b"},
      {{"", "", ""}, ",  and "},
  };
  for (const auto& [items, text] : cases) {
    EXPECT_EQ(join_with_and(std::span<const std::string>(items)), text) << text;
    std::vector<std::string_view> views(items.begin(), items.end());
    EXPECT_EQ(join_with_and(std::span<const std::string_view>(views)), text) << text;
  }
}

TEST(Text, FormatDecimal) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    std::uint16_t decimals;
    const char* text;
  } cases[] = {
      {1.5, 3, "1.5"},
      {2.0, 2, "2"},
      {0.0, 2, "0"},
      {-0.0, 2, "0"},
      {-0.0, 0, "0"},
      {-0.4, 0, "0"},
      {-0.001, 2, "0"},
      {12.25, 1, "12.2"},
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {2.5, 0, "2"},
      {100.0, 0, "100"},
      {1000.0, 0, "1000"},
      {1234.5678, 2, "1234.57"},
      {-1.0, 3, "-1"},
      {-2.75, 1, "-2.8"},
      {0.1 + 0.2, 2, "0.3"},
      // The exact double: 2.675 is 2.67499999... and 1.005 is 1.00499999...
      {2.675, 2, "2.67"},
      {1.005, 2, "1"},
      {1e21, 0, "1000000000000000000000"},
      {1e-7, 4, "0"},
      {nan, 0, "NaN"},
      {nan, 4, "NaN"},
      {-nan, 2, "NaN"},
      {inf, 2, "inf"},
      {-inf, 2, "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_decimal(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
  }
  // The largest value at the largest place count still prints whole.
  const std::string big = format_decimal(std::numeric_limits<double>::max(), 65535);
  EXPECT_EQ(big.size(), 309u);
  EXPECT_EQ(format_decimal(-std::numeric_limits<double>::max(), 65535).size(), 310u);
  EXPECT_EQ(format_decimal(std::numeric_limits<double>::denorm_min(), 65535).substr(0, 6),
            "0.0000");
}

// An independent reading of the natural order: each text cut into digit runs
// and single bytes, runs compared as (digit count, digits) after their leading
// zeros go, the whole texts bytewise when every piece matched.
int reference_cmp(const std::string& a, const std::string& b) {
  struct Piece {
    std::string raw;     // the digit run or the single byte as written
    std::string number;  // a digit run without its leading zeros
    bool digits = false;
  };
  const auto pieces = [](const std::string& s) {
    std::vector<Piece> out;
    for (std::size_t i = 0; i < s.size();) {
      std::size_t e = i;
      while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
      if (e == i) {
        out.push_back({s.substr(i, 1), {}, false});
        ++i;
        continue;
      }
      Piece p{s.substr(i, e - i), s.substr(i, e - i), true};
      p.number.erase(0, std::min(p.number.find_first_not_of('0'), p.number.size()));
      out.push_back(p);
      i = e;
    }
    return out;
  };
  const auto pa = pieces(a);
  const auto pb = pieces(b);
  for (std::size_t k = 0; k < pa.size() && k < pb.size(); ++k) {
    if (pa[k].digits && pb[k].digits) {
      const auto& x = pa[k].number;
      const auto& y = pb[k].number;
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (x != y) return x < y ? -1 : 1;
      continue;
    }
    const auto ca = static_cast<unsigned char>(pa[k].raw[0]);
    const auto cb = static_cast<unsigned char>(pb[k].raw[0]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (pa.size() != pb.size()) return pa.size() < pb.size() ? -1 : 1;
  if (a != b) return a < b ? -1 : 1;
  return 0;
}

int sign(std::strong_ordering o) {
  return o < 0 ? -1 : (o > 0 ? 1 : 0);
}

TEST(Text, NaturalCmpCases) {
  const std::pair<const char*, const char*> less[] = {
      {"R2", "R10"},       {"R9", "R10"},
      {"C1", "R1"},        {"a", "a1"},
      {"", "a"},           {"R01", "R1"},
      {"x007y", "x7z"},    {"R1", "Ra"},
      {"R2", "r1"},        {"R1", "R1a"},
      {"U0", "U00"},       {"99999999999999999999999", "100000000000000000000000"},
      {"R1.5", "R1.10"},   {"A\xC3\xA9", "A\xC3\xB1"},
      {"A9", "A\xC3\xA9"},
  };
  for (const auto& [a, b] : less) {
    EXPECT_EQ(sign(natural_cmp(a, b)), -1) << a << " < " << b;
    EXPECT_EQ(sign(natural_cmp(b, a)), 1) << b << " > " << a;
    EXPECT_EQ(reference_cmp(a, b), -1) << a << " < " << b;
  }
  EXPECT_EQ(natural_cmp("", ""), std::strong_ordering::equal);
  EXPECT_EQ(natural_cmp("R10", "R10"), std::strong_ordering::equal);
}

// Random texts over a small alphabet heavy in digits and zeros, so runs of
// equal value, leading zeros and mixed positions meet often.
std::string random_text(std::mt19937& rng) {
  static constexpr std::string_view alphabet = "0001239RCa-\xC3";
  std::uniform_int_distribution<std::size_t> length(0, 7);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string s(length(rng), ' ');
  for (char& c : s) c = alphabet[pick(rng)];
  return s;
}

TEST(Text, NaturalCmpAgainstReference) {
  std::mt19937 rng(20261219);
  for (int n = 0; n < 200000; ++n) {
    const std::string a = random_text(rng);
    const std::string b = random_text(rng);
    ASSERT_EQ(sign(natural_cmp(a, b)), reference_cmp(a, b)) << a << " | " << b;
  }
}

TEST(Text, NaturalCmpIsATotalOrder) {
  std::mt19937 rng(7);
  std::vector<std::string> texts;
  for (int n = 0; n < 400; ++n) texts.push_back(random_text(rng));
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      // Antisymmetric, and equal only for identical texts.
      ASSERT_EQ(sign(natural_cmp(a, b)), -sign(natural_cmp(b, a))) << a << " | " << b;
      ASSERT_EQ(natural_cmp(a, b) == 0, a == b) << a << " | " << b;
    }
  }
  std::stable_sort(texts.begin(), texts.end(), NaturalLess{});
  // Transitive: in the sorted list every earlier text is no greater than
  // every later one, not only its neighbour.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t k = i + 1; k < texts.size(); ++k) {
      ASSERT_LE(sign(natural_cmp(texts[i], texts[k])), 0) << texts[i] << " | " << texts[k];
    }
  }
}

TEST(Text, CsvRow) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "\r\n"},
      {{""}, "\r\n"},
      {{"a", "b"}, "a,b\r\n"},
      {{"a,b", "c"}, "\"a,b\",c\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"a", ""}, "a,\r\n"},
      {{" lead", "trail "}, " lead,trail \r\n"},
      {{"line\nbreak", "cr\r"}, "\"line\nbreak\",\"cr\r\"\r\n"},
      {{"\xC2\xB5", "a;b"}, "\xC2\xB5,a;b\r\n"},
  };
  for (const auto& [fields, line] : cases) {
    EXPECT_EQ(csv_row(std::span<const std::string>(fields)), line);
    std::vector<std::string_view> views(fields.begin(), fields.end());
    EXPECT_EQ(csv_row(std::span<const std::string_view>(views)), line);
  }
  EXPECT_EQ(escape_csv_quotes("a\"\"b,c"), "a\"\"\"\"b,c");
  EXPECT_EQ(escape_csv_quotes(""), "");
}

TEST(Text, PlainAscii) {
  const std::pair<const char*, const char*> cases[] = {
      {"  10 \xC2\xB5"
       "F \xC2\xB1"
       "20 % \xE2\x80\x93 2\xC3\x97"
       "2  ",
       "10 uF +/-20 % - 2x2"},
      {"\xCE\xA9\xC3\xA9", "Ohm?"},
      {"\tx\n", "x"},
      {"90\xC2\xB0", "90deg"},
      {"\xE2\x84\xA6 \xCE\xBC \xE2\x80\x98q\xE2\x80\x99 \xE2\x80\x9Cq\xE2\x80\x9D",
       "Ohm u 'q' \"q\""},
      {"a\xE2\x80\xA6", "a..."},
      {"\xE2\x86\x92\xE2\x89\xA4\xE2\x89\xA5", "-><=>="},
      {"\xE2\x80\x90\xE2\x80\x95\xE2\x88\x92", "---"},
      {"a\xC2\xA0"
       "b\rc",
       "a b c"},
      {"\x01\x7F", "??"},
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "??"},  // one "?" per character, not per byte
      {"\xFF\xC3", "??"},                      // bytes that start no character
      {"\xC0\xAF", "??"},                      // an overlong "/" is no character
      {"\xED\xA0\x80", "???"},                 // nor is a surrogate
      {"   ", ""},
      {"", ""},
  };
  for (const auto& [text, ascii] : cases) EXPECT_EQ(plain_ascii(text), ascii) << text;
}

TEST(Text, SplitTrimmed) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split_trimmed(" R1, R2,, R3 ", ","), (V{"R1", "R2", "R3"}));
  EXPECT_EQ(split_trimmed(" , ,, ", ","), V{});
  EXPECT_EQ(split_trimmed("", ","), V{});
  EXPECT_EQ(split_trimmed("a; b;;c", "; "), (V{"a", "b;;c"}));
  EXPECT_EQ(split_trimmed("\ta\t", ""), (V{"a"}));
}

}  // namespace
}  // namespace kv_fab
