// Real designs through the circuit build and the model: the circuit tests'
// samples, core boards, heavy designs and fixture boards. Each model's outline
// is compared with tests/data/golden/<name>.model.txt (KV_UPDATE_GOLDEN=1
// rewrites them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model_fixture.hpp"
#include "model_invariants.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv_schematic;
using namespace kv_schematic::testing;

std::vector<fs::path> designs() {
  const fs::path root = KV_CIRCUIT_DATA_DIR;
  std::vector<fs::path> out = fixture_json_files({"samples", "cores", "boards"});
  out.push_back(root / "designs" / "blocks_heavy.json");
  out.push_back(root / "designs" / "netlist_bus.json");
  return out;
}

TEST(GoldenModels, RealDesigns) {
  const bool update = std::getenv("KV_UPDATE_GOLDEN") != nullptr;
  const fs::path golden = fs::path(KV_TEST_DATA_DIR) / "golden";
  fs::create_directories(golden);
  std::size_t n = 0;
  for (const fs::path& path : designs()) {
    SCOPED_TRACE(path.filename().string());
    const Built b = build_text(read_text(path));
    EXPECT_EQ(model_breach(b.model), std::nullopt);
    EXPECT_EQ(b.model.parts.size(), b.circuit.components.size());
    // The same inputs give the same model.
    EXPECT_EQ(build_schematic_model(b.circuit, builtin(), b.design.schematic, false), b.model);
    const std::string text = outline(b.model);
    const fs::path file = golden / (path.parent_path().filename().string() + "-" +
                                    path.stem().string() + ".model.txt");
    if (update) {
      std::ofstream(file, std::ios::binary) << text;
    } else {
      EXPECT_EQ(text, read_text(file));
    }
    ++n;
  }
  EXPECT_GE(n, 20u);
}

}  // namespace
