// The built-in power blocks wired into whole boards, through the circuit build
// and the rule check over the built-in library: each board's exact findings,
// and its regulators' rows of circuit.json (output, load, dissipation) with
// each linear regulator's dropout margin at the lowest input it can see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "erc_fixture.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "power_fixture.hpp"

namespace {

using kv_circuit::testing::design_variant;
using kv_circuit::testing::finding_rows;
using kv_circuit::testing::FindingRow;

// The built-in library with one test part beside it: a load drawing 150 mA
// (200 mA at most) from its VDD, standing for the board's logic.
const kv_library::Library& builtin_power_boards_library() {
  static const kv_library::Library lib = [] {
    kv_library::Library l = kv_library::builtin_library();
    const std::string load = kv_circuit::testing::part_json(
        "fixture-load", "Fixture load", "sensor", "U",
        {{"1", "VDD", "power-in"}, {"2", "GND", "power-in"}},
        R"("power":[{"pins":["VDD"],"kind":"input","voltage":{"min":3.0,"max":5.5},)"
        R"("current":{"typ":0.15,"max":0.2}}])");
    const std::vector<kv_library::LibraryEntry> entries{{"parts/fixture-load.json", load}};
    kv_library::load_library_entries(l, entries, kv_library::ItemOrigin::curated);
    return l;
  }();
  return lib;
}

kv_circuit::Circuit builtin_power_boards_build(const std::string& text) {
  return kv_circuit::build_circuit(kv_circuit::testing::design_from_text(text), builtin_power_boards_library());
}

std::vector<FindingRow> builtin_power_boards_rows(const kv_circuit::Circuit& c, std::string_view prefix) {
  return finding_rows(c.findings, prefix);
}

std::string builtin_power_boards_volts(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g V", v);
  return buf;
}

// Each linear regulator's dropout margin (input less output less the part's
// dropout) at the input's nominal and at its lowest voltage.
std::vector<std::string> dropout_margins(const kv_circuit::Circuit& c) {
  std::vector<std::string> out;
  for (const kv_circuit::Regulator& r : c.regulators) {
    if (!r.linear || !r.vin || !r.vout || !r.input) continue;
    const auto comp = std::find_if(c.components.begin(), c.components.end(),
                                   [&](const auto& k) { return k.path == r.part; });
    if (comp == c.components.end()) continue;
    const auto part = builtin_power_boards_library().find_part(comp->part);
    if (!part) continue;
    std::optional<double> dropout;
    for (const kv_library::PowerSpec& e : (*part)->part.power) {
      if (e.kind == kv_library::PowerKind::output && e.dropout) dropout = e.dropout;
    }
    if (!dropout) continue;
    double low = *r.vin;
    for (const kv_circuit::Rail& rail : c.rails) {
      if (rail.net == *r.input && rail.min) low = *rail.min;
    }
    out.push_back(r.part + ": " + builtin_power_boards_volts(*r.vin - *r.vout - *dropout) + ", at " + builtin_power_boards_volts(low) + ": " +
                  builtin_power_boards_volts(low - *r.vout - *dropout));
  }
  return out;
}

// circuit.json's regulator rows, compact.
std::string regulator_rows(const kv_circuit::Circuit& c) {
  auto doc = kv_json::parse_json_value(kv_circuit::circuit_json(c));
  if (!doc || !doc->is_object()) return "not JSON";
  const kv_json::Value* regs = doc->find("regulators");
  return regs ? kv_json::to_compact(*regs) : "none";
}

// USB-C (with data) into the AMS1117 block, its 3.3 V rail feeding a load.
const std::string usb_c_3v3 = R"({"version":1,"title":"USB-C to 3.3 V",
  "blocks":[{"id":"usb","block":"usb-c-power"},{"id":"ldo","block":"ldo-3v3"}],
  "parts":[{"id":"u1","part":"fixture-load"}],
  "nets":[{"name":"VBUS","pins":["usb.VBUS","ldo.VIN"]},
          {"name":"+3V3","pins":["ldo.VOUT","u1.VDD"]},
          {"name":"GND","pins":["usb.GND","ldo.GND","u1.GND"]}]})";

// A 24 V jack to 5 V by the buck and on to 3.3 V by the LDO, a load on each.
const std::string dc_24v = R"({"version":1,"title":"24 V to 5 V and 3.3 V",
  "blocks":[{"id":"dc","block":"dc-input","params":{"voltage":"24V"}},
            {"id":"buck","block":"buck-12v-5v"},{"id":"ldo","block":"ldo-3v3"}],
  "parts":[{"id":"u1","part":"fixture-load"},{"id":"u2","part":"fixture-load"}],
  "nets":[{"name":"+24V","pins":["dc.VIN","buck.VIN"]},
          {"name":"+5V","pins":["buck.VOUT","ldo.VIN","u2.VDD"]},
          {"name":"+3V3","pins":["ldo.VOUT","u1.VDD"]},
          {"name":"GND","pins":["dc.GND","buck.GND","ldo.GND","u1.GND","u2.GND"]}]})";

// Power-only USB-C charging a protected cell that the boost lifts to 5 V.
const std::string lipo = R"({"version":1,"title":"Li-ion to 5 V",
  "blocks":[{"id":"usb","block":"usb-c-power","params":{"data":false}},
            {"id":"chg","block":"lipo-charger"},{"id":"prot","block":"battery-protection"},
            {"id":"boost","block":"boost-mt3608"}],
  "parts":[{"id":"j1","part":"jst-ph-2p","name":"Cell"},{"id":"u1","part":"fixture-load"}],
  "nets":[{"name":"VBUS","pins":["usb.VBUS","chg.VIN"]},
          {"name":"VBAT","pins":["chg.BAT","prot.BAT","boost.VIN","j1#1"]},
          {"name":"CELL_N","pins":["prot.CELL_N","j1#2"]},
          {"name":"+5V","pins":["boost.VOUT","u1.VDD"]},
          {"name":"GND","pins":["usb.GND","chg.GND","prot.GND","boost.GND","u1.GND"]},
          {"nc":["chg.CHRG","chg.STDBY"]}]})";

// The Li-ion board with the TPS61023 block in place of the MT3608 one.
std::string lipo_tps61023() {
  std::string text = lipo;
  const std::string block = R"("block":"boost-mt3608")";
  text.replace(text.find(block), block.size(), R"("block":"boost-tps61023")");
  return text;
}

// A power bank: power-only USB-C charging a protected cell through the
// IP5306, whose 5 V output feeds a load; button and level LEDs left off.
const std::string power_bank = R"({"version":1,"title":"Power bank",
  "blocks":[{"id":"usb","block":"usb-c-power","params":{"data":false}},
            {"id":"bank","block":"power-bank-ip5306"},{"id":"prot","block":"battery-protection"}],
  "parts":[{"id":"j1","part":"jst-ph-2p","name":"Cell"},{"id":"u1","part":"fixture-load"}],
  "nets":[{"name":"VBUS","pins":["usb.VBUS","bank.VIN"]},
          {"name":"VBAT","pins":["bank.BAT","prot.BAT","j1#1"]},
          {"name":"CELL_N","pins":["prot.CELL_N","j1#2"]},
          {"name":"+5V","pins":["bank.VOUT","u1.VDD"]},
          {"name":"GND","pins":["usb.GND","bank.GND","prot.GND","u1.GND"]},
          {"nc":["bank.KEY","bank.LED1","bank.LED2","bank.LED3"]}]})";

// The power bank with eleven more loads on its 5 V rail: twelve together
// declare 1.8 A typically and 2.4 A at worst, the block's rated output.
std::string power_bank_at_rated_load() {
  std::string text = power_bank;
  for (int i = 2; i <= 12; ++i) {
    const std::string id = "u" + std::to_string(i);
    text = design_variant(text, R"({"parts":[{"id":")" + id + R"(","part":"fixture-load"}],)" +
                                    R"("nets":[{"connect":[")" + id + R"(.VDD","bank.VOUT"]},)" +
                                    R"({"connect":[")" + id + R"(.GND","bank.GND"]}]})");
  }
  return text;
}

// A USB-C charger asked for 12 V by the PD sink, stepped down to 5 V by the
// buck and on to 3.3 V by the LDO, a load on each.
const std::string pd_12v = R"({"version":1,"title":"12 V PD sink to 5 V and 3.3 V",
  "blocks":[{"id":"pd","block":"usb-pd-sink","params":{"voltage":"12V"}},
            {"id":"buck","block":"buck-12v-5v"},{"id":"ldo","block":"ldo-3v3"}],
  "parts":[{"id":"u1","part":"fixture-load"},{"id":"u2","part":"fixture-load"}],
  "nets":[{"name":"+12V","pins":["pd.VBUS","buck.VIN"]},
          {"name":"+5V","pins":["buck.VOUT","ldo.VIN","u2.VDD"]},
          {"name":"+3V3","pins":["ldo.VOUT","u1.VDD"]},
          {"name":"GND","pins":["pd.GND","buck.GND","ldo.GND","u1.GND","u2.GND"]}]})";

// The dc-input board with something changed: a 16 V capacitor across the 24 V
// rail, or the block's TVS left unfitted.
std::string with_16v_capacitor() {
  return design_variant(dc_24v, R"({"parts":[{"id":"c9","part":"capacitor",
      "value":"10uF 16V X7R","package":"1206"}],
      "nets":[{"connect":["c9#1","dc.VIN"]},{"connect":["c9#2","dc.GND"]}]})");
}

std::string without_tvs() {
  std::string text = dc_24v;
  const std::string params = R"("params":{"voltage":"24V"})";
  text.replace(text.find(params), params.size(), params + R"(,"overrides":{"d_tvs":{"dnp":true}})");
  return text;
}

TEST(BuiltinPowerBoards, UsbCTo3V3) {
  const auto c = builtin_power_boards_build(usb_c_3v3);
  EXPECT_EQ(kv_circuit::testing::findings_outline(c),
            (std::vector<std::string>{
                "10 unverified",
                "info erc.power.dropout.range.ldo/u1",
                "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
                "info erc.sourcing.capacitor.22_f_10_v_x5r.1206",
                "info erc.sourcing.resistor.5_1_k.0402",
            }));
  // The AMS1117 block really needs 4.75 V and USB may give 4.4 V: the rail
  // sags but the load still runs, so it is told, not warned.
  EXPECT_EQ(
      builtin_power_boards_rows(c, "erc.power.dropout"),
      (std::vector<FindingRow>{
          {"erc.power.dropout.range.ldo/u1", "info",
           "`ldo/u1` (AMS1117-3.3) needs 4.75 V in (its datasheet's input range starts at "
           "4.75 V) to hold 3.3 V, but `VBUS` falls to 4.4 V at its lowest (`usb.VBUS`): "
           "`+3V3` sags to about 3.1 V there, which what it feeds takes (`u1` VDD needs 3 V).",
           "Keep `VBUS` above 4.75 V for `ldo/u1`, or use a regulator that runs from 4.4 V."}}));
  EXPECT_EQ(regulator_rows(c),
            R"([{"part":"ldo/u1","output":"+3V3","input":"VBUS","vout":3.3,"vin":5.0,"rating":1.0,)"
            R"("load":0.15,"peak":0.2,"consumers":[{"part":"u1","amps":0.15,"peak":0.2}],)"
            R"("undeclared":[],"linear":true,"dissipation":0.255,)"
            R"("dissipationLimit":0.9444444444444444}])");
  EXPECT_EQ(dropout_margins(c), (std::vector<std::string>{"ldo/u1: 0.4 V, at 4.4 V: -0.2 V"}));
}

TEST(BuiltinPowerBoards, Dc24VTo5VAnd3V3) {
  const auto c = builtin_power_boards_build(dc_24v);
  EXPECT_EQ(kv_circuit::testing::findings_outline(c),
            (std::vector<std::string>{
                "19 unverified",
                "info erc.rating.dc-bias.buck/c_in",
                "info erc.rating.dc-bias.buck/c_out",
                "info erc.rating.dc-bias.buck/c_out2",
                "info erc.rating.dc-bias.dc/c_in",
                "info erc.sourcing.capacitor.100_nf_50_v_x7r.0402",
                "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
                "info erc.sourcing.capacitor.10_f_50_v_x7r.1206",
                "info erc.sourcing.capacitor.22_f_10_v_x5r.1206",
                "info erc.sourcing.fuse.2_a_63_v.1206",
                "info erc.sourcing.inductor.6_8_h_3_a.swpa6045",
            }));
  // The buck carries the LDO's input (its load plus the AMS1117's quiescent
  // current) and the 5 V load; a switcher has no dissipation figure here.
  EXPECT_EQ(
      regulator_rows(c),
      R"([{"part":"buck/u1","output":"+5V","input":"+24V","vout":5.0,"vin":24.0,"rating":2.0,)"
      R"("load":0.305,"peak":0.41100000000000003,"consumers":[{"part":"ldo/u1","amps":0.155,)"
      R"("peak":0.21100000000000002},{"part":"u2","amps":0.15,"peak":0.2}],"undeclared":[],)"
      R"("linear":false,"dissipationLimit":1.2359550561797752},)"
      R"({"part":"ldo/u1","output":"+3V3","input":"+5V","vout":3.3,"vin":5.0,"rating":1.0,)"
      R"("load":0.15,"peak":0.2,"consumers":[{"part":"u1","amps":0.15,"peak":0.2}],)"
      R"("undeclared":[],"linear":true,"dissipation":0.255,"dissipationLimit":0.9444444444444444}])");
  EXPECT_EQ(dropout_margins(c), (std::vector<std::string>{"ldo/u1: 0.4 V, at 4.9 V: 0.3 V"}));
}

TEST(BuiltinPowerBoards, LiIonTo5V) {
  const auto c = builtin_power_boards_build(lipo);
  EXPECT_EQ(kv_circuit::testing::findings_outline(c),
            (std::vector<std::string>{
                "25 unverified",
                "info erc.rating.dc-bias.boost/c_out",
                "info erc.rating.dc-bias.chg/c_in",
                "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
                "info erc.sourcing.capacitor.10_f_10_v_x5r.0805",
                "info erc.sourcing.capacitor.22_f_10_v_x5r.0805",
                "info erc.sourcing.diode-schottky.ss34.sma",
                "info erc.sourcing.inductor.22_h_2_a.swpa6045",
                "info erc.sourcing.resistor.100.0402",
                "info erc.sourcing.resistor.10_k.0402",
                "info erc.sourcing.resistor.1_2_k.0402",
                "info erc.sourcing.resistor.1_k.0402",
                "info erc.sourcing.resistor.5_1_k.0402",
                "info erc.sourcing.resistor.75_k.0402",
            }));
  // The charger feeds the protection controller and the boost, whose input is
  // its output power over the cell voltage at its efficiency.
  EXPECT_EQ(
      regulator_rows(c),
      R"([{"part":"chg/u1","output":"VBAT","input":"VBUS","vout":4.2,"vin":5.0,"rating":1.0,)"
      R"("load":0.20248395238095235,"peak":0.2699472698412698,"consumers":[{"part":"prot/u1",)"
      R"("amps":3e-6,"peak":6e-6},{"part":"boost/u1","amps":0.20248095238095234,)"
      R"("peak":0.2699412698412698}],"undeclared":[],"linear":true,)"
      R"("dissipation":0.16198716190476184,"dissipationLimit":1.75},)"
      R"({"part":"boost/u1","output":"+5V","input":"VBAT","vout":5.1,"vin":4.2,"rating":1.0,)"
      R"("load":0.15,"peak":0.2,"consumers":[{"part":"u1","amps":0.15,"peak":0.2}],)"
      R"("undeclared":[],"linear":false,"dissipationLimit":0.44}])");
}

// The controller's own CC termination keeps the receptacle's pull-down check
// quiet, and the 11.4 to 12.6 V of the request sits inside the buck's input
// range: nothing but the unverified warnings and infos.
TEST(BuiltinPowerBoards, PdSink12VTo5VAnd3V3) {
  const auto c = builtin_power_boards_build(pd_12v);
  EXPECT_EQ(kv_circuit::testing::findings_outline(c),
            (std::vector<std::string>{
                "19 unverified",
                "info erc.rating.dc-bias.buck/c_out",
                "info erc.rating.dc-bias.buck/c_out2",
                "info erc.sourcing.capacitor.100_nf_50_v_x7r.0402",
                "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
                "info erc.sourcing.capacitor.10_f_50_v_x7r.1206",
                "info erc.sourcing.capacitor.1_f_50_v_x7r.0805",
                "info erc.sourcing.capacitor.22_f_10_v_x5r.1206",
                "info erc.sourcing.inductor.6_8_h_3_a.swpa6045",
                "info erc.sourcing.resistor.10_k.0402",
                "info erc.sourcing.resistor.4_53_k.0402",
            }));
  EXPECT_EQ(
      regulator_rows(c),
      R"([{"part":"buck/u1","output":"+5V","input":"+12V","vout":5.0,"vin":12.0,"rating":2.0,)"
      R"("load":0.305,"peak":0.41100000000000003,"consumers":[{"part":"ldo/u1","amps":0.155,)"
      R"("peak":0.21100000000000002},{"part":"u2","amps":0.15,"peak":0.2}],"undeclared":[],)"
      R"("linear":false,"dissipationLimit":1.2359550561797752},)"
      R"({"part":"ldo/u1","output":"+3V3","input":"+5V","vout":3.3,"vin":5.0,"rating":1.0,)"
      R"("load":0.15,"peak":0.2,"consumers":[{"part":"u1","amps":0.15,"peak":0.2}],)"
      R"("undeclared":[],"linear":true,"dissipation":0.255,"dissipationLimit":0.9444444444444444}])");
  EXPECT_EQ(dropout_margins(c), (std::vector<std::string>{"ldo/u1: 0.4 V, at 4.9 V: 0.3 V"}));
}

// The CH224Q sink presents the receptacle's Rd itself, as the HUSB238 does:
// its board draws nothing but infos besides the unverified warnings.
TEST(BuiltinPowerBoards, PdSinkCh224qNeedsNoCcResistors) {
  std::string text = pd_12v;
  const std::string block = R"("block":"usb-pd-sink")";
  text.replace(text.find(block), block.size(), R"("block":"usb-pd-sink-ch224q")");
  const auto c = builtin_power_boards_build(text);
  for (const auto& f : c.findings) {
    if (f.rule == "erc.unverified") continue;
    EXPECT_EQ(f.severity, kv_circuit::Severity::info) << f.id << ": " << f.message;
  }
}

TEST(BuiltinPowerBoards, SixteenVoltCapacitorOnTheTwentyFourVoltRail) {
  const auto c = builtin_power_boards_build(with_16v_capacitor());
  EXPECT_EQ(
      builtin_power_boards_rows(c, "erc.rating.voltage"),
      (std::vector<FindingRow>{
          {"erc.rating.voltage.c9", "error",
           "Capacitor `c9` is rated 16 V (its value), but it sits across 24 V on `+24V`: it "
           "will fail when the board is powered; use one rated at least 50 V.",
           "Rate it 50 V",
           R"({"parts":[{"id":"c9","part":"capacitor","value":"10 µF 50 V X7R","package":"1206"}]})"}}));
  EXPECT_EQ(kv_circuit::testing::findings_outline(c),
            (std::vector<std::string>{
                "20 unverified",
                "error erc.rating.voltage.c9",
                "info erc.rating.dc-bias.buck/c_in",
                "info erc.rating.dc-bias.buck/c_out",
                "info erc.rating.dc-bias.buck/c_out2",
                "info erc.rating.dc-bias.dc/c_in",
                "info erc.sourcing.capacitor.100_nf_50_v_x7r.0402",
                "info erc.sourcing.capacitor.10_f_16_v_x7r.1206",
                "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
                "info erc.sourcing.capacitor.10_f_50_v_x7r.1206",
                "info erc.sourcing.capacitor.22_f_10_v_x5r.1206",
                "info erc.sourcing.fuse.2_a_63_v.1206",
                "info erc.sourcing.inductor.6_8_h_3_a.swpa6045",
            }));
}

// The Schottky in series still blocks a reversed supply, which is all the
// entry check asks; and the TVS's own net (jack side of the diode) carries no
// rail voltage, so the surge check never judged it: leaving it unfitted
// changes no finding.
TEST(BuiltinPowerBoards, TvsLeftOut) {
  const auto c = builtin_power_boards_build(without_tvs());
  EXPECT_EQ(kv_circuit::testing::findings_outline(c),
            kv_circuit::testing::findings_outline(builtin_power_boards_build(dc_24v)));
}

TEST(BuiltinPowerBoards, LiIonTo5VByTheTps61023) {
  const auto c = builtin_power_boards_build(lipo_tps61023());
  EXPECT_EQ(kv_circuit::testing::findings_outline(c),
            (std::vector<std::string>{
                "25 unverified",
                "info erc.rating.dc-bias.boost/c_out",
                "info erc.rating.dc-bias.boost/c_out2",
                "info erc.rating.dc-bias.chg/c_in",
                "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
                "info erc.sourcing.capacitor.10_f_10_v_x5r.0805",
                "info erc.sourcing.capacitor.22_f_10_v_x5r.0805",
                "info erc.sourcing.inductor.1_h_5_a.swpa4020",
                "info erc.sourcing.resistor.100.0402",
                "info erc.sourcing.resistor.100_k.0402",
                "info erc.sourcing.resistor.1_2_k.0402",
                "info erc.sourcing.resistor.1_k.0402",
                "info erc.sourcing.resistor.5_1_k.0402",
                "info erc.sourcing.resistor.750_k.0402",
            }));
  // The divider sets 0.595 V × 8.5; the boost's input draw is what the charger feeds.
  EXPECT_EQ(
      regulator_rows(c),
      R"([{"part":"chg/u1","output":"VBAT","input":"VBUS","vout":4.2,"vin":5.0,"rating":1.0,)"
      R"("load":0.20069744444444443,"peak":0.26759859259259255,"consumers":[{"part":"prot/u1",)"
      R"("amps":3e-6,"peak":6e-6},{"part":"boost/u1","amps":0.20069444444444443,)"
      R"("peak":0.26759259259259255}],"undeclared":[],"linear":true,)"
      R"("dissipation":0.16055795555555552,"dissipationLimit":1.75},)"
      R"({"part":"boost/u1","output":"+5V","input":"VBAT","vout":5.0575,"vin":4.2,"rating":1.5,)"
      R"("load":0.15,"peak":0.2,"consumers":[{"part":"u1","amps":0.15,"peak":0.2}],)"
      R"("undeclared":[],"linear":false,"dissipationLimit":0.7333333333333333}])");
}

// The IP5306 boosts the cell; its charger is not a second regulator on the
// cell's rail, so the boost's input draw is no load on it.
TEST(BuiltinPowerBoards, PowerBank) {
  const auto c = builtin_power_boards_build(power_bank);
  const std::vector<std::string> infos{
      "info erc.rating.dc-bias.bank/c_in",
      "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
      "info erc.sourcing.capacitor.10_f_10_v_x5r.0805",
      "info erc.sourcing.capacitor.22_f_10_v_x5r.0805",
      "info erc.sourcing.inductor.1_h_6_a.swpa6045",
      "info erc.sourcing.resistor.100.0402",
      "info erc.sourcing.resistor.1_k.0402",
      "info erc.sourcing.resistor.5_1_k.0402",
  };
  std::vector<std::string> outline{"19 unverified"};
  outline.insert(outline.end(), infos.begin(), infos.end());
  EXPECT_EQ(kv_circuit::testing::findings_outline(c), outline);
  EXPECT_EQ(regulator_rows(c),
            R"([{"part":"bank/u1","output":"+5V","input":"VBAT","vout":5.0,"vin":4.2,"rating":2.4,)"
            R"("load":0.15,"peak":0.2,"consumers":[{"part":"u1","amps":0.15,"peak":0.2}],)"
            R"("undeclared":[],"linear":false,"dissipationLimit":1.8333333333333333}])");
  // At its rated 2.4 A the boost and its 6 A inductor stay within their data.
  outline = {"30 unverified"};
  outline.insert(outline.end(), infos.begin(), infos.end());
  EXPECT_EQ(kv_circuit::testing::findings_outline(builtin_power_boards_build(power_bank_at_rated_load())), outline);
}

}  // namespace
