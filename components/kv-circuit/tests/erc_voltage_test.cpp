// The voltage family on small designs: supply ranges, overvoltage, logic
// levels, rail conflicts and rail names, as rows of findings.
#include <gtest/gtest.h>

#include "erc_fixture.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-json/sink.hpp"
#include "power_fixture.hpp"

namespace {

using namespace kv_circuit;
using kv_circuit::testing::Built;
using kv_circuit::testing::part_json;
using ErcVoltageStrings = std::vector<std::string>;

std::string erc_voltage_source_part(const std::string& id, const std::string& voltage) {
  return part_json(
      id, "Source", "power", "U",
      {{"1", "IN", "power-in"}, {"2", "GND", "power-in"}, {"3", "OUT", "power-out"}},
      R"("power":[{"pins":["OUT"],"kind":"output","voltage":)" + voltage + R"(,"source":["IN"]}])");
}

const kv_library::Library& voltage_library() {
  static const kv_library::Library lib = [] {
    using kv_circuit::testing::data_dir;
    using kv_circuit::testing::read_text;
    std::vector<std::pair<std::string, std::string>> files;
    auto add = [&](const std::string& id, std::string text) {
      files.emplace_back("parts/" + id + ".json", std::move(text));
    };
    add("resistor", read_text(data_dir() / "library" / "parts" / "resistor.json"));
    add("bead",
        part_json("bead", "Bead", "passive", "FB", {{"1", "1", "passive"}, {"2", "2", "passive"}}));
    add("src29", erc_voltage_source_part("src29", R"({"min":2.9,"typ":3.3,"max":3.7})"));
    add("src28", erc_voltage_source_part("src28", R"({"min":2.8,"typ":3.3,"max":3.8})"));
    add("src297", erc_voltage_source_part("src297", R"({"min":2.97,"typ":3.3,"max":3.5})"));
    add("src30", erc_voltage_source_part("src30", R"({"typ":3.0})"));
    add("src50", erc_voltage_source_part("src50", R"({"typ":5.0})"));
    add("src3465", erc_voltage_source_part("src3465", R"({"min":3.135,"typ":3.3,"max":3.465})"));
    add("src55", erc_voltage_source_part("src55", R"({"min":4.5,"typ":5,"max":5.5})"));
    add("src56", erc_voltage_source_part("src56", R"({"min":4.5,"typ":5,"max":5.6})"));
    add("smaj5.0a", read_text(data_dir() / "library" / "parts" / "smaj5.0a.json"));
    add("src35", erc_voltage_source_part("src35", R"({"min":3.1,"typ":3.3,"max":3.5})"));
    add("dev",
        part_json("dev", "Dev", "sensor", "U",
                  {{"1", "VDD", "power-in"}, {"2", "GND", "power-in"}, {"3", "IO", "input"}},
                  R"("power":[{"pins":["VDD"],"kind":"input","voltage":{"min":3.0,"max":3.6}}],)"
                  R"("absoluteMaximum":[{"pins":["IO"],"max":3.6}])"));
    add("dev-max", part_json("dev-max", "Dev", "sensor", "U",
                             {{"1", "VDD", "power-in"}, {"2", "GND", "power-in"}},
                             R"("power":[{"pins":["VDD"],"kind":"input","voltage":{"max":5.5}}])"));
    add("plain33", part_json("plain33", "Plain", "sensor", "U",
                             {{"1", "VDD", "power-in"}, {"2", "GND", "power-in"}},
                             R"("absoluteMaximum":[{"pins":["VDD"],"max":3.3}])"));
    add("rel", part_json("rel", "Rel", "sensor", "U",
                         {{"1", "VDD", "power-in"}, {"2", "GND", "power-in"}, {"3", "IO", "input"}},
                         R"("absoluteMaximum":[{"pins":["IO"],"max":{"pin":"VDD","plus":0.3}}])"));
    // Two inputs of one part rated apart: the lower maximum is the part's
    // lowest, which the other pin's own does not share.
    add("mixed", part_json("mixed", "Mixed", "sensor", "U",
                           {{"1", "VDD", "power-in"},
                            {"2", "GND", "power-in"},
                            {"3", "IO", "input"},
                            {"4", "AIN", "input"}},
                           R"("absoluteMaximum":[{"pins":["IO"],"max":6},)"
                           R"({"pins":["AIN"],"max":3.6}])"));
    add("tvs5",
        part_json("tvs5", "TVS", "protection", "D", {{"1", "K", "passive"}, {"2", "A", "passive"}},
                  R"("keywords":["TVS"],"absoluteMaximum":[{"pins":["K"],"max":5}])"));
    add("drv",
        part_json("drv", "Driver", "logic", "U",
                  {{"1", "VDD", "power-in"}, {"2", "GND", "power-in"}, {"3", "OUT", "output"}}));
    add("rx",
        part_json("rx", "Receiver", "logic", "U",
                  {{"1", "VDD", "power-in"}, {"2", "GND", "power-in"}, {"3", "IN", "input"}}));
    add("rxtx", part_json("rxtx", "Transceiver", "logic", "U",
                          {{"1", "VDD", "power-in"},
                           {"2", "GND", "power-in"},
                           {"3", "IN", "input"},
                           {"4", "OUT", "output"}}));
    // Three inputs of one part: A and C with one fixed VIH, B's at 70 % of
    // the part's supply. Pins alike share their reading, each part its own.
    {
      std::string text = part_json("thresholds", "Thresholds", "logic", "U",
                                   {{"1", "VDD", "power-in"},
                                    {"2", "GND", "power-in"},
                                    {"3", "A", "input"},
                                    {"4", "B", "input"},
                                    {"5", "C", "input"}});
      auto levels = [&](const std::string& pin, const std::string& vih) {
        const std::string at = R"("name":")" + pin + R"(","type":"input")";
        text.insert(text.find(at) + at.size(), R"(,"levels":[{"vih":)" + vih + "}]");
      };
      levels("A", "3.0");
      levels("B", R"({"pin":"VDD","times":0.7})");
      levels("C", "3.0");
      add("thresholds", std::move(text));
    }
    auto dev = [&](const std::string& id, const std::string& range) {
      add(id,
          part_json(id, "Dev", "sensor", "U", {{"1", "VDD", "power-in"}, {"2", "GND", "power-in"}},
                    R"("power":[{"pins":["VDD"],"kind":"input","voltage":)" + range + "}]"));
    };
    dev("dev-bat", R"({"min":3.0,"max":4.5})");
    dev("dev45", R"({"min":4.5,"max":5.5})");
    dev("dev48", R"({"min":4.8,"max":5.5})");
    add("capacitor", read_text(data_dir() / "library" / "parts" / "capacitor.json"));
    files.emplace_back("interfaces/power.json",
                       read_text(data_dir() / "library" / "interfaces" / "power.json"));
    auto supply_block = [&](const std::string& id, const std::string& port,
                            const std::string& range) {
      files.emplace_back("blocks/" + id + ".json",
                         R"({"id":")" + id +
                             R"(","name":"Supply","description":"A supply input.",)"
                             R"("category":"power","keywords":["supply"],"ports":[{"id":")" +
                             port +
                             R"(","description":"Supply","interface":"power","role":"source",)"
                             R"("voltage":)" +
                             range +
                             R"(}],"parts":[{"id":"c1","part":"capacitor","value":"1u"}],)"
                             R"("nets":[{"pins":[")" +
                             port + R"(","c1.1"]}],"provenance":{},"verification":"unverified"})");
    };
    supply_block("cell", "VBAT", R"({"min":2.8,"typ":3.7,"max":4.2})");
    supply_block("usb-in", "VBUS", R"({"min":4.4,"typ":5,"max":5.25})");
    return kv_circuit::testing::library_from_files(files);
  }();
  return lib;
}

struct ERC_VOLTAGE_P {
  std::string id, part;
};
struct ERC_VOLTAGE_N {
  std::string name;
  ErcVoltageStrings pins;
};

std::string erc_voltage_design(const std::vector<ERC_VOLTAGE_P>& parts, const std::vector<ERC_VOLTAGE_N>& nets) {
  std::string s = R"({"version":1,"title":"t","parts":[)";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    s += (i ? "," : "") + (R"({"id":")" + parts[i].id + R"(","part":")" + parts[i].part + "\"");
    if (parts[i].part == "resistor") s += R"(,"value":"10k")";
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

ErcVoltageStrings erc_voltage_rows(const std::string& text) {
  Built b(text, voltage_library());
  const std::vector<kv_model::Part> parts;
  const std::vector<ComponentSourcing> sourcing;
  const std::set<std::string> ids;
  const std::vector<MuxAssignment> assignments;
  const ErcContext ctx{b.ex, b.netlist, b.power, assignments, parts, sourcing, ids};
  Findings findings;
  check_voltages(ctx, findings);
  ErcVoltageStrings out;
  for (const Finding& f : findings.list()) {
    std::string row = f.id + " | " + std::string(severity_name(f.severity)) + " | " + f.message;
    if (f.fix) row += " | " + std::get<PromptFix>(*f.fix).prompt;
    out.push_back(row);
  }
  return out;
}

// A device on a rail of the given name; the net joins its VDD and GND.
std::string dev_on(const std::string& rail, const std::string& part = "dev") {
  return erc_voltage_design({{"u1", part}}, {{rail, {"u1.VDD"}}, {"GND", {"u1.GND"}}});
}

// A source s1 of the given kind feeding the device through a bead, so the
// device's rail has limits but is no regulator output.
std::string dev_behind(const std::string& source, const std::string& part = "dev") {
  return erc_voltage_design(
      {{"s1", source}, {"fb1", "bead"}, {"u1", part}},
      {{"REG", {"s1.OUT", "fb1.1"}}, {"3V3", {"fb1.2", "u1.VDD"}}, {"GND", {"s1.GND", "u1.GND"}}});
}

// A 5 V TVS on a rail behind a bead from the source.
std::string dev_behind_tvs(const std::string& source) {
  return erc_voltage_design(
      {{"s1", source}, {"fb1", "bead"}, {"d1", "smaj5.0a"}},
      {{"REG", {"s1.OUT", "fb1.1"}}, {"VP", {"fb1.2", "d1.K"}}, {"GND", {"s1.GND", "d1.A"}}});
}

// A 5 V driver's output on one pin of the mixed part, which runs from 3.3 V.
std::string mixed_on(const std::string& pin) {
  return erc_voltage_design({{"d1", "drv"}, {"u1", "mixed"}}, {{"5V", {"d1.VDD"}},
                                                               {"3V3", {"u1.VDD"}},
                                                               {"SIG", {"d1.OUT", "u1." + pin}},
                                                               {"GND", {"d1.GND", "u1.GND"}}});
}

// One pin of the mixed part on a 3.3 V rail behind a bead from a source
// reaching 3.8 V.
std::string mixed_behind(const std::string& pin) {
  return erc_voltage_design({{"s1", "src28"}, {"fb1", "bead"}, {"u1", "mixed"}},
                            {{"REG", {"s1.OUT", "fb1.1"}},
                             {"VP", {"fb1.2", "u1." + pin}},
                             {"GND", {"s1.GND", "u1.GND"}}});
}

struct ErcVoltageCase {
  const char* name;
  std::string design;
  ErcVoltageStrings expected;
};

TEST(VoltageChecks, Rows) {
  const std::vector<ErcVoltageCase> cases{
      {"3.63 V is within 1 % of 3.6 V", dev_on("3V63"), {}},
      {"3.64 V is out of range",
       dev_on("3V64"),
       {"erc.supply.u1.VDD | error | `u1` (Dev) needs 3 V\u20133.6 V on VDD, but `3V64` is 3.64 "
        "V: power it from a rail in its range. | Feed VDD of `u1` from a rail within "
        "3 V\u20133.6 V, or choose a part that runs from 3.64 V."}},
      {"at most 5.5 V on 12 V",
       dev_on("12V", "dev-max"),
       {"erc.supply.u1.VDD | error | `u1` (Dev) needs at most 5.5 V on VDD, but `12V` is 12 V: "
        "power it from a rail in its range. | Feed VDD of `u1` from a rail within at most 5.5 V, "
        "or choose a part that runs from 12 V."}},
      {"limits down to 2.9 V",
       dev_behind("src29"),
       {"erc.supply.range.u1.VDD | info | `u1` (Dev) needs 3 V\u20133.6 V on VDD, but `3V3` falls "
        "to 2.9 V at its lowest (`s1`'s output tolerance): it isn't guaranteed to work there; "
        "use a part that runs from lower, or a supply that stays higher. | Keep `3V3` above 3 V "
        "for `u1`, or choose a part that runs from 2.9 V."}},
      {"limits down to 2.8 V",
       dev_behind("src28"),
       {"erc.supply.range.u1.VDD | warning | `u1` (Dev) needs 3 V\u20133.6 V on VDD, but `3V3` "
        "falls to 2.8 V at its lowest (`s1`'s output tolerance): it isn't guaranteed to work "
        "there; use a part that runs from lower, or a supply that stays higher. | Keep `3V3` "
        "above 3 V for `u1`, or choose a part that runs from 2.8 V."}},
      {"limits down to 2.97 V, up to 3.5 V", dev_behind("src297"), {}},
      {"a regulator's own output gets no low side",
       erc_voltage_design({{"s1", "src29"}, {"u1", "dev"}},
                          {{"3V3", {"s1.OUT", "u1.VDD"}}, {"GND", {"s1.GND", "u1.GND"}}}),
       {"erc.supply.range.u1.VDD | info | `u1` (Dev) takes 3 V\u20133.6 V on VDD, but `3V3` "
        "reaches 3.7 V at its highest (`s1`'s output tolerance): that is beyond what its "
        "datasheet guarantees; use a part rated for 3.7 V, or a supply that stays lower. | Keep "
        "`3V3` within 3.6 V for `u1`."}},
      {"absolute maximum 3.6 V on 3.65 V",
       erc_voltage_design({{"d1", "drv"}, {"u1", "dev"}}, {{"3V65", {"d1.VDD"}},
                                                           {"3V3", {"u1.VDD"}},
                                                           {"SIG", {"d1.OUT", "u1.IO"}},
                                                           {"GND", {"d1.GND", "u1.GND"}}}),
       {}},
      {"absolute maximum 3.6 V on 3.66 V",
       erc_voltage_design({{"d1", "drv"}, {"u1", "dev"}}, {{"3V66", {"d1.VDD"}},
                                                           {"3V3", {"u1.VDD"}},
                                                           {"SIG", {"d1.OUT", "u1.IO"}},
                                                           {"GND", {"d1.GND", "u1.GND"}}}),
       {"erc.overvoltage.u1.IO | error | `u1.IO` (Dev) takes at most 3.6 V, but `SIG` reaches "
        "3.66 V from `d1.OUT`: it isn't tolerant of that; use a level shifter, a divider, or a "
        "part on the same supply. | Keep `SIG` within 3.6 V for `u1.IO`."}},
      {"VDD + 0.3 V under a 5 V driver",
       erc_voltage_design({{"d1", "drv"}, {"u1", "rel"}}, {{"5V", {"d1.VDD"}},
                                                           {"3V3", {"u1.VDD"}},
                                                           {"SIG", {"d1.OUT", "u1.IO"}},
                                                           {"GND", {"d1.GND", "u1.GND"}}}),
       {"erc.overvoltage.u1.IO | error | `u1.IO` (Rel) takes at most 3.6 V (VDD + 0.3 V), but "
        "`SIG` reaches 5 V from `d1.OUT`: it isn't tolerant of that; use a level shifter, a "
        "divider, or a part on the same supply. | Keep `SIG` within 3.6 V for `u1.IO`."}},
      // Each part's relative bounds are its own supply's, whatever the part
      // before it on the same datasheet resolved them to.
      {"VDD + 0.3 V on parts at 5 V and at 3.3 V under a 5 V driver",
       erc_voltage_design({{"d1", "drv"}, {"u1", "rel"}, {"u2", "rel"}},
                          {{"5V", {"d1.VDD", "u1.VDD"}},
                           {"3V3", {"u2.VDD"}},
                           {"SIG", {"d1.OUT", "u1.IO", "u2.IO"}},
                           {"GND", {"d1.GND", "u1.GND", "u2.GND"}}}),
       {"erc.overvoltage.u2.IO | error | `u2.IO` (Rel) takes at most 3.6 V (VDD + 0.3 V), but "
        "`SIG` reaches 5 V from `d1.OUT`: it isn't tolerant of that; use a level shifter, a "
        "divider, or a part on the same supply. | Keep `SIG` within 3.6 V for `u2.IO`."}},
      {"self-rated at 3.3 V on a rail reaching 3.465 V",
       dev_behind("src3465", "plain33"),
       {"erc.overvoltage.range.u1.VDD | info | `u1.VDD` (Plain) takes at most 3.3 V, the voltage "
        "of `3V3` itself, and `3V3` reaches 3.465 V at its highest (`s1`'s output tolerance): "
        "its datasheet states its maximum at the voltage it runs from, so check that it allows "
        "the supply's tolerance."}},
      {"self-rated at 3.3 V on a rail reaching 3.5 V",
       dev_behind("src35", "plain33"),
       {"erc.overvoltage.range.u1.VDD | warning | `u1.VDD` (Plain) takes at most 3.3 V, but "
        "`3V3` reaches 3.5 V at its highest (`s1`'s output tolerance): it may fail if the "
        "supply gets there; use a part rated for it, or keep the rail below that. | Keep `3V3` "
        "within 3.3 V for `u1.VDD`, or use a part rated for 3.5 V."}},
      {"a 5 V signal on the pin rated 6 V, beside one rated 3.6 V", mixed_on("IO"), {}},
      {"a 5 V signal on the pin rated 3.6 V, beside one rated 6 V",
       mixed_on("AIN"),
       {"erc.overvoltage.u1.AIN | error | `u1.AIN` (Mixed) takes at most 3.6 V, but `SIG` "
        "reaches 5 V from `d1.OUT`: it isn't tolerant of that; use a level shifter, a divider, "
        "or a part on the same supply. | Keep `SIG` within 3.6 V for `u1.AIN`."}},
      {"a rail reaching 3.8 V on the pin rated 6 V", mixed_behind("IO"), {}},
      {"a rail reaching 3.8 V on the pin rated 3.6 V",
       mixed_behind("AIN"),
       {"erc.overvoltage.range.u1.AIN | warning | `u1.AIN` (Mixed) takes at most 3.6 V, but "
        "`VP` reaches 3.8 V at its highest (`s1`'s output tolerance): it may fail if the supply "
        "gets there; use a part rated for it, or keep the rail below that. | Keep `VP` within "
        "3.6 V for `u1.AIN`, or use a part rated for 3.8 V."}},
      {"5 V TVS on a rail reaching 5.5 V", dev_behind_tvs("src55"), {}},
      {"5 V TVS on a rail reaching 5.6 V",
       dev_behind_tvs("src56"),
       {"erc.overvoltage.range.d1.K | warning | `d1.K` (SMAJ5.0A) takes at most 5 V, but `VP` "
        "reaches 5.6 V at its highest (`s1`'s output tolerance): it would conduct there and "
        "overheat; use one with a higher stand-off voltage. | Keep `VP` within 5 V for `d1.K`, "
        "or use a part rated for 5.6 V."}},
      {"3.3 V driving a 5 V input",
       erc_voltage_design({{"d1", "drv"}, {"u1", "rx"}}, {{"3V3", {"d1.VDD"}},
                                                          {"5V", {"u1.VDD"}},
                                                          {"SIG", {"d1.OUT", "u1.IN"}},
                                                          {"GND", {"d1.GND", "u1.GND"}}}),
       {"erc.logic-level.u1.IN | warning | `u1.IN` (Receiver) runs at 5 V and usually needs "
        "about 3.5 V for a high, but `d1.OUT` drives `SIG` only to 3.3 V: use a level shifter, "
        "or parts on the same logic supply. | Match the logic levels of `u1.IN` and `d1.OUT`."}},
      {"3.3 V driving a 3.3 V input",
       erc_voltage_design({{"d1", "drv"}, {"u1", "rx"}}, {{"3V3", {"d1.VDD", "u1.VDD"}},
                                                          {"SIG", {"d1.OUT", "u1.IN"}},
                                                          {"GND", {"d1.GND", "u1.GND"}}}),
       {}},
      {"inputs alike and apart on parts at 5 V and 3.3 V",
       erc_voltage_design({{"d1", "drv"},
                           {"d2", "drv"},
                           {"d3", "drv"},
                           {"d4", "drv"},
                           {"u1", "thresholds"},
                           {"u2", "thresholds"}},
                          {{"3V3", {"d1.VDD", "d2.VDD", "d3.VDD", "d4.VDD", "u2.VDD"}},
                           {"5V", {"u1.VDD"}},
                           {"S1", {"d1.OUT", "u1.A"}},
                           {"S2", {"d2.OUT", "u1.B"}},
                           {"S3", {"d3.OUT", "u1.C"}},
                           {"S4", {"d4.OUT", "u2.B"}},
                           {"GND", {"d1.GND", "d2.GND", "d3.GND", "d4.GND", "u1.GND", "u2.GND"}}}),
       {"erc.logic-level.u1.B | warning | `u1.B` (Thresholds) reads a high from 3.5 V up (its "
        "datasheet's VIH), but `d2.OUT` drives `S2` only to 3.3 V: use a level shifter, or "
        "parts on the same logic supply. | Match the logic levels of `u1.B` and `d2.OUT`."}},
      // An input whose own part drives its net too is compared with the
      // other drivers alone, wherever its own driver stands among them.
      {"own driver alone",
       erc_voltage_design({{"u1", "rxtx"}},
                          {{"5V", {"u1.VDD"}}, {"SIG", {"u1.OUT", "u1.IN"}}, {"GND", {"u1.GND"}}}),
       {}},
      {"own driver first, then a 3.3 V driver",
       erc_voltage_design({{"u1", "rxtx"}, {"d1", "drv"}}, {{"3V3", {"d1.VDD"}},
                                                            {"5V", {"u1.VDD"}},
                                                            {"SIG", {"u1.OUT", "u1.IN", "d1.OUT"}},
                                                            {"GND", {"d1.GND", "u1.GND"}}}),
       {"erc.logic-level.u1.IN | warning | `u1.IN` (Transceiver) runs at 5 V and usually needs "
        "about 3.5 V for a high, but `d1.OUT` drives `SIG` only to 3.3 V: use a level shifter, "
        "or parts on the same logic supply. | Match the logic levels of `u1.IN` and `d1.OUT`."}},
      {"a 3.3 V driver first, then the own driver",
       erc_voltage_design({{"d1", "drv"}, {"u1", "rxtx"}}, {{"3V3", {"d1.VDD"}},
                                                            {"5V", {"u1.VDD"}},
                                                            {"SIG", {"d1.OUT", "u1.IN", "u1.OUT"}},
                                                            {"GND", {"d1.GND", "u1.GND"}}}),
       {"erc.logic-level.u1.IN | warning | `u1.IN` (Transceiver) runs at 5 V and usually needs "
        "about 3.5 V for a high, but `d1.OUT` drives `SIG` only to 3.3 V: use a level shifter, "
        "or parts on the same logic supply. | Match the logic levels of `u1.IN` and `d1.OUT`."}},
      // Of drivers at one level, the first of the net's members (in part
      // order, whatever order the design lists them in) is named.
      {"two 3.3 V drivers, listed last first",
       erc_voltage_design({{"d1", "drv"}, {"d2", "drv"}, {"u1", "rx"}},
                          {{"3V3", {"d1.VDD", "d2.VDD"}},
                           {"5V", {"u1.VDD"}},
                           {"SIG", {"d2.OUT", "u1.IN", "d1.OUT"}},
                           {"GND", {"d1.GND", "d2.GND", "u1.GND"}}}),
       {"erc.logic-level.u1.IN | warning | `u1.IN` (Receiver) runs at 5 V and usually needs "
        "about 3.5 V for a high, but `d1.OUT` drives `SIG` only to 3.3 V: use a level shifter, "
        "or parts on the same logic supply. | Match the logic levels of `u1.IN` and `d1.OUT`."}},
      // A net of many drivers is ranked once for all its inputs: the first
      // lowest still wins, wherever it stands.
      {"a bus of seventeen drivers, the 3.3 V one last",
       erc_voltage_design({{"d1", "drv"},
                           {"d2", "drv"},
                           {"d3", "drv"},
                           {"d4", "drv"},
                           {"d5", "drv"},
                           {"d6", "drv"},
                           {"d7", "drv"},
                           {"d8", "drv"},
                           {"d9", "drv"},
                           {"d10", "drv"},
                           {"d11", "drv"},
                           {"d12", "drv"},
                           {"d13", "drv"},
                           {"d14", "drv"},
                           {"d15", "drv"},
                           {"d16", "drv"},
                           {"d17", "drv"},
                           {"u1", "rx"}},
                          {{"5V",
                            {"d1.VDD", "d2.VDD", "d3.VDD", "d4.VDD", "d5.VDD", "d6.VDD", "d7.VDD",
                             "d8.VDD", "d9.VDD", "d10.VDD", "d11.VDD", "d12.VDD", "d13.VDD",
                             "d14.VDD", "d15.VDD", "d16.VDD", "u1.VDD"}},
                           {"3V3", {"d17.VDD"}},
                           {"SIG",
                            {"d1.OUT", "d2.OUT", "d3.OUT", "d4.OUT", "d5.OUT", "d6.OUT", "d7.OUT",
                             "d8.OUT", "d9.OUT", "d10.OUT", "d11.OUT", "d12.OUT", "d13.OUT",
                             "d14.OUT", "d15.OUT", "d16.OUT", "d17.OUT", "u1.IN"}},
                           {"GND",
                            {"d1.GND", "d2.GND", "d3.GND", "d4.GND", "d5.GND", "d6.GND", "d7.GND",
                             "d8.GND", "d9.GND", "d10.GND", "d11.GND", "d12.GND", "d13.GND",
                             "d14.GND", "d15.GND", "d16.GND", "d17.GND", "u1.GND"}}}),
       {"erc.logic-level.u1.IN | warning | `u1.IN` (Receiver) runs at 5 V and usually needs "
        "about 3.5 V for a high, but `d17.OUT` drives `SIG` only to 3.3 V: use a level shifter, "
        "or parts on the same logic supply. | Match the logic levels of `u1.IN` and `d17.OUT`."}},
      {"rail named for 3.3 V held at 3 V",
       erc_voltage_design({{"s1", "src30"}, {"u1", "dev-max"}},
                          {{"3V3", {"s1.OUT", "u1.VDD"}}, {"GND", {"s1.GND", "u1.GND"}}}),
       {}},
      {"rail named for 3.3 V held at 5 V",
       erc_voltage_design({{"s1", "src50"}, {"u1", "dev-max"}},
                          {{"3V3", {"s1.OUT", "u1.VDD"}}, {"GND", {"s1.GND", "u1.GND"}}}),
       {"erc.rail.name.3V3 | warning | Net `3V3` is named for 3.3 V, but it is 5 V from "
        "`s1.OUT`: rename it, or feed it from the right supply. | Rename `3V3` after its real "
        "voltage (5 V), or fix its supply."}},
      {"two regulators on one rail",
       erc_voltage_design({{"s1", "src30"}, {"s2", "src50"}},
                          {{"VX", {"s1.OUT", "s2.OUT"}}, {"GND", {"s1.GND", "s2.GND"}}}),
       {"erc.rail.conflict.VX | error | Supplies at different voltages drive `VX`: `s1` (3 V) "
        "and `s2` (5 V). Give each its own rail. | Split `VX` so each regulator drives its own "
        "rail."}},
  };
  for (const ErcVoltageCase& c : cases) {
    EXPECT_EQ(erc_voltage_rows(c.design), c.expected) << c.name;
  }
}

// A device on the supply port of a block.
std::string on_port(const std::string& block, const std::string& port, const std::string& dev) {
  return R"({"version":1,"title":"t","blocks":[{"id":"in","block":")" + block +
         R"("}],"parts":[{"id":"u1","part":")" + dev + R"("}],"nets":[{"name":")" + port +
         R"(","pins":["in.)" + port + R"(","u1.VDD"]},{"name":"GND","pins":["u1.GND"]}]})";
}

TEST(VoltageChecks, SupplyPorts) {
  using kv_circuit::testing::erc_rows;
  using kv_circuit::testing::FindingRow;
  EXPECT_EQ(erc_rows(on_port("cell", "VBAT", "dev-bat"), "erc.supply", voltage_library()),
            (std::vector<FindingRow>{
                {"erc.supply.range.u1.VDD", "info",
                 "`u1` (Dev) needs 3 V\u20134.5 V on VDD, but `VBAT` falls to 2.8 V at its lowest "
                 "(`in.VBAT`): stop in firmware before the cell gets there, or use a part that "
                 "runs from lower.",
                 "Keep `VBAT` above 3 V for `u1`, or choose a part that runs from 2.8 V."}}));
  EXPECT_EQ(erc_rows(on_port("usb-in", "VBUS", "dev45"), "erc.supply", voltage_library()),
            std::vector<FindingRow>{});
  EXPECT_EQ(erc_rows(on_port("usb-in", "VBUS", "dev48"), "erc.supply", voltage_library()),
            (std::vector<FindingRow>{
                {"erc.supply.range.u1.VDD", "warning",
                 "`u1` (Dev) needs 4.8 V\u20135.5 V on VDD, but `VBUS` falls to 4.4 V at its "
                 "lowest (`in.VBUS`): it isn't guaranteed to work there; use a part that runs "
                 "from lower, or a supply that stays higher.",
                 "Keep `VBUS` above 4.8 V for `u1`, or choose a part that runs from 4.4 V."}}));
}

}  // namespace
