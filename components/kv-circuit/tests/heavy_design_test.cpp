// The circuit-heavy benchmark design (bench/circuit_heavy_design.hpp: sensor
// nodes of built-in blocks and parts on one ground and one CAN bus) built over
// the built-in library: the whole circuit.json, findings and their fixes
// included, must stay byte for byte what it was before the rule check and the
// build learned their indexes. Each row holds the text's length and 64-bit
// FNV-1a hash as taken then; a change in any finding, its order or a fix shows
// here first.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "circuit_fixture.hpp"
#include "circuit_heavy_design.hpp"
#include "kv-circuit/circuit.hpp"

namespace {

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

struct HeavyDesignRow {
  std::size_t units;
  std::size_t findings;
  std::size_t length;
  std::uint64_t hash;
};

TEST(HeavyDesign, CircuitTextIsUnchanged) {
  const HeavyDesignRow rows[] = {
      {1, 142, 284763, 15026688600081956424ull},
      {3, 383, 811780, 3953632135699841775ull},
      {20, 2423, 5301424, 11504449318727642649ull},
  };
  for (const HeavyDesignRow& row : rows) {
    SCOPED_TRACE("units " + std::to_string(row.units));
    const kv_model::Design design = circuit_heavy_design::design(row.units);
    const kv_circuit::Circuit c = kv_circuit::build_circuit(design, kv_circuit::testing::builtin());
    const std::string text = kv_circuit::circuit_json(c);
    EXPECT_EQ(c.findings.size(), row.findings);
    EXPECT_EQ(text.size(), row.length);
    EXPECT_EQ(fnv1a(text), row.hash);
  }
}

}  // namespace
