#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "erc_fixture.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-circuit/erc/brief.hpp"

namespace kv_circuit {
namespace {

using testing::design_variant;
using testing::erc_build;
using testing::erc_design_text;
using testing::finding_rows;
using testing::FindingRow;

// A part document for the tests' extra library entries.
std::string erc_brief_part_json(std::string id, std::string name, std::string category, std::string extra,
                      std::string pins, std::string interfaces = "[]") {
  return R"({"id": ")" + id + R"(", "name": ")" + name + R"(", "description": "Brief test part.",
    "category": ")" +
         category + R"(", "keywords": [")" + id + R"("], "manufacturer": "Test",
    "mpns": [], "reference": "U", "pins": )" +
         pins + R"(, "interfaces": )" + interfaces +
         R"(, "packages": [{"name": "SOIC-8", "footprint": {"generator": "small-outline",
    "params": {"package": "SOIC-8", "density": "nominal"}}}], "symbol": {"standard": "connector"},
    "sourcing": {}, "provenance": {"sources": []}, "verification": "unverified")" +
         extra + "}";
}

const char* I2C_PINS = R"([{"number": "1", "name": "SDA", "type": "bidirectional"},
    {"number": "2", "name": "SCL", "type": "input"},
    {"number": "3", "name": "VDD", "type": "power-in"},
    {"number": "4", "name": "GND", "type": "power-in"},
    {"number": "5", "name": "NC", "type": "no-connect"},
    {"number": "6", "name": "NC", "type": "no-connect"},
    {"number": "7", "name": "NC", "type": "no-connect"},
    {"number": "8", "name": "NC", "type": "no-connect"}])";

std::string i2c_interface(std::string address) {
  return R"([{"id": "i2c", "type": "i2c", "role": "target", "signals": {"SDA": "SDA", "SCL": "SCL"},
    "speed": {"max": 400000})" +
         (address.empty() ? std::string() : R"(, "address": )" + address) + "}]";
}

// The rule-check library with the brief tests' parts beside it.
const kv_library::Library& brief_library() {
  static const kv_library::Library lib = [] {
    namespace fs = std::filesystem;
    std::vector<kv_library::LibraryEntry> entries;
    std::vector<std::string> paths, texts;
    for (const fs::path& root :
         {testing::data_dir() / "library", testing::erc_data_dir() / "library"}) {
      std::vector<fs::path> files;
      for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      std::sort(files.begin(), files.end());
      for (const fs::path& p : files) {
        paths.push_back(fs::relative(p, root).generic_string());
        texts.push_back(testing::read_text(p));
      }
    }
    paths.push_back("parts/bme280.json");
    texts.push_back(erc_brief_part_json("bme280", "BME280 sensor", "sensor",
                              R"(, "temperature": {"min": -40, "max": 85})", I2C_PINS,
                              i2c_interface(R"({"fixed": ["0x77"]})")));
    paths.push_back("parts/ssd1306.json");
    texts.push_back(erc_brief_part_json("ssd1306", "SSD1306 OLED", "sensor",
                              R"(, "temperature": {"max": 70})", I2C_PINS,
                              i2c_interface(R"({"oneOf": ["0x3C", "0x3D"]})")));
    paths.push_back("interfaces/can-bus.json");
    texts.push_back(R"({"id": "can-bus", "name": "CAN bus", "description": "Differential bus.",
      "topology": "bus",
      "signals": [{"name": "CANH", "required": true, "select": false, "description": "High."},
                  {"name": "CANL", "required": true, "select": false, "description": "Low."}],
      "roles": [{"name": "transceiver", "description": "Bus side.",
                 "directions": {"CANH": "bidirectional", "CANL": "bidirectional"}}],
      "links": [["transceiver", "transceiver"]]})");
    paths.push_back("parts/can-xcvr.json");
    texts.push_back(erc_brief_part_json("can-xcvr", "CAN transceiver", "interface", "",
                              R"([{"number": "1", "name": "TXD", "type": "input"},
        {"number": "2", "name": "VSS", "type": "power-in"},
        {"number": "3", "name": "VDD", "type": "power-in"},
        {"number": "4", "name": "RXD", "type": "output"},
        {"number": "5", "name": "NC", "type": "no-connect"},
        {"number": "6", "name": "CANL", "type": "bidirectional"},
        {"number": "7", "name": "CANH", "type": "bidirectional"},
        {"number": "8", "name": "STBY", "type": "input"}])",
                              R"([{"id": "can", "type": "can-bus", "role": "transceiver",
        "signals": {"CANH": "CANH", "CANL": "CANL"}, "speed": {"max": 1000000}}])"));
    paths.push_back("parts/level-translator.json");
    texts.push_back(erc_brief_part_json("level-translator", "Level translator", "logic", "",
                              R"([{"number": "1", "name": "A1", "type": "bidirectional"},
        {"number": "2", "name": "A2", "type": "bidirectional"},
        {"number": "3", "name": "VCCA", "type": "power-in"},
        {"number": "4", "name": "GND", "type": "power-in"},
        {"number": "5", "name": "VCCB", "type": "power-in"},
        {"number": "6", "name": "OE", "type": "input"},
        {"number": "7", "name": "B2", "type": "bidirectional"},
        {"number": "8", "name": "B1", "type": "bidirectional"}])"));
    paths.push_back("parts/bus-mcu.json");
    texts.push_back(erc_brief_part_json("bus-mcu", "Bus MCU", "mcu", "",
                              R"([{"number": "1", "name": "SDA", "type": "bidirectional"},
        {"number": "2", "name": "SCL", "type": "bidirectional"},
        {"number": "3", "name": "VDD", "type": "power-in"},
        {"number": "4", "name": "GND", "type": "power-in"},
        {"number": "5", "name": "SDA2", "type": "bidirectional"},
        {"number": "6", "name": "SCL2", "type": "bidirectional"},
        {"number": "7", "name": "NC", "type": "no-connect"},
        {"number": "8", "name": "NC", "type": "no-connect"}])",
                              R"([{"id": "I2C1", "type": "i2c", "role": "controller",
        "signals": {"SDA": "SDA", "SCL": "SCL"}},
        {"id": "I2C2", "type": "i2c", "role": "controller",
        "signals": {"SDA": "SDA2", "SCL": "SCL2"}}])"));
    for (std::size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i], texts[i]});
    kv_library::Library out;
    kv_library::load_library_entries(out, entries, kv_library::ItemOrigin::curated);
    for (const auto& p : out.problems) ADD_FAILURE() << p.path << ": " << p.message;
    return out;
  }();
  return lib;
}

// The board of the rule-check fixtures with a BME280 and an SSD1306 on the
// microcontroller's I2C, and one brief item.
std::string board_with(const std::string& brief_text, const std::string& more = "") {
  std::string delta =
      R"({"parts": [{"id": "bme", "part": "bme280"}, {"id": "oled", "part": "ssd1306"}],
    "nets": [{"connect": ["u1.i2c1", "bme.i2c"]}, {"connect": ["u1.i2c1", "oled.i2c"]},
             {"connect": ["bme.VDD", "oled.VDD", "u1#1"]},
             {"connect": ["bme.GND", "oled.GND", "u1#2"]}],
    "brief": [{"id": "t", "text": )" +
      kv_json::to_compact(kv_json::Value(brief_text)) + "}]}";
  std::string text = design_variant(erc_design_text("mcu_board"), delta);
  if (!more.empty()) text = design_variant(text, more);
  return text;
}

const char* verdict_word(Verdict v) {
  static const char* words[] = {"met", "unknown", "unmet"};
  return words[static_cast<int>(v)];
}

std::string erc_brief_show(const BriefCheck& check) {
  std::string out = check.item + " " + std::string(verdict_word(check.verdict));
  for (const BriefClaim& c : check.claims) {
    out += "\n  " + c.claim + " | " + std::string(verdict_word(c.verdict)) + " | " + c.reason;
    for (const std::string& p : c.parts) out += " [" + p + "]";
  }
  return out;
}

struct Judged {
  std::string check;  // "" when the item got no check
  std::vector<FindingRow> findings;
};

Judged judge_item(const std::string& text, const std::string& more = "") {
  const Circuit c = erc_build(board_with(text, more), brief_library());
  Judged j;
  for (const BriefCheck& b : c.brief) {
    if (b.item == "t") j.check = erc_brief_show(b);
  }
  j.findings = finding_rows(c.findings, "erc.brief.t");
  return j;
}

struct ErcBriefRow {
  const char* text;
  const char* check;
  const char* more = "";
};

// Each item judged on the board: the item's verdict, then per claim its
// words, verdict, reason and the parts it rests on.
TEST(BriefCheck, ClaimsJudgedOnTheBoard) {
  const char* plain_led = R"({"parts": [{"id": "d2", "part": "led", "package": "0603"}]})";
  // A transceiver whose lines leave on the UART header's pins 6 and 7, with a
  // 120 Ω terminator; the second variant puts a TVS on CANH only.
  const char* can = R"({"parts": [{"id": "xcvr", "part": "can-xcvr"},
      {"id": "r_term", "part": "resistor", "value": "120R", "package": "0402"}],
    "nets": [{"name": "CANH", "pins": ["xcvr.CANH", "r_term#1", "j_uart.6"]},
             {"name": "CANL", "pins": ["xcvr.CANL", "r_term#2", "j_uart.7"]},
             {"connect": ["xcvr.VDD", "u1#1"]}, {"connect": ["xcvr.VSS", "u1#2"]},
             {"name": "TXD", "pins": ["xcvr.TXD", "u1.PA2"]}]})";
  const std::string can_tvs =
      design_variant(std::string("{}"), R"({"parts": [{"id": "tvs", "part": "smaj5.0a"}],
        "nets": [{"connect": ["tvs.K", "xcvr.CANH"]}, {"connect": ["tvs.A", "u1#2"]}]})");
  // A second controller naming its instances in capitals, a second BME280 on
  // its I2C2.
  const char* bus_mcu = R"({"parts": [{"id": "bmcu", "part": "bus-mcu"},
      {"id": "bme_b", "part": "bme280"}],
    "nets": [{"connect": ["bmcu.I2C2", "bme_b.i2c"]}, {"connect": ["bmcu.VDD", "bme_b.VDD", "u1#1"]},
             {"connect": ["bmcu.GND", "bme_b.GND", "u1#2"]}]})";
  // A third BME280 behind a level translator on the second controller's I2C1.
  const std::string translated = design_variant(bus_mcu, R"({"parts": [
      {"id": "lt", "part": "level-translator"}, {"id": "bme_c", "part": "bme280"}],
    "nets": [{"connect": ["bmcu.SDA", "lt.A1"]}, {"connect": ["bmcu.SCL", "lt.A2"]},
             {"connect": ["lt.B1", "bme_c.SDA"]}, {"connect": ["lt.B2", "bme_c.SCL"]}]})");
  const std::vector<ErcBriefRow> rows = {
      {"BME280 on I2C1",
       "t met\n  BME280 | met | `bme` (BME280 sensor), `bme_b` (BME280 sensor) and `bme_c` (BME280 "
       "sensor) [bme] [bme_b] [bme_c]\n"
       "  BME280 on I2C1 | met | `bme_c` is on `bmcu.I2C1` [bme_c]",
       translated.c_str()},
      {"BME280 on I2C2",
       "t met\n  BME280 | met | `bme` (BME280 sensor) and `bme_b` (BME280 sensor) [bme] [bme_b]\n"
       "  BME280 on I2C2 | met | `bme_b` is on `bmcu.I2C2` [bme_b]",
       bus_mcu},
      {"BME280 on I2C1",
       "t unmet\n  BME280 | met | `bme` (BME280 sensor) and `bme_b` (BME280 sensor) [bme] [bme_b]\n"
       "  BME280 on I2C1 | unmet | `bme` is on `u1.i2c1`",
       bus_mcu},
      {"0 to 60 \u00b0C",
       "t unknown\n  operating 0 to 60 \u00b0C | unknown | 3 parts cover it, but `u1` (ERC MCU), "
       "`j_usb` (HRO TYPE-C-31-M-12 USB-C receptacle), `j_swd` (Cortex debug connector, 10-pin), "
       "`sens` (I2C sensor) and 2 more state no operating range [u1] [u2] [j_usb] [j_swd] [sens] "
       "[flash] [j_uart] [bme] [oled]"},
      {"MCP2562 transceiver", "t unmet\n  MCP2562 | unmet | the design has no MCP2562"},
      {"an external MCP2562 board",
       "t met\n  MCP2562 | met | off the board, through `j_uart`, a 8-pin pin header [j_uart]"},
      {"2 A on 12 V", "t unknown\n  2 A on 12 V | unknown | no rail of the design feeds it"},
      {"SPI at 20 MHz",
       "t unknown\n  SPI clock 20 MHz | unknown | `flash` (SPI flash) state no maximum rate "
       "[flash]"},
      {"BME280 at 0x77",
       "t met\n  BME280 | met | `bme` (BME280 sensor) [bme]\n"
       "  BME280 at 0x77 | met | `bme` answers at 0x77 [bme]"},
      {"I2C on PB9",
       "t unknown\n  I\u00b2C on PB9 | unknown | no microcontroller here has a pin named PB9"},
      {"2.54 mm header",
       "t unknown\n  a 2.54 mm pin header | unknown | `j_uart`'s part doesn't state its pitch"},
      {"CAN at 500 kbit/s, terminated, ESD protected",
       "t unmet\n"
       "  CAN at 500 kbit/s | met | `xcvr` (CAN transceiver) runs to 1 Mbit/s [xcvr]\n"
       "  ESD protection on CAN | unmet | `CANH` and `CANL` reach a connector unprotected\n"
       "  a CAN terminator | met | `r_term` (120 \u03a9) between `CANH` and `CANL` [r_term]",
       can},
      {"CAN FD at 2 Mbit/s with a jumper to terminate",
       "t unmet\n"
       "  CAN FD at 2 Mbit/s | unmet | `xcvr` (CAN transceiver) is classic CAN only (to 1 Mbit/s) "
       "[xcvr]\n"
       "  a CAN FD terminator on a jumper | unmet | its terminator has no jumper to take it out",
       can},
      {"8-pin header for the CAN bus",
       "t met\n"
       "  a 8-pin pin header for CAN | met | `j_uart`, a 8-pin pin header [j_uart]\n"
       "  8-pin | met | `j_uart` (8-pin header) [j_uart]",
       can},
      {"a JST PH connector for the CAN bus",
       "t unmet\n"
       "  a JST PH connector for CAN | unmet | the CAN lines leave on `j_uart`, a 8-pin pin header",
       can},
      {"blue LED",
       "t unknown\n"
       "  a blue LED | unknown | `d2` doesn't state a colour",
       plain_led},
      {"blue and green LEDs",
       "t unknown\n"
       "  a blue LED | unknown | `d2` doesn't state a colour\n"
       "  a green LED | met | `d1` (LED) [d1]",
       plain_led},
      {"powered by USB at 5-20 V",
       "t unmet\n"
       "  USB input 5 V\u201320 V | unmet | `c3` (Capacitor) is rated 16 V, `u2` (TPS7A0233) IN "
       "takes at most 6.5 V and `u2` (TPS7A0233) takes at most 6 V [u2] [c3] [f1]\n"
       "  power from USB | met | `j_usb` (HRO TYPE-C-31-M-12 USB-C receptacle) brings it in "
       "[j_usb]"},
      {"powered by USB at 4.5 V",
       "t unknown\n"
       "  USB input 4.5 V | unknown | `f1` (Fuse) states no voltage rating [u2] [c3] [f1]\n"
       "  power from USB | met | `j_usb` (HRO TYPE-C-31-M-12 USB-C receptacle) brings it in "
       "[j_usb]"},
      {"Powered from USB-C at 5 V",
       "t unknown\n"
       "  USB input 5 V | unknown | `f1` (Fuse) states no voltage rating [u2] [c3] [f1]\n"
       "  power from USB-C | met | `j_usb` (HRO TYPE-C-31-M-12 USB-C receptacle) brings it in "
       "[j_usb]"},
      {"power from a battery",
       "t unmet\n"
       "  power from a battery | unmet | the design has no such power input"},
      {"power from micro-USB",
       "t unmet\n"
       "  power from micro-USB | unmet | the design has no such power input"},
      {"-40 to 85 °C",
       "t unmet\n"
       "  operating -40 to 85 °C | unmet | `oled` (SSD1306 OLED) runs -inf to 70 °C [u1] [u2] "
       "[j_usb] [j_swd] [sens] [flash] [j_uart] [bme] [oled]"},
      {"a BME280 at 0x76 on I2C1",
       "t unmet\n"
       "  BME280 | met | `bme` (BME280 sensor) [bme]\n"
       "  BME280 at 0x76 | unmet | `bme` answers at 0x77\n"
       "  BME280 on I2C1 | unknown | no part here has I2C1"},
      {"SSD1306 at 0x3C",
       "t unknown\n"
       "  SSD1306 | met | `oled` (SSD1306 OLED) [oled]\n"
       "  SSD1306 at 0x3C | unknown | `oled` answers at 0x3C and 0x3D by its variant"},
      {"green LED",
       "t met\n"
       "  a green LED | met | `d1` (LED) [d1]"},
      {"red LED",
       "t unmet\n"
       "  a red LED | unmet | no LED is red: `d1` is green"},
      {"status LED on PB0",
       "t met\n"
       "  LED on PB0 | met | `u1.PB0` drives `d1.A` [d1]"},
      {"reset button on PB0",
       "t unmet\n"
       "  button on PB0 | unmet | `u1.PB0` is on `LED`, with no button there"},
      {"I2C on PB6 (SDA) and PB7 (SCL)",
       "t unmet\n"
       "  I²C on PB6 (SDA) and PB7 (SCL) | unmet | `u1.PB6` is SCL, not SDA and `u1.PB7` is SDA, "
       "not SCL; the design has I²C on PB6 (SCL) and PB7 (SDA)"},
      {"I2C at 400 kHz",
       "t met\n"
       "  I²C clock 400 kHz | met | `bme` (BME280 sensor) runs to 400 kHz and `oled` (SSD1306 "
       "OLED) runs to 400 kHz; `sens` (I2C sensor) states no maximum [sens] [bme] [oled]"},
      {"I2C at 1 MHz",
       "t unmet\n"
       "  I²C clock 1 MHz | unmet | `bme` (BME280 sensor) runs to 400 kHz and `oled` (SSD1306 "
       "OLED) runs to 400 kHz [sens] [bme] [oled]"},
      {"CAN at 2 Mbit/s",
       "t unmet\n"
       "  CAN at 2 Mbit/s | unmet | classic CAN runs to 1 Mbit/s; faster needs CAN FD parts"},
      {"CAN at 500 kbit/s",
       "t unmet\n"
       "  CAN at 500 kbit/s | unmet | the design wires no CAN interface"},
      {"ESD on the CAN lines",
       "t unmet\n"
       "  ESD protection on CAN | unmet | the design has no CAN lines"},
      {"RS485 terminated",
       "t unmet\n"
       "  a RS-485 terminator | unmet | the design has no RS-485 lines"},
      {"8-pin header",
       "t met\n"
       "  a 8-pin pin header | met | `j_uart`, a 8-pin pin header [j_uart]\n"
       "  8-pin | met | `j_uart` (8-pin header) [j_uart]"},
      {"2-pin header",
       "t unmet\n"
       "  a 2-pin pin header | unmet | the design's is `j_swd`, a 10-pin pin header at 1.27 mm and "
       "`j_uart`, a 8-pin pin header"},
      {"2 A on 3.3 V",
       "t unmet\n"
       "  2 A on 3.3 V | unmet | `u2` (TPS7A0233) supplies at most 200 mA on `+3V3`"},
      {"12 V input",
       "t unmet\n"
       "  power input 12 V | unmet | the design has no power input connector"},
      {"0.5 A on 5 V",
       "t met\n"
       "  500 mA on 5 V | met | `j_usb` (HRO TYPE-C-31-M-12 USB-C receptacle)'s USB port (500 mA, "
       "up to 3 A from a USB-C charger) supplies 500 mA"},
      {"BME280 and XYZ12345",
       "t met\n"
       "  BME280 | met | `bme` (BME280 sensor) [bme]"},
      {"WS2812 strip", ""},
      {"SSD1306 at 0x3D",
       "t unknown\n"
       "  SSD1306 | met | `oled` (SSD1306 OLED) [oled]\n"
       "  SSD1306 at 0x3D | unknown | `oled` answers at 0x3C and 0x3D by its variant"},
      {"i2c-sensor at 0x40",
       "t unknown\n"
       "  i2c-sensor | met | `sens` (I2C sensor) [sens]\n"
       "  i2c-sensor at 0x40 | unknown | the library gives no address for `sens`"},
      {"BME280 via I2C1",
       "t unknown\n"
       "  BME280 | met | `bme` (BME280 sensor) [bme]\n"
       "  BME280 on I2C1 | unknown | no part here has I2C1"},
      {"BME280 via I2C2",
       "t unknown\n"
       "  BME280 | met | `bme` (BME280 sensor) [bme]\n"
       "  BME280 on I2C2 | unknown | no part here has I2C2"},
      {"I2C on PB6 and PB7 and PA3",
       "t unmet\n"
       "  I²C on PB6, PB7 and PA3 | unmet | `u1.PA3` isn't connected; the design has I²C on PB6 "
       "(SCL) and PB7 (SDA)"},
      {"I2C on PB7 (SDA), PB6 (SCL)",
       "t met\n"
       "  I²C on PB7 (SDA) and PB6 (SCL) | met | `u1.PB7` is SDA and `u1.PB6` is SCL (`u1.i2c1`) "
       "[u1]"},
      {"SPI on PA4 (SCK)",
       "t met\n"
       "  SPI on PA4 (SCK) | met | `u1.PA4` is SCK (`u1.spi1`) [u1]"},
      {"UART TX on PA0",
       "t met\n"
       "  UART on PA0 (TX) | met | `u1.PA0` goes to `j_uart` [u1]"},
      {"1.27 mm header",
       "t met\n"
       "  a 1.27 mm pin header | met | `j_swd`, a 10-pin pin header at 1.27 mm [j_swd]"},
      {"interrupt on PA2",
       "t unmet\n"
       "  interrupt on PA2 | unmet | `u1.PA2` isn't connected"},
      {"LED on PB9",
       "t unknown\n"
       "  LED on PB9 | unknown | no microcontroller here has a pin named PB9"},
  };
  for (const ErcBriefRow& row : rows) {
    EXPECT_EQ(judge_item(row.text, row.more).check, row.check) << row.text;
  }
  // Both lines leave on the header; a TVS on CANH alone leaves CANL bare.
  const std::string with_tvs = design_variant(board_with("ESD on the CAN lines", can), can_tvs);
  const Circuit c = erc_build(with_tvs, brief_library());
  EXPECT_EQ(erc_brief_show(c.brief.back()),
            "t unmet\n  ESD protection on CAN | unmet | `CANL` reaches a connector unprotected");
  const std::string both =
      design_variant(with_tvs, R"({"parts": [{"id": "tvs2", "part": "smaj5.0a"}],
      "nets": [{"connect": ["tvs2.K", "xcvr.CANL"]}, {"connect": ["tvs2.A", "u1#2"]}]})");
  EXPECT_EQ(erc_brief_show(erc_build(both, brief_library()).brief.back()),
            "t met\n  ESD protection on CAN | met | `CANH` and `CANL` have protection at the "
            "connector: `tvs` (SMAJ5.0A, 5 V stand-off, clamping at 9.6 V at 41.7 A (10/1000 "
            "\u00b5s)) and `tvs2` (SMAJ5.0A, 5 V stand-off, clamping at 9.6 V at 41.7 A (10/1000 "
            "\u00b5s))");
}

TEST(BriefCheck, FindingsCiteOnlyTheClaimsOfTheItemsVerdict) {
  // Unknown and met claims: info, only the unknown one cited; the text
  // trimmed in the message while the reader saw it whole.
  Judged j = judge_item(" \n SSD1306 at 0x3C\t");
  EXPECT_EQ(j.findings,
            (std::vector<FindingRow>{
                {"erc.brief.t", "info",
                 "The brief says \"SSD1306 at 0x3C\", which the parts' data can't confirm "
                 "(SSD1306 at 0x3C: `oled` answers at 0x3C and 0x3D by its variant).",
                 "Check brief item `t` (\"SSD1306 at 0x3C\") against the datasheets of the parts "
                 "named."}}));
  // Unmet beats unknown: warning, only the unmet claim cited.
  j = judge_item("a BME280 at 0x76 on I2C1");
  EXPECT_EQ(j.findings,
            (std::vector<FindingRow>{
                {"erc.brief.t", "warning",
                 "The brief says \"a BME280 at 0x76 on I2C1\", but the design doesn't meet it "
                 "(BME280 at 0x76: `bme` answers at 0x77).",
                 "Make the design meet brief item `t` (\"a BME280 at 0x76 on I2C1\"), or change "
                 "the item to what the design does."}}));
  // Met items and items without claims raise nothing; the latter get no check.
  j = judge_item("green LED");
  EXPECT_TRUE(j.findings.empty());
  j = judge_item("looks nice");
  EXPECT_EQ(j.check, "");
  EXPECT_TRUE(j.findings.empty());
}

TEST(BriefCheck, DuplicateIdsGiveTwoChecksAndOneFinding) {
  const std::string text = design_variant(
      board_with("red LED"),
      R"({"brief": [{"id": "t", "text": "power from a battery", "status": "met"}]})");
  const Circuit c = erc_build(text, brief_library());
  std::vector<std::string> items;
  for (const BriefCheck& b : c.brief) items.push_back(b.item);
  // The fixture's own items, then both of ours.
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[items.size() - 2], "t");
  EXPECT_EQ(items.back(), "t");
  const auto rows = finding_rows(c.findings, "erc.brief.t");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].message.find("red LED"), std::string::npos);
}

TEST(BriefCheck, EmptyBriefWritesAnEmptyList) {
  std::string text = erc_design_text("mcu_board");
  auto doc = kv_json::parse_json_value(text);
  ASSERT_TRUE(doc);
  doc->object().insert("brief", kv_json::Value(kv_json::Array{}));
  const Circuit c = erc_build(kv_json::to_compact(*doc), brief_library());
  EXPECT_TRUE(c.brief.empty());
  EXPECT_TRUE(finding_rows(c.findings, "erc.brief").empty());
  EXPECT_NE(circuit_json(c).find("\"brief\": []"), std::string::npos);
}

TEST(BriefCheck, BitRateWords) {
  EXPECT_EQ(bit_rate_text(500000), "500 kbit/s");
  EXPECT_EQ(bit_rate_text(1500000), "1.5 Mbit/s");
  EXPECT_EQ(bit_rate_text(115200), "115.2 kbit/s");
  EXPECT_EQ(bit_rate_text(999), "999 bit/s");
  EXPECT_EQ(bit_rate_text(1234567), "1.235 Mbit/s");
}

}  // namespace
}  // namespace kv_circuit
