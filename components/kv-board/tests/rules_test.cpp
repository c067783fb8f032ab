#include "kv-board/rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "board_builder.hpp"

namespace kv_board {
namespace {

constexpr double RulesNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
const std::string NOT_FINITE = "the value is not a finite number";

// Every rule a process always has, at 0.1 mm unless changed.
kv_fabs::ProcessRules full_rules(
    std::initializer_list<std::pair<std::string_view, double>> changes = {}) {
  kv_fabs::ProcessRules rules;
  for (std::size_t i = 0; i < kv_fabs::REQUIRED_RULE_COUNT; ++i)
    rules.set(kv_fabs::RULE_KEYS[i], 0.1);
  for (const auto& [key, value] : changes) rules.set(key, value);
  return rules;
}

TEST(BoardRulesFromRuleSet, FirstFailureOnlyInTableOrder) {
  const struct {
    kv_fabs::ProcessRules rules;
    const char* label;
    std::string message;
  } cases[] = {
      {full_rules({{"viaDrill", RulesNaN}}), "minimum", "The minimum rule `via_drill`: " + NOT_FINITE},
      {full_rules({{"maskToTrace", RulesNaN}, {"viaDiameter", INF}}), "minimum",
       "The minimum rule `via_diameter`: " + NOT_FINITE},
      {full_rules({{"padToPad", RulesNaN}}), "recommended",
       "The recommended rule `pad_to_pad`: " + NOT_FINITE},
      {full_rules({{"innerPthClearance", RulesNaN}}), "minimum",
       "The minimum rule `inner_pth_clearance`: " + NOT_FINITE},
      {full_rules({{"silkTextHeight", 5000}}), "minimum",
       "The minimum rule `silk_text_height`: " + kv_geom::mm_to_nm(5000).error().fmt()},
  };
  for (const auto& c : cases) {
    auto r = BoardRules::from_rule_set(c.rules, c.label);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  auto ok = BoardRules::from_rule_set(full_rules({{"clearance", 0.25}, {"maskExpansion", -0.05}}),
                                      "minimum");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->clearance, 250'000);
  EXPECT_EQ(ok->mask_expansion, -50'000);
  EXPECT_EQ(ok->mask_to_trace, 100'000);
  EXPECT_FALSE(ok->inner_hole_clearance);
  EXPECT_FALSE(ok->inner_pth_clearance);
  auto inner = BoardRules::from_rule_set(full_rules({{"innerHoleClearance", 0.2}}), "minimum");
  EXPECT_EQ(inner->inner_hole_clearance, 200'000);
}

BoardRules recommended_with(Coord track, Coord drill, Coord diameter) {
  BoardRules r;
  r.track_width = track;
  r.via_drill = drill;
  r.via_diameter = diameter;
  return r;
}

kv_model::ResolvedNetClass with(kv_model::ResolvedNetClass c, auto&& change) {
  change(c);
  return c;
}

TEST(BoardNetClasses, FallbacksAndWholeVias) {
  using testing::net_class;
  const BoardRules rec = recommended_with(200'000, 200'000, 450'000);
  auto none = board_net_classes({}, rec);
  ASSERT_TRUE(none);
  ASSERT_EQ(none->size(), 1u);
  EXPECT_EQ(none->front(),
            (BoardNetClass{"default", std::nullopt, 250'000, 300'000, 600'000, {}, {}, {}}));
  EXPECT_EQ(board_net_classes({}, recommended_with(300'000, 400'000, 700'000))->front().width,
            300'000);

  const std::vector<kv_model::ResolvedNetClass> classes{
      with(net_class("thin"), [](auto& c) { c.width = 0.1; }),
      with(net_class("default"),
           [](auto& c) {
             c.clearance = 0.2;
             c.via = kv_model::ResolvedViaSize{0.4, 0.8};
             c.impedance = 50;
           }),
      with(net_class("usb"),
           [](auto& c) {
             c.pair = kv_model::ResolvedPairSize{0.3, 0.15, 90.0};
           }),
      with(net_class("default"), [](auto& c) { c.width = 9; }),
  };
  auto built = board_net_classes(classes, rec);
  ASSERT_TRUE(built);
  ASSERT_EQ(built->size(), 3u);
  const BoardNetClass expected[] = {
      {"default", 200'000, 250'000, 400'000, 800'000, {}, 50.0, {}},
      {"thin", 200'000, 100'000, 400'000, 800'000, {}, 50.0, {}},
      {"usb", 200'000, 250'000, 400'000, 800'000, PairRules{300'000, 150'000}, 50.0, 90.0},
  };
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*built)[i], expected[i]) << i;
}

TEST(BoardNetClasses, MessagesNameTheClassHoldingTheValue) {
  using testing::net_class;
  const BoardRules rec = recommended_with(200'000, 300'000, 600'000);
  const struct {
    std::vector<kv_model::ResolvedNetClass> classes;
    std::string message;
  } cases[] = {
      {{with(net_class("power"),
             [](auto& c) {
               c.via = kv_model::ResolvedViaSize{0.3, INF};
             })},
       "Net class `power`'s via diameter: " + NOT_FINITE},
      {{with(net_class("power"), [](auto& c) { c.clearance = 0.1; }),
        with(net_class("default"), [](auto& c) { c.width = RulesNaN; })},
       "Net class `default`'s width: " + NOT_FINITE},
      {{with(net_class("wide"), [](auto& c) { c.width = 2000; })},
       "Net class `wide`'s width: " + kv_geom::mm_to_nm(2000).error().fmt()},
      {{with(net_class("pairs"),
             [](auto& c) {
               c.pair = kv_model::ResolvedPairSize{0.2, RulesNaN, {}};
             })},
       "Net class `pairs`'s pair gap: " + NOT_FINITE},
  };
  for (const auto& c : cases) {
    auto r = board_net_classes(c.classes, rec);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  // One class on its own: the default's bad width fails it though it has its own width.
  const auto bad_default = with(net_class("default"), [](auto& c) { c.width = RulesNaN; });
  const auto own = with(net_class("power"), [](auto& c) { c.width = 0.3; });
  auto single = BoardNetClass::resolve(&bad_default, rec, &own, "power");
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error(), "Net class `default`'s width: " + NOT_FINITE);
}

TEST(NetPatterns, StarsQuestionMarksAndCase) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"USB_D?", "USB_DP", true}, {"USB_D?", "USB_DN", true},
      {"USB_D?", "USB_D", false}, {"*", "", true},
      {"*", "anything", true},    {"3V3*", "3V3", true},
      {"3V3*", "3V3_A", true},    {"v*", "VBUS", false},
      {"*_N", "CAN_N", true},     {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYc_", false}, {"?", "µ", true},
      {"??", "µ", false},         {"GND", "GND", true},
      {"GND", "GND1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(net_pattern_matches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(NetClassIndex, EarlierClassWinsAndDefaultPatternsAreIgnored) {
  using testing::net_class;
  const std::vector<kv_model::ResolvedNetClass> classes{
      net_class("default", {"*"}), net_class("power", {"GND", "V*"}), net_class("vbus", {"VBUS"})};
  EXPECT_EQ(net_class_index(classes, "VBUS"), 1u);
  EXPECT_EQ(net_class_index(classes, "GND"), 1u);
  EXPECT_EQ(net_class_index(classes, "SDA"), 0u);
  const auto named = net_class_of_names(classes, {"SDA", "VBUS"});
  EXPECT_EQ(named, (std::vector<std::pair<std::string, std::size_t>>{{"SDA", 0}, {"VBUS", 1}}));
}

TEST(BoardProcessResolve, NamedGenericAndUnknownProcesses) {
  kv_model::ResolvedBoard board;
  board.rules.clearance = 0.15;
  board.process = "jlcpcb/2-layer";
  board.finish = kv_model::Finish::enig;
  const auto profiles = testing::test_profiles({"house-a", "generic"});

  auto named = BoardProcess::resolve(profiles, board);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->process.process->id, "jlcpcb/2-layer");
  EXPECT_FALSE(named->unknown_process);
  EXPECT_EQ(named->minimum.get("clearance"), 0.15);
  EXPECT_EQ(named->recommended.get("clearance"), 0.15);
  EXPECT_EQ(named->options.finish, "enig");
  EXPECT_EQ(process_label(*named),
            named->process.profile->name + " " + named->process.process->name);

  // The built-in list has no house "acme": the generic process stands in.
  board.process = "acme/2-layer";
  const BoardProcess fallback = BoardProcess::resolve(board);
  EXPECT_EQ(fallback.process.profile->id, "generic");
  EXPECT_EQ(fallback.unknown_process, "acme/2-layer");
  EXPECT_EQ(fallback.minimum.get("clearance"), 0.15);
  EXPECT_TRUE(fallback.isolation.empty());

  // A house that ships answers its own key from the built-in list, and a
  // process it lacks falls back like an unknown house.
  board.process = "jlcpcb/2-layer";
  const BoardProcess shipped = BoardProcess::resolve(board);
  EXPECT_EQ(shipped.process.process->id, "jlcpcb/2-layer");
  EXPECT_FALSE(shipped.unknown_process);
  board.process = "oshpark/1-layer";
  const BoardProcess missing = BoardProcess::resolve(board);
  EXPECT_EQ(missing.process.profile->id, "generic");
  EXPECT_EQ(missing.unknown_process, "oshpark/1-layer");

  board.process.reset();
  const BoardProcess plain = BoardProcess::resolve(board);
  EXPECT_FALSE(plain.unknown_process);
  EXPECT_EQ(plain.process.process->layers, 2u);
}

}  // namespace
}  // namespace kv_board
