// Fixture boards made only of built-in parts and blocks, through the circuit
// build and the rule check: each board's exact list of findings.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "erc_fixture.hpp"

namespace {

using kv_circuit::testing::finding_rows;
using kv_circuit::testing::FindingRow;

using kv_circuit::testing::builtin;

// The boards' designs live in tests/data/boards, which the schematic tests
// read as well.
std::string board_text(const char* name) {
  return kv_circuit::testing::read_text(kv_circuit::testing::data_dir() / "boards" /
                                        (std::string(name) + ".json"));
}

std::vector<FindingRow> board_rows(const std::string& text) {
  return finding_rows(
      kv_circuit::build_circuit(kv_circuit::testing::design_from_text(text), builtin()).findings);
}

const std::string kI2cBreakout = board_text("i2c-breakout");

const std::string kLedPanel = board_text("led-panel");

// 12 V in on a terminal block, through the reverse-polarity block and a buck
// to 5 V; a header brings the relay, fan and buzzer controls. The relay stage
// is the relay-output block, or the same circuit in parts with its flyback
// diode either way round.
enum class RelayStage { block, parts, reversed };

std::string relay_board(RelayStage stage) {
  switch (stage) {
    case RelayStage::block:
      return board_text("relay-block");
    case RelayStage::parts:
      return board_text("relay-parts");
    case RelayStage::reversed:
      break;
  }
  return board_text("relay-reversed");
}

const std::string kInputBoard = board_text("button-encoder");

const std::string kUsbSink = board_text("usb-c-sink");

std::string without(std::string text, const std::string& cut) {
  const auto at = text.find(cut);
  if (at == std::string::npos) throw std::runtime_error("board text has no " + cut);
  return text.erase(at, cut.size());
}

using IdRow = std::pair<std::string, std::string>;  // id, severity

std::vector<IdRow> id_rows(const std::vector<FindingRow>& rows) {
  std::vector<IdRow> out;
  for (const FindingRow& r : rows) out.emplace_back(r.id, r.severity);
  return out;
}

// The expected list: a warning per unverified block or part (in the given
// order), then the infos.
std::vector<IdRow> expected(std::initializer_list<const char*> unverified,
                            std::initializer_list<const char*> infos) {
  std::vector<IdRow> out;
  for (const char* path : unverified)
    out.emplace_back(std::string("erc.unverified.") + path, "warning");
  for (const char* id : infos) out.emplace_back(id, "info");
  return out;
}

// The findings other than the unverified warnings and the sourcing infos.
std::vector<FindingRow> faults(const std::vector<FindingRow>& rows) {
  std::vector<FindingRow> out;
  for (const FindingRow& r : rows) {
    if (!r.id.starts_with("erc.unverified.") && !r.id.starts_with("erc.sourcing."))
      out.push_back(r);
  }
  return out;
}

// The buck's 10 V output capacitors on its 5.1 V worst-case output: an
// advisory the block earns (DC bias), not a fault of the board.
std::string kBuckOutputBias(const std::string& c) {
  return "`" + c +
         "` (22 µF 10 V X5R) runs above half its 10 V rating: `+5V` reaches 5.1 V at its highest "
         "(`buck/u1`'s output tolerance). Class II ceramics lose capacitance under DC bias, often "
         "half or more near half their rating in small cases; check the maker's DC-bias curve, or "
         "use a higher rating or a larger case.";
}

struct BuiltinBoardsBoard {
  const char* name;
  std::string text;
  std::vector<IdRow> findings;
};

TEST(BuiltinBoards, CleanBoardsGiveOnlyUnverifiedWarningsAndSourcingInfos) {
  const std::vector<BuiltinBoardsBoard> boards = {
      {"i2c breakout", kI2cBreakout,
       expected({"esd", "hdr", "hdr/j1", "led", "led/d1", "led/r1", "pu", "pu/r_scl", "pu/r_sda",
                 "sens", "sens/c1", "sens/u1"},
                {"erc.sourcing.capacitor.100_nf_10_v_x7r.0402", "erc.sourcing.led.green.0603",
                 "erc.sourcing.resistor.1_k.0402", "erc.sourcing.resistor.4_7_k.0402"})},
      {"led panel", kLedPanel,
       expected({"fids",     "fids/fid1", "fids/fid2", "fids/fid3", "holes", "holes/h1",
                 "holes/h2", "holes/h3",  "holes/h4",  "j1",        "led1",  "led1/d1",
                 "led1/r1",  "led2",      "led2/d1",   "led2/r1",   "led3",  "led3/d1",
                 "led3/r1",  "tps",       "tps/tp1",   "tps/tp2",   "tvs"},
                {"erc.sourcing.diode-tvs.5_v.sma", "erc.sourcing.led.blue.0603",
                 "erc.sourcing.led.green.0603", "erc.sourcing.led.red.0603",
                 "erc.sourcing.resistor.2_2_k.0402"})},
      {"relay board", relay_board(RelayStage::block),
       expected(
           {"buck",     "buck/c_bst", "buck/c_in", "buck/c_out", "buck/c_out2", "buck/l1",
            "buck/u1",  "bz",         "bz/bz1",    "bz/d1",      "bz/q1",       "bz/r1",
            "bz/r2",    "fan",        "fan/d1",    "fan/q1",     "fan/r1",      "fan/r2",
            "j_ctl",    "j_fan",      "j_in",      "j_out",      "relay",       "relay/d1",
            "relay/k1", "relay/q1",   "relay/r1",  "relay/r2",   "rp",          "rp/d1",
            "rp/q1",    "rp/r1",      "tvs"},
           {"erc.rating.dc-bias.buck/c_out", "erc.rating.dc-bias.buck/c_out2",
            "erc.sourcing.capacitor.100_nf_50_v_x7r.0402",
            "erc.sourcing.capacitor.10_f_50_v_x7r.1206",
            "erc.sourcing.capacitor.22_f_10_v_x5r.1206",
            "erc.sourcing.diode-tvs-bidirectional.15_v.smb",
            "erc.sourcing.diode-zener.10_v.sod_123", "erc.sourcing.inductor.6_8_h_3_a.swpa6045",
            "erc.sourcing.resistor.100.0402", "erc.sourcing.resistor.100_k.0402",
            "erc.sourcing.resistor.10_k.0402", "erc.sourcing.resistor.1_k.0402"})},
      {"relay board, relay stage in parts", relay_board(RelayStage::parts),
       expected(
           {"buck",  "buck/c_bst", "buck/c_in", "buck/c_out", "buck/c_out2", "buck/l1", "buck/u1",
            "bz",    "bz/bz1",     "bz/d1",     "bz/q1",      "bz/r1",       "bz/r2",   "d1",
            "fan",   "fan/d1",     "fan/q1",    "fan/r1",     "fan/r2",      "j_ctl",   "j_fan",
            "j_in",  "j_out",      "k1",        "q1",         "r1",          "r2",      "rp",
            "rp/d1", "rp/q1",      "rp/r1",     "tvs"},
           {"erc.rating.dc-bias.buck/c_out", "erc.rating.dc-bias.buck/c_out2",
            "erc.sourcing.capacitor.100_nf_50_v_x7r.0402",
            "erc.sourcing.capacitor.10_f_50_v_x7r.1206",
            "erc.sourcing.capacitor.22_f_10_v_x5r.1206",
            "erc.sourcing.diode-tvs-bidirectional.15_v.smb",
            "erc.sourcing.diode-zener.10_v.sod_123", "erc.sourcing.inductor.6_8_h_3_a.swpa6045",
            "erc.sourcing.resistor.100.0402", "erc.sourcing.resistor.100_k.0402",
            "erc.sourcing.resistor.10_k.0402", "erc.sourcing.resistor.1_k.0402"})},
      {"button and encoder", kInputBoard,
       expected({"btn", "btn/r1", "btn/sw1", "enc", "enc/enc1", "enc/r1", "enc/r2", "enc/r3", "j1",
                 "tvs"},
                {"erc.sourcing.diode-tvs.3_3_v.sma", "erc.sourcing.resistor.10_k.0402"})},
      {"usb-c sink", kUsbSink,
       expected({"j1", "led", "led/d1", "led/r1", "r_cc1", "r_cc2", "tvs"},
                {"erc.sourcing.diode-tvs.5_v.sma", "erc.sourcing.led.green.0603",
                 "erc.sourcing.resistor.2_2_k.0402", "erc.sourcing.resistor.5_1_k.0402"})},
  };
  for (const BuiltinBoardsBoard& b : boards) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(id_rows(board_rows(b.text)), b.findings);
  }
}

// The relay block's isolation entry fences its contacts: the contact terminal
// block is the field side, the relay the barrier.
TEST(BuiltinBoards, RelayContactsAreTheFieldSide) {
  const kv_circuit::Circuit c = kv_circuit::build_circuit(
      kv_circuit::testing::design_from_text(relay_board(RelayStage::block)), builtin());
  ASSERT_EQ(c.isolation.size(), 1u);
  const kv_circuit::Isolation& i = c.isolation[0];
  EXPECT_EQ(i.barrier, std::vector<std::string>{"relay/k1"});
  EXPECT_EQ(i.field, std::vector<std::string>{"j_out"});
  EXPECT_EQ(i.field_nets, (std::vector<std::string>{"COM", "NC", "NO"}));
  EXPECT_EQ(i.gap, 3.0);
  EXPECT_NE(std::find(i.logic.begin(), i.logic.end(), "j_ctl"), i.logic.end());
}

// The same boards with one fault each: the fault's finding is the only one
// besides the unverified warnings and sourcing infos.
struct Broken {
  const char* name;
  std::string text;
  std::vector<FindingRow> faults;
};

TEST(BuiltinBoards, BrokenBoardsGiveTheirFinding) {
  const std::vector<Broken> boards = {
      {"i2c breakout without its esd array",
       without(without(without(without(kI2cBreakout, R"(
    {"id": "esd", "part": "srv05-4", "name": "Header ESD"})"),
                               R"(, "esd.REF")"),
                       R"(, "esd.GND")"),
               R"(,
    {"connect": ["esd#1", "hdr/j1.4"]},
    {"connect": ["esd#3", "hdr/j1.3"]},
    {"nc": ["esd#4", "esd#6"]})"),
       {{"erc.protection.entry.hdr/j1", "warning",
         "`hdr/j1` brings power (`+3V3`) and bus lines (`I2C_SCL` and `I2C_SDA`) onto the board "
         "unprotected: nothing blocks a reversed supply or clamps a surge on `+3V3`, and nothing "
         "clamps ESD on `I2C_SCL` and `I2C_SDA`. Protect them at the connector, or, for a "
         "breakout that only ever runs from its host, waive this.",
         "Add an SRV05-4 ESD array at `hdr/j1`",
         R"({"parts":[{"id":"d_esd_j1","part":"srv05-4"}],"nets":[{"connect":["d_esd_j1.REF","hdr.VCC"]},{"connect":["d_esd_j1.GND","hdr.GND"]},{"connect":["d_esd_j1#1","hdr/j1.4"]},{"connect":["d_esd_j1#3","hdr/j1.3"]},{"nc":["d_esd_j1#4","d_esd_j1#6"]}]})",
         "Add reverse-polarity protection after `hdr.VCC`: "
         R"({"blocks":[{"id":"rev","block":"reverse-polarity"}],"disconnect":["hdr.VCC"],"nets":[{"connect":["hdr.VCC","rev.VIN"]},{"connect":["rev.VOUT","sens/c1.1"]},{"connect":["rev.GND","hdr.GND"]}]})"
         "\nWaive: this breakout runs only from its host (powered and protected by it): "
         R"({"checks":{"waived":[{"id":"erc.protection.entry.hdr/j1","note":"Powered and protected by the host"}]},"brief":[{"id":"host_power_hdr_j1","text":"Powered and protected by the host through `hdr/j1`","status":"assumed"}]})"}}},
      {"relay board with its flyback diode reversed",
       relay_board(RelayStage::reversed),
       {{"erc.lint.flyback.k1", "error",
         "The diode across relay coil `k1` is turned around: its cathode is on the switched end "
         "`COIL`, so it shorts `+5V` whenever the transistor turns on; put its cathode on `+5V`.",
         "Turn the flyback diode across `k1` around: cathode to `+5V`."},
        {"erc.rating.dc-bias.buck/c_out", "info", kBuckOutputBias("buck/c_out")},
        {"erc.rating.dc-bias.buck/c_out2", "info", kBuckOutputBias("buck/c_out2")}}},
      {"usb-c sink without its cc resistors",
       without(without(without(kUsbSink, R"(, "r_cc1#2", "r_cc2#2")"), R"(,
    {"name": "CC1", "pins": ["j1.CC1", "r_cc1#1"]},
    {"name": "CC2", "pins": ["j1.CC2", "r_cc2#1"]})"),
               R"(,
    {"id": "r_cc1", "part": "resistor", "value": "5.1k", "package": "0402"},
    {"id": "r_cc2", "part": "resistor", "value": "5.1k", "package": "0402"})"),
       {{"erc.check.j1.cc-pull-downs", "warning",
         "`j1` (HRO TYPE-C-31-M-12 USB-C receptacle): A USB-C sink (device) needs its own 5.1 kΩ "
         "pull-down on CC1 and on CC2, or a USB-C charger won't turn VBUS on; one resistor shared "
         "by both makes e-marked cables read the board as an audio adapter (CC1 is unconnected "
         "and CC2 is unconnected).",
         "Add 5.1k pull-down resistors",
         R"({"parts":[{"id":"r_j1_cc1","part":"resistor","value":"5.1k","package":"0402"},{"id":"r_j1_cc2","part":"resistor","value":"5.1k","package":"0402"}],"nets":[{"connect":["r_j1_cc1.1","j1.CC1"]},{"connect":["r_j1_cc1.2","j1.GND"]},{"connect":["r_j1_cc2.1","j1.CC2"]},{"connect":["r_j1_cc2.2","j1.GND"]}]})"}}},
  };
  for (const Broken& b : boards) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(faults(board_rows(b.text)), b.faults);
  }
}

}  // namespace
