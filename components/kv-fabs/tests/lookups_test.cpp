// The small lookups over a read profile that validation builds on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-fabs/profile.hpp"
#include "kv-fabs/read.hpp"

namespace kv_fabs {
namespace {

TEST(ProfileLookups, ErrorDisplayAndPaths) {
  EXPECT_EQ(to_string(ProfileError::make("", "missing field `id`")), "missing field `id`");
  EXPECT_EQ(to_string(ProfileError::make("sources[site].url", "bad")), "`sources[site].url`: bad");
  EXPECT_EQ(join_path("", "processes"), "processes");
  EXPECT_EQ(join_path("processes[a/b]", "rules"), "processes[a/b].rules");
}

TEST(ProfileLookups, JoinOr) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, ""},
      {{"white"}, "white"},
      {{"white", "black"}, "white or black"},
      {{"white", "black", "yellow"}, "white, black or yellow"},
  };
  for (const auto& [words, joined] : cases) EXPECT_EQ(join_or(words), joined);
  EXPECT_EQ(join_or(std::vector<std::string_view>{"2", "4", "6"}), "2, 4 or 6");
}

TEST(ProfileLookups, WhenKeys) {
  EXPECT_TRUE(When{}.keys().empty());
  When w;
  w.castellated = false;
  w.thickness = Range{};  // a range without bounds still names the key
  w.mask = std::vector<std::string>{};
  EXPECT_EQ(w.keys(), (std::vector<std::string_view>{"thickness", "mask", "castellated"}));
}

TEST(ProfileLookups, RuleSetEntriesAndResolve) {
  RuleSet set;
  EXPECT_EQ(set.resolve().error(), "clearance");
  auto cite = [](double v) { return Cited{v, "s", {}, true}; };
  set.clearance = cite(0.1);
  set.track_width = cite(0.1);
  EXPECT_EQ(set.resolve().error(), "viaDrill");

  RuleSet all;
  std::optional<Cited> RuleSet::*members[] = {&RuleSet::clearance,
                                              &RuleSet::track_width,
                                              &RuleSet::via_drill,
                                              &RuleSet::via_diameter,
                                              &RuleSet::via_annular_ring,
                                              &RuleSet::annular_ring,
                                              &RuleSet::drill,
                                              &RuleSet::max_drill,
                                              &RuleSet::npth_drill,
                                              &RuleSet::slot_width,
                                              &RuleSet::npth_slot_width,
                                              &RuleSet::hole_to_hole,
                                              &RuleSet::via_to_via,
                                              &RuleSet::hole_clearance,
                                              &RuleSet::pth_hole_clearance,
                                              &RuleSet::pad_to_pad,
                                              &RuleSet::edge_clearance,
                                              &RuleSet::silk_width,
                                              &RuleSet::silk_text_height,
                                              &RuleSet::silk_clearance,
                                              &RuleSet::mask_web,
                                              &RuleSet::mask_expansion};
  double v = 1;
  for (auto m : members) all.*m = cite(v++);
  EXPECT_EQ(all.resolve().error(), "maskToTrace");
  all.mask_to_trace = cite(23);
  all.bga_pad = cite(0.25);
  auto rules = all.resolve();
  ASSERT_TRUE(rules.has_value());
  EXPECT_EQ(rules->get("clearance"), 1.0);
  EXPECT_EQ(rules->get("maskExpansion"), 22.0);
  EXPECT_EQ(rules->get("maskToTrace"), 23.0);
  EXPECT_EQ(rules->get("bgaPad"), 0.25);
  EXPECT_EQ(rules->get("smdPad"), std::nullopt);
  EXPECT_EQ(rules->get("Clearance"), std::nullopt);

  auto entries = all.entries();
  EXPECT_EQ(entries.front().key, "clearance");
  EXPECT_EQ(entries.back().key, "bgaPad");
  EXPECT_EQ(entries[28].key, "smdPad");
  EXPECT_EQ(entries[28].value, nullptr);
  ASSERT_NE(entries[29].value, nullptr);
  EXPECT_EQ(entries[29].value->value, 0.25);

  EXPECT_TRUE(rules->set("smdPad", 0.3));
  EXPECT_EQ(rules->get("smdPad"), 0.3);
  EXPECT_FALSE(rules->set("SmdPad", 0.4));
  EXPECT_EQ(rules->get("smdPad"), 0.3);
}

TEST(ProfileLookups, DrillFiles) {
  Detection d;
  d.drill_extensions = {"drl", "txt"};
  const std::vector<std::pair<std::string, bool>> cases = {
      {"board-PTH.drl", true}, {"README.TXT", true},    {"board.DrL", true},
      {"board.gbr", false},    {"drl", false},          {"board.", false},
      {"a.txt.gbr", false},    {"board.gbr.drl", true}, {"", false},
  };
  for (const auto& [name, drill] : cases) EXPECT_EQ(d.is_drill_file(name), drill) << name;
  d.drill_extensions = {"\xc3\xa9"};  // letters beyond ASCII compare exactly
  EXPECT_FALSE(d.is_drill_file("a.\xc3\x89"));
}

TEST(ProfileLookups, ProfileFinders) {
  Profile p;
  p.sources = {Source{"caps", "Capabilities", {}, "2026-11-27", {}},
               Source{"caps", "Second of the same id", {}, "2026-11-27", {}}};
  auto layer = [](LayerKind kind, std::optional<std::string> name) {
    StackLayer l;
    l.kind = kind;
    l.layer = std::move(name);
    return l;
  };
  Stackup s;
  s.id = "4l";
  s.layers = {layer(LayerKind::Copper, "F.Cu"), layer(LayerKind::Prepreg, std::nullopt),
              layer(LayerKind::Copper, std::nullopt), layer(LayerKind::Core, "In9.Cu"),
              layer(LayerKind::Copper, "B.Cu")};
  p.stackups = {s};
  ASSERT_NE(p.source("caps"), nullptr);
  EXPECT_EQ(p.source("caps")->title, "Capabilities");
  EXPECT_EQ(p.source("Caps"), nullptr);
  ASSERT_NE(p.stackup("4l"), nullptr);
  EXPECT_EQ(p.stackup("4L"), nullptr);
  EXPECT_EQ(p.stackup("4l")->copper_layers(), (std::vector<std::string_view>{"F.Cu", "B.Cu"}));
}

}  // namespace
}  // namespace kv_fabs
