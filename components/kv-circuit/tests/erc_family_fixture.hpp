// Small designs for the rule-check families: a library of test parts written
// here plus the built-in interfaces and generic passives, a design built to
// its rule-check context, and findings as table rows.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "kv-circuit/erc/context.hpp"
#include "kv-json/sink.hpp"
#include "power_fixture.hpp"

namespace kv_circuit::testing {

inline std::filesystem::path builtin_data() {
  return data_dir() / ".." / ".." / ".." / "kv-library" / "data";
}

// The built-in interfaces, resistor, capacitor, TVS diodes and solder jumper,
// and the test's own part documents.
inline kv_library::Library family_library(
    const std::vector<std::pair<std::string, std::string>>& parts) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* i : {"i2c", "spi", "uart", "can-bus", "can-logic", "rs485", "power", "ground"}) {
    files.emplace_back(std::string("interfaces/") + i + ".json",
                       read_text(builtin_data() / "interfaces" / (std::string(i) + ".json")));
  }
  for (const char* p : {"resistor", "capacitor", "diode-tvs", "solder-jumper-2"}) {
    files.emplace_back(std::string("parts/") + p + ".json",
                       read_text(builtin_data() / "parts" / (std::string(p) + ".json")));
  }
  for (const auto& [id, text] : parts) files.emplace_back("parts/" + id + ".json", text);
  return kv_circuit::testing::library_from_files(files);
}

inline std::string dpart(const std::string& id, const std::string& p, const std::string& value = "",
                         bool dnp = false, const std::string& package = "") {
  std::string s = R"({"id":")" + id + R"(","part":")" + p + "\"";
  if (!value.empty()) s += R"(,"value":")" + value + "\"";
  if (!package.empty()) s += R"(,"package":")" + package + "\"";
  if (dnp) s += R"(,"dnp":true)";
  return s + "}";
}

inline std::string dnet(const std::string& name, const std::string& pins) {
  return R"({"name":")" + name + R"(","pins":[)" + pins + "]}";
}

inline std::string design(const std::vector<std::string>& parts,
                          const std::vector<std::string>& nets, const std::string& extra = "") {
  std::string s = R"({"version":1,"title":"t","parts":[)";
  for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? "," : "") + parts[i];
  s += R"(],"nets":[)";
  for (std::size_t i = 0; i < nets.size(); ++i) s += (i ? "," : "") + nets[i];
  return s + "]" + (extra.empty() ? "" : "," + extra) + "}";
}

struct FamilyCase {
  Built b;
  std::vector<MuxAssignment> assignments;
  std::vector<ComponentSourcing> sourcing;
  std::set<std::string> ids;
  ErcContext ctx{b.ex, b.netlist, b.power, assignments, b.design.parts, sourcing, ids};
  FamilyCase(const std::string& text, const kv_library::Library& lib) : b(text, lib) {
    for (const kv_model::Part& p : b.design.parts) ids.insert(p.id);
  }
};

// "id | severity | message | fix", the fix as "prompt: ..." or
// "label => {compact change record}".
inline std::string row(const Finding& f) {
  std::string s = f.id + " | " + std::string(severity_name(f.severity)) + " | " + f.message;
  if (f.fix) {
    if (const auto* p = std::get_if<PromptFix>(&*f.fix)) {
      s += " | prompt: " + p->prompt;
    } else {
      const auto& c = std::get<ChangesFix>(*f.fix);
      s += " | " + c.label + " => " + kv_json::to_compact(kv_json::Value(c.changes));
    }
  }
  return s;
}

inline std::vector<std::string> rows(const Findings& findings) {
  std::vector<std::string> out;
  for (const Finding& f : findings.list()) out.push_back(row(f));
  return out;
}

inline std::string places(const Finding& f) {
  std::string s;
  for (const Place& p : f.places) {
    if (!s.empty()) s += "; ";
    s += p.part.value_or("-") + "," + p.pin.value_or("-") + "," + p.net.value_or("-");
  }
  return s;
}

}  // namespace kv_circuit::testing
