// The bus family: wiring of interface pairs, SPI chip selects, I2C pull-ups,
// rise time and addresses, bus terminators and CAN logic levels, and the
// helpers the brief check reuses.
#include <gtest/gtest.h>

#include "erc_family_fixture.hpp"
#include "kv-circuit/erc/buses.hpp"
#include "kv-circuit/erc/mod.hpp"

namespace {

using namespace kv_circuit;
using namespace kv_circuit::testing;

// A part of the given pins and interfaces.
std::string dev(const std::string& id, const std::string& name, const std::string& category,
                const std::vector<PinDef>& pins, const std::string& interfaces,
                const std::string& extra = "") {
  std::string more = R"("interfaces":[)" + interfaces + "]";
  if (!extra.empty()) more += "," + extra;
  return part_json(id, name, category, "U", pins, more);
}

std::string i2c_target(const std::string& id, const std::string& address,
                       const std::vector<PinDef>& extra_pins = {}, const std::string& speed = "") {
  std::vector<PinDef> pins{{"1", "SDA", "bidirectional"},
                           {"2", "SCL", "input"},
                           {"3", "VDD", "power-in"},
                           {"4", "GND", "power-in"}};
  pins.insert(pins.end(), extra_pins.begin(), extra_pins.end());
  std::string i = R"({"id":"i2c","type":"i2c","role":"target","signals":{"SDA":"SDA","SCL":"SCL"})";
  if (!address.empty()) i += R"(,"address":)" + address;
  if (!speed.empty()) i += R"(,"speed":{"max":)" + speed + "}";
  return dev(id, "Target " + id, "sensor", pins, i + "}");
}

const kv_library::Library& lib() {
  static const kv_library::Library l = family_library({
      {"mcu",
       dev("mcu", "MCU-1", "mcu",
           {{"1", "SDA", "bidirectional"},
            {"2", "SCL", "bidirectional"},
            {"3", "TX", "output"},
            {"4", "RX", "input"},
            {"5", "SCK", "output"},
            {"6", "MOSI", "output"},
            {"7", "MISO", "input"},
            {"8", "TXD", "output"},
            {"9", "RXD", "input"},
            {"10", "VDD", "power-in"},
            {"11", "GND", "power-in"},
            {"12", "PA1", "bidirectional"},
            {"13", "PA2", "bidirectional"}},
           R"({"id":"i2c","type":"i2c","role":"controller","signals":{"SDA":"SDA","SCL":"SCL"}},)"
           R"({"id":"uart","type":"uart","role":"port","signals":{"TX":"TX","RX":"RX"}},)"
           R"({"id":"spi","type":"spi","role":"controller","signals":{"SCK":"SCK","COPI":"MOSI","CIPO":"MISO"}},)"
           R"({"id":"can","type":"can-logic","role":"controller","signals":{"TXD":"TXD","RXD":"RXD"}})",
           R"("absoluteMaximum":[{"pins":["RXD"],"max":4}])")},
      {"uartdev",
       dev("uartdev", "UART dev", "interface",
           {{"1", "TX", "output"}, {"2", "RX", "input"}, {"3", "GND", "power-in"}},
           R"({"id":"uart","type":"uart","role":"port","signals":{"TX":"TX","RX":"RX"}})")},
      {"oled", i2c_target("oled", R"({"fixed":["0x3C"]})")},
      {"slow", i2c_target("slow", R"({"fixed":["0x40"]})", {}, "100000")},
      {"fixed76", i2c_target("fixed76", R"({"fixed":["0x76"]})")},
      {"bits76",
       i2c_target("bits76", R"({"base":"0x76","bits":{"SDO":0}})", {{"5", "SDO", "input"}})},
      {"fixed48", i2c_target("fixed48", R"({"fixed":["0x48"]})")},
      {"oneof4849", i2c_target("oneof4849", R"({"oneOf":["0x48","0x49"]})")},
      {"fixed49", i2c_target("fixed49", R"({"fixed":["0x49"]})")},
      {"mapped", i2c_target("mapped", R"({"pin":"ADDR","map":{"GND":"0x48","VDD":"0x49"}})",
                            {{"5", "ADDR", "input"}})},
      {"mod",
       dev("mod", "Module", "module",
           {{"1", "SDA", "bidirectional"}, {"2", "SCL", "bidirectional"}},
           R"({"id":"i2c","type":"i2c","role":"target","signals":{"SDA":"SDA","SCL":"SCL"}})")},
      {"flash",
       dev("flash", "Flash", "memory",
           {{"1", "SCK", "input"},
            {"2", "SI", "input"},
            {"3", "SO", "output"},
            {"4", "CS", "input"},
            {"5", "VCC", "power-in"}},
           R"({"id":"spi","type":"spi","role":"peripheral","signals":{"SCK":"SCK","COPI":"SI","CIPO":"SO","CS":"CS"}})")},
      {"xcvr5",
       dev("xcvr5", "TJA1050", "interface",
           {{"1", "TXD", "input"},
            {"2", "GND", "power-in"},
            {"3", "VCC", "power-in"},
            {"4", "RXD", "output"},
            {"5", "CANL", "bidirectional"},
            {"6", "CANH", "bidirectional"}},
           R"({"id":"logic","type":"can-logic","role":"transceiver","signals":{"TXD":"TXD","RXD":"RXD"}},)"
           R"({"id":"bus","type":"can-bus","role":"node","signals":{"CANH":"CANH","CANL":"CANL"}})")},
      {"xcvrio",
       dev("xcvrio", "MCP2562", "interface",
           {{"1", "TXD", "input"},
            {"2", "GND", "power-in"},
            {"3", "VDD", "power-in"},
            {"4", "RXD", "output"},
            {"5", "Vio", "power-in"},
            {"6", "CANL", "bidirectional"},
            {"7", "CANH", "bidirectional"}},
           R"({"id":"logic","type":"can-logic","role":"transceiver","signals":{"TXD":"TXD","RXD":"RXD"}})")},
      {"canconn",
       dev("canconn", "CAN header", "connector",
           {{"1", "CANH", "passive"}, {"2", "CANL", "passive"}, {"3", "GND", "passive"}},
           R"({"id":"bus","type":"can-bus","role":"connector","signals":{"CANH":"CANH","CANL":"CANL"}})")},
      {"rs485x",
       dev("rs485x", "RS-485 transceiver", "interface",
           {{"1", "A", "bidirectional"}, {"2", "B", "bidirectional"}, {"3", "GND", "power-in"}},
           R"({"id":"bus","type":"rs485","role":"node","signals":{"A":"A","B":"B"}})")},
      {"i2cconn",
       part_json("i2cconn", "Header", "connector", "J",
                 {{"1", "SDA", "passive"}, {"2", "SCL", "passive"}, {"3", "GND", "passive"}})},
      {"reg33",
       part_json(
           "reg33", "Reg 3.3", "power", "U",
           {{"1", "IN", "power-in"}, {"2", "GND", "power-in"}, {"3", "OUT", "power-out"}},
           R"("power":[{"pins":["OUT"],"kind":"output","voltage":{"typ":3.3},"source":["IN"]}])")},
      {"reg5",
       part_json(
           "reg5", "Reg 5", "power", "U",
           {{"1", "IN", "power-in"}, {"2", "GND", "power-in"}, {"3", "OUT", "power-out"}},
           R"("power":[{"pins":["OUT"],"kind":"output","voltage":{"typ":5},"source":["IN"]}])")},
  });
  return l;
}

// The rows of the findings whose rule begins with one of the prefixes.
std::vector<std::string> run(const std::string& text, const std::vector<std::string>& prefixes) {
  FamilyCase c(text, lib());
  Findings f;
  check_buses(c.ctx, f);
  std::vector<std::string> out;
  for (const Finding& x : f.list()) {
    for (const std::string& p : prefixes) {
      if (x.rule.starts_with(p)) {
        out.push_back(row(x));
        break;
      }
    }
  }
  return out;
}

struct Case {
  const char* name;
  std::string design;
  std::vector<std::string> want;
};

void run_table(const std::vector<Case>& cases, const std::vector<std::string>& prefixes) {
  for (const Case& c : cases) EXPECT_EQ(run(c.design, prefixes), c.want) << c.name;
}

TEST(Buses, InterfaceWiring) {
  const std::string two_uarts = dpart("a", "uartdev") + "," + dpart("b", "uartdev");
  run_table(
      {
          {"UART TX to TX and RX to RX: two miswired pairs, RX first",
           design({dpart("a", "uartdev"), dpart("b", "uartdev")},
                  {dnet("T", R"("a.TX","b.TX")"), dnet("R", R"("a.RX","b.RX")")}),
           {"erc.wiring.a.uart.RX+b.uart.RX | error | `a.uart`'s RX meets `b.uart`'s RX on `R` (RX "
            "goes to TX): swap them so each UART signal meets its partner. | prompt: Rewire "
            "`a.uart` "
            "and `b.uart` so UART pairs by role; joining them with {\"connect\": [\"a.uart\", "
            "\"b.uart\"]} does it for you.",
            "erc.wiring.a.uart.TX+b.uart.TX | error | `a.uart`'s TX meets `b.uart`'s TX on `T` (TX "
            "goes to RX): swap them so each UART signal meets its partner. | prompt: Rewire "
            "`a.uart` "
            "and `b.uart` so UART pairs by role; joining them with {\"connect\": [\"a.uart\", "
            "\"b.uart\"]} does it for you."}},
          {"SDA and SCL swapped: (SCL, SDA) then (SDA, SCL)",
           design({dpart("mcu", "mcu"), dpart("s", "oled")},
                  {dnet("L1", R"("mcu.SDA","s.SCL")"), dnet("L2", R"("mcu.SCL","s.SDA")")}),
           {"erc.wiring.mcu.i2c.SCL+s.i2c.SDA | error | `mcu.i2c`'s SCL meets `s.i2c`'s SDA on "
            "`L2` "
            "(SCL goes to SCL): swap them so each I2C signal meets its partner. | prompt: Rewire "
            "`mcu.i2c` and `s.i2c` so I2C pairs by role; joining them with {\"connect\": "
            "[\"mcu.i2c\", \"s.i2c\"]} does it for you.",
            "erc.wiring.mcu.i2c.SDA+s.i2c.SCL | error | `mcu.i2c`'s SDA meets `s.i2c`'s SCL on "
            "`L1` "
            "(SDA goes to SDA): swap them so each I2C signal meets its partner. | prompt: Rewire "
            "`mcu.i2c` and `s.i2c` so I2C pairs by role; joining them with {\"connect\": "
            "[\"mcu.i2c\", \"s.i2c\"]} does it for you."}},
          {"UART one way only: a warning with the nc hint",
           design({dpart("a", "uartdev"), dpart("b", "uartdev")}, {dnet("T", R"("a.TX","b.RX")")}),
           {"erc.interface.incomplete.a.uart.RX+b.uart.TX | warning | `a.uart` and `b.uart` share "
            "UART (TX joined), but not RX and TX: `a.RX` and `b.TX` are unconnected; if one "
            "direction is all this link needs, mark the unused pin `nc`. | Connect `a.uart` and "
            "`b.uart` => {\"nets\":[{\"connect\":[\"a.uart\",\"b.uart\"]}]}"}},
          {"UART one way with the open pin marked nc: nothing",
           design({dpart("a", "uartdev"), dpart("b", "uartdev")},
                  {dnet("T", R"("a.TX","b.RX")"), R"({"nc":["a.RX"]})"}),
           {}},
          {"I2C with SDA open on one side: an error naming SCL as joined",
           design({dpart("mcu", "mcu"), dpart("s", "oled"), dpart("r", "resistor", "4k7")},
                  {dnet("SCL", R"("mcu.SCL","s.SCL")"), dnet("SDA", R"("mcu.SDA","r#1")")}),
           {"erc.interface.incomplete.mcu.i2c.SDA+s.i2c.SDA | error | `mcu.i2c` and `s.i2c` share "
            "I2C (SCL joined), but not SDA: `s.SDA` is unconnected. | Connect `mcu.i2c` and "
            "`s.i2c` "
            "=> {\"nets\":[{\"connect\":[\"mcu.i2c\",\"s.i2c\"]}]}"}},
          {"both ends wired to different nets: a split signal, never incomplete",
           design({dpart("mcu", "mcu"), dpart("s", "oled"), dpart("r1", "resistor", "4k7"),
                   dpart("r2", "resistor", "4k7")},
                  {dnet("SCL", R"("mcu.SCL","s.SCL")"), dnet("SDA_A", R"("mcu.SDA","r1#1")"),
                   dnet("SDA_B", R"("s.SDA","r2#1")")}),
           {"erc.wiring.mcu.i2c.SDA+s.i2c.SDA | error | `mcu.i2c` and `s.i2c` share I2C signals, "
            "but `s.i2c`'s SDA (`s.SDA`) is on `SDA_B`, not with `mcu.i2c`'s SDA (`mcu.SDA`) on "
            "`SDA_A`. | prompt: Wire `s.SDA` to `mcu.SDA` the way the other I2C signals are "
            "joined."}},
          {"through 22 Ω series resistors the lines still meet; ground alone never compares",
           design({dpart("mcu", "mcu"), dpart("s", "oled"), dpart("r1", "resistor", "22"),
                   dpart("r2", "resistor", "22")},
                  {dnet("SCL", R"("mcu.SCL","r1#1")"), dnet("SCL2", R"("r1#2","s.SCL")"),
                   dnet("SDA", R"("mcu.SDA","r2#1")"), dnet("SDA2", R"("r2#2","s.SDA")"),
                   dnet("GND", R"("mcu.GND","s.GND")")}),
           {}},
      },
      {"erc.wiring", "erc.interface"});
}

}  // namespace
