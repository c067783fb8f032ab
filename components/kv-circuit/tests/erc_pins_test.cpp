// The pin family: the type matrix and its reasons, and its findings on small
// designs around a part with one pin of every type (zoo-of-pin-types: IN, OUT,
// BI, TRI, PAS, VDD, VOUT, OC, OE, NC, UN, two GND, PU with a pull-up, a
// second OUT and IN2).
#include "kv-circuit/erc/pins.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "erc_family_fixture.hpp"
#include "erc_fixture.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-circuit/pinmux.hpp"
#include "kv-circuit/power.hpp"
#include "kv-json/sink.hpp"

namespace {

using kv_circuit::Severity;
using kv_circuit::testing::erc_rows;
using kv_circuit::testing::FindingRow;
using kv_library::ElectricalType;

std::string zoo(int parts, const std::string& nets, const std::string& extra = "") {
  std::string list;
  for (int i = 1; i <= parts; ++i) {
    if (i > 1) list += ",";
    list += R"({"id":"u)" + std::to_string(i) + R"(","part":"zoo-of-pin-types"})";
  }
  return R"({"version":1,"title":"t","parts":[)" + list + extra + R"(],"nets":[)" + nets + "]}";
}

// The families' findings whose rule is one of the pin family's.
std::vector<FindingRow> pin_rows(const std::string& design) {
  std::vector<FindingRow> out;
  for (FindingRow& r : erc_rows(design)) {
    for (const char* prefix : {"erc.pins.", "erc.power.source.", "erc.power.undriven.",
                               "erc.unconnected.", "erc.port.unconnected."}) {
      if (r.id.starts_with(prefix)) {
        out.push_back(std::move(r));
        break;
      }
    }
  }
  return out;
}

// With KV_DUMP_ROWS set, the rows are printed as JSON to write the tables.
void erc_pins_dump(const char* name, const std::vector<FindingRow>& rows) {
  if (!std::getenv("KV_DUMP_ROWS")) return;
  kv_json::Array list;
  for (const FindingRow& r : rows) {
    list.emplace_back(kv_json::Array{kv_json::Value(r.id), kv_json::Value(r.severity),
                                     kv_json::Value(r.message), kv_json::Value(r.fix),
                                     kv_json::Value(r.changes)});
  }
  kv_json::Object o;
  o.insert("case", kv_json::Value(std::string(name)));
  o.insert("rows", kv_json::Value(std::move(list)));
  std::cout << kv_json::to_compact(kv_json::Value(std::move(o))) << "\n";
}

TEST(ErcPins, MatrixIsSymmetricWithTheTableCells) {
  // Rows and columns: input, output, bidirectional, tri-state, passive,
  // power-in, power-out, open-collector, open-emitter, unspecified.
  const char* rows[] = {
      "---------w", "-e-w--eeew", "------w-ww", "-w---wewww", "---------w",
      "---w-----w", "-ewe--eeew", "-e-w--e--w", "-eww--e--w", "wwwwwwwwww",
  };
  const ElectricalType types[] = {
      ElectricalType::input,       ElectricalType::output,         ElectricalType::bidirectional,
      ElectricalType::tri_state,   ElectricalType::passive,        ElectricalType::power_in,
      ElectricalType::power_out,   ElectricalType::open_collector, ElectricalType::open_emitter,
      ElectricalType::unspecified,
  };
  for (int a = 0; a < 10; ++a) {
    for (int b = 0; b < 10; ++b) {
      SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b));
      const auto got = kv_circuit::pin_conflict(types[a], types[b]);
      const char want = rows[a][b];
      EXPECT_EQ(got, want == '-'   ? std::nullopt
                     : want == 'w' ? std::optional(Severity::warning)
                                   : std::optional(Severity::error));
    }
    EXPECT_EQ(kv_circuit::pin_conflict(types[a], ElectricalType::no_connect), std::nullopt);
  }
}

TEST(ErcPins, ReasonsFirstRuleThatFits) {
  using E = ElectricalType;
  const struct {
    E a, b;
    const char* reason;
  } cases[] = {
      {E::output, E::output, "two outputs would fight whenever they disagree"},
      {E::power_out, E::output, "an output would drive a supply rail"},
      {E::power_out, E::power_out, "two supplies would drive one rail"},
      {E::open_emitter, E::power_out, "a driven output would fight the open-collector pin"},
      {E::output, E::open_collector, "a driven output would fight the open-collector pin"},
      {E::tri_state, E::power_out, "a tri-state output would drive a supply rail"},
      {E::unspecified, E::unspecified, "one pin's type is unspecified, so they may conflict"},
      {E::tri_state, E::output, "they may conflict"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kv_circuit::conflict_reason(c.a, c.b), c.reason);
    EXPECT_EQ(kv_circuit::conflict_reason(c.b, c.a), c.reason);
  }
}

struct ErcPinsCase {
  const char* name;
  std::string design;
  std::vector<std::string> prefixes;
  std::vector<FindingRow> rows;
};

void erc_pins_run(const std::vector<ErcPinsCase>& cases) {
  for (const ErcPinsCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FindingRow> rows;
    for (FindingRow& r : pin_rows(c.design)) {
      for (const std::string& p : c.prefixes) {
        if (r.id.starts_with(p)) {
          rows.push_back(std::move(r));
          break;
        }
      }
    }
    erc_pins_dump(c.name, rows);
    EXPECT_EQ(rows, c.rows);
  }
}

const std::string kBlocks =
    R"({"version":1,"title":"t","blocks":[{"id":"mcu","block":"erc-mcu-core"},{"id":"ldo","block":"ldo-3v3"}],)"
    R"("parts":[{"id":"j1","part":"molex-micro-fit-2"},{"id":"u9","part":"zoo-of-pin-types"}],)"
    R"("nets":[{"name":"V5","pins":["j1#1","u9.VDD"]},{"name":"GND","pins":["j1#2","u9#12","u9#13"]}]})";
const std::string kLoneBlock =
    R"({"version":1,"title":"t","blocks":[{"id":"ldo","block":"ldo-3v3"}],)"
    R"("parts":[{"id":"j1","part":"molex-micro-fit-2"}],"nets":[{"name":"V5","pins":["j1#1","ldo.VIN"]}]})";

TEST(ErcPins, Conflicts) {
  erc_pins_run({
      {"tri-state then two outputs",
       zoo(3, R"({"name":"N1","pins":["u1.TRI","u2#2","u3#2"]})"),
       {"erc.pins.conflict"},
       {
           {"erc.pins.conflict.u2#2", "error",
            "Net `N1` joins pins that conflict: `u1.TRI` (tri-state) and `u2#2 (OUT)` (output): "
            "they may conflict, `u1.TRI` (tri-state) and `u3#2 (OUT)` (output): they may conflict "
            "and `u2#2 (OUT)` (output) and `u3#2 (OUT)` (output): two outputs would fight whenever "
            "they disagree.",
            "Net `N1` has pins that drive against each other; take one of them off it."},
       }},
      {"one part's repeated pin, two named outputs",
       zoo(2, R"({"name":"N1","pins":["u1#2","u1#15"]},{"name":"N2","pins":["u2#2","u2.VOUT"]})"),
       {"erc.pins.conflict"},
       {
           {"erc.pins.conflict.u2#2", "error",
            "Net `N2` joins pins that conflict: `u2#2 (OUT)` (output) and `u2.VOUT` (power "
            "output): an output would drive a supply rail.",
            "Net `N2` has pins that drive against each other; take one of them off it."},
       }},
      {"no-connect pins take no part",
       zoo(3, R"({"name":"N1","pins":["u1.NC","u2#2","u3#2"]})"),
       {"erc.pins."},
       {
           {"erc.pins.conflict.u2#2", "error",
            "Net `N1` joins pins that conflict: `u2#2 (OUT)` (output) and `u3#2 (OUT)` (output): "
            "two outputs would fight whenever they disagree.",
            "Net `N1` has pins that drive against each other; take one of them off it."},
           {"erc.pins.nc.u1.NC", "error",
            "`u1.NC` (Pin type zoo) is a no-connect pin, but it's on net `N1`: leave it "
            "unconnected.",
            "Take `u1.NC` off net `N1`."},
       }},
      {"unspecified with itself",
       zoo(2, R"({"name":"N1","pins":["u1.UN","u2.UN"]})"),
       {"erc.pins.conflict"},
       {
           {"erc.pins.conflict.u1.UN", "warning",
            "Net `N1` joins pins that conflict: `u1.UN` (unspecified) and `u2.UN` (unspecified): "
            "one pin's type is unspecified, so they may conflict.",
            "Net `N1` has pins that drive against each other; take one of them off it."},
       }},
  });
}

TEST(ErcPins, DriversAndSupplies) {
  erc_pins_run({
      {"undriven one and several, pulled, rails",
       zoo(2, R"({"name":"N1","pins":["u1.IN","u2.VDD"]},{"name":"N2","pins":["u1.IN2","u2.IN2"]},)"
              R"({"name":"N3","pins":["u1.PU","u2.IN"]},{"name":"+3V3","pins":["u1.VDD"]},)"
              R"({"name":"N4","pins":["u1#12","u2#13"]})"),
       {"erc.pins.undriven", "erc.power."},
       {
           {"erc.pins.undriven.u1.IN", "error",
            "Nothing drives net `N1`: `u1.IN` is an input and nothing else is on it. Connect it to "
            "an output, or pull it up or down.",
            "Connect `N1` to what should drive it."},
           {"erc.pins.undriven.u1.IN2", "error",
            "Nothing drives net `N2`: `u1.IN2` and `u2.IN2` are inputs and nothing else is on it. "
            "Connect it to an output, or pull it up or down.",
            "Connect `N2` to what should drive it."},
           {"erc.power.undriven.N1", "error",
            "The power pins on net `N1` (`u2.VDD`) have no supply: connect the net to a power "
            "rail, a regulator's output or a power connector.",
            "Connect net `N1` to the supply it should run from."},
       }},
  });
}

const std::string kOneRail =
    R"({"version":1,"title":"t","blocks":[{"id":"ldo","block":"ldo-3v3"}],)"
    R"("parts":[{"id":"j1","part":"molex-micro-fit-2"}],)"
    R"("nets":[{"name":"+5V","pins":["j1#1"]},{"name":"GND","pins":["j1#2","ldo.GND"]}]})";
const std::string kTwoRails =
    R"({"version":1,"title":"t","blocks":[{"id":"ldo","block":"ldo-3v3"}],)"
    R"("parts":[{"id":"j1","part":"molex-micro-fit-2"},{"id":"u5","part":"tps7a0233dbv"}],)"
    R"("nets":[{"name":"+5V","pins":["j1#1","u5.IN","u5.EN"]},{"name":"+3V3","pins":["u5.OUT"]},)"
    R"({"name":"GND","pins":["j1#2","ldo.GND","u5.GND"]}]})";

TEST(ErcPins, OpenPinsAndPorts) {
  erc_pins_run({
      {"a supply input with one rail in range",
       kOneRail,
       {"erc.port."},
       {
           {"erc.port.unconnected.ldo.VIN", "error",
            "Block `ldo` (3.3 V LDO)'s supply input `ldo.VIN` (1.5 V–6 V) isn't connected: connect "
            "it to the rail it runs from (Input supply).",
            "Connect it to `+5V`", R"({"nets":[{"name":"+5V","pins":["j1#1","ldo.VIN"]}]})"},
           {"erc.port.unconnected.ldo.VOUT", "warning",
            "Block `ldo` (3.3 V LDO)'s supply output `ldo.VOUT` isn't connected: nothing uses it.",
            "Connect `ldo.VOUT` to the right rail."},
       }},
      {"a supply input with two rails in range",
       kTwoRails,
       {"erc.port."},
       {
           {"erc.port.unconnected.ldo.VIN", "error",
            "Block `ldo` (3.3 V LDO)'s supply input `ldo.VIN` (1.5 V–6 V) isn't connected: connect "
            "it to the rail it runs from (Input supply).",
            "Connect `ldo.VIN` to the right rail."},
           {"erc.port.unconnected.ldo.VOUT", "warning",
            "Block `ldo` (3.3 V LDO)'s supply output `ldo.VOUT` isn't connected: nothing uses it.",
            "Connect `ldo.VOUT` to the right rail."},
       }},
      {"open block ports",
       kBlocks,
       {"erc.unconnected.", "erc.port.", "erc.power."},
       {
           {"erc.port.unconnected.ldo.GND", "error",
            "Block `ldo` (3.3 V LDO)'s ground port `ldo.GND` isn't connected: connect it to the "
            "board's ground.",
            "Connect it to `GND`",
            R"({"nets":[{"name":"GND","pins":["j1#2","u9#12","u9#13","ldo.GND"]}]})"},
           {"erc.port.unconnected.ldo.VIN", "error",
            "Block `ldo` (3.3 V LDO)'s supply input `ldo.VIN` (1.5 V–6 V) isn't connected: connect "
            "it to the rail it runs from (Input supply).",
            // Its own output is in range but never offered.
            "Connect `ldo.VIN` to the right rail."},
           {"erc.port.unconnected.mcu.GND", "error",
            "Block `mcu` (ERC MCU core)'s ground port `mcu.GND` isn't connected: connect it to the "
            "board's ground.",
            "Connect it to `GND`",
            R"({"nets":[{"name":"GND","pins":["j1#2","u9#12","u9#13","mcu.GND"]}]})"},
           {"erc.port.unconnected.mcu.VDD", "error",
            "Block `mcu` (ERC MCU core)'s supply input `mcu.VDD` isn't connected: connect it to "
            "the rail it runs from (Supply.).",
            "Connect `mcu.VDD` to the right rail."},
           {"erc.port.unconnected.ldo.VOUT", "warning",
            "Block `ldo` (3.3 V LDO)'s supply output `ldo.VOUT` isn't connected: nothing uses it.",
            "Connect `ldo.VOUT` to the right rail."},
           // Programming access reports the port first; this family's own
           // finding for it is dropped.
           {"erc.port.unconnected.mcu.swd", "warning",
            "Block `mcu` (ERC MCU core)'s port `mcu.swd` isn't connected, and nothing else brings "
            "out a way to program `mcu/u1` (ERC MCU: SWD and the UART1 bootloader on PA0/PA1), so "
            "it would ship blank: connect `mcu.swd` (SWD) to a connector or test pads.",
            "Add an SWD header",
            R"({"blocks":[{"id":"swd","block":"swd-header","name":"SWD"}],"nets":[{"connect":["mcu.swd","swd.swd"]},{"name":"GND","pins":["j1#2","u9#12","u9#13","swd.GND"]}]})"},
           {"erc.unconnected.u9.IN", "warning",
            R"(`u9.IN` (Pin type zoo) is an input and isn't connected: connect it to what drives it, or mark it unused with {"nc": ["u9.IN"]} if the part allows that.)",
            "Connect `u9.IN` to what should drive it, or mark it `nc` if it may float."},
           {"erc.unconnected.u9.IN2", "warning",
            R"(`u9.IN2` (Pin type zoo) is an input and isn't connected: connect it to what drives it, or mark it unused with {"nc": ["u9.IN2"]} if the part allows that.)",
            "Connect `u9.IN2` to what should drive it, or mark it `nc` if it may float."},
       }},
      {"the board's only ground",
       kLoneBlock,
       {"erc.port."},
       {
           {"erc.port.unconnected.ldo.VOUT", "warning",
            "Block `ldo` (3.3 V LDO)'s supply output `ldo.VOUT` isn't connected: nothing uses it.",
            "Connect `ldo.VOUT` to the right rail."},
           {"erc.port.unconnected.ldo.GND", "info",
            "Block `ldo` (3.3 V LDO)'s ground port `ldo.GND` isn't connected, and the block's "
            "ground is the board's only one: name it `GND`, the net the board's ground pour and "
            "checks look for.",
            "Name it `GND`", R"({"nets":[{"name":"GND","pins":["ldo.GND"]}]})"},
       }},
  });
}

TEST(ErcPins, MarksStacksSinglesGroundsPullUps) {
  const std::string supplied =
      R"({"name":"+3V3","pins":["u1.VDD","u2.VDD"]},{"name":"N1","pins":["u1.OC","u2.IN"]})";
  erc_pins_run({
      {"wired nc marks and pins",
       zoo(2, R"({"nc":["u1.IN2"]},{"name":"N3","pins":["u1.IN2","u2.IN2"]},)"
              R"({"name":"N4","pins":["u1.NC","u2.IN"]},{"name":"LONE","pins":["u2.PU"]})"),
       {"erc.pins.nc", "erc.pins.single"},
       {
           {"erc.pins.nc-wired.u1.IN2", "error",
            "`u1.IN2` is marked not connected (`nc`), but it's on net `N3` with `u1.IN2` and "
            "`u2.IN2`: remove the `nc` mark or the connection.",
            "Decide whether `u1.IN2` is used: remove its `nc` entry, or take it off net `N3`."},
           {"erc.pins.nc.u1.NC", "error",
            "`u1.NC` (Pin type zoo) is a no-connect pin, but it's on net `N4`: leave it "
            "unconnected.",
            "Take `u1.NC` off net `N4`."},
           {"erc.pins.single.LONE", "warning",
            "Net `LONE` has only one pin, `u2.PU`: connect what it should reach, or remove the "
            "net.",
            "Connect net `LONE` to the pins it should reach, or remove it."},
       }},
      {"a block's nc mark wired",
       R"({"version":1,"title":"t","blocks":[{"id":"ldo","block":"ldo-3v3"}],)"
       R"("parts":[{"id":"j1","part":"molex-micro-fit-2"}],)"
       R"("nets":[{"name":"X","pins":["ldo/u1.NC","j1#1"]}]})",
       {"erc.pins.nc"},
       {
           {"erc.pins.nc-wired.ldo/u1.NC", "error",
            "Block `ldo` (3.3 V LDO) leaves `ldo/u1.NC` unconnected on purpose (Pin 4 is not "
            "connected inside the part), but it's on net `X` with `j1.1` and `ldo/u1.NC`: take it "
            "off the net.",
            "Take `ldo/u1.NC` off net `X`: block `ldo` leaves it open."},
           {"erc.pins.nc.ldo/u1.NC", "error",
            "`ldo/u1.NC` (TPS7A0233) is a no-connect pin, but it's on net `X`: leave it "
            "unconnected.",
            "Take `ldo/u1.NC` off net `X`."},
       }},
      {"stacked ground pins on two nets",
       zoo(1, R"({"name":"GND","pins":["u1#12"]},{"name":"AGND","pins":["u1#13"]})"),
       {"erc.pins.stacked"},
       {
           {"erc.pins.stacked.u1#12", "error",
            "`u1` pins 12 and 13 (GND) share one connection point on its symbol, but they're on "
            "`GND` and `AGND`: put them on one net, as the schematic draws them.",
            "Put `u1` pins 12 and 13 (GND) on one net."},
       }},
      {"ground pins on a rail and on a net without a voltage",
       zoo(2,
           R"({"name":"+3V3","pins":["u1.VDD","u1.GND"]},{"name":"FOO","pins":["u2.GND","u2.VDD"]})"),
       {"erc.pins.ground"},
       {
           {"erc.pins.ground.u1#12", "error",
            "`u1#12` is a ground pin, but it's on `+3V3` (3.3 V): connect it to ground.",
            "Move `u1#12` from `+3V3` to ground."},
           {"erc.pins.ground.u1#13", "error",
            "`u1#13` is a ground pin, but it's on `+3V3` (3.3 V): connect it to ground.",
            "Move `u1#13` from `+3V3` to ground."},
       }},
      {"open collector with a fix, and without a supply",
       zoo(3,
           supplied +
               R"(,{"name":"N2","pins":["u3.OC","u2.IN2"]},{"name":"N5","pins":["u2.IN","u1.OE"]})"),
       {"erc.pins.pull-up"},
       {
           {"erc.pins.pull-up.u1.OC", "warning",
            "`u1.OC` is open-collector (it only pulls low), and net `N1` has no pull-up: add one "
            "(about 10 kΩ to its supply), or waive this if the receiver's internal pull-up is "
            "enabled.",
            "Add a 10 kΩ pull-up",
            R"({"parts":[{"id":"r_u1_oc_pu","part":"resistor","value":"10k","package":"0402"}],"nets":[{"connect":["r_u1_oc_pu.1","u1.OC"]},{"connect":["r_u1_oc_pu.2","u1.VDD"]}]})"},
           {"erc.pins.pull-up.u3.OC", "warning",
            "`u3.OC` is open-collector (it only pulls low), and net `N2` has no pull-up: add one "
            "(about 10 kΩ to its supply), or waive this if the receiver's internal pull-up is "
            "enabled."},
       }},
      {"open collector pulled up by a resistor, an LED, another pin",
       zoo(3,
           R"({"name":"+3V3","pins":["u1.VDD","u2.VDD","r1#2","d1.A"]},)"
           R"({"name":"N1","pins":["u1.OC","u2.IN","r1#1"]},{"name":"N2","pins":["u2.OC","u3.IN","d1.K"]},)"
           R"({"name":"N3","pins":["u3.OC","u1.PU"]})",
           R"(,{"id":"r1","part":"resistor","value":"10k"},{"id":"d1","part":"led","value":"green"})"),
       {"erc.pins.pull-up"},
       {}},
  });
}

}  // namespace

namespace {

// A thousand parts with both of their OUT pins on one net: every pair of
// outputs conflicts except the two pins of one part, so the count is
// 2000 × 1999 / 2 − 1000, and only the first three lines are written.
TEST(ErcPins, ConflictsOnALargeNetAreCountedByType) {
  std::string pins;
  for (int i = 1; i <= 1000; ++i) {
    if (i > 1) pins += ",";
    pins += "\"u" + std::to_string(i) + "#2\",\"u" + std::to_string(i) + "#15\"";
  }
  const auto rows =
      erc_rows(zoo(1000, R"({"name":"BIG","pins":[)" + pins + "]}"), "erc.pins.conflict");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "erc.pins.conflict.u1#2");
  EXPECT_EQ(rows[0].severity, "error");
  EXPECT_EQ(rows[0].message,
            "Net `BIG` joins pins that conflict: `u1#2 (OUT)` (output) and `u2#2 (OUT)` (output): "
            "two outputs would fight whenever they disagree, `u1#2 (OUT)` (output) and `u2#15 "
            "(OUT)` (output): two outputs would fight whenever they disagree, `u1#2 (OUT)` "
            "(output) and `u3#2 (OUT)` (output): two outputs would fight whenever they disagree "
            "and 1997997 more.");
}

// Parts whose pins are all of one type, as most parts' are (the passives):
// on one net, two pins of them conflict exactly when their types do, a type
// that conflicts with itself included, whether the pins are of two parts or
// of one part under two names.
TEST(ErcPins, PartsOfOneTypeAgreeWithThePairs) {
  const std::vector<std::string> names = {
      "input",     "output",         "bidirectional", "tri-state",  "passive",    "power-in",
      "power-out", "open-collector", "open-emitter",  "no-connect", "unspecified"};
  std::vector<std::pair<std::string, std::string>> parts;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string id = "only-" + std::to_string(k);
    parts.emplace_back(id, kv_circuit::testing::part_json(
                               id, id, "logic", "U",
                               {{"1", "A", names[k]}, {"2", "B", names[k]}, {"3", "C", names[k]}}));
  }
  const kv_library::Library lib = kv_circuit::testing::family_library(parts);
  using kv_circuit::testing::design;
  using kv_circuit::testing::dnet;
  using kv_circuit::testing::dpart;
  for (std::size_t a = 0; a < names.size(); ++a) {
    for (std::size_t b = a; b < names.size(); ++b) {
      const std::string text = design(
          {dpart("u1", "only-" + std::to_string(a)), dpart("u2", "only-" + std::to_string(b))},
          {dnet("N1", R"("u1.A","u2.A")"), dnet("N2", R"("u1.B","u1.C","u2.B")")});
      SCOPED_TRACE(text);
      kv_circuit::testing::FamilyCase c(text, lib);
      kv_circuit::Findings findings;
      kv_circuit::check_pins(c.ctx, findings);
      std::set<std::string> conflicting;
      for (const kv_circuit::Finding& f : findings.list()) {
        if (f.id.starts_with("erc.pins.conflict.")) conflicting.insert(f.places.at(0).net.value());
      }
      const auto ta = static_cast<ElectricalType>(a);
      const auto tb = static_cast<ElectricalType>(b);
      // N2 holds two pins of u1 under different names as well.
      std::set<std::string> want;
      if (kv_circuit::pin_conflict(ta, tb)) want = {"N1", "N2"};
      if (kv_circuit::pin_conflict(ta, ta)) want.insert("N2");
      EXPECT_EQ(conflicting, want);
    }
  }
}

// Every net of two or three types on different parts: a conflict is reported
// exactly when some pair of them conflicts, and nothing drives a net with an
// input exactly when none of the others drives (a pull, or any type but
// input, power input and no-connect). The net summaries decide both before
// any pair is read.
TEST(ErcPins, EveryMixOfTypesAgreesWithThePairs) {
  // Zoo pins #1 to #11 have the types in ElectricalType's order.
  const auto type = [](int k) { return static_cast<ElectricalType>(k); };
  const auto conflicts = [&](std::vector<int> ks) {
    for (std::size_t i = 0; i < ks.size(); ++i) {
      for (std::size_t j = i + 1; j < ks.size(); ++j) {
        if (kv_circuit::pin_conflict(type(ks[i]), type(ks[j]))) return true;
      }
    }
    return false;
  };
  const auto net_of = [](const std::vector<int>& ks) {
    std::string pins;
    for (std::size_t i = 0; i < ks.size(); ++i) {
      if (i > 0) pins += ",";
      pins += "\"u" + std::to_string(i + 1) + "#" + std::to_string(ks[i] + 1) + "\"";
    }
    return zoo(static_cast<int>(ks.size()), R"({"name":"N1","pins":[)" + pins + "]}");
  };
  for (int a = 0; a < 11; ++a) {
    for (int b = a; b < 11; ++b) {
      for (int c = b; c <= 11; ++c) {
        // c == 11: the pair alone.
        const std::vector<int> ks = c == 11 ? std::vector{a, b} : std::vector{a, b, c};
        SCOPED_TRACE(net_of(ks));
        EXPECT_EQ(!erc_rows(net_of(ks), "erc.pins.conflict").empty(), conflicts(ks));
      }
    }
  }
  // #14 is an input with a pull-up.
  for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13}) {
    const bool drives = k != 0 && k != 5 && k != 9;
    const std::string design =
        zoo(2, R"({"name":"N1","pins":["u1#1","u2#)" + std::to_string(k + 1) + R"("]})");
    SCOPED_TRACE(design);
    EXPECT_EQ(erc_rows(design, "erc.pins.undriven").empty(), drives);
  }
}

}  // namespace

namespace {

// The build up to the rule check for a design of top-level parts, kept so a
// test can move a symbol pin or a rail's voltage before the check runs.
struct ErcPinsPrepared {
  kv_model::Design design;
  kv_circuit::Findings findings;
  kv_circuit::Expansion ex;
  std::vector<kv_circuit::MuxAssignment> assignments;
  kv_circuit::Netlist netlist;
  kv_circuit::PowerAnalysis power;
  std::vector<kv_circuit::ComponentSourcing> sourcing;
  std::set<std::string> ids;

  explicit ErcPinsPrepared(const std::string& text)
      : design(kv_circuit::testing::design_from_text(text)),
        ex(kv_circuit::testing::erc_library()) {
    for (const kv_model::Part& part : design.parts) {
      kv_circuit::PartSpec spec;
      spec.path = part.id;
      spec.part = part.part;
      spec.value = part.value;
      spec.package = part.package;
      ex.top[part.id] = {kv_circuit::Expanded::Kind::component,
                         kv_circuit::expand_part(ex, std::move(spec), &part, findings)};
      ids.insert(part.id);
    }
    kv_circuit::NetlistBuilder b(ex);
    for (const kv_model::DesignNet& net : design.nets) b.add_design_net(net, findings);
    assignments = kv_circuit::check_pinmux(b, design, nullptr, findings);
    netlist = kv_circuit::Netlist::finish(std::move(b), design, findings);
    power = kv_circuit::analyze_power(ex, netlist);
    sourcing.resize(ex.components.size());
  }
  kv_circuit::ErcContext context() const {
    return kv_circuit::ErcContext{
        ex,           netlist,  power, assignments,
        design.parts, sourcing, ids,   kv_circuit::bom_choices_of(sourcing)};
  }
  std::size_t net(std::string_view name) const {
    for (std::size_t i = 0; i < netlist.nets.size(); ++i) {
      if (netlist.nets[i].name == name) return i;
    }
    throw std::runtime_error("no net " + std::string(name));
  }
};

// Symbol points are compared to the micrometre: 10.0004 mm meets 10.0 mm,
// 10.001 mm does not.
TEST(ErcPins, StackedPinsShareAPointToTheMicrometre) {
  for (const auto& [x, stacked] : {std::pair{10.0004, true}, std::pair{10.001, false}}) {
    ErcPinsPrepared p(zoo(1, R"({"name":"GND","pins":["u1#12"]},{"name":"AGND","pins":["u1#13"]})"));
    kv_library::Resolved package = *p.ex.components[0].package;
    for (kv_library::SymbolPin& sp : package.symbol.pins) {
      if (sp.number == "12") sp.at = {10.0, 5.0};
      if (sp.number == "13") sp.at = {x, 5.0};
      sp.stacked = false;
    }
    p.ex.components[0].package = &package;
    kv_circuit::Findings f;
    kv_circuit::check_pins(p.context(), f);
    bool found = false;
    for (const kv_circuit::Finding& finding : f.list()) {
      found = found || finding.id.starts_with("erc.pins.stacked.");
    }
    EXPECT_EQ(found, stacked) << x;
  }
}

// A port minimum of 3.3 V takes a rail at 3.27 V (within 1 %), not one at
// 3.25 V; the port's nominal voltage plays no part.
TEST(ErcPins, RailsInRangeAllowOnePercent) {
  ErcPinsPrepared p(zoo(2, R"({"name":"+3V3","pins":["u1.VDD","u2.VDD"]})"));
  const std::size_t rail = p.net("+3V3");
  p.power.supply[rail] = {kv_circuit::SupplySource::Kind::connector, 0, 0};
  const kv_library::Range port{3.3, 5.0, 3.6};
  for (const auto& [volts, kept] : {std::pair{3.27, true}, std::pair{3.25, false},
                                    std::pair{3.636, true}, std::pair{3.64, false}}) {
    p.power.voltage[rail] = volts;
    const auto rails = kv_circuit::rails_in_range(p.context(), port);
    EXPECT_EQ(rails == std::vector<std::size_t>{rail}, kept) << volts;
  }
}

}  // namespace
