#include <gtest/gtest.h>

#include "kv-kicad/import/settings.hpp"

namespace kv_kicad {
namespace {

TEST(KicadProjectSettings, ClassesAssignmentsAndRules) {
  auto s = read_project_settings(R"({
    "net_settings": {
      "classes": [
        {"name": "  Power  ", "clearance": 0.3, "track_width": 0, "via_diameter": 100,
         "via_drill": 99.99, "diff_pair_width": 1, "diff_pair_gap": "0.2",
         "nets": ["VBUS", 5, ""]},
        {"name": "   ", "clearance": 0.2, "nets": ["LOST"]},
        {"name": 7},
        {"name": "I2C"}
      ],
      "netclass_patterns": [{"netclass": " HV ", "pattern": "HV*"}, {"netclass": 3, "pattern": "x"}],
      "netclass_assignments": {"GND": ["Power", "HV"], "SDA": "I2C", "X": [], "Y": [3], "Z": 4}
    },
    "board": {"design_settings": {"rules": {
      "min_clearance": 0.1000004, "min_through_hole_diameter": 0.3, "min_text_height": 0,
      "min_track_width": -1, "min_hole_to_hole": 0.25, "min_silk_clearance": true}}}
  })", "p.kicad_pro");
  ASSERT_TRUE(s) << s.error();
  ASSERT_EQ(s->classes.size(), 2u);
  const NetClassSettings& power = s->classes[0];
  EXPECT_EQ(power.name, "Power");
  EXPECT_EQ(power.clearance, 0.3);
  EXPECT_EQ(power.track_width, std::nullopt);
  EXPECT_EQ(power.via_diameter, std::nullopt);
  EXPECT_EQ(power.via_drill, 99.99);
  EXPECT_EQ(power.diff_pair_width, 1.0);
  EXPECT_EQ(power.diff_pair_gap, std::nullopt);
  EXPECT_EQ(s->classes[1].name, "I2C");
  const std::vector<std::pair<std::string, std::string>> assignments{
      {"Power", "VBUS"}, {"Power", ""}, {" HV ", "HV*"}, {"Power", "GND"}, {"I2C", "SDA"}};
  EXPECT_EQ(s->assignments, assignments);
  const std::vector<std::pair<std::string, double>> rules{
      {"clearance", 0.1000004}, {"viaDrill", 0.3}, {"drill", 0.3}, {"holeToHole", 0.25}};
  EXPECT_EQ(s->rules, rules);

  kv_model::Rules board_rules;
  board_rules.silk_text_height = kv_model::expr_number(1.0);
  board_rules.clearance = kv_model::expr_number(0.5);
  apply_project_rules(*s, board_rules);
  EXPECT_EQ(board_rules.clearance, kv_model::expr_number(0.1));
  EXPECT_EQ(board_rules.via_drill, kv_model::expr_number(0.3));
  EXPECT_EQ(board_rules.drill, kv_model::expr_number(0.3));
  EXPECT_EQ(board_rules.silk_text_height, kv_model::expr_number(1.0));  // 0 is no rule
}

TEST(KicadProjectSettings, EmptyAndBrokenFiles) {
  for (const char* text : {"[]", "{}", R"({"net_settings": 3, "board": []})"}) {
    auto s = read_project_settings(text, "p.kicad_pro");
    ASSERT_TRUE(s) << text;
    EXPECT_EQ(*s, ProjectSettings{}) << text;
  }
  auto broken = read_project_settings("{", "p.kicad_pro");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("p.kicad_pro isn't a KiCad project file: ")) << broken.error();
}

TEST(KicadProjectSettings, RuleKeysAreExact) {
  kv_model::Rules rules;
  EXPECT_NE(rule_by_key(rules, "trackWidth"), nullptr);
  EXPECT_EQ(rule_by_key(rules, "TrackWidth"), nullptr);
  EXPECT_NE(rule_by_key(rules, "maskExpansion"), nullptr);
  EXPECT_EQ(rule_by_key(rules, "min_clearance"), nullptr);
}

}  // namespace
}  // namespace kv_kicad
