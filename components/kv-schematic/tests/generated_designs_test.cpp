// The fuzz target's generated designs, a few hundred seeds through the design
// reader, the circuit build and the model: many pass every check, nearly all
// read, and every model
// keeps its invariants and builds again the same.
#include <gtest/gtest.h>

#include "../../../fuzz/schematic_designs.hpp"
#include "kv-schematic/layout.hpp"
#include "model_fixture.hpp"
#include "model_invariants.hpp"

namespace {

using namespace kv_schematic;
using namespace kv_schematic::testing;

TEST(GeneratedDesigns, KeepTheModelsInvariants) {
  int read = 0, built = 0, with_notes = 0, with_positions = 0;
  for (std::uint64_t seed = 0; seed < 300; ++seed) {
    const std::string text = schematic_designs::design_text(seed);
    auto value = kv_json::parse_json_value(text);
    ASSERT_TRUE(value) << text;
    auto design = kv_model::parse_design(*value);
    if (design) ++read;
    // A design the whole-design checks refuse still reaches the model in
    // its read form, bad entries and all.
    if (!design) design = kv_model::read_design(*value);
    if (!design) continue;
    ++built;
    const auto circuit = kv_circuit::build_circuit(*design, builtin());
    const SchematicModel m = build_schematic_model(circuit, builtin(), design->schematic, false);
    EXPECT_EQ(model_breach(m), std::nullopt) << text;
    EXPECT_EQ(build_schematic_model(circuit, builtin(), design->schematic, false), m);
    with_notes += !m.notes.empty();
    for (const auto& p : m.parts) with_positions += p.at.has_value();
  }
  EXPECT_GT(read, 90);
  EXPECT_GT(built, 250);
  EXPECT_GT(with_notes, 10);
  EXPECT_GT(with_positions, 10);
}

// Every group of the generated designs (long two-pin chains onto a gate
// among them) is laid out with both mirror flags without a fault, and a
// second run gives the same layout.
TEST(GeneratedDesigns, LayOutEveryGroup) {
  std::size_t groups = 0;
  for (std::uint64_t seed = 0; seed < 120; ++seed) {
    const std::string text = schematic_designs::design_text(seed);
    auto value = kv_json::parse_json_value(text);
    ASSERT_TRUE(value);
    auto design = kv_model::parse_design(*value);
    if (!design) design = kv_model::read_design(*value);
    if (!design) continue;
    const auto circuit = kv_circuit::build_circuit(*design, builtin());
    const SchematicModel m = build_schematic_model(circuit, builtin(), design->schematic, false);
    for (std::size_t g = 0; g < m.groups.size(); ++g)
      for (bool mirror : {false, true}) {
        ++groups;
        GroupLayout first;
        ASSERT_NO_THROW(first = place_clusters(m, g, mirror)) << seed << " " << g;
        EXPECT_EQ(place_clusters(m, g, mirror), first) << seed << " " << g;
      }
  }
  EXPECT_GT(groups, 200u);
}

}  // namespace
