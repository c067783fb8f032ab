// Designs written as a user would, built into circuits over the built-in
// library and prepared: each netlist matches its golden and ngspice takes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "kv-sim/netlist.hpp"
#include "ngspice_check.hpp"

namespace {

const kv_library::Library& prepare_designs_library() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct DesignCase {
  const char* name;
  const char* design;
  const char* setup;
};

const std::vector<DesignCase>& cases() {
  static const std::vector<DesignCase> all = {
      {"rc_filter", R"({"version": 1, "title": "RC filter",
        "parts": [{"id": "r1", "part": "resistor", "value": "1k"},
                  {"id": "c1", "part": "capacitor", "value": "1u"}],
        "nets": [{"name": "VIN", "pins": ["r1.1"]},
                 {"name": "VOUT", "pins": ["r1.2", "c1.1"]},
                 {"name": "GND", "pins": ["c1.2"]}]})",
       R"({"sources": [{"net": "VIN", "wave": {"kind": "step", "to": 3.3, "at": 1e-3}}],
           "probes": [{"kind": "voltage", "net": "VOUT"}],
           "analyses": [{"kind": "op"}, {"kind": "tran"}]})"},
      {"ldo_3v3", R"({"version": 1, "title": "3.3 V from 5 V",
        "blocks": [{"id": "ldo", "block": "ldo-3v3"}],
        "parts": [{"id": "j1", "part": "terminal-block-2p-5.08", "name": "5 V in"}],
        "nets": [{"name": "+5V", "pins": ["j1#1", "ldo.VIN"]},
                 {"name": "+3V3", "pins": ["ldo.VOUT"]},
                 {"name": "GND", "pins": ["j1#2", "ldo.GND"]}]})",
       R"({"loads": [{"kind": "resistor", "net": "+3V3", "ohms": 33}],
           "analyses": [{"kind": "op"}]})"},
      {"status_led", R"({"version": 1, "title": "Power LED",
        "blocks": [{"id": "led", "block": "status-led", "params": {"color": "red"}}],
        "nets": [{"name": "+3V3", "pins": ["led.IN"]},
                 {"name": "GND", "pins": ["led.GND"]}]})",
       R"({"analyses": [{"kind": "op"}]})"},
      {"opamp_buffer", R"({"version": 1, "title": "Buffer",
        "parts": [{"id": "u1", "part": "mcp6002"},
                  {"id": "r1", "part": "resistor", "value": "10k"}],
        "nets": [{"name": "VIN", "pins": ["u1.+INA"]},
                 {"name": "OUT", "pins": ["u1.OUTA", "u1.-INA", "r1.1"]},
                 {"name": "+5V", "pins": ["u1.V+"]},
                 {"name": "GND", "pins": ["u1.V-", "r1.2"]}]})",
       R"({"sources": [{"net": "VIN", "ac": 1,
                        "wave": {"kind": "sine", "offset": 2.5, "amplitude": 1, "frequency": 1000}}],
           "analyses": [{"kind": "ac"}, {"kind": "tran"}]})"},
      {"low_side_switch", R"({"version": 1, "title": "Low-side switch",
        "parts": [{"id": "q1", "part": "ao3400a"},
                  {"id": "r1", "part": "resistor", "value": "100"}],
        "nets": [{"name": "+12V", "pins": ["r1.1"]},
                 {"name": "DRAIN", "pins": ["r1.2", "q1.D"]},
                 {"name": "GATE", "pins": ["q1.G"]},
                 {"name": "GND", "pins": ["q1.S"]}]})",
       R"({"sources": [{"net": "GATE", "resistance": 10,
                        "wave": {"kind": "pulse", "high": 3.3, "width": 5e-4, "period": 1e-3}}],
           "analyses": [{"kind": "tran", "stop": 2e-3}], "temperature": 85})"},
      {"crystal", R"({"version": 1, "title": "Crystal",
        "parts": [{"id": "y1", "part": "crystal", "value": "16MHz"},
                  {"id": "c1", "part": "capacitor", "value": "18p"},
                  {"id": "c2", "part": "capacitor", "value": "18p"},
                  {"id": "r1", "part": "resistor", "value": "1M"}],
        "nets": [{"name": "XIN", "pins": ["y1.1", "c1.1", "r1.1"]},
                 {"name": "XOUT", "pins": ["y1.2", "c2.1", "r1.2"]},
                 {"name": "GND", "pins": ["c1.2", "c2.2"]}]})",
       R"({})"},
      {"ferrite_rail", R"({"version": 1, "title": "Filtered rail",
        "parts": [{"id": "fb1", "part": "ferrite", "value": "600"},
                  {"id": "c1", "part": "capacitor", "value": "100n"},
                  {"id": "c2", "part": "capacitor", "value": "10u"},
                  {"id": "j1", "part": "terminal-block-2p-5.08", "name": "3.3 V in"}],
        "nets": [{"name": "+3V3", "pins": ["j1#1", "fb1.1"]},
                 {"name": "+3V3A", "pins": ["fb1.2", "c1.1", "c2.1"]},
                 {"name": "GND", "pins": ["j1#2", "c1.2", "c2.2"]}]})",
       R"({"parts": {"C2": {"resistance": 0.05}},
           "loads": [{"kind": "current", "net": "+3V3A",
                      "wave": {"kind": "step", "to": 0.1, "at": 1e-4}}],
           "analyses": [{"kind": "tran"}]})"},
  };
  return all;
}

kv_circuit::Circuit circuit_of(const char* text) {
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value.has_value());
  auto design = kv_model::read_design(*value);
  EXPECT_TRUE(design.has_value());
  return kv_circuit::build_circuit(*design, prepare_designs_library());
}

std::expected<kv_sim::PreparedSimulation, kv_sim::SimError> prepare(const DesignCase& c) {
  auto setup = kv_sim::read_setup(c.setup);
  EXPECT_TRUE(setup.has_value()) << c.name;
  return kv_sim::prepare_simulation(circuit_of(c.design), prepare_designs_library(),
                                    setup ? *setup : kv_sim::Setup{});
}

// Element and control lines only: the comments name each component's path,
// which a built design and a hand-made circuit record spell differently.
std::string cards(const std::string& netlist) {
  std::istringstream in(netlist);
  std::string out;
  std::getline(in, out);  // title
  out.clear();
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("*")) out += line + "\n";
  }
  return out;
}

std::string golden_path(const char* name) {
  return std::string(KV_TEST_DATA_DIR) + "/designs/" + name + ".cir";
}

TEST(PrepareDesigns, GoldenNetlists) {
  for (const auto& c : cases()) {
    const auto p = prepare(c);
    ASSERT_TRUE(p.has_value()) << c.name << ": " << kv_sim::sim_error_text(p.error());
    if (std::getenv("KV_SIM_UPDATE_GOLDENS"))
      std::ofstream(golden_path(c.name), std::ios::binary) << p->text;
    EXPECT_EQ(p->text, read_text(golden_path(c.name))) << c.name;
  }
}

TEST(PrepareDesigns, NgspiceTakesEveryDesignNetlist) {
  if (!kv_sim_test::have_ngspice()) GTEST_SKIP() << "ngspice is not installed";
  for (const auto& c : cases()) {
    const auto p = prepare(c);
    ASSERT_TRUE(p.has_value()) << c.name;
    const auto run = kv_sim_test::run_ngspice(p->text, std::string("design-") + c.name);
    EXPECT_TRUE(run.accepted()) << c.name << " exit " << run.exit_code << "\n" << run.log;
  }
}

// Where the design is the same circuit as a hand-made record, the two give the
// same elements and analyses.
TEST(PrepareDesigns, SameCardsAsTheHandMadeCircuit) {
  for (const char* name : {"rc_filter", "crystal"}) {
    const auto it = std::find_if(cases().begin(), cases().end(),
                                 [&](const DesignCase& c) { return std::string(c.name) == name; });
    ASSERT_NE(it, cases().end());
    const auto p = prepare(*it);
    ASSERT_TRUE(p.has_value()) << name;
    const std::string hand = read_text(std::string(KV_TEST_DATA_DIR) + "/" + name + ".cir");
    ASSERT_FALSE(cards(hand).empty()) << name;
    EXPECT_EQ(cards(p->text), cards(hand)) << name;
  }
}

}  // namespace
