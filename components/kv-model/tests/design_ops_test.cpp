#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/design_json.hpp"
#include "kv-model/design_ops.hpp"
#include "kv-model/write_design.hpp"

namespace kv_model {
namespace {

Design design_of(std::string_view text) {
  auto design = read_design_tracked(*kv_json::parse_json_value(text));
  EXPECT_TRUE(design.has_value()) << (design ? "" : design.error().message);
  return design ? std::move(*design) : Design{};
}

TEST(DesignOps, NewDesignHoldsOnlyVersionAndTitle) {
  const Design d = new_design("Blinky");
  EXPECT_EQ(kv_json::to_compact(write_design(d).value()), R"({"title":"Blinky","version":1})");
  EXPECT_FALSE(d.board.has_value());
  // A design made without one still carries the version it can be read back with.
  Design bare;
  bare.title = "t";
  EXPECT_EQ(kv_json::to_compact(write_design(bare).value()), R"({"title":"t","version":1})");
}

TEST(DesignOps, FindsTheFirstMatchByExactText) {
  Design d = design_of(R"({"version": 1, "title": "t",
      "parts": [{"id": "r1", "part": "a"}, {"id": "r1", "part": "b"}, {"id": "R2", "part": "c"}],
      "blocks": [{"id": "ldo", "block": "x"}],
      "nets": [{"connect": ["r1.A", "R2.B"]}, {"nc": ["r1.C"]}, {"name": "GND", "pins": []},
               {"name": "GND", "pins": ["r1.A"]}]})");
  ASSERT_NE(find_part(d, "r1"), nullptr);
  EXPECT_EQ(find_part(d, "r1")->part, "a");
  EXPECT_EQ(find_part(d, "r2"), nullptr);
  EXPECT_EQ(find_part(d, "ldo"), nullptr);
  ASSERT_NE(find_block(d, "ldo"), nullptr);
  EXPECT_EQ(find_block(d, "r1"), nullptr);
  ASSERT_NE(find_named_net(d, "GND"), nullptr);
  EXPECT_TRUE(find_named_net(d, "GND")->pins.empty());
  EXPECT_EQ(find_named_net(d, "gnd"), nullptr);
  find_part(d, "R2")->part = "changed";
  EXPECT_EQ(d.parts[2].part, "changed");
}

TEST(DesignOps, RuleSlotsByKey) {
  const std::vector<std::string> keys = {
      "clearance",      "trackWidth",    "viaDrill",      "viaDiameter",   "annularRing",
      "drill",          "holeToHole",    "holeClearance", "edgeClearance", "silkWidth",
      "silkTextHeight", "silkClearance", "maskWeb",       "maskExpansion"};
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    Rules rules;
    auto* slot = get_mut(rules, key);
    ASSERT_NE(slot, nullptr);
    *slot = Expr{0.5};
    // The slot is the rule that reads and writes under that key.
    EXPECT_EQ(kv_json::to_compact(kv_json::to_json_value(rules)), "{\"" + key + "\":0.5}");
  }
  Rules rules;
  for (const char* other : {"Clearance", "rules.clearance", "", "track_width"}) {
    EXPECT_EQ(get_mut(rules, other), nullptr) << other;
  }
}

TEST(DesignOps, MergeLaysPresentFieldsOver) {
  auto read_override = [](std::string_view text) {
    return *kv_json::from_value<PartOverride>(*kv_json::parse_json_value(text));
  };
  PartOverride target = read_override(
      R"({"part": "a", "value": "1k", "dnp": true, "sourcing": {"lcsc": "C1", "mpn": "M0"},
          "attributes": {"x": "1", "y": "2"}})");
  merge(target, read_override(R"({"value": "2k", "note": "n", "dnp": false,
                                   "sourcing": {"mpn": "M1"}, "attributes": {"y": "3", "z": "4"}})"));
  EXPECT_EQ(target, read_override(R"({"part": "a", "value": "2k", "note": "n", "dnp": false,
                                       "sourcing": {"mpn": "M1"},
                                       "attributes": {"x": "1", "y": "3", "z": "4"}})"));
  const PartOverride before = target;
  merge(target, PartOverride{});
  EXPECT_EQ(target, before);
}

TEST(DesignOps, PartPathsOfEachConstraintKind) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {R"({"id": "c", "edge": "left", "parts": ["j1", "j2"]})", {"j1", "j2"}},
      {R"({"id": "c", "near": "c1", "to": "u1", "max": 2})", {"c1", "u1"}},
      {R"({"id": "c", "away": "u1", "from": "l1", "min": 5})", {"u1", "l1"}},
      {R"({"id": "c", "side": "bottom", "parts": ["r1"]})", {"r1"}},
      {R"({"id": "c", "group": ["ldo/u1", "ldo/c_out"]})", {"ldo/u1", "ldo/c_out"}},
      {R"({"id": "c", "region": {"kind": "circle", "at": [0, 0], "diameter": 5}, "parts": []})",
       {}},
      {R"({"id": "c", "orient": [0, 90], "parts": ["d1"]})", {"d1"}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto constraint = kv_json::from_value<PlacementConstraint>(*kv_json::parse_json_value(text));
    ASSERT_TRUE(constraint.has_value());
    std::vector<std::string> got;
    for (const PartPath* path : part_paths(*constraint)) got.push_back(path->fmt());
    EXPECT_EQ(got, expected);
  }
}

// Copies of the design's maps are made entry by entry in key order; each road in
// (copy or assignment, from a map of either type, over a map that held other
// entries, onto itself) must give the source's entries and nothing else, and leave
// the source as it was.
TEST(DesignOps, KeyOrderMapCopiesEveryEntry) {
  std::mt19937_64 rng(3);
  for (const std::size_t n : {0u, 1u, 2u, 20u, 1000u}) {
    SCOPED_TRACE(n);
    std::map<std::string, std::string> plain;
    while (plain.size() < n) {
      plain.emplace(std::to_string(rng() % 100000), std::string(rng() % 40, 'a'));
    }
    const KeyOrderMap<std::string, std::string> source(plain);
    EXPECT_EQ(source, plain);
    const KeyOrderMap<std::string, std::string> copied(source);
    EXPECT_EQ(copied, plain);
    KeyOrderMap<std::string, std::string> assigned{{"stale", "x"}, {"0", "y"}};
    assigned = source;
    EXPECT_EQ(assigned, plain);
    KeyOrderMap<std::string, std::string> from_plain{{"stale", "x"}};
    from_plain = plain;
    EXPECT_EQ(from_plain, plain);
    KeyOrderMap<std::string, std::string> self(source);
    const auto& same = self;
    self = same;
    EXPECT_EQ(self, plain);
    EXPECT_EQ(source, plain);
  }
  // A design's copy equals it, block overrides and parameters included.
  const Design d = design_of(R"({"version": 1, "title": "t",
      "blocks": [{"id": "ldo", "block": "x", "params": {"vout": 3.3, "en": true, "m": "a"},
                  "overrides": {"u1": {"value": "1k", "attributes": {"a": "1", "b": "2"}},
                                "c_out": {"dnp": true}, "c_in": {"note": "n"}}}],
      "parts": [{"id": "r1", "part": "resistor", "value": "1k",
                 "attributes": {"z": "1", "a": "2", "m": "3"}}]})");
  const Design copy = d;
  EXPECT_EQ(copy, d);
  EXPECT_EQ(kv_json::to_compact(write_design(copy).value()),
            kv_json::to_compact(write_design(d).value()));
  ASSERT_EQ(copy.blocks.at(0).overrides.size(), 3u);
  EXPECT_EQ(copy.parts.at(0).attributes.begin()->first, "a");
}

}  // namespace
}  // namespace kv_model
