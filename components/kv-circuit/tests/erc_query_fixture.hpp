// A rule-check context over a small design of test-library parts, for the
// tests of the shared queries.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "kv-circuit/erc/context.hpp"
#include "power_fixture.hpp"

namespace kv_circuit::testing {

inline std::string design_part(const std::string& id, const std::string& p,
                               const std::string& value = "", bool dnp = false,
                               const std::string& package = "") {
  std::string s = R"({"id":")" + id + R"(","part":")" + p + "\"";
  if (!value.empty()) s += R"(,"value":")" + value + "\"";
  if (!package.empty()) s += R"(,"package":")" + package + "\"";
  if (dnp) s += R"(,"dnp":true)";
  return s + "}";
}

inline std::string design_net(const std::string& name, const std::string& pins) {
  return R"({"name":")" + name + R"(","pins":[)" + pins + "]}";
}

inline std::string design_text(const std::vector<std::string>& parts,
                               const std::vector<std::string>& nets) {
  std::string s = R"({"version":1,"title":"t","parts":[)";
  for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? "," : "") + parts[i];
  s += R"(],"nets":[)";
  for (std::size_t i = 0; i < nets.size(); ++i) s += (i ? "," : "") + nets[i];
  return s + "]}";
}

struct QueryCtx {
  Built b;
  std::vector<MuxAssignment> assignments;
  std::vector<kv_model::Part> parts;
  std::vector<ComponentSourcing> sourcing;
  std::set<std::string> ids;
  ErcContext ctx{b.ex, b.netlist, b.power, assignments, parts, sourcing, ids};
  explicit QueryCtx(const std::string& text, const kv_library::Library& lib = power_library())
      : b(text, lib) {}
};

}  // namespace kv_circuit::testing
