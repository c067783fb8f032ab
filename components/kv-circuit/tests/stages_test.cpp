#include "kv-circuit/erc/mod.hpp"

#include <gtest/gtest.h>

#include "circuit_fixture.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/sink.hpp"

namespace {

using namespace kv_circuit;

TEST(FinalizeFixes, PromptsStayAndRecordsPassThrough) {
  Expansion ex(kv_circuit::testing::fixture_library());
  const std::vector<kv_model::Part> parts;
  const std::vector<ComponentSourcing> sourcing;
  const std::set<std::string> ids;
  const Netlist netlist;
  const PowerAnalysis power;
  const std::vector<MuxAssignment> assignments;
  const ErcContext context{ex, netlist, power, assignments, parts, sourcing, ids};
  kv_json::Object record;
  record.insert("removeOverrides", kv_json::Value(kv_json::Array{kv_json::Value("b/r1")}));
  Findings findings;
  findings.push(Finding::make("erc.a", "", Severity::info, "m").with_prompt("Ask."));
  findings.push(Finding::make("erc.b", "", Severity::info, "m")
                    .with_changes_str("Fix", record)
                    .with_alternative_str("Other", record));
  finalize_fixes(findings, context);
  EXPECT_EQ(kv_json::to_compact(fix_to_value(*findings.list()[0].fix)),
            R"({"kind":"prompt","prompt":"Ask."})");
  EXPECT_EQ(kv_json::to_compact(fix_to_value(*findings.list()[1].fix)),
            R"({"kind":"changes","label":"Fix","changes":{"removeOverrides":["b/r1"]}})");
  EXPECT_EQ(kv_json::to_compact(kv_json::Value(findings.list()[1].alternatives[0].changes)),
            R"({"removeOverrides":["b/r1"]})");
}

// A build of a design read without its checks drops the offered change that
// names its unreadable block, and keeps the same change for a readable one.
TEST(BuildCircuit, DropsOfferedChangesNamingUnreadableIds) {
  for (const std::string id : {"ldo", "!"}) {
    SCOPED_TRACE(id);
    kv_model::Design design;
    design.blocks.push_back({});
    design.blocks.back().id = id;
    design.blocks.back().block = "ldo-me6211";
    // An override of a part the block lacks: its fix removes it by its path.
    design.blocks.back().overrides.emplace(*kv_model::parse_part_path("nothere"),
                                           kv_model::PartOverride{});
    const Circuit c = build_circuit(design, kv_circuit::testing::builtin());
    const auto f = std::find_if(c.findings.begin(), c.findings.end(),
                                [](const Finding& f) { return f.rule == "erc.block.override"; });
    ASSERT_NE(f, c.findings.end());
    EXPECT_EQ(f->fix.has_value(), id != "!");
  }
}

}  // namespace
