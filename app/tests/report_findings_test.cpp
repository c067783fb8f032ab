#include <gtest/gtest.h>

#include "design/findings.hpp"
#include "kv-circuit/report.hpp"
#include "kv-json/sink.hpp"

namespace korvane {
namespace {

TEST(ReportFindings, DrcFixLabels) {
  kv_json::Object changes;
  changes.insert("vias", kv_json::Value(kv_json::Array{}));
  const kv_json::Value record(changes);
  struct Case {
    std::string_view rule, label;
  } cases[] = {
      {"island", "Remove the zone's islands"},
      {"dangling", "Remove the track"},
      {"dangling-via", "Remove the via"},
      {"via-size", "Enlarge the via"},
      {"annular-ring", "Enlarge the via"},
      {"pad-size", "Switch to ENIG"},
      {"islands", "Apply the fix"},
      {"Via-size", "Apply the fix"},
      {"clearance", "Apply the fix"},
      {"", "Apply the fix"},
  };
  for (const Case& c : cases) {
    const auto fixes = drc_fixes(c.rule, record);
    ASSERT_EQ(fixes.size(), 1u) << c.rule;
    EXPECT_EQ(fixes[0], (ReportFix{std::string(c.label), record, std::nullopt})) << c.rule;
    EXPECT_TRUE(drc_fixes(c.rule, std::nullopt).empty()) << c.rule;
  }
}

TEST(ReportFindings, Places) {
  const std::vector<kv_circuit::Place> places = {{std::nullopt, std::nullopt, "GND"},
                                                 {"r1", "r1.2", "VBUS"},
                                                 {"u1", std::nullopt, std::nullopt}};
  const auto out = report_places(places);
  ASSERT_EQ(out.size(), 3u);
  ReportPlace net_only;
  net_only.net = "GND";
  EXPECT_EQ(out[0], net_only);
  EXPECT_EQ(out[1].pin, "r1.2");
  EXPECT_EQ(out[1].part, "r1");
  EXPECT_EQ(out[2].part, "u1");
  EXPECT_FALSE(out[2].net);
  EXPECT_TRUE(report_places({}).empty());
}

TEST(ReportFindings, ErcFixes) {
  kv_json::Object a;
  a.insert("parts", kv_json::Value(kv_json::Object{}));
  kv_circuit::Finding prompt_first;
  prompt_first.fix = kv_circuit::PromptFix{"Change the regulator for one that gives 3.3 V"};
  prompt_first.alternatives = {{"Add a pull-up", a}};
  kv_circuit::Finding alternatives_only;
  alternatives_only.alternatives = {{"One", a}, {"Two", a}};
  kv_circuit::Finding none;

  auto fixes = report_fix(prompt_first);
  ASSERT_EQ(fixes.size(), 2u);
  EXPECT_EQ(fixes[0], (ReportFix{"Ask the AI", std::nullopt,
                                 "Change the regulator for one that gives 3.3 V"}));
  EXPECT_EQ(fixes[1], (ReportFix{"Add a pull-up", kv_json::Value(a), std::nullopt}));
  fixes = report_fix(alternatives_only);
  ASSERT_EQ(fixes.size(), 2u);
  EXPECT_EQ(fixes[0].label, "One");
  EXPECT_EQ(fixes[1].label, "Two");
  EXPECT_FALSE(fixes[1].prompt);
  EXPECT_TRUE(report_fix(none).empty());
}

}  // namespace
}  // namespace korvane
