#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kv-library/library.hpp"
#include "kv-sim/netlist.hpp"
#include "ngspice_check.hpp"

namespace {

using namespace kv_sim;
using kv_circuit::Circuit;
using kv_circuit::NetKind;
using PrepareSimSetup = kv_sim::Setup;

const kv_library::Library& prepare_library() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

struct Builder {
  Circuit c;
  Builder& net(std::string name, NetKind kind = NetKind::signal, std::optional<double> v = {}) {
    kv_circuit::Net n;
    n.name = std::move(name);
    n.kind = kind;
    n.voltage = v;
    c.nets.push_back(std::move(n));
    return *this;
  }
  // pins: number=net pairs; an empty net leaves the pin unconnected.
  Builder& part(std::string designator, std::string id, std::optional<std::string> value,
                std::vector<std::pair<std::string, std::string>> pins, std::string path = "") {
    kv_circuit::Component comp;
    comp.designator = designator;
    comp.path = path.empty() ? "p_" + designator : path;
    comp.part = std::move(id);
    comp.value = std::move(value);
    const auto* lib = prepare_library().part(comp.part);
    for (auto& [number, net] : pins) {
      kv_circuit::ComponentPin p;
      p.number = number;
      p.name = number;
      if (lib) {
        for (const auto& lp : lib->part.pins) {
          if (lp.number == number) p.name = lp.name;
        }
      }
      if (!net.empty()) {
        p.net = net;
        for (auto& n : c.nets) {
          if (n.name == net)
            n.members.push_back({designator + "." + number, comp.path, designator, number, p.name});
        }
      }
      comp.pins.push_back(std::move(p));
    }
    c.components.push_back(std::move(comp));
    return *this;
  }
};

PrepareSimSetup setup_from(std::string_view json) {
  auto s = read_setup(json);
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().text());
  return s ? *s : PrepareSimSetup{};
}

std::string prepare_read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares with the golden netlist in tests/data; KV_SIM_UPDATE_GOLDENS=1 rewrites it.
void expect_golden(const std::string& name, const std::string& text) {
  const std::string path = std::string(KV_TEST_DATA_DIR) + "/" + name + ".cir";
  if (std::getenv("KV_SIM_UPDATE_GOLDENS")) std::ofstream(path, std::ios::binary) << text;
  EXPECT_EQ(text, prepare_read_text(path)) << name;
}

struct PrepareFixture {
  const char* name;
  Circuit circuit;
  const char* setup;
};

std::vector<PrepareFixture> fixtures() {
  std::vector<PrepareFixture> out;
  {
    Builder b;
    b.net("VIN").net("VOUT").net("GND", NetKind::ground);
    b.part("R1", "resistor", "1k", {{"1", "VIN"}, {"2", "VOUT"}});
    b.part("C1", "capacitor", "1u", {{"1", "VOUT"}, {"2", "GND"}});
    out.push_back({"rc_filter", b.c,
                   R"({"sources": [{"net": "VIN", "wave": {"kind": "step", "to": 3.3, "at": 1e-3}}],
                       "probes": [{"kind": "voltage", "net": "VOUT"}],
                       "analyses": [{"kind": "op"}, {"kind": "tran"}]})"});
  }
  {
    Builder b;
    b.net("3V3", NetKind::power, 3.3).net("LED_A").net("GND", NetKind::ground);
    b.part("R1", "resistor", "330", {{"1", "3V3"}, {"2", "LED_A"}});
    b.part("D1", "led", "green", {{"1", "GND"}, {"2", "LED_A"}});
    b.part("D2", "led", std::nullopt, {{"1", "GND"}, {"2", ""}});
    out.push_back({"status_led", b.c, R"({"probes": [{"kind": "current", "pin": "D1.A"}]})"});
  }
  {
    Builder b;
    b.net("VIN", NetKind::power, 5.0).net("3V3", NetKind::power, 3.3).net("GND", NetKind::ground);
    b.part("U1", "ams1117-3.3", std::nullopt, {{"1", "GND"}, {"2", "3V3"}, {"3", "VIN"}});
    b.part("C1", "capacitor", "10u", {{"1", "3V3"}, {"2", "GND"}});
    b.part("C2", "capacitor", "10u", {{"1", "VIN"}, {"2", "GND"}});
    kv_circuit::Regulator reg;
    reg.part = "p_U1";
    reg.output = "3V3";
    reg.vout = 3.3;
    b.c.regulators.push_back(reg);
    kv_circuit::Rail rail;
    rail.net = "VIN";
    rail.supply.kind = kv_circuit::RailSupply::Kind::connector;
    rail.supply.pin = "J1.1";
    b.c.rails.push_back(rail);
    out.push_back({"ldo_3v3", b.c,
                   R"({"loads": [{"kind": "resistor", "net": "3V3", "ohms": 33}],
                       "analyses": [{"kind": "op"},
                                    {"kind": "dc", "sweep": {"kind": "source", "net": "VIN"},
                                     "start": 0, "stop": 5, "step": 0.1}]})"});
  }
  {
    Builder b;
    b.net("VIN").net("OUT").net("5V", NetKind::power, 5.0).net("GND", NetKind::ground);
    b.part("U1", "mcp6002", std::nullopt,
           {{"1", "OUT"},
            {"2", "OUT"},
            {"3", "VIN"},
            {"4", "GND"},
            {"5", ""},
            {"6", ""},
            {"7", ""},
            {"8", "5V"}});
    b.part("R1", "resistor", "10k", {{"1", "OUT"}, {"2", "GND"}});
    out.push_back({"opamp_buffer", b.c,
                   R"({"sources": [{"net": "VIN", "ac": 1,
                                    "wave": {"kind": "sine", "offset": 2.5, "amplitude": 1, "frequency": 1000}}],
                       "analyses": [{"kind": "ac"}, {"kind": "tran"}]})"});
  }
  {
    Builder b;
    b.net("12V", NetKind::power, 12.0).net("DRAIN").net("GATE").net("GND", NetKind::ground);
    b.part("R1", "resistor", "100", {{"1", "12V"}, {"2", "DRAIN"}});
    b.part("Q1", "ao3400a", std::nullopt, {{"1", "GATE"}, {"2", "GND"}, {"3", "DRAIN"}});
    out.push_back({"low_side_switch", b.c,
                   R"({"sources": [{"net": "GATE", "resistance": 10,
                                    "wave": {"kind": "pulse", "high": 3.3, "width": 5e-4, "period": 1e-3}}],
                       "analyses": [{"kind": "tran", "stop": 2e-3}], "temperature": 85})"});
  }
  {
    Builder b;
    b.net("XIN").net("XOUT").net("GND", NetKind::ground);
    b.part("Y1", "crystal", "16MHz", {{"1", "XIN"}, {"2", "XOUT"}});
    b.part("C1", "capacitor", "18p", {{"1", "XIN"}, {"2", "GND"}});
    b.part("C2", "capacitor", "18p", {{"1", "XOUT"}, {"2", "GND"}});
    b.part("R1", "resistor", "1M", {{"1", "XIN"}, {"2", "XOUT"}});
    out.push_back({"crystal", b.c, R"({})"});
  }
  {
    Builder b;
    b.net("3V3", NetKind::power, 3.3).net("3V3A", NetKind::power).net("GND", NetKind::ground);
    b.part("FB1", "ferrite", "600", {{"1", "3V3"}, {"2", "3V3A"}});
    b.part("C1", "capacitor", "100n", {{"1", "3V3A"}, {"2", "GND"}});
    b.part("C2", "capacitor", "10u", {{"1", "3V3A"}, {"2", "GND"}});
    out.push_back({"ferrite_rail", b.c,
                   R"({"parts": {"C2": {"resistance": 0.05}},
                       "loads": [{"kind": "current", "net": "3V3A",
                                  "wave": {"kind": "step", "to": 0.1, "at": 1e-4}}],
                       "analyses": [{"kind": "tran"}]})"});
  }
  return out;
}

TEST(PrepareSimulation, GoldenNetlists) {
  for (const auto& f : fixtures()) {
    const PrepareSimSetup setup = setup_from(f.setup);
    const auto p = prepare_simulation(f.circuit, prepare_library(), setup);
    ASSERT_TRUE(p.has_value()) << f.name << ": " << sim_error_text(p.error());
    expect_golden(f.name, p->text);
    // The netlist is plain ASCII, each line a comment, an element or a control line.
    for (char ch : p->text) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << f.name;
  }
}

TEST(PrepareSimulation, NgspiceTakesEveryGoldenNetlist) {
  if (!kv_sim_test::have_ngspice()) GTEST_SKIP() << "ngspice is not installed";
  for (const auto& f : fixtures()) {
    const std::string text = prepare_read_text(std::string(KV_TEST_DATA_DIR) + "/" + f.name + ".cir");
    ASSERT_FALSE(text.empty()) << f.name;
    const auto run = kv_sim_test::run_ngspice(text, f.name);
    EXPECT_TRUE(run.accepted()) << f.name << "\n" << run.log;
  }
}

TEST(PrepareSimulation, SameBytesWhateverTheComponentOrder) {
  std::mt19937 rng(7);
  for (auto& f : fixtures()) {
    const PrepareSimSetup setup = setup_from(f.setup);
    const auto first = prepare_simulation(f.circuit, prepare_library(), setup);
    ASSERT_TRUE(first.has_value());
    const auto again = prepare_simulation(f.circuit, prepare_library(), setup);
    EXPECT_EQ(first->text, again->text);
    std::shuffle(f.circuit.components.begin(), f.circuit.components.end(), rng);
    const auto shuffled = prepare_simulation(f.circuit, prepare_library(), setup);
    ASSERT_TRUE(shuffled.has_value());
    EXPECT_EQ(first->text, shuffled->text) << f.name;
  }
}

std::string failure(const Circuit& c, std::string_view setup) {
  const PrepareSimSetup s = setup_from(setup);
  const auto p = prepare_simulation(c, prepare_library(), s);
  EXPECT_FALSE(p.has_value()) << setup;
  return p ? std::string() : sim_error_text(p.error());
}

Circuit small() {
  Builder b;
  b.net("VIN").net("VOUT").net("GND", NetKind::ground).net("AGND", NetKind::ground);
  b.part("R10", "resistor", "1k", {{"1", "VIN"}, {"2", "VOUT"}});
  b.part("R2", "resistor", "1k", {{"1", "VOUT"}, {"2", "GND"}});
  b.part("R1", "resistor", "1k", {{"1", "VOUT"}, {"2", "AGND"}});
  b.c.components[0].block = "filter";
  b.c.components[1].block = "filter/inner";
  b.c.components[2].block = "filter2";
  b.c.blocks.push_back({});
  b.c.blocks.back().path = "filter";
  b.c.blocks.push_back({});
  b.c.blocks.back().path = "filter2";
  return b.c;
}

TEST(PrepareSimulation, SetupMessages) {
  const Circuit c = small();
  const std::string no_part =
      "There's no part `X1` in the circuit: give a part's path (`r_led`) or designator (`R1`).";
  struct Case {
    const char* setup;
    std::string message;
  };
  const Case cases[] = {
      {R"({"scope": {"kind": "block", "path": "filt"}})",
       "There's no block `filt` in the circuit, whose blocks are filter, filter2."},
      {R"({"scope": {"kind": "net", "net": "VX"}})",
       "There's no net `VX` in the circuit, whose nets include VIN, VOUT, GND, AGND."},
      {R"({"scope": {"kind": "parts", "parts": ["R1", "X1"]}})", no_part},
      {R"({"parts": {"X1": {}}})", no_part},
      {R"({"scope": {"kind": "block", "path": "filter2"}, "parts": {"R2": {}}})",
       "`R2` has settings but isn't part of what's simulated."},
      {R"({"scope": {"kind": "parts", "parts": ["R10"]}})",
       "Nothing in what's simulated connects to ground (a GND net): SPICE measures every voltage "
       "from ground, so connect one."},
      {R"({"probes": [{"kind": "voltage", "net": "GND"}], "parts": {"R1": {"position": 2}}})",
       "`GND` is ground, 0 V by definition: probe another net."},
      {R"({"parts": {"R1": {"position": 0.5}}})",
       "`position` sets a potentiometer's wiper; R1 isn't one."},
      {R"({"parts": {"R2": {"closed": true}}})",
       "`closed` and `contacts` are for switches and jumpers; R2 isn't one."},
      {R"({"parts": {"R2": {"model": "diode-1n4148"}}})",
       "`model` chooses another diode, LED, transistor or op-amp model; R2 isn't one."},
      {R"({"parts": {"R1": {"exclude": true}, "R2": {"exclude": true}, "R10": {"exclude": true}}})",
       "None of the parts in what's simulated has a model: R1 (left out by its settings); R2 (left "
       "out by its settings); R10 (left out by its settings)."},
      {R"({"probes": [{"kind": "current", "pin": "R1"}]})",
       "`R1` isn't a pin: write a part and a pin, like `r_led.1` or `Q1.C`."},
      {R"({"scope": {"kind": "block", "path": "filter"}, "probes": [{"kind": "current", "pin": "R1.1"}]})",
       "`R1` isn't part of what's simulated, so its current can't be measured."},
      {R"({"sources": [{"net": "VIN", "wave": {"kind": "dc", "value": 1}},
                       {"net": "R10.1", "wave": {"kind": "dc", "value": 2}}]})",
       "Two sources drive `VIN`: give each net one."},
      {R"({"sources": [{"net": "VIN", "ac": 0, "wave": {"kind": "dc", "value": 1}}]})",
       "The AC magnitude of the source on `VIN` must be a number other than 0."},
      {R"({"sources": [{"net": "VIN", "resistance": 0, "wave": {"kind": "dc", "value": 1}}]})",
       "`resistance` must be above 0."},
      {R"({"sources": [{"net": "VIN", "kind": "current", "resistance": 1, "wave": {"kind": "dc", "value": 1}}]})",
       "The current source on `VIN` can't have a series `resistance`."},
      {R"({"loads": [{"kind": "resistor", "net": "GND", "ohms": 1}]})",
       "The load on `GND` connects it to itself."},
      {R"({"loads": [{"kind": "resistor", "net": "VOUT", "ohms": 0}]})", "`ohms` must be above 0."},
      {R"({"analyses": []})", "Choose at least one analysis: op, tran, ac or dc."},
  };
  for (const auto& k : cases) EXPECT_EQ(failure(c, k.setup), k.message) << k.setup;
  Circuit empty;
  EXPECT_EQ(failure(empty, "{}"), "There are no parts to simulate in that scope.");
}

TEST(PrepareSimulation, ScopesOrderAndNotes) {
  const Circuit c = small();
  const auto prepared = [&](std::string_view setup) {
    const PrepareSimSetup s = setup_from(setup);
    auto p = prepare_simulation(c, prepare_library(), s);
    EXPECT_TRUE(p.has_value()) << setup << (p ? "" : sim_error_text(p.error()));
    return p ? *p : PreparedSimulation{};
  };
  const auto whole = prepared("{}");
  ASSERT_EQ(whole.parts.size(), 3u);
  EXPECT_EQ(whole.parts[0].designator, "R1");
  EXPECT_EQ(whole.parts[1].designator, "R2");
  EXPECT_EQ(whole.parts[2].designator, "R10");
  EXPECT_EQ(
      whole.notes,
      std::vector<std::string>{
          "The ground nets AGND, GND are one node (0): SPICE measures every voltage from ground."});
  EXPECT_TRUE(whole.text.starts_with("Korvane simulation of the whole circuit\n"));
  // A block scope takes nested blocks, not a block whose path merely starts alike.
  const auto block = prepared(R"({"scope": {"kind": "block", "path": "filter"}})");
  ASSERT_EQ(block.parts.size(), 2u);
  EXPECT_EQ(block.parts[0].designator, "R2");
  EXPECT_EQ(block.title, "Korvane simulation of block filter");
  EXPECT_EQ(block.notes,
            std::vector<std::string>{"`VOUT` also connects to R1.1, outside what's simulated."});
  const auto listed = prepared(R"({"scope": {"kind": "parts", "parts": ["R2", "p_R2", "R10"]}})");
  EXPECT_EQ(listed.title, "Korvane simulation of parts R2, R10");
  EXPECT_EQ(listed.parts.size(), 2u);
  // The named net starts the walk whatever its kind; from there only signal nets
  // carry it (R2's VOUT), never another ground or power net (R1's AGND).
  const auto around = prepared(R"({"scope": {"kind": "net", "net": "GND"}})");
  ASSERT_EQ(around.parts.size(), 1u);
  EXPECT_EQ(around.parts[0].designator, "R2");
  const auto further = prepared(R"({"scope": {"kind": "net", "net": "GND", "depth": 5}})");
  EXPECT_EQ(further.parts.size(), 3u);
  EXPECT_EQ(further.title, "Korvane simulation of the parts around net GND (depth 5)");
  // Depth 0 walks as depth 1 does: R10 alone, which reaches no ground.
  EXPECT_EQ(failure(c, R"({"scope": {"kind": "net", "net": "VIN", "depth": 0}})"),
            failure(c, R"({"scope": {"kind": "net", "net": "VIN"}})"));
  const auto depth2 = prepared(R"({"scope": {"kind": "net", "net": "VIN", "depth": 2}})");
  EXPECT_EQ(depth2.parts.size(), 3u);
  // The temperature note; the .temp line is written all the same.
  const auto hot = prepared(R"({"temperature": 2000})");
  EXPECT_NE(hot.text.find("\n.temp 2k\n"), std::string::npos);
  EXPECT_EQ(hot.notes.back(),
            "2k \xC2\xB0"
            "C is outside what the models were made for.");
  // Without saves: nodes with 0 (0, vin, vout) + V elements + 6 X - 1.
  EXPECT_EQ(whole.vector_count, 2u);
  EXPECT_EQ(node_label(whole, "VOUT"), "VOUT");
}

TEST(PrepareSimulation, UndrivenConnectorPins) {
  Builder b;
  b.net("SIG").net("DRIVEN").net("GND", NetKind::ground).net("5V", NetKind::power, 5.0);
  b.part("J1", "header-1x5-2.54", std::nullopt,
         {{"1", "SIG"}, {"2", "DRIVEN"}, {"3", "GND"}, {"4", "5V"}, {"5", ""}});
  b.part("R1", "resistor", "1k", {{"1", "SIG"}, {"2", "GND"}});
  b.part("J2", "header-1x1-2.54", std::nullopt, {{"1", "SIG"}});
  b.c.components.back().dnp = true;
  // J1 takes its category from the library part; the circuit gives J2 its own.
  b.c.components.back().category = kv_library::Category::connector;
  const PrepareSimSetup s =
      setup_from(R"({"sources": [{"net": "DRIVEN", "wave": {"kind": "dc", "value": 1}}]})");
  const auto p = prepare_simulation(b.c, prepare_library(), s);
  ASSERT_TRUE(p.has_value()) << sim_error_text(p.error());
  EXPECT_EQ(p->undriven, std::vector<std::string>{"J1.1 (SIG)"});
  EXPECT_EQ(p->parts[0].note, "a connector: drive its nets with sources");
}

TEST(PrepareSimulation, RegulatorWithAnOpenEnablePin) {
  Builder b;
  b.net("VIN", NetKind::power, 5.0).net("3V3", NetKind::power, 3.3).net("GND", NetKind::ground);
  b.part("U1", "ap2112k-3.3", std::nullopt,
         {{"1", "VIN"}, {"2", "GND"}, {"3", ""}, {"4", ""}, {"5", "3V3"}});
  b.part("R1", "resistor", "100", {{"1", "3V3"}, {"2", "GND"}});
  const PrepareSimSetup s = setup_from("{}");
  const auto p = prepare_simulation(b.c, prepare_library(), s);
  ASSERT_TRUE(p.has_value()) << sim_error_text(p.error());
  ASSERT_EQ(p->parts[1].designator, "U1");
  EXPECT_EQ(p->parts[1].status, PartStatus::modeled);
  EXPECT_EQ(p->parts[1].note,
            "3.3 V linear regulator: 400 mV dropout, limits at 900 mA (1.5 \xC3\x97 its 600 mA "
            "rating), draws 55 \xC2\xB5"
            "A itself, enabled above 1 V; assumed enable switching at 1 "
            "V (the library gives no levels)");
  EXPECT_EQ(p->notes, std::vector<std::string>{
                          "U1's EN pin isn't connected: it floats near 0 V, which reads as off."});
  EXPECT_NE(p->text.find("\nXU1 vin n3v3 0 u1_3_open kv_reg_u1\n"), std::string::npos) << p->text;
  // The regulated output gets no rail source of its own.
  EXPECT_EQ(p->text.find("VRAIL_n3v3"), std::string::npos);
  if (kv_sim_test::have_ngspice()) {
    EXPECT_TRUE(kv_sim_test::run_ngspice(p->text, "enable").accepted());
  }
}

TEST(PrepareSimulation, NetsBlockWrapsWithoutTrailingCommas) {
  Builder b;
  b.net("GND", NetKind::ground);
  for (int i = 0; i < 40; ++i) {
    const std::string n = "SIGNAL_NET_" + std::to_string(i);
    b.net(n);
    b.part("R" + std::to_string(i + 1), "resistor", "1k", {{"1", n}, {"2", "GND"}});
  }
  const PrepareSimSetup s = setup_from("{}");
  const auto p = prepare_simulation(b.c, prepare_library(), s);
  ASSERT_TRUE(p.has_value());
  std::istringstream lines(p->text);
  std::string line;
  int block = 0;
  for (int i = 0; std::getline(lines, line) && i < 40; ++i) {
    if (line.starts_with("* Nets:") ||
        (block > 0 && line.starts_with("* ") && line.find(" = ") != std::string::npos)) {
      ++block;
      EXPECT_LE(line.size(), 99u) << line;
      EXPECT_FALSE(line.ends_with(",")) << line;
    }
  }
  EXPECT_GT(block, 5);
}

TEST(PrepareSimulation, DesignTextCannotWriteCards) {
  // Net names, designators and paths holding line breaks and control words
  // stay inside comments and names.
  Builder b;
  b.net("A\n.control\nshell rm -rf x\n.endc").net("GND", NetKind::ground);
  b.part("R1", "resistor", "1k", {{"1", "A\n.control\nshell rm -rf x\n.endc"}, {"2", "GND"}},
         "r1\n.end");
  b.part("R2", "resistor", "1k\n.end", {{"1", "GND"}, {"2", "GND"}});
  const PrepareSimSetup s = setup_from("{}");
  const auto p = prepare_simulation(b.c, prepare_library(), s);
  ASSERT_TRUE(p.has_value()) << sim_error_text(p.error());
  std::istringstream lines(p->text);
  int ends = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(line.starts_with(".control") || line.starts_with("shell")) << line;
    ends += line == ".end";
  }
  EXPECT_EQ(ends, 1);
  if (kv_sim_test::have_ngspice()) {
    EXPECT_TRUE(kv_sim_test::run_ngspice(p->text, "hostile").accepted());
  }
}

}  // namespace

#include <unistd.h>

#include <filesystem>

#include "kv-process/process.hpp"
#include "kv-sim/results.hpp"
#include "kv-sim/run.hpp"

namespace {

// Prepared, run in Debian's ngspice and read back: the values hand computation gives.
kv_sim::CollectedPlots run_through_ngspice(const Circuit& circuit, std::string_view setup_json,
                                           const std::string& tag,
                                           const kv_library::Library& lib = prepare_library()) {
  auto prepared = prepare_simulation(circuit, lib, setup_from(setup_json));
  EXPECT_TRUE(prepared.has_value()) << (prepared ? "" : sim_error_text(prepared.error()));
  if (!prepared) return {};
  static kv_process::ProcessLauncher launcher;
  const auto program = kv_process::find_in_path("ngspice");
  EXPECT_TRUE(program.has_value());
  if (!program) return {};
  kv_sim::RunLimits limits;
  limits.folder = std::filesystem::temp_directory_path() /
                  ("kv-sim-e2e-" + tag + "-" + std::to_string(::getpid()));
  auto outcome = kv_sim::run_simulation(launcher, *program, *prepared, limits);
  std::filesystem::remove(limits.folder);  // empty once the run is over
  EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : sim_error_text(outcome.error()));
  if (!outcome) return {};
  return collect_result_plots(*prepared, std::move(*outcome));
}

double value_at(const kv_sim::PlotData& plot, const std::string& trace, double x) {
  for (const auto& t : plot.traces) {
    if (t.name != trace) continue;
    const auto& xs = plot.x->real;
    for (std::size_t i = 1; i < xs.size(); ++i) {
      if (xs[i] >= x) {
        const double f = (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
        return t.real[i - 1] + f * (t.real[i] - t.real[i - 1]);
      }
    }
  }
  ADD_FAILURE() << "no " << trace << " at " << x;
  return NAN;
}

Circuit rc() {
  Builder b;
  b.net("VIN").net("VOUT").net("GND", NetKind::ground);
  b.part("R1", "resistor", "1k", {{"1", "VIN"}, {"2", "VOUT"}});
  b.part("C1", "capacitor", "1u", {{"1", "VOUT"}, {"2", "GND"}});
  return b.c;
}

TEST(NgspiceEndToEnd, RcStepReachesSixtyThreePercentAtTau) {
  if (!kv_sim_test::have_ngspice()) GTEST_SKIP() << "ngspice isn't installed";
  const auto collected = run_through_ngspice(
      rc(),
      R"({"sources": [{"net": "VIN", "wave": {"kind": "step", "to": 1, "at": 0, "rise": 1e-9}}],
          "analyses": [{"kind": "tran", "stop": 10e-3, "step": 1e-6, "maxStep": 1e-6}]})",
      "e2e-rc-step");
  ASSERT_EQ(collected.plots.size(), 1u);
  const auto& plot = collected.plots[0];
  EXPECT_NEAR(value_at(plot, "VOUT", 1e-3), 1 - std::exp(-1.0), 0.005 * 0.632);
  const auto result = read_sim_results(collected.plots, {}, 600);
  for (const auto& t : result.plots[0].traces) {
    if (t.name != "VOUT") continue;
    ASSERT_TRUE(t.measures.rise_time);
    EXPECT_NEAR(*t.measures.rise_time, 1e-3 * std::log(9.0), 0.01 * 2.197e-3);
    EXPECT_LE(t.envelope.x.size(), 600u);
    EXPECT_GT(t.points, 1200u);
  }
}

TEST(NgspiceEndToEnd, RcLowPassCornerAndDivider) {
  if (!kv_sim_test::have_ngspice()) GTEST_SKIP() << "ngspice isn't installed";
  const auto ac = run_through_ngspice(
      rc(),
      R"({"sources": [{"net": "VIN", "wave": {"kind": "dc", "value": 0}, "ac": 1}],
          "analyses": [{"kind": "ac", "start": 1, "stop": 1e5, "pointsPerDecade": 50}]})",
      "e2e-rc-ac");
  const auto result = read_sim_results(ac.plots, {}, 600);
  ASSERT_EQ(result.plots.size(), 1u);
  bool seen = false;
  for (const auto& t : result.plots[0].traces) {
    if (t.name != "VOUT gain") continue;
    seen = true;
    ASSERT_TRUE(t.measures.cutoff_high);
    EXPECT_NEAR(*t.measures.cutoff_high, 159.15, 0.01 * 159.15);
    EXPECT_FALSE(t.measures.cutoff_low);
    // A single pole at 159.15 Hz is -0.0171 dB down at 10 Hz.
    const auto& e = t.envelope;
    const auto at = std::find_if(e.x.begin(), e.x.end(), [](double f) { return f >= 10 - 1e-9; });
    ASSERT_NE(at, e.x.end());
    const double f = *at;
    EXPECT_NEAR(e.max[at - e.x.begin()], -10 * std::log10(1 + (f / 159.1549) * (f / 159.1549)),
                0.001);
  }
  EXPECT_TRUE(seen);

  Builder b;
  b.net("VIN", NetKind::power, 5.0).net("MID").net("GND", NetKind::ground);
  b.part("R1", "resistor", "10k", {{"1", "VIN"}, {"2", "MID"}});
  b.part("R2", "resistor", "4.7k", {{"1", "MID"}, {"2", "GND"}});
  const auto op = run_through_ngspice(
      b.c, R"({"probes": [{"kind": "voltage", "net": "MID"}], "analyses": [{"kind": "op"}]})",
      "e2e-divider");
  const auto values = read_sim_results(op.plots, {}, 600).values;
  bool mid = false;
  for (const auto& v : values) {
    if (v.name != "MID") continue;
    mid = true;
    EXPECT_NEAR(v.value, 1.598639, 1e-6 * 1.598639);
  }
  EXPECT_TRUE(mid);
}

}  // namespace

namespace {

// ngspice writes DC plots last sweep first; each must keep its own sweep's label.
TEST(NgspiceEndToEnd, DcSweepsKeepTheirLabels) {
  if (!kv_sim_test::have_ngspice()) GTEST_SKIP() << "ngspice isn't installed";
  Builder b;
  b.net("VA").net("VB").net("MID").net("GND", NetKind::ground);
  b.part("R1", "resistor", "1k", {{"1", "VA"}, {"2", "MID"}});
  b.part("R2", "resistor", "1k", {{"1", "VB"}, {"2", "MID"}});
  b.part("R3", "resistor", "1k", {{"1", "MID"}, {"2", "GND"}});
  const auto collected =
      run_through_ngspice(b.c,
                          R"({"sources": [{"net": "VA", "wave": {"kind": "dc", "value": 1}},
                      {"net": "VB", "wave": {"kind": "dc", "value": 2}}],
          "analyses": [{"kind": "dc", "sweep": {"kind": "source", "net": "VA"},
                        "start": 0, "stop": 3, "step": 1},
                       {"kind": "dc", "sweep": {"kind": "source", "net": "VB"},
                        "start": 0, "stop": 3, "step": 1},
                       {"kind": "dc", "sweep": {"kind": "temperature"},
                        "start": 0, "stop": 60, "step": 20}]})",
                          "e2e-dc-labels");
  ASSERT_EQ(collected.plots.size(), 3u);
  // MID = (VA + VB) / 3: sweeping VA with VB at 2 ends at 5/3; sweeping VB with VA at 1, 4/3.
  std::map<std::string, double> last_mid;
  for (const auto& plot : collected.plots) {
    for (const auto& t : plot.traces) {
      if (t.name == "MID") last_mid[plot.x_label] = t.real.back();
    }
  }
  ASSERT_EQ(last_mid.size(), 3u);
  EXPECT_NEAR(last_mid["VA source"], 5.0 / 3, 1e-9);
  EXPECT_NEAR(last_mid["VB source"], 4.0 / 3, 1e-9);
  EXPECT_NEAR(last_mid["Temperature"], 1.0, 1e-9);
}

}  // namespace

namespace {

// The AMS1117-3.3 (1.3 V dropout in its library data) with 100 ohms on its output.
TEST(NgspiceEndToEnd, LdoRegulatesThenDropsOut) {
  if (!kv_sim_test::have_ngspice()) GTEST_SKIP() << "ngspice isn't installed";
  const auto all = fixtures();
  const auto ldo = std::find_if(all.begin(), all.end(),
                                [](const PrepareFixture& f) { return f.name == std::string("ldo_3v3"); });
  ASSERT_NE(ldo, all.end());
  const auto collected =
      run_through_ngspice(ldo->circuit,
                          R"({"loads": [{"kind": "resistor", "net": "3V3", "ohms": 100}],
          "analyses": [{"kind": "op"},
                       {"kind": "dc", "sweep": {"kind": "source", "net": "VIN"},
                        "start": 0, "stop": 5, "step": 0.1}]})",
                          "e2e-ldo");
  const auto result = read_sim_results(collected.plots, {}, 600);
  bool op = false;
  for (const auto& v : result.values) {
    if (v.name != "3V3") continue;
    op = true;
    EXPECT_NEAR(v.value, 3.3, 1e-3);
  }
  EXPECT_TRUE(op);
  bool swept = false;
  for (const auto& plot : collected.plots) {
    if (plot.kind != PlotKind::dc) continue;
    EXPECT_EQ(plot.x_label, "VIN source");
    for (const auto& t : plot.traces) {
      if (t.name != "3V3") continue;
      swept = true;
      EXPECT_NEAR(value_at(plot, "3V3", 4.0), 2.7, 0.01);
      // The sweep's last step lands a hair below 5 V.
      EXPECT_NEAR(plot.x->real.back(), 5.0, 1e-9);
      EXPECT_NEAR(t.real.back(), 3.3, 1e-3);
    }
  }
  EXPECT_TRUE(swept);
}

}  // namespace

#include "kv-sim/models.hpp"

namespace {

// A 1N4148 fed about 10 mA from 100 V through 9.926 kilohms: its forward voltage is
// the one its description gives at 10 mA.
TEST(NgspiceEndToEnd, SmallSignalDiodeForwardVoltage) {
  if (!kv_sim_test::have_ngspice()) GTEST_SKIP() << "ngspice isn't installed";
  Builder b;
  b.net("VIN", NetKind::power, 100.0).net("A").net("GND", NetKind::ground);
  b.part("R1", "resistor", "9.926k", {{"1", "VIN"}, {"2", "A"}});
  b.part("D1", "1n4148w", "1N4148W", {{"1", "GND"}, {"2", "A"}});
  const auto op = run_through_ngspice(
      b.c, R"({"probes": [{"kind": "voltage", "net": "A"}], "analyses": [{"kind": "op"}]})",
      "e2e-diode");
  const auto model = kv_sim::fixed_diode_model("diode-1n4148");
  ASSERT_TRUE(model);
  const double at_10ma = 0.01 * model->rs + model->n * kv_sim::THERMAL_VOLTAGE *
                                                std::log(0.01 / model->is + 1);
  EXPECT_NE(model->description.find(" V at 10 mA)"), std::string::npos) << model->description;
  bool seen = false;
  for (const auto& v : read_sim_results(op.plots, {}, 600).values) {
    if (v.name != "A") continue;
    seen = true;
    EXPECT_NEAR(v.value, at_10ma, 2e-3);
  }
  EXPECT_TRUE(seen);
}

}  // namespace

namespace {

// A copy of the AMS1117-3.3 whose data give no dropout: the assumed 0.3 V holds
// its output at its input less 0.3 V below regulation.
TEST(NgspiceEndToEnd, RegulatorWithoutDropoutDataDropsTheAssumedVolts) {
  if (!kv_sim_test::have_ngspice()) GTEST_SKIP() << "ngspice isn't installed";
  std::string text;
  for (const auto& entry : kv_library::builtin_entries()) {
    if (entry.path.ends_with("parts/ams1117-3.3.json")) text = entry.text;
  }
  const auto replace = [&](std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  replace(R"("id": "ams1117-3.3")", R"("id": "ldo-without-dropout")");
  replace(R"("name": "AMS1117-3.3")", R"("name": "LDO-WITHOUT-DROPOUT")");
  replace("\"regulator\": \"linear\",\n      \"dropout\": 1.3", R"("regulator": "linear")");
  kv_library::Library lib = kv_library::builtin_library();
  const kv_library::LibraryEntry extra[] = {{"parts/ldo-without-dropout.json", text}};
  kv_library::load_library_entries(lib, extra, kv_library::ItemOrigin::user);
  ASSERT_TRUE(lib.part("ldo-without-dropout"));
  const auto all = fixtures();
  const auto ldo = std::find_if(all.begin(), all.end(),
                                [](const PrepareFixture& f) { return f.name == std::string("ldo_3v3"); });
  ASSERT_NE(ldo, all.end());
  Circuit c = ldo->circuit;
  for (auto& comp : c.components) {
    if (comp.part == "ams1117-3.3") comp.part = "ldo-without-dropout";
  }
  const auto collected =
      run_through_ngspice(c,
                          R"({"loads": [{"kind": "resistor", "net": "3V3", "ohms": 100}],
          "analyses": [{"kind": "dc", "sweep": {"kind": "source", "net": "VIN"},
                        "start": 0, "stop": 5, "step": 0.1}]})",
                          "e2e-ldo-no-dropout", lib);
  bool swept = false;
  for (const auto& plot : collected.plots) {
    for (const auto& t : plot.traces) {
      if (t.name != "3V3") continue;
      swept = true;
      EXPECT_NEAR(value_at(plot, "3V3", 3.4), 3.1, 0.01);
      EXPECT_NEAR(t.real.back(), 3.3, 1e-3);
    }
  }
  EXPECT_TRUE(swept);
}

}  // namespace
