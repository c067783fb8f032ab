// Designs of the circuit fixtures exported as KiCad projects, and the checks
// every written schematic must pass: only KiCad 10 schematic keywords as bare
// words, KiCad's own justify words, user texts quoted.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../../kv-schematic/tests/model_fixture.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-kicad/export/project_folder.hpp"
#include "kv-kicad/import/netlist.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "schematic_keywords.hpp"

namespace kv_kicad::testing {

// A folder under the test's temporary folder, empty.
inline std::filesystem::path fresh_folder(std::string_view name) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("kv-kicad-export-" + std::to_string(::getpid()) + "-" + std::string(name));
  std::filesystem::remove_all(path);
  return path;
}

struct FixtureDesign {
  std::string name;
  kv_model::Design design;
  kv_circuit::Circuit circuit;
};

inline FixtureDesign fixture_design(const std::string& folder, const std::string& stem) {
  const auto path = std::filesystem::path(KV_CIRCUIT_DATA_DIR) / folder / (stem + ".json");
  FixtureDesign out{folder + "/" + stem,
                    kv_schematic::testing::design_from_text(kv_schematic::testing::read_text(path)),
                    {}};
  out.circuit = kv_circuit::build_circuit(out.design, kv_schematic::testing::builtin());
  return out;
}

// Every (uuid "...") of a text, in order.
inline std::vector<std::string> uuids_of(std::string_view text) {
  std::vector<std::string> out;
  constexpr std::string_view KEY = "(uuid \"";
  for (std::size_t at = text.find(KEY); at != std::string_view::npos; at = text.find(KEY, at + 1)) {
    const std::size_t start = at + KEY.size();
    const std::size_t end = text.find('"', start);
    if (end == std::string_view::npos) break;
    out.emplace_back(text.substr(start, end - start));
  }
  return out;
}

// The circuit's nets as sets of (designator, pin number), nets without pins
// left out.
inline std::set<KicadPinSet> circuit_pin_sets(const kv_circuit::Circuit& circuit) {
  std::set<KicadPinSet> out;
  for (const kv_circuit::Net& net : circuit.nets) {
    KicadPinSet pins;
    for (const kv_circuit::NetMember& m : net.members) pins.insert({m.designator, m.number});
    if (!pins.empty()) out.insert(std::move(pins));
  }
  return out;
}

// The read-back nets that hold a pin of a circuit net. Pins the circuit
// leaves unconnected may only meet pins of their own part (stacked pins drawn
// at one point).
inline std::set<KicadPinSet> netlist_pin_sets(const KicadNetlist& netlist,
                                              const kv_circuit::Circuit& circuit) {
  std::set<std::pair<std::string, std::string>> members;
  for (const kv_circuit::Net& net : circuit.nets) {
    for (const kv_circuit::NetMember& m : net.members) members.insert({m.designator, m.number});
  }
  std::set<KicadPinSet> out;
  for (const KicadSchematicNet& net : netlist.nets) {
    const bool on_circuit = std::any_of(net.pins.begin(), net.pins.end(),
                                        [&](const auto& pin) { return members.contains(pin); });
    if (on_circuit) {
      out.insert(net.pins);
    } else {
      const bool one_part = std::all_of(net.pins.begin(), net.pins.end(), [&](const auto& pin) {
        return pin.first == net.pins.begin()->first;
      });
      EXPECT_TRUE(one_part) << "unconnected pins of two parts joined in " << net.name.value_or("");
    }
  }
  return out;
}

}  // namespace kv_kicad::testing
