// The part family: each datasheet rule kind wired to pass and to fail, the
// engine's message, places and fixes, unverified parts and blocks, crystal
// load capacitance, USB-C sink pull-downs, the capacitor a fix proposes.
#include <gtest/gtest.h>

#include "erc_fixture.hpp"
#include "kv-circuit/erc/parts.hpp"
#include "parts_fixture.hpp"

namespace {

using kv_circuit::testing::build_text;
using kv_circuit::testing::finding_rows;
using kv_circuit::testing::FindingRow;
using kv_circuit::testing::library_with;

// A 16-pin chip carrying the given datasheet checks.
std::string chip(const std::string& checks, const std::string& verification = "unverified",
                 const std::string& id = "rule-chip") {
  static const char* const pins[][3] = {
      {"1", "VDD", "power-in"},      {"2", "GND", "power-in"},       {"3", "EN", "input"},
      {"4", "RST", "input"},         {"5", "NC", "passive"},         {"6", "XI", "input"},
      {"7", "XO", "output"},         {"8", "BOOT", "bidirectional"}, {"9", "AVDD", "power-in"},
      {"10", "DP", "bidirectional"}, {"11", "CP", "passive"},        {"12", "CN", "passive"},
      {"13", "1A", "input"},         {"14", "1Y", "output"},         {"15", "SDA", "bidirectional"},
      {"16", "SCL", "bidirectional"}};
  std::string list;
  for (const auto& p : pins) {
    if (!list.empty()) list += ",";
    list += std::string(R"({"number": ")") + p[0] + R"(", "name": ")" + p[1] + R"(", "type": ")" +
            p[2] + R"("})";
  }
  return R"({"id": ")" + id +
         R"(", "name": "RC-16", "description": "Test chip.", "category": "logic",
  "keywords": ["chip"], "reference": "U", "pins": [)" +
         list + R"(],
  "interfaces": [{"id": "i2c", "type": "i2c", "role": "target", "signals": {"SDA": "SDA", "SCL": "SCL"}}],
  "checks": [)" +
         checks + R"(],
  "packages": [{"name": "H16", "footprint": {"generator": "pin-header", "params": {"pitch": 2.54, "rows": 1, "pinsPerRow": 16, "style": "vertical", "socket": false}}}],
  "symbol": {"standard": "connector"}, "sourcing": {}, "provenance": {"sources": []}, "verification": ")" +
         verification + R"("})";
}

std::string check(const std::string& id, const std::string& rule, const std::string& message,
                  const std::string& extra = "") {
  return R"({"id": ")" + id + R"(", "rule": )" + rule + R"(, "severity": "warning", "message": ")" +
         message + R"(")" + extra + "}";
}

std::vector<FindingRow> erc_parts_rows(const std::string& checks, const std::string& parts,
                             const std::string& nets, const std::string& prefix = "erc.check") {
  const kv_library::Library lib = library_with({{"parts/rule-chip.json", chip(checks)}});
  const kv_circuit::Circuit c = build_text(
      lib, R"({"version": 1, "title": "t", "parts": [{"id": "u1", "part": "rule-chip"})" +
               (parts.empty() ? "" : "," + parts) + R"(], "nets": [)" + nets + "]}");
  std::vector<FindingRow> out = finding_rows(c.findings, prefix);
  return out;
}

struct ErcPartsCase {
  const char* name;
  std::string checks;
  std::string parts;
  std::string nets;
  std::vector<FindingRow> want;
};

void run_cases(const std::vector<ErcPartsCase>& cases, const std::string& prefix = "erc.check") {
  for (const ErcPartsCase& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(erc_parts_rows(k.checks, k.parts, k.nets, prefix), k.want);
  }
}

// The chip's supply and ground nets, with more pins on each.
std::string power(const std::string& vdd = "", const std::string& gnd = "") {
  return R"({"name": "+3V3", "pins": ["u1.VDD")" + vdd +
         R"(]}, {"name": "GND", "pins": ["u1.GND")" + gnd + "]}";
}
const std::string kPower = power();

const std::string kTail = R"("}]}])";

TEST(PartRules, Connection) {
  run_cases({
      {"connect all unconnected",
       check("c", R"({"kind": "connect", "pins": ["CP", "CN"]})", "Join CP and CN."),
       "",
       kPower,
       {{"erc.check.u1.c", "warning",
         "`u1` (RC-16): Join CP and CN (CP is unconnected and CN is unconnected).",
         "Fix the circuit around `u1` so that: Join CP and CN."}}},
      {"connect merges named nets",
       check("c", R"({"kind": "connect", "pins": ["CP", "CN", "NC"]})", "Join them"),
       R"({"id": "r1", "part": "resistor", "value": "1k"}, {"id": "r2", "part": "resistor", "value": "1k"})",
       kPower +
           R"(, {"name": "A", "pins": ["u1.CP", "r1.1"]}, {"name": "B", "pins": ["u1.CN", "r2.1"]})",
       {{"erc.check.u1.c", "warning",
         "`u1` (RC-16): Join them (CP is on `A`, CN is on `B` and NC is unconnected).",
         "Connect them to `A`",
         R"({"nets":[{"name":"A","pins":["u1.CP","r1.1","u1.CN","r2.1","u1.NC"]}],"removeNets":["B"]})"}}},
      {"connect holds on one net",
       check("c", R"({"kind": "connect", "pins": ["CP", "CN"]})", "Join them"),
       "",
       kPower + R"(, {"name": "A", "pins": ["u1.CP", "u1.CN"]})",
       {}},
      {"tie to ground adds the unconnected pins",
       check("t", R"({"kind": "tie", "pins": ["GND", "NC", "CN"], "to": "ground"})", "Ground them"),
       "",
       kPower,
       {{"erc.check.u1.t", "warning",
         "`u1` (RC-16): Ground them (NC is unconnected and CN is unconnected).", "Connect to `GND`",
         R"({"nets":[{"name":"GND","pins":["u1.GND","u1.NC","u1.CN"]}]})"}}},
      {"tie with a pin on a signal net has no change",
       check("t", R"({"kind": "tie", "pins": ["NC", "CN"], "to": "ground"})", "Ground them"),
       R"({"id": "r1", "part": "resistor", "value": "1k"})",
       kPower + R"(, {"name": "S", "pins": ["u1.NC", "r1.1"]})",
       {{"erc.check.u1.t", "warning",
         "`u1` (RC-16): Ground them (NC is on `S` and CN is unconnected).",
         "Fix the circuit around `u1` so that: Ground them"}}},
      {"tie to a supply never gets a change",
       check("t", R"({"kind": "tie", "pins": ["VDD", "EN"], "to": "supply"})", "Enable"),
       "",
       kPower,
       {{"erc.check.u1.t", "warning", "`u1` (RC-16): Enable (EN is unconnected).",
         "Fix the circuit around `u1` so that: Enable"}}},
      {"driven spare gate",
       check("d", R"({"kind": "driven", "pins": ["1A"]})", "Drive 1A"),
       "",
       kPower,
       {{"erc.check.u1.d", "warning", "`u1` (RC-16): Drive 1A (1A is unconnected).",
         "Tie the spare gates' inputs to ground",
         R"({"nets":[{"name":"GND","pins":["u1.GND","u1.1A"]}]})"}}},
      {"driven gate whose output is used",
       check("d", R"({"kind": "driven", "pins": ["1A"]})", "Drive 1A"),
       R"({"id": "r1", "part": "resistor", "value": "1k"})",
       kPower + R"(, {"name": "Y", "pins": ["u1.1Y", "r1.1"]})",
       {{"erc.check.u1.d", "warning", "`u1` (RC-16): Drive 1A (1A is unconnected).",
         "Fix the circuit around `u1` so that: Drive 1A"}}},
      {"driven by another part, not by the part's own passive pin",
       check("d", R"({"kind": "driven", "pins": ["RST", "EN"]})", "Drive them"),
       R"({"id": "r1", "part": "resistor", "value": "1k"})",
       kPower +
           R"(, {"name": "R", "pins": ["u1.RST", "r1.1"]}, {"name": "E", "pins": ["u1.EN", "u1.CP"]})",
       {{"erc.check.u1.d", "warning", "`u1` (RC-16): Drive them (nothing drives EN).",
         "Fix the circuit around `u1` so that: Drive them"}}},
      {"not connected",
       check("n", R"({"kind": "notConnected", "pins": ["NC", "CN"]})", "Leave NC open"),
       R"({"id": "r1", "part": "resistor", "value": "1k"}, {"id": "r2", "part": "resistor", "value": "1k", "dnp": true})",
       kPower +
           R"(, {"name": "N", "pins": ["u1.NC", "r1.1"]}, {"name": "M", "pins": ["u1.CN", "r2.1"]})",
       {{"erc.check.u1.n", "warning", "`u1` (RC-16): Leave NC open (NC is on `N`).",
         "Take NC of `u1` off their nets and mark them {\"nc\": [\u2026]}."}}},
      {"attached",
       check("a", R"({"kind": "attached", "interface": "i2c"})", "Wire the bus."),
       "",
       kPower,
       {{"erc.check.u1.a", "warning", "`u1` (RC-16): Wire the bus (SDA and SCL are not connected).",
         "Fix the circuit around `u1` so that: Wire the bus."}}},
  });
}

TEST(PartRules, EngineMessagesGateAndIds) {
  run_cases({
      {"trailing points go, the prompt keeps them",
       check("c", R"({"kind": "connect", "pins": ["CP", "CN"]})", "Join CP..."),
       "",
       kPower,
       {{"erc.check.u1.c", "warning",
         "`u1` (RC-16): Join CP (CP is unconnected and CN is unconnected).",
         "Fix the circuit around `u1` so that: Join CP..."}}},
      {"an exclamation mark before a detail",
       check("c", R"({"kind": "connect", "pins": ["CP", "CN"]})", "Careful!"),
       "",
       kPower,
       {{"erc.check.u1.c", "warning",
         "`u1` (RC-16): Careful! (CP is unconnected and CN is unconnected).",
         "Fix the circuit around `u1` so that: Careful!"}}},
      {"only if connected, nothing connected",
       check("c", R"({"kind": "connect", "pins": ["CP", "CN"]})", "Join",
             R"(, "onlyIfConnected": true)") +
           "," +
           check("a", R"({"kind": "attached", "interface": "i2c"})", "Bus",
                 R"(, "onlyIfConnected": true)"),
       "",
       kPower,
       {}},
      {"only if connected, one connected",
       check("c", R"({"kind": "connect", "pins": ["CP", "CN"]})", "Join",
             R"(, "onlyIfConnected": true)"),
       R"({"id": "r1", "part": "resistor", "value": "1k"})",
       kPower + R"(, {"name": "A", "pins": ["u1.CP", "r1.1"]})",
       {{"erc.check.u1.c", "warning", "`u1` (RC-16): Join (CP is on `A` and CN is unconnected).",
         "Connect them to `A`", R"({"nets":[{"name":"A","pins":["u1.CP","r1.1","u1.CN"]}]})"}}},
  });
}

TEST(PartRules, Capacitors) {
  const std::string caps =
      R"({"id": "c1", "part": "capacitor", "value": "100nF"}, {"id": "c2", "part": "capacitor", "value": "39nF"})";
  run_cases({
      {"per pin, one short",
       check(
           "dec",
           R"({"kind": "capacitor", "pins": ["VDD", "AVDD", "GND"], "value": "100nF", "per": "pin"})",
           "Decouple"),
       caps,
       R"({"name": "+3V3", "pins": ["u1.VDD", "u1.AVDD", "c1.1", "c2.1"]}, {"name": "GND", "pins": ["u1.GND", "c1.2", "c2.2"]})",
       {{"erc.check.u1.dec", "warning",
         "`u1` (RC-16): Decouple \u2014 `+3V3` (AVDD, VDD) has 1 of the 2 it needs.",
         "Add 100nF capacitors to ground",
         R"({"parts":[{"part":"capacitor","value":"100nF","package":"0402","id":"c_u1_vdd_1"}],)"
         R"("nets":[{"connect":["c_u1_vdd_1.1","u1.VDD"]},{"connect":["c_u1_vdd_1.2","u1.GND"]}]})"}}},
      {"per pin, short by one of three: every fitting capacitor is counted",
       check(
           "dec",
           R"({"kind": "capacitor", "pins": ["VDD", "AVDD", "CP", "GND"], "value": "100nF", "per": "pin"})",
           "Decouple"),
       caps + R"(, {"id": "c3", "part": "capacitor", "value": "100nF"})",
       R"({"name": "+3V3", "pins": ["u1.VDD", "u1.AVDD", "u1.CP", "c1.1", "c2.1", "c3.1"]}, )"
       R"({"name": "GND", "pins": ["u1.GND", "c1.2", "c2.2", "c3.2"]})",
       {{"erc.check.u1.dec", "warning",
         "`u1` (RC-16): Decouple \u2014 `+3V3` (AVDD, CP, VDD) has 2 of the 3 it needs.",
         "Add 100nF capacitors to ground",
         R"({"parts":[{"part":"capacitor","value":"100nF","package":"0402","id":"c_u1_vdd_1"}],)"
         R"("nets":[{"connect":["c_u1_vdd_1.1","u1.VDD"]},{"connect":["c_u1_vdd_1.2","u1.GND"]}]})"}}},
      {"per pin, two nets short: nets in order, each net's pins in the rule's order",
       check(
           "dec",
           R"({"kind": "capacitor", "pins": ["VDD", "AVDD", "CP", "GND"], "value": "100nF", "per": "pin"})",
           "Decouple"),
       caps,
       R"({"name": "+3V3", "pins": ["u1.VDD", "u1.CP", "c1.1"]}, {"name": "+1V8", "pins": ["u1.AVDD", "c2.1"]}, )"
       R"({"name": "GND", "pins": ["u1.GND", "c1.2", "c2.2"]})",
       {{"erc.check.u1.dec", "warning",
         "`u1` (RC-16): Decouple \u2014 `+1V8` (AVDD) has 0 of the 1 it needs and `+3V3` (CP, VDD) "
         "has 1 of the 2 it needs.",
         "Add 100nF capacitors to ground",
         R"({"parts":[{"part":"capacitor","value":"100nF","package":"0402","id":"c_u1_avdd_1"},)"
         R"({"part":"capacitor","value":"100nF","package":"0402","id":"c_u1_vdd_11"}],)"
         R"("nets":[{"connect":["c_u1_avdd_1.1","u1.AVDD"]},{"connect":["c_u1_avdd_1.2","u1.GND"]},)"
         R"({"connect":["c_u1_vdd_11.1","u1.VDD"]},{"connect":["c_u1_vdd_11.2","u1.GND"]}]})"}}},
      {"per net holds",
       check("dec",
             R"({"kind": "capacitor", "pins": ["VDD", "AVDD"], "value": "100nF", "per": "net"})",
             "Decouple"),
       caps,
       R"({"name": "+3V3", "pins": ["u1.VDD", "u1.AVDD", "c1.1", "c2.1"]}, {"name": "GND", "pins": ["u1.GND", "c1.2", "c2.2"]})",
       {}},
      {"between: wrong value",
       check(
           "cb",
           R"({"kind": "capacitorBetween", "pins": ["CP", "CN"], "value": "100nF", "min": "47nF", "max": "470nF"})",
           "Flying cap"),
       R"({"id": "c1", "part": "capacitor", "value": "560nF"}, {"id": "c2", "part": "capacitor", "value": "39nF"})",
       kPower +
           R"(, {"name": "P", "pins": ["u1.CP", "c1.1", "c2.1"]}, {"name": "N", "pins": ["u1.CN", "c1.2", "c2.2"]})",
       {{"erc.check.u1.cb", "warning",
         "`u1` (RC-16): Flying cap (`c1` between CP and CN is 560 nF; it takes 47 nF to 470 nF).",
         "Use 100 nF", R"({"parts":[{"id":"c1","part":"capacitor","value":"100nF"}]})"}}},
      {"between: the bounds widened by one percent",
       check(
           "cb",
           R"({"kind": "capacitorBetween", "pins": ["CP", "CN"], "value": "100nF", "min": "47nF", "max": "470nF"})",
           "Flying cap"),
       R"({"id": "c1", "part": "capacitor", "value": "470nF"})",
       kPower +
           R"(, {"name": "P", "pins": ["u1.CP", "c1.1"]}, {"name": "N", "pins": ["u1.CN", "c1.2"]})",
       {}},
      {"between: missing on unconnected pins",
       check("cb", R"({"kind": "capacitorBetween", "pins": ["CP", "CN"], "value": "100nF"})",
             "Flying cap"),
       "",
       kPower,
       {{"erc.check.u1.cb", "warning",
         "`u1` (RC-16): Flying cap (there's no capacitor between CP and CN).",
         "Add 100 nF between CP and CN",
         R"({"parts":[{"part":"capacitor","value":"100nF","package":"0402","id":"c_u1_cp"}],)"
         R"("nets":[{"connect":["c_u1_cp.1","u1.CP"]},{"connect":["c_u1_cp.2","u1.CN"]}]})"}}},
  });
}

TEST(PartRules, SeriesPullAndStrap) {
  const std::string r = R"({"id": "r1", "part": "resistor", "value": )";
  run_cases({
      {"series inside the window",
       check("s", R"({"kind": "series", "pins": ["DP"], "value": "27R"})", "Series"),
       r + R"("22R"})",
       kPower + R"(, {"name": "D", "pins": ["u1.DP", "r1.1"]})",
       {}},
      {"series out of the window",
       check("s", R"({"kind": "series", "pins": ["DP", "CP"], "value": "27R"})", "Series"),
       r + R"("20R"})",
       kPower + R"(, {"name": "D", "pins": ["u1.DP", "r1.1"]})",
       {{"erc.check.u1.s", "warning",
         "`u1` (RC-16): Series (DP's series resistor `r1` is 20 \u03a9 and CP is unconnected).",
         "Put a 27R resistor in series with each of DP and CP of `u1`, close to the chip."}}},
      {"series bypassed by a connector",
       check("s", R"({"kind": "series", "pins": ["DP"], "value": "27R"})", "Series"),
       r + R"("22R"}, {"id": "j1", "part": "molex-micro-fit-2"})",
       kPower + R"(, {"name": "D", "pins": ["u1.DP", "r1.1", "j1#1"]})",
       {{"erc.check.u1.s", "warning",
         "`u1` (RC-16): Series (DP also reaches a connector directly, bypassing `r1`).",
         "Put a 27R resistor in series with each of DP of `u1`, close to the chip."}}},
      {"pull up in the window",
       check("p", R"({"kind": "pull", "pins": ["EN"], "direction": "up", "value": "10k"})",
             "Pull EN up"),
       r + R"("10k"})",
       power(R"(, "r1.2")") + R"(, {"name": "E", "pins": ["u1.EN", "r1.1"]})",
       {}},
      {"pull up of the wrong value",
       check("p", R"({"kind": "pull", "pins": ["EN"], "direction": "up", "value": "10k"})",
             "Pull EN up"),
       r + R"("4.7k"})",
       power(R"(, "r1.2")") + R"(, {"name": "E", "pins": ["u1.EN", "r1.1"]})",
       {{"erc.check.u1.p", "warning", "`u1` (RC-16): Pull EN up (`r1` on EN is 4.7 k\u03a9).",
         "Add 10k pull-up resistors",
         R"({"parts":[{"id":"r_u1_en","part":"resistor","value":"10k","package":"0402"}],)"
         R"("nets":[{"connect":["r_u1_en.1","u1.EN"]},{"connect":["r_u1_en.2","u1.VDD"]}]})"}}},
      {"pull pins sharing a net",
       check("p", R"({"kind": "pull", "pins": ["EN", "RST"], "direction": "up"})", "Pull up"),
       "",
       kPower + R"(, {"name": "E", "pins": ["u1.EN", "u1.RST"]})",
       {{"erc.check.u1.p", "warning",
         "`u1` (RC-16): Pull up (EN and RST share one net, so they share one resistor; each needs "
         "its own).",
         "Fix the circuit around `u1` so that: Pull up"}}},
      {"pull resistor not fitted",
       check("p", R"({"kind": "pull", "pins": ["EN"], "direction": "down"})", "Pull down"),
       r + R"("10k", "dnp": true})",
       power("", R"(, "r1.2")") + R"(, {"name": "E", "pins": ["u1.EN", "r1.1"]})",
       {{"erc.check.u1.p", "warning", "`u1` (RC-16): Pull down (`r1` on EN isn't fitted).",
         "Fit `r1`", R"({"parts":[{"id":"r1","part":"resistor","value":"10k","dnp":false}]})"}}},
      {"strap high tied to ground",
       check("st", R"({"kind": "strap", "pins": ["BOOT"], "level": "high"})", "Boot from flash"),
       "",
       R"({"name": "+3V3", "pins": ["u1.VDD"]}, {"name": "GND", "pins": ["u1.GND", "u1.BOOT"]})",
       {{"erc.check.u1.st", "warning", "`u1` (RC-16): Boot from flash (BOOT is tied to `GND`).",
         "Keep BOOT of `u1` high at reset: move what pulls or loads it low to a pin that isn't a "
         "strapping pin (a button to the other side may stay)."}}},
      {"strap low pulled up",
       check("st", R"({"kind": "strap", "pins": ["BOOT"], "level": "low"})", "Boot normally"),
       r + R"("10k"}, {"id": "r2", "part": "resistor", "value": "1M"})",
       power(R"(, "r1.2", "r2.2")") + R"(, {"name": "B", "pins": ["u1.BOOT", "r1.1", "r2.1"]})",
       {{"erc.check.u1.st", "warning",
         "`u1` (RC-16): Boot normally (`r1` (10 k\u03a9) pulls BOOT high to `+3V3`).",
         "Remove `r1`", R"({"removeParts":["r1"]})"}}},
      {"strap high held by an LED",
       check("st", R"({"kind": "strap", "pins": ["BOOT"], "level": "high"})", "Boot from flash"),
       R"({"id": "d1", "part": "led", "value": "green"})",
       power("", R"(, "d1.K")") + R"(, {"name": "B", "pins": ["u1.BOOT", "d1.A"]})",
       {{"erc.check.u1.st", "warning",
         "`u1` (RC-16): Boot from flash (`d1` between BOOT and `GND` holds it low).",
         "Keep BOOT of `u1` high at reset: move what pulls or loads it low to a pin that isn't a "
         "strapping pin (a button to the other side may stay)."}}},
  });
}

TEST(PartRules, CrystalAndFiltered) {
  const std::string xtal = R"({"kind": "crystal", "pins": ["XI", "XO"], "frequency": "12MHz"})";
  const std::string loaded =
      R"({"id": "c1", "part": "capacitor", "value": "18pF"}, {"id": "c2", "part": "capacitor", "value": "18pF"})";
  const std::string wiring =
      power("", R"(, "c1.2", "c2.2")") +
      R"(, {"name": "X1", "pins": ["u1.XI", "y1.1", "c1.1"]}, {"name": "X2", "pins": ["u1.XO", "y1.2", "c2.1"]})";
  run_cases(
      {
          {"crystal holds",
           check("x", xtal, "Crystal"),
           R"({"id": "y1", "part": "crystal", "value": "12MHz"},)" + loaded,
           wiring,
           {}},
          {"crystal of another frequency",
           check("x", xtal, "Crystal"),
           R"({"id": "y1", "part": "crystal", "value": "16MHz"},)" + loaded,
           wiring,
           {{"erc.check.u1.x", "warning", "`u1` (RC-16): Crystal (`y1` is 16 MHz, not 12 MHz).",
             "Fix the circuit around `u1` so that: Crystal"}}},
          {"crystal without load capacitors",
           check("x", xtal, "Crystal"),
           R"({"id": "y1", "part": "crystal", "value": "12MHz"})",
           kPower +
               R"(, {"name": "X1", "pins": ["u1.XI", "y1.1"]}, {"name": "X2", "pins": ["u1.XO", "y1.2"]})",
           {{"erc.check.u1.x", "warning",
             "`u1` (RC-16): Crystal (`X1` has no load capacitor to ground and `X2` has no load "
             "capacitor to ground).",
             "Fix the circuit around `u1` so that: Crystal"}}},
          {"crystal with a built-in load",
           check(
               "x",
               R"({"kind": "crystal", "pins": ["XI", "XO"], "frequency": "12MHz", "builtInLoad": "10pF"})",
               "Crystal"),
           R"({"id": "y1", "part": "crystal", "value": "12MHz"})",
           kPower +
               R"(, {"name": "X1", "pins": ["u1.XI", "y1.1"]}, {"name": "X2", "pins": ["u1.XO", "y1.2"]})",
           {}},
          {"crystal behind a resistor on XI",
           check("x", xtal, "Crystal"),
           R"({"id": "y1", "part": "crystal", "value": "12MHz"}, {"id": "r1", "part": "resistor", "value": "1k"},)" +
               loaded,
           power("", R"(, "c1.2", "c2.2")") +
               R"(, {"name": "XA", "pins": ["u1.XI", "r1.1"]}, {"name": "X1", "pins": ["r1.2", "y1.1", "c1.1"]}, {"name": "X2", "pins": ["u1.XO", "y1.2", "c2.1"]})",
           {{"erc.crystal.resistor.u1.XI", "warning",
             "`r1` sits between XI of `u1` and the crystal `y1`: the series resistor belongs on "
             "the oscillator's output, XO, not its input.",
             "Move `r1` from XI to XO of `u1`."}}},
          {"no crystal",
           check("x", xtal, "Crystal"),
           "",
           kPower +
               R"(, {"name": "X1", "pins": ["u1.XI", "u1.CP"]}, {"name": "X2", "pins": ["u1.XO", "u1.CN"]})",
           {{"erc.check.u1.x", "warning",
             "`u1` (RC-16): Crystal (there's no crystal between XI and XO).",
             "Fix the circuit around `u1` so that: Crystal"}}},
          {"filtered supply on the source directly",
           check("f", R"({"kind": "filtered", "pins": ["AVDD"], "from": ["VDD"]})", "Filter AVDD"),
           "",
           R"({"name": "+3V3", "pins": ["u1.VDD", "u1.AVDD"]}, {"name": "GND", "pins": ["u1.GND"]})",
           {{"erc.check.u1.f", "warning",
             "`u1` (RC-16): Filter AVDD (AVDD is on `+3V3` with VDD directly).",
             "Feed AVDD through a ferrite",
             R"({"parts":[{"id":"fb_avdd","part":"ferrite","value":"600R","package":"0603","name":"Analog supply filter"},)"
             R"({"id":"c_avdd_filter","part":"capacitor","value":"100nF","package":"0402"}],)"
             R"("nets":[{"name":"+3V3","pins":["u1.VDD","fb_avdd.1"]},)"
             R"({"name":"AVDD","pins":["u1.AVDD","fb_avdd.2","c_avdd_filter.1"]},)"
             R"({"connect":["c_avdd_filter.2","u1.GND"]}]})"}}},
          {"filtered supply, the net name taken",
           check("f", R"({"kind": "filtered", "pins": ["AVDD"], "from": ["VDD"]})", "Filter AVDD"),
           R"({"id": "r1", "part": "resistor", "value": "1k"})",
           R"({"name": "+3V3", "pins": ["u1.VDD", "u1.AVDD"]}, {"name": "GND", "pins": ["u1.GND"]}, {"name": "avdd", "pins": ["r1.1"]})",
           {{"erc.check.u1.f", "warning",
             "`u1` (RC-16): Filter AVDD (AVDD is on `+3V3` with VDD directly).",
             "Feed AVDD through a ferrite",
             R"({"parts":[{"id":"fb_avdd","part":"ferrite","value":"600R","package":"0603","name":"Analog supply filter"},)"
             R"({"id":"c_avdd_filter","part":"capacitor","value":"100nF","package":"0402"}],)"
             R"("nets":[{"name":"+3V3","pins":["u1.VDD","fb_avdd.1"]},)"
             R"({"name":"AVDD_2","pins":["u1.AVDD","fb_avdd.2","c_avdd_filter.1"]},)"
             R"({"connect":["c_avdd_filter.2","u1.GND"]}]})"}}},
          {"filtered supply through 10 ohms with a capacitor",
           check("f", R"({"kind": "filtered", "pins": ["AVDD"], "from": ["VDD"]})", "Filter AVDD"),
           R"({"id": "r1", "part": "resistor", "value": "10R"}, {"id": "c1", "part": "capacitor", "value": "1uF"})",
           R"({"name": "+3V3", "pins": ["u1.VDD", "r1.1"]}, {"name": "AV", "pins": ["u1.AVDD", "r1.2", "c1.1"]}, {"name": "GND", "pins": ["u1.GND", "c1.2"]})",
           {}},
          {"filtered supply through 2.2k",
           check("f", R"({"kind": "filtered", "pins": ["AVDD"], "from": ["VDD"]})", "Filter AVDD"),
           R"({"id": "r1", "part": "resistor", "value": "2.2k"}, {"id": "c1", "part": "capacitor", "value": "1uF"})",
           R"({"name": "+3V3", "pins": ["u1.VDD", "r1.1"]}, {"name": "AV", "pins": ["u1.AVDD", "r1.2", "c1.1"]}, {"name": "GND", "pins": ["u1.GND", "c1.2"]})",
           {{"erc.check.u1.f", "warning",
             "`u1` (RC-16): Filter AVDD (`AV` (AVDD) isn't fed through a ferrite, inductor or "
             "resistor).",
             "Feed AVDD of `u1` from VDD through a ferrite bead (or a 10 \u00b5H inductor), with "
             "100 nF "
             "from AVDD to ground."}}},
      },
      "erc.c");
}

std::vector<FindingRow> design_rows(const kv_library::Library& lib, const std::string& body,
                                    const std::string& prefix) {
  return finding_rows(build_text(lib, R"({"version": 1, "title": "t", )" + body + "}").findings,
                      prefix);
}

TEST(PartChecks, Unverified) {
  const kv_library::Library lib = library_with({
      {"parts/cat-chip.json", chip("", "catalog", "cat-chip")},
      {"parts/kicad-chip.json", chip("", "kicad", "kicad-chip")},
      {"parts/user-chip.json", chip("", "user", "user-chip")},
  });
  const std::string tail =
      " rather than verified: check its pins and footprint against the datasheet before ordering.";
  EXPECT_EQ(design_rows(lib, R"("blocks": [{"id": "plain", "block": "plain-pair"}],
      "parts": [{"id": "u1", "part": "cat-chip", "dnp": true}, {"id": "u2", "part": "kicad-chip"},
                {"id": "u3", "part": "user-chip"}])",
                        "erc.unverified"),
            (std::vector<FindingRow>{
                {"erc.unverified.plain", "warning",
                 "Block `plain` (Plain pair) is unverified rather than verified: check its circuit "
                 "against its sources before ordering."},
                {"erc.unverified.plain/tvs1", "warning",
                 "`plain/tvs1` uses Resistor (`resistor`), whose data is unverified" + tail},
                {"erc.unverified.plain/tvs2", "warning",
                 "`plain/tvs2` uses Resistor (`resistor`), whose data is unverified" + tail},
                {"erc.unverified.u1", "warning",
                 "`u1` uses RC-16 (`cat-chip`), whose data is from the parts catalog" + tail},
                {"erc.unverified.u3", "warning",
                 "`u3` uses RC-16 (`user-chip`), whose data is made in the part wizard" + tail},
            }));
}

TEST(PartChecks, CrystalLoad) {
  const kv_library::Library lib = library_with({
      {"parts/rule-chip.json",
       chip(check(
           "x",
           R"({"kind": "crystal", "pins": ["XI", "XO"], "frequency": "12MHz", "builtInLoad": "10pF"})",
           "Crystal"))},
      {"parts/cap-chip.json",
       chip(check("xc", R"({"kind": "capacitor", "pins": ["XI"], "value": "10pF", "per": "pin"})",
                  "Load"),
            "unverified", "cap-chip")},
  });
  auto load = [&](const std::string& crystal, const std::string& cap, const std::string& chip_id) {
    const std::string chip_part =
        chip_id.empty() ? "" : R"({"id": "u1", "part": ")" + chip_id + R"("}, )";
    const std::string chip_pins = chip_id.empty() ? "" : R"("u1.XI", )";
    const std::string chip_pins2 = chip_id.empty() ? "" : R"("u1.XO", )";
    return design_rows(lib,
                       R"("parts": [)" + chip_part +
                           R"({"id": "y1", "part": "crystal", "value": ")" + crystal +
                           R"("}, {"id": "c1", "part": "capacitor", "value": ")" + cap +
                           R"("}, {"id": "c2", "part": "capacitor", "value": ")" + cap + R"("}],
        "nets": [{"name": "X1", "pins": [)" +
                           chip_pins + R"("y1.1", "c1.1"]},
                 {"name": "X2", "pins": [)" +
                           chip_pins2 + R"("y1.2", "c2.1"]},
                 {"name": "GND", "pins": ["c1.2", "c2.2"]}])",
                       "erc.crystal.load");
  };
  const std::string board = " (in series, with 2\u20135 pF from the board): ";
  EXPECT_EQ(load("12MHz 12pF", "18pF", ""), std::vector<FindingRow>{});
  EXPECT_EQ(load("12MHz 12pF", "27pF 50V C0G", ""),
            (std::vector<FindingRow>{
                {"erc.crystal.load.y1", "warning",
                 "`y1` is cut for a 12 pF load, but `c1` and `c2` give it about 15.5 pF\u201318.5 "
                 "pF" +
                     board +
                     "too much load, so it runs slow and may be slow to start. Use about "
                     "18 pF each.",
                 "Use 18 pF load capacitors",
                 R"({"parts":[{"id":"c1","part":"capacitor","value":"18 pF 50 V C0G"},)"
                 R"({"id":"c2","part":"capacitor","value":"18 pF 50 V C0G"}]})"}}));
  EXPECT_EQ(load("12MHz 20pF", "10pF", ""),
            (std::vector<FindingRow>{
                {"erc.crystal.load.y1", "warning",
                 "`y1` is cut for a 20 pF load, but `c1` and `c2` give it about 7 pF\u201310 pF" +
                     board + "too little load, so it runs fast. Use about 33 pF each.",
                 "Use 33 pF load capacitors",
                 R"({"parts":[{"id":"c1","part":"capacitor","value":"33 pF"},)"
                 R"({"id":"c2","part":"capacitor","value":"33 pF"}]})"}}));
  const std::string advice =
      "Take `c1` and `c2` off: a crystal cut for 7 pF\u201310 pF needs nothing outside";
  EXPECT_EQ(
      load("12MHz 6pF", "22pF", "rule-chip"),
      (std::vector<FindingRow>{
          {"erc.crystal.load.y1", "warning",
           "`y1` is cut for a 6 pF load, but the oscillator's built-in 10 pF a pin, `c1` and "
           "`c2` give it about 18 pF\u201321 pF" +
               board + "too much load, so it runs slow and may be slow to start. " + advice + ".",
           advice + " for `y1`."}}));
  // The chip's own capacitor rule on its oscillator pin covers the crystal.
  EXPECT_EQ(load("12MHz 12pF", "27pF", "cap-chip"), std::vector<FindingRow>{});
  // No load named anywhere: not checked.
  EXPECT_EQ(load("12MHz", "27pF", ""), std::vector<FindingRow>{});
}

TEST(PartChecks, UsbCSinkPullDowns) {
  const std::string message =
      "`j1` (HRO TYPE-C-31-M-12): A USB-C sink (device) needs its own 5.1 k\u03a9 pull-down on "
      "CC1 and on CC2, or a USB-C charger won't turn VBUS on; one resistor shared by both makes "
      "e-marked cables read the board as an audio adapter";
  auto usb = [&](const std::string& parts, const std::string& nets) {
    auto erc_parts_rows = design_rows(kv_circuit::testing::erc_library(),
                            R"("parts": [{"id": "j1", "part": "type-c-31-m-12"})" + parts +
                                R"(], "nets": [)" + nets + "]",
                            "erc.check");
    for (auto& r : erc_parts_rows) r.message.replace(0, r.message.find(':'), "`j1` (NAME)");
    return erc_parts_rows;
  };
  const std::string named = "`j1` (NAME)" + message.substr(message.find(':'));
  EXPECT_EQ(
      usb("", R"({"name": "GND", "pins": ["j1#A1"]})"),
      (std::vector<FindingRow>{
          {"erc.check.j1.cc-pull-downs", "warning",
           named + " (CC1 is unconnected and CC2 is unconnected).", "Add 5.1k pull-down resistors",
           R"({"parts":[{"id":"r_j1_cc1","part":"resistor","value":"5.1k","package":"0402"},)"
           R"({"id":"r_j1_cc2","part":"resistor","value":"5.1k","package":"0402"}],)"
           R"("nets":[{"connect":["r_j1_cc1.1","j1.CC1"]},{"connect":["r_j1_cc1.2","j1#A1"]},)"
           R"({"connect":["r_j1_cc2.1","j1.CC2"]},{"connect":["r_j1_cc2.2","j1#A1"]}]})"}}));
  const std::string two =
      R"(, {"id": "r1", "part": "resistor", "value": "5.1k"}, {"id": "r2", "part": "resistor", "value": "5.1k"})";
  EXPECT_EQ(
      usb(two,
          R"({"name": "GND", "pins": ["j1#A1", "r1.2", "r2.2"]}, {"name": "C1", "pins": ["j1.CC1", "r1.1"]}, {"name": "C2", "pins": ["j1.CC2", "r2.1"]})"),
      std::vector<FindingRow>{});
  // A source pulls CC up: not a sink, not checked.
  EXPECT_EQ(
      usb(R"(, {"id": "r1", "part": "resistor", "value": "56k"})",
          R"({"name": "+5V", "pins": ["j1#A4", "r1.2"]}, {"name": "C1", "pins": ["j1.CC1", "r1.1"]})"),
      std::vector<FindingRow>{});
}

TEST(PartChecks, CapacitorChoiceFollowsTheNetVoltage) {
  // A library of its own: the chip and a stock-carrying generic capacitor.
  const std::string cap =
      R"({"id": "capacitor", "name": "Capacitor", "description": "Chip capacitor.",
    "category": "passive", "keywords": ["capacitor"], "reference": "C",
    "value": {"label": "Capacitance", "unit": "farad"}, "pinsFromFootprint": "passive",
    "packages": [
      {"name": "0402", "footprint": {"generator": "chip", "params": {"size": "0402", "kind": "capacitor"}}},
      {"name": "0603", "footprint": {"generator": "chip", "params": {"size": "0603", "kind": "capacitor"}}},
      {"name": "0805", "footprint": {"generator": "chip", "params": {"size": "0805", "kind": "capacitor"}}}],
    "symbol": {"standard": "capacitor"},
    "sourcing": {"lcsc": [
      {"number": "C1", "package": "0402", "value": "100nF 16V X7R", "jlc": "basic"},
      {"number": "C2", "package": "0805", "value": "220nF 50V X7R", "jlc": "basic"},
      {"number": "C3", "package": "0603", "value": "100nF 50V X7R", "jlc": "preferred"},
      {"number": "C4", "package": "0603", "value": "47nF 50V X7R", "jlc": "basic"}]},
    "provenance": {"sources": []}, "verification": "unverified"})";
  const std::string chip_text =
      chip(check("dec", R"({"kind": "capacitor", "pins": ["VDD"], "value": "100nF", "per": "pin"})",
                 "Decouple"));
  const std::string i2c = kv_circuit::testing::read_text(kv_circuit::testing::data_dir() /
                                                         "library/interfaces/i2c.json");
  std::vector<kv_library::LibraryEntry> entries = {{"interfaces/i2c.json", i2c},
                                                   {"parts/capacitor.json", cap},
                                                   {"parts/rule-chip.json", chip_text}};
  kv_library::Library lib;
  kv_library::load_library_entries(lib, entries, kv_library::ItemOrigin::curated);
  ASSERT_TRUE(lib.problems.empty()) << lib.problems.front().message;
  auto fix = [&](const std::string& rail) {
    const auto erc_parts_rows =
        design_rows(lib,
                    R"("parts": [{"id": "u1", "part": "rule-chip"}],
        "nets": [{"name": ")" +
                        rail + R"(", "pins": ["u1.VDD"]}, {"name": "GND", "pins": ["u1.GND"]}])",
                    "erc.check.u1.dec");
    return erc_parts_rows.empty() ? std::string() : erc_parts_rows.front().changes;
  };
  const std::string nets =
      R"("nets":[{"connect":["c_u1_vdd_1.1","u1.VDD"]},{"connect":["c_u1_vdd_1.2","u1.GND"]}]})";
  // 3.3 V asks for 4.125 V: the 0402 entry keeps the rule's own text.
  EXPECT_EQ(
      fix("+3V3"),
      R"({"parts":[{"part":"capacitor","value":"100nF","package":"0402","id":"c_u1_vdd_1"}],)" +
          nets);
  // 24 V asks for 30 V: the nearest value not below the rule's, in its canonical form.
  EXPECT_EQ(
      fix("+24V"),
      R"({"parts":[{"part":"capacitor","value":"100 nF 50 V X7R","package":"0603","id":"c_u1_vdd_1"}],)" +
          nets);
  // Beyond every rating: the rule's text in 0402.
  EXPECT_EQ(
      fix("+48V"),
      R"({"parts":[{"part":"capacitor","value":"100nF","package":"0402","id":"c_u1_vdd_1"}],)" +
          nets);
}

TEST(PartChecks, RoundE12) {
  const std::pair<double, double> erc_parts_rows[] = {{13.5e-12, 15e-12}, {10e-12, 10e-12},
                                            {4.3e-12, 4.7e-12}, {8.9e-12, 8.2e-12},
                                            {34e-12, 33e-12},   {18e-12, 18e-12}};
  for (const auto& [in, want] : erc_parts_rows)
    EXPECT_NEAR(kv_circuit::round_e12(in), want, want * 1e-9) << in;
}

}  // namespace

namespace {

// The rule-check fixture chip carries one check of each kind; its board
// breaks most of them.
TEST(PartRules, FixtureChipGoldenTable) {
  const auto erc_parts_rows = kv_circuit::testing::erc_rows(
      kv_circuit::testing::erc_design_text("part_rules"), "erc.check");
  EXPECT_EQ(
      erc_parts_rows,
      (std::vector<FindingRow>{
          {"erc.check.u1.decoupling", "error",
           "`u1` (DS-16): Put 100 nF next to each supply pin — `+3V3` (AVDD, VDD) has 1 of the 2 "
           "it needs.",
           "Add 100nF capacitors to ground",
           R"({"parts":[{"part":"capacitor","value":"100nF","package":"0402","id":"c_u1_vdd_1"}],"nets":[{"connect":["c_u1_vdd_1.1","u1.VDD"]},{"connect":["c_u1_vdd_1.2","u1.GND"]}]})"},
          {"erc.check.u1.analog", "warning",
           "`u1` (DS-16): Filter AVDD from VDD (AVDD is on `+3V3` with VDD directly).",
           "Feed AVDD through a ferrite",
           R"({"parts":[{"id":"fb_avdd","part":"ferrite","value":"600R","package":"0603","name":"Analog supply filter"},{"id":"c_avdd_filter","part":"capacitor","value":"100nF","package":"0402"}],"nets":[{"name":"+3V3","pins":["u1.VDD","c1.1","r_en.2","fb_avdd.1"]},{"name":"AVDD","pins":["u1.AVDD","fb_avdd.2","c_avdd_filter.1"]},{"connect":["c_avdd_filter.2","u1.GND"]}]})"},
          {"erc.check.u1.boot", "warning",
           "`u1` (DS-16): BOOT must read high at reset (`d1` between BOOT and `GND` holds it low).",
           "Keep BOOT of `u1` high at reset: move what pulls or loads it low to a pin that isn't a "
           "strapping pin (a button to the other side may stay)."},
          {"erc.check.u1.bootstrap", "warning",
           "`u1` (DS-16): Fit the bootstrap capacitor (there's no capacitor between 1A and 1Y).",
           "Add 100 nF between 1A and 1Y",
           R"({"parts":[{"part":"capacitor","value":"100nF","package":"0402","id":"c_u1_1a"}],"nets":[{"connect":["c_u1_1a.1","u1.1A"]},{"connect":["c_u1_1a.2","u1.1Y"]}]})"},
          {"erc.check.u1.enable", "warning",
           "`u1` (DS-16): Pull EN up with 10k (`r_en` on EN is 4.7 kΩ).",
           "Add 10k pull-up resistors",
           R"({"parts":[{"id":"r_u1_en","part":"resistor","value":"10k","package":"0402"}],"nets":[{"connect":["r_u1_en.1","u1.EN"]},{"connect":["r_u1_en.2","u1.VDD"]}]})"},
          {"erc.check.u1.join", "warning",
           "`u1` (DS-16): Join CP and CN (CP is unconnected and CN is unconnected).",
           "Fix the circuit around `u1` so that: Join CP and CN."},
          {"erc.check.u1.reset", "warning",
           "`u1` (DS-16): Drive RESET from the controller (RST is unconnected).",
           "Fix the circuit around `u1` so that: Drive RESET from the controller."},
          {"erc.check.u1.bus", "info",
           "`u1` (DS-16): Wire the I2C bus (SDA and SCL are not connected).",
           "Fix the circuit around `u1` so that: Wire the I2C bus..."}}));
}

}  // namespace

namespace {

// A neighbour whose pin pulls up on its own: a 36–44 kΩ pull satisfies an
// info check whatever the value, a warning only inside 0.8–1.25 × the value.
TEST(PartRules, PullCountsBuiltInPullsAndRails) {
  const std::string neighbour = R"({"id": "pull-chip", "name": "PC-2", "description": "Test chip.",
    "category": "logic", "keywords": ["chip"], "reference": "U",
    "pins": [{"number": "1", "name": "IO", "type": "bidirectional", "pull": {"direction": "up", "ohms": {"min": 36000, "max": 44000}}},
             {"number": "2", "name": "GND", "type": "power-in"}],
    "packages": [{"name": "H2", "footprint": {"generator": "pin-header", "params": {"pitch": 2.54, "rows": 1, "pinsPerRow": 2, "style": "vertical", "socket": false}}}],
    "symbol": {"standard": "connector"}, "sourcing": {}, "provenance": {"sources": []}, "verification": "unverified"})";
  auto pull_rows = [&](const std::string& severity, const std::string& value,
                       const std::string& nets) {
    const kv_library::Library lib = library_with(
        {{"parts/pull-chip.json", neighbour},
         {"parts/rule-chip.json",
          chip(check("p", R"({"kind": "pull", "pins": ["EN"], "direction": "up")" + value + "}",
                     "Pull EN up", R"(, "severity": ")" + severity + R"(")"))}});
    return design_rows(
        lib,
        R"("parts": [{"id": "u1", "part": "rule-chip"}, {"id": "u2", "part": "pull-chip"}],
        "nets": [)" +
            nets + "]",
        "erc.check");
  };
  const std::string shared = kPower + R"(, {"name": "E", "pins": ["u1.EN", "u2.IO"]})";
  EXPECT_EQ(pull_rows("info", R"(, "value": "10k")", shared), std::vector<FindingRow>{});
  EXPECT_EQ(pull_rows("warning", R"(, "value": "40k")", shared), std::vector<FindingRow>{});
  EXPECT_EQ(
      pull_rows("warning", R"(, "value": "10k")", shared),
      (std::vector<FindingRow>{
          {"erc.check.u1.p", "warning", "`u1` (RC-16): Pull EN up (EN has none).",
           "Add 10k pull-up resistors",
           R"({"parts":[{"id":"r_u1_en","part":"resistor","value":"10k","package":"0402"}],)"
           R"("nets":[{"connect":["r_u1_en.1","u1.EN"]},{"connect":["r_u1_en.2","u1.VDD"]}]})"}}));
  // Without a supplied power pin there is no rail to pull to: no fix.
  EXPECT_EQ(
      pull_rows(
          "warning", "",
          R"({"name": "GND", "pins": ["u1.GND"]}, {"name": "E", "pins": ["u1.EN", "u1.CP"]})"),
      (std::vector<FindingRow>{{"erc.check.u1.p", "warning",
                                "`u1` (RC-16): Pull EN up (EN has none).",
                                "Fix the circuit around `u1` so that: Pull EN up"}}));
}

}  // namespace

namespace {

// Inside a block a strap's pull resistor is marked not fitted, not removed; a
// pin whose block net holds nothing but a port left open is on no net.
TEST(PartRules, BlockPortsAndBlockParts) {
  const std::string block =
      R"({"id": "chip-block", "name": "Chip block", "description": "The chip.",
    "category": "logic", "keywords": ["chip"],
    "ports": [{"id": "RST", "description": "Reset in.", "direction": "in"}],
    "parts": [{"id": "u", "part": "rule-chip"}, {"id": "r", "part": "resistor", "value": "10k"}],
    "nets": [{"name": "RST", "pins": ["RST", "u.RST"]}, {"name": "B", "pins": ["u.BOOT", "r.1"]},
             {"name": "VDD", "pins": ["u.VDD", "r.2"]}],
    "provenance": {}, "verification": "unverified"})";
  const kv_library::Library lib = library_with(
      {{"parts/rule-chip.json",
        chip(check("reset", R"({"kind": "driven", "pins": ["RST"]})", "Drive RST") + "," +
             check("boot", R"({"kind": "strap", "pins": ["BOOT"], "level": "low"})",
                   "Boot normally"))},
       {"blocks/chip-block.json", block}});
  EXPECT_EQ(
      design_rows(lib, R"("blocks": [{"id": "s1", "block": "chip-block"}])", "erc.check"),
      (std::vector<FindingRow>{
          {"erc.check.s1/u.boot", "warning",
           "`s1/u` (RC-16): Boot normally (`s1/r` (10 k\u03a9) pulls BOOT high to `s1/VDD`).",
           "Remove `s1/r`", R"({"parts":[{"id":"s1/r","dnp":true}]})"},
          {"erc.check.s1/u.reset", "warning", "`s1/u` (RC-16): Drive RST (RST is unconnected).",
           "Fix the circuit around `s1/u` so that: Drive RST"}}));
}

}  // namespace
