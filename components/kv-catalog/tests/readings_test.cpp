// The readings kept over an answer give what reading each text afresh gives, and the
// texts the value reader turns away at once are ones the general readers refuse too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-catalog/attributes.hpp"
#include "kv-catalog/providers/jlcpcb.hpp"
#include "kv-catalog/net.hpp"
#include "kv-json/parse.hpp"
#include "kv-model/values.hpp"

namespace kv_catalog {
namespace {

using kv_model::Quantity;

// Description words and attribute texts of the kind catalogues carry, with edge cases.
const std::vector<std::string> TEXTS = {
    "10kΩ", "4.7kΩ", "4k7", "R47", "0Ω", "1TΩ", "2TΩ", "100nF", "0.1uF", "2.2mF", "0F",
    "101F", "22pF", "10µH", "10μH", "1.5A", "1001A", "500mA", "16V", "3V3", "100kV",
    "62.5mW", "1/10W", "1/4", "1/0W", "12MHz", "0.5Hz", "32.768kHz", "±1%", "±0.5%",
    "+/-5%", "+-10%", "5%", "101%", "X7R", "x5r", "C0G", "NP0", "COG", "NPO", "(X7R)",
    "Y5V,", "600Ω@100MHz", "120Ω@100MHz;", "450nm", "620nm", "2700K~3000K",
    "-55℃~+125℃", "±100ppm/℃", "85°C", "0402", "0603", "100", "0", "Chip", "Resistor",
    "Thick", "Film", "SMD", "LED", "inf", "nan", "infnm", "nanm", "1e3k", "", "((", ")",
    "abc", "10k", "10K", "4.7", "1M", "1MΩ", "100ohm", "100OHMS", "2.2nH", "1,5A", "1 A",
    "Power(Watts)", "±", "%", "R", "1R", "R1", "4R7", "kΩ", "10kΩ,", "(10kΩ)"};

TEST(ValueReadings, SameAsReadingEachTextAfresh) {
  ValueReadings readings;
  for (int pass = 0; pass < 2; ++pass) {  // the second pass answers from what is kept
    for (const std::string& t : TEXTS) {
      EXPECT_EQ(readings.word(t), read_attribute_value(t)) << t << " pass " << pass;
      for (Quantity q : {Quantity::Resistance, Quantity::Capacitance, Quantity::Inductance,
                         Quantity::Voltage, Quantity::Current, Quantity::Frequency,
                         Quantity::Power}) {
        const Attributes one{{"x", t}};
        const std::string_view name[] = {"x"};
        EXPECT_EQ(readings.quantity(t, q), attribute_quantity(one, name, q))
            << t << " as " << kv_model::quantity_name(q);
      }
    }
  }
}

TEST(ValueReadings, TextsTurnedAwayAtOnceReadAsNothingInGeneral) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  int turned_away = 0;
  for (const std::string& t : TEXTS) {
    const bool some = std::any_of(t.begin(), t.end(), digit);
    const bool all = !t.empty() && std::all_of(t.begin(), t.end(), digit);
    if ((some && !all) || (!some && t.size() == 3)) continue;
    ++turned_away;
    EXPECT_EQ(read_attribute_value(t), std::nullopt) << t;
    const auto v = kv_model::parse_value(t, std::nullopt);
    EXPECT_TRUE(!v || v->tolerance || !v->ratings.empty() || v->dielectric) << t;
    EXPECT_EQ(tolerance_percent(t), std::nullopt) << t;
    EXPECT_EQ(kv_model::Dielectric::from_code(t), std::nullopt) << t;
  }
  EXPECT_GT(turned_away, 15);
  // Three-letter dielectric codes without a digit still read.
  for (const char* code : {"COG", "NPO", "(cog)"}) {
    const auto v = read_attribute_value(code);
    ASSERT_TRUE(v) << code;
    EXPECT_EQ(v->dielectric, kv_model::Dielectric(kv_model::Dielectric::C0G)) << code;
  }
}

TEST(ValueReadings, AnswerReadsLikeItsComponentsOneByOne) {
  // Parts that share words and attribute texts, and parts whose equal texts mean
  // different quantities.
  const char* rows[][4] = {
      {"Resistors", "10kΩ ±1% 62.5mW 0402 Chip Resistor", "Resistance", "10kΩ"},
      {"Resistors", "10kΩ ±5% 100mW 0603 Chip Resistor", "Tolerance", "±5%"},
      {"Capacitors", "100nF 16V X7R ±10% 0402", "Capacitance", "100nF"},
      {"Capacitors", "100nF 50V C0G 0603", "Voltage Rated", "50V"},
      {"Inductors", "10µH 1.5A 20% 1210", "Rated Current", "1.5A"},
      {"Ferrite Beads", "600Ω@100MHz 0603", "Impedance @ Frequency", "600Ω@100MHz"},
      {"Crystals", "12MHz 20pF ±10ppm SMD3225", "Load Capacitance", "20pF"},
      {"Crystals", "12MHz 20pF", "Frequency", "12MHz"},
      {"Light Emitting Diodes (LED)", "Red 620nm 20mA 0603 LED", "Forward Current", "20mA"},
      {"Resistors", "4k7 1/10W", "Resistance", "1.5A"},
  };
  std::string body = R"({"code":200,"data":[)";
  for (int copy = 0; copy < 3; ++copy) {
    for (const auto& row : rows) {
      if (body.back() != '[') body += ',';
      body += std::string(R"({"componentCode":"C)") + std::to_string(body.size()) +
              R"(","firstTypeName":")" + row[0] + R"(","description":")" + row[1] +
              R"(","parameters":[{"parameterName":")" + row[2] + R"(","parameterValue":")" +
              row[3] + R"("}]})";
    }
  }
  body += "]}";
  const auto root = kv_json::parse_json_value(body);
  ASSERT_TRUE(root);
  FailingTransport transport("x");
  struct FixedClock final : Clock {
    TimeMs now_ms() const override { return 5; }
    bool sleep(std::int64_t, const Cancel&) const override { return true; }
  } clock;
  HostPacer pacer(0);
  const WebClient client{transport, clock, pacer, never_cancelled()};
  const auto all = read_jlcpcb_answer(client, "https://h/x", {200, {}, body});
  ASSERT_TRUE(all);
  const auto& data = root->find("data")->array();
  ASSERT_EQ(all->size(), data.size());
  int with_params = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto one = read_jlcpcb_component(5, data[i]);
    ASSERT_TRUE(one);
    EXPECT_EQ((*all)[i], *one) << i;
    with_params += (*all)[i].params != Params{};
  }
  EXPECT_EQ(with_params, 30);
}

}  // namespace
}  // namespace kv_catalog
