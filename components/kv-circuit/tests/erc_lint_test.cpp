// The lint family on small designs, each rule firing and held back, as rows
// of findings: id, severity, message and fix.
#include <gtest/gtest.h>

#include "kv-circuit/erc/lint.hpp"
#include "kv-json/sink.hpp"
#include "power_fixture.hpp"

namespace {

using namespace kv_circuit;
using kv_circuit::testing::Built;
using kv_circuit::testing::part_json;
using ErcLintStrings = std::vector<std::string>;

std::string with_symbol(std::string part, const std::string& symbol) {
  const std::string from = R"("symbol":{"standard":"connector"})";
  part.replace(part.find(from), from.size(), R"("symbol":{"standard":")" + symbol + "\"}");
  return part;
}

const kv_library::Library& lint_library() {
  static const kv_library::Library lib = [] {
    using kv_circuit::testing::data_dir;
    using kv_circuit::testing::read_text;
    std::vector<std::pair<std::string, std::string>> files;
    auto add = [&](const std::string& id, std::string text) {
      files.emplace_back("parts/" + id + ".json", std::move(text));
    };
    for (const char* id : {"resistor", "capacitor", "led"}) {
      add(id, read_text(data_dir() / "library" / "parts" / (std::string(id) + ".json")));
    }
    add("fuse", read_text(data_dir() / "erc" / "library" / "parts" / "fuse.json"));
    add("type-c-31-m-12",
        read_text(data_dir() / "erc" / "library" / "parts" / "type-c-31-m-12.json"));
    add("smaj5.0a", read_text(data_dir() / "library" / "parts" / "smaj5.0a.json"));
    add("tvs24",
        part_json(
            "tvs24", "TVS 24 V", "protection", "D", {{"1", "K", "passive"}, {"2", "A", "passive"}},
            R"("keywords":["tvs"],"tvs":[{"pins":["K"],"to":"A","standoff":24,"clamp":[{"volts":38.9,"amps":15.4,"pulse":"10/1000"}],)"
            R"("cite":"Table 1"}])"));
    add("can-node", part_json("can-node", "CAN node", "interface", "U",
                              {{"1", "CANH", "bidirectional"}, {"2", "CANL", "bidirectional"}},
                              R"("interfaces":[{"id":"can","type":"can-bus","role":"node",)"
                              R"("signals":{"CANH":"CANH","CANL":"CANL"}}])"));
    files.emplace_back("interfaces/can-bus.json",
                       read_text(data_dir() / ".." / ".." / ".." / "kv-library" / "data" /
                                 "interfaces" / "can-bus.json"));
    files.emplace_back("interfaces/usb2.json",
                       read_text(data_dir() / "erc" / "library" / "interfaces" / "usb2.json"));
    add("usb-mcu", part_json("usb-mcu", "USB MCU", "mcu", "U",
                             {{"1", "VDD", "power-in"},
                              {"2", "GND", "power-in"},
                              {"3", "DP", "bidirectional"},
                              {"4", "DM", "bidirectional"}},
                             R"("interfaces":[{"id":"usb","type":"usb2","role":"device",)"
                             R"("signals":{"DP":"DP","DM":"DM"}}])"));
    add("esd",
        part_json("esd", "ESD array", "protection", "D",
                  {{"1", "IO1", "passive"}, {"2", "GND", "passive"}, {"3", "IO2", "passive"}}));
    add("tant", with_symbol(part_json("tant", "Tantalum", "passive", "C",
                                      {{"1", "1", "passive"}, {"2", "2", "passive"}},
                                      R"("value":{"label":"Capacitance","unit":"farad"})"),
                            "capacitor-polarized"));
    add("relay", part_json("relay", "Relay", "switch", "K",
                           {{"1", "COIL1", "passive"},
                            {"2", "COIL2", "passive"},
                            {"3", "COM", "passive"},
                            {"4", "NO", "passive"}}));
    add("npn", part_json("npn", "NPN", "discrete", "Q",
                         {{"1", "B", "input"}, {"2", "E", "passive"}, {"3", "C", "passive"}}));
    add("diode", part_json("diode", "Diode", "discrete", "D",
                           {{"1", "K", "passive"}, {"2", "A", "passive"}}));
    add("conn2", part_json("conn2", "Header", "connector", "J",
                           {{"1", "1", "passive"}, {"2", "2", "passive"}}));
    add("ldo",
        part_json("ldo", "LDO", "power", "U",
                  {{"1", "IN", "power-in"}, {"2", "GND", "power-in"}, {"3", "OUT", "power-out"}},
                  R"("power":[{"pins":["OUT"],"kind":"output","voltage":{"typ":3.3},)"
                  R"("source":["IN"],"regulator":"linear"}])"));
    add("bead",
        part_json("bead", "Bead", "passive", "FB", {{"1", "1", "passive"}, {"2", "2", "passive"}}));
    std::string driver =
        part_json("led-drv", "LED driver", "power", "U",
                  {{"1", "VIN", "power-in"}, {"2", "GND", "power-in"}, {"3", "OUT", "output"}});
    const std::string out_pin = R"("name":"OUT","type":"output"})";
    driver.replace(driver.find(out_pin), out_pin.size(),
                   R"("name":"OUT","type":"output","ledCurrent":{"max":0.02}})");
    add("led-drv", driver);
    add("buzzer",
        part_json("buzzer", "Buzzer", "other", "BZ", {{"1", "1", "passive"}, {"2", "2", "passive"}},
                  R"("keywords":["Magnetic buzzer"])"));
    add("piezo",
        part_json("piezo", "Piezo", "other", "BZ", {{"1", "1", "passive"}, {"2", "2", "passive"}},
                  R"("keywords":["piezo"])"));
    add("pfet", part_json("pfet", "P-FET", "discrete", "Q",
                          {{"1", "G", "input"}, {"2", "S", "passive"}, {"3", "D", "passive"}}));
    add("qfn",
        part_json("qfn", "QFN part", "power", "U",
                  {{"1", "VIN", "power-in"}, {"2", "GND", "power-in"}, {"3", "EP", "passive"}}));
    return kv_circuit::testing::library_from_files(files);
  }();
  return lib;
}

struct P {
  std::string id, part, value = "";
};
struct N {
  std::string name;
  ErcLintStrings pins;
};

std::string erc_lint_design(const std::vector<P>& parts, const std::vector<N>& nets) {
  std::string s = R"({"version":1,"title":"t","parts":[)";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    s += (i ? "," : "") + (R"({"id":")" + parts[i].id + R"(","part":")" + parts[i].part + "\"");
    if (!parts[i].value.empty()) s += R"(,"value":")" + parts[i].value + "\"";
    s += "}";
  }
  s += R"(],"nets":[)";
  for (std::size_t i = 0; i < nets.size(); ++i) {
    s += (i ? "," : "") + (R"({"name":")" + nets[i].name + R"(","pins":[)");
    for (std::size_t k = 0; k < nets[i].pins.size(); ++k) {
      s += (k ? ",\"" : "\"") + nets[i].pins[k] + "\"";
    }
    s += "]}";
  }
  return s + "]}";
}

ErcLintStrings erc_lint_rows(const std::string& text) {
  Built b(text, lint_library());
  const std::vector<kv_model::Part> parts = b.design.parts;
  const std::vector<ComponentSourcing> sourcing(b.ex.components.size());
  std::set<std::string> ids;
  for (const kv_model::Part& p : parts) ids.insert(p.id);
  const std::vector<MuxAssignment> assignments;
  const ErcContext ctx{b.ex, b.netlist, b.power, assignments, parts, sourcing, ids};
  Findings findings;
  check_lint(ctx, findings);
  ErcLintStrings out;
  for (const Finding& f : findings.list()) {
    std::string row = f.id + " | " + std::string(severity_name(f.severity)) + " | " + f.message;
    if (f.fix) row += " | " + kv_json::to_compact(fix_to_value(*f.fix));
    out.push_back(row);
  }
  return out;
}

std::string erc_lint_prompt(const std::string& text) {
  return R"( | {"kind":"prompt","prompt":")" + text + "\"}";
}

struct ErcLintCase {
  const char* name;
  std::string design;
  ErcLintStrings expected;
};

void erc_lint_run(const std::vector<ErcLintCase>& cases) {
  for (const ErcLintCase& c : cases) {
    EXPECT_EQ(erc_lint_rows(c.design), c.expected) << c.name;
  }
}

std::string led(const std::string& anode, const std::string& cathode, bool resistor = false) {
  std::vector<P> parts{{"d1", "led"}};
  std::vector<N> nets{{anode, {"d1.A"}}, {cathode, {"d1.K"}}};
  if (resistor) {
    parts.push_back({"r1", "resistor", "1k"});
    nets[0].pins.push_back("r1.1");
  }
  return erc_lint_design(parts, nets);
}

TEST(LintChecks, Leds) {
  const std::string turned = erc_lint_prompt("Swap the A and K connections of `d1`.");
  const std::string resistor =
      "erc.lint.led-resistor.d1 | warning | LED `d1` has no series resistor, so nothing limits "
      "its current: put one in series (about 1 k\u03a9 from 3.3 V for a few mA; R = (V \u2212 "
      "Vf) \u00f7 I)." +
      erc_lint_prompt("Put a current-limiting resistor in series with `d1`.");
  erc_lint_run({
      {"anode on ground",
       led("GND", "SIG"),
       {"erc.lint.led-polarity.d1 | error | LED `d1` is turned around: its anode is on `GND` and "
        "its cathode on `SIG`; current flows from anode (A) to cathode (K)." +
        turned}},
      {"cathode 0.4 V above", led("3V3", "3V7"), {resistor}},
      {"cathode 0.6 V above",
       led("3V3", "3V9"),
       {"erc.lint.led-polarity.d1 | error | LED `d1` is turned around: its anode is on `3V3` and "
        "its cathode on `3V9`; current flows from anode (A) to cathode (K)." +
        turned}},
      {"with a resistor", led("SIG", "GND", true), {}},
      {"on a current-regulated driver pin",
       erc_lint_design({{"d1", "led"}, {"u1", "led-drv"}},
              {{"5V", {"d1.A", "u1.VIN"}}, {"DRV", {"d1.K", "u1.OUT"}}, {"GND", {"u1.GND"}}}),
       {}},
  });
}

TEST(LintChecks, Tvs) {
  auto can = [](const std::string& tvs) {
    return erc_lint_design({{"u1", "can-node"}, {"d1", tvs}},
                  {{"CANH", {"u1.CANH", "d1.K"}}, {"CANL", {"u1.CANL"}}, {"GND", {"d1.A"}}});
  };
  erc_lint_run({
      {"5 V TVS across 12 V",
       erc_lint_design({{"d1", "smaj5.0a"}}, {{"12V", {"d1.K"}}, {"GND", {"d1.A"}}}),
       {"erc.lint.tvs-rail.d1 | error | TVS `d1` stands off only 5 V, but it sits on `12V` at 12 "
        "V: it would conduct all the time; use one rated above the rail." +
        erc_lint_prompt("Use a TVS for `d1` whose stand-off voltage is above the rail.")}},
      {"unidirectional TVS below its reference",
       erc_lint_design({{"d1", "smaj5.0a"}}, {{"GND", {"d1.K"}}, {"12V", {"d1.A"}}}),
       {}},
      {"5 V TVS on CAN",
       can("smaj5.0a"),
       {"erc.lint.can-tvs.d1 | warning | TVS `d1` on `CANH` stands off 5 V: CAN lines can sit at "
        "\u00b124 V (truck and industrial buses), so use a CAN-rated part with at least 24 V "
        "stand-off (PESD2CAN, NUP2105L, ESD2CANFD24)." +
        erc_lint_prompt("Use a 24 V CAN-rated TVS for `d1`.")}},
      {"24 V TVS on CAN", can("tvs24"), {}},
  });
}

TEST(LintChecks, Usb) {
  const std::string mcu_side = erc_lint_design(
      {{"u1", "usb-mcu"}, {"r1", "resistor", "22"}, {"r2", "resistor", "1.5k"}, {"e1", "esd"}},
      {{"3V3", {"u1.VDD", "r2.2"}},
       {"GND", {"u1.GND", "e1.GND"}},
       {"DP_MCU", {"u1.DP", "r1.1", "e1.IO1"}},
       {"DP", {"r1.2", "r2.1"}}});
  const std::string vbus10 = erc_lint_design({{"j1", "type-c-31-m-12"}, {"c1", "capacitor", "10u"}},
                                    {{"VBUS", {"j1.VBUS", "c1.1"}}, {"GND", {"j1.GND", "c1.2"}}});
  const std::string vbus101 =
      erc_lint_design({{"j1", "type-c-31-m-12"}, {"c1", "capacitor", "10u"}, {"c2", "capacitor", "100n"}},
             {{"VBUS", {"j1.VBUS", "c1.1", "c2.1"}}, {"GND", {"j1.GND", "c1.2", "c2.2"}}});
  erc_lint_run({
      {"pull-up behind 22 ohms and ESD on the MCU side",
       mcu_side,
       {"erc.lint.usb-pull-up.r2 | warning | `r2` pulls `DP` up to `3V3`, but `u1` (USB MCU) has "
        "its USB pull-up built in: remove it, or enumeration will misbehave. | "
        R"({"kind":"changes","label":"Remove it","changes":{"removeParts":["r2"]}})",
        "erc.lint.usb-esd.e1 | warning | ESD part `e1` is on `DP_MCU`, between the series "
        "resistor and `u1`: put it at the connector, ahead of the resistors." +
            erc_lint_prompt("Move `e1` to the connector side of the USB series resistors.")}},
      {"10 uF on VBUS", vbus10, {}},
      {"10.1 uF on VBUS",
       vbus101,
       {"erc.lint.vbus-capacitance.VBUS | warning | `VBUS` carries 10.1 \u00b5F of capacitance "
        "straight on VBUS of `j1`: USB allows at most 10 \u00b5F before the device is "
        "configured; move the rest behind a load switch or regulator." +
        erc_lint_prompt("Keep the capacitance on `VBUS` within 10 \u00b5F.")}},
      {"split DP contacts",
       erc_lint_design({{"j1", "type-c-31-m-12"}, {"u1", "usb-mcu"}},
              {{"DP", {"j1#A6", "u1.DP"}}, {"GND", {"j1.GND", "u1.GND"}}}),
       {"erc.lint.esd.j1 | info | `DP` reach connector `j1` without ESD protection: add a TVS or "
        "ESD array at the connector (CAN-rated for CAN lines, low-capacitance for USB)." +
            erc_lint_prompt("Add ESD protection for `DP` next to `j1`."),
        "erc.lint.split-pins.j1.DP | warning | `j1` has 2 contacts named DP, but #B6 isn't "
        "connected: connect them all to one net (`j1.DP` names them all), or a reversible plug "
        "works one way up only." +
            erc_lint_prompt("Connect every DP contact of `j1` to the same net.")}},
  });
}

TEST(LintChecks, PolarizedCapacitors) {
  erc_lint_run({
      {"reversed tantalum in two named nets",
       erc_lint_design({{"c1", "tant", "10u"}}, {{"GND", {"c1.1"}}, {"3V3", {"c1.2"}}}),
       {"erc.lint.cap-polarity.c1 | error | Polarized capacitor `c1` is turned around: its + (pin "
        "1) is on `GND` (0 V) and its \u2212 on `3V3` (3.3 V); reverse-biased, an electrolytic "
        "vents and a tantalum shorts at power-up. | "
        R"({"kind":"changes","label":"Turn `c1` around","changes":{"nets":[)"
        R"({"name":"GND","pins":["c1.2"]},{"name":"3V3","pins":["c1.1"]}]}})"}},
      {"reversed tantalum listed by pin number",
       erc_lint_design({{"c1", "tant", "10u"}}, {{"GND", {"c1.1"}}, {"3V3", {"c1#2"}}}),
       {"erc.lint.cap-polarity.c1 | error | Polarized capacitor `c1` is turned around: its + (pin "
        "1) is on `GND` (0 V) and its \u2212 on `3V3` (3.3 V); reverse-biased, an electrolytic "
        "vents and a tantalum shorts at power-up." +
        erc_lint_prompt("Turn `c1` around: pin 1 (+) to `3V3`, pin 2 to `GND`.")}},
      {"the right way round",
       erc_lint_design({{"c1", "tant", "10u"}}, {{"3V3", {"c1.1"}}, {"GND", {"c1.2"}}}),
       {}},
  });
}

TEST(LintChecks, Flyback) {
  const std::string relay =
      erc_lint_design({{"k1", "relay"}, {"q1", "npn"}},
             {{"5V", {"k1.COIL1"}}, {"DRV", {"k1.COIL2", "q1.C"}}, {"GND", {"q1.E"}}});
  const std::string diode = erc_lint_design(
      {{"k1", "relay"}, {"q1", "npn"}, {"d1", "diode"}},
      {{"5V", {"k1.COIL1", "d1.K"}}, {"DRV", {"k1.COIL2", "q1.C", "d1.A"}}, {"GND", {"q1.E"}}});
  const std::string reversed = erc_lint_design(
      {{"k1", "relay"}, {"q1", "npn"}, {"d1", "diode"}},
      {{"5V", {"k1.COIL1", "d1.A"}}, {"DRV", {"k1.COIL2", "q1.C", "d1.K"}}, {"GND", {"q1.E"}}});
  const std::string fan =
      erc_lint_design({{"j3", "conn2"}, {"q1", "npn"}},
             {{"12V", {"j3.1"}}, {"MOTOR_A", {"j3.2", "q1.C"}}, {"GND", {"q1.E"}}});
  const std::string fans =
      erc_lint_design({{"j3", "conn2"}, {"q1", "npn"}},
             {{"12V", {"j3.1"}}, {"FANS", {"j3.2", "q1.C"}}, {"GND", {"q1.E"}}});
  erc_lint_run({
      {"relay without a diode",
       relay,
       {"erc.lint.flyback.k1 | error | Relay coil `k1` is switched by a transistor on `DRV` with "
        "no flyback diode across it: when the transistor turns off, the coil's energy spikes "
        "`DRV` far above `5V` and breaks the transistor down; put a diode across the coil, "
        "cathode to `5V`. | "
        R"({"kind":"changes","label":"Add a flyback diode","changes":{"parts":[)"
        R"({"id":"d_k1_flyback","part":"1n4148w","name":"Flyback diode"}],"nets":[)"
        R"({"connect":["d_k1_flyback.K","k1.COIL1"]},{"connect":["d_k1_flyback.A","k1.COIL2"]}]}})"}},
      {"relay with its diode", diode, {}},
      {"relay with its diode turned around",
       reversed,
       {"erc.lint.flyback.k1 | error | The diode across relay coil `k1` is turned around: its "
        "cathode is on the switched end `DRV`, so it shorts `5V` whenever the transistor turns "
        "on; put its cathode on `5V`." +
        erc_lint_prompt("Turn the flyback diode across `k1` around: cathode to `5V`.")}},
      {"motor on a connector",
       fan,
       {"erc.lint.flyback.j3 | warning | `j3` looks like an inductive load (a motor, fan, pump or "
        "solenoid) switched by a transistor on `MOTOR_A` with no flyback diode across it: when "
        "the transistor turns off, its current spikes `MOTOR_A` far above `12V` and breaks the "
        "transistor down; put a diode across the connector, cathode to `12V`. | "
        R"({"kind":"changes","label":"Add a flyback diode","changes":{"parts":[)"
        R"({"id":"d_j3_flyback","part":"ss34","name":"Flyback diode"}],"nets":[)"
        R"({"connect":["d_j3_flyback.K","j3.1"]},{"connect":["d_j3_flyback.A","j3.2"]}]}})"}},
      {"FANS is no fan", fans, {}},
      {"magnetic buzzer",
       erc_lint_design({{"bz1", "buzzer"}, {"q1", "npn"}},
              {{"5V", {"bz1.1"}}, {"DRV", {"bz1.2", "q1.C"}}, {"GND", {"q1.E"}}}),
       {"erc.lint.flyback.bz1 | error | Magnetic buzzer `bz1` is switched by a transistor on `DRV` "
        "with no flyback diode across it: when the transistor turns off, the coil's energy "
        "spikes `DRV` far above `5V` and breaks the transistor down; put a diode across the "
        "coil, cathode to `5V`. | "
        R"({"kind":"changes","label":"Add a flyback diode","changes":{"parts":[)"
        R"({"id":"d_bz1_flyback","part":"1n4148w","name":"Flyback diode"}],"nets":[)"
        R"({"connect":["d_bz1_flyback.K","bz1.1"]},{"connect":["d_bz1_flyback.A","bz1.2"]}]}})"}},
      {"piezo buzzer",
       erc_lint_design({{"bz1", "piezo"}, {"q1", "npn"}},
              {{"5V", {"bz1.1"}}, {"DRV", {"bz1.2", "q1.C"}}, {"GND", {"q1.E"}}}),
       {}},
  });
  EXPECT_TRUE(names_inductive_load("fan_1"));
  EXPECT_TRUE(names_inductive_load("J3-MOTOR"));
  EXPECT_FALSE(names_inductive_load("FANS"));
  EXPECT_FALSE(names_inductive_load("j3"));
}

// A jack feeding a regulator through a fuse, with or without a diode from the
// fused net to ground.
std::string fused(bool shunt) {
  std::vector<P> parts{{"j4", "conn2"}, {"f1", "fuse", "1A"}, {"u1", "ldo"}};
  std::vector<N> nets{{"VJ", {"j4.1", "f1.1"}},
                      {"VIN", {"f1.2", "u1.IN"}},
                      {"GND", {"j4.2", "u1.GND"}},
                      {"3V3", {"u1.OUT"}}};
  if (shunt) {
    parts.push_back({"d1", "diode"});
    nets[1].pins.push_back("d1.K");
    nets[2].pins.push_back("d1.A");
  }
  return erc_lint_design(parts, nets);
}

TEST(LintChecks, PowerEntryAndPads) {
  const std::string jack = erc_lint_design({{"j4", "conn2"}, {"u1", "ldo"}, {"c1", "tant", "10u"}},
                                  {{"VIN", {"j4.1", "u1.IN", "c1.1"}},
                                   {"GND", {"j4.2", "u1.GND", "c1.2"}},
                                   {"3V3", {"u1.OUT"}}});
  const std::string schottky =
      erc_lint_design({{"j4", "conn2"}, {"d1", "diode"}, {"u1", "ldo"}}, {{"VJ", {"j4.1", "d1.A"}},
                                                                 {"VIN", {"d1.K", "u1.IN"}},
                                                                 {"GND", {"j4.2", "u1.GND"}},
                                                                 {"3V3", {"u1.OUT"}}});
  erc_lint_run({
      {"jack straight to a regulator and a tantalum",
       jack,
       {"erc.lint.reverse-polarity.j4 | info | `j4` brings power in on `VIN` straight to `u1` and "
        "`c1`: a supply connected the wrong way round reaches them reversed; unless the "
        "connector is keyed to a known supply, add reverse-polarity protection (the "
        "`reverse-polarity` block's P-MOSFET, or a series Schottky)." +
        erc_lint_prompt("Add reverse-polarity protection between `j4` and what `VIN` feeds: a "
               "`reverse-polarity` block, or a series Schottky diode.")}},
      // A connector on a data line is no power entry; a data pin on ground
      // makes no connector a data one.
      {"jack that also carries a CAN line",
       erc_lint_design({{"j4", "conn2"}, {"u1", "ldo"}, {"c1", "tant", "10u"}, {"n1", "can-node"}},
              {{"VIN", {"j4.1", "u1.IN", "c1.1", "n1.CANH"}},
               {"GND", {"j4.2", "u1.GND", "c1.2"}},
               {"3V3", {"u1.OUT"}}}),
       {"erc.lint.esd.j4 | info | `VIN` reach connector `j4` without ESD protection: add a TVS "
        "or ESD array at the connector (CAN-rated for CAN lines, low-capacitance for USB)." +
        erc_lint_prompt("Add ESD protection for `VIN` next to `j4`.")}},
      {"jack beside a CAN pin tied to ground",
       erc_lint_design({{"j4", "conn2"}, {"u1", "ldo"}, {"c1", "tant", "10u"}, {"n1", "can-node"}},
              {{"VIN", {"j4.1", "u1.IN", "c1.1"}},
               {"GND", {"j4.2", "u1.GND", "c1.2", "n1.CANH"}},
               {"3V3", {"u1.OUT"}}}),
       {"erc.lint.esd.j4 | info | `GND` reach connector `j4` without ESD protection: add a TVS "
        "or ESD array at the connector (CAN-rated for CAN lines, low-capacitance for USB)." +
            erc_lint_prompt("Add ESD protection for `GND` next to `j4`."),
        "erc.lint.reverse-polarity.j4 | info | `j4` brings power in on `VIN` straight to `u1` and "
        "`c1`: a supply connected the wrong way round reaches them reversed; unless the "
        "connector is keyed to a known supply, add reverse-polarity protection (the "
        "`reverse-polarity` block's P-MOSFET, or a series Schottky)." +
            erc_lint_prompt("Add reverse-polarity protection between `j4` and what `VIN` feeds: a "
                   "`reverse-polarity` block, or a series Schottky diode.")}},
      {"behind a Schottky", schottky, {}},
      {"behind a fuse alone",
       fused(false),
       {"erc.lint.reverse-polarity.j4 | info | `j4` brings power in on `VJ` straight to `u1`: a "
        "supply connected the wrong way round reaches them reversed; unless the connector is "
        "keyed to a known supply, add reverse-polarity protection (the `reverse-polarity` "
        "block's P-MOSFET, or a series Schottky)." +
        erc_lint_prompt("Add reverse-polarity protection between `j4` and what `VJ` feeds: a "
               "`reverse-polarity` block, or a series Schottky diode.")}},
      {"behind a fuse and a shunt diode", fused(true), {}},
      {"behind a P-FET",
       erc_lint_design({{"j4", "conn2"}, {"q1", "pfet"}, {"u1", "ldo"}},
              {{"VJ", {"j4.1", "q1.S"}},
               {"VIN", {"q1.D", "u1.IN"}},
               {"GND", {"j4.2", "u1.GND", "q1.G"}},
               {"3V3", {"u1.OUT"}}}),
       {}},
      {"board supply behind a ferrite on VBUS",
       erc_lint_design({{"j1", "type-c-31-m-12"}, {"fb1", "bead"}, {"u2", "ldo"}},
              {{"VBUS", {"j1.VBUS", "fb1.1"}},
               {"VSYS", {"fb1.2", "u2.OUT"}},
               {"VBAT", {"u2.IN"}},
               {"GND", {"u2.GND"}}}),
       {"erc.power.backfeed.VBUS | warning | `u2` drives `VBUS`, which is VBUS of `j1`: with USB "
        "plugged in while the board runs from its other supply, the board drives the host's "
        "VBUS; join the two supplies through Schottky diodes, an ideal diode or a load switch." +
        erc_lint_prompt("Keep `u2` from driving VBUS of `j1`: put a Schottky diode (or an ideal diode or "
               "load switch) between VBUS and the rail they share.")}},
      {"wired sideband pin",
       erc_lint_design({{"j1", "type-c-31-m-12"}, {"r1", "resistor", "10k"}},
              {{"AUX", {"j1.SBU1", "r1.1"}}}),
       {"erc.lint.usb-sbu.j1 | warning | `j1` has its USB-C sideband pins wired (SBU1 is on "
        "`AUX`): SBU carries alternate modes such as DisplayPort, and a USB 2.0 board leaves both "
        "open." +
        erc_lint_prompt("Take SBU1 and SBU2 of `j1` off their nets and mark them `nc`, unless the board "
               "uses a USB-C alternate mode.")}},
      {"open exposed pad",
       erc_lint_design({{"u1", "qfn"}}, {{"5V", {"u1.VIN"}}, {"GND", {"u1.GND"}}}),
       {"erc.lint.exposed-pad.u1.EP | warning | The exposed pad of `u1` (QFN part, `u1.EP`) is "
        "unconnected: most packages need it on ground, for heat and as their ground return; "
        "connect it as its datasheet says." +
        erc_lint_prompt("Connect `u1.EP` as the datasheet of `u1` says (usually to GND).")}},
      {"tied exposed pad",
       erc_lint_design({{"u1", "qfn"}, {"c1", "capacitor", "100n"}},
              {{"5V", {"u1.VIN", "c1.1"}}, {"GND", {"u1.GND", "u1.EP", "c1.2"}}}),
       {}},
  });
}

}  // namespace
