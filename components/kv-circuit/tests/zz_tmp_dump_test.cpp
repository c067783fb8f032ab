#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include "circuit_fixture.hpp"
#include "circuit_heavy_design.hpp"
#include "kv-circuit/circuit.hpp"
TEST(TmpDump, Ids) {
  const kv_model::Design design = circuit_heavy_design::design(20);
  const kv_circuit::Circuit c = kv_circuit::build_circuit(design, kv_circuit::testing::builtin());
  std::map<std::string, int> n;
  for (const auto& f : c.findings) {
    std::string id = f.id;
    auto k = id.find(".n");
    if (k != std::string::npos) id = id.substr(0, k);
    n[id + " " + std::to_string(static_cast<int>(f.severity))]++;
  }
  for (auto& [k, v] : n) std::cout << v << " " << k << "\n";
  for (const auto& f : c.findings)
    if (f.severity == kv_circuit::Severity::error || f.id.starts_with("erc.can")) std::cout << "MSG " << f.id << " " << f.message << "\n";
}
