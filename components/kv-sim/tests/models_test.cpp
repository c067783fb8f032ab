#include "kv-sim/models.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using kv_sim::ascii_text;
using kv_sim::model_name_part;
using kv_sim::plain_number;
using kv_sim::quantity_text;
using kv_sim::spice_number;
using kv_sim::trim_number;

struct NumberCase {
  double x;
  const char* text;
};

TEST(SpiceNumber, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  const NumberCase cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {inf, "0"},
      {-inf, "0"},
      {std::nan(""), "0"},
      {1000, "1k"},
      {999.9999999999996, "1k"},
      {4.7e-6, "4.7u"},
      {0.5, "500m"},
      {1e12, "1T"},
      {5e14, "500T"},
      {1e15, "1e15"},
      {1e-16, "1e-16"},
      {1.5e-16, "1.5e-16"},
      {0.1 + 0.2, "300m"},
      {123456.789, "123.456789k"},
      {-2.2e-3, "-2.2m"},
      {2.2e6, "2.2Meg"},
      {1.0, "1"},
      {3.3, "3.3"},
      {100e-9, "100n"},
      {1e-15, "1f"},
      {-1e20, "-1e20"},
      {999999.9999999, "1Meg"},
      {12e-12, "12p"},
  };
  for (const auto& c : cases) EXPECT_EQ(spice_number(c.x), c.text) << c.x;
}

TEST(TrimNumber, Table) {
  EXPECT_EQ(trim_number("100.000000000"), "100");
  EXPECT_EQ(trim_number("2.00000000000e15"), "2e15");
  EXPECT_EQ(trim_number("2.50000000000e+15"), "2.5e15");
  EXPECT_EQ(trim_number("120"), "120");
  EXPECT_EQ(trim_number("1.0E+5"), "1E+5");
}

TEST(PlainNumber, Table) {
  const NumberCase cases[] = {
      {0.001, "0.001"}, {0.0009, "9e-4"},     {999999, "999999"}, {1e6, "1e6"},
      {0.025, "0.025"}, {1.5, "1.5"},         {100, "100"},       {1e-7, "1e-7"},
      {2.5e6, "2.5e6"}, {1.5e-12, "1.5e-12"}, {-0.3, "-0.3"},     {std::nan(""), "0"},
      {-0.0, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_number(c.x), c.text) << c.x;
}

TEST(QuantityText, Table) {
  struct Case {
    double x;
    const char* unit;
    const char* text;
  };
  const Case cases[] = {
      {0.01, "A", "10 mA"},
      {5.1, "V", "5.1 V"},
      {1000, "V", "1 kV"},
      {0, "V", "0 V"},
      {0.000123456, "A",
       "123 \xC2\xB5"
       "A"},
      {1234567, "Hz", "1.23 MHz"},
      {999.6, "V", "1000 V"},
      {-3.3, "V", "-3.3 V"},
      {0.0015, "s", "1.5 ms"},
      {2.5e-13, "F", "250 fF"},
      {4.7e9, "Hz", "4.7 GHz"},
      {0.0045, "A", "4.5 mA"},  // half away from zero at the third digit: 4.5
      {0.00125, "A", "1.25 mA"},
  };
  for (const auto& c : cases) EXPECT_EQ(quantity_text(c.x, c.unit), c.text) << c.x;
}

TEST(AsciiText, Table) {
  EXPECT_EQ(ascii_text("32 m\xCE\xA9 at \xE2\x88\x92"
                       "4.5 V"),
            "32 mohm at -4.5 V");
  EXPECT_EQ(ascii_text("0.6 V/\xC2\xB5s"), "0.6 V/us");
  EXPECT_EQ(ascii_text("\xC3\xA9"), "?");
  EXPECT_EQ(ascii_text("25 \xC2\xB0"
                       "C \xC2\xB1"
                       "5 %"),
            "25 degC +/-5 %");
  EXPECT_EQ(ascii_text("a\nb\r\tc\x01\x7F"), "a b  c??");
  EXPECT_EQ(
      ascii_text("\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x98s\xE2\x80\x99 \xE2\x86\x92 2\xC3\x97"),
      "\"q\" 's' -> 2x");
  EXPECT_EQ(ascii_text("\xE2\x84\xA6 \xCE\xBC \xE2\x80\x93\xE2\x80\x94"), "ohm u --");
  // A broken sequence is one unknown sign per byte; it never swallows the next line.
  EXPECT_EQ(ascii_text("\xC3\nx\xFF"), "? x?");
}

TEST(ModelNamePart, Table) {
  EXPECT_EQ(model_name_part("zener-5.1"), "zener_5_1");
  EXPECT_EQ(model_name_part("diode-1n4148"), "diode_1n4148");
}

TEST(RoundSignificant, Table) {
  EXPECT_EQ(kv_sim::round_significant(123.456, 3), 123.0);
  EXPECT_EQ(kv_sim::round_significant(-0.0125, 2), -0.013);
  EXPECT_EQ(kv_sim::round_significant(0.0, 3), 0.0);
  EXPECT_TRUE(std::isinf(kv_sim::round_significant(std::numeric_limits<double>::infinity(), 3)));
}

}  // namespace
