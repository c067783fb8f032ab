#include "kv-model/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace kv_model
