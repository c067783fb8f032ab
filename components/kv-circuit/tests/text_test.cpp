#include "kv-circuit/text.hpp"

#include <gtest/gtest.h>

#include "circuit_fixture.hpp"

namespace {

using namespace kv_circuit;

TEST(JoinAnd, Table) {
  struct Case {
    std::vector<std::string> items;
    std::size_t limit;
    bool quoted;
    std::string want;
  };
  const Case cases[] = {
      {{"a"}, 4, false, "a"},
      {{"a", "b"}, 4, false, "a and b"},
      {{"a", "b", "c"}, 3, false, "a, b and c"},
      {{"a", "b", "c", "d", "e"}, 3, false, "a, b, c and 2 more"},
      {{"a", "b"}, 1, false, "a and 1 more"},
      {{"a", "b", "c", "d"}, 2, true, "`a`, `b` and 2 more"},
      {{}, 5, false, ""},
      {{"a", "b"}, 0, false, ""},
      {{"a", "b"}, 2, true, "`a` and `b`"},
      {{"power/regulator/c_in", "b", "c"}, 3, true, "`power/regulator/c_in`, `b` and `c`"},
      {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}, 1, false, "a and 11 more"},
  };
  for (const Case& c : cases) {
    const std::string got =
        c.quoted ? join_and_quoted(c.items, c.limit) : join_and(c.items, c.limit);
    EXPECT_EQ(got, c.want) << c.want;
    std::vector<std::string_view> views(c.items.begin(), c.items.end());
    EXPECT_EQ(c.quoted ? join_and_quoted_str(views, c.limit) : join_and_str(views, c.limit),
              c.want);
  }
}

TEST(SnakeAndNetNames, Table) {
  const std::pair<std::string, std::string> snake[] = {{"Main Power (3.3V)", "main_power_3_3v"},
                                                       {"__LED--1__", "led_1"},
                                                       {"\xC2\xB5"
                                                        "C",
                                                        "c"},
                                                       {"---", ""},
                                                       {"__", ""},
                                                       {"\xC3\x84\xC3\x96", ""},
                                                       {"3V3", "3v3"},
                                                       {"A--B", "a_b"}};
  for (const auto& [in, want] : snake) EXPECT_EQ(to_snake_id(in), want) << in;
  const std::pair<std::string, std::string> nets[] = {{"spi0/sck", "SPI0_SCK"},
                                                      {"Vout+", "VOUT+"},
                                                      {"\xC3\x84"
                                                       "B",
                                                       "_B"},
                                                      {"a_b", "A_B"},
                                                      {"~!.x", "~!.X"},
                                                      {"\xC3\xA9", "_"}};
  for (const auto& [in, want] : nets) EXPECT_EQ(to_net_name(in), want) << in;
}

TEST(GroundAndSupplyNames, Table) {
  // Letters match in either case, at the start and at the end alike.
  for (const char* g : {"GND", "AGND", "gnd_iso", "VSSA", "vss", "+0V", "--GND", "agnd", "DgNd",
                        "+0v"}) {
    EXPECT_TRUE(is_ground_name(g)) << g;
  }
  for (const char* n : {"GROUND", "DGND_1", "0V0", "G", "+", "", "gn"})
    EXPECT_FALSE(is_ground_name(n)) << n;
  for (const char* s : {"VIN", "-12V", "3V3_SENSE", "VBUS", "vdd_io", "vSys", "3v3_sense"})
    EXPECT_TRUE(is_supply_name(s)) << s;
  for (const char* n : {"VI", "V3", "VIN_SENSE", "VBAT_SENSE", "SDA", "vin_sense", "Vdd_Sense",
                        "vbat_sEnSe_2"})
    EXPECT_FALSE(is_supply_name(n)) << n;
}

TEST(NetNameVoltage, Table) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"3V3", 3.3},
      {"+5V", 5.0},
      {"+3.3V", 3.3},
      {"1V8_CORE", 1.8},
      {"VCC_3V3", 3.3},
      {"-12V", -12.0},
      {"5VUSB", 5.0},
      {"0V", 0.0},
      {"vbus", 5.0},
      {"3V3AUDIO", std::nullopt},
      {"VDD3V3", std::nullopt},
      {"2000V", std::nullopt},
      {"V5", std::nullopt},
      {"USB_5V", 5.0},
      {"12V_IN", 12.0},
      {"3V3AUDIO_5V", 5.0},
      {"", std::nullopt},
      {"3.V", 3.0},
      {"3v3", 3.3},
      {"+1v8_core", 1.8},
      {"vusb", 5.0},
      {"vdd3v3", std::nullopt},
      {"-12v", -12.0},
      {"X-5V", 5.0},
      {"V-5V", -5.0},
      {"SW-1.8V", 1.8},
      {"AB12V", std::nullopt},
      {"12X5V", std::nullopt},
      {"1.2.3V", 2.3},
      {"x5v_1v8", 1.8},
      {"0001.50V", 1.5},
      {"VIN1V2ABCD", std::nullopt},
      // The V in a name's first eight bytes, in a later eight, in its tail; none.
      {"ABC_1V2_", 1.2},
      {"ABCDEFGH_5v0_IN", 5.0},
      {"LONG_SIGNAL_NAME_12V", 12.0},
      {"SIGNAL_NAME_12_34", std::nullopt},
      // Names that end inside a word, the V in their last byte.
      {"A_5V", 5.0},
      {"AB_5V", 5.0},
      {"AB_12V", 12.0},
      {"ABCD_5V", 5.0},
      {"ABCDEFGH_5V", 5.0},
      {"5V_A", 5.0},
      {"\xc3\x96"
       "5",
       std::nullopt}};
  for (const auto& [name, want] : cases) EXPECT_EQ(net_name_voltage(name), want) << name;
}

TEST(EditDistance, Table) {
  EXPECT_EQ(edit_distance("Resistor", "resistor"), 0u);
  EXPECT_EQ(edit_distance("flaw", "lawn"), 2u);
  EXPECT_EQ(edit_distance("\xC3\xA9t\xC3\xA9", ""), 3u);
}

TEST(Suggestions, DistanceRulesAndTies) {
  const kv_library::Library& lib = kv_circuit::testing::fixture_library();
  // "xy" against the two-character ids: none in the fixture, so use parts.
  EXPECT_EQ(best_suggestion(lib, "resistr", ItemKind::part), "resistor");
  EXPECT_EQ(suggest_ids(lib, "resistr", ItemKind::part).front(), "resistor");
  // ldo-3v4 is one edit from ldo-3v3 only.
  EXPECT_EQ(best_suggestion(lib, "ldo-3v4", ItemKind::block), "ldo-3v3");
  // "led" and "diode": "lede" is one edit from led, "dxode" one from diode.
  EXPECT_EQ(best_suggestion(lib, "lede", ItemKind::part), "led");
  EXPECT_EQ(best_suggestion(lib, "zzzzzzzzzzzzzzzz", ItemKind::part), std::nullopt);
}

TEST(Suggestions, TieGivesNoBestButBothSuggestions) {
  kv_library::Library lib = kv_circuit::testing::fixture_library().clone();
  // Two blocks one edit from "tvs-paix": a tie names no single best id.
  auto copy = lib.blocks.at("tvs-pair");
  copy.block.id = "tvs-pain";
  lib.blocks.emplace("tvs-pain", copy);
  EXPECT_EQ(best_suggestion(lib, "tvs-paix", ItemKind::block), std::nullopt);
  const auto ids = suggest_ids(lib, "tvs-paix", ItemKind::block);
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[0], "tvs-pain");
  EXPECT_EQ(ids[1], "tvs-pair");
}

TEST(Suggestions, TwoCharacterTextKeepsOnlyNearCandidates) {
  kv_library::Library lib = kv_circuit::testing::fixture_library().clone();
  auto r = lib.parts.at("resistor");
  auto ab = std::make_shared<kv_library::LibraryPart>(*r);
  ab->part.id = "ab";
  lib.parts.emplace("ab", ab);
  // "xy" differs from "ab" in both places: suggest_ids drops it (d = 2 is
  // not below the length), best_suggestion keeps it as the only candidate.
  const auto ids = suggest_ids(lib, "xy", ItemKind::part);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "ab"), 0);
  EXPECT_EQ(best_suggestion(lib, "xy", ItemKind::part), "ab");
}

TEST(DidYouMeanHint, Table) {
  const kv_library::Library& lib = kv_circuit::testing::fixture_library();
  EXPECT_EQ(did_you_mean_hint(lib, {}, ItemKind::part), "find one with search_library.");
  const std::vector<std::string> one{"resistor"};
  EXPECT_EQ(did_you_mean_hint(lib, one, ItemKind::part), "did you mean `resistor`?");
  const std::vector<std::string> two{"led", "mcp2562"};
  EXPECT_EQ(did_you_mean_hint(lib, two, ItemKind::part), "did you mean `led` or `mcp2562`?");
  const std::vector<std::string> three{"diode", "rp2040", "nothere"};
  EXPECT_EQ(did_you_mean_hint(lib, three, ItemKind::part),
            "did you mean `diode`, `rp2040` or `nothere`?");
  const std::vector<std::string> named{"ldo-3v3"};
  EXPECT_EQ(did_you_mean_hint(lib, named, ItemKind::block), "did you mean `ldo-3v3` (3.3 V LDO)?");
  // A part id looked up as a block has no name to add.
  EXPECT_EQ(did_you_mean_hint(lib, one, ItemKind::block), "did you mean `resistor`?");
}

}  // namespace

namespace {

TEST(Suggestions, SearchFallbackStopsAtTheFirstSearchWithHits) {
  const kv_library::Library& lib = kv_circuit::testing::fixture_library();
  // No id is close to the whole text, so the library search on its leading
  // words names the transceiver; a text without words searches nothing.
  const auto ids =
      kv_circuit::suggest_ids(lib, "mcp2562 zzzzzz qqqqqq", kv_circuit::ItemKind::part);
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front(), "mcp2562");
  EXPECT_TRUE(kv_circuit::suggest_ids(lib, "--- ###", kv_circuit::ItemKind::part).empty());
}

}  // namespace
