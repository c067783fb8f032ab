// Connector pin legends: the block's own text first, then for connectors that
// carry board signals the port, interface signal or block net of the pin;
// mechanical pins, USB and battery connectors, and repeated numbers.
#include <gtest/gtest.h>

#include "kv-circuit/legends.hpp"
#include "parts_fixture.hpp"

namespace {

using kv_circuit::testing::build_text;
using kv_circuit::testing::library_with;

std::string connector(const std::string& id, const std::string& reference, const std::string& pins,
                      int count, const std::string& extra = "") {
  return R"({"id": ")" + id + R"(", "name": "Connector )" + id +
         R"(", "description": "Test connector.", "category": "connector", "keywords": ["header")" +
         extra + R"(], "reference": ")" + reference + R"(", "pins": [)" + pins + R"(],
  "packages": [{"name": "H", "footprint": {"generator": "pin-header", "params": {"pitch": 2.54, "rows": 1, "pinsPerRow": )" +
         std::to_string(count) + R"(, "style": "vertical", "socket": false}}}],
  "symbol": {"standard": "connector"}, "sourcing": {}, "provenance": {"sources": []}, "verification": "unverified"})";
}

std::string legends_pin(const std::string& number, const std::string& name, bool comma = true) {
  return R"({"number": ")" + number + R"(", "name": ")" + name + R"(", "type": "passive"})" +
         (comma ? "," : "");
}

const char* const kUsbx =
    R"({"id": "usbx", "name": "USBX", "description": "Test pair.", "topology": "pointToPoint",
  "signals": [{"name": "DP", "label": "D+", "required": true, "select": false, "description": "Plus."},
              {"name": "DM", "label": "D\u2212", "required": true, "select": false, "description": "Minus."},
              {"name": "ID", "required": false, "select": false, "description": "Id."}],
  "roles": [{"name": "host", "description": "Host.", "directions": {"DP": "bidirectional", "DM": "bidirectional"}},
            {"name": "device", "description": "Device.", "directions": {"DP": "bidirectional", "DM": "bidirectional"}}],
  "links": [["host", "device"]]})";

const char* const kHeaderBlock = R"({
  "id": "hdr-block", "name": "Header block", "description": "A header with a bus, a pair and plain nets.",
  "category": "connector", "keywords": ["header"],
  "ports": [
    {"id": "SDA", "description": "Data.", "direction": "bidirectional"},
    {"id": "USB", "description": "Pair.", "interface": "usbx", "role": "device",
     "signals": {"DM": "j1#6", "DP": "j1.P5"}}
  ],
  "parts": [
    {"id": "j1", "part": "conn-10", "legend": {"1": "+", "9": "\u22125V"}},
    {"id": "r1", "part": "resistor", "value": "1k"},
    {"id": "r2", "part": "resistor", "value": "1k"}
  ],
  "nets": [
    {"name": "SDA", "pins": ["SDA", "j1.P3"]},
    {"name": "SCL_CONN", "pins": ["j1.P4", "j1.SHIELD", "r1.1"]},
    {"name": "P10_RAW", "pins": ["j1#10", "r1.2"]},
    {"name": "_CONN", "pins": ["j1.P7", "r2.1"]},
    {"name": "P2", "pins": ["j1.P2", "r2.2"]}
  ],
  "provenance": {}, "verification": "unverified"
})";

// Both signals of the pair reach one node: the port's first signal names it.
const char* const kSharedNodeBlock = R"({
  "id": "shared-block", "name": "Shared node", "description": "A pair on one node.",
  "category": "connector", "keywords": ["header"],
  "ports": [
    {"id": "USB", "description": "Pair.", "interface": "usbx", "role": "device",
     "signals": {"DP": "j1.P6", "DM": "j1.P5", "ID": "j1.P9"}}
  ],
  "parts": [{"id": "j1", "part": "conn-10"}],
  "nets": [{"name": "PAIR", "pins": ["j1.P5", "j1.P6", "j1.P7"]}],
  "provenance": {}, "verification": "unverified"
})";

const char* const kBatteryBlock = R"({
  "id": "bat-block", "name": "Battery", "description": "A holder.", "category": "power", "keywords": ["battery"],
  "ports": [{"id": "VBAT", "description": "Cell.", "direction": "powerOut"}],
  "parts": [{"id": "bt", "part": "holder-2", "legend": {"1": "+", "2": "\u2212"}}],
  "nets": [{"name": "VBAT", "pins": ["VBAT", "bt#1"]}],
  "provenance": {}, "verification": "unverified"
})";

const char* const kUsbBlock = R"({
  "id": "usb-block", "name": "USB", "description": "A receptacle.", "category": "connector", "keywords": ["usb"],
  "ports": [{"id": "VBUS", "description": "Bus.", "direction": "powerOut"}],
  "parts": [{"id": "j", "part": "usb-2"}, {"id": "h", "part": "keyed-2"}],
  "nets": [{"name": "VBUS", "pins": ["VBUS", "j.VBUS", "h#1"]}],
  "provenance": {}, "verification": "unverified"
})";

const kv_library::Library& legends_library() {
  static const kv_library::Library lib = library_with({
      {"interfaces/usbx.json", kUsbx},
      {"parts/conn-10.json",
       connector("conn-10", "J",
                 legends_pin("1", "GND") + legends_pin("2", "P2") + legends_pin("3", "P3") + legends_pin("4", "P4") +
                     legends_pin("5", "P5") + legends_pin("6", "P6") + legends_pin("7", "P7") + legends_pin("8", "SHIELD") +
                     legends_pin("9", "P9") + legends_pin("10", "P10", false),
                 10)},
      {"parts/holder-2.json", connector("holder-2", "BT", legends_pin("1", "P") + legends_pin("2", "N", false), 2)},
      {"parts/usb-2.json", connector("usb-2", "J", legends_pin("1", "VBUS") + legends_pin("2", "GND", false), 2)},
      {"parts/keyed-2.json",
       connector("keyed-2", "J", legends_pin("1", "A") + legends_pin("2", "B", false), 2, R"(, "Micro-USB")")},
      {"blocks/hdr-block.json", kHeaderBlock},
      {"blocks/bat-block.json", kBatteryBlock},
      {"blocks/shared-block.json", kSharedNodeBlock},
      {"blocks/usb-block.json", kUsbBlock},
  });
  return lib;
}

std::string legends_show(const std::vector<kv_circuit::Legend>& legends) {
  std::string out;
  for (const auto& l : legends) {
    out += l.part + ":";
    for (const auto& p : l.pins) out += " " + p.pin + "=" + p.text + (p.fixed ? "!" : "");
    out += "\n";
  }
  return out;
}

TEST(ConnectorLegends, BlockTextsThenPortsSignalsAndNets) {
  const kv_circuit::Circuit c = build_text(legends_library(), R"({"version": 1, "title": "t",
    "blocks": [{"id": "i2c", "block": "hdr-block"}, {"id": "bat", "block": "bat-block"},
               {"id": "usb", "block": "usb-block"}],
    "parts": [{"id": "j9", "part": "conn-10"}]})");
  EXPECT_EQ(legends_show(c.legends),
            "i2c/j1: 1=+! 2=P2 3=SDA 4=SCL 5=D+ 6=D- 7=_CONN 9=-5V! 10=P10\n"
            "bat/bt: 1=+! 2=-!\n");
}

TEST(ConnectorLegends, NodeOfTwoSignalsTakesTheFirst) {
  const kv_circuit::Circuit c = build_text(legends_library(), R"({"version": 1, "title": "t",
    "blocks": [{"id": "pair", "block": "shared-block"}]})");
  EXPECT_EQ(legends_show(c.legends), "pair/j1: 5=D- 6=D- 7=D- 9=ID\n");
}

TEST(ConnectorLegends, LegendText) {
  EXPECT_EQ(kv_circuit::legend_text("+5V"), "+5V");
  EXPECT_EQ(kv_circuit::legend_text("\u221212V"), "-12V");
  EXPECT_EQ(kv_circuit::legend_text("\u03bcA"), "A");
  EXPECT_EQ(kv_circuit::legend_text(""), "");
}

}  // namespace
