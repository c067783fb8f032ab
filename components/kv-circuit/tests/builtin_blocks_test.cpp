// Every built-in block in every configuration, alone in a design: the
// expansion finds nothing wrong with the block itself (its parameters, parts,
// references, connections, pin multiplexing, shorts).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "circuit_fixture.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/sink.hpp"

namespace {

using kv_circuit::testing::builtin;

// The findings a block's own faults give; anything else (an unconnected
// port, a missing supply) belongs to the design around it.
bool block_fault(std::string_view id) {
  for (std::string_view prefix :
       {"erc.block.", "erc.part.", "erc.ref", "erc.connect.", "erc.pinmux.", "erc.short"}) {
    if (id.starts_with(prefix)) return true;
  }
  return false;
}

TEST(BuiltinBlocks, EveryConfigurationExpandsCleanly) {
  for (const auto& [id, entry] : builtin().blocks) {
    const auto configurations = entry.block.configurations();
    ASSERT_TRUE(configurations) << id;
    for (const kv_library::Configuration& config : *configurations) {
      kv_json::Object params;
      for (const auto& [key, value] : config) params.insert(key, value);
      const std::string text = R"({"version":1,"title":"t","blocks":[{"id":"b","block":")" + id +
                               R"(","params":)" + kv_json::to_compact(kv_json::Value(params)) +
                               "}]}";
      SCOPED_TRACE(text);
      const kv_circuit::Circuit c =
          kv_circuit::build_circuit(kv_circuit::testing::design_from_text(text), builtin());
      EXPECT_FALSE(c.components.empty());
      for (const kv_circuit::Finding& f : c.findings) {
        if (block_fault(f.id)) ADD_FAILURE() << f.id << ": " << f.message;
      }
    }
  }
}

}  // namespace
