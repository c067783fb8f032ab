// Assembly planning steps: the ratings a value text states.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kv-fab/assembly.hpp"

namespace kv_fab {
namespace {

constexpr double NONE = -std::numeric_limits<double>::infinity();

TEST(Assembly, ValueRatings) {
  const struct {
    const char* value;
    ValueRatings ratings;
  } cases[] = {
      {"10uF 25V X5R +/-10%", {25, 0, 0, -10, 1}},
      {"1/4W 5%", {0, 0.25, 0, -5, 0}},
      {"3.3 kV", {3300, 0, 0, NONE, 0}},
      {"\xC2\xB1"
       "5%",
       {0, 0, 0, -5, 0}},
      {"", {0, 0, 0, NONE, 0}},
      {"100nF 50V C0G 1% 5%", {50, 0, 0, -1, 4}},  // the tighter tolerance wins
      {"x7r np0 X5R", {0, 0, 0, NONE, 4}},         // dielectrics read in upper case
      {"X7RR 3", {0, 0, 0, NONE, 0}},              // 4 characters, and no unit after 3
      {"500mA 2A 250mW 1500mV", {1.5, 0.25, 2, NONE, 0}},
      {"+/-+/-\xC2\xB1\xC2\xB1"
       "2%",
       {0, 0, 0, -2, 0}},
      {"1/0W 2/W ./V 1/2/3W", {0, 0, 0, NONE, 0}},  // fractions that don't read add nothing
      {"16 V 10 v", {16, 0, 0, NONE, 0}},           // units are case-sensitive
      {"5 5 V", {5, 0, 0, NONE, 0}},                // the unit word is still a word itself
      {".5A 5.W", {0, 5, 0.5, NONE, 0}},
      {"\t12V\n\xC2\xA0", {12, 0, 0, NONE, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(value_ratings(c.value), c.ratings) << c.value;
}

}  // namespace
}  // namespace kv_fab

namespace kv_fab {
namespace {

BomLine line_of(const char* value, std::optional<std::string> lcsc, std::optional<std::string> mpn,
                const char* description) {
  BomLine l;
  l.value = value;
  l.footprint = "C_0603";
  l.lcsc = std::move(lcsc);
  l.mpn = std::move(mpn);
  l.description = description;
  l.mount = "SMD";
  return l;
}

TEST(Assembly, LineKeys) {
  using K = std::vector<std::string>;
  EXPECT_EQ(bom_line_key(line_of("1u", "c12345", "grm188", ""), "lib:c"), (K{"lcsc", "C12345"}));
  EXPECT_EQ(bom_line_key(line_of("1u", {}, "grm188", ""), "lib:c"), (K{"mpn", "GRM188"}));
  EXPECT_EQ(bom_line_key(line_of("1u", {}, {}, ""), "lib:c"),
            (K{"part", "lib:c", "1u", "C_0603", "", "SMD"}));
}

TEST(Assembly, MergingLines) {
  BomLines lines;
  // The same LCSC number: one line whatever the value; the higher-rated value
  // and its description win, an equal or lower one changes nothing.
  BomLine first = line_of("10uF 16V X5R", "C1", {}, "first");
  BomLine higher = line_of("10uF 25V X5R", "c1", "GRM21", "higher");
  higher.manufacturer = "Murata";
  higher.part_class = kv_fabs::PartClass::Basic;
  BomLine lower = line_of("10uF 6.3V X7R", "C1", "OTHER", "lower");
  BomLine same = line_of("10uF 25V X5R +/-20%", "C1", {}, "same volts, a tolerance");
  const auto add = [&](const BomLine& l, const char* d) {
    insert_bom_line(lines, bom_line_key(l, "lib:c"), l, d);
  };
  add(first, "C3");
  add(higher, "C1");
  add(lower, "C10");
  ASSERT_EQ(lines.size(), 1u);
  const BomLine& held = lines.begin()->second;
  EXPECT_EQ(held.value, "10uF 25V X5R");
  EXPECT_EQ(held.description, "higher");
  EXPECT_EQ(held.lcsc, "C1");  // never replaced, even by "c1"
  EXPECT_EQ(held.mpn, "GRM21");
  EXPECT_EQ(held.manufacturer, "Murata");
  EXPECT_EQ(held.part_class, kv_fabs::PartClass::Basic);
  EXPECT_EQ(held.designators, (std::vector<std::string>{"C3", "C1", "C10"}));
  // A stated tolerance rates above none at equal volts, watts and amps.
  add(same, "C2");
  EXPECT_EQ(lines.begin()->second.description, "same volts, a tolerance");
  add(line_of("1k", {}, {}, "r"), "R1");
  EXPECT_EQ(lines.size(), 2u);
}

}  // namespace
}  // namespace kv_fab

namespace kv_fab {
namespace {

TEST(Assembly, PlacementRowAtCopy) {
  const PlacementRow row{"U1", "LDO", "SOT-23", 10, 5, 9, 4, 8, 3, 90, kv_fabs::Side::Bottom};
  const PlacementRow moved = placement_row_at_copy(row, {20'000'000, -1'500'000, 2, 2, 1}, 4);
  EXPECT_EQ(moved, (PlacementRow{"U1_2", "LDO", "SOT-23", 30, 3.5, 29, 2.5, 28, 1.5, 90,
                                 kv_fabs::Side::Bottom}));
  EXPECT_EQ(placement_row_at_copy(row, {0, 0, 1, 1, 1}, 1), row);
}

}  // namespace
}  // namespace kv_fab
