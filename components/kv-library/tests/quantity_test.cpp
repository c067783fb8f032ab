// Quantities: the reader, the writer and their agreement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kv-library/quantity.hpp"

namespace kv_library {
namespace {

TEST(UnitValueParse, Cases) {
  const std::string huge = "1" + std::string(400, '0');
  struct Case {
    std::string_view text;
    Unit unit;
    std::optional<double> want;  // nothing: refused
  };
  const Case cases[] = {
      {"10k", Unit::ohm, 10 * 1e3},
      {"4k7", Unit::ohm, 4.7 * 1e3},
      {"27R", Unit::ohm, 27.0},
      {"4R7", Unit::ohm, 4.7},
      {"0R", Unit::ohm, 0.0},
      {"1M", Unit::ohm, 1e6},
      {"1m", Unit::ohm, 1e-3},
      {"4.7 k\u03a9", Unit::ohm, 4.7 * 1e3},
      {"4.7k\u2126", Unit::ohm, 4.7 * 1e3},
      {"4\u03a97", Unit::ohm, 4.7},
      {"10kohm", Unit::ohm, 10 * 1e3},
      {"10kOhm", Unit::ohm, 10 * 1e3},
      {"2ohms", Unit::ohm, 2.0},
      {"1K5", Unit::ohm, 1.5 * 1e3},
      {"5.k", Unit::ohm, 5.0 * 1e3},
      {"\t10k\n", Unit::ohm, 10 * 1e3},
      {"-0", Unit::ohm, -0.0},
      {"5.", Unit::ohm, 5.0},
      {".5", Unit::ohm, 0.5},
      {"", Unit::ohm, std::nullopt},
      {"   ", Unit::ohm, std::nullopt},
      {"\u03a9", Unit::ohm, std::nullopt},
      {"R", Unit::ohm, std::nullopt},
      {"R47", Unit::ohm, std::nullopt},
      {"k7", Unit::ohm, std::nullopt},
      {"4k7R", Unit::ohm, std::nullopt},
      {"4.7k3", Unit::ohm, std::nullopt},
      {"5k.", Unit::ohm, std::nullopt},
      {"10 Ohms", Unit::ohm, std::nullopt},
      {"-1k", Unit::ohm, std::nullopt},
      {"-5", Unit::ohm, std::nullopt},
      {"1e3", Unit::ohm, std::nullopt},
      {"1.2.3", Unit::ohm, std::nullopt},
      {".", Unit::ohm, std::nullopt},
      {"-", Unit::ohm, std::nullopt},
      {"1-2", Unit::ohm, std::nullopt},
      {"4.7\tk", Unit::ohm, std::nullopt},
      {"4.7\u00a0k", Unit::ohm, std::nullopt},
      {"1k2k", Unit::ohm, std::nullopt},
      {"4,7k", Unit::ohm, std::nullopt},
      {"1T", Unit::ohm, std::nullopt},
      {huge, Unit::ohm, std::nullopt},
      {"100nF", Unit::farad, 100 * 1e-9},
      {"4u7F", Unit::farad, 4.7 * 1e-6},
      {"4\u00b57F", Unit::farad, 4.7 * 1e-6},
      {"4\u03bc7", Unit::farad, 4.7 * 1e-6},
      {"2u2", Unit::farad, 2.2 * 1e-6},
      {"2u2F", Unit::farad, 2.2 * 1e-6},
      {"10fF", Unit::farad, 10 * 1e-15},  // femto reads, so written values read back
      {"900f", Unit::farad, 900 * 1e-15},
      {"100nf", Unit::farad, std::nullopt},
      {"1R", Unit::farad, std::nullopt},
      {"12MHz", Unit::hertz, 12 * 1e6},
      {"32.768kHz", Unit::hertz, 32.768 * 1e3},
      {"12 MHZ", Unit::hertz, 12 * 1e6},
      {"12hz", Unit::hertz, 12.0},
      {"1H2", Unit::hertz, std::nullopt},
      {"3V3", Unit::volt, 3.3},
      {"3.3V", Unit::volt, 3.3},
      {"3.3 V", Unit::volt, 3.3},
      {"3v3", Unit::volt, std::nullopt},
      {"+5V", Unit::volt, std::nullopt},
      {"V", Unit::volt, std::nullopt},
      {"1A5", Unit::ampere, 1.5},
      {"500mA", Unit::ampere, 500 * 1e-3},
      {"10uH", Unit::henry, 10 * 1e-6},
      {"0.25W", Unit::watt, 0.25},
      {"1/4W", Unit::watt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto v = UnitValue::parse(c.text, c.unit);
    ASSERT_EQ(v.has_value(), c.want.has_value()) << (v ? "" : v.error());
    if (v) {
      EXPECT_EQ(v->value, *c.want);
      EXPECT_EQ(std::signbit(v->value), std::signbit(*c.want));
      EXPECT_EQ(v->unit, c.unit);
    } else {
      EXPECT_EQ(v.error(), quantity_error(c.text, c.unit));
    }
  }
  EXPECT_EQ(UnitValue::parse("100nF", Unit::farad)->value, 1.0000000000000001e-7);
}

TEST(UnitValueParse, MessageQuotesTheTextAsPassed) {
  EXPECT_EQ(UnitValue::parse("  4.7 q ", Unit::ohm).error(),
            "`  4.7 q ` is not a resistance (write it like `10k`, `4k7` or `27R`).");
  const std::pair<Unit, std::string_view> sentences[] = {
      {Unit::farad, "`x` is not a capacitance (write it like `100nF` or `4.7uF`)."},
      {Unit::henry, "`x` is not a inductance (write it like `10uH` or `2u2H`)."},
      {Unit::hertz, "`x` is not a frequency (write it like `12MHz` or `32.768kHz`)."},
      {Unit::volt, "`x` is not a voltage (write it like `3.3V` or `3V3`)."},
      {Unit::ampere, "`x` is not a current (write it like `500mA` or `1A`)."},
      {Unit::watt, "`x` is not a power (write it like `100mW` or `0.25W`)."},
  };
  for (const auto& [unit, sentence] : sentences) EXPECT_EQ(quantity_error("x", unit), sentence);
}

TEST(UnitValueFormat, Cases) {
  struct Case {
    double value;
    Unit unit;
    std::uint16_t precision;
    std::string_view want;
  };
  const Case cases[] = {
      {4700, Unit::ohm, 6, "4.7k\u03a9"},
      {1.2e7, Unit::hertz, 6, "12MHz"},
      {32768, Unit::hertz, 6, "32.768kHz"},
      {1e-7, Unit::farad, 6, "100nF"},
      {0.25, Unit::watt, 6, "250mW"},
      {18e-12, Unit::farad, 6, "18pF"},
      {0, Unit::volt, 6, "0V"},
      {999.9999, Unit::ohm, 6, "1k\u03a9"},
      {999.999, Unit::ohm, 6, "0.999999k\u03a9"},
      {999.998, Unit::ohm, 6, "999.998\u03a9"},
      {1, Unit::ohm, 6, "1\u03a9"},
      {0.5, Unit::ohm, 6, "500m\u03a9"},
      {1e-16, Unit::farad, 6, "0.1fF"},
      {-4700, Unit::ohm, 6, "-4.7k\u03a9"},
      {0.0001, Unit::watt, 6, "100\u00b5W"},
      {50, Unit::ohm, 6, "50\u03a9"},
      {1234.5678, Unit::ohm, 3, "1.235k\u03a9"},
      {1500, Unit::ohm, 0, "2k\u03a9"},
      {2500, Unit::ohm, 0, "2k\u03a9"},
      {3.3, Unit::volt, 3, "3.3V"},
      {1e9, Unit::hertz, 6, "1GHz"},
      {2e12, Unit::hertz, 6, "2000GHz"},
      {std::nan(""), Unit::ohm, 6, "NaN\u03a9"},
      {-INFINITY, Unit::volt, 6, "-infV"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((UnitValue{c.value, c.unit}.format(c.precision)), c.want) << c.value;
  }
}

TEST(UnitValueFormat, LargestPrecisionFits) {
  const std::string text = UnitValue{1.0 / 3.0, Unit::volt}.format(65535);
  EXPECT_EQ(text.substr(0, 8), "333.3333");
  EXPECT_TRUE(text.ends_with("mV"));
}

// For every unit and every prefix, what is written reads back within the
// written precision; femto included.
TEST(UnitValueFormat, ReadsBackWithinThePrecision) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> mantissa(0.0, 1000.0);
  const double scales[] = {1e9, 1e6, 1e3, 1.0, 1e-3, 1e-6, 1e-9, 1e-12, 1e-15};
  for (int u = 0; u <= static_cast<int>(Unit::watt); ++u) {
    const Unit unit = static_cast<Unit>(u);
    for (const double scale : scales) {
      for (int k = 0; k < 300; ++k) {
        const double value = mantissa(rng) * scale;
        const std::string text = UnitValue{value, unit}.format(6);
        const auto back = UnitValue::parse(text, unit);
        ASSERT_TRUE(back.has_value()) << text;
        // Half a unit of the last written digit, with room for the rounding of
        // the division and the multiplication.
        EXPECT_LE(std::fabs(back->value - value), 0.5e-6 * scale * (1 + 1e-9) + value * 1e-15)
            << text << " from " << value;
      }
    }
  }
}

TEST(UnitValueFormat, AgreesWithPython) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> exponent(-20.0, 13.0);
  std::vector<UnitValue> values = {{999.9995, Unit::ohm},
                                   {0.0000125, Unit::farad},
                                   {2.5e-13, Unit::farad},
                                   {-0.0015, Unit::volt}};
  for (int k = 0; k < 400; ++k) {
    values.push_back({std::pow(10.0, exponent(rng)), static_cast<Unit>(k % 7)});
  }
  const std::string in = ::testing::TempDir() + "format_in.txt";
  {
    std::ofstream f(in);
    for (const UnitValue& v : values) {
      char hex[64];
      std::snprintf(hex, sizeof hex, "%a", v.value);
      f << hex << ' ' << unit_symbol(v.unit) << ' ' << (v.value > 1.0 ? 3 : 6) << '\n';
    }
  }
  const std::string script = std::string(KV_TEST_DATA_DIR) + "/unit_format_oracle.py";
  FILE* p = popen(("python3 " + script + " < " + in).c_str(), "r");
  if (p == nullptr) GTEST_SKIP() << "python3 not available";
  std::vector<std::string> want;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    want.push_back(s);
  }
  if (pclose(p) != 0 || want.size() != values.size()) GTEST_SKIP() << "python3 oracle did not run";
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].format(values[i].value > 1.0 ? 3 : 6), want[i]) << values[i].value;
  }
}

TEST(UnitValueFromText, Cases) {
  struct Case {
    std::string_view text;
    Unit unit;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"100nF 50V", Unit::farad, 100 * 1e-9}, {"100nF/50V", Unit::farad, 100 * 1e-9},
      {"100 nF", Unit::farad, 100 * 1e-9},    {"25V", Unit::farad, std::nullopt},
      {"", Unit::farad, std::nullopt},        {" ,/@ ", Unit::farad, std::nullopt},
      {"10k 1%", Unit::ohm, 10 * 1e3},        {"4.7 k", Unit::ohm, 4.7 * 1e3},
      {"600R@100MHz", Unit::ohm, 600.0},      {"x 10k", Unit::ohm, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto v = UnitValue::from_text(c.text, c.unit);
    ASSERT_EQ(v.has_value(), c.want.has_value()) << c.text;
    if (v) {
      EXPECT_EQ(v->value, *c.want) << c.text;
    }
  }
}

}  // namespace
}  // namespace kv_library
