// Every fixture design built against the fixture library gives its golden
// circuit.json byte for byte; the text reads as JSON with an independent
// parser; sixteen builds at once over one library give the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "circuit_fixture.hpp"
#include "kv-circuit/circuit.hpp"

namespace {

using kv_circuit::testing::fixture_designs;
using kv_circuit::testing::fixture_library;
using kv_circuit::testing::read_text;

std::string build_text(const std::filesystem::path& design_path) {
  const kv_model::Design design = kv_circuit::testing::design_from_text(read_text(design_path));
  return kv_circuit::circuit_json(kv_circuit::build_circuit(design, fixture_library()));
}

std::filesystem::path golden_path(const std::filesystem::path& design_path) {
  return kv_circuit::testing::data_dir() / "golden" /
         (design_path.stem().string() + ".circuit.json");
}

TEST(CircuitGolden, EveryFixtureDesign) {
  const bool update = std::getenv("KV_UPDATE_GOLDEN") != nullptr;
  const auto designs = fixture_designs();
  ASSERT_GE(designs.size(), 5u);
  for (const auto& path : designs) {
    SCOPED_TRACE(path.filename().string());
    const std::string text = build_text(path);
    EXPECT_TRUE(nlohmann::json::accept(text));
    if (update) {
      std::filesystem::create_directories(golden_path(path).parent_path());
      std::ofstream(golden_path(path), std::ios::binary) << text;
      continue;
    }
    EXPECT_EQ(text, read_text(golden_path(path)));
  }
}

TEST(CircuitGolden, SixteenThreadsGiveTheSingleBuild) {
  const auto designs = fixture_designs();
  std::vector<std::string> single;
  for (const auto& p : designs) single.push_back(build_text(p));
  std::vector<std::vector<std::string>> results(16);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < designs.size(); ++k) {
        results[t].push_back(build_text(designs[(k + t) % designs.size()]));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < 16; ++t) {
    for (std::size_t k = 0; k < designs.size(); ++k) {
      EXPECT_EQ(results[t][k], single[(k + t) % designs.size()]) << "thread " << t;
    }
  }
}

}  // namespace
