// The bus family: wiring of interface pairs, SPI chip selects, I2C pull-ups,
// rise time and addresses, bus terminators and CAN logic levels, and the
// helpers the brief check reuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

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

// The part text with a fixed 10 kΩ pull-up on the named pin.
std::string with_fixed_pull_up(std::string text, const std::string& pin) {
  const std::string key = R"("name":")" + pin + R"(","type":"bidirectional")";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) throw std::runtime_error("no pin " + pin);
  text.insert(at + key.size(), R"(,"pull":{"direction":"up","ohms":{"typ":10000}})");
  return text;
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
      {"mcu2",
       dev("mcu2", "MCU-2", "mcu",
           {{"1", "TXD", "output"},
            {"2", "RXD", "input"},
            {"3", "VDD", "power-in"},
            {"4", "GND", "power-in"}},
           R"({"id":"can","type":"can-logic","role":"controller","signals":{"TXD":"TXD","RXD":"RXD"}})")},
      {"bead",
       part_json("bead", "Bead", "passive", "FB", {{"1", "1", "passive"}, {"2", "2", "passive"}})},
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
       with_fixed_pull_up(
           dev("mod", "Module", "module",
               {{"1", "SDA", "bidirectional"}, {"2", "SCL", "bidirectional"}},
               R"({"id":"i2c","type":"i2c","role":"target","signals":{"SDA":"SDA","SCL":"SCL"}})"),
           "SDA")},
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

struct ErcBusesCase {
  const char* name;
  std::string design;
  std::vector<std::string> want;
};

void run_table(const std::vector<ErcBusesCase>& cases, const std::vector<std::string>& prefixes) {
  for (const ErcBusesCase& c : cases) EXPECT_EQ(run(c.design, prefixes), c.want) << c.name;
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

// Crossed signals that meet on more than one net, and names the signal key
// alone can't tell apart: each finding names the lowest net the two signals
// share, and two names of one length and first seven bytes stay distinct.
TEST(Buses, MiswiredSignalsAcrossNets) {
  const std::string link_type = R"({"id":"data-link","name":"Data link",
    "description":"Two parallel data lines.","topology":"pointToPoint",
    "signals":[
      {"name":"DATA_IN0","required":true,"select":false,"description":"Lane 0."},
      {"name":"DATA_IN1","required":true,"select":false,"description":"Lane 1."}],
    "roles":[
      {"name":"source","description":"Drives both.","directions":{"DATA_IN0":"out","DATA_IN1":"out"}},
      {"name":"sink","description":"Reads both.","directions":{"DATA_IN0":"in","DATA_IN1":"in"}}],
    "links":[["source","sink"]]})";
  auto end = [](const std::string& id, const std::string& role, const char* type) {
    return dev(id, id, "interface", {{"1", "DATA_IN0", type}, {"2", "DATA_IN1", type}},
               R"({"id":"link","type":"data-link","role":")" + role +
                   R"(","signals":{"DATA_IN0":"DATA_IN0","DATA_IN1":"DATA_IN1"}})");
  };
  const kv_library::Library lanes = library_from_files({
      {"interfaces/data-link.json", link_type},
      {"parts/src.json", end("src", "source", "output")},
      {"parts/snk.json", end("snk", "sink", "input")},
  });
  struct PlacedCase {
    const char* name;
    const kv_library::Library& library;
    std::string design;
    std::vector<std::string> want;  // row, then " @ " and the places
  };
  auto placed = [](const std::string& text, const kv_library::Library& l) {
    FamilyCase c(text, l);
    Findings f;
    check_buses(c.ctx, f);
    std::vector<std::string> out;
    for (const Finding& x : f.list()) {
      if (x.rule.starts_with("erc.wiring") || x.rule.starts_with("erc.interface")) {
        out.push_back(row(x) + " @ " + places(x));
      }
    }
    return out;
  };
  const std::vector<PlacedCase> cases{
      {"UART TX to TX and RX to RX through 22 Ω: each pair meets on two nets, the lowest named",
       lib(),
       design({dpart("a", "uartdev"), dpart("b", "uartdev"), dpart("r1", "resistor", "22"),
               dpart("r2", "resistor", "22")},
              {dnet("TX_B", R"("r1#2","b.TX")"), dnet("RX_B", R"("r2#2","b.RX")"),
               dnet("TX_A", R"("a.TX","r1#1")"), dnet("RX_A", R"("a.RX","r2#1")")}),
       {"erc.wiring.a.uart.RX+b.uart.RX | error | `a.uart`'s RX meets `b.uart`'s RX on `RX_A` (RX "
        "goes to TX): swap them so each UART signal meets its partner. | prompt: Rewire `a.uart` "
        "and `b.uart` so UART pairs by role; joining them with {\"connect\": [\"a.uart\", "
        "\"b.uart\"]} does it for you. @ -,-,RX_A; a,-,-; b,-,-",
        "erc.wiring.a.uart.TX+b.uart.TX | error | `a.uart`'s TX meets `b.uart`'s TX on `TX_A` (TX "
        "goes to RX): swap them so each UART signal meets its partner. | prompt: Rewire `a.uart` "
        "and `b.uart` so UART pairs by role; joining them with {\"connect\": [\"a.uart\", "
        "\"b.uart\"]} does it for you. @ -,-,TX_A; a,-,-; b,-,-"}},
      {"lanes of one length and first seven bytes, crossed",
       lanes,
       design({dpart("s", "src"), dpart("k", "snk")}, {dnet("L0", R"("s.DATA_IN0","k.DATA_IN1")"),
                                                       dnet("L1", R"("s.DATA_IN1","k.DATA_IN0")")}),
       {"erc.wiring.s.link.DATA_IN0+k.link.DATA_IN1 | error | `s.link`'s DATA_IN0 meets `k.link`'s "
        "DATA_IN1 on `L0` (DATA_IN0 goes to DATA_IN0): swap them so each Data link signal meets "
        "its partner. | prompt: Rewire `s.link` and `k.link` so Data link pairs by role; joining "
        "them with {\"connect\": [\"s.link\", \"k.link\"]} does it for you. @ -,-,L0; s,-,-; k,-,-",
        "erc.wiring.s.link.DATA_IN1+k.link.DATA_IN0 | error | `s.link`'s DATA_IN1 meets `k.link`'s "
        "DATA_IN0 on `L1` (DATA_IN1 goes to DATA_IN1): swap them so each Data link signal meets "
        "its partner. | prompt: Rewire `s.link` and `k.link` so Data link pairs by role; joining "
        "them with {\"connect\": [\"s.link\", \"k.link\"]} does it for you. @ -,-,L1; s,-,-; "
        "k,-,-"}},
      {"lanes of one length and first seven bytes, straight: nothing",
       lanes,
       design({dpart("s", "src"), dpart("k", "snk")}, {dnet("L0", R"("s.DATA_IN0","k.DATA_IN0")"),
                                                       dnet("L1", R"("s.DATA_IN1","k.DATA_IN1")")}),
       {}},
      {"one lane on a net of its own at each end, the other joined: that lane is incomplete",
       lanes,
       design({dpart("s", "src"), dpart("k", "snk")},
              {dnet("L0", R"("s.DATA_IN0","k.DATA_IN0")"), dnet("L1A", R"("s.DATA_IN1")"),
               dnet("L1B", R"("k.DATA_IN1")")}),
       {"erc.interface.incomplete.s.link.DATA_IN1+k.link.DATA_IN1 | error | `s.link` and `k.link` "
        "share Data link (DATA_IN0 joined), but not DATA_IN1: `s.DATA_IN1` and `k.DATA_IN1` are "
        "unconnected. | Connect `s.link` and `k.link` => "
        "{\"nets\":[{\"connect\":[\"s.link\",\"k.link\"]}]} @ s,s.DATA_IN1,-; k,k.DATA_IN1,-"}},
      // a.TX reaches TX_A to TX_C, b.TX all four, c.TX TX_B to TX_D.
      {"three UARTs, TX chained through three 22 Ω and RX on one net: each pair at its lowest",
       lib(),
       design({dpart("a", "uartdev"), dpart("b", "uartdev"), dpart("c", "uartdev"),
               dpart("r1", "resistor", "22"), dpart("r2", "resistor", "22"),
               dpart("r3", "resistor", "22")},
              {dnet("TX_D", R"("r3#2","c.TX")"), dnet("TX_C", R"("r2#2","r3#1")"),
               dnet("TX_B", R"("r1#2","b.TX","r2#1")"), dnet("TX_A", R"("a.TX","r1#1")"),
               dnet("RX", R"("a.RX","b.RX","c.RX")")}),
       {"erc.wiring.a.uart.RX+b.uart.RX | error | `a.uart`'s RX meets `b.uart`'s RX on `RX` (RX "
        "goes to TX): swap them so each UART signal meets its partner. | prompt: Rewire `a.uart` "
        "and `b.uart` so UART pairs by role; joining them with {\"connect\": [\"a.uart\", "
        "\"b.uart\"]} does it for you. @ -,-,RX; a,-,-; b,-,-",
        "erc.wiring.a.uart.TX+b.uart.TX | error | `a.uart`'s TX meets `b.uart`'s TX on `TX_A` (TX "
        "goes to RX): swap them so each UART signal meets its partner. | prompt: Rewire `a.uart` "
        "and `b.uart` so UART pairs by role; joining them with {\"connect\": [\"a.uart\", "
        "\"b.uart\"]} does it for you. @ -,-,TX_A; a,-,-; b,-,-",
        "erc.wiring.a.uart.RX+c.uart.RX | error | `a.uart`'s RX meets `c.uart`'s RX on `RX` (RX "
        "goes to TX): swap them so each UART signal meets its partner. | prompt: Rewire `a.uart` "
        "and `c.uart` so UART pairs by role; joining them with {\"connect\": [\"a.uart\", "
        "\"c.uart\"]} does it for you. @ -,-,RX; a,-,-; c,-,-",
        "erc.wiring.a.uart.TX+c.uart.TX | error | `a.uart`'s TX meets `c.uart`'s TX on `TX_B` (TX "
        "goes to RX): swap them so each UART signal meets its partner. | prompt: Rewire `a.uart` "
        "and `c.uart` so UART pairs by role; joining them with {\"connect\": [\"a.uart\", "
        "\"c.uart\"]} does it for you. @ -,-,TX_B; a,-,-; c,-,-",
        "erc.wiring.b.uart.RX+c.uart.RX | error | `b.uart`'s RX meets `c.uart`'s RX on `RX` (RX "
        "goes to TX): swap them so each UART signal meets its partner. | prompt: Rewire `b.uart` "
        "and `c.uart` so UART pairs by role; joining them with {\"connect\": [\"b.uart\", "
        "\"c.uart\"]} does it for you. @ -,-,RX; b,-,-; c,-,-",
        "erc.wiring.b.uart.TX+c.uart.TX | error | `b.uart`'s TX meets `c.uart`'s TX on `TX_B` (TX "
        "goes to RX): swap them so each UART signal meets its partner. | prompt: Rewire `b.uart` "
        "and `c.uart` so UART pairs by role; joining them with {\"connect\": [\"b.uart\", "
        "\"c.uart\"]} does it for you. @ -,-,TX_B; b,-,-; c,-,-"}},
  };
  for (const PlacedCase& c : cases) {
    EXPECT_EQ(placed(c.design, c.library), c.want) << c.name;
  }
}

// A CAN node (or, with `node` false, a connector) on CANH/CANL, with the
// extra parts and nets given.
std::string can_board(bool node, const std::vector<std::string>& parts,
                      const std::string& canh_extra, const std::string& canl_extra,
                      const std::vector<std::string>& nets = {}) {
  std::vector<std::string> all{node ? dpart("x", "xcvr5") : dpart("x", "canconn")};
  all.insert(all.end(), parts.begin(), parts.end());
  std::vector<std::string> n{dnet("CANH", R"("x.CANH")" + canh_extra),
                             dnet("CANL", R"("x.CANL")" + canl_extra)};
  n.insert(n.end(), nets.begin(), nets.end());
  return design(all, n);
}

TEST(Buses, Termination) {
  const std::string missing =
      "erc.can.termination.CANH | warning | CAN bus `CANH`/`CANL` has no 120 Ω terminator on "
      "this board: a bus needs one at each end. Add one (on a solder jumper if this node may sit "
      "mid-bus), or waive this if the bus is terminated elsewhere. | Add a 120 Ω terminator on a "
      "solder jumper => "
      R"({"parts":[{"id":"r_term","part":"resistor","value":"120R 1%","package":"0603","name":"CAN terminator"},)"
      R"({"id":"jp_term","part":"solder-jumper-2","name":"Termination"}],)"
      R"("nets":[{"connect":["r_term.1","x.CANH"]},{"connect":["r_term.2","jp_term.1"]},{"connect":["jp_term.2","x.CANL"]}]})";
  run_table(
      {
          {"a node without terminator", can_board(true, {}, "", ""), {missing}},
          {"a dnp terminator is none",
           can_board(true, {dpart("r1", "resistor", "120", true)}, R"(,"r1#1")", R"(,"r1#2")"),
           {missing}},
          {"120 Ω is right",
           can_board(true, {dpart("r1", "resistor", "120")}, R"(,"r1#1")", R"(,"r1#2")"),
           {}},
          {"120 Ω behind a jumper, and a second jumper in parallel: one terminator",
           can_board(true,
                     {dpart("r1", "resistor", "120"), dpart("jp1", "solder-jumper-2"),
                      dpart("jp2", "solder-jumper-2")},
                     R"(,"r1#1")", R"(,"jp1#2","jp2#2")",
                     {dnet("MID", R"("r1#2","jp1#1","jp2#1")")}),
           {}},
          {"split termination with a capacitor to ground: one 120 Ω terminator",
           can_board(true,
                     {dpart("r1", "resistor", "60"), dpart("r2", "resistor", "60"),
                      dpart("c1", "capacitor", "4.7nF")},
                     R"(,"r1#1")", R"(,"r2#2")",
                     {dnet("SPLIT", R"("r1#2","r2#1","c1#1")"), dnet("GND", R"("c1#2","x.GND")")}),
           {}},
          {"a jumper alone is no terminator; a connector-only bus reports nothing missing",
           can_board(false, {dpart("jp1", "solder-jumper-2")}, R"(,"jp1#1")", R"(,"jp1#2")"),
           {}},
          {"two terminators, one of them two 120 Ω in series",
           can_board(false,
                     {dpart("r1", "resistor", "120"), dpart("r2", "resistor", "120"),
                      dpart("r3", "resistor", "120")},
                     R"(,"r1#1","r2#1")", R"(,"r1#2","r3#2")", {dnet("M", R"("r2#2","r3#1")")}),
           {"erc.can.terminators.CANH | warning | CAN bus `CANH`/`CANL` has 2 terminators on this "
            "board (`r1` (120 Ω) and `r2` + `r3` (240 Ω)): a bus has exactly two, one at each "
            "end, so a board usually carries at most one. | prompt: Keep one terminator between "
            "`CANH` and `CANL`.",
            "erc.can.termination-value.r2 | warning | The CAN terminator `r2` between `CANH` and "
            "`CANL` is 240 Ω: use 120 Ω (or two 60 Ω halves). | prompt: Make `r2` 120 Ω."}},
          {"100 Ω and 140 Ω pass, 99.9 Ω does not",
           can_board(false,
                     {dpart("r1", "resistor", "100"), dpart("r2", "resistor", "140"),
                      dpart("r3", "resistor", "99.9")},
                     R"(,"r1#1","r2#1","r3#1")", R"(,"r1#2","r2#2","r3#2")"),
           {"erc.can.terminators.CANH | warning | CAN bus `CANH`/`CANL` has 3 terminators on this "
            "board (`r1` (100 Ω), `r2` (140 Ω) and `r3` (99.9 Ω)): a bus has exactly two, one at "
            "each end, so a board usually carries at most one. | prompt: Keep one terminator "
            "between `CANH` and `CANL`.",
            "erc.can.termination-value.r3 | warning | The CAN terminator `r3` between `CANH` and "
            "`CANL` is 99.9 Ω: use 120 Ω (or two 60 Ω halves). | prompt: Make `r3` 120 Ω."}},
          {"an RS-485 node without terminator: info, mid-line wording",
           design({dpart("x", "rs485x")}, {dnet("A", R"("x.A")"), dnet("B", R"("x.B")")}),
           {"erc.rs485.termination.A | info | RS-485 line `A`/`B` has no 120 Ω terminator on this "
            "board: right for a node in the middle of the line, but the nodes at both ends of the "
            "cable need one. Add one on a solder jumper so this board can be either. | Add a 120 Ω "
            "terminator on a solder jumper => "
            R"({"parts":[{"id":"r_term","part":"resistor","value":"120R 1%","package":"0603","name":"RS-485 terminator"},)"
            R"({"id":"jp_term","part":"solder-jumper-2","name":"Termination"}],)"
            R"("nets":[{"connect":["r_term.1","x.A"]},{"connect":["r_term.2","jp_term.1"]},{"connect":["jp_term.2","x.B"]}]})"}},
      },
      {"erc.can.", "erc.rs485."});
}

TEST(Buses, TerminatorSearch) {
  // Four resistors in series are too long a chain; a resistor into a powered
  // rail is not followed.
  FamilyCase c(
      can_board(true,
                {dpart("r1", "resistor", "30"), dpart("r2", "resistor", "30"),
                 dpart("r3", "resistor", "30"), dpart("r4", "resistor", "30"),
                 dpart("r5", "resistor", "60"), dpart("r6", "resistor", "60"), dpart("u", "reg33")},
                R"(,"r1#1","r5#1")", R"(,"r4#2","r6#2")",
                {dnet("M1", R"("r1#2","r2#1")"), dnet("M2", R"("r2#2","r3#1")"),
                 dnet("M3", R"("r3#2","r4#1")"), dnet("V", R"("r5#2","r6#1","u.OUT")")}),
      lib());
  EXPECT_TRUE(find_terminators(c.ctx, c.b.net("CANH"), c.b.net("CANL")).empty());
}

TEST(Buses, I2cPullUps) {
  const std::string mcu = dpart("mcu", "mcu");
  const std::string reg = dpart("u", "reg33");
  auto board = [&](const std::vector<std::string>& extra_parts, const std::string& sda_extra,
                   const std::vector<std::string>& extra_nets = {}) {
    std::vector<std::string> parts{mcu, reg, dpart("s", "oled")};
    parts.insert(parts.end(), extra_parts.begin(), extra_parts.end());
    std::vector<std::string> nets{dnet("SDA", R"("mcu.SDA","s.SDA")" + sda_extra),
                                  dnet("3V3", R"("u.OUT","mcu.VDD","s.VDD")"),
                                  dnet("GND", R"("u.GND","mcu.GND","s.GND")")};
    nets.insert(nets.end(), extra_nets.begin(), extra_nets.end());
    return design(parts, nets);
  };
  const std::string no_pull_up =
      "erc.i2c.pull-up.SDA | error | I2C SDA (`SDA`) has no pull-up: add one resistor (2.2–10 kΩ, "
      "4.7 kΩ is usual) to the bus supply. | Add a 4.7 kΩ pull-up => "
      R"({"parts":[{"id":"r_sda_pu","part":"resistor","value":"4k7","package":"0402"}],)"
      R"("nets":[{"connect":["r_sda_pu.1","mcu.SDA"]},{"connect":["r_sda_pu.2","u.OUT"]}]})";
  run_table(
      {
          {"no pull-up, no connector: an error with the 4.7 kΩ change",
           board({}, ""),
           {no_pull_up}},
          {"no pull-up with a connector on the line: a warning that may be waived",
           board({dpart("j", "i2cconn")}, R"(,"j.SDA")"),
           {"erc.i2c.pull-up.SDA | warning | I2C SDA (`SDA`) has no pull-up: add one resistor "
            "(2.2–10 kΩ, 4.7 kΩ is usual) to the bus supply, or waive this if the board on the "
            "connector has them. | Add a 4.7 kΩ pull-up => "
            R"({"parts":[{"id":"r_sda_pu","part":"resistor","value":"4k7","package":"0402"}],)"
            R"("nets":[{"connect":["r_sda_pu.1","mcu.SDA"]},{"connect":["r_sda_pu.2","u.OUT"]}]})"}},
          {"a module's fixed pull-up covers the line",
           board({dpart("m", "mod")}, R"(,"m.SDA")"),
           {}},
          {"two 4.7 kΩ pull-ups: only the parallel finding",
           board({dpart("r1", "resistor", "4k7"), dpart("r2", "resistor", "4k7")},
                 R"(,"r1#1","r2#1")", {dnet("3V3B", R"("r1#2","r2#2","u.IN")")}),
           {"erc.i2c.pull-ups.SDA | warning | I2C SDA (`SDA`) has 2 pull-ups (`r1` and `r2`): a "
            "bus needs one set; parallel pull-ups make the low level hard to reach. | prompt: "
            "Keep one pull-up on `SDA` and remove the others (or mark them dnp)."}},
          {"470 Ω to 3.3 V sinks too much",
           board({dpart("r1", "resistor", "470")}, R"(,"r1#1")",
                 {dnet("PU", R"("r1#2")"), R"({"connect":["r1#2","u.OUT"]})"}),
           {"erc.i2c.pull-up-value.r1 | warning | I2C pull-up `r1` on `SDA` is 470 Ω: from 3.3 V "
            "a device pulling the line low sinks 6.17021 mA, but I²C devices are only specified "
            "to sink 3 mA at 0.4 V, so the low level isn't reached; use at least 966.667 Ω "
            "(4.7 kΩ is usual). | Use 4.7 kΩ => "
            R"({"parts":[{"id":"r1","part":"resistor","value":"4k7"}]})"}},
      },
      {"erc.i2c."});
}

TEST(Buses, I2cRiseTime) {
  // Five device pins and one connector pin with 10 kΩ: 105 pF, about 890 ns.
  auto board = [&](const std::string& slow) {
    std::vector<std::string> parts{dpart("mcu", "mcu"), dpart("u", "reg33"),
                                   dpart("r1", "resistor", "10k"), dpart("j", "i2cconn")};
    std::string sda = R"("mcu.SDA","r1#1","j.SDA")";
    for (const char* id : {"s1", "s2", "s3", "s4"}) {
      parts.push_back(dpart(id, std::string(id) == "s4" ? slow : "oled"));
      sda += std::string(",\"") + id + ".SDA\"";
    }
    return design(parts, {dnet("SDA", sda), dnet("3V3", R"("u.OUT","r1#2")")});
  };
  EXPECT_EQ(run(board("oled"), {"erc.i2c.pull-up-"}),
            (std::vector<std::string>{
                "erc.i2c.pull-up-speed.r1 | info | I2C pull-up `r1` on `SDA` (10 kΩ) with about "
                "105 pF (5 device pins at 10 pF, 15 pF of traces, 40 pF for the connector's cable "
                "and board) rises in about 890 ns: fine at 100 kHz, but every device on SDA takes "
                "400 kHz, which needs 300 ns or less; use at most 3.3 kΩ to run it at 400 kHz. | "
                "Use 3.3 kΩ => "
                R"({"parts":[{"id":"r1","part":"resistor","value":"3k3"}]})"}));
  EXPECT_TRUE(run(board("slow"), {"erc.i2c.pull-up-"}).empty());
}

TEST(Buses, PullUpValueFix) {
  FamilyCase c(design({dpart("r1", "resistor", "10k")}, {}), lib());
  auto fix = [&](double max, std::size_t count, double min) {
    return row(with_pull_up_value_fix(Finding::make("x", "", Severity::info, "m"), c.ctx, max,
                                      count, min, 0, 3.3, "SDA"));
  };
  EXPECT_EQ(
      fix(4699, 1, 1100),
      R"(x | info | m. | Use 3.3 kΩ => {"parts":[{"id":"r1","part":"resistor","value":"3k3"}]})");
  EXPECT_EQ(
      fix(10000, 1, 1100),
      R"(x | info | m. | Use 10 kΩ => {"parts":[{"id":"r1","part":"resistor","value":"10k"}]})");
  EXPECT_EQ(fix(1400, 1, 1100),
            "x | info | m. | prompt: Make the pull-up on `SDA` at most 1.4 kΩ (from 3.3 V).");
  EXPECT_EQ(fix(3500, 1, 4000),
            "x | info | m. | prompt: Make the pull-up on `SDA` at most 3.5 kΩ (from 3.3 V).");
  EXPECT_EQ(fix(3912, 2, 1100),
            "x | info | m. | prompt: Make the pull-up on `SDA` at most 3.9 kΩ (from 3.3 V).");
  EXPECT_EQ(fix(999, 1, 100),
            "x | info | m. | prompt: Make the pull-up on `SDA` at most 990 Ω (from 3.3 V).");
}

// Targets on one SDA net with the board's 3.3 V rail; `extra_nets` ties
// address pins.
std::string i2c_bus(const std::vector<std::pair<std::string, std::string>>& targets,
                    const std::vector<std::string>& extra_nets = {},
                    const std::vector<std::string>& extra_parts = {}) {
  std::vector<std::string> parts{dpart("mcu", "mcu"), dpart("u", "reg33"),
                                 dpart("ra", "resistor", "4k7"), dpart("rb", "resistor", "4k7")};
  std::string sda = R"("mcu.SDA","ra#1")", scl = R"("mcu.SCL","rb#1")";
  std::string vdd = R"("u.OUT","ra#2","rb#2","mcu.VDD")", gnd = R"("u.GND","mcu.GND")";
  for (const auto& [id, p] : targets) {
    parts.push_back(dpart(id, p));
    sda += ",\"" + id + ".SDA\"";
    scl += ",\"" + id + ".SCL\"";
    vdd += ",\"" + id + ".VDD\"";
    gnd += ",\"" + id + ".GND\"";
  }
  parts.insert(parts.end(), extra_parts.begin(), extra_parts.end());
  std::vector<std::string> nets{dnet("SDA", sda), dnet("SCL", scl), dnet("3V3", vdd),
                                dnet("GND", gnd)};
  nets.insert(nets.end(), extra_nets.begin(), extra_nets.end());
  return design(parts, nets);
}

TEST(Buses, I2cAddresses) {
  run_table(
      {
          {"two fixed 0x3C displays",
           i2c_bus({{"d1", "oled"}, {"d2", "oled"}}),
           {"erc.i2c.address.SDA.0x3C | error | `d1` (Target oled) and `d2` (Target oled) both "
            "answer at 0x3C on the I²C bus `SDA`, so they'd reply at once: give one of them "
            "another address, or put it on another bus. | prompt: Give each I²C target on `SDA` "
            "its own address (0x3C is taken twice): give one of them another address, or put it "
            "on another bus."}},
          {"a strapped target moves to the free 0x77",
           i2c_bus({{"a", "fixed76"}, {"b", "bits76"}}, {dnet("SDO", R"("b.SDO","mcu.GND")")}),
           {"erc.i2c.address.SDA.0x76 | error | `a` (Target fixed76) and `b` (Target bits76) both "
            "answer at 0x76 on the I²C bus `SDA`, so they'd reply at once: move `b` to 0x77 (tie "
            "SDO to its supply). | prompt: Give each I²C target on `SDA` its own address (0x76 is "
            "taken twice): move `b` to 0x77 (tie SDO to its supply)."}},
          {"a fixed 0x48 and a variant part that may answer there: a warning",
           i2c_bus({{"a", "fixed48"}, {"b", "oneof4849"}}),
           {"erc.i2c.address.SDA.0x48 | warning | `b` (Target oneof4849) may answer at 0x48 on "
            "the I²C bus `SDA` depending on its variant, where `a` (Target fixed48) already "
            "answers: use a variant at another address. | prompt: Give each I²C target on `SDA` "
            "its own address (0x48 is taken twice): give one of them another address, or put it "
            "on another bus."}},
          {"a variant part whose every option is taken collides for certain",
           i2c_bus({{"a", "fixed48"}, {"b", "oneof4849"}, {"c", "fixed49"}}),
           {"erc.i2c.address.SDA.0x48 | error | `a` (Target fixed48) and `b` (Target oneof4849) "
            "both answer at 0x48 on the I²C bus `SDA`, so they'd reply at once: give one of them "
            "another address, or put it on another bus. | prompt: Give each I²C target on `SDA` "
            "its own address (0x48 is taken twice): give one of them another address, or put it "
            "on another bus.",
            "erc.i2c.address.SDA.0x49 | error | `b` (Target oneof4849) and `c` (Target fixed49) "
            "both answer at 0x49 on the I²C bus `SDA`, so they'd reply at once: give one of them "
            "another address, or put it on another bus. | prompt: Give each I²C target on `SDA` "
            "its own address (0x49 is taken twice): give one of them another address, or put it "
            "on another bus."}},
          {"two variant parts alone give nothing",
           i2c_bus({{"a", "oneof4849"}, {"b", "oneof4849"}}),
           {}},
          {"a pin-mapped target on GND collides with a fixed 0x48 and moves to 0x49 by VDD",
           i2c_bus({{"a", "mapped"}, {"b", "fixed48"}}, {dnet("AD", R"("a.ADDR","mcu.GND")")}),
           {"erc.i2c.address.SDA.0x48 | error | `a` (Target mapped) and `b` (Target fixed48) both "
            "answer at 0x48 on the I²C bus `SDA`, so they'd reply at once: move `a` to 0x49 (tie "
            "ADDR to VDD). | prompt: Give each I²C target on `SDA` its own address (0x48 is taken "
            "twice): move `a` to 0x49 (tie ADDR to VDD)."}},
      },
      {"erc.i2c.address"});
}

TEST(Buses, I2cAddressOfAnOpenStrap) {
  // A strap pin on a net of its own reads as unknown: no claim, no finding.
  EXPECT_TRUE(run(i2c_bus({{"a", "fixed76"}, {"b", "bits76"}}, {dnet("SDO", R"("b.SDO")")}),
                  {"erc.i2c.address"})
                  .empty());
}

TEST(Buses, InterfaceAddress) {
  FamilyCase c(i2c_bus({{"a", "bits76"}, {"m", "mapped"}, {"f", "fixed48"}, {"v", "oneof4849"}},
                       {dnet("SDO", R"("a.SDO","r1#1","mcu.PA1")"), dnet("AD", R"("m.ADDR")"),
                        R"({"connect":["r1#2","u.OUT"]})"},
                       {dpart("r1", "resistor", "10k")}),
               lib());
  std::vector<I2cAddress> got;
  for (std::size_t comp : {c.b.comp("a"), c.b.comp("m"), c.b.comp("f"), c.b.comp("v")}) {
    auto use = c.ctx.interface_use(comp, 0);
    ASSERT_TRUE(use);
    got.push_back(interface_i2c_address(c.ctx, *use));
  }
  using K = I2cAddress::Kind;
  // Pulled up and driven by a microcontroller pin: unknown; an open pin: unknown.
  EXPECT_EQ(got[0], (I2cAddress{K::unknown, {}}));
  EXPECT_EQ(got[1], (I2cAddress{K::unknown, {}}));
  EXPECT_EQ(got[2], (I2cAddress{K::known, {0x48}}));
  EXPECT_EQ(got[3], (I2cAddress{K::variant, {0x48, 0x49}}));
}

TEST(Buses, AddressPinTie) {
  FamilyCase c(i2c_bus({{"m", "mapped"}}, {R"({"connect":["m.ADDR","m.VDD"]})"}), lib());
  const std::size_t m = c.b.comp("m");
  EXPECT_EQ(address_pin_tie(c.ctx, m, 4, {"GND", "SDA", "VDD"}), "VDD");
  EXPECT_EQ(address_pin_tie(c.ctx, m, 3, {"GND", "gnd", "VDD"}), "GND");
  EXPECT_EQ(address_pin_tie(c.ctx, m, 4, {"gnd"}), std::nullopt);
  auto use = c.ctx.interface_use(m, 0);
  ASSERT_TRUE(use);
  EXPECT_EQ(interface_i2c_address(c.ctx, *use), (I2cAddress{I2cAddress::Kind::known, {0x49}}));
}

TEST(Buses, ChipSelects) {
  const std::vector<std::string> base{dpart("mcu", "mcu"), dpart("f1", "flash"),
                                      dpart("f2", "flash")};
  const std::string sck = dnet("SCK", R"("mcu.SCK","f1.SCK","f2.SCK")");
  run_table(
      {
          {"two peripherals on one select: one finding each",
           design(base, {sck, dnet("CS", R"("f1.CS","f2.CS")")}),
           {"erc.spi.cs-shared.f1.spi | error | SPI peripherals `f1.spi` and `f2.spi` share one "
            "chip select (`CS`): each needs its own, or they'd answer at once. | prompt: Give "
            "`f1.spi` its own chip select: a free pin of `mcu`.",
            "erc.spi.cs-shared.f2.spi | error | SPI peripherals `f1.spi` and `f2.spi` share one "
            "chip select (`CS`): each needs its own, or they'd answer at once. | prompt: Give "
            "`f2.spi` its own chip select: a free pin of `mcu`."}},
          {"selects driven by the controller's GPIOs are fine",
           design(base,
                  {sck, dnet("CS1", R"("f1.CS","mcu.PA1")"), dnet("CS2", R"("f2.CS","mcu.PA2")")}),
           {}},
          {"an open select gets a change to a free pin; one on its own net a prompt",
           design(base, {sck, dnet("CS1", R"("f1.CS","mcu.PA1")"), dnet("CS2", R"("f2.CS")")}),
           {"erc.spi.cs.f2.spi | error | SPI peripheral `f2.spi` has no chip select from "
            "`mcu.spi`: connect its CS (`f2.CS`) to a free pin of the controller. | prompt: "
            "Connect `f2.CS` to a free pin of `mcu`."}},
          {"an unconnected select: the change joins it to the first free bidirectional pin",
           design(base, {sck, dnet("CS1", R"("f1.CS","mcu.PA1")")}),
           {"erc.spi.cs.f2.spi | error | SPI peripheral `f2.spi` has no chip select from "
            "`mcu.spi`: connect its CS (`f2.CS`) to a free pin of the controller. | Drive it "
            R"(from `mcu.SDA` => {"nets":[{"connect":["f2.CS","mcu.SDA"]}]})"}},
          {"a controller whose clock is open is skipped",
           design(base, {dnet("CS", R"("f1.CS","f2.CS")")}),
           {}},
      },
      {"erc.spi."});
}

TEST(Buses, ChipSelectsAreReported) {
  FamilyCase c(
      design({dpart("mcu", "mcu"), dpart("f1", "flash"), dpart("f2", "flash")},
             {dnet("SCK", R"("mcu.SCK","f1.SCK","f2.SCK")"), dnet("CS", R"("f1.CS","f2.CS")")}),
      lib());
  Findings f;
  check_buses(c.ctx, f);
  EXPECT_TRUE(c.ctx.pin_reported(c.b.comp("f1"), 3));
  EXPECT_TRUE(c.ctx.pin_reported(c.b.comp("f2"), 3));
}

TEST(Buses, CanLogicLevels) {
  // The controller on 3.3 V with RXD rated to 4 V; the transceiver on 5 V.
  auto board = [](const std::string& xcvr, const std::string& extra) {
    return design(
        {dpart("mcu", "mcu"), dpart("u3", "reg33"), dpart("u5", "reg5"), dpart("x", xcvr)},
        {dnet("TXD", R"("mcu.TXD","x.TXD")"), dnet("RXD", R"("mcu.RXD","x.RXD")"),
         dnet("3V3", R"("u3.OUT","mcu.VDD")"), dnet("5V", R"("u5.OUT","x.VDD","x.VCC")" + extra),
         dnet("GND", R"("u3.GND","u5.GND","mcu.GND","x.GND")")});
  };
  run_table(
      {
          {"5 V RXD into a 4 V pin",
           board("xcvr5", ""),
           {"erc.can.logic.x | error | `x` (TJA1050) drives RXD at 5 V into `mcu`, whose RXD "
            "takes at most 4 V: use a transceiver with a VIO pin (TJA1051T/3, MCP2562) with VIO "
            "on the controller's supply, or a 3.3 V transceiver (SN65HVD230). | prompt: Make `x` "
            "work at `mcu`'s logic level: use a transceiver with a VIO pin (TJA1051T/3, MCP2562) "
            "with VIO on the controller's supply, or a 3.3 V transceiver (SN65HVD230)."}},
          {"a Vio pin on 5 V: the advice connects it to the controller's supply",
           board("xcvrio", R"(,"x.Vio")"),
           {"erc.can.logic.x | error | `x` (MCP2562) drives RXD at 5 V into `mcu`, whose RXD "
            "takes at most 4 V: connect `x`'s VIO to the controller's supply. | prompt: Make `x` "
            "work at `mcu`'s logic level: connect `x`'s VIO to the controller's supply."}},
      },
      {"erc.can.logic"});
}

// The rise-time model against a circuit simulation of the same line: the
// 10 kΩ pull-up charging 105 pF from 0 V, timed from 30 % to 70 % of 3.3 V.
TEST(Buses, RiseTimeAgreesWithSimulation) {
  if (std::system("ngspice -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "ngspice not available";
  const std::string path = ::testing::TempDir() + "i2c_rise.cir";
  std::ofstream(path) << "* I2C line released at t=0\n"
                         "V1 1 0 3.3\nR1 1 2 10k\nC1 2 0 105p IC=0\n"
                         ".tran 1n 5u uic\n"
                         ".meas tran t30 when v(2)=0.99 rise=1\n"
                         ".meas tran t70 when v(2)=2.31 rise=1\n.end\n";
  FILE* p = popen(("ngspice -b " + path + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  auto measure = [&](const std::string& name) {
    const std::size_t at = out.find(name + " ");
    if (at == std::string::npos) return -1.0;
    return std::stod(out.substr(out.find('=', at) + 1));
  };
  const double simulated_ns = (measure("t70") - measure("t30")) * 1e9;
  ASSERT_GT(simulated_ns, 0) << out;
  // The check's own figure for that line (five device pins and a connector).
  std::vector<std::string> parts{dpart("mcu", "mcu"), dpart("u", "reg33"),
                                 dpart("r1", "resistor", "10k"), dpart("j", "i2cconn")};
  std::string sda = R"("mcu.SDA","r1#1","j.SDA")";
  for (const char* id : {"s1", "s2", "s3", "s4"}) {
    parts.push_back(dpart(id, "oled"));
    sda += std::string(",\"") + id + ".SDA\"";
  }
  const auto rows = run(design(parts, {dnet("SDA", sda), dnet("3V3", R"("u.OUT","r1#2")")}),
                        {"erc.i2c.pull-up-"});
  ASSERT_EQ(rows.size(), 1u);
  const std::size_t at = rows[0].find("rises in about ");
  ASSERT_NE(at, std::string::npos);
  const double model_ns = std::stod(rows[0].substr(at + 15));
  EXPECT_NEAR(model_ns, simulated_ns, 0.01 * simulated_ns);
}

TEST(Buses, CanLogicTxdTooLow) {
  const std::string text =
      design({dpart("mcu", "mcu2"), dpart("u3", "reg33"), dpart("u5", "reg5"), dpart("x", "xcvr5")},
             {dnet("TXD", R"("mcu.TXD","x.TXD")"), dnet("RXD", R"("mcu.RXD","x.RXD")"),
              dnet("3V3", R"("u3.OUT","mcu.VDD")"), dnet("5V", R"("u5.OUT","x.VCC")"),
              dnet("GND", R"("u3.GND","u5.GND","mcu.GND","x.GND")")});
  EXPECT_EQ(run(text, {"erc.can.logic"}),
            (std::vector<std::string>{
                "erc.can.logic.x | warning | `x` (TJA1050) works at 5 V logic, so `mcu`'s 3.3 V "
                "TXD highs may not register: use a transceiver with a VIO pin (TJA1051T/3, "
                "MCP2562) with VIO on the controller's supply, or a 3.3 V transceiver "
                "(SN65HVD230). | prompt: Make `x` work at `mcu`'s logic level: use a transceiver "
                "with a VIO pin (TJA1051T/3, MCP2562) with VIO on the controller's supply, or a "
                "3.3 V transceiver (SN65HVD230)."}));
  FamilyCase c(text, lib());
  Findings f;
  check_buses(c.ctx, f);
  EXPECT_EQ(*c.ctx.logic_level_nets.read(),
            (std::set<std::size_t>{c.b.net("TXD"), c.b.net("RXD")}));
  // No controller on either line: nothing.
  EXPECT_TRUE(run(design({dpart("mcu", "mcu2"), dpart("u5", "reg5"), dpart("x", "xcvr5")},
                         {dnet("5V", R"("u5.OUT","x.VCC")")}),
                  {"erc.can.logic"})
                  .empty());
}

TEST(Buses, SeriesReachAndSignalNets) {
  // SDA through 22 Ω to N1, N1 through a bead to N2, N2 through 0 Ω to N3
  // (two passes: N3 is out of reach); SCL through 1.1 kΩ (not a series part)
  // and a 1000 Ω resistor (one).
  FamilyCase c(design({dpart("s", "oled"), dpart("r1", "resistor", "22"), dpart("fb", "bead"),
                       dpart("r0", "resistor", "0"), dpart("r2", "resistor", "1.1k"),
                       dpart("r3", "resistor", "1000"), dpart("u", "reg33")},
                      {dnet("N7", R"("r0#2")"), dnet("SDA", R"("s.SDA","r1#1")"),
                       dnet("N1", R"("r1#2","fb#1")"), dnet("N2", R"("fb#2","r0#1")"),
                       dnet("SCL", R"("s.SCL","r2#1","r3#1")"), dnet("F", R"("r2#2")"),
                       dnet("T", R"("r3#2")")}),
               lib());
  auto use = c.ctx.interface_use(c.b.comp("s"), 0);
  ASSERT_TRUE(use);
  EXPECT_EQ(signal_nets_through_series(c.ctx, *use, "SDA"),
            (std::set<std::size_t>{c.b.net("SDA"), c.b.net("N1"), c.b.net("N2")}));
  EXPECT_EQ(signal_nets_through_series(c.ctx, *use, "SCL"),
            (std::set<std::size_t>{c.b.net("SCL"), c.b.net("T")}));
  EXPECT_TRUE(signal_nets_through_series(c.ctx, *use, "XX").empty());
  EXPECT_EQ(signal_net_name(c.ctx, *use, "SDA"), "SDA");
  EXPECT_EQ(signal_net_name(c.ctx, *use, "XX"), "");
  EXPECT_FALSE(signal_stays_in_block(c.ctx, *use, "SDA"));
  EXPECT_EQ(interface_design_ref(c.ctx, *use), "s.i2c");
}

TEST(Buses, Steps) {
  const std::map<std::string, std::uint8_t> bits{{"A0", 0}, {"A1", 1}};
  EXPECT_EQ(strap_pins_to_raise(bits, 0x49, 0x48), (std::vector<std::string>{"A0"}));
  EXPECT_EQ(strap_pins_to_lower(bits, {"A0"}), (std::vector<std::string>{"A1"}));
  EXPECT_EQ(strap_pins_to_raise(bits, 0x48, 0x48), (std::vector<std::string>{}));
  EXPECT_EQ(strap_pins_to_lower(bits, {}), (std::vector<std::string>{"A0", "A1"}));
  EXPECT_EQ(strap_tie_phrases({"ADDR"}, {"SDA", "X"}), (std::vector<std::string>{"ADDR to SDA"}));
  EXPECT_EQ(address_tie_names({{{"VDD"}, 1}, {{"GND"}, 2}, {{"SDA"}, 3}, {{"SCL"}, 4}}),
            (std::set<std::string>{"GND", "SCL", "SDA", "VDD"}));
  const std::vector<SignalReach> ra{{"TX", {1}}, {"RX", {2}}};
  const std::vector<SignalReach> rb{{"TX", {3}}, {"RX", {1}}};
  EXPECT_EQ(joined_signal_names(ra, rb, {{"TX", "RX"}, {"RX", "TX"}}),
            (std::vector<std::string>{"TX"}));
  // Two reaches meet when any net is in both, wherever it sits in either list.
  const struct {
    std::vector<std::size_t> a, b;
    bool meets;
  } meetings[] = {{{1, 3}, {3}, true},       {{3}, {1, 3}, true}, {{1, 4, 9}, {2, 5, 9}, true},
                  {{2, 5, 7}, {1, 3, 6}, false}, {{}, {1}, false}, {{4}, {4}, true}};
  for (const auto& m : meetings) {
    const std::vector<SignalReach> x{{"TX", m.a}};
    const std::vector<SignalReach> y{{"RX", m.b}};
    EXPECT_EQ(signal_pair_meets(x, y, {"TX", "RX"}), m.meets) << m.a.size() << "/" << m.b.size();
  }
  EXPECT_EQ(crossed_signal_names({{{"SDA", "SCL"}, 3}, {{"SCL", "SDA"}, 4}}),
            (std::set<std::string>{"SCL", "SDA"}));
  const std::vector<AddressEntry> entries{{0, false}, {1, true}, {2, true}};
  EXPECT_EQ(definite_address_entries(entries), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(variant_address_entries(entries), (std::vector<std::size_t>{0}));
}

TEST(Buses, SharedNetsAndDistinctTerminators) {
  FamilyCase c(
      design({dpart("mcu", "mcu"), dpart("s", "oled"), dpart("r1", "resistor", "22"),
              dpart("r5", "resistor", "60"), dpart("r6", "resistor", "60"),
              dpart("c1", "capacitor", "4.7nF"), dpart("u", "reg33")},
             {dnet("SDA", R"("mcu.SDA","r1#1")"), dnet("SDA2", R"("r1#2","s.SDA")"),
              dnet("SCL", R"("mcu.SCL","s.SCL")"), dnet("3V3", R"("u.OUT","mcu.VDD","s.VDD")"),
              dnet("A", R"("r5#1","r6#2")"), dnet("B", R"("r6#1","r5#2","c1#1")")}),
      lib());
  const auto a = c.ctx.interface_use(c.b.comp("mcu"), 0);
  const auto b = c.ctx.interface_use(c.b.comp("s"), 0);
  ASSERT_TRUE(a && b);
  std::vector<std::size_t> want{c.b.net("SDA"), c.b.net("SDA2"), c.b.net("SCL")};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(
      shared_bus_nets(c.ctx, *a, *b, bus_signal_reach(c.ctx, *a), bus_signal_reach(c.ctx, *b)),
      want);
  const std::size_t r5 = c.b.comp("r5"), r6 = c.b.comp("r6"), c1 = c.b.comp("c1");
  std::vector<Terminator> t{{{r5, r6}, 120}, {{r6, r5, c1}, 120}, {{c1}, 0}, {{c1}, 0}, {{r5}, 60}};
  distinct_terminators(c.ctx, t);
  EXPECT_EQ(t, (std::vector<Terminator>{{{r5, r6}, 120}, {{c1}, 0}, {{r5}, 60}}));
  EXPECT_EQ(describe_terminators(c.ctx, {t[0]}), (std::vector<std::string>{"`r5` + `r6` (120 Ω)"}));
}

TEST(Buses, TerminationSeverityWording) {
  // A requirement that makes a missing terminator an error takes the
  // "each end" wording; a bus without a node reports nothing missing.
  FamilyCase c(design({dpart("x", "rs485x")}, {dnet("A", R"("x.A")"), dnet("B", R"("x.B")")}),
               lib());
  Findings f;
  check_can_termination(c.ctx, {"rs485", "RS-485", "line", Severity::error}, {"120R", 120},
                        c.b.net("A"), c.b.net("B"), true, f);
  check_can_termination(c.ctx, {"rs485", "RS-485", "line", Severity::error}, {"120R", 120},
                        c.b.net("A"), c.b.net("B"), false, f);
  ASSERT_EQ(f.list().size(), 1u);
  const Finding& x = f.list()[0];
  EXPECT_EQ(x.id, "erc.rs485.termination.A");
  EXPECT_EQ(x.severity, Severity::error);
  EXPECT_EQ(x.message,
            "RS-485 line `A`/`B` has no 120 Ω terminator on this board: a bus needs one at each "
            "end. Add one (on a solder jumper if this node may sit mid-bus), or waive this if the "
            "bus is terminated elsewhere.");
  EXPECT_EQ(places(x), "-,-,A; -,-,B");
}

// One type whose roles pair differently: a host meets a device on DATA and
// CLK, a listener on CLK alone. The host meets the listener first, so a
// pairing remembered under the type and the host's role alone would be
// reused for the device and report its straight DATA line as miswired.
TEST(Buses, EachPairOfRolesGetsItsOwnPairing) {
  const std::string link_type = R"({"id":"probe-link","name":"Probe link",
    "description":"A clocked line with listeners.","topology":"bus",
    "signals":[
      {"name":"DATA","required":false,"select":false,"description":"Data."},
      {"name":"CLK","required":true,"select":false,"description":"Clock."}],
    "roles":[
      {"name":"host","description":"Drives both.","directions":{"DATA":"out","CLK":"out"}},
      {"name":"device","description":"Reads both.","directions":{"DATA":"in","CLK":"in"}},
      {"name":"listener","description":"Reads the clock.","directions":{"CLK":"in"}}],
    "links":[["host","device"],["host","listener"]]})";
  auto end = [](const std::string& id, const std::string& role, bool data) {
    std::vector<PinDef> pins{{"1", "CLK", data ? "bidirectional" : "input"}};
    std::string signals = R"("CLK":"CLK")";
    if (data) {
      pins.push_back({"2", "DATA", "bidirectional"});
      signals += R"(,"DATA":"DATA")";
    }
    return dev(id, id, "interface", pins,
               R"({"id":"link","type":"probe-link","role":")" + role + R"(","signals":{)" +
                   signals + "}}");
  };
  const kv_library::Library l = library_from_files({
      {"interfaces/probe-link.json", link_type},
      {"parts/host.json", end("host", "host", true)},
      {"parts/listener.json", end("listener", "listener", false)},
      {"parts/device.json", end("device", "device", true)},
  });
  auto findings = [&](const std::string& text) {
    FamilyCase c(text, l);
    Findings f;
    check_buses(c.ctx, f);
    std::vector<std::string> out;
    for (const Finding& x : f.list()) out.push_back(x.id);
    return out;
  };
  const std::vector<std::string> parts{dpart("h", "host"), dpart("l", "listener"),
                                       dpart("d", "device")};
  EXPECT_EQ(findings(design(parts, {dnet("CLK", R"("h.CLK","l.CLK","d.CLK")"),
                                    dnet("D", R"("h.DATA","d.DATA")")})),
            std::vector<std::string>{});
  // Crossed lines are still found between the host and the device.
  EXPECT_EQ(findings(design(parts, {dnet("N1", R"("h.CLK","l.CLK","d.DATA")"),
                                    dnet("N2", R"("h.DATA","d.CLK")")})),
            (std::vector<std::string>{"erc.wiring.h.link.CLK+d.link.DATA",
                                      "erc.wiring.h.link.DATA+d.link.CLK"}));
}

}  // namespace
