#include "kv-pdf/words.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace kv_pdf {
namespace {

TEST(PdfWords, NumberFormats) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    double value;
    unsigned decimals;
    const char* fixed;
    const char* trimmed;
  } rows[] = {
      {0.125, 2, "0.12", "0.12"},
      {2.5, 0, "2", "2"},
      {1.005, 2, "1.00", "1"},
      {-0.004, 2, "0.00", "0"},
      {-0.006, 2, "-0.01", "-0.01"},
      {1.5, 2, "1.50", "1.5"},
      {-1.25, 1, "-1.2", "-1.2"},
      {2, 3, "2.000", "2"},
      {10.10, 1, "10.1", "10.1"},
      {-0.001, 2, "0.00", "0"},
      {100, 0, "100", "100"},
      {0.5, 0, "0", "0"},
      {-0.0, 0, "0", "0"},
      {-0.4, 0, "0", "0"},
      {nan, 2, "NaN", "NaN"},
      {-nan, 2, "NaN", "NaN"},
      {inf, 2, "inf", "inf"},
      {-inf, 0, "-inf", "-inf"},
      {1e21, 2, "1000000000000000000000.00", "1000000000000000000000"},
  };
  for (auto r : rows) {
    EXPECT_EQ(pdf_format_fixed(r.value, r.decimals), r.fixed) << r.value;
    EXPECT_EQ(pdf_format_trimmed(r.value, r.decimals), r.trimmed) << r.value;
  }
  EXPECT_EQ(pdf_format_fixed(1, 65535).size(), 65537u);
}

TEST(PdfWordsDeath, TooManyDecimalsIsAnInternalFault) {
  // Written documents leave the thread pool running when the whole binary runs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(pdf_format_fixed(1, 65536), "Formatting argument out of range");
}

TEST(PdfWords, KeysBecomeWords) {
  struct Row {
    const char* key;
    const char* capitalised;
    const char* finish;
  } rows[] = {
      {"hard-gold", "Hard gold", "Hard gold"},
      {"green", "Green", "Green"},
      {"lead-free", "Lead free", "Lead free"},
      {"", "", ""},
      {"\u00dfx-y", "SSx y", "SSx y"},
      {"2-layer", "2 layer", "2 layer"},
      {" a-b", " a b", " a b"},
      {"ENIG", "ENIG", "ENIG"},
      {"enig", "Enig", "ENIG (electroless nickel, immersion gold)"},
      {"immersion-gold", "Immersion gold", "Immersion gold"},
      {"osp", "Osp", "OSP (organic solderability preservative)"},
      {"hasl", "Hasl", "HASL (tin-lead)"},
      {"enepig", "Enepig", "ENEPIG"},
      {"immersion-tin", "Immersion tin", "Immersion tin"},
      {"hasl-lead-free", "Hasl lead free", "Lead-free HASL"},
      {"immersion-silver", "Immersion silver", "Immersion silver"},
      {"\u00e9t\u00e9", "\u00c9t\u00e9", "\u00c9t\u00e9"},
  };
  for (auto r : rows) {
    EXPECT_EQ(pdf_capitalise(r.key), r.capitalised) << r.key;
    EXPECT_EQ(pdf_finish_text(r.key), r.finish) << r.key;
  }
}

TEST(PdfWords, CopperWeights) {
  EXPECT_EQ(pdf_copper_weight_text(1), "1 oz (35 \u00b5m)");
  EXPECT_EQ(pdf_copper_weight_text(0.5), "0.5 oz (18 \u00b5m)");
  EXPECT_EQ(pdf_copper_weight_text(2), "2 oz (70 \u00b5m)");
  EXPECT_EQ(pdf_copper_weight_text(1.5), "1.5 oz (52 \u00b5m)");
}

TEST(PdfWords, NaturalOrder) {
  const std::string thirty(30, '9'), twenty_nine(29, '9');
  const std::pair<std::string, std::string> less[] = {
      {"R2", "R10"},   {"R9", "R10"},
      {"C1", "R1"},    {"R1", "R1A"},
      {"U1A", "U1B"},  {"R01", "R1"},
      {"R010", "R10"}, {"0", "00"},
      {"1", "x"},      {"R1", "r1"},
      {"1.5", "1.10"}, {"R" + twenty_nine, "R" + thirty},
      {"", "a"},       {"R1" + thirty, "R" + thirty + "0"},
  };
  for (const auto& [a, b] : less) {
    EXPECT_EQ(pdf_natural_cmp(a, b), std::strong_ordering::less) << a << " < " << b;
    EXPECT_EQ(pdf_natural_cmp(b, a), std::strong_ordering::greater) << a << " < " << b;
  }
  EXPECT_EQ(pdf_natural_cmp("", ""), std::strong_ordering::equal);
  EXPECT_EQ(pdf_natural_cmp("R10", "R10"), std::strong_ordering::equal);
  EXPECT_TRUE(pdf_natural_less({"R2", "R30"}, {"R10"}));
  EXPECT_TRUE(pdf_natural_less({}, {"A1"}));
  EXPECT_FALSE(pdf_natural_less({}, {}));
  std::vector<std::string> refs = {"R10", "C2", "R1", "R01", "C10", "R2"};
  std::ranges::stable_sort(refs, [](auto& a, auto& b) { return pdf_natural_cmp(a, b) < 0; });
  EXPECT_EQ(refs, (std::vector<std::string>{"C2", "C10", "R01", "R1", "R2", "R10"}));
}

}  // namespace
}  // namespace kv_pdf
