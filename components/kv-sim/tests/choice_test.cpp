#include "kv-sim/choice.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace kv_sim;

TEST(DiodeChoice, SiliconAndSchottky) {
  struct Case {
    const char* text;  // already upper-cased, as the writer builds it
    const char* id;
    bool note;
  };
  const Case silicon[] = {
      {"1N4148W  ", "diode-1n4148", false},     {"DIODE 1N4007 ", "diode-rectifier", false},
      {"DIODE 1N4007G ", "diode-1n4148", true}, {"DIODE  M7", "diode-rectifier", false},
      {"DIODE 1N40010 ", "diode-1n4148", true}, {"DIODE 1N4004 ", "diode-rectifier-400", false},
      {"DIODE  1N400+", "diode-1n4148", true},  {"X 1N400+2 ", "diode-1n4148", true},
      {"LL914", "diode-1n4148", false},
  };
  for (const auto& c : silicon) {
    const auto r = silicon_diode_choice(c.text);
    EXPECT_EQ(r.model.id, c.id) << c.text;
    EXPECT_EQ(r.note.has_value(), c.note) << c.text;
  }
  const Case schottky[] = {
      {"SS34", "schottky-ss34", false},    {"SS14", "schottky-ss14", false},
      {"BAT54C", "schottky-bat54", false}, {"1N5819", "schottky-ss14", false},
      {"SS36", "schottky-ss34", false},    {"XYZ", "schottky-ss14", true},
  };
  for (const auto& c : schottky) {
    const auto r = schottky_choice(c.text);
    EXPECT_EQ(r.model.id, c.id) << c.text;
    EXPECT_EQ(r.note.has_value(), c.note) << c.text;
  }
  EXPECT_EQ(silicon_diode_choice("ZZZ").note,
            "simulated as a small-signal diode like the 1N4148: name the part in its value for "
            "another");
}

TEST(OpampChoice, Words) {
  EXPECT_EQ(opamp_choice("LM2904DR").first, "opamp-lm358");
  EXPECT_EQ(opamp_choice("MCP6001").first, "opamp-mcp6002");
  EXPECT_EQ(opamp_choice("X LMV321 Y").first, "opamp-lmv321");
  const auto generic = opamp_choice("TL072");
  EXPECT_EQ(generic.first, "opamp-generic");
  EXPECT_EQ(generic.second, "Korvane has no figures for this op-amp, so it uses a generic one");
}

TEST(QuantityInText, Table) {
  struct Case {
    const char* text;
    UnitTable table;
    double value;  // NaN: none
  };
  const double none = std::nan("");
  const Case cases[] = {
      {"10 \xC2\xB5H, 120 m\xCE\xA9", UnitTable::inductance, 1e-5},
      {"10 \xC2\xB5H, 120 m\xCE\xA9", UnitTable::resistance, 0.12},
      {"4.7uH", UnitTable::inductance, 4.7e-6},
      {"X10uH", UnitTable::inductance, none},
      {"10 uHz", UnitTable::inductance, none},
      {"shielded 2.2\xC2\xA0\xCE\xBCH 45 \xE2\x84\xA6", UnitTable::inductance, 2.2e-6},
      {"shielded 2.2\xC2\xA0\xCE\xBCH 45 \xE2\x84\xA6", UnitTable::resistance, 45},
      {"v1.2 10nH", UnitTable::inductance, 1e-8},
      {"1.2.3 mH", UnitTable::inductance, none},
      {"\xC3\xA9"
       "10 mH",
       UnitTable::inductance, none},
  };
  for (const auto& c : cases) {
    const auto r = quantity_in_text(c.text, c.table);
    if (std::isnan(c.value)) {
      EXPECT_FALSE(r.has_value()) << c.text;
    } else {
      ASSERT_TRUE(r.has_value()) << c.text;
      EXPECT_DOUBLE_EQ(*r, c.value) << c.text;
    }
  }
}

TEST(CategoryPhrase, Table) {
  EXPECT_EQ(category_phrase(kv_library::Category::logic), "a logic IC");
  EXPECT_EQ(category_phrase(kv_library::Category::mcu), "a microcontroller");
  EXPECT_EQ(category_phrase(kv_library::Category::other), "this part");
}

TEST(NoSuchModel, ListsTheWholeCatalogue) {
  const std::string m = no_such_model_text("npn-mmbt3904");
  EXPECT_TRUE(
      m.starts_with("There's no model `npn-mmbt3904` of that kind; Korvane's models are "
                    "diode-1n4148, diode-rectifier, schottky-ss14,"));
  EXPECT_TRUE(m.ends_with(", opamp-lm358, opamp-generic."));
}

}  // namespace
