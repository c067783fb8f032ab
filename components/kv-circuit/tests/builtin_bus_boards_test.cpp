// The built-in bus blocks wired to a controller in whole boards, through the
// circuit build and the rule check over the built-in library with the rule-check
// tests' microcontroller beside it: each board's exact findings, and the
// variants that must trip the termination, address and logic-level checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller_board_fixture.hpp"
#include "erc_fixture.hpp"
#include "kv-circuit/circuit.hpp"

namespace {

using kv_circuit::testing::Board;
using kv_circuit::testing::controller_board;
using kv_circuit::testing::finding_rows;
using kv_circuit::testing::FindingRow;
using kv_circuit::testing::with_second_i2c_device;

kv_circuit::Circuit build(const std::string& text) {
  return kv_circuit::build_circuit(kv_circuit::testing::design_from_text(text),
                                   kv_circuit::testing::controller_library());
}

const std::string spi_pinmux = R"({"u1.spi1":{"SCK":"PA4","CIPO":"PA5","COPI":"PA6","CS":"PA7"}})";

// MCP2515 with its SN65HVD230 at 3.3 V on SPI, terminated, to a terminal block.
Board can_mcp2515() {
  return {"CAN node",
          R"({"id":"can","block":"can-mcp2515"},{"id":"bus","block":"can-connector"})",
          "",
          R"("can.VCC")",
          R"("can.GND","bus.GND")",
          R"({"connect":["u1.spi1","can.SPI"]},
             {"name":"CAN_INT","pins":["can.INT","u1.PB0"]},
             {"name":"CANH","pins":["can.CANH","bus.CANH"]},
             {"name":"CANL","pins":["can.CANL","bus.CANL"]})",
          R"("u1.PA0","u1.PA1","u1.PA2","u1.PA3","u1.PB6","u1.PB7","u1.PB1")",
          spi_pinmux};
}

// An MCP2518FD with a TCAN1042 (VIO at the 3.3 V logic, VCC from a protected
// 5 V input), terminated, to a terminal block.
Board can_mcp2518fd() {
  return {"CAN FD node",
          R"({"id":"can","block":"can-mcp2518fd"},{"id":"bus","block":"can-connector"})",
          "",
          R"("can.VCC")",
          R"("can.GND","bus.GND")",
          R"({"connect":["pwr.VIN","can.5V"]},
             {"connect":["u1.spi1","can.SPI"]},
             {"name":"CAN_INT","pins":["can.INT","u1.PB0"]},
             {"name":"CANH","pins":["can.CANH","bus.CANH"]},
             {"name":"CANL","pins":["can.CANL","bus.CANL"]})",
          R"("u1.PA0","u1.PA1","u1.PA2","u1.PA3","u1.PB6","u1.PB7","u1.PB1")",
          spi_pinmux};
}

// An MCP2515 at 3.3 V driving the 5 V TCAN1042 of can-transceiver with its VIO
// on 5 V instead of the controller's supply.
Board can_logic_mismatch() {
  return {"CAN node, 5 V logic",
          R"({"id":"tr","block":"can-transceiver","params":{"supply":"5V"}},
             {"id":"bus","block":"can-connector"})",
          R"(
             {"id":"u3","part":"mcp2515-i-so","name":"CAN controller"},
             {"id":"y1","part":"crystal","value":"16MHz 18pF"},
             {"id":"c_y1","part":"capacitor","value":"27pF 50V C0G","package":"0402"},
             {"id":"c_y2","part":"capacitor","value":"27pF 50V C0G","package":"0402"},
             {"id":"c_u3","part":"capacitor","value":"100nF 16V X7R","package":"0402"},
             {"id":"r_u3","part":"resistor","value":"10k","package":"0402"})",
          R"("u3.VDD","c_u3#1","r_u3#1","u3.TX0RTS","u3.TX1RTS","u3.TX2RTS")",
          R"("u3.VSS","c_y1#2","c_y2#2","c_u3#2","tr.GND","bus.GND")",
          R"({"connect":["pwr.VIN","tr.VCC","tr.VIO"]},
             {"name":"CAN_RST","pins":["u3.RESET","r_u3#2"]},
             {"name":"OSC1","pins":["u3.OSC1","y1#1","c_y1#1"]},
             {"name":"OSC2","pins":["u3.OSC2","y1#2","c_y2#1"]},
             {"connect":["u1.spi1","u3.spi"]},
             {"connect":["u3.can","tr.CAN"]},
             {"name":"CAN_INT","pins":["u3.INT","u1.PB0"]},
             {"name":"CANH","pins":["tr.CANH","bus.CANH"]},
             {"name":"CANL","pins":["tr.CANL","bus.CANL"]},
             {"nc":["u3.CLKOUT","u3.RX0BF","u3.RX1BF"]})",
          R"("u1.PA0","u1.PA1","u1.PA2","u1.PA3","u1.PB6","u1.PB7","u1.PB1")",
          spi_pinmux};
}

// A half-duplex RS-485 node on the UART, terminated, to a terminal block.
Board rs485() {
  return {"RS-485 node",
          R"({"id":"rs","block":"rs485-transceiver"})",
          R"({"id":"j2","part":"terminal-block-3p-5.08","name":"RS-485"})",
          R"("rs.VCC")",
          R"("rs.GND","j2#3")",
          R"({"connect":["u1.uart1","rs.UART"]},
             {"name":"DE","pins":["rs.DE","u1.PB0"]},
             {"name":"RS485_A","pins":["rs.A","j2#1"]},
             {"name":"RS485_B","pins":["rs.B","j2#2"]})",
          R"("u1.PA2","u1.PA3","u1.PA4","u1.PA5","u1.PA6","u1.PA7","u1.PB6","u1.PB7","u1.PB1")"};
}

// A CH340C bridge on USB-C to the UART the controller's bootloader listens on;
// the board runs from VBUS through a low-dropout regulator (VBUS may sag to
// 4.40 V, too low for an AMS1117). DTR and RTS stay unused.
Board usb_uart() {
  return {
      "USB-UART bridge",
      R"({"id":"usb","block":"uart-usb"},{"id":"ldo","block":"ldo-me6211"})",
      "",
      R"("ldo.VOUT","usb.VCC")",
      R"("ldo.GND","usb.GND")",
      R"({"name":"VBUS","pins":["usb.VBUS","ldo.VIN"]},
             {"connect":["u1.uart1","usb.UART"]})",
      R"("u1.PA2","u1.PA3","u1.PA4","u1.PA5","u1.PA6","u1.PA7","u1.PB6","u1.PB7","u1.PB0","u1.PB1")",
      "{}",
      true};
}

// An I2C bus with pull-ups, the EEPROM block at 0x50, an MCP23017 at 0x20 and a
// TCA9548A at 0x70 (address pins low).
Board i2c() {
  return {
      "I2C bus",
      R"({"id":"pull","block":"i2c-pullups"},{"id":"eeprom","block":"i2c-eeprom"})",
      R"({"id":"u2","part":"mcp23017-e-ss","name":"Expander"},
             {"id":"c2","part":"capacitor","value":"100nF 10V X7R","package":"0402"},
             {"id":"r_x","part":"resistor","value":"10k","package":"0402"},
             {"id":"u3","part":"tca9548apwr","name":"Multiplexer"},
             {"id":"c3","part":"capacitor","value":"100nF 10V X7R","package":"0402"},
             {"id":"r_m","part":"resistor","value":"10k","package":"0402"})",
      R"("pull.VCC","eeprom.VCC","u2.VDD","c2#1","r_x#1","u3.VCC","c3#1","r_m#1")",
      R"("eeprom.GND","u2.VSS","u2.A0","u2.A1","u2.A2","c2#2","u3.GND","u3.A0","u3.A1","u3.A2","c3#2")",
      R"({"connect":["u1.i2c1","pull.I2C","eeprom.I2C","u2.bus","u3.bus"]},
             {"name":"EXP_RST","pins":["u2.RESET","r_x#2"]},
             {"name":"MUX_RST","pins":["u3.RESET","r_m#2"]},
             {"nc":["u2.GPA0","u2.GPA1","u2.GPA2","u2.GPA3","u2.GPA4","u2.GPA5","u2.GPA6","u2.GPA7",
                    "u2.GPB0","u2.GPB1","u2.GPB2","u2.GPB3","u2.GPB4","u2.GPB5","u2.GPB6","u2.GPB7",
                    "u2.INTA","u2.INTB","u2#11","u2#14",
                    "u3.SD0","u3.SC0","u3.SD1","u3.SC1","u3.SD2","u3.SC2","u3.SD3","u3.SC3",
                    "u3.SD4","u3.SC4","u3.SD5","u3.SC5","u3.SD6","u3.SC6","u3.SD7","u3.SC7"]})",
      R"("u1.PA0","u1.PA1","u1.PA2","u1.PA3","u1.PA4","u1.PA5","u1.PA6","u1.PA7","u1.PB0","u1.PB1")"};
}

// The W5500 and a microSD socket on one SPI: the W5500 on the SPI's own chip
// select, the card on PB0.
Board spi() {
  return {"SPI bus",
          R"({"id":"eth","block":"ethernet-w5500"},{"id":"sd","block":"microsd-spi"})",
          "",
          R"("eth.VCC","sd.VCC")",
          R"("eth.GND","sd.GND")",
          R"({"connect":["u1.spi1","eth.SPI"]},
             {"name":"SCK","pins":["u1.PA4","sd/j1.CLK"]},
             {"name":"CIPO","pins":["u1.PA5","sd/j1.DAT0"]},
             {"name":"COPI","pins":["u1.PA6","sd/j1.CMD"]},
             {"name":"SD_CS","pins":["u1.PB0","sd/j1.DAT3"]},
             {"name":"ETH_INT","pins":["eth.INT","u1.PB1"]},
             {"nc":["eth.LINK","eth.ACT","eth.TXP","eth.TXN","eth.RXP","eth.RXN"]})",
          R"("u1.PA0","u1.PA1","u1.PA2","u1.PA3","u1.PB6","u1.PB7")",
          spi_pinmux};
}

// The Ra-01H LoRa radio on the SPI's own chip select, its antenna line to an
// SMA jack, reset and DIO0 on the controller.
Board lora() {
  return {"LoRa radio",
          R"({"id":"radio","block":"lora-ra01h"},{"id":"ant","block":"sma-antenna"})",
          "",
          R"("radio.VCC")",
          R"("radio.GND","ant.GND")",
          R"({"connect":["u1.spi1","radio.SPI"]},
             {"name":"LORA_RST","pins":["radio.RESET","u1.PB0"]},
             {"name":"LORA_DIO0","pins":["radio.DIO0","u1.PB1"]},
             {"name":"LORA_RF","pins":["radio.RF","ant.RF"]},
             {"nc":["radio.DIO1","radio.DIO2"]})",
          R"("u1.PA0","u1.PA1","u1.PA2","u1.PA3","u1.PB6","u1.PB7")",
          spi_pinmux};
}

// A bus-powered CH334R hub behind a micro-B port with a CP2102N bridge on its
// first downstream port, to the UART the controller's bootloader listens on;
// the bridge's regulator runs from VBUS, its I/O at the controller's 3.3 V.
Board usb_hub() {
  return {
      "USB hub with a bridge",
      R"({"id":"usb","block":"usb2-device","params":{"connector":"micro-b"}},
             {"id":"hub","block":"usb-hub-ch334r"},{"id":"ldo","block":"ldo-me6211"})",
      R"({"id":"u2","part":"cp2102n-a02-gqfn24","name":"USB to UART bridge"},
             {"id":"c_reg","part":"capacitor","value":"1uF 16V X5R","package":"0402"},
             {"id":"c_vdd","part":"capacitor","value":"1uF 10V X5R","package":"0402"},
             {"id":"c_vio","part":"capacitor","value":"100nF 10V X7R","package":"0402"},
             {"id":"r_u2","part":"resistor","value":"10k","package":"0402"})",
      R"("ldo.VOUT","u2.VIO","c_vio#1","r_u2#1")",
      R"("usb.GND","hub.GND","ldo.GND","u2.GND","c_reg#2","c_vdd#2","c_vio#2")",
      R"({"name":"VBUS","pins":["usb.VBUS","hub.VBUS","ldo.VIN","u2.VREGIN","u2.VBUS","c_reg#1"]},
             {"name":"BRIDGE_VDD","pins":["u2.VDD","c_vdd#1"]},
             {"name":"BRIDGE_RST","pins":["u2.RST","r_u2#2"]},
             {"connect":["usb.USB","hub.UP"]},
             {"connect":["hub.DN1","u2.usb"]},
             {"connect":["u1.uart1","u2.serial"]},
             {"nc":["hub/u1.DP2","hub/u1.DM2","hub/u1.DP3","hub/u1.DM3","hub/u1.DP4","hub/u1.DM4",
                    "u2.RI/CLK","u2.GPIO.3/WAKEUP","u2.GPIO.2/RS485","u2.GPIO.1/RXT",
                    "u2.GPIO.0/TXT","u2.SUSPENDb","u2.SUSPEND","u2.CTS","u2.RTS","u2.DSR",
                    "u2.DTR","u2.DCD"]})",
      R"("u1.PA2","u1.PA3","u1.PA4","u1.PA5","u1.PA6","u1.PA7","u1.PB6","u1.PB7","u1.PB0","u1.PB1")",
      "{}",
      true};
}

// The variants: the MCP2515 node with its terminator left out, and the I2C
// bus with a second EEPROM block at the first one's address.
Board unterminated() {
  Board b = can_mcp2515();
  b.title = "CAN node, unterminated";
  b.blocks = R"({"id":"can","block":"can-mcp2515","params":{"termination":false}},)"
             R"({"id":"bus","block":"can-connector"})";
  return b;
}

Board two_eeproms() {
  return with_second_i2c_device(i2c(), "I2C bus, two EEPROMs", "eeprom2", "i2c-eeprom", "VCC",
                                "u3.bus");
}

struct Case {
  Board board;
  std::vector<std::string> outline;
};

// Every board's findings: only the unverified warnings and infos (sourcing,
// and the bridge's unprotected USB pair) on the boards as built; the one
// expected finding on each variant.
TEST(BuiltinBusBoards, ExactFindings) {
  const std::string c100n10 = "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402";
  const std::string c100n16 = "info erc.sourcing.capacitor.100_nf_16_v_x7r.0402";
  const std::string c10u25 = "info erc.sourcing.capacitor.10_f_25_v_x5r.0805";
  const std::string c10u50 = "info erc.sourcing.capacitor.10_f_50_v_x7r.1206";
  const std::string c22u10 = "info erc.sourcing.capacitor.22_f_10_v_x5r.1206";
  const std::string c27p = "info erc.sourcing.capacitor.27_pf_50_v_c0g.0402";
  const std::string x16 = "info erc.sourcing.crystal.16_mhz_18_pf.hc49_sd";
  const std::string fuse = "info erc.sourcing.fuse.3_a_32_v.1206";
  const std::string r10k = "info erc.sourcing.resistor.10_k.0402";
  const std::string r120 = "info erc.sourcing.resistor.120_1.0603";
  const std::string r4k7 = "info erc.sourcing.resistor.4_7_k.0402";
  const std::vector<Case> cases{
      {can_mcp2515(),
       {"29 unverified", c100n10, c100n16, c10u25, c10u50, c22u10, c27p, x16, fuse, r10k, r120}},
      {can_mcp2518fd(),
       {"29 unverified", c100n10, c100n16, c10u25, c10u50, c22u10, c27p,
        "info erc.sourcing.crystal.40_mhz_18_pf.hc49_sd", fuse, r10k, r120}},
      {rs485(), {"23 unverified", c100n10, c100n16, c10u25, c10u50, c22u10, fuse, r10k, r120}},
      {usb_uart(),
       {"15 unverified", "info erc.lint.esd.usb/j1", "info erc.rating.dc-bias.ldo/c_in", c100n10,
        c100n16, "info erc.sourcing.capacitor.1_f_10_v_x5r.0402", r10k,
        "info erc.sourcing.resistor.5_1_k.0402"}},
      {i2c(), {"27 unverified", c100n10, c100n16, c10u25, c10u50, c22u10, fuse, r10k, r4k7}},
      {spi(),
       {"42 unverified", c100n10, c100n16, "info erc.sourcing.capacitor.10_f_10_v_x5r.0805", c10u25,
        c10u50, "info erc.sourcing.capacitor.10_nf_16_v_x7r.0402", c22u10, c27p,
        "info erc.sourcing.capacitor.4_7_f_10_v_x5r.0603",
        "info erc.sourcing.crystal.25_mhz_18_pf.hc49_sd", fuse, r10k,
        "info erc.sourcing.resistor.12_4_k_1.0402"}},
      {lora(),
       {"21 unverified", c100n10, c100n16, "info erc.sourcing.capacitor.10_f_10_v_x5r.0603", c10u25,
        c10u50, c22u10, fuse, r10k}},
      {usb_hub(),
       {"23 unverified", "info erc.rating.dc-bias.ldo/c_in", c100n10, c100n16,
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402",
        "info erc.sourcing.capacitor.1_f_16_v_x5r.0402",
        "info erc.sourcing.capacitor.4_7_f_16_v_x5r.0603", r10k}},
      {unterminated(),
       {"27 unverified", "warning erc.can.termination.CANH", c100n10, c100n16, c10u25, c10u50,
        c22u10, c27p, x16, fuse, r10k}},
      {two_eeproms(),
       {"30 unverified", "error erc.i2c.address.I2C1_SDA.0x50", c100n10, c100n16, c10u25, c10u50,
        c22u10, fuse, r10k, r4k7}},
      {can_logic_mismatch(),
       {"30 unverified", "error erc.can.logic.tr/u1", c100n10, c100n16, c10u25, c10u50, c22u10,
        c27p, x16, fuse, r10k, r120}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.board.title);
    EXPECT_EQ(kv_circuit::testing::findings_outline(build(controller_board(k.board))), k.outline);
  }
}

TEST(BuiltinBusBoards, VariantFindingsInFull) {
  EXPECT_EQ(
      finding_rows(build(controller_board(unterminated())).findings, "erc.can."),
      (std::vector<FindingRow>{
          {"erc.can.termination.CANH", "warning",
           "CAN bus `CANH`/`CANL` has no 120 Ω terminator on this board: a bus needs one at each "
           "end. Add one (on a solder jumper if this node may sit mid-bus), or waive this if the "
           "bus is terminated elsewhere.",
           "Add a 120 Ω terminator on a solder jumper",
           R"({"parts":[{"id":"r_term","part":"resistor","value":"120R 1%","package":"0603",)"
           R"("name":"CAN terminator"},{"id":"jp_term","part":"solder-jumper-2","name":"Termination"}],)"
           R"("nets":[{"connect":["r_term.1","can.CANH"]},{"connect":["r_term.2","jp_term.1"]},)"
           R"({"connect":["jp_term.2","can.CANL"]}]})"}}));
  EXPECT_EQ(
      finding_rows(build(controller_board(two_eeproms())).findings, "erc.i2c."),
      (std::vector<FindingRow>{
          {"erc.i2c.address.I2C1_SDA.0x50", "error",
           "`eeprom/u1` (24LC256 256 Kbit I2C EEPROM) and `eeprom2/u1` (24LC256 256 Kbit I2C "
           "EEPROM) both answer at 0x50 on the I²C bus `I2C1_SDA`, so they'd reply at once: move "
           "`eeprom/u1` to 0x51 (tie A0 to its supply and A1 and A2 to ground).",
           "Give each I²C target on `I2C1_SDA` its own address (0x50 is taken twice): move "
           "`eeprom/u1` to 0x51 (tie A0 to its supply and A1 and A2 to ground)."}}));
  EXPECT_EQ(finding_rows(build(controller_board(can_logic_mismatch())).findings, "erc.can."),
            (std::vector<FindingRow>{
                {"erc.can.logic.tr/u1", "error",
                 "`tr/u1` (TCAN1042V CAN FD transceiver) drives RXD at 5 V into `u3`, whose RXD "
                 "takes at most 3.6 V: connect `tr/u1`'s VIO to the controller's supply.",
                 "Make `tr/u1` work at `u3`'s logic level: connect `tr/u1`'s VIO to the "
                 "controller's supply."}}));
  // The CH340C block has no ESD array on its USB pair; the lint says so.
  EXPECT_EQ(finding_rows(build(controller_board(usb_uart())).findings, "erc.lint."),
            (std::vector<FindingRow>{
                {"erc.lint.esd.usb/j1", "info",
                 "`U1-UD+` and `U1-UD-` reach connector `usb/j1` without ESD protection: add a "
                 "TVS or ESD array at the connector (CAN-rated for CAN lines, low-capacitance for "
                 "USB).",
                 "Add ESD protection for `U1-UD+` and `U1-UD-` next to `usb/j1`."}}));
}

}  // namespace
