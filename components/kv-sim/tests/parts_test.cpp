// What each kind of part becomes, through prepare_simulation over the
// built-in library: the part entries' statuses and notes, and the setting
// failures that end the preparation.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kv-library/library.hpp"
#include "kv-sim/netlist.hpp"

namespace {

using namespace kv_sim;
using kv_circuit::NetKind;
using PartsSimSetup = kv_sim::Setup;

const kv_library::Library& library() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

kv_circuit::Circuit circuit() {
  kv_circuit::Circuit c;
  const auto net = [&](const char* name, NetKind kind, std::optional<double> v = {}) {
    kv_circuit::Net n;
    n.name = name;
    n.kind = kind;
    n.voltage = v;
    c.nets.push_back(n);
  };
  net("GND", NetKind::ground);
  net("5V", NetKind::power, 5.0);
  net("A", NetKind::signal);
  net("B", NetKind::signal);
  const auto part = [&](const char* d, const char* id, std::optional<std::string> value,
                        std::vector<const char*> nets) {
    kv_circuit::Component comp;
    comp.designator = d;
    comp.path = std::string("p_") + d;
    comp.part = id;
    comp.value = value;
    const auto* lib = library().part(id);
    for (std::size_t i = 0; i < nets.size(); ++i) {
      kv_circuit::ComponentPin p;
      p.number = std::to_string(i + 1);
      p.name = p.number;
      if (lib) {
        for (const auto& lp : lib->part.pins) {
          if (lp.number == p.number) p.name = lp.name;
        }
      }
      if (*nets[i]) p.net = nets[i];
      comp.pins.push_back(p);
    }
    c.components.push_back(comp);
  };
  part("R1", "resistor", "0", {"5V", "A"});
  part("R2", "resistor", std::nullopt, {"A", "B"});
  part("R3", "resistor", "1k", {"A", ""});
  part("R4", "resistor", "1k", {"A", "B", "GND"});
  part("JP1", "solder-jumper-2", std::nullopt, {"A", "B"});
  part("SW1", "button-6x6", std::nullopt, {"A", "GND"});
  part("D1", "smbj24ca", std::nullopt, {"A", "GND"});
  part("D2", "diode-zener", "5.1", {"GND", "A"});
  part("D3", "diode-tvs", "5", {"GND", "A"});
  part("D4", "1n4148w", std::nullopt, {"B", "A"});
  part("D5", "ss34", std::nullopt, {"B", "A"});
  part("D6", "diode", "1N4007G", {"B", "A"});
  part("F1", "fuse", "500mA", {"5V", "B"});
  part("Q1", "mmbt3904", std::nullopt, {"A", "GND", "B"});
  part("U1", "74hc04d", std::nullopt,
       {"A", "B", "", "", "", "", "GND", "", "", "", "", "", "", "5V"});
  part("TP1", "test-point", std::nullopt, {"A"});
  part("X1", "no-such-part", std::nullopt, {"A", "GND"});
  part("Y1", "crystal", "32.768kHz", {"A", "B"});
  part("Y2", "abm8-272-t3", std::nullopt, {"A", "GND", "B", "GND"});
  part("C1", "capacitor", "1u", {"A", "GND"});
  c.components.back().dnp = true;
  return c;
}

std::map<std::string, std::pair<PartStatus, std::string>> entries(std::string_view setup_json) {
  const auto setup = read_setup(setup_json);
  EXPECT_TRUE(setup.has_value());
  const auto c = circuit();
  const auto p = prepare_simulation(c, library(), *setup);
  EXPECT_TRUE(p.has_value()) << (p ? "" : sim_error_text(p.error()));
  std::map<std::string, std::pair<PartStatus, std::string>> out;
  if (p) {
    for (const auto& e : p->parts) out[e.designator] = {e.status, e.note};
  }
  return out;
}

TEST(PartKinds, WhatEachBecomes) {
  const auto e = entries(R"({"parts": {"JP1": {"closed": true}}})");
  const auto M = PartStatus::modeled, A = PartStatus::approximated, O = PartStatus::leftOut;
  const std::map<std::string, std::pair<PartStatus, std::string>> want = {
      {"R1", {M, "0 \xCE\xA9 link (1 m\xCE\xA9 in SPICE)"}},
      {"R2", {O, "a resistor, but it has no value"}},
      {"R3", {O, "pin 2 isn't connected, so no current flows through it"}},
      {"R4", {O, "has 3 pins where two were expected"}},
      {"JP1",
       {M,
        "closed: 50 m\xCE\xA9 between 1\xE2\x80\x93"
        "2"}},
      {"SW1", {O, "open (set `closed` to simulate it closed)"}},
      {"D1", {M, "bidirectional TVS diode breaking down at 28.1 V"}},
      {"D2", {M, "5.1 V Zener diode (at 5 mA)"}},
      {"D3",
       {M,
        "TVS diode breaking down at 5.85 V; breakdown taken as 1.17 \xC3\x97 its 5 V stand-off "
        "voltage"}},
      {"D4", {M, "Small-signal silicon diode like the 1N4148 (0.74 V at 10 mA)"}},
      {"D5", {M, "3 A Schottky rectifier like the SS34 (0.18 V at 10 mA)"}},
      {"D6",
       {M,
        "Small-signal silicon diode like the 1N4148 (0.74 V at 10 mA); simulated as a "
        "small-signal diode like the 1N4148: name the part in its value for another"}},
      {"F1", {M, "fuse, 500mA: 50 m\xCE\xA9 that never opens"}},
      {"Q1", {M, "General-purpose small-signal NPN like the MMBT3904 (hFE about 170 at 10 mA)"}},
      {"U1",
       {O,
        "no simulation model for a logic IC, and it declares no supply current on a rail "
        "with a known voltage"}},
      {"TP1", {O, "mechanical: nothing to simulate"}},
      {"X1", {O, "`no-such-part` isn't in the parts library"}},
      {"C1", {O, "not populated (DNP)"}},
      {"Y1",
       {M,
        "32.8 kHz crystal: 50 k\xCE\xA9, 7.86 kH and 3 fF in series, 1 pF across (ESR assumed)"}},
      // Its library data: 12 MHz, 50 ohm, terminals #1 and #3.
      {"Y2", {M, "12 MHz crystal: 50 \xCE\xA9, 17.6 mH and 10 fF in series, 3 pF across"}},
  };
  for (const auto& [d, w] : want) {
    ASSERT_TRUE(e.contains(d)) << d;
    EXPECT_EQ(e.at(d).first, w.first) << d;
    EXPECT_EQ(e.at(d).second, w.second) << d;
  }
  EXPECT_EQ(entries(R"({"supplyLoads": false})").at("U1").second,
            "no simulation model for a logic IC");
  EXPECT_EQ(entries(R"({"parts": {"p_R1": {"exclude": true}, "R1": {}}})").at("R1").second,
            "left out by its settings");
  (void)A;
}

TEST(PartKinds, SettingFailures) {
  const auto c = circuit();
  struct Case {
    const char* setup;
    const char* message;
  };
  const Case cases[] = {
      {R"({"parts": {"SW1": {"model": "led-red"}}})",
       "`model` chooses another diode, LED, transistor or op-amp model; SW1 isn't one."},
      {R"({"parts": {"R1": {"position": 0.5}}})",
       "`position` sets a potentiometer's wiper; R1 isn't one."},
      {R"({"parts": {"Q1": {"model": "pnp-mmbt3906"}}})",
       "`pnp-mmbt3906` isn't the same kind of part as Q1 (mmbt3904): choose a model of its own "
       "kind."},
      {R"({"parts": {"JP1": {"contacts": [["1", "#1"]]}}})",
       "A contact of JP1 joins pin 1 to itself."},
      {R"({"parts": {"JP1": {"contacts": [["1", "9"]]}}})",
       "JP1 has no pin `9`; its pins are 1, 2."},
      {R"({"parts": {"D4": {"model": "schottky-ss99"}}})",
       "There's no model `schottky-ss99` of that kind; Korvane's models are diode-1n4148, "
       "diode-rectifier, schottky-ss14, schottky-ss34, schottky-bat54, led-red, led-orange, "
       "led-amber, led-yellow, led-green, led-blue, led-white, led-warm-white, led-ir, led-uv, "
       "npn-mmbt3904, pnp-mmbt3906, nmos-ao3400a, pmos-ao3401a, nmos-bss138, nmos-generic, "
       "pmos-generic, opamp-mcp6002, opamp-lmv321, opamp-lm358, opamp-generic."},
  };
  for (const auto& k : cases) {
    const auto setup = read_setup(k.setup);
    ASSERT_TRUE(setup.has_value());
    const auto p = prepare_simulation(c, library(), *setup);
    ASSERT_FALSE(p.has_value()) << k.setup;
    EXPECT_EQ(sim_error_text(p.error()), k.message);
  }
}

}  // namespace
