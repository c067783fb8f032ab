#include <gtest/gtest.h>

#include "circuit_fixture.hpp"

namespace {

TEST(CircuitFixtureLibrary, LoadsEveryFile) {
  std::vector<kv_library::LoadProblem> problems;
  const kv_library::Library lib = kv_circuit::testing::load_fixture_library(&problems);
  for (const auto& p : problems) ADD_FAILURE() << p.path << ": " << p.message;
  EXPECT_EQ(lib.parts.size(), 18u);
  EXPECT_EQ(lib.blocks.size(), 6u);
}

}  // namespace
