// Programming access on small boards around the rule-check microcontroller
// (SWD on SWDIO/SWCLK, a UART1 bootloader on PA0/PA1 that needs BOOT0 high):
// direct wiring, series resistors, test points, boot straps, a block port.
#include "kv-circuit/erc/program.hpp"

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

// The microcontroller powered, with its other pins parked, and the given
// parts and nets.
std::string board(const std::string& parts, const std::string& nets) {
  return R"({"version":1,"title":"t","parts":[{"id":"u1","part":"erc-mcu"})" + parts +
         R"(],"nets":[{"name":"+3V3","pins":["u1#1","u1#17"]},{"name":"GND","pins":["u1#2","u1#18"]})" +
         nets + "]}";
}

void erc_program_dump(const char* name, const std::vector<FindingRow>& rows) {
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

struct ErcProgramCase {
  const char* name;
  std::string design;
  std::vector<FindingRow> rows;
};

TEST(ErcProgram, Table) {
  const std::string header = R"(,{"id":"j1","part":"header-8"})";
  const std::string swd_direct =
      R"(,{"name":"SWDIO","pins":["u1.SWDIO","j1#1"]},{"name":"SWCLK","pins":["u1.SWCLK","j1#2"]})";
  auto series = [](const std::string& value) {
    return R"(,{"id":"r1","part":"resistor","value":")" + value +
           R"("},{"id":"r2","part":"resistor","value":")" + value +
           R"("},{"id":"r3","part":"resistor","value":")" + value +
           R"("},{"id":"r4","part":"resistor","value":")" + value + R"("})";
  };
  const std::string swd_series =
      R"(,{"name":"SWDIO","pins":["u1.SWDIO","r1#1"]},{"name":"D1","pins":["r1#2","r2#1"]},)"
      R"({"name":"D2","pins":["r2#2","j1#1"]},{"name":"SWCLK","pins":["u1.SWCLK","r3#1"]},)"
      R"({"name":"C1","pins":["r3#2","r4#1"]},{"name":"C2","pins":["r4#2","j1#2"]})";
  const std::string uart =
      R"(,{"name":"TX","pins":["u1.PA0","j1#3"]},{"name":"RX","pins":["u1.PA1","j1#4"]})";
  const std::vector<ErcProgramCase> cases = {
      {"nothing brought out",
       board("", ""),
       {
           {"erc.program.access.u1", "warning",
            "Nothing brings out a way to program `u1` (ERC MCU): it takes SWD and the UART1 "
            "bootloader on PA0/PA1, but none of them reaches a connector or test pads, so it would "
            "ship blank; bring one out.",
            "Bring SWD and the UART1 bootloader on PA0/PA1 of `u1` out to a connector or test "
            "pads."},
       }},
      {"SWD straight to a header", board(header, swd_direct), {}},
      {"SWD through two 33 ohm resistors", board(header + series("33R"), swd_series), {}},
      {"SWD through 4.7 kohm",
       board(header + series("4.7k"), swd_series),
       {
           {"erc.program.access.u1", "warning",
            "Nothing brings out a way to program `u1` (ERC MCU): it takes SWD and the UART1 "
            "bootloader on PA0/PA1, but none of them reaches a connector or test pads, so it would "
            "ship blank; bring one out.",
            "Bring SWD and the UART1 bootloader on PA0/PA1 of `u1` out to a connector or test "
            "pads."},
       }},
      {"a test point on SWDIO only",
       board(R"(,{"id":"tp1","part":"test-point"})",
             R"(,{"name":"SWDIO","pins":["u1.SWDIO","tp1#1"]})"),
       {
           {"erc.program.access.u1", "warning",
            "Nothing brings out a way to program `u1` (ERC MCU): it takes SWD and the UART1 "
            "bootloader on PA0/PA1, but none of them reaches a connector or test pads, so it would "
            "ship blank; bring one out.",
            "Bring SWD and the UART1 bootloader on PA0/PA1 of `u1` out to a connector or test "
            "pads."},
       }},
      {"test points on both SWD lines",
       board(
           R"(,{"id":"tp1","part":"test-point"},{"id":"tp2","part":"test-point"})",
           R"(,{"name":"SWDIO","pins":["u1.SWDIO","tp1#1"]},{"name":"SWCLK","pins":["u1.SWCLK","tp2#1"]})"),
       {}},
      {"UART bootloader with BOOT0 tied low",
       board(header, uart + R"(,{"name":"GND2","pins":["u1.BOOT0","u1#18"]})"),
       {
           {"erc.program.access.u1", "warning",
            "Nothing on the board can program `u1` (ERC MCU): the UART1 bootloader on PA0/PA1 "
            "reaches outside, but starts only with BOOT0 high at reset, which nothing on the board "
            "can set (a button, a jumper or a test pad), so it would ship blank; it takes SWD and "
            "the UART1 bootloader on PA0/PA1.",
            "Bring SWD and the UART1 bootloader on PA0/PA1 of `u1` out to a connector or test "
            "pads."},
       }},
      {"UART bootloader with BOOT0 pulled up by 10 kohm",
       board(header + R"(,{"id":"r1","part":"resistor","value":"10k"})",
             uart +
                 R"(,{"name":"BOOT0","pins":["u1.BOOT0","r1#1"]},{"name":"+3V3","pins":["r1#2"]})"),
       {}},
      {"UART bootloader with BOOT0 pulled up by 1 Mohm",
       board(header + R"(,{"id":"r1","part":"resistor","value":"1M"})",
             uart +
                 R"(,{"name":"BOOT0","pins":["u1.BOOT0","r1#1"]},{"name":"+3V3","pins":["r1#2"]})"),
       {
           {"erc.program.access.u1", "warning",
            "Nothing on the board can program `u1` (ERC MCU): the UART1 bootloader on PA0/PA1 "
            "reaches outside, but starts only with BOOT0 high at reset, which nothing on the board "
            "can set (a button, a jumper or a test pad), so it would ship blank; it takes SWD and "
            "the UART1 bootloader on PA0/PA1.",
            "Bring SWD and the UART1 bootloader on PA0/PA1 of `u1` out to a connector or test "
            "pads."},
       }},
      {"UART bootloader with BOOT0 on the header",
       board(header, uart + R"(,{"name":"BOOT0","pins":["u1.BOOT0","j1#5"]})"),
       {}},
      {"UART bootloader through a USB-UART bridge, BOOT0 on a test point",
       board(
           R"(,{"id":"b1","part":"usb-uart-bridge"},{"id":"tp1","part":"test-point"})",
           R"(,{"name":"TX","pins":["u1.PA0","b1.RXD"]},{"name":"RX","pins":["u1.PA1","b1.TXD"]},)"
           R"({"name":"BOOT0","pins":["u1.BOOT0","tp1#1"]})"),
       {}},
      {"SWD to a USB-UART bridge does not reach",
       board(
           R"(,{"id":"b1","part":"usb-uart-bridge"})",
           R"(,{"name":"SWDIO","pins":["u1.SWDIO","b1.RXD"]},{"name":"SWCLK","pins":["u1.SWCLK","b1.TXD"]})"),
       {
           {"erc.program.access.u1", "warning",
            "Nothing brings out a way to program `u1` (ERC MCU): it takes SWD and the UART1 "
            "bootloader on PA0/PA1, but none of them reaches a connector or test pads, so it would "
            "ship blank; bring one out.",
            "Bring SWD and the UART1 bootloader on PA0/PA1 of `u1` out to a connector or test "
            "pads."},
       }},
      {"an I2C-only bootloader is never reported",
       R"({"version":1,"title":"t","parts":[{"id":"u1","part":"i2c-boot-chip"}],)"
       R"("nets":[{"name":"+3V3","pins":["u1#1","u1#17"]},{"name":"GND","pins":["u1#2","u1#18"]}]})",
       {}},
      {"a do-not-place MCU is never reported",
       R"({"version":1,"title":"t","parts":[{"id":"u1","part":"erc-mcu","dnp":true}],"nets":[]})",
       {}},
      {"the MCU block's SWD port open",
       erc_design_text("mcu_block"),
       {
           {"erc.port.unconnected.mcu.swd", "warning",
            "Block `mcu` (ERC MCU core)'s port `mcu.swd` isn't connected, and nothing else brings "
            "out a way to program `mcu/u1` (ERC MCU: SWD and the UART1 bootloader on PA0/PA1), so "
            "it would ship blank: connect `mcu.swd` (SWD) to a connector or test pads.",
            "Add an SWD header",
            R"({"blocks":[{"id":"swd","block":"swd-header","name":"SWD"}],"nets":[{"connect":["mcu.swd","swd.swd"]},{"name":"GND","pins":["j1#2","ldo.GND","mcu.GND","sens.GND","sens.ADDR","swd.GND"]}]})"},
       }},
  };
  for (const ErcProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FindingRow> rows;
    for (FindingRow& r : erc_rows(c.design)) {
      if (r.id.starts_with("erc.program.") || r.id.starts_with("erc.port.unconnected.")) {
        rows.push_back(std::move(r));
      }
    }
    erc_program_dump(c.name, rows);
    EXPECT_EQ(rows, c.rows);
  }
}

// The ways a part's pin functions give rather than its interfaces: the
// single-wire debug pin of a CH32V003 (one pin, a way of its own) and the
// four ISP pins of an ATtiny85, on the built-in library's parts.
TEST(ErcProgram, PinFunctionWays) {
  auto board = [](const std::string& mcu, const std::string& power, const std::string& ground,
                  const std::string& test_points, const std::string& nets) {
    return R"({"version":1,"title":"t","parts":[{"id":"u1","part":")" + mcu + R"("})" +
           test_points + R"(],"nets":[{"name":"+3V3","pins":["u1.)" + power +
           R"("]},{"name":"GND","pins":["u1.)" + ground + R"("]})" + nets + "]}";
  };
  auto points = [](int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) {
      out += R"(,{"id":"tp)" + std::to_string(i) + R"(","part":"test-point"})";
    }
    return out;
  };
  auto on_points = [](const std::vector<std::string>& pins) {
    std::string out;
    for (std::size_t i = 0; i < pins.size(); ++i) {
      out += R"(,{"name":"N)" + std::to_string(i + 1) + R"(","pins":["u1.)" + pins[i] + R"(","tp)" +
             std::to_string(i + 1) + R"(#1"]})";
    }
    return out;
  };
  auto ch32 = [&](int n, const std::vector<std::string>& pins) {
    return board("ch32v003f4p6", "VDD", "VSS", points(n), on_points(pins));
  };
  auto tiny = [&](int n, const std::vector<std::string>& pins) {
    return board("attiny85-20su", "VCC", "GND", points(n), on_points(pins));
  };
  const FindingRow swio_blank{
      "erc.program.access.u1", "warning",
      "Nothing brings out a way to program `u1` (CH32V003F4P6): it takes single-wire debug "
      "(SWIO), but none of them reaches a connector or test pads, so it would ship blank; bring "
      "one out.",
      "Bring single-wire debug (SWIO) of `u1` out to a connector or test pads."};
  const FindingRow isp_blank{
      "erc.program.access.u1", "warning",
      "Nothing brings out a way to program `u1` (ATtiny85-20SU): it takes ISP, but none of them "
      "reaches a connector or test pads, so it would ship blank; bring one out.",
      "Bring ISP of `u1` out to a connector or test pads."};
  const std::vector<ErcProgramCase> cases = {
      {"single-wire debug brought out nowhere", ch32(0, {}), {swio_blank}},
      {"single-wire debug on a test point", ch32(1, {"PD1"}), {}},
      {"a test point on another pin", ch32(1, {"PC4"}), {swio_blank}},
      {"ISP brought out nowhere", tiny(0, {}), {isp_blank}},
      {"ISP on four test points", tiny(4, {"RESET", "PB0", "PB1", "PB2"}), {}},
      {"ISP without its clock", tiny(3, {"RESET", "PB0", "PB1"}), {isp_blank}},
  };
  for (const ErcProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<FindingRow> rows =
        erc_rows(c.design, "erc.program.", kv_circuit::testing::builtin());
    erc_program_dump(c.name, rows);
    EXPECT_EQ(rows, c.rows);
  }
}

}  // namespace
