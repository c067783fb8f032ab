// The decoupling analysis (capacitors per supply pin group, local marks) and
// the decoupling check's findings and fixes.
#include <gtest/gtest.h>

#include "erc_family_fixture.hpp"
#include "kv-circuit/erc/decoupling.hpp"
#include "kv-circuit/erc/mod.hpp"

namespace {

using namespace kv_circuit;
using namespace kv_circuit::testing;

const kv_library::Library& erc_decoupling_lib() {
  static const kv_library::Library l = family_library({
      {"mcu",
       part_json("mcu", "MCU-1", "mcu", "U",
                 {{"1", "VDD", "power-in"},
                  {"2", "VDDIO", "power-in"},
                  {"3", "GND", "power-in"},
                  {"4", "VDDA", "power-in"},
                  {"5", "VBAT", "power-in"}},
                 R"("checks":[{"id":"dec","rule":{"kind":"capacitor","pins":["VDDA","VDDA"],)"
                 R"("value":"1uF","per":"pin"},"severity":"warning","message":"Decouple."}])")},
      {"dup",
       part_json("dup", "Dual", "sensor", "U",
                 {{"1", "VDD", "power-in"}, {"2", "VDD", "power-in"}, {"3", "GND", "power-in"}})},
      {"jack",
       part_json("jack", "Jack", "connector", "J",
                 {{"1", "VCC", "power-in"}, {"2", "GND", "power-in"}, {"3", "X", "passive"}})},
      {"adc",
       part_json("adc", "ADC-1", "sensor", "U",
                 {{"1", "AVDD", "power-in"},
                  {"2", "DVDD", "power-in"},
                  {"3", "IOVDD", "power-in"},
                  {"4", "GND", "power-in"}},
                 R"("checks":[{"id":"dec","rule":{"kind":"capacitor","pins":["AVDD"],)"
                 R"("value":"1uF","per":"pin"},"severity":"warning","message":"Decouple."}])")},
      {"buck",
       part_json("buck", "Buck", "power", "U",
                 {{"1", "VIN", "power-in"}, {"2", "GND", "power-in"}, {"3", "SW", "power-out"}},
                 R"("power":[{"pins":["SW"],"kind":"output","voltage":{"typ":5},)"
                 R"("topology":"buck","regulator":"switching","source":["VIN"]}])")},
  });
  return l;
}

std::vector<std::string> erc_decoupling_run(const std::string& text) {
  FamilyCase c(text, erc_decoupling_lib());
  Findings f;
  check_decoupling(c.ctx, f);
  return rows(f);
}

TEST(Decoupling, Findings) {
  const std::string mcu = dpart("mcu", "mcu");
  struct Case {
    const char* name;
    std::string design;
    std::vector<std::string> want;
  };
  const std::string fix_vdd =
      R"( | Add a 100 nF capacitor => {"parts":[{"id":"c_mcu_vdd","part":"capacitor","value":"100nF","package":"0402"}],)"
      R"("nets":[{"connect":["c_mcu_vdd.1","mcu.VDD"]},{"connect":["c_mcu_vdd.2","mcu.GND"]}]})";
  const std::string msg_vdd =
      "erc.decoupling.mcu.VDD | warning | `mcu` (MCU-1) has no decoupling capacitor on VDD "
      "(`3V3`): put 100 nF from it to ground, at the pin.";
  const std::vector<Case> cases = {
      {"one 100 nF anywhere on the rail covers VDD and VDDIO; VDDA is the part's own rule's",
       design({mcu, dpart("c1", "capacitor", "100nF")},
              {dnet("3V3", R"("mcu.VDD","mcu.VDDIO","c1#1")"), dnet("AV", R"("mcu.VDDA")"),
               dnet("GND", R"("mcu.GND","c1#2")")}),
       {}},
      {"no capacitor: one finding, for the first pin",
       design({mcu}, {dnet("3V3", R"("mcu.VDD","mcu.VDDIO")"), dnet("GND", R"("mcu.GND")")}),
       {msg_vdd + fix_vdd}},
      {"a capacitor to another rail, a dnp one, one without a value do not count",
       design({mcu, dpart("c1", "capacitor", "100nF"), dpart("c2", "capacitor", "100nF", true),
               dpart("c3", "capacitor"), dpart("r1", "resistor", "10k")},
              {dnet("3V3", R"("mcu.VDD","c1#1","c2#1","c3#1","r1#1")"), dnet("5V", R"("c1#2")"),
               dnet("GND", R"("mcu.GND","c2#2","c3#2","r1#2")")}),
       {msg_vdd + fix_vdd}},
      {"two supply nets give two findings; no ground net gives no fix",
       design({mcu}, {dnet("3V3", R"("mcu.VDD")"), dnet("VB", R"("mcu.VBAT")")}),
       {msg_vdd,
        "erc.decoupling.mcu.VBAT | warning | `mcu` (MCU-1) has no decoupling capacitor on VBAT "
        "(`VB`): put 100 nF from it to ground, at the pin."}},
      {"a repeated pin name gives the numbered reference; the name taken gets _2",
       design({dpart("dup", "dup"), dpart("c_dup_vdd", "resistor", "1k")},
              {dnet("VCC", R"("dup#1","dup#2")"), dnet("GND", R"("dup.GND")")}),
       {"erc.decoupling.dup#1 | warning | `dup` (Dual) has no decoupling capacitor on VDD "
        "(`VCC`): put 100 nF from it to ground, at the pin. | Add a 100 nF capacitor => "
        R"({"parts":[{"id":"c_dup_vdd_2","part":"capacitor","value":"100nF","package":"0402"}],)"
        R"("nets":[{"connect":["c_dup_vdd_2.1","dup#1"]},{"connect":["c_dup_vdd_2.2","dup.GND"]}]})"}},
      {"the fix goes to GND even when AGND holds more pins",
       design({mcu, dpart("r1", "resistor", "1k"), dpart("r2", "resistor", "1k")},
              {dnet("AGND", R"("r1#2","r2#2","mcu.GND")"), dnet("GND", R"("r1#1")"),
               dnet("3V3", R"("mcu.VDD")")}),
       {msg_vdd +
        R"( | Add a 100 nF capacitor => {"parts":[{"id":"c_mcu_vdd","part":"capacitor","value":"100nF","package":"0402"}],)"
        R"("nets":[{"connect":["c_mcu_vdd.1","mcu.VDD"]},{"connect":["c_mcu_vdd.2","r1#1"]}]})"}},
      {"a pin the part's own rule covers opens the group; the next pin on the net is named",
       design({dpart("adc", "adc")},
              {dnet("3V3", R"("adc.AVDD","adc.DVDD","adc.IOVDD")"), dnet("GND", R"("adc.GND")")}),
       {"erc.decoupling.adc.DVDD | warning | `adc` (ADC-1) has no decoupling capacitor on DVDD "
        "(`3V3`): put 100 nF from it to ground, at the pin. | Add a 100 nF capacitor => "
        R"({"parts":[{"id":"c_adc_dvdd","part":"capacitor","value":"100nF","package":"0402"}],)"
        R"("nets":[{"connect":["c_adc_dvdd.1","adc.DVDD"]},{"connect":["c_adc_dvdd.2","adc.GND"]}]})"}},
      {"a ground-named pin off ground is no supply pin",
       design({mcu, dpart("c1", "capacitor", "100nF")},
              {dnet("3V3", R"("mcu.VDD","c1#1")"), dnet("5V", R"("mcu.GND")"),
               dnet("GND", R"("c1#2")")}),
       {}},
      {"each of two parts on one package is judged on its own pins",
       design({mcu, dpart("mcu2", "mcu"), dpart("c1", "capacitor", "100nF")},
              {dnet("3V3", R"("mcu.VDD","c1#1")"), dnet("VB", R"("mcu2.VBAT")"),
               dnet("GND", R"("mcu.GND","mcu2.GND","c1#2")")}),
       {"erc.decoupling.mcu2.VBAT | warning | `mcu2` (MCU-1) has no decoupling capacitor on VBAT "
        "(`VB`): put 100 nF from it to ground, at the pin. | Add a 100 nF capacitor => "
        R"({"parts":[{"id":"c_mcu2_vbat","part":"capacitor","value":"100nF","package":"0402"}],)"
        R"("nets":[{"connect":["c_mcu2_vbat.1","mcu2.VBAT"]},{"connect":["c_mcu2_vbat.2","mcu.GND"]}]})"}},
      {"connectors are never judged; a pin on a switch node is skipped",
       design({dpart("j", "jack"), dpart("u", "buck"), mcu},
              {dnet("VC", R"("j.VCC")"), dnet("SW", R"("u.SW","mcu.VDD")"),
               dnet("GND", R"("j.GND","u.GND","mcu.GND")")}),
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(erc_decoupling_run(c.design), c.want) << c.name;
}

TEST(Decoupling, GroupsAndLocalCapacitors) {
  struct Case {
    std::vector<std::string> values;
    std::vector<bool> local;
  };
  const std::vector<Case> cases = {
      {{"100nF", "10uF"}, {true, false}},
      {{"4.7uF", "10uF"}, {true, false}},
      {{"10uF", "1uF"}, {false, true}},
      {{"22uF", "22uF", "47uF"}, {true, true, false}},
  };
  for (const Case& k : cases) {
    std::vector<std::string> parts{dpart("mcu", "mcu")};
    std::string a = R"("mcu.VDD","mcu.VDDIO")", g = R"("mcu.GND")";
    for (std::size_t i = 0; i < k.values.size(); ++i) {
      const std::string id = "c" + std::to_string(i);
      parts.push_back(dpart(id, "capacitor", k.values[i]));
      a += ",\"" + id + "#1\"";
      g += ",\"" + id + "#2\"";
    }
    FamilyCase c(design(parts, {dnet("3V3", a), dnet("GND", g)}), erc_decoupling_lib());
    const auto groups = decoupling_groups(c.b.ex, c.b.netlist, c.b.power);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].pins, (std::vector<std::size_t>{0, 1}));
    std::vector<bool> local;
    for (const auto& cap : groups[0].capacitors) local.push_back(cap.local);
    EXPECT_EQ(local, k.local) << k.values[0];
    const auto entries = decoupled_entries(c.b.ex, c.b.netlist, c.b.power);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].ic, "mcu");
    EXPECT_EQ(entries[0].net, "3V3");
    EXPECT_EQ(entries[0].pins, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(entries[0].capacitors[0].part, "c0");
  }
}

TEST(Decoupling, CapacitorRulePinsOnce) {
  FamilyCase c(design({dpart("mcu", "mcu")}, {}), erc_decoupling_lib());
  EXPECT_EQ(capacitor_rule_pins(c.ctx, 0), (std::set<std::size_t>{3}));
}

}  // namespace
