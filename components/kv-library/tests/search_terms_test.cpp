#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-library/search/terms.hpp"

namespace kv_library {
namespace {

using R = TermRole;

std::string search_terms_roles_text(const SearchQuery& q) {
  std::string out;
  for (const QueryTerm& t : q.terms) {
    out += t.text + "/" + std::to_string(static_cast<int>(t.role)) + " ";
  }
  return out;
}

TEST(SearchTerms, QueryWordsAndRoles) {
  // Each term as text/role, in order.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"  \xC2\xB1 !? ", ""},
      {"the a of", ""},
      {"10 K", "10k/0 "},
      {"3 in", "3/0 "},
      {"10 x 10", "10x10/0 "},
      {"2 x 10uF", "2/0 x/0 10uf/0 "},
      {"10uF x 2", "10uf/0 x/0 2/0 "},
      {"two channel switch", "two-channel/0 switch/0 "},
      {"dual 8 bit", "dual/0 8bit/0 "},
      {"USB type C", "usb-type-c/0 "},
      {"USB Type-C connector", "usb-type-c/0 connector/0 "},
      {"real time clock", "real-time-clock/0 "},
      {"op amps", "op-amps/0 "},
      {"RS-485", "rs-485/0 "},
      {"LDO 5V to 3.3V", "ldo/0 5v/1 3.3v/2 "},
      {"12V input", "12v/1 "},
      {"5V logic", "5v/3 logic/0 "},
      {"3.3V i/o", "3.3v/3 "},
      {"3.3V output 5V input", "3.3v/2 5v/2 "},
      {"12V to 5V to 3.3V", "12v/1 5v/1 3.3v/2 "},
      {"out 3.3V", "out/0 3.3v/0 "},
      {"supply 5V", "supply/0 5v/0 "},
      {"vin 12V vout 5V", "12v/1 5v/2 "},
      {"buck 12V to 5V", "buck/0 12v/1 5v/2 "},
      {"\xC2\xB1"
       "1%",
       "\xC2\xB1"
       "1%/0 "},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(search_terms_roles_text(parse_query(text)), want) << text;
}

TEST(SearchTerms, TermReadings) {
  const SearchQuery empty = parse_query("the a of");
  EXPECT_EQ(empty.key, "theaof");
  EXPECT_FALSE(empty.wants_blocks);
  EXPECT_EQ(parse_query("").key, "");

  const QueryTerm k = parse_query("10 K").terms.at(0);
  ASSERT_EQ(k.measures.size(), 3u);
  EXPECT_EQ(k.measures[2].value, 80000.0);

  const QueryTerm usb = parse_query("USB Type-C connector").terms.at(0);
  EXPECT_EQ(usb.key, "usbtypec");
  EXPECT_EQ(usb.stem, "usbtypec");
  EXPECT_EQ(usb.pieces, (std::vector<std::string>{"usb", "type", "c"}));
  ASSERT_EQ(usb.synonyms.size(), 2u);
  EXPECT_EQ(usb.synonyms[0], "usbc");
  EXPECT_EQ(usb.synonyms[1], "typec");

  const QueryTerm rtc = parse_query("real time clock").terms.at(0);
  ASSERT_EQ(rtc.synonyms.size(), 1u);
  EXPECT_EQ(rtc.synonyms[0], "rtc");
  const QueryTerm opamps = parse_query("op amps").terms.at(0);
  EXPECT_EQ(opamps.stem, "opamp");
  EXPECT_EQ(opamps.pieces, (std::vector<std::string>{"op", "amp"}));

  const QueryTerm two = parse_query("two channel switch").terms.at(0);
  ASSERT_EQ(two.measures.size(), 1u);
  EXPECT_EQ(two.measures[0].value, 2.0);
  EXPECT_EQ(two.measures[0].dimension, Dimension::Channels);
  EXPECT_EQ(two.pieces, (std::vector<std::string>{"two", "channel"}));

  const QueryTerm v = parse_query("3.3V").terms.at(0);
  EXPECT_EQ(v.text, "3.3v");
  EXPECT_EQ(v.key, "33v");
  EXPECT_EQ(v.stem, "3.3v");
  EXPECT_TRUE(v.pieces.empty());

  const QueryTerm pct = parse_query(
                            "\xC2\xB1"
                            "1%")
                            .terms.at(0);
  EXPECT_EQ(pct.key, "1");
  EXPECT_EQ(pct.stem, "1");
  const QueryTerm omega = parse_query("\xCE\xA9").terms.at(0);
  EXPECT_EQ(omega.key, "\xCF\x89");
  EXPECT_TRUE(omega.measures.empty());

  const QueryTerm ams = parse_query("AMS1117-3.3").terms.at(0);
  EXPECT_EQ(ams.pieces, (std::vector<std::string>{"ams1117", "3.3"}));

  EXPECT_EQ(parse_query("STM32F103C8T6").terms.at(0).weight, 3.0);
  EXPECT_EQ(parse_query("100nF").terms.at(0).weight, 1.0);

  for (const char* q : {"power blocks", "reference circuit", "cores"}) {
    EXPECT_TRUE(parse_query(q).wants_blocks) << q;
  }
  EXPECT_FALSE(parse_query("power supply").wants_blocks);
}

TEST(SearchTerms, PartNumberTest) {
  for (const char* w : {"LM358", "NE555", "2N7002", "1N4148", "BC547", "AMS1117", "ESP32", "RS485",
                        "USB2", "abc1", "3x3mm"}) {
    EXPECT_TRUE(looks_like_part_number(w, search_key(w))) << w;
  }
  for (const char* w :
       {"0805", "ab1", "x7r", "SOIC8", "TSSOP20", "LQFP48", "D2PAK", "SOT-23", "QFN32", "TO-220",
        "SC70", "HC49", "DO214", "10x10", "2x3", "100nF", "4k7", "12V3", "soic"}) {
    EXPECT_FALSE(looks_like_part_number(w, search_key(w))) << w;
  }
}

TEST(SearchTerms, KeysStopWordsAndItemIds) {
  EXPECT_EQ(search_key("4.7 k\xCE\xA9"), "47k\xCF\x89");
  EXPECT_EQ(search_key("47K\xE2\x84\xA6"), "47k\xCF\x89");  // the Ohm sign
  EXPECT_EQ(search_key("AMS1117-3.3"), "ams111733");
  EXPECT_EQ(search_key("--"), "");
  EXPECT_TRUE(is_stop_word("components"));
  EXPECT_FALSE(is_stop_word("Components"));
  EXPECT_EQ(query_item_id("  kicad:Device:R "), "kicad:Device:R");
  EXPECT_EQ(query_item_id("user:my-ldo"), "user:my-ldo");
  EXPECT_EQ(query_item_id("lcsc:C25804"), "lcsc:C25804");
  EXPECT_EQ(query_item_id("Device:R"), std::nullopt);
  EXPECT_EQ(query_item_id("user: ldo"), std::nullopt);
  EXPECT_EQ(query_item_id("kicad:"), std::nullopt);
}

}  // namespace
}  // namespace kv_library
