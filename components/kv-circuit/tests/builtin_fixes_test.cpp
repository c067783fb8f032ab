// The rule checks' fixes carried out on boards of built-in parts and blocks:
// each board draws one finding, the fix's change record is applied to the
// design as the application applies it, and the changed design must take the
// change, build, and be rid of the finding without earning a new warning or
// error (new parts and blocks only add their unverified warnings). A fix that
// names a part, block, package or pin the library lacks fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "erc_fixture.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/patch.hpp"
#include "power_fixture.hpp"
#include "samples_fixture.hpp"

namespace {

using kv_circuit::testing::design_from_text;
using kv_circuit::testing::replaced;
using kv_circuit::testing::without_swd_header;

// The built-in library with one test relay beside it whose coil draws 200 mA,
// more than a small signal diode takes.
const kv_library::Library& library() {
  static const kv_library::Library lib = [] {
    kv_library::Library l = kv_library::builtin_library();
    const std::string relay = kv_circuit::testing::part_json(
        "fixture-relay", "Fixture power relay", "switch", "K",
        {{"1", "COIL1", "passive"},
         {"2", "COIL2", "passive"},
         {"3", "COM", "passive"},
         {"4", "NO", "passive"}},
        R"("power":[{"pins":["COIL1"],"kind":"input","voltage":{"min":4.5,"max":5.5},)"
        R"("current":{"max":0.2}}])");
    const std::vector<kv_library::LibraryEntry> entries{{"parts/fixture-relay.json", relay}};
    const std::size_t known = l.problems.size();
    kv_library::load_library_entries(l, entries, kv_library::ItemOrigin::curated);
    for (std::size_t i = known; i < l.problems.size(); ++i)
      ADD_FAILURE() << l.problems[i].path << ": " << l.problems[i].message;
    return l;
  }();
  return lib;
}

std::string sample(const char* name) {
  return kv_circuit::testing::fixture_text("samples", name);
}

// Warnings and errors other than the unverified ones, as "severity id".
std::vector<std::string> builtin_fixes_faults(const kv_circuit::Circuit& c) {
  std::vector<std::string> out;
  for (const kv_circuit::Finding& f : c.findings) {
    if (f.severity == kv_circuit::Severity::info || f.id.starts_with("erc.unverified.")) continue;
    out.push_back(std::string(kv_circuit::severity_name(f.severity)) + " " + f.id);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The fix of the finding whose label is the given one: the finding's own
// change fix or one of its alternatives.
const kv_circuit::ChangesFix* fix_labelled(const kv_circuit::Finding& f, const std::string& label) {
  if (f.fix) {
    if (const auto* c = std::get_if<kv_circuit::ChangesFix>(&*f.fix); c && c->label == label)
      return c;
  }
  for (const kv_circuit::ChangesFix& alt : f.alternatives) {
    if (alt.label == label) return &alt;
  }
  return nullptr;
}

struct FixRow {
  const char* what;
  std::string design;
  std::string finding;  // the finding's id
  std::string label;    // the fix's label
  std::string adds;     // what its change record adds, as compact JSON
};

// Small boards for the fixes no sample draws.

// 12 V in on a terminal block straight into the buck, nothing guarding it.
const char* const kBare12V = R"({"version": 1, "title": "Bare 12 V input",
  "blocks": [{"id": "buck", "block": "buck-12v-5v"}, {"id": "led", "block": "status-led",
              "params": {"rail": "5V"}}],
  "parts": [{"id": "j_in", "part": "terminal-block-2p-5.08", "name": "12 V in"}],
  "nets": [{"name": "+12V", "pins": ["j_in#1", "buck.VIN"]},
           {"name": "+5V", "pins": ["buck.VOUT", "led.IN"]},
           {"name": "GND", "pins": ["j_in#2", "buck.GND", "led.GND"]}]})";

// An I2C breakout: header, pull-ups, sensor and LED from the host's 3.3 V.
const char* const kBreakout = R"({"version": 1, "title": "I2C breakout",
  "blocks": [
    {"id": "hdr", "block": "i2c-header", "params": {"supply": "in", "busRole": "controller"}},
    {"id": "pu", "block": "i2c-pullups"}, {"id": "led", "block": "status-led"},
    {"id": "sens", "block": "sht40-sensor"}],
  "nets": [{"name": "+3V3", "pins": ["hdr.VCC", "pu.VCC", "led.IN", "sens.VDD"]},
           {"name": "GND", "pins": ["hdr.GND", "led.GND", "sens.GND"]},
           {"connect": ["hdr.I2C", "pu.I2C", "sens.I2C"]}]})";

// An ATmega328P talking to an SHT40 with no I2C pull-ups, its AVCC straight
// on VCC.
const char* const kLooseParts = R"({"version": 1, "title": "Loose parts",
  "blocks": [{"id": "usb", "block": "usb-c-power", "params": {"data": false}},
             {"id": "ldo", "block": "ldo-3v3"}],
  "parts": [{"id": "u1", "part": "sht40-ad1b"},
            {"id": "u2", "part": "atmega328p-au"},
            {"id": "c1", "part": "capacitor", "value": "100nF", "package": "0402"},
            {"id": "c2", "part": "capacitor", "value": "100nF", "package": "0402"}],
  "nets": [{"name": "VBUS", "pins": ["usb.VBUS", "ldo.VIN"]},
           {"name": "+3V3", "pins": ["ldo.VOUT", "u1.VDD", "u2.VCC", "u2.AVCC", "c1.1", "c2.1"]},
           {"name": "GND", "pins": ["usb.GND", "ldo.GND", "u1.VSS", "u2.GND", "c1.2", "c2.2"]},
           {"name": "SDA", "pins": ["u1.SDA", "u2.PC4"]},
           {"name": "SCL", "pins": ["u1.SCL", "u2.PC5"]}]})";

// An SHT40 fitted straight on a header's supply pin, no capacitor on it.
const char* const kHeaderSensor = R"({"version": 1, "title": "Bare sensor",
  "blocks": [{"id": "pu", "block": "i2c-pullups"}],
  "parts": [{"id": "j1", "part": "header-1x4-2.54"}, {"id": "u1", "part": "sht40-ad1b"}],
  "nets": [{"name": "VDD", "pins": ["j1#1", "u1.VDD", "pu.VCC"]},
           {"name": "GND", "pins": ["j1#2", "u1.VSS"]},
           {"name": "SDA", "pins": ["j1#3", "u1.SDA", "pu/r_sda.2"]},
           {"name": "SCL", "pins": ["j1#4", "u1.SCL", "pu/r_scl.2"]}]})";

// A relay (or the test power relay) switched by a MOSFET from 5 V with no
// diode across its coil; a fan on a connector switched the same way.
std::string coil_board(const std::string& relay) {
  return R"({"version": 1, "title": "Coil drive",
  "blocks": [{"id": "dc", "block": "dc-input", "params": {"voltage": "5V"}}],
  "parts": [{"id": "k1", "part": ")" +
         relay + R"("},
            {"id": "q1", "part": "ao3400a"}, {"id": "q2", "part": "ao3400a"},
            {"id": "r1", "part": "resistor", "value": "100k", "package": "0402"},
            {"id": "r2", "part": "resistor", "value": "100k", "package": "0402"},
            {"id": "j_fan", "part": "jst-xh-2p", "name": "Fan"},
            {"id": "j_ctl", "part": "header-1x3-2.54", "name": "Control"}],
  "nets": [{"name": "+5V", "pins": ["dc.VIN", "k1.COIL1", "j_fan#1"]},
           {"name": "GND", "pins": ["dc.GND", "q1.S", "q2.S", "r1.2", "r2.2", "j_ctl#1"]},
           {"name": "RELAY", "pins": ["j_ctl#2", "q1.G", "r1.1"]},
           {"name": "FAN", "pins": ["j_ctl#3", "q2.G", "r2.1"]},
           {"name": "COIL", "pins": ["k1.COIL2", "q1.D"]},
           {"name": "FAN_RET", "pins": ["j_fan#2", "q2.D"]}]})";
}

TEST(BuiltinFixes, EveryFixBuildsAndClearsItsFinding) {
  const std::vector<FixRow> rows = {
      {"terminator on a solder jumper",
       replaced(sample("can-node"), R"("block": "can-mcp2515")",
                R"("block": "can-mcp2515", "params": {"termination": false})"),
       "erc.can.termination.CANH", "Add a 120 Ω terminator on a solder jumper",
       R"("part":"solder-jumper-2")"},
      {"TVS on a 12 V input", kBare12V, "erc.protection.entry.j_in", "Add a 12 V TVS on `+12V`",
       R"("part":"diode-tvs","value":"12V","package":"SMB")"},
      {"ESD array on a bus connector", kBreakout, "erc.protection.entry.hdr/j1",
       "Add an SRV05-4 ESD array at `hdr/j1`", R"("part":"srv05-4")"},
      {"reverse-polarity block", kBare12V, "erc.protection.entry.j_in",
       "Add reverse-polarity protection after `j_in#1`", R"("block":"reverse-polarity")"},
      {"SWD header", without_swd_header(sample("can-node")), "erc.port.unconnected.mcu.swd",
       "Add an SWD header", R"("block":"swd-header")"},
      // The charger's two open-drain status lines joined, nothing pulling them up.
      {"10k pull-up",
       replaced(sample("usb-c-li-ion-charger"), R"({"nc": ["chg.CHRG", "chg.STDBY"]})",
                R"({"name": "CHARGING", "pins": ["chg.CHRG", "chg.STDBY"]})"),
       "erc.pins.pull-up.chg/u1.CHRG", "Add a 10 kΩ pull-up", R"("part":"resistor","value":"10k")"},
      {"4k7 pull-up", kLooseParts, "erc.i2c.pull-up.SDA", "Add a 4.7 kΩ pull-up",
       R"("part":"resistor","value":"4k7")"},
      {"decoupling capacitor", kHeaderSensor, "erc.decoupling.u1.VDD", "Add a 100 nF capacitor",
       R"("part":"capacitor","value":"100nF","package":"0402")"},
      {"ferrite filter", kLooseParts, "erc.check.u2.avcc-filtered", "Feed AVCC through a ferrite",
       R"("part":"ferrite","value":"600R","package":"0603")"},
      {"flyback 1n4148w on a relay", coil_board("srd-05vdc-sl-c"), "erc.lint.flyback.k1",
       "Add a flyback diode", R"("part":"1n4148w")"},
      {"flyback ss14 on a power relay", coil_board("fixture-relay"), "erc.lint.flyback.k1",
       "Add a flyback diode", R"("part":"ss14")"},
      {"flyback ss34 on a fan", coil_board("srd-05vdc-sl-c"), "erc.lint.flyback.j_fan",
       "Add a flyback diode", R"("part":"ss34")"},
  };
  for (const FixRow& row : rows) {
    SCOPED_TRACE(row.what);
    const kv_model::Design design = design_from_text(row.design);
    const kv_circuit::Circuit before = kv_circuit::build_circuit(design, library());
    const kv_circuit::Finding* finding = nullptr;
    const kv_circuit::ChangesFix* fix = nullptr;
    for (const kv_circuit::Finding& f : before.findings) {
      if (!row.finding.empty() && f.id != row.finding) continue;
      if ((fix = fix_labelled(f, row.label))) {
        finding = &f;
        break;
      }
    }
    ASSERT_NE(fix, nullptr) << "no finding " << row.finding << " with the fix \"" << row.label
                            << "\"; findings: "
                            << ::testing::PrintToString(
                                   kv_circuit::testing::finding_rows(before.findings));
    const std::string id = finding->id;
    EXPECT_NE(kv_json::to_compact(kv_json::Value(fix->changes)).find(row.adds), std::string::npos)
        << kv_json::to_compact(kv_json::Value(fix->changes));
    auto changes = kv_model::parse_changes(kv_json::Value(fix->changes));
    ASSERT_TRUE(changes) << changes.error().errors.front().message;
    auto changed = kv_model::apply_changes(design, std::move(*changes));
    ASSERT_TRUE(changed) << changed.error().errors.front().path << ": "
                         << changed.error().errors.front().message;
    const kv_circuit::Circuit after = kv_circuit::build_circuit(*changed, library());
    for (const kv_circuit::Finding& f : after.findings) EXPECT_NE(f.id, id);
    std::vector<std::string> gained;
    const std::vector<std::string> had = builtin_fixes_faults(before);
    for (const std::string& f : builtin_fixes_faults(after)) {
      if (!std::binary_search(had.begin(), had.end(), f)) gained.push_back(f);
    }
    EXPECT_EQ(gained, std::vector<std::string>{});
  }
}

}  // namespace
