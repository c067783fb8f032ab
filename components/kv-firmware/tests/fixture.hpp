// The fixture designs the firmware tests build circuits from.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kv-circuit/circuit.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"

namespace kv_firmware::fixture {

inline const kv_library::Library& builtin() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The design of a fixture: the firmware's own under "designs", the circuit
// build's otherwise.
inline kv_model::Design design_of(const std::string& folder, const std::string& name) {
  const std::filesystem::path base = folder == "designs" ? KV_TEST_DATA_DIR : KV_CIRCUIT_DATA_DIR;
  const auto text = read_text(base / folder / (name + ".json"));
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value) << name;
  auto design = kv_model::read_design(*value);
  EXPECT_TRUE(design) << name;
  return design ? *design : kv_model::Design{};
}

inline kv_circuit::Circuit circuit_of(const std::string& folder, const std::string& name) {
  return kv_circuit::build_circuit(design_of(folder, name), builtin());
}

}  // namespace kv_firmware::fixture
