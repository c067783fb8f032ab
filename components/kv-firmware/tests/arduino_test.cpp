// The Arduino starter and self-test of boards made up pin map by pin map, one
// per rule a target brings (crystal, USB, the buses a core drives, pins that
// the core's serial port or JTAG takes): their folders golden byte for byte
// and compiled, and tables of the target table, the sketch's sentences and
// the self-test's filter.
#include "kv-firmware/arduino/arduino.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture.hpp"
#include "kv-firmware/arduino/selftest/selftest.hpp"
#include "kv-firmware/project.hpp"
#include "kv-firmware/selftest.hpp"
#include "kv-firmware/view.hpp"

namespace kv_firmware {
namespace {

namespace fs = std::filesystem;

MapPin arduino_gpio(std::string name, std::string pin_name, std::uint32_t n, PinDirection dir,
            ActiveLevel level = ActiveLevel::None, PinPull pull = PinPull::None,
            PinRole role = PinRole::None, std::optional<char> port = std::nullopt) {
  MapPin p;
  p.name = std::move(name);
  p.pin_name = std::move(pin_name);
  p.gpio = n;
  p.port = port;
  p.direction = dir;
  p.active_level = level;
  p.pull = pull;
  p.role = role;
  return p;
}

MapPin bus_pin(std::string name, std::string pin_name, std::uint32_t n, std::string peripheral,
               std::string signal, std::optional<char> port = std::nullopt) {
  MapPin p = arduino_gpio(std::move(name), std::move(pin_name), n, PinDirection::InputOrOutput);
  p.port = port;
  p.function = PinFunction{std::move(peripheral), std::move(signal), "", {}, {}};
  return p;
}

Bus bus(std::string name, BusKind kind, std::vector<BusPin> pins, std::vector<BusDevice> devices = {},
        bool pullups = true) {
  Bus b;
  b.name = std::move(name);
  b.kind = kind;
  b.pins = std::move(pins);
  b.devices = std::move(devices);
  b.pullups = pullups;
  return b;
}

MapDevice device(DeviceKind kind, std::string designator, std::string label, std::string name,
                 std::string on_bus = "") {
  MapDevice d;
  d.kind = kind;
  d.designator = std::move(designator);
  d.label = std::move(label);
  d.name = std::move(name);
  d.bus = std::move(on_bus);
  return d;
}

PinMap base(McuFamily family, std::string part, std::string title) {
  PinMap m;
  m.family = family;
  m.designator = "U1";
  m.part = std::move(part);
  m.title = std::move(title);
  return m;
}

kv_library::Identity bme280_id() {
  kv_library::Identity id;
  id.write = {0xD0};
  id.expect = {0x60};
  id.cite = "BME280 data sheet, section 5.4.1";
  return id;
}

struct Board {
  std::string name;
  PinMap map;
  std::vector<SelfTestCheck> checks;
};

// An ATmega328P with a USB-serial converter on its UART, a BME280, an MCP2515
// and an SD slot on a second SPI bus the core can't drive.
Board atmega328p(std::string name, std::optional<std::uint64_t> crystal) {
  PinMap m = base(McuFamily::Atmega328p, "atmega328p-au", "ATmega328P-AU");
  if (crystal) m.crystal = Crystal{"", "Y1", *crystal, true};
  m.pins = {
      arduino_gpio("LED", "PB5", 13, PinDirection::Output, ActiveLevel::High, PinPull::None, PinRole::Led),
      arduino_gpio("MODE_BUTTON", "PD2", 2, PinDirection::Input, ActiveLevel::Low, PinPull::Up,
           PinRole::Button),
      arduino_gpio("SENSE", "PC1", 15, PinDirection::Input, ActiveLevel::None, PinPull::Down, PinRole::None),
      bus_pin("UART_TX", "PD1", 1, "usart0", "TX"),
      bus_pin("UART_RX", "PD0", 0, "usart0", "RX"),
      bus_pin("I2C_SDA", "PC4", 18, "twi", "SDA"),
      bus_pin("I2C_SCL", "PC5", 19, "twi", "SCL"),
      bus_pin("CAN_CS", "PB2", 10, "spi", "CS"),
      arduino_gpio("CAN_INT", "PD3", 3, PinDirection::Input, ActiveLevel::Low, PinPull::None, PinRole::None),
  };
  m.pins[7].active_level = ActiveLevel::Low;
  m.buses = {
      bus("uart0", BusKind::Uart, {{"TX", "UART_TX"}, {"RX", "UART_RX"}},
          {{"", "U5", "CH340C", std::nullopt, std::nullopt}}),
      bus("i2c0", BusKind::I2c, {{"SDA", "I2C_SDA"}, {"SCL", "I2C_SCL"}},
          {{"", "U3", "BME280", std::nullopt, 0x76}}, false),
      bus("spi0", BusKind::Spi, {{"SCK", "CAN_SCK"}, {"CIPO", "CAN_CIPO"}, {"COPI", "CAN_COPI"},
                                 {"CS", "CAN_CS"}},
          {{"", "U4", "MCP2515", std::string("CAN_CS"), std::nullopt}}),
      bus("spi1", BusKind::Spi, {{"CS", "SD_CS"}}),
  };
  MapDevice can = device(DeviceKind::Mcp2515, "U4", "MCP2515", "CAN", "spi0");
  can.select = "CAN_CS";
  can.interrupt = "CAN_INT";
  can.oscillator_hz = 8'000'000;
  MapDevice bme = device(DeviceKind::Bme280, "U3", "BME280", "BME280", "i2c0");
  bme.address = 0x76;
  m.devices = {can, bme};
  std::vector<SelfTestCheck> checks;
  if (crystal) checks.push_back({check::Crystal{"Y1", *crystal}});
  checks.push_back({check::BusLines{"i2c0"}});
  checks.push_back({check::I2cDeviceId{"i2c0", "U3", "BME280", bme280_id(), 0x76}});
  checks.push_back({check::BusScan{"i2c0"}});
  checks.push_back({check::SdCard{"spi1", "SD_CS", "J2", "microSD"}});
  checks.push_back({check::CanLoopback{"U4", "MCP2515", check::CanChip::Mcp2515}});
  checks.push_back({check::DividerReading{"SENSE", "12V", "R1/R2", "adc", 1, true, 5000, 12000, 4000}});
  checks.push_back({check::Led{"LED", "D1"}});
  checks.push_back({check::Button{"MODE_BUTTON", "SW1"}});
  return {std::move(name), std::move(m), std::move(checks)};
}

// An ATmega32U4 at 8 MHz with USB, pins on PF4 and PF6 and one on PD5.
Board atmega32u4() {
  PinMap m = base(McuFamily::Atmega32u4, "atmega32u4-au", "ATmega32U4-AU");
  m.crystal = Crystal{"", "Y1", 8'000'000, true};
  m.usb = UsbPort{{"D+", "D-"}, "J1"};
  m.pins = {
      arduino_gpio("STATUS_LED", "PD5", 30, PinDirection::Output, ActiveLevel::Low, PinPull::None,
           PinRole::Led),
      arduino_gpio("RELAY", "PF4", 21, PinDirection::Output, ActiveLevel::High, PinPull::None,
           PinRole::None),
      arduino_gpio("DOOR", "PF6", 19, PinDirection::Input, ActiveLevel::Low, PinPull::Up, PinRole::Button),
      bus_pin("TX1", "PD3", 1, "usart1", "TX"),
      bus_pin("RX1", "PD2", 0, "usart1", "RX"),
  };
  m.buses = {bus("uart1", BusKind::Uart, {{"TX", "TX1"}, {"RX", "RX1"}})};
  std::vector<SelfTestCheck> checks = {
      {check::Crystal{"Y1", 8'000'000}},
      {check::DividerReading{"VBAT", "VBAT", "R1/R2", "adc", 7, true, 3300, 4200, 2000}},
      {check::DividerReading{"VX", "VX", "R3/R4", "adc", 2, true, 3300, 4200, 2000}},
      {check::Led{"STATUS_LED", "D2"}},
      {check::Button{"DOOR", "SW1"}},
  };
  return {"atmega32u4-jtag", std::move(m), std::move(checks)};
}

// An ESP32-S3 module with USB, three I2C buses, a WS2812 chain and a second UART.
Board esp32s3() {
  PinMap m = base(McuFamily::Esp32S3, "esp32-s3-wroom-1", "ESP32-S3-WROOM-1");
  m.mpn = "ESP32-S3-WROOM-1-N16R8";
  m.usb = UsbPort{{"GPIO20", "GPIO19"}, "J1"};
  m.pins = {
      arduino_gpio("BUTTON", "GPIO0", 0, PinDirection::Input, ActiveLevel::Low, PinPull::Up, PinRole::Button),
      arduino_gpio("PIXELS", "GPIO48", 48, PinDirection::Output),
      bus_pin("SDA0", "GPIO8", 8, "i2c0", "SDA"),  bus_pin("SCL0", "GPIO9", 9, "i2c0", "SCL"),
      bus_pin("SDA1", "GPIO10", 10, "i2c1", "SDA"), bus_pin("SCL1", "GPIO11", 11, "i2c1", "SCL"),
      bus_pin("SDA2", "GPIO12", 12, "i2c2", "SDA"), bus_pin("SCL2", "GPIO13", 13, "i2c2", "SCL"),
      bus_pin("GPS_TX", "GPIO17", 17, "uart1", "TX"), bus_pin("GPS_RX", "GPIO18", 18, "uart1", "RX"),
  };
  m.buses = {
      bus("i2c0", BusKind::I2c, {{"SDA", "SDA0"}, {"SCL", "SCL0"}},
          {{"", "U4", "SHT40", std::nullopt, 0x44}}),
      bus("i2c1", BusKind::I2c, {{"SDA", "SDA1"}, {"SCL", "SCL1"}},
          {{"", "DS1", "SSD1306 OLED", std::nullopt, 0x3C}}),
      bus("i2c2", BusKind::I2c, {{"SDA", "SDA2"}, {"SCL", "SCL2"}},
          {{"", "U6", "BME280", std::nullopt, 0x77}}),
      bus("uart1", BusKind::Uart, {{"TX", "GPS_TX"}, {"RX", "GPS_RX"}}),
  };
  MapDevice sht = device(DeviceKind::Sht4x, "U4", "SHT40", "SHT4X", "i2c0");
  sht.address = 0x44;
  MapDevice bme = device(DeviceKind::Bme280, "U6", "BME280", "BME280", "i2c2");
  bme.address = 0x77;
  MapDevice ws = device(DeviceKind::Ws2812, "D3", "WS2812B", "WS2812");
  ws.data_pin = "PIXELS";
  ws.count = 4;
  // A left and right pair on one data line: the sketches read the first.
  MapDevice left = device(DeviceKind::I2sMicrophone, "MK1", "ICS-43434", "MIC_L", "i2s0");
  left.bclk = "MIC_BCLK";
  left.ws = "MIC_WS";
  left.data_pin = "MIC_SD";
  MapDevice right = left;
  right.designator = "MK2";
  right.name = "MIC_R";
  right.right_slot = true;
  m.pins.push_back(bus_pin("MIC_BCLK", "GPIO4", 4, "i2s0", "BCLK"));
  m.pins.push_back(bus_pin("MIC_WS", "GPIO5", 5, "i2s0", "WS"));
  m.pins.push_back(bus_pin("MIC_SD", "GPIO6", 6, "i2s0", "SD"));
  m.devices = {sht, bme, ws, left, right};
  std::vector<SelfTestCheck> checks = {
      {check::Crystal{"Y1", 40'000'000}},
      {check::BusLines{"i2c0"}},
      {check::I2cDeviceId{"i2c0", "U4", "SHT40", std::nullopt, 0x44}},
      {check::BusLines{"i2c2"}},
      {check::I2cDeviceId{"i2c2", "U6", "BME280", bme280_id(), 0x77}},
      {check::Ws2812Chain{"D3", "PIXELS", 4}},
      {check::Sound{"MK1", "ICS-43434", ""}},
      {check::Button{"BUTTON", "SW1"}},
      {check::Radio{"U1", "ESP32-S3-WROOM-1", true}},
  };
  return {"esp32s3-three-i2c", std::move(m), std::move(checks)};
}

// An ESP32-C3 with a CAN transceiver on its TWAI pins and a second I2C bus.
Board esp32c3() {
  PinMap m = base(McuFamily::Esp32C3, "esp32-c3-mini-1", "ESP32-C3-MINI-1");
  m.mpn = "ESP32-C3-MINI-1-H8";
  m.pins = {
      arduino_gpio("LED", "GPIO10", 10, PinDirection::Output, ActiveLevel::High, PinPull::None, PinRole::Led),
      bus_pin("CAN_TX", "GPIO4", 4, "twai0", "TX"),
      bus_pin("CAN_RX", "GPIO5", 5, "twai0", "RX"),
      arduino_gpio("CAN_STBY", "GPIO6", 6, PinDirection::Output, ActiveLevel::High),
      bus_pin("SDA", "GPIO2", 2, "i2c0", "SDA"),  bus_pin("SCL", "GPIO3", 3, "i2c0", "SCL"),
      bus_pin("SDA_B", "GPIO7", 7, "i2c1", "SDA"), bus_pin("SCL_B", "GPIO8", 8, "i2c1", "SCL"),
      bus_pin("TX0", "GPIO21", 21, "uart0", "TX"), bus_pin("RX0", "GPIO20", 20, "uart0", "RX"),
  };
  m.buses = {
      bus("i2c0", BusKind::I2c, {{"SDA", "SDA"}, {"SCL", "SCL"}}),
      bus("i2c1", BusKind::I2c, {{"SDA", "SDA_B"}, {"SCL", "SCL_B"}},
          {{"", "U6", "BME280", std::nullopt, 0x76}}),
      bus("uart0", BusKind::Uart, {{"TX", "TX0"}, {"RX", "RX0"}}),
  };
  MapDevice t = device(DeviceKind::CanTransceiver, "U5", "TCAN1462", "CAN");
  t.txd = "CAN_TX";
  t.rxd = "CAN_RX";
  t.controller = "twai0";
  t.standby = "CAN_STBY";
  MapDevice bme = device(DeviceKind::Bme280, "U6", "BME280", "BME280", "i2c1");
  bme.address = 0x76;
  m.devices = {t, bme};
  std::vector<SelfTestCheck> checks = {
      {check::Crystal{"Y1", 40'000'000}},
      {check::BusScan{"i2c0"}},
      {check::I2cDeviceId{"i2c1", "U6", "BME280", bme280_id(), 0x76}},
      {check::TransceiverEcho{"U5", "TCAN1462", "CAN_TX", "CAN_RX"}},
      {check::CanLoopback{"U5", "TCAN1462", std::string("twai")}},
      {check::Led{"LED", "D1"}},
      {check::Radio{"U1", "ESP32-C3-MINI-1", true}},
  };
  return {"esp32c3-twai", std::move(m), std::move(checks)};
}

// An ATtiny85 whose design uses PB1, so the core's serial port has no pins.
Board attiny85() {
  PinMap m = base(McuFamily::Attiny85, "attiny85-20su", "ATtiny85-20SU");
  m.crystal = Crystal{"", "Y1", 10'000'000, true};
  m.pins = {arduino_gpio("LED", "PB1", 1, PinDirection::Output, ActiveLevel::High, PinPull::None,
                 PinRole::Led)};
  std::vector<SelfTestCheck> checks = {{check::Crystal{"Y1", 10'000'000}},
                                       {check::Led{"LED", "D1"}}};
  return {"attiny85-pb1", std::move(m), std::move(checks)};
}

// An RP2350A part whose design uses GPIO47, without USB: its free UART1 is the console.
Board rp2350() {
  PinMap m = base(McuFamily::Rp2350, "rp2350a", "RP2350A");
  m.flash = QspiFlash{16u * 1024 * 1024, "", "U4", "W25Q128JV", "W25Q128JV"};
  m.bootsel_button = "SW1";
  m.pins = {
      arduino_gpio("FAN", "GPIO47", 47, PinDirection::Output),
      bus_pin("GPS_TX", "GPIO0", 0, "uart0", "TX"), bus_pin("GPS_RX", "GPIO1", 1, "uart0", "RX"),
      bus_pin("DBG_TX", "GPIO4", 4, "uart1", "TX"), bus_pin("DBG_RX", "GPIO5", 5, "uart1", "RX"),
  };
  m.buses = {bus("uart0", BusKind::Uart, {{"TX", "GPS_TX"}, {"RX", "GPS_RX"}},
                 {{"", "U7", "NEO-M9N", std::nullopt, std::nullopt}}),
             bus("uart1", BusKind::Uart, {{"TX", "DBG_TX"}, {"RX", "DBG_RX"}})};
  kv_library::Identity jedec;
  jedec.write = {0x9F};
  jedec.expect = {0xEF, 0x40, 0x18};
  jedec.cite = "W25Q128JV data sheet, section 8.2.29";
  std::vector<SelfTestCheck> checks = {{check::Crystal{"Y1", 12'000'000}},
                                       {check::BootFlashId{"U4", "W25Q128JV", jedec}}};
  return {"rp2350-gpio47", std::move(m), std::move(checks)};
}

// An nRF52832 that uses P0.06 and P0.17 and gives its UART no pins.
Board nrf52832() {
  PinMap m = base(McuFamily::Nrf52832, "nrf52832-qfaa", "nRF52832-QFAA");
  m.pins = {
      arduino_gpio("LED", "P0.17", 17, PinDirection::Output, ActiveLevel::Low, PinPull::None, PinRole::Led),
      arduino_gpio("BUTTON", "P0.06", 6, PinDirection::Input, ActiveLevel::Low, PinPull::Up, PinRole::Button),
  };
  std::vector<SelfTestCheck> checks = {{check::Crystal{"Y1", 32'000'000}},
                                       {check::Radio{"U1", "nRF52832", false}},
                                       {check::Radio{"U1", "nRF52832", true}}};
  return {"nrf52832-no-uart", std::move(m), std::move(checks)};
}

std::vector<Board> boards() {
  return {atmega328p("atmega328p-16mhz", 16'000'000), atmega328p("atmega328p-8mhz", 8'000'000),
          atmega328p("atmega328p-internal", std::nullopt), atmega32u4(), esp32s3(), esp32c3(),
          attiny85(), rp2350(), nrf52832()};
}

// A board of the fixture designs, its pin map and self-test plan as the export builds them.
Board design_board(const std::string& name) {
  const auto circuit = fixture::circuit_of("designs", name);
  const CircuitView view(circuit, fixture::builtin());
  const auto maps = build_pin_maps(view, {});
  EXPECT_EQ(maps.size(), 1u) << name;
  return Board{name, maps.front(), build_self_test_plan(maps.front(), view)};
}

std::vector<GeneratedFile> arduino_folders(const Board& b, const CanBrief& brief) {
  std::vector<GeneratedFile> out;
  const auto starter = write_arduino_starter(b.map, "Test " + b.name, "board", brief);
  const auto selftest = write_selftest_folder(b.map, b.checks, "Test " + b.name, "board", brief);
  EXPECT_TRUE(starter && selftest) << b.name;
  if (!starter || !selftest) return out;
  for (const auto& f : *starter) out.push_back({"arduino/" + f.path, f.contents});
  for (const auto& f : *selftest) out.push_back({"selftest/" + f.path, f.contents});
  return out;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ArduinoFolders, GoldenBoards) {
  const CanBrief brief = can_brief_rates({});
  for (const auto& b : boards()) {
    const auto files = arduino_folders(b, brief);
    const fs::path root = fs::path(KV_TEST_DATA_DIR) / "arduino" / b.name;
    std::string listing;
    for (const auto& f : files) listing += f.path + "\n";
    if (std::getenv("KV_UPDATE_GOLDEN") != nullptr) {
      fs::remove_all(root);
      for (const auto& f : files) {
        fs::create_directories((root / f.path).parent_path());
        std::ofstream(root / f.path, std::ios::binary) << f.contents;
      }
      std::ofstream(root / "FILES", std::ios::binary) << listing;
      continue;
    }
    EXPECT_EQ(listing, read_text(root / "FILES")) << b.name;
    for (const auto& f : files) EXPECT_EQ(f.contents, read_text(root / f.path)) << b.name << ": " << f.path;
  }
}

TEST(ArduinoFolders, Compile) {
  const bool avr = std::system("command -v avr-g++ >/dev/null 2>&1") == 0;
  if (std::system("command -v g++ >/dev/null 2>&1") != 0) GTEST_SKIP() << "g++ isn't installed";
  const fs::path root = fs::temp_directory_path() / ("kv-arduino-made-" + std::to_string(::getpid()));
  const std::string stub = std::string(KV_TEST_DATA_DIR) + "/arduino-stub";
  const CanBrief brief = can_brief_rates({});
  for (const auto& b : boards()) {
    std::string cxx = "g++", cc = "gcc", flags;
    switch (b.map.family) {
      case McuFamily::Atmega328p: cxx = "avr-g++", cc = "avr-gcc", flags = "-mmcu=atmega328p"; break;
      case McuFamily::Atmega32u4: cxx = "avr-g++", cc = "avr-gcc", flags = "-mmcu=atmega32u4"; break;
      case McuFamily::Attiny85: cxx = "avr-g++", cc = "avr-gcc", flags = "-mmcu=attiny85"; break;
      case McuFamily::Esp32S3:
      case McuFamily::Esp32C3: flags = "-DARDUINO_ARCH_ESP32 -DESP_ARDUINO_VERSION_MAJOR=3"; break;
      case McuFamily::Nrf52832: flags = "-DARDUINO_ARCH_NRF52"; break;
      default: flags = "-DARDUINO_ARCH_RP2040"; break;
    }
    if (cxx == "avr-g++" && !avr) {
      std::printf("skipped %s: avr-g++ isn't installed\n", b.name.c_str());
      continue;
    }
    for (const auto& f : arduino_folders(b, brief)) {
      const fs::path path = root / b.name / f.path;
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << f.contents;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root / b.name)) {
      const auto ext = entry.path().extension();
      if (ext != ".ino" && ext != ".cpp" && ext != ".c") continue;
      const bool c = ext == ".c";
      const std::string log = entry.path().string() + ".log";
      const std::string cmd =
          (c ? cc + " -std=c11" : cxx + " -std=gnu++17 -x c++ -include Arduino.h") + " " + flags +
          " -fsyntax-only -Wall -Wextra -Werror -I'" + stub + "' -I'" +
          entry.path().parent_path().string() + "' '" + entry.path().string() + "' >'" + log +
          "' 2>&1";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << read_text(log);
    }
  }
  fs::remove_all(root);
}

// The uno, pro and leonardo boards' sketches built and linked with Debian's
// Arduino AVR core (arduino-core-avr): the core, Wire and SPI compiled with
// avr-gcc as the core's platform.txt does, the sketch files with every warning
// an error, then linked; the program must fit the chip's flash.
TEST(ArduinoFolders, AvrCoreBuilds) {
  const fs::path core = "/usr/share/arduino/hardware/arduino/avr";
  if (!fs::exists(core / "cores/arduino/Arduino.h")) {
    GTEST_SKIP() << "Debian's arduino-core-avr isn't installed";
  }
  if (std::system("command -v avr-g++ >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "avr-g++ isn't installed (gcc-avr, avr-libc)";
  }
  struct Target {
    Board board;
    std::string mcu, f_cpu, variant, board_define, usb;
    std::uintmax_t flash;
  };
  const Target targets[] = {
      {atmega328p("uno", 16'000'000), "atmega328p", "16000000L", "standard", "AVR_UNO", "", 32256},
      {design_board("atmega328p-board"), "atmega328p", "16000000L", "standard", "AVR_UNO", "",
       32256},
      {atmega328p("pro", 8'000'000), "atmega328p", "8000000L", "eightanaloginputs", "AVR_PRO", "",
       30720},
      // MiniCore isn't packaged: its 328 board at the internal 8 MHz, against Arduino's core.
      {atmega328p("minicore", std::nullopt), "atmega328p", "8000000L", "standard", "AVR_ATmega328",
       "", 32256},
      {atmega32u4(), "atmega32u4", "8000000L", "leonardo", "AVR_LEONARDO",
       "-DUSB_VID=0x2341 -DUSB_PID=0x8036 '-DUSB_MANUFACTURER=\"Unknown\"' "
       "'-DUSB_PRODUCT=\"Arduino Leonardo\"'",
       28672},
  };
  const CanBrief brief = can_brief_rates({});
  const fs::path root = fs::temp_directory_path() / ("kv-arduino-avr-" + std::to_string(::getpid()));
  for (const auto& t : targets) {
    const std::string common = "-mmcu=" + t.mcu + " -DF_CPU=" + t.f_cpu +
                               " -DARDUINO=10807 -DARDUINO_" + t.board_define +
                               " -DARDUINO_ARCH_AVR " + t.usb + " -Os -ffunction-sections "
                               "-fdata-sections -I'" + (core / "cores/arduino").string() + "' -I'" +
                               (core / "variants" / t.variant).string() + "' -I'" +
                               (core / "libraries/Wire/src").string() + "' -I'" +
                               (core / "libraries/SPI/src").string() + "'";
    const fs::path build = root / t.board.name;
    fs::create_directories(build / "core");
    // The core and the two libraries, as the core's own build compiles them.
    std::vector<fs::path> library;
    for (const auto& dir : {core / "cores/arduino", core / "libraries/Wire/src",
                            core / "libraries/Wire/src/utility", core / "libraries/SPI/src"}) {
      for (const auto& e : fs::directory_iterator(dir)) {
        const auto ext = e.path().extension();
        if (ext == ".c" || ext == ".cpp" || ext == ".S") library.push_back(e.path());
      }
    }
    std::vector<std::string> objects;
    for (std::size_t i = 0; i < library.size(); ++i) {
      const auto& src = library[i];
      const std::string obj = (build / "core" / (std::to_string(i) + ".o")).string();
      const std::string ext = src.extension().string();
      const std::string cmd =
          // Debian's avr-gcc leaves DECIMAL_DIG to C: WString.cpp needs it (9 for AVR's 32-bit doubles).
          (ext == ".cpp" ? "avr-g++ -std=gnu++17 -fpermissive -fno-exceptions -fno-threadsafe-statics "
                           "-DDECIMAL_DIG=9"
           : ext == ".c" ? "avr-gcc -std=gnu11"
                         : "avr-gcc -x assembler-with-cpp") +
          std::string(" ") + common + " -c '" + src.string() + "' -o '" + obj + "' >>'" +
          (build / "core.log").string() + "' 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << src << read_text(build / "core.log");
      objects.push_back(obj);
    }
    for (const auto& f : arduino_folders(t.board, brief)) {
      const fs::path path = build / f.path;
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << (path.extension() == ".ino" ? "#include <Arduino.h>\n" : "")
                                            << f.contents;
    }
    for (const std::string top : {"arduino", "selftest"}) {
      std::string sketch_objects;
      for (const auto& e : fs::recursive_directory_iterator(build / top)) {
        const auto ext = e.path().extension();
        if (ext != ".ino" && ext != ".cpp" && ext != ".c") continue;
        const std::string obj = e.path().string() + ".o";
        const std::string log = e.path().string() + ".log";
        const std::string cmd =
            (ext == ".c" ? "avr-gcc -std=gnu11" : "avr-g++ -std=gnu++17 -x c++ -fno-exceptions "
                                                  "-fno-threadsafe-statics") +
            std::string(" ") + common + " -Wall -Wextra -Werror -I'" +
            e.path().parent_path().string() + "' -c '" + e.path().string() + "' -o '" + obj +
            "' >'" + log + "' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << read_text(log);
        sketch_objects += " '" + obj + "'";
      }
      std::string all;
      for (const auto& o : objects) all += " '" + o + "'";
      const std::string elf = (build / (top + ".elf")).string();
      const std::string log = (build / (top + ".link.log")).string();
      EXPECT_EQ(std::system(("avr-gcc -mmcu=" + t.mcu + " -Os -Wl,--gc-sections -o '" + elf + "'" +
                             sketch_objects + all + " -lm >'" + log + "' 2>&1")
                                .c_str()),
                0)
          << t.board.name << " " << top << ": " << read_text(log);
      // text and data both take flash.
      const std::string size_log = (build / (top + ".size")).string();
      ASSERT_EQ(std::system(("avr-size -A '" + elf + "' >'" + size_log + "'").c_str()), 0);
      std::istringstream sizes(read_text(size_log));
      std::uintmax_t flash = 0;
      for (std::string section, line; std::getline(sizes, line);) {
        std::istringstream words(line);
        std::uintmax_t bytes = 0;
        if (words >> section >> bytes && (section == ".text" || section == ".data")) flash += bytes;
      }
      EXPECT_GT(flash, 0u);
      EXPECT_LE(flash, t.flash) << t.board.name << " " << top;
      std::printf("%s %s: %ju bytes of flash\n", t.board.name.c_str(), top.c_str(), flash);
    }
  }
  fs::remove_all(root);
}

// ---- Tables ---------------------------------------------------------------------------------

TEST(ArduinoTargets, FqbnAndBoardChoice) {
  struct Case {
    Board board;
    std::string fqbn, choice;
  };
  Board rp2040{"rp2040", base(McuFamily::Rp2040, "rp2040", "RP2040"), {}};
  rp2040.map.flash = QspiFlash{2u * 1024 * 1024, "", "U2", "W25Q16JV", ""};
  Board rp2040_big = rp2040;
  rp2040_big.map.flash->size_bytes = 32u * 1024 * 1024;
  rp2040_big.map.flash->part = "GD25Q";
  Board s3_plain = esp32s3();
  s3_plain.map.mpn = "ESP32-S3-WROOM-1-N4";
  s3_plain.map.usb.reset();
  Board s3_v = esp32s3();
  s3_v.map.mpn = "ESP32-S3-WROOM-2-N32R8V";
  s3_v.map.usb.reset();
  Board tiny16 = attiny85();
  tiny16.map.crystal->hz = 16'000'000;
  tiny16.map.part = "ATtiny45-20PU";
  const Case cases[] = {
      {rp2040, "rp2040:rp2040:generic:flash=2097152_0,boot2=boot2_w25q080_2_padded_checksum",
       "**Generic RP2040** with Flash Size **2MB (no FS)** and Boot Stage 2 **W25Q080 QSPI /2**"},
      {rp2040_big, "rp2040:rp2040:generic:boot2=boot2_generic_03h_4_padded_checksum",
       "**Generic RP2040** with Boot Stage 2 **Generic SPI /4**"},
      {rp2350(), "rp2040:rp2040:generic_rp2350:variantchip=RP2350B,flash=16777216_0",
       "**Generic RP2350** with Chip Variant **RP2350B** and Flash Size **16MB (no FS)**"},
      {esp32s3(), "esp32:esp32:esp32s3:FlashSize=16M,PSRAM=opi,CDCOnBoot=cdc,USBMode=hwcdc",
       "**ESP32S3 Dev Module** with Flash Size **16MB (128Mb)** and PSRAM **OPI PSRAM** and USB "
       "CDC On Boot **Enabled** and USB Mode **Hardware CDC and JTAG**"},
      {s3_plain, "esp32:esp32:esp32s3", "**ESP32S3 Dev Module**"},
      {s3_v, "esp32:esp32:esp32s3:FlashSize=32M,FlashMode=opi,PSRAM=opi",
       "**ESP32S3 Dev Module** with Flash Size **32MB (256Mb)** and Flash Mode **OPI 80MHz** and "
       "PSRAM **OPI PSRAM**"},
      {esp32c3(), "esp32:esp32:esp32c3:FlashSize=8M", "**ESP32C3 Dev Module** with Flash Size **8MB (64Mb)**"},
      {atmega328p("a", 16'000'000), "arduino:avr:uno", "**Arduino Uno**"},
      {atmega328p("b", 8'000'000), "arduino:avr:pro:cpu=8MHzatmega328",
       "**Arduino Pro or Pro Mini** with Processor **ATmega328P (3.3V, 8 MHz)**"},
      {atmega328p("c", 20'000'000), "MiniCore:avr:328:clock=8MHz_internal",
       "**ATmega328 (MiniCore)** with Clock **Internal 8 MHz**"},
      {atmega32u4(), "arduino:avr:leonardo", "**Arduino Leonardo**"},
      {attiny85(), "ATTinyCore:avr:attinyx5:chip=85,clock=8internal",
       "**ATtiny25/45/85 (No bootloader)** with Chip **ATtiny85** and Clock **8 MHz (internal)**"},
      {tiny16, "ATTinyCore:avr:attinyx5:chip=45,clock=16external",
       "**ATtiny25/45/85 (No bootloader)** with Chip **ATtiny45** and Clock **16 MHz (external)**"},
      {nrf52832(), "adafruit:nrf52:feather52832:softdevice=s132v6,debug=l0",
       "**Adafruit Feather nRF52832** with SoftDevice **S132 6.1.1**"},
  };
  const CanBrief brief = can_brief_rates({});
  for (const auto& c : cases) {
    const auto ctx = sketch_context(c.board.map, "B", "b", brief);
    ASSERT_TRUE(ctx) << c.board.name;
    const auto t = arduino_target(*ctx);
    EXPECT_EQ(t.fqbn(), c.fqbn) << c.board.name;
    EXPECT_EQ(t.board_choice(), c.choice) << c.board.name;
  }
  EXPECT_FALSE(sketch_context(base(McuFamily::Stm32g4, "stm32g431", "STM32G431"), "B", "b", brief));
}

TEST(ArduinoTargets, EspModuleMemory) {
  struct Case {
    std::string part;
    std::optional<EspModuleMemory> memory;
  };
  const Case cases[] = {
      {"ESP32-S3-WROOM-1-N16R8", EspModuleMemory{16, 8, false}},
      {"n8r2", EspModuleMemory{8, 2, false}},
      {"X-N32R8V", EspModuleMemory{32, 8, true}},
      {"ESP32-S3-WROOM-1-N4", EspModuleMemory{4, std::nullopt, false}},
      {"ESP32-S3-WROOM-1-N16R", std::nullopt},
      {"ESP32-S3-WROOM-1-N6", std::nullopt},
      {"ESP32-S3-WROOM-1-N99999999999", std::nullopt},
      {"ESP32-S3-WROOM-1-N8VV", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(esp_module_memory(c.part), c.memory) << c.part;
}

TEST(ArduinoSketch, ConsoleBusesAndNames) {
  const CanBrief brief = can_brief_rates({});
  struct Case {
    Board board;
    std::string console;
    std::uint32_t baud;
    std::string first_sentence;
  };
  Board u4_no_usb = atmega32u4();
  u4_no_usb.map.usb.reset();
  u4_no_usb.map.buses.clear();
  Board tiny_free = attiny85();
  tiny_free.map.pins[0].pin_name = "PB3";
  const Case cases[] = {
      {atmega328p("a", 16'000'000), "Serial", 115200,
       "Prints on UART0 (PD1 and PD0) at 115200 baud, through U5 (CH340C)."},
      {atmega328p("b", 8'000'000), "Serial", 38400,
       "Prints on UART0 (PD1 and PD0) at 38400 baud, through U5 (CH340C)."},
      {atmega32u4(), "Serial", 38400, "Prints over USB serial."},
      {u4_no_usb, "Serial", 38400,
       "Prints over USB serial, which this board doesn't wire, so nowhere until you change "
       "CONSOLE."},
      {esp32c3(), "Serial", 115200, "Prints on UART0 (GPIO21 and GPIO20) at 115200 baud."},
      {attiny85(), "console", 9600,
       "Prints nowhere: the ATtiny85 has no UART, and ATTinyCore's software serial needs PB0 and "
       "PB1, which the board uses for other things (CONSOLE is where to send the text)."},
      {tiny_free, "Serial", 9600,
       "Prints on PB0 at 9600 baud through ATTinyCore's software serial (TX on PB0, RX on PB1), "
       "for a USB-serial adapter."},
      {rp2350(), "Serial2", 115200,
       "Prints on UART1 (GPIO4 and GPIO5) at 115200 baud: the board has no USB."},
      {nrf52832(), "console", 115200,
       "Prints nowhere: the design gives UARTE0 no pins, and the core's Serial would take P0.06 "
       "and P0.08, which the board uses for other things (CONSOLE is where to send the text)."},
  };
  for (const auto& c : cases) {
    const auto ctx = sketch_context(c.board.map, "B", "b", brief);
    ASSERT_TRUE(ctx) << c.board.name;
    EXPECT_EQ(console_port_name(*ctx), c.console) << c.board.name;
    EXPECT_EQ(console_baud(*ctx), c.baud) << c.board.name;
    EXPECT_EQ(describe_sketch(*ctx).front(), c.first_sentence) << c.board.name;
  }

  // The buses each core drives, and their objects.
  const Board s3 = esp32s3();
  const auto s3ctx = sketch_context(s3.map, "B", "b", brief);
  const auto hw = arduino_hardware_buses(*s3ctx);
  ASSERT_EQ(hw.size(), 4u);
  EXPECT_TRUE(hw[0].hardware && hw[1].hardware && !hw[2].hardware && hw[3].hardware);
  EXPECT_EQ(bus_object_name(*s3ctx, s3.map.buses[1]), "Wire1");
  EXPECT_EQ(bus_object_name(*s3ctx, s3.map.buses[3]), "Serial1");
  EXPECT_FALSE(bus_object_for_name(*s3ctx, "i2c2"));
  EXPECT_EQ(s3ctx->notes.front(), "The sketch leaves I2C2 alone: it sets up one I2C bus on the ESP32-S3.");
  const Board c3 = esp32c3();
  const auto c3ctx = sketch_context(c3.map, "B", "b", brief);
  EXPECT_EQ(c3ctx->notes.front(), "The sketch leaves I2C1 alone: it sets up one I2C bus on the ESP32-C3.");
  EXPECT_TRUE(c3ctx->twai_transceiver != nullptr);
  EXPECT_EQ(c3ctx->twai_tx_pin, "GPIO4");
  Board c3_caps = esp32c3();
  c3_caps.map.devices[0].controller = "TWAI0";
  EXPECT_TRUE(sketch_context(c3_caps.map, "B", "b", brief)->twai_transceiver == nullptr);
  const Board p = rp2350();
  const auto pctx = sketch_context(p.map, "B", "b", brief);
  EXPECT_EQ(bus_object_name(*pctx, p.map.buses[0]), "Serial1");
  EXPECT_EQ(extra_serial_ports(*pctx).size(), 1u);

  EXPECT_EQ(camel_case("last_BUTTON_level"), "lastButtonLevel");
  EXPECT_EQ(camel_case("MODE_BUTTON_was"), "modeButtonWas");
  EXPECT_EQ(camel_case("__LED__"), "led");
  EXPECT_EQ(camel_case(""), "");
  EXPECT_EQ(advertised_name("  A board name of thirty-two chars"), "A board name of th");
  EXPECT_EQ(advertised_name("   "), "Korvane board");
  EXPECT_EQ(advertised_name("10 \xCE\xA9 probe"), "10 ohm probe");
}

TEST(ArduinoSelfTest, FilterNumbersAndPins) {
  const CanBrief brief = can_brief_rates({});
  const Board u = atmega328p("a", std::nullopt);
  const auto ctx = sketch_context(u.map, "B", "b", brief);
  const auto plan = arduino_selftest_plan(u.checks, *ctx);
  ASSERT_EQ(plan.size(), u.checks.size());
  const auto reason = [&](std::size_t i) {
    const auto* n = std::get_if<check::NotChecked>(&plan[i].kind);
    return n != nullptr ? n->reason : std::string();
  };
  EXPECT_EQ(reason(3), "the self-test sets up one SPI bus on the ATmega328P, not SPI1");
  EXPECT_EQ(reason(4), "");  // the MCP2515 the sketch drives
  EXPECT_EQ(reason(5), "");  // the supply is known
  EXPECT_EQ(one_bus_note(*ctx, "spi9"), "the self-test sets up one such a bus on the ATmega328P, not SPI9");

  Board other_can = atmega328p("a", std::nullopt);
  other_can.checks = {{check::CanLoopback{"U9", "MCP2515", check::CanChip::Mcp2515}},
                      {check::CanLoopback{"U4", "MCP2518FD", check::CanChip::Mcp2518fd}},
                      {check::Radio{"U1", "x", true}},
                      {check::Ws2812Chain{"D3", "PIXELS", 1}},
                      {check::Sound{"MK1", "ICS-43434", ""}},
                      {check::BootFlashId{"U2", "W25Q", {}}},
                      {check::DividerReading{"V", "V", "R", "adc", 6, false, 0, 3300, 2000}}};
  const auto p2 = arduino_selftest_plan(other_can.checks, *ctx);
  const std::string expected[] = {
      "the sketch doesn't drive this controller", "the sketch doesn't drive this controller",
      "the sketch starts no radio on this core",
      "there's no WS2812 driver for this core here (FastLED drives them)",
      "the sketch reads I2S microphones on the ESP32s only", "no way to reach the boot flash",
      "the design gives the ADC's supply no voltage to read it against"};
  for (std::size_t i = 0; i < p2.size(); ++i) {
    const auto* n = std::get_if<check::NotChecked>(&p2[i].kind);
    ASSERT_TRUE(n != nullptr) << i;
    EXPECT_EQ(n->reason, expected[i]);
    EXPECT_EQ(n->title, other_can.checks[i].describe());
  }

  struct Pin {
    ArduinoCore core;
    bool second;
    std::uint32_t channel;
    std::optional<std::string> name;
  };
  const Pin pins[] = {
      {ArduinoCore::Avr, true, 7, "A0"},  {ArduinoCore::Avr, true, 0, "A5"},
      {ArduinoCore::Avr, true, 13, "A10"}, {ArduinoCore::Avr, true, 2, std::nullopt},
      {ArduinoCore::Avr, true, 14, std::nullopt}, {ArduinoCore::Avr, false, 6, "A6"},
      {ArduinoCore::Attiny, false, 3, "A3"}, {ArduinoCore::Esp32, false, 3, "VBAT_PIN"},
  };
  for (const auto& p : pins) {
    EXPECT_EQ(arduino_analog_pin(p.core, p.second, "VBAT", p.channel), p.name) << p.channel;
  }

  const Board s3 = esp32s3();
  const auto s3ctx = sketch_context(s3.map, "B", "b", brief);
  EXPECT_EQ(selftest_bus_number(*s3ctx, "i2c1"), 1);
  EXPECT_EQ(selftest_bus_number(*s3ctx, "i2c2"), 0);  // not usable
  EXPECT_EQ(selftest_bus_number(*s3ctx, "uart1"), 0);
  EXPECT_EQ(selftest_led(*s3ctx).kind, SelfTestLed::Kind::Ws2812);
  EXPECT_EQ(selftest_led(*ctx).kind, SelfTestLed::Kind::StatusLed);

  EXPECT_EQ(selftest_adc_unit(0, "ADC1"), "ADC1");
  EXPECT_EQ(selftest_adc_unit(0, "Adc2"), "ADC2");
  EXPECT_EQ(selftest_adc_unit(0, "adc"), std::nullopt);
  EXPECT_EQ(selftest_adc_unit(1, "adc"), "ADC1");
  EXPECT_EQ(selftest_adc_unit(1, "adc2"), std::nullopt);
  EXPECT_EQ(selftest_adc_unit(2, "ADC2"), "ADC1");
  EXPECT_EQ(selftest_adc_unit(2, "adc3"), std::nullopt);
  EXPECT_EQ(idle_flag_name("I2C2"), "i2c2_idle");
  EXPECT_EQ(bus_idle_flag("I2C0"), "i2c0Idle");
}

}  // namespace
}  // namespace kv_firmware

namespace kv_firmware {
namespace {

TEST(ArduinoText, CommentsWrapAt100Columns) {
  std::string out;
  write_comment(out, "", "");
  write_comment(out, "  ", " \t ");
  EXPECT_EQ(out, "");
  std::string sentence;
  while (sentence.size() < 150) sentence += "word ";
  write_comment(out, "  ", sentence);
  std::istringstream lines(out);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_TRUE(line.starts_with("  // ")) << line;
    EXPECT_LE(line.size(), 100u) << line;
  }
  EXPECT_EQ(count, 2);
  out.clear();
  write_comment(out, "", std::string(120, 'x') + " tail");
  EXPECT_EQ(out, "// " + std::string(120, 'x') + "\n// tail\n");
  out.clear();
  write_comment(out, "", "a\nb ?? c");
  EXPECT_EQ(out, "// a?b ? ? c\n");
}

TEST(ArduinoText, BusObjectsGpioAndBusLines) {
  const CanBrief brief = can_brief_rates({});
  Board pico{"pico", base(McuFamily::Rp2040, "rp2040", "RP2040"), {}};
  pico.map.buses = {bus("uart0", BusKind::Uart, {}), bus("uart1", BusKind::Uart, {}),
                    bus("i2c0", BusKind::I2c, {}), bus("i2c1", BusKind::I2c, {}),
                    bus("spi0", BusKind::Spi, {}), bus("spi1", BusKind::Spi, {}),
                    bus("UART", BusKind::Uart, {})};
  pico.map.usb = UsbPort{};
  const auto p = sketch_context(pico.map, "B", "b", brief);
  const std::string objects[] = {"Serial1", "Serial2", "Wire", "Wire1", "SPI", "SPI1", "Serial1"};
  for (std::size_t i = 0; i < pico.map.buses.size(); ++i) {
    EXPECT_EQ(bus_object_name(*p, pico.map.buses[i]), objects[i]) << i;
  }
  Board s3 = esp32s3();
  s3.map.buses.push_back(bus("uart0", BusKind::Uart, {}));
  const auto e = sketch_context(s3.map, "B", "b", brief);
  EXPECT_EQ(bus_object_name(*e, s3.map.buses.back()), "Serial0");
  s3.map.usb.reset();
  const auto e2 = sketch_context(s3.map, "B", "b", brief);
  EXPECT_EQ(bus_object_name(*e2, s3.map.buses.back()), "Serial");

  // GPIO lines: a pull-down the AVR can't make, an active-low output at rest.
  struct Gpio {
    McuFamily family;
    MapPin pin;
    std::string code;
  };
  const Gpio gpios[] = {
      {McuFamily::Atmega328p, arduino_gpio("SENSE", "PC1", 15, PinDirection::Input, ActiveLevel::None, PinPull::Down),
       "  pinMode(SENSE_PIN, INPUT); // the ATmega328P has no pull-downs: fit a resistor\n"},
      {McuFamily::Rp2040, arduino_gpio("SENSE", "GPIO3", 3, PinDirection::Input, ActiveLevel::None, PinPull::Down),
       "  pinMode(SENSE_PIN, INPUT_PULLDOWN);\n"},
      {McuFamily::Rp2040, arduino_gpio("LED_FAULT", "GPIO3", 3, PinDirection::Output, ActiveLevel::Low),
       "  pinMode(LED_FAULT_PIN, OUTPUT);\n  digitalWrite(LED_FAULT_PIN, LED_FAULT_INACTIVE);\n"},
      {McuFamily::Rp2040, arduino_gpio("EXT", "GPIO3", 3, PinDirection::InputOrOutput),
       "  pinMode(EXT_PIN, INPUT); // set its direction for what you connect\n"},
  };
  for (const auto& g : gpios) {
    PinMap m = base(g.family, "x", "X");
    m.pins = {g.pin};
    const auto ctx = sketch_context(m, "B", "b", brief);
    std::string out;
    write_gpio_setup(*ctx, out);
    EXPECT_TRUE(out.ends_with(g.code)) << out;
  }

  // Bus lines: pins a bus lacks, and the first chip select only.
  struct Lines {
    McuFamily family;
    Bus bus;
    std::optional<Crystal> crystal;
    std::string code;
  };
  const Lines lines[] = {
      {McuFamily::Nrf52832, bus("i2c0", BusKind::I2c, {{"SDA", "SDA"}}), std::nullopt,
       "  Wire.setPins(SDA_PIN, 26 /* SCL isn't wired */);\n  Wire.begin();\n"},
      {McuFamily::Esp32C3, bus("uart1", BusKind::Uart, {{"RX", "RX1"}}), std::nullopt,
       "  Serial1.begin(115200, SERIAL_8N1, RX1_PIN, -1);\n"},
      {McuFamily::Rp2040, bus("spi0", BusKind::Spi, {{"SCK", "SCK"}, {"CS", "CS_A"}, {"CS", "CS_B"}}),
       std::nullopt,
       "  SPI.setSCK(SCK_PIN);\n  SPI.begin();\n  pinMode(CS_A_PIN, OUTPUT);\n"
       "  digitalWrite(CS_A_PIN, CS_A_INACTIVE);\n"},
      {McuFamily::Atmega32u4, bus("uart1", BusKind::Uart, {{"TX", "TX1"}}),
       Crystal{"", "Y1", 16'000'000, true},
       "  Serial1.begin(115200); // RX and TX are fixed: D0 and D1\n"},
      {McuFamily::Atmega32u4, bus("uart1", BusKind::Uart, {{"TX", "TX1"}}), std::nullopt,
       "  Serial1.begin(38400); // RX and TX are fixed: D0 and D1\n"},
      {McuFamily::Attiny85, bus("uart0", BusKind::Uart, {{"TX", "TX1"}}), std::nullopt,
       "  // UART0: TX on TX1.\n"},
      {McuFamily::Rp2040, bus("i2c0", BusKind::I2c, {{"SDA", "SDA"}, {"SCL", "SCL"}}, {}, true),
       std::nullopt, "  Wire.setSDA(SDA_PIN);\n  Wire.setSCL(SCL_PIN);\n  Wire.begin();\n"},
  };
  for (const auto& l : lines) {
    PinMap m = base(l.family, "x", "X");
    m.buses = {l.bus};
    m.crystal = l.crystal;
    const auto ctx = sketch_context(m, "B", "b", brief);
    std::string out;
    write_bus_setup(*ctx, out, m.buses[0]);
    EXPECT_TRUE(out.ends_with(l.code)) << out;
  }
}

TEST(ArduinoText, StartupStepsAndRegisterWrites) {
  const CanBrief brief = can_brief_rates({});
  PinMap m = base(McuFamily::Rp2040, "rp2040", "RP2040");
  m.buses = {bus("i2c0", BusKind::I2c, {{"SDA", "SDA"}, {"SCL", "SCL"}})};
  StartupStep write;
  write.block = "imu";
  write.text = "Wake it";
  write.cite = "section 9";
  write.designator = "U3";
  write.label = "LSM6";
  write.action = RegisterWriteStep{"i2c0", {0x10}, 0x80, std::nullopt, std::nullopt, 0x6A};
  write.wait_us = 2500;
  StartupStep modify = write;
  modify.designator.reset();
  modify.action = RegisterWriteStep{"i2c0", {0x11, 0x02}, std::nullopt, 0x01, 0x30, 0x6A};
  modify.wait_us = 999;
  StartupStep elsewhere = write;
  elsewhere.action = RegisterWriteStep{"i2c9", {0x10}, 1, std::nullopt, std::nullopt, 0x6A};
  elsewhere.wait_us = 3000;
  m.startup_steps = {write, modify, elsewhere};
  const auto ctx = sketch_context(m, "B", "b", brief);
  std::string out;
  write_startup_steps(*ctx, out);
  EXPECT_EQ(out,
            "\n  // U3 (LSM6), as block imu asks: Wake it (section 9).\n  {\n"
            "    static const uint8_t reg[] = {0x10};\n"
            "    if (!writeRegister(Wire, 0x6A, reg, sizeof reg, 128, 0x00, 0x00)) {\n"
            "      CONSOLE.println(F(\"U3 (LSM6): its start-up register write got no answer.\"));\n"
            "    }\n  }\n  delay(2);\n  delayMicroseconds(500);\n"
            "\n  // block imu, as block imu asks: Wake it (section 9).\n  {\n"
            "    static const uint8_t reg[] = {0x11, 0x02};\n"
            "    if (!writeRegister(Wire, 0x6A, reg, sizeof reg, -1, 0x01, 0x30)) {\n"
            "      CONSOLE.println(F(\"block imu: its start-up register write got no answer.\"));\n"
            "    }\n  }\n  delayMicroseconds(999);\n"
            "\n  // U3 (LSM6), as block imu asks: Wake it (section 9).\n"
            "  // The sketch doesn't set up I2C9: do this where you do.\n  delay(3);\n");
  std::string fn;
  write_register_function(*ctx, fn);
  EXPECT_NE(fn.find("static bool writeRegister(TwoWire &wire"), std::string::npos);
  m.startup_steps = {elsewhere};
  const auto only_elsewhere = sketch_context(m, "B", "b", brief);
  fn.clear();
  write_register_function(*only_elsewhere, fn);
  EXPECT_EQ(fn, "");
}

// The generated SHT4x checksum and the TWAI sample-point expression, run on the host.
TEST(ArduinoText, GeneratedCrcAndSamplePointRun) {
  if (std::system("command -v g++ >/dev/null 2>&1") != 0) GTEST_SKIP() << "g++ isn't installed";
  const CanBrief brief = can_brief_rates({});
  const Board s3 = esp32s3();
  const auto starter = write_arduino_starter(s3.map, "B", "b", brief);
  const Board c3 = esp32c3();
  const auto twai = write_arduino_starter(c3.map, "B", "b", brief);
  ASSERT_TRUE(starter && twai);
  const std::string& sketch = starter->front().contents;
  const auto start = sketch.find("uint8_t sht4x_crc(");
  ASSERT_NE(start, std::string::npos);
  const std::string crc = sketch.substr(start, sketch.find("\n}\n", start) + 3 - start);
  const std::string& t = twai->front().contents;
  const auto sp = t.find("CAN_BITRATE <= 500000 ?");
  ASSERT_NE(sp, std::string::npos);
  const std::string expression = t.substr(sp, t.find(';', sp) - sp);
  const fs::path dir = fs::temp_directory_path() / ("kv-arduino-run-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "run.cpp")
      << "#include <stdint.h>\n#include <stdio.h>\n" << crc
      << "static int sp(unsigned long CAN_BITRATE) { return " << expression << "; }\n"
      << "int main() {\n  const uint8_t beef[] = {0xBE, 0xEF};\n"
      << "  printf(\"%02X %d %d %d\\n\", sht4x_crc(beef, 2), sp(500000), sp(800000), sp(1000000));\n}\n";
  const std::string exe = (dir / "run").string();
  ASSERT_EQ(std::system(("g++ -Wall -Werror -o '" + exe + "' '" + (dir / "run.cpp").string() + "'").c_str()), 0);
  ASSERT_EQ(std::system(("'" + exe + "' > '" + exe + ".out'").c_str()), 0);
  EXPECT_EQ(read_text(exe + ".out"), "92 875 800 750\n");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kv_firmware

namespace kv_firmware {
namespace {

TEST(ArduinoText, WhatTheSketchDoes) {
  const CanBrief brief = can_brief_rates({});
  const auto sentences = [&](const PinMap& m) {
    const auto ctx = sketch_context(m, "B", "b", brief);
    return describe_sketch(*ctx);
  };
  // An ESP32-S3 with USB, no buses, one LED and one button: four sentences.
  PinMap s3 = base(McuFamily::Esp32S3, "esp32-s3", "ESP32-S3");
  s3.usb = UsbPort{};
  s3.pins = {arduino_gpio("LED", "GPIO4", 4, PinDirection::Output, ActiveLevel::High, PinPull::None, PinRole::Led),
             arduino_gpio("KEY", "GPIO0", 0, PinDirection::Input, ActiveLevel::Low, PinPull::Up, PinRole::Button)};
  EXPECT_EQ(sentences(s3), (std::vector<std::string>{
                               "Prints over USB serial.",
                               "Sets every GPIO up as the pin map says (board_pins.h).",
                               "Blinks LED once a second.", "Prints when KEY is pressed or released."}));

  // An MCP2515 whose INT reaches no GPIO; two WS2812 chains give one sentence, for the first.
  Board u = atmega328p("a", 16'000'000);
  u.map.devices[0].interrupt.reset();
  Board rp{"rp", base(McuFamily::Rp2040, "rp2040", "RP2040"), {}};
  rp.map.devices = u.map.devices;
  rp.map.buses = u.map.buses;
  MapDevice ws = device(DeviceKind::Ws2812, "D7", "WS2812B", "WS2812");
  ws.data_pin = "PIX";
  MapDevice ws2 = ws;
  ws2.designator = "D8";
  rp.map.devices.push_back(ws);
  rp.map.devices.push_back(ws2);
  const auto list = sentences(rp.map);
  const auto has = [&](const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
  };
  EXPECT_TRUE(has("Runs the CAN bus through U4 at 500 kbit/s: sends frame 0x123 with a counter every "
                  "second and prints the frames it receives."));
  EXPECT_TRUE(has("Cycles the WS2812 LEDs from D7 (PIX) through red, green and blue."));
  EXPECT_EQ(std::count_if(list.begin(), list.end(),
                          [](const std::string& s) { return s.starts_with("Cycles"); }),
            1);
  // On the Pico core a UART with a part on it isn't the console: without USB there's none.
  EXPECT_EQ(list.front(),
            "Prints over USB serial, which this board doesn't wire, so nowhere until you change "
            "CONSOLE.");
  EXPECT_TRUE(has("Copies what arrives on UART0 to the console."));
  // The ESP32-C3's BME280 sits on the second I2C bus, which the core doesn't drive.
  const auto c3 = sentences(esp32c3().map);
  EXPECT_TRUE(std::none_of(c3.begin(), c3.end(),
                           [](const std::string& s) { return s.starts_with("Reads the chip ID"); }));
  // The nRF52832 flashes its LED and advertises.
  const auto nrf = sentences(nrf52832().map);
  EXPECT_EQ(nrf[2], "Flashes LED for 20 ms once a second (a short flash spares a coin cell).");
  EXPECT_TRUE(nrf.back().starts_with("Advertises over Bluetooth LE as \"B\" once a second"));
}

}  // namespace
}  // namespace kv_firmware
