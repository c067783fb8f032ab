// Built-in regulators, chargers, protection arrays, sensors, converters,
// op-amps, drivers and LEDs beside KiCad's symbol library (read as data only,
// nothing of it kept): every pin number carries the function KiCad gives it.
// The two libraries name some pins by different conventions (KiCad's VO is
// VOUT here), so each row maps KiCad's names onto this library's. Skipped
// where the symbols are not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "kv-library/library.hpp"

namespace kv_library {
namespace {

const std::filesystem::path SYMBOLS = "/usr/share/kicad/symbols";

// The top-level symbols of one library file, by name, each as its whole text.
std::map<std::string, std::string> read_symbols(const std::filesystem::path& file) {
  std::ifstream in(file);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  std::map<std::string, std::string> out;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
    } else if (c == '(') {
      if (++depth == 2) start = i;
    } else if (c == ')') {
      if (depth == 2) {
        const std::string body = text.substr(start, i + 1 - start);
        constexpr std::string_view HEAD = "(symbol \"";
        if (body.starts_with(HEAD)) {
          const std::size_t end = body.find('"', HEAD.size());
          out.emplace(body.substr(HEAD.size(), end - HEAD.size()), body);
        }
      }
      --depth;
    }
  }
  return out;
}

std::string quoted_after(const std::string& text, std::size_t from, std::string_view key) {
  const std::size_t at = text.find(key, from);
  if (at == std::string::npos) return {};
  const std::size_t q = at + key.size();
  return text.substr(q, text.find('"', q) - q);
}

// Pin number -> name of a symbol, through the symbol it extends.
std::map<std::string, std::string> symbol_pins(const std::map<std::string, std::string>& lib,
                                               const std::string& name) {
  std::string body = lib.at(name);
  if (const std::string base = quoted_after(body, 0, "(extends \""); !base.empty()) {
    body = lib.at(base);
  }
  std::map<std::string, std::string> out;
  for (std::size_t at = body.find("(pin "); at != std::string::npos;
       at = body.find("(pin ", at + 1)) {
    out.emplace(quoted_after(body, at, "(number \""), quoted_after(body, at, "(name \""));
  }
  return out;
}

struct Row {
  std::string_view part, file, symbol;
  // "KICAD=OURS ..." renames KiCad's pin names; "#N=OURS" sets pin N's name
  // outright, for pins KiCad leaves out or names alike (op-amp units drawn as
  // "+", "-" and "~", several grounds under one name).
  std::string_view renames;
};

void expect_pins_match(std::span<const Row> rows) {
  const Library lib = builtin_library();
  std::map<std::string, std::map<std::string, std::string>> files;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.part) + " / " + std::string(row.symbol));
    const LibraryPart* part = lib.part(row.part);
    ASSERT_NE(part, nullptr);
    const std::string file(row.file);
    if (!files.contains(file)) files.emplace(file, read_symbols(SYMBOLS / (file + ".kicad_sym")));
    ASSERT_TRUE(files.at(file).contains(std::string(row.symbol)));
    std::map<std::string, std::string> renames, numbered;
    std::istringstream words{std::string(row.renames)};
    for (std::string w; words >> w;) {
      const std::size_t eq = w.find('=', 1);
      if (w.starts_with('#'))
        numbered.emplace(w.substr(1, eq - 1), w.substr(eq + 1));
      else
        renames.emplace(w.substr(0, eq), w.substr(eq + 1));
    }
    std::map<std::string, std::string> theirs;
    for (const auto& [number, name] : symbol_pins(files.at(file), std::string(row.symbol))) {
      const auto it = renames.find(name);
      theirs.emplace(number, it == renames.end() ? name : it->second);
    }
    for (const auto& [number, name] : numbered) theirs[number] = name;
    std::map<std::string, std::string> ours;
    for (const Pin& pin : part->part.pins) ours.emplace(pin.number, pin.name);
    EXPECT_EQ(ours, theirs);
  }
}

TEST(BuiltinKicadCrossCheck, PowerPartPinsMatchKicadSymbols) {
  if (!std::filesystem::is_directory(SYMBOLS)) GTEST_SKIP() << "kicad-symbols not installed";
  const Row rows[] = {
      {"ams1117-3.3", "Regulator_Linear", "AMS1117-3.3", "VO=VOUT VI=VIN"},
      {"ams1117-5.0", "Regulator_Linear", "AMS1117-5.0", "VO=VOUT VI=VIN"},
      {"ap2112k-3.3", "Regulator_Linear", "AP2112K-3.3", ""},
      {"mcp1700t-3302e-tt", "Regulator_Linear", "MCP1700x-330xxTT", "VO=VOUT VI=VIN"},
      {"xc6206p332mr", "Regulator_Linear", "XC6206PxxxMR", "GND=VSS VO=VOUT VI=VIN"},
      {"tlv75533pdbvr", "Regulator_Linear", "TLV75533PDBV", ""},
      {"lm317dcyr", "Regulator_Linear", "LM317_SOT-223", "VO=OUTPUT VI=INPUT"},
      {"tl431bidbzr", "Reference_Voltage", "TL431DBZ", ""},
      {"ap63203wu-7", "Regulator_Switching", "AP63203WU", "IN=VIN"},
      {"ap63205wu-7", "Regulator_Switching", "AP63205WU", "IN=VIN"},
      {"tps54202hddcr", "Regulator_Switching", "TPS54202DDC", ""},
      {"tps5430ddar", "Regulator_Switching", "TPS5430DDA", "EN=ENA GNDPAD=EP"},
      {"mt3608", "Regulator_Switching", "MT3608", ""},
      // KiCad 6 draws only the 1 A sibling in this package; the two share the pin-out.
      {"lmr36520", "Regulator_Switching", "LMR36510ADDA", "PAD=EP"},
      {"mcp73831t-2aci-ot", "Battery_Management", "MCP73831-2-OT", ""},
      {"usblc6-2sc6", "Power_Protection", "USBLC6-2SC6", ""},
      {"prtr5v0u2x", "Power_Protection", "PRTR5V0U2X", ""},
      {"srv05-4", "Power_Protection", "SRV05-4",
       "IO1=I/O1 IO2=I/O2 IO3=I/O3 IO4=I/O4 VN=GND VP=REF"},
      // KiCad has no symbol of its own; its DQA sister has the same pin layout.
      {"tpd4e05u06dqar", "Power_Protection", "TPD4E02B04DQA", "G=GND"},
  };
  expect_pins_match(rows);
}

// Discretes and the encoder. The encoder's mounting pins are a footprint
// matter KiCad's symbol leaves out.
TEST(BuiltinKicadCrossCheck, DiscretePinsMatchKicadSymbols) {
  if (!std::filesystem::is_directory(SYMBOLS)) GTEST_SKIP() << "kicad-symbols not installed";
  const Row rows[] = {
      {"1n4148w", "Diode", "1N4148W", ""},
      {"2n7002", "Transistor_FET", "2N7002", ""},
      {"ao3400a", "Transistor_FET", "AO3400A", ""},
      {"ao3401a", "Transistor_FET", "AO3401A", ""},
      {"bss138", "Transistor_FET", "BSS138", ""},
      {"mmbt3904", "Transistor_BJT", "MMBT3904", ""},
      {"mmbt3906", "Transistor_BJT", "MMBT3906", ""},
      {"ec11e18244au", "Device", "RotaryEncoder_Switch", "#MP=MP"},
  };
  expect_pins_match(rows);
}

// Sensors, converters, op-amps, drivers and LEDs. Op-amps and comparators
// number their units by pin, KiCad draws each unit as "+", "-" and "~".
TEST(BuiltinKicadCrossCheck, SensorAndDriverPinsMatchKicadSymbols) {
  if (!std::filesystem::is_directory(SYMBOLS)) GTEST_SKIP() << "kicad-symbols not installed";
  constexpr std::string_view DUAL = "V-=GND V+=VCC #1=1OUT #2=1IN- #3=1IN+ #5=2IN+ #6=2IN- #7=2OUT";
  const Row rows[] = {
      {"bme280", "Sensor", "BME280", ""},
      {"bmp280", "Sensor_Pressure", "BMP280", ""},
      {"lis3dh", "Sensor_Motion", "LIS3DH", ""},
      {"lsm6ds3tr-c", "Sensor_Motion", "LSM6DS3", ""},
      {"vl53l0x", "Sensor_Distance", "VL53L1CXV0FY1", "#4=GND2 #6=GND3 #12=GND4"},
      {"ds18b20", "Sensor_Temperature", "DS18B20", ""},
      {"ds18b20z", "Sensor_Temperature", "DS18B20Z", ""},
      {"max31855kasa", "Sensor_Temperature", "MAX31855KASA", "~{CS}=CS #8=DNC"},
      {"hx711", "Analog_ADC", "HX711", ""},
      {"acs712elctr-05b-t", "Sensor_Current", "ACS712xLCTR-05B", ""},
      {"acs712elctr-20a-t", "Sensor_Current", "ACS712xLCTR-20A", ""},
      {"acs712elctr-30a-t", "Sensor_Current", "ACS712xLCTR-30A", ""},
      {"ina219aidr", "Sensor_Energy", "INA219AxD", "IN-=VIN- IN+=VIN+"},
      {"ina226aidgsr", "Sensor_Energy", "INA226", "~{Alert}=ALERT Vbus=VBUS Vin-=IN- Vin+=IN+"},
      {"ads1115idgsr", "Analog_ADC", "ADS1115IDGS", ""},
      {"mcp3208-ci-sl", "Analog_ADC", "MCP3208",
       "~{CS}/SHDN=CS/SHDN Din=DIN Dout=DOUT Vref=VREF Vdd=VDD"},
      {"mcp4725a0t-e-ch", "Analog_DAC", "MCP4725xxx-xCH", ""},
      {"pcf8563t", "Timer_RTC", "PCF8563T", "~{INT}=INT CLKO=CLKOUT"},
      {"lm358dr2g", "Amplifier_Operational", "LM358", DUAL},
      {"lm393dr2g", "Comparator", "LM393", DUAL},
      {"lmv321idbvr", "Amplifier_Operational", "LMV321", "+=IN+ -=IN- ~=OUT"},
      {"mcp6002", "Amplifier_Operational", "MCP6002-xSN",
       "#1=OUTA #2=-INA #3=+INA #5=+INB #6=-INB #7=OUTB"},
      {"ne555dr", "Timer", "NE555D", "TR=TRIG Q=OUT R=RESET CV=CONT THR=THRES DIS=DISCH"},
      {"drv8833pwpr", "Driver_Motor", "DRV8833PWP", "GND(PPAD)=PAD"},
      {"drv8871ddar", "Driver_Motor", "DRV8871DDA", "#7=PGND #9=PAD"},
      {"tb6612fng", "Driver_Motor", "TB6612FNG", ""},
      {"uln2003adr", "Transistor_Array", "ULN2003A",
       "I1=1B I2=2B I3=3B I4=4B I5=5B I6=6B I7=7B GND=E "
       "O1=1C O2=2C O3=3C O4=4C O5=5C O6=6C O7=7C"},
      {"ws2812b-5050", "LED", "WS2812B", ""},
      {"tsop38238", "Interface_Optical", "TSOP382xx", "Vs=VS"},
  };
  expect_pins_match(rows);
}

// USB bridges and radio modules. The Ra-01H shares the Ra-01's body and
// pin-out, so KiCad's Ra-01 symbol stands for it.
TEST(BuiltinKicadCrossCheck, BridgeAndRadioPinsMatchKicadSymbols) {
  if (!std::filesystem::is_directory(SYMBOLS)) GTEST_SKIP() << "kicad-symbols not installed";
  const Row rows[] = {
      {"cp2102n-a02-gqfn24", "Interface_USB", "CP2102N-Axx-xQFN24",
       "~{RI}/CLK=RI/CLK ~{RST}=RST ~{WAKEUP}/GPIO.3=GPIO.3/WAKEUP RS485/GPIO.2=GPIO.2/RS485 "
       "~{RXT}/GPIO.1=GPIO.1/RXT ~{TXT}/GPIO.0=GPIO.0/TXT ~{SUSPEND}=SUSPENDb ~{CTS}=CTS "
       "~{RTS}=RTS ~{DSR}=DSR ~{DTR}=DTR ~{DCD}=DCD"},
      {"ra-01h", "RF_Module", "Ai-Thinker-Ra-01", "~{RESET}=RESET ~{NSS}=NSS"},
  };
  expect_pins_match(rows);
}

}  // namespace
}  // namespace kv_library
