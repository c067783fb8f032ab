#include "kv-model/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kv-model/check.hpp"
#include "kv-model/design.hpp"

namespace kv_model {
namespace {

TEST(Text, GroupDigits) {
  struct Case {
    std::uint64_t count;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {20000, "20,000"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {18446744073709551615u, "18,446,744,073,709,551,615"},
  };
  for (const Case& c : cases) EXPECT_EQ(group_digits(c.count), c.text);
}

TEST(Text, QuotedLists) {
  using Names = std::vector<std::string_view>;
  EXPECT_EQ(quote_names(Names{"a", "b`c", ""}), (std::vector<std::string>{"`a`", "`b`c`", "``"}));
  EXPECT_EQ(quoted_list(Names{}, "or"), "");
  EXPECT_EQ(quoted_list(Names{"edge"}, "or"), "`edge`");
  EXPECT_EQ(quoted_list(Names{"F.Cu", "B.Cu"}, "and"), "`F.Cu` and `B.Cu`");
  EXPECT_EQ(quoted_list(Names{"rect", "circle", "polygon", "slot"}, "or"),
            "`rect`, `circle`, `polygon` or `slot`");
}

TEST(Text, MantissaAndSignificantDigits) {
  using Digits = std::vector<std::uint8_t>;
  EXPECT_EQ(mantissa_digits("4.7"), (Digits{4, 7}));
  EXPECT_EQ(mantissa_digits("-1.5µ"), (Digits{1, 5}));
  EXPECT_EQ(mantissa_digits("x"), Digits{});

  struct Case {
    double number;
    Digits digits;
    std::int32_t exponent;
    bool negative;
  };
  const std::vector<Case> cases = {
      {4700, {4, 7}, 3, false},
      {-1e-7, {1}, -7, true},
      {1234567, {1, 2, 3, 4, 5, 7}, 6, false},
      {999999.5, {1}, 6, false},
      {0.1 + 0.2, {3}, -1, false},  // 0.30000000000000004
      {5e-324, {5}, -324, false},
      {1.7976931348623157e308, {1, 7, 9, 7, 6, 9}, 308, false},
  };
  for (const Case& c : cases) {
    const auto digits = significant_digits(c.number);
    ASSERT_TRUE(digits) << c.number;
    EXPECT_EQ(digits->digits, c.digits) << c.number;
    EXPECT_EQ(digits->exponent, c.exponent) << c.number;
    EXPECT_EQ(digits->negative, c.negative) << c.number;
  }
  EXPECT_FALSE(significant_digits(0.0));
  EXPECT_FALSE(significant_digits(-0.0));
  EXPECT_FALSE(significant_digits(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(significant_digits(std::nan("")));
}

TEST(Text, DecimalForms) {
  using Digits = std::vector<std::uint8_t>;
  EXPECT_EQ(digits_to_decimal(Digits{4, 7}, -3), "0.0047");
  EXPECT_EQ(digits_to_decimal(Digits{4, 7}, 0), "4.7");
  EXPECT_EQ(digits_to_decimal(Digits{4, 7}, 1), "47");
  EXPECT_EQ(digits_to_decimal(Digits{4, 7}, 3), "4700");
  EXPECT_EQ(plain_decimal(12000), "12000");
  EXPECT_EQ(plain_decimal(10000.5), "10000.5");
  EXPECT_EQ(plain_decimal(0.0001), "0.0001");
  EXPECT_EQ(plain_decimal(-1e20), "-100000000000000000000");
  EXPECT_EQ(plain_decimal(-0.0), "-0");
}

TEST(Text, WhiteSpaceAndCharacters) {
  EXPECT_EQ(trim_white_space("\u00a0\u2003 a b\t\u3000\u2029"), "a b");
  EXPECT_EQ(trim_white_space("\u200b"), "\u200b");  // zero width space is not White_Space
  EXPECT_EQ(trim_white_space(" \n "), "");
  EXPECT_EQ(char_count("aΩ\u3000😀"), 4u);
  EXPECT_EQ(char_count("\xff\xfe"), 2u);  // ill-formed bytes count one each
}

// The character walks as plainly written: one decode per character from the start.
// The routines under test skip ASCII in words and trim from the back; on any bytes,
// well-formed or not, they must give exactly these answers.
std::size_t plain_char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += decode_utf8(text, at).size) ++count;
  return count;
}

std::string_view plain_trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Char c = decode_utf8(text, begin);
    if (!is_white_space(c.code)) break;
    begin += c.size;
  }
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    const Utf8Char c = decode_utf8(text, at);
    at += c.size;
    if (!is_white_space(c.code)) end = at;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string> plain_check_text(std::string_view text, std::size_t max_chars) {
  if (text.empty()) return {"empty"};
  const std::size_t count = plain_char_count(text);
  if (count > max_chars) return {"has " + std::to_string(count)};
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = decode_utf8(text, at);
    if (c.code < 0x20 || (c.code >= 0x7F && c.code <= 0x9F)) return {"control"};
    at += c.size;
  }
  return {};
}

// Texts built from pieces that meet every branch: ASCII letters and spaces, ASCII
// and multi-byte white space, controls (C0, DEL, C1 encoded), multi-byte letters,
// and bytes that are not well-formed (stray continuations, cut sequences,
// surrogates, overlong forms).
std::string random_text(std::mt19937_64& rng) {
  static const std::string_view PIECES[] = {"a",
                                            "Z",
                                            "abcdefghij",
                                            " ",
                                            "\t",
                                            "\n",
                                            "\r",
                                            "\x0b",
                                            "\x0c",
                                            "\x7f",
                                            "\x01",
                                            "~",
                                            "\u00a0",
                                            "\u0085",
                                            "\u3000",
                                            "\u2029",
                                            "\u200b",
                                            "\u00e9",
                                            "\u03a9",
                                            "\U0001F600",
                                            "\x80",
                                            "\xbf",
                                            "\xc2",
                                            "\xe2\x80",
                                            "\xed\xa0\x80",
                                            "\xc0\xaf",
                                            "\xf5\x80\x80\x80",
                                            "\xe3\x80",
                                            "\xc2\x9f",
                                            "0123456789012345"};
  constexpr std::size_t N = sizeof PIECES / sizeof PIECES[0];
  std::string out;
  const std::size_t pieces = rng() % 12;
  for (std::size_t i = 0; i < pieces; ++i) out += PIECES[rng() % N];
  return out;
}

TEST(Text, WalksAgreeWithThePlainWalkOnAnyBytes) {
  std::mt19937_64 rng(5);
  const Design empty;
  for (int i = 0; i < 200000; ++i) {
    const std::string text = random_text(rng);
    ASSERT_EQ(char_count(text), plain_char_count(text)) << ::testing::PrintToString(text);
    const std::string_view trimmed = trim_white_space(text);
    const std::string_view plain = plain_trim(text);
    ASSERT_EQ(trimmed.data() - text.data(), plain.data() - text.data())
        << ::testing::PrintToString(text);
    ASSERT_EQ(trimmed.size(), plain.size()) << ::testing::PrintToString(text);
    std::size_t printable = 0;
    while (printable < text.size() && text[printable] >= 0x20 && text[printable] < 0x7F) {
      ++printable;
    }
    ASSERT_EQ(printable_ascii_prefix(text), printable) << ::testing::PrintToString(text);
    const std::size_t max_chars = rng() % 40;
    CheckContext ctx(empty);
    check_text(ctx, "t", text, max_chars, "a text");
    const std::vector<std::string> expected = plain_check_text(text, max_chars);
    ASSERT_EQ(ctx.errors.size(), expected.size()) << ::testing::PrintToString(text);
    if (!expected.empty()) {
      const std::string& message = ctx.errors[0].message;
      if (expected[0] == "empty") {
        EXPECT_EQ(message, "a text can't be empty.");
      } else if (expected[0] == "control") {
        EXPECT_EQ(message, "a text can't contain line breaks or other control characters.");
      } else {
        EXPECT_EQ(message, "a text " + expected[0] + " characters; use at most " +
                               std::to_string(max_chars) + ".");
      }
    }
  }
}

// Long texts go several blocks a step: a plain run of any length up to a few blocks,
// ended by each kind of byte that stops it (or by the text's end), with text after it
// or none, is measured to the byte.
TEST(Text, PrintablePrefixOfLongRuns) {
  static const char STOPS[] = {'\x00', '\x1f', '\x7f', '\x80', '\xff', '\n'};
  for (std::size_t run = 0; run < 260; ++run) {
    for (const std::size_t tail : {0, 1, 70}) {
      for (const char stop : STOPS) {
        std::string text(run, 'a');
        for (std::size_t i = 0; i < run; ++i) text[i] = static_cast<char>(' ' + (i * 7) % 95);
        text += stop;
        text.append(tail, 'b');
        ASSERT_EQ(printable_ascii_prefix(text), run) << run << " " << tail << " " << int(stop);
      }
      const std::string plain(run + tail, '~');
      ASSERT_EQ(printable_ascii_prefix(plain), plain.size());
    }
  }
}

TEST(Text, DecimalToDouble) {
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"4.7", 4.7},         {".5", 0.5},     {"5.", 5.0},    {"1e3", 1000.0},
      {"1E+2", 100.0},      {"1e-400", 0.0}, {"1e400", inf}, {"0e99999", 0.0},
      {"0.00e-99999", 0.0}, {"1.2.3", {}},   {"", {}},       {".", {}},
      {"1e", {}},           {"inf", {}},     {"-1", {}},     {"1e+", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(decimal_to_double(c.text), c.value) << c.text;
}

TEST(Text, AsciiEqualIgnoringCase) {
  EXPECT_TRUE(ascii_equal_ignoring_case("GND", "gnd"));
  EXPECT_TRUE(ascii_equal_ignoring_case("", ""));
  EXPECT_FALSE(ascii_equal_ignoring_case("GND", "GND1"));
  EXPECT_FALSE(ascii_equal_ignoring_case("[", "{"));          // 'Z' + 1 is no letter
  EXPECT_FALSE(ascii_equal_ignoring_case("\xC3\x84", "\xC3\xA4"));  // Ä and ä: only A to Z
}

}  // namespace
}  // namespace kv_model
