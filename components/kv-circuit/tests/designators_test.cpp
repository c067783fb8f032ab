#include "kv-circuit/designators.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "circuit_fixture.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-circuit/netlist.hpp"

namespace {

using namespace kv_circuit;

TEST(ValidFixedDesignator, Table) {
  for (const char* ok : {"R1", "LED12", "SW100", "R10000", "ABCD99999"}) {
    EXPECT_TRUE(valid_fixed_designator(ok)) << ok;
  }
  for (const char* bad : {"R0", "R01", "r1", "R", "ABCDE1", "R123456", "1", "R1a", ""}) {
    EXPECT_FALSE(valid_fixed_designator(bad)) << bad;
  }
}

struct Comp {
  std::string path;
  std::string part;
};

std::map<std::string, std::string> assign(const std::vector<Comp>& comps,
                                          const std::map<std::string, std::string>& fixed) {
  kv_model::Design design;
  for (const auto& [path, d] : fixed) design.designators[*kv_model::parse_part_path(path)] = d;
  Expansion ex(kv_circuit::testing::fixture_library());
  Findings findings;
  for (const Comp& c : comps) {
    PartSpec spec;
    spec.path = c.path;
    spec.part = c.part;
    spec.value = "1k";
    expand_part(ex, spec, nullptr, findings);
  }
  return assign_designators(ex, design);
}

// Resistors "p1" to "pN".
std::vector<Comp> resistors(int count) {
  std::vector<Comp> out;
  for (int i = 1; i <= count; ++i) out.push_back({"p" + std::to_string(i), "resistor"});
  return out;
}

TEST(AssignDesignators, Table) {
  struct Case {
    std::vector<Comp> comps;
    std::map<std::string, std::string> fixed;
    std::map<std::string, std::string> want;
  };
  // What resistors(count) are given, "p<fixed_at>" keeping its fixed number
  // (0: none): the others in turn, stepping over the fixed one.
  auto numbered = [](int count, int fixed_at, int fixed_number) {
    std::map<std::string, std::string> want;
    for (int i = 1, next = 1; i <= count; ++i) {
      if (i == fixed_at) {
        want["p" + std::to_string(i)] = "R" + std::to_string(fixed_number);
        continue;
      }
      if (next == fixed_number) ++next;
      want["p" + std::to_string(i)] = "R" + std::to_string(next++);
    }
    return want;
  };
  const Case cases[] = {
      // Numbers past a digit's carry (9 to 10, 99 to 100), also where the
      // carry lands on a fixed number.
      {resistors(120), {}, numbered(120, 0, 0)},
      {resistors(12), {{"p3", "R10"}}, numbered(12, 3, 10)},
      {resistors(105), {{"p50", "R100"}}, numbered(105, 50, 100)},
      // Gaps below and between fixed numbers fill in component order.
      {{{"a", "resistor"}, {"b", "resistor"}, {"c", "resistor"}, {"d", "resistor"}},
       {{"c", "R3"}},
       {{"a", "R1"}, {"b", "R2"}, {"c", "R3"}, {"d", "R4"}}},
      // The first keeps a repeat; the second takes the lowest free number.
      {{{"a", "resistor"}, {"b", "resistor"}},
       {{"a", "R2"}, {"b", "R2"}},
       {{"a", "R2"}, {"b", "R1"}}},
      // Another prefix is ignored and not reserved for its own parts.
      {{{"a", "resistor"}, {"c", "capacitor"}}, {{"a", "C5"}}, {{"a", "R1"}, {"c", "C1"}}},
      // Unknown parts share the U numbering.
      {{{"u", "rp2040"}, {"x", "nosuchpart"}}, {{"u", "U1"}}, {{"u", "U1"}, {"x", "U2"}}},
      // Malformed fixed designators are ignored; five digits are honoured.
      {{{"a", "resistor"}, {"b", "resistor"}, {"c", "resistor"}, {"d", "resistor"}},
       {{"a", "R01"}, {"b", "R0"}, {"c", "r1"}, {"d", "R10000"}},
       {{"a", "R1"}, {"b", "R2"}, {"c", "R3"}, {"d", "R10000"}}},
      {{{"a", "resistor"}}, {{"a", "R100000"}}, {{"a", "R1"}}},
      // Prefixes that take turns keep their own counts.
      {{{"r1", "resistor"},
        {"c1", "capacitor"},
        {"r2", "resistor"},
        {"x", "nosuchpart"},
        {"c2", "capacitor"}},
       {},
       {{"c1", "C1"}, {"c2", "C2"}, {"r1", "R1"}, {"r2", "R2"}, {"x", "U1"}}},
      // Of two parts on one path the later one's designator stands, also
      // where paths share more than their first sixteen bytes.
      {{{"a", "resistor"}, {"a", "resistor"}}, {}, {{"a", "R2"}}},
      {{{"node_alpha/block_one/c2", "resistor"},
        {"node_alpha/block_one/c1", "resistor"},
        {"node_alpha/block_one/c2", "resistor"},
        {"node_alpha/block_one", "resistor"}},
       {},
       {{"node_alpha/block_one", "R4"},
        {"node_alpha/block_one/c1", "R2"},
        {"node_alpha/block_one/c2", "R3"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(assign(c.comps, c.fixed), c.want);
}

// A library's reference prefix of any length: the designator is the prefix
// and the number, and nothing past them.
TEST(AssignDesignators, LongPrefixesKeepTheirNumberAlone) {
  for (const std::size_t n : {1u, 14u, 15u, 20u, 28u, 40u}) {
    Expansion ex(kv_circuit::testing::fixture_library());
    Findings findings;
    PartSpec spec;
    spec.path = "a";
    spec.part = "resistor";
    spec.value = "1k";
    expand_part(ex, spec, nullptr, findings);
    ASSERT_EQ(ex.components.size(), 1u);
    kv_library::LibraryPart renamed = *ex.components[0].library_part;
    renamed.part.reference = std::string(n, 'P');
    ex.components[0].library_part = &renamed;
    const auto got = assign_designators(ex, kv_model::Design{});
    EXPECT_EQ(got.at("a"), std::string(n, 'P') + "1") << n;
  }
}

// Through a build the designators are read off the id tables in path order
// where the ids allow it; the circuit must still map each path to the
// designator of the last part on it, as its components list them.
TEST(AssignDesignators, BuildMapsEachPathToItsLastPart) {
  const char* designs[] = {
      // Ids of letters, digits and '_' only, a block nested in another: the
      // tables give the path order.
      R"({"version":1,"title":"t","blocks":[{"id":"b","block":"plain-pair"},
        {"id":"a_2","block":"tvs-pair"},{"id":"c","block":"can-transceiver"}],"parts":[{"id":"a","part":"resistor","value":"1k"},
        {"id":"b_1","part":"capacitor","value":"1uF"},{"id":"a_1","part":"nosuchpart"}]})",
      // Bytes below '/' order "a-1" and "a.1" before the block's "a/tvs1".
      R"({"version":1,"title":"t","blocks":[{"id":"a","block":"plain-pair"}],
        "parts":[{"id":"a-1","part":"resistor","value":"1k"},
        {"id":"a.1","part":"resistor","value":"1k"},{"id":"a!","part":"resistor","value":"1k"}]})",
      // A part whose id is a block part's path.
      R"({"version":1,"title":"t","blocks":[{"id":"a","block":"plain-pair"}],
        "parts":[{"id":"a/tvs1","part":"capacitor","value":"1uF"},
        {"id":"a/tvs0","part":"resistor","value":"1k"}]})",
      // Repeated ids: the first of each is built.
      R"({"version":1,"title":"t","blocks":[{"id":"a","block":"plain-pair"},
        {"id":"a","block":"tvs-pair"}],"parts":[{"id":"r","part":"resistor","value":"1k"},
        {"id":"r","part":"capacitor","value":"1uF"}]})",
  };
  for (const char* text : designs) {
    const Circuit c = build_circuit(kv_circuit::testing::design_from_text(text),
                                    kv_circuit::testing::fixture_library());
    std::map<std::string, std::string> want;
    for (const Component& comp : c.components) want[comp.path] = comp.designator;
    EXPECT_EQ(c.designators, want) << text;
  }
}

// The parts' order the numbering hands on must be the one order_parts sorts
// out of the designators, ties and all; where the prefixes do not allow it,
// none is handed on and order_parts sorts.
TEST(AssignDesignators, HandsOnThePartsOrderOrderPartsWouldSort) {
  struct Part {
    std::string path;
    std::string part;
    std::optional<std::string> prefix;  // the library's reference, when not the part's own
  };
  struct Case {
    std::vector<Part> parts;
    std::map<std::string, std::string> fixed;
    bool handed_on;
  };
  const Case cases[] = {
      // Prefixes in turn, the ones past the first in letter order coming first.
      {{{"r1", "resistor", std::nullopt},
        {"c1", "capacitor", std::nullopt},
        {"x", "nosuchpart", std::nullopt},
        {"r2", "resistor", std::nullopt},
        {"c2", "capacitor", std::nullopt}},
       {},
       true},
      // Fixed numbers among the given ones, and a prefix only fixed.
      {{{"a", "resistor", std::nullopt},
        {"b", "resistor", std::nullopt},
        {"c", "resistor", std::nullopt},
        {"d", "resistor", std::nullopt},
        {"e", "capacitor", std::nullopt},
        {"f", "resistor", std::nullopt}},
       {{"d", "R1"}, {"b", "R3"}, {"e", "C9"}, {"f", "R10"}},
       true},
      // A shorter run of capitals goes first ("R" before "RN"), and seven
      // capitals are keyed like one; two parts on one path.
      {{{"n", "resistor", "RN"},
        {"r", "resistor", std::nullopt},
        {"s", "resistor", "ABCDEFG"},
        {"n", "resistor", "RN"},
        {"t", "resistor", "R"}},
       {{"t", "R2"}},
       true},
      // Prefixes that are not capitals alone: compared as names, one
      // designator may come of two prefixes ("Q11"), and paths settle ties.
      {{{"b", "resistor", "Q1"}, {"a", "resistor", "Q"}, {"c", "resistor", std::nullopt}},
       {},
       false},
      {{{"a", "resistor", "Q"},
        {"b", "resistor", "Q"},
        {"k", "resistor", "Q1"},
        {"c", "resistor", "Q"},
        {"d", "resistor", "Q"},
        {"e", "resistor", "Q"},
        {"f", "resistor", "Q"},
        {"g", "resistor", "Q"},
        {"h", "resistor", "Q"},
        {"i", "resistor", "Q"},
        {"j", "resistor", "Q"},
        {"l", "resistor", "Q"}},
       {},
       false},
      {{{"a", "resistor", "r"}, {"b", "resistor", std::nullopt}}, {}, false},
      {{{"a", "resistor", "ABCDEFGH"}, {"b", "resistor", std::nullopt}}, {}, false},
      {{{"a", "resistor", std::nullopt}, {"b", "resistor", std::string()}}, {}, false},
      {{}, {}, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    kv_model::Design design;
    for (const auto& [path, d] : c.fixed) design.designators[*kv_model::parse_part_path(path)] = d;
    Expansion ex(kv_circuit::testing::fixture_library());
    Findings findings;
    std::deque<kv_library::LibraryPart> renamed;
    for (const Part& p : c.parts) {
      PartSpec spec;
      spec.path = p.path;
      spec.part = p.part;
      spec.value = "1k";
      expand_part(ex, spec, nullptr, findings);
      if (!p.prefix) continue;
      ExpandedPart& made = ex.components.back();
      renamed.push_back(made.library_part ? *made.library_part : kv_library::LibraryPart{});
      renamed.back().part.reference = *p.prefix;
      made.library_part = &renamed.back();
    }
    PartOrder handed;
    assign_designators(ex, design, &handed);
    EXPECT_EQ(handed.parts_by_rank.size() == c.parts.size() && !c.parts.empty(),
              c.handed_on && !c.parts.empty())
        << i;
    const PartOrder want = order_parts(ex);
    const PartOrder got = order_parts(ex, std::move(handed));
    EXPECT_EQ(got.parts_by_rank, want.parts_by_rank) << i;
    EXPECT_EQ(got.part_rank, want.part_rank) << i;
    EXPECT_EQ(got.ranks, want.ranks) << i;
  }
}

}  // namespace
