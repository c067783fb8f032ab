#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kv-library/search/text.hpp"
#include "kv-library/search/words.hpp"

namespace kv_library {
namespace {

using SEARCH_TEXT_D = Dimension;

std::string search_text_show(const std::vector<Measure>& ms) {
  std::string out;
  for (const Measure& m : ms) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g:%d ", m.value, static_cast<int>(m.dimension));
    out += buf;
  }
  return out;
}

bool close(double a, double b) {
  return std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b));
}

TEST(SearchText, ParseMeasures) {
  struct Case {
    std::string word;
    std::vector<Measure> want;
  };
  const Case cases[] = {
      {"10k", {{10000, SEARCH_TEXT_D::Resistance}, {10000, SEARCH_TEXT_D::DataSize}, {80000, SEARCH_TEXT_D::DataSize}}},
      {"100nF", {{1e-7, SEARCH_TEXT_D::Capacitance}}},
      {"3.3V", {{3.3, SEARCH_TEXT_D::Voltage}}},
      {"4k7", {{4700, SEARCH_TEXT_D::Resistance}}},
      {"4K7", {{4700, SEARCH_TEXT_D::Resistance}}},
      {"4k75", {{4750, SEARCH_TEXT_D::Resistance}}},
      {"2n2", {{2.2e-9, SEARCH_TEXT_D::Capacitance}, {2.2e-9, SEARCH_TEXT_D::Inductance}}},
      {"1R5", {{1.5, SEARCH_TEXT_D::Resistance}}},
      {"1M5", {{1.5e6, SEARCH_TEXT_D::Resistance}}},
      {"3V3", {{3.3, SEARCH_TEXT_D::Voltage}}},
      {"2u2H", {{2.2e-6, SEARCH_TEXT_D::Inductance}}},
      {"4k7\xCE\xA9", {{4700, SEARCH_TEXT_D::Resistance}}},
      {"10p", {{10, SEARCH_TEXT_D::Positions}, {1e-11, SEARCH_TEXT_D::Capacitance}}},
      {"8-bit", {{8, SEARCH_TEXT_D::Channels}}},
      {"8bit", {{8, SEARCH_TEXT_D::Channels}}},
      {"dual-channel", {{2, SEARCH_TEXT_D::Channels}}},
      {"single-pole", {{1, SEARCH_TEXT_D::Positions}}},
      {"ten-pos", {{10, SEARCH_TEXT_D::Positions}}},
      {"2.4GHz", {{2.4e9, SEARCH_TEXT_D::Frequency}}},
      {"12mm", {{0.012, SEARCH_TEXT_D::Length}}},
      {"5Vdc", {{5, SEARCH_TEXT_D::Voltage}}},
      {"<5V", {{5, SEARCH_TEXT_D::Voltage}}},
      {"\xE2\x89\xA5"
       "5V",
       {{5, SEARCH_TEXT_D::Voltage}}},
      {"\xE2\x89\x88"
       "5V",
       {{5, SEARCH_TEXT_D::Voltage}}},
      {"\xC2\xB1"
       "5V",
       {{5, SEARCH_TEXT_D::Voltage}}},
      {"+5V", {{5, SEARCH_TEXT_D::Voltage}}},
      {"~3.3V", {{3.3, SEARCH_TEXT_D::Voltage}}},
      {"+-5V", {{-5, SEARCH_TEXT_D::Voltage}}},
      {"-5V", {{-5, SEARCH_TEXT_D::Voltage}}},
      {".5V", {{0.5, SEARCH_TEXT_D::Voltage}}},
      {"5.V", {{5, SEARCH_TEXT_D::Voltage}}},
      {"10_k", {{10000, SEARCH_TEXT_D::Resistance}, {10000, SEARCH_TEXT_D::DataSize}, {80000, SEARCH_TEXT_D::DataSize}}},
      {"5-V", {{5, SEARCH_TEXT_D::Voltage}}},
      {"1m", {{1e6, SEARCH_TEXT_D::DataSize}, {8e6, SEARCH_TEXT_D::DataSize}}},
      {"1M", {{1e6, SEARCH_TEXT_D::Resistance}, {1e6, SEARCH_TEXT_D::DataSize}, {8e6, SEARCH_TEXT_D::DataSize}}},
      {"10MOhm", {{1e7, SEARCH_TEXT_D::Resistance}}},
      {"10mOhm", {{0.01, SEARCH_TEXT_D::Resistance}}},
      {"100kbps", {{1e5, SEARCH_TEXT_D::DataRate}}},
      {"12V3", {{12.3, SEARCH_TEXT_D::Voltage}}},
      // nothing
      {"10", {}},
      {"0603", {}},
      {"3x3", {}},
      {"5v_dc", {}},
      {"1.5k7", {}},
      {"10uF/25V", {}},
      {"5V-12V", {}},
      {"1e3V", {}},
      {"10.5.1V", {}},
      {"R47", {}},
      {"2m2", {}},
      {"4k7-ohm", {}},
      {"3,3V", {}},
      {"100 nF", {}},
      {"4k753", {}},
      {"dual-row", {}},
      {"-4k7", {}},
      {"-5A", {}},
      {"4k7k", {}},
      {"4k7V", {}},
      {"", {}},
      {"..5V", {}},
      {"1" + std::string(400, '0') + "V", {}},
  };
  for (const Case& c : cases) {
    const std::vector<Measure> got = parse_measures(c.word);
    ASSERT_EQ(got.size(), c.want.size()) << c.word << " -> " << search_text_show(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].dimension, c.want[i].dimension) << c.word;
      EXPECT_TRUE(close(got[i].value, c.want[i].value)) << c.word << " -> " << search_text_show(got);
    }
  }
}

TEST(SearchText, UnitWordsAndInfixLetters) {
  EXPECT_EQ(unit_scales("in").size(), 0u);
  EXPECT_EQ(unit_scales("\"").size(), 1u);
  EXPECT_EQ(unit_scales("M\xCE\xA9")[0].scale, 1e6);    // MΩ
  EXPECT_EQ(unit_scales("m\xCF\x89")[0].scale, 0.001);  // mω
  EXPECT_EQ(unit_scales("KOHMS")[0].scale, 1000);
  EXPECT_EQ(unit_scales("p")[0].dimension, SEARCH_TEXT_D::Positions);
  EXPECT_EQ(infix_unit_scales('k', "\xCE\xA9").size(), 1u);
  EXPECT_EQ(infix_unit_scales('n', "F").size(), 1u);
  EXPECT_EQ(infix_unit_scales('n', "H")[0].dimension, SEARCH_TEXT_D::Inductance);
  EXPECT_EQ(infix_unit_scales('k', "k").size(), 0u);
  EXPECT_EQ(infix_unit_scales('m', "").size(), 0u);
  EXPECT_EQ(infix_unit_scales('N', "").size(), 0u);
}

TEST(SearchText, LeadingNumber) {
  struct Case {
    const char* text;
    std::optional<double> number;
    const char* rest;
  };
  const Case cases[] = {{"3.3-5V", 3.3, "-5V"},
                        {"\xC2\xB1"
                         "5",
                         5, ""},
                        {"--5", {}, "-5"},
                        {"~5V", {}, "~5V"},
                        {"-5V", -5, "V"},
                        {"", {}, ""}};
  for (const Case& c : cases) {
    const LeadingNumber got = parse_leading_number(c.text);
    EXPECT_EQ(got.number, c.number) << c.text;
    EXPECT_EQ(got.rest, c.rest) << c.text;
  }
}

TEST(SearchText, TextRanges) {
  struct Case {
    const char* text;
    std::vector<MeasureRange> want;
  };
  const Case cases[] = {
      {"3.3-5V", {{3.3, 5, SEARCH_TEXT_D::Voltage}}},
      {"5-3.3V", {{3.3, 5, SEARCH_TEXT_D::Voltage}}},
      {"4.5-28 V", {{4.5, 28, SEARCH_TEXT_D::Voltage}}},
      {"3 to 5 V", {{3, 5, SEARCH_TEXT_D::Voltage}}},
      {"12 to 24V", {{12, 24, SEARCH_TEXT_D::Voltage}}},
      {"5 to 3.3 V", {{3.3, 5, SEARCH_TEXT_D::Voltage}}},
      {"1-2A", {{1, 2, SEARCH_TEXT_D::Current}}},
      {"-5-3V", {{-5, 3, SEARCH_TEXT_D::Voltage}}},
      {"-5 V", {{-5, -5, SEARCH_TEXT_D::Voltage}}},
      {"-5 A", {{-5, -5, SEARCH_TEXT_D::Current}}},
      {"2.7-5.5", {}},
      {"3.3V-5V", {}},
      {"3-5x", {}},
      {"4 - 20 mA", {{0.02, 0.02, SEARCH_TEXT_D::Current}}},
      {"3/4/5 mm",
       {{0.003, 0.003, SEARCH_TEXT_D::Length}, {0.004, 0.004, SEARCH_TEXT_D::Length}, {0.005, 0.005, SEARCH_TEXT_D::Length}}},
      {"1/2 W", {{1, 1, SEARCH_TEXT_D::Power}, {2, 2, SEARCH_TEXT_D::Power}}},
      {"3.3/5V", {}},
      {"LDO 3.3V 500mA", {{3.3, 3.3, SEARCH_TEXT_D::Voltage}, {0.5, 0.5, SEARCH_TEXT_D::Current}}},
      {"five to 12 V", {{12, 12, SEARCH_TEXT_D::Voltage}}},
      {"two volts", {}},
      {"quad 12-bit", {{12, 12, SEARCH_TEXT_D::Channels}}},
      {"2-pin", {{2, 2, SEARCH_TEXT_D::Positions}}},
      {"8 pins", {{8, 8, SEARCH_TEXT_D::Positions}}},
      {"dual channel", {{2, 2, SEARCH_TEXT_D::Channels}}},
      {"0.1 uF", {{1e-7, 1e-7, SEARCH_TEXT_D::Capacitance}}},
      {"(2.5-5.5V),", {{2.5, 5.5, SEARCH_TEXT_D::Voltage}}},
      {"3 to", {}},
      {"3 to 5", {}},
  };
  for (const Case& c : cases) {
    const std::vector<MeasureRange> got = text_ranges(c.text);
    ASSERT_EQ(got.size(), c.want.size()) << c.text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].dimension, c.want[i].dimension) << c.text;
      EXPECT_TRUE(close(got[i].low, c.want[i].low)) << c.text << " low " << got[i].low;
      EXPECT_TRUE(close(got[i].high, c.want[i].high)) << c.text << " high " << got[i].high;
    }
  }
}

TEST(SearchText, NumberAndCountWords) {
  struct Case {
    const char* word;
    std::optional<double> want;
  };
  const Case cases[] = {{"10", 10},
                        {"+5", 5},
                        {"~5", 5},
                        {"\xC2\xB1"
                         "5",
                         5},
                        {"+~\xC2\xB1"
                         "5",
                         5},
                        {"\xC2\xB1"
                         "0.1",
                         0.1},
                        {"-3.3", -3.3},
                        {"+-3.3", -3.3},
                        {"--3", {}},
                        {"-+3", {}},
                        {"5.", 5},
                        {".5", 0.5},
                        {".", {}},
                        {"-", {}},
                        {"+", {}},
                        {"", {}},
                        {"1.2.3", {}},
                        {"1e3", {}},
                        {"10k", {}},
                        {"3,3", {}},
                        {"3V", {}},
                        {"\xC2\xB1", {}}};
  for (const Case& c : cases) EXPECT_EQ(parse_number_term(c.word), c.want) << c.word;
  EXPECT_TRUE(is_count_word("dual"));
  for (const char* w : {"Dual", "duals", "eleven", "zero"}) EXPECT_FALSE(is_count_word(w)) << w;
  EXPECT_EQ(count_word_value("sixteen"), 16.0);
}

TEST(SearchText, SplitWords) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split_words("AMS1117-3.3"), (V{"ams1117", "3.3"}));
  EXPECT_EQ(split_words("USB-Type-C"), (V{"usb", "type", "c"}));
  EXPECT_EQ(split_words("...  +  ..x.. \xCE\xA9"), (V{"x", "\xCF\x89"}));
  using S = std::vector<std::string_view>;
  EXPECT_EQ(
      split_query_words("  'USB' (type-C), 3.3V? | x\xE2\x80\x9Cy\xE2\x80\x9D :a: `b` \xC2\xB1 "),
      (S{"USB", "type-C", "3.3V", "x", "y", "a", "b"}));
  EXPECT_EQ(split_text_words("LDO (3.3V), 1A: ok. ;;"), (S{"LDO", "3.3V", "1A", "ok"}));
  EXPECT_TRUE(split_query_words("   ").empty());
}

TEST(SearchText, ListSteps) {
  using O = std::vector<std::optional<double>>;
  EXPECT_EQ(slash_values("3.3/x/5"), (O{3.3, std::nullopt, 5.0}));
  EXPECT_EQ(slash_values("1/2/"), (O{1.0, 2.0, std::nullopt}));
  EXPECT_EQ(slash_values("5"), (O{5.0}));
  EXPECT_TRUE(search_words(" \t  ").empty());
  EXPECT_EQ(search_words(" 10k  \xCE\xBC-F -- "), (std::vector<std::string>{"10k", "uf", ""}));
  EXPECT_EQ(unit_readings_at_scale_one(
                {{SEARCH_TEXT_D::Resistance, 1000}, {SEARCH_TEXT_D::Voltage, 1}, {SEARCH_TEXT_D::Current, std::nan("")}}),
            (std::vector<Dimension>{SEARCH_TEXT_D::Voltage}));
  EXPECT_EQ(value_candidates(2, {{SEARCH_TEXT_D::Positions, 1}, {SEARCH_TEXT_D::Capacitance, 1e-12}}),
            (std::vector<ValueCandidate>{{2, SEARCH_TEXT_D::Positions, 1}, {2, SEARCH_TEXT_D::Capacitance, 1e-12}}));
}

TEST(SearchWords, Stems) {
  const std::pair<const char*, const char*> cases[] = {{"batteries", "battery"},
                                                       {"buses", "bus"},
                                                       {"busses", "bus"},
                                                       {"series", "series"},
                                                       {"always", "always"},
                                                       {"canbus", "canbus"},
                                                       {"cmos", "cmos"},
                                                       {"kbps", "kbps"},
                                                       {"lens", "lens"},
                                                       {"less", "less"},
                                                       {"ics", "ics"},
                                                       {"bus", "bus"},
                                                       {"ss", "ss"},
                                                       {"LEDs", "LEDs"},
                                                       {"leds", "led"},
                                                       {"inches", "inch"},
                                                       {"diodes", "diode"},
                                                       {"caps", "cap"},
                                                       {"switches", "switch"},
                                                       {"boxes", "box"},
                                                       {"glasses", "glass"},
                                                       {"glass", "glass"},
                                                       {"status", "status"},
                                                       {"analysis", "analysis"},
                                                       {"bias", "bias"},
                                                       {"regulators", "regulator"},
                                                       {"lies", "ly"},
                                                       {"usb-c", "usb-c"}};
  for (const auto& [w, s] : cases) EXPECT_EQ(stem_word(w), s) << w;
}

TEST(SearchWords, CompoundsHeadNounsSynonyms) {
  using V = std::vector<std::string>;
  const std::pair<V, V> joins[] = {
      {{}, {}},
      {{"x"}, {"x"}},
      {{"usb", "type", "c"}, {"usbtypec"}},
      {{"type", "c", "connector"}, {"typec", "connector"}},
      {{"x", "analog", "to", "digital", "y"}, {"x", "analogtodigital", "y"}},
      {{"pull", "up", "resistor"}, {"pullup", "resistor"}},
      {{"lo", "w", "dropout"}, {"lowdropout"}},
      {{"rs", "485"}, {"rs485"}},
      {{"i", "o"}, {"io"}},
      {{"1", "wire"}, {"1wire"}},
      {{"op", "amps", "x"}, {"opamps", "x"}},
      {{"usb+", "c."}, {"usbc"}},
  };
  for (const auto& [in, want] : joins) EXPECT_EQ(join_compound_words(in), want);
  const std::string_view parts[] = {"usb+", "c."};
  EXPECT_EQ(join_compound_words(std::span<const std::string_view>(parts)), "usbc");
  EXPECT_EQ(join_compound_words(std::span<const std::string_view>()), "");

  const std::pair<const char*, std::optional<std::string>> heads[] = {
      {"LDO voltage regulator", "regulator"},
      {"Voltage regulator, 3.3V", "regulator"},
      {"USB type C connector", "connector"},
      {"8 channel ADC", "adc"},
      {"8-bit MCU", "mcu"},
      {"MCU 8 bits", "mcu"},
      {"Ferrite beads", "bead"},
      {"dual op amp", "opamp"},
      {"Pin header 2x5 pins", "pin"},
      {"two pins", "two"},
      {"analog channels", "channel"},
      {"ab c", "ab"},
      {"regulator", std::nullopt},
      {"Resistor (0603)", std::nullopt},
      {"Op-amp", std::nullopt},
      {"op amps", std::nullopt},
      {"8 pins", std::nullopt},
      {"12 V", std::nullopt},
      {"LED (red)", std::nullopt},
  };
  for (const auto& [text, want] : heads) EXPECT_EQ(head_noun(text), want) << text;

  const auto reg = synonyms_of("regulator");
  ASSERT_EQ(reg.size(), 9u);
  EXPECT_EQ(reg[0], "ldo");
  EXPECT_EQ(reg[1], "lowdropout");
  EXPECT_TRUE(synonyms_of("resistors").empty());
  EXPECT_TRUE(synonyms_of("Crystal").empty());
  EXPECT_EQ(synonyms_of("xtal").size(), 1u);
  EXPECT_EQ(synonyms_of("1wire")[0], "onewire");
}

}  // namespace
}  // namespace kv_library
