// The pin, protection, programming and rating findings of the rule-check
// design fixtures these families brought, as golden tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "erc_fixture.hpp"
#include "kv-json/sink.hpp"

namespace {

using kv_circuit::testing::erc_design_text;
using kv_circuit::testing::erc_rows;
using kv_circuit::testing::FindingRow;

std::vector<FindingRow> erc_family_fixtures_family_rows(const std::string& design) {
  std::vector<FindingRow> out;
  for (FindingRow& r : erc_rows(design)) {
    for (const char* prefix :
         {"erc.pins.", "erc.power.source.", "erc.power.undriven.", "erc.unconnected.",
          "erc.port.unconnected.", "erc.protection.", "erc.program.", "erc.rating.",
          "erc.power.usb.", "erc.power.inductor"}) {
      if (r.id.starts_with(prefix)) {
        out.push_back(std::move(r));
        break;
      }
    }
  }
  return out;
}

void dump(const char* name, const std::vector<FindingRow>& rows) {
  if (!std::getenv("KV_DUMP_ROWS")) return;
  kv_json::Array list;
  for (const FindingRow& r : rows) {
    list.emplace_back(kv_json::Array{kv_json::Value(r.id), kv_json::Value(r.severity),
                                     kv_json::Value(r.message), kv_json::Value(r.fix),
                                     kv_json::Value(r.changes), kv_json::Value(r.alternatives)});
  }
  kv_json::Object o;
  o.insert("case", kv_json::Value(std::string(name)));
  o.insert("rows", kv_json::Value(std::move(list)));
  std::cout << kv_json::to_compact(kv_json::Value(std::move(o))) << "\n";
}

struct ErcFamilyFixturesCase {
  const char* name;
  std::vector<FindingRow> rows;
};

TEST(ErcFamilyFixtures, Goldens) {
  const std::vector<ErcFamilyFixturesCase> cases = {
      {"pin_zoo",
       {
           {"erc.pins.conflict.u2#2", "error",
            "Net `BUS` joins pins that conflict: `u1.TRI` (tri-state) and `u2#2 (OUT)` (output): "
            "they may conflict, `u1.TRI` (tri-state) and `u3#2 (OUT)` (output): they may conflict "
            "and `u2#2 (OUT)` (output) and `u3#2 (OUT)` (output): two outputs would fight whenever "
            "they disagree.",
            "Net `BUS` has pins that drive against each other; take one of them off it."},
           {"erc.pins.nc.u3.NC", "error",
            "`u3.NC` (Pin type zoo) is a no-connect pin, but it's on net `BUS`: leave it "
            "unconnected.",
            "Take `u3.NC` off net `BUS`."},
           {"erc.pins.stacked.u1#12", "error",
            "`u1` pins 12 and 13 (GND) share one connection point on its symbol, but they're on "
            "`GND` and `AGND`: put them on one net, as the schematic draws them.",
            "Put `u1` pins 12 and 13 (GND) on one net."},
           {"erc.pins.undriven.u1.IN", "error",
            "Nothing drives net `SENSE`: `u1.IN` and `u2.IN` are inputs and nothing else is on it. "
            "Connect it to an output, or pull it up or down.",
            "Connect `SENSE` to what should drive it."},
           {"erc.power.undriven.SENSE", "error",
            "The power pins on net `SENSE` (`u3.VDD`) have no supply: connect the net to a power "
            "rail, a regulator's output or a power connector.",
            "Connect net `SENSE` to the supply it should run from."},
           {"erc.unconnected.u1#13", "error",
            "`u1#13 (GND)` (Pin type zoo) is a ground pin and isn't connected.",
            "Connect it to `GND`",
            R"({"nets":[{"name":"GND","pins":["u1#12","u2#12","u2#13","u1#13"]}]})"},
           {"erc.unconnected.u3#12", "error",
            "`u3#12 (GND)` (Pin type zoo) is a ground pin and isn't connected.",
            "Connect it to `GND`",
            R"({"nets":[{"name":"GND","pins":["u1#12","u2#12","u2#13","u3#12"]}]})"},
           {"erc.unconnected.u3#13", "error",
            "`u3#13 (GND)` (Pin type zoo) is a ground pin and isn't connected.",
            "Connect it to `GND`",
            R"({"nets":[{"name":"GND","pins":["u1#12","u2#12","u2#13","u3#13"]}]})"},
           {"erc.pins.pull-up.u1.OC", "warning",
            "`u1.OC` is open-collector (it only pulls low), and net `ALERT` has no pull-up: add "
            "one (about 10 kΩ to its supply), or waive this if the receiver's internal pull-up is "
            "enabled.",
            "Add a 10 kΩ pull-up",
            R"({"parts":[{"id":"r_u1_oc_pu","part":"resistor","value":"10k","package":"0402"}],"nets":[{"connect":["r_u1_oc_pu.1","u1.OC"]},{"connect":["r_u1_oc_pu.2","u1.VDD"]}]})"},
           {"erc.pins.single.AGND", "warning",
            "Net `AGND` has only one pin, `u1#13 (GND)`: connect what it should reach, or remove "
            "the net.",
            "Connect net `AGND` to the pins it should reach, or remove it."},
           {"erc.pins.single.SPARE", "warning",
            "Net `SPARE` has only one pin, `u1.PU`: connect what it should reach, or remove the "
            "net.",
            "Connect net `SPARE` to the pins it should reach, or remove it."},
           {"erc.power.source.+3V3", "warning",
            "Nothing on the board supplies `+3V3` (it feeds `u1.VDD` and `u2.VDD`): connect a "
            "regulator's output or a power connector to it. If it really comes from outside "
            "through a part the design doesn't show, waive this.",
            "Connect net `+3V3` to the supply it should run from."},
       }},
      {"protection_jack",
       {
           {"erc.pins.single.+3V3", "warning",
            "Net `+3V3` has only one pin, `u1.OUT`: connect what it should reach, or remove the "
            "net.",
            "Connect net `+3V3` to the pins it should reach, or remove it."},
           {"erc.protection.entry.j1", "warning",
            "`j1` brings power (`+12V`) onto the board unprotected: nothing blocks a reversed "
            "supply or clamps a surge on `+12V`. Protect them at the connector, or, for a breakout "
            "that only ever runs from its host, waive this.",
            "Add a 12 V TVS on `+12V`",
            R"({"parts":[{"id":"d_tvs_j1","part":"diode-tvs","value":"12V","package":"SMB"}],"nets":[{"connect":["d_tvs_j1.K","j1#1"]},{"connect":["d_tvs_j1.A","j1#2"]}]})",
            R"(Add reverse-polarity protection after `j1#1`: {"blocks":[{"id":"rev","block":"reverse-polarity"}],"disconnect":["j1#1"],"nets":[{"connect":["j1#1","rev.VIN"]},{"connect":["rev.VOUT","c1.1"]},{"connect":["rev.GND","j1#2"]}]}
Waive: this breakout runs only from its host (powered and protected by it): {"checks":{"waived":[{"id":"erc.protection.entry.j1","note":"Powered and protected by the host"}]},"brief":[{"id":"host_power_j1","text":"Powered and protected by the host through `j1`","status":"assumed"}]})"},
           {"erc.protection.entry.j2", "warning",
            "`j2` brings power (`+5V`) and bus lines (`SCL` and `SDA`) onto the board unprotected: "
            "nothing blocks a reversed supply or clamps a surge on `+5V`, and nothing clamps ESD "
            "on `SCL` and `SDA`. Protect them at the connector, or, for a breakout that only ever "
            "runs from its host, waive this.",
            "Add an SRV05-4 ESD array at `j2`",
            R"({"parts":[{"id":"d_esd_j2","part":"srv05-4"}],"nets":[{"connect":["d_esd_j2.REF","j2#1"]},{"connect":["d_esd_j2.GND","j1#2"]},{"connect":["d_esd_j2#1","j2#4"]},{"connect":["d_esd_j2#3","j2#3"]},{"nc":["d_esd_j2#4","d_esd_j2#6"]}]})",
            R"(Add reverse-polarity protection after `j2#1`: {"blocks":[{"id":"rev","block":"reverse-polarity"}],"disconnect":["j2#1"],"nets":[{"connect":["j2#1","rev.VIN"]},{"connect":["rev.VOUT","s1.VDD"]},{"connect":["rev.GND","j1#2"]}]}
Waive: this breakout runs only from its host (powered and protected by it): {"checks":{"waived":[{"id":"erc.protection.entry.j2","note":"Powered and protected by the host"}]},"brief":[{"id":"host_power_j2","text":"Powered and protected by the host through `j2`","status":"assumed"}]})"},
       }},
      {"ratings_board",
       {
           {"erc.rating.voltage.c1", "error",
            "Capacitor `c1` is rated 10 V (its value), but it sits across 12 V on `+12V`: it will "
            "fail when the board is powered; use one rated at least 25 V.",
            "Rate it 25 V",
            R"({"parts":[{"id":"c1","part":"capacitor","value":"10 µF 25 V X5R","package":"0805"}]})"},
           {"erc.rating.voltage.f2", "error",
            "Fuse `f2` is rated 6 V (its value), but it sits across 12 V on `+12V`: it may arc or "
            "fail when it opens; use one rated at least 13.2 V.",
            "Rate it 13.2 V",
            R"({"parts":[{"id":"f2","part":"fuse","value":"500 mA 13.2 V","package":"1206"}]})"},
           {"erc.pins.single.V12F", "warning",
            "Net `V12F` has only one pin, `f2.2`: connect what it should reach, or remove the net.",
            "Connect net `V12F` to the pins it should reach, or remove it."},
           {"erc.program.access.u1", "warning",
            "Nothing brings out a way to program `u1` (ERC MCU): it takes SWD and the UART1 "
            "bootloader on PA0/PA1, but none of them reaches a connector or test pads, so it would "
            "ship blank; bring one out.",
            "Bring SWD and the UART1 bootloader on PA0/PA1 of `u1` out to a connector or test "
            "pads."},
           {"erc.rating.current.f1", "warning",
            "`f1` (20 mA) feeds `V5F`, whose loads declare 10 mA typically and up to 30 mA, above "
            "its hold current of 20 mA (its value): it may trip at peaks; use one rated at least "
            "100 mA.",
            "Use 100 mA",
            R"({"parts":[{"id":"f1","part":"fuse","value":"100 mA","package":"1206"}]})"},
           {"erc.rating.voltage.c2", "warning",
            "`c2` (100 nF) sits across 12 V on `+12V` but its value states no voltage rating, and "
            "the library has no part for it, so the fab may fit one rated lower: state one (at "
            "least 25 V).",
            "Rate it 25 V",
            R"({"parts":[{"id":"c2","part":"capacitor","value":"100 nF 25 V","package":"0402"}]})"},
           {"erc.unconnected.u1.BOOT0", "warning",
            R"(`u1.BOOT0` (ERC MCU) is an input and isn't connected: connect it to what drives it, or mark it unused with {"nc": ["u1.BOOT0"]} if the part allows that.)",
            "Connect `u1.BOOT0` to what should drive it, or mark it `nc` if it may float."},
           {"erc.unconnected.u1.NRST", "warning",
            R"(`u1.NRST` (ERC MCU) is an input and isn't connected: connect it to what drives it, or mark it unused with {"nc": ["u1.NRST"]} if the part allows that.)",
            "Connect `u1.NRST` to what should drive it, or mark it `nc` if it may float."},
           {"erc.unconnected.u1.SWCLK", "warning",
            R"(`u1.SWCLK` (ERC MCU) is an input and isn't connected: connect it to what drives it, or mark it unused with {"nc": ["u1.SWCLK"]} if the part allows that.)",
            "Connect `u1.SWCLK` to what should drive it, or mark it `nc` if it may float."},
           {"erc.rating.dc-bias.c3", "info",
            "`c3` (10 µF 16 V X5R) runs above half its 16 V rating: `+12V` is 12 V. Class II "
            "ceramics lose capacitance under DC bias, often half or more near half their rating in "
            "small cases; check the maker's DC-bias curve, or use a higher rating or a larger "
            "case."},
       }},
      {"boot_strap",
       {
           {"erc.program.access.u1", "warning",
            "Nothing on the board can program `u1` (ERC MCU): the UART1 bootloader on PA0/PA1 "
            "reaches outside, but starts only with BOOT0 high at reset, which nothing on the board "
            "can set (a button, a jumper or a test pad), so it would ship blank; it takes SWD and "
            "the UART1 bootloader on PA0/PA1.",
            "Bring SWD and the UART1 bootloader on PA0/PA1 of `u1` out to a connector or test "
            "pads."},
           {"erc.protection.entry.j1", "warning",
            "`j1` brings power (`+3V3`) onto the board unprotected: nothing blocks a reversed "
            "supply or clamps a surge on `+3V3`. Protect them at the connector, or, for a breakout "
            "that only ever runs from its host, waive this.",
            "Add an SRV05-4 ESD array at `j1`",
            R"({"parts":[{"id":"d_esd_j1","part":"srv05-4"}],"nets":[{"connect":["d_esd_j1.REF","u1#1"]},{"connect":["d_esd_j1.GND","u1#2"]},{"nc":["d_esd_j1#1","d_esd_j1#3","d_esd_j1#4","d_esd_j1#6"]}]})",
            R"(Add reverse-polarity protection after `j1#1`: {"blocks":[{"id":"rev","block":"reverse-polarity"}],"disconnect":["j1#1"],"nets":[{"connect":["j1#1","rev.VIN"]},{"connect":["rev.VOUT","u1#1"]},{"connect":["rev.GND","u1#2"]}]}
Waive: this breakout runs only from its host (powered and protected by it): {"checks":{"waived":[{"id":"erc.protection.entry.j1","note":"Powered and protected by the host"}]},"brief":[{"id":"host_power_j1","text":"Powered and protected by the host through `j1`","status":"assumed"}]})"},
           {"erc.unconnected.u1.NRST", "warning",
            R"(`u1.NRST` (ERC MCU) is an input and isn't connected: connect it to what drives it, or mark it unused with {"nc": ["u1.NRST"]} if the part allows that.)",
            "Connect `u1.NRST` to what should drive it, or mark it `nc` if it may float."},
           {"erc.unconnected.u1.SWCLK", "warning",
            R"(`u1.SWCLK` (ERC MCU) is an input and isn't connected: connect it to what drives it, or mark it unused with {"nc": ["u1.SWCLK"]} if the part allows that.)",
            "Connect `u1.SWCLK` to what should drive it, or mark it `nc` if it may float."},
       }},
  };
  for (const ErcFamilyFixturesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = erc_family_fixtures_family_rows(erc_design_text(c.name));
    dump(c.name, rows);
    EXPECT_EQ(rows, c.rows);
  }
}

}  // namespace
