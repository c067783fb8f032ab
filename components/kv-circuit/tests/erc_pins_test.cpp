// The pin family: the type matrix and its reasons, and its findings on small
// designs around a part with one pin of every type.
#include "kv-circuit/erc/pins.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "erc_fixture.hpp"

namespace {

using kv_circuit::testing::design_variant;
using kv_circuit::testing::erc_design_text;
using kv_circuit::testing::erc_rows;
using kv_circuit::testing::FindingRow;
using kv_library::ElectricalType;

std::string zoo(int n, const std::string& nets) {
  std::string parts;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) parts += ",";
    parts += R"({"id":"u)" + std::to_string(i) + R"(","part":"erc-pin-zoo"})";
  }
  return R"({"version":1,"title":"t","parts":[)" + parts + R"(],"nets":[)" + nets + "]}";
}

TEST(ErcPins, Dump) {
  const char* cases[][2] = {
      {"1", R"({"name":"GND","pins":["u1#12"]},{"name":"AGND","pins":["u1#13"]})"},
      {"2", R"({"name":"GND","pins":["u1#12","u1#13"]},{"name":"+3V3","pins":["u2.GND"]})"},
  };
  for (auto& c : cases) {
    std::cout << "----\n";
    for (const FindingRow& r : erc_rows(zoo(std::stoi(c[0]), c[1]), "")) std::cout << r << "\n";
  }
}

}  // namespace
