#include <gtest/gtest.h>

#include <string>

#include "kv-kicad/import/parts.hpp"

namespace kv_kicad {
namespace {

TEST(ImportSourcing, FieldsByNameList) {
  struct Case {
    const char* what;
    KicadFields fields;
    FieldSourcing want;
  };
  const std::string maker70 = std::string(69, 'm') + "\xc3\xa9";  // 70 characters, 71 bytes
  const Case cases[] = {
      {"the first list name decides, case aside",
       {{"lcsc", "  c12345 "}, {"LCSC Part", "C999"}},
       {"C12345", std::nullopt, std::nullopt}},
      {"~ moves on to the next name", {{"LCSC", "~"}, {"JLC", "C7593"}}, {"C7593", {}, {}}},
      {"one character", {{"LCSC", "C"}}, {}},
      {"eleven characters", {{"LCSC", "C0123456789"}}, {}},
      {"two characters", {{"LCSC", "C1"}}, {"C1", {}, {}}},
      {"ten characters", {{"LCSC", "C123456789"}}, {"C123456789", {}, {}}},
      {"a letter inside", {{"LCSC", "C12A"}}, {}},
      {"another head", {{"LCSC", "X123"}}, {}},
      {"an empty MPN", {{"MPN", ""}, {"Part Number", "NE555P"}}, {{}, "NE555P", {}}},
      {"punctuation and spaces count", {{"Mfr_Part Number", "A"}, {"MFR-PN", "B"}, {"mfr", "TI"}},
       {{}, {}, "TI"}},
      // Only ASCII case is ignored: this is the list's "MFR Part Number".
      {"case alone", {{"Mfr Part Number", "NE555P"}}, {{}, "NE555P", {}}},
      {"manufacturer cut by characters", {{"Manufacturer", maker70}},
       {{}, {}, std::string(60, 'm')}},
  };
  for (const Case& c : cases) EXPECT_EQ(symbol_sourcing(&c.fields), c.want) << c.what;
  EXPECT_EQ(symbol_sourcing(nullptr), FieldSourcing{});
  EXPECT_EQ(take_chars_kicad("\xc3\xa9\xc3\xa9x", 2), "\xc3\xa9\xc3\xa9");
}

}  // namespace
}  // namespace kv_kicad
