// STM32 pin maps for the starter's tests: each board has the pins, buses and
// devices one part of the starter is written for, as the pin map gives them.
#pragma once

#include <optional>
#include <string>

#include "fixture.hpp"
#include "kv-firmware/project.hpp"
#include "kv-firmware/pinmap.hpp"

namespace kv_firmware::stm32_fixture {

struct PinRow {
  std::string label;
  std::string pin;  // "PA2"
  std::string number;
  std::string peripheral = "";
  std::string signal = "";
  std::optional<std::uint8_t> af = std::nullopt;
  std::optional<std::uint8_t> remap = std::nullopt;
  PinDirection direction = PinDirection::InputOrOutput;
  ActiveLevel level = ActiveLevel::None;
  PinPull pull = PinPull::None;
  PinRole role = PinRole::None;
};

inline MapPin pin(const PinRow& s) {
  MapPin p;
  p.name = s.label;
  p.pin_name = s.pin;
  p.pin_number = s.number;
  p.net = s.label;
  p.port = s.pin[1];
  p.gpio = static_cast<std::uint32_t>(std::stoul(s.pin.substr(2)));
  if (!s.peripheral.empty()) p.function = PinFunction{s.peripheral, s.signal, s.signal, s.af, s.remap};
  p.direction = s.direction;
  p.active_level = s.level;
  p.pull = s.pull;
  p.role = s.role;
  return p;
}

inline Bus bus(std::string name, BusKind kind, std::vector<BusPin> pins,
               std::vector<BusDevice> devices = {}) {
  Bus b;
  b.name = std::move(name);
  b.kind = kind;
  b.pins = std::move(pins);
  b.devices = std::move(devices);
  b.pullups = kind == BusKind::I2c;
  return b;
}

inline MapDevice device(DeviceKind kind, std::string designator, std::string part,
                        std::string prefix, std::string bus_name = "") {
  MapDevice d;
  d.kind = kind;
  d.path = "board/" + designator;
  d.designator = std::move(designator);
  d.label = std::move(part);
  d.name = std::move(prefix);
  d.bus = std::move(bus_name);
  return d;
}

inline PinMap base(McuFamily family, std::string part, std::optional<std::uint64_t> crystal) {
  PinMap m;
  m.family = family;
  m.path = "mcu/u1";
  m.designator = "U1";
  m.part = part;
  m.title = part;
  m.mpn = part;
  if (crystal) m.crystal = Crystal{"mcu/y1", "Y1", *crystal, true};
  m.other_connections.push_back({"PA13", "34", "SWD_SWDIO", {"J2 pin 2 (SWD connector)"}});
  m.other_connections.push_back({"PA14", "37", "SWD_SWCLK", {"J2 pin 4 (SWD connector)"}});
  return m;
}

constexpr auto OUT = PinDirection::Output;
constexpr auto IN = PinDirection::Input;
constexpr auto OD = PinDirection::OpenDrain;

// An STM32G431 with an 8 MHz crystal: USART2 console, FDCAN1 on PB8/PB9 with
// its transceiver, an MCP2518FD on SPI1, a BME280 and an OLED on I2C1, a WS2812
// chain on SPI2's MOSI and USB.
inline PinMap g431_full() {
  PinMap m = base(McuFamily::Stm32g4, "STM32G431CBU6", 8'000'000);
  m.pins = {
      pin({"LED_STATUS", "PC13", "2", "", "", {}, {}, OUT, ActiveLevel::High, PinPull::None, PinRole::Led}),
      pin({"BUTTON", "PC14", "3", "", "", {}, {}, IN, ActiveLevel::Low, PinPull::Up, PinRole::Button}),
      pin({"USART2_TX", "PA2", "12", "usart2", "TX", 7, {}, OUT}),
      pin({"USART2_RX", "PA3", "13", "usart2", "RX", 7, {}, IN, ActiveLevel::None, PinPull::Up}),
      pin({"CANFD_CS", "PA4", "14", "spi1", "CS", {}, {}, OUT, ActiveLevel::Low}),
      pin({"SPI1_SCK", "PA5", "15", "spi1", "SCK", 5, {}, OUT}),
      pin({"SPI1_MISO", "PA6", "16", "spi1", "MISO", 5, {}, IN}),
      pin({"SPI1_MOSI", "PA7", "17", "spi1", "MOSI", 5, {}, OUT}),
      pin({"CANFD_INT", "PB1", "19", "", "", {}, {}, IN, ActiveLevel::Low, PinPull::Up}),
      pin({"I2C1_SCL", "PA15", "38", "i2c1", "SCL", 4, {}, OD}),
      pin({"I2C1_SDA", "PB7", "44", "i2c1", "SDA", 4, {}, OD}),
      pin({"FDCAN1_RX", "PB8", "45", "fdcan1", "RX", 9, {}, IN}),
      pin({"FDCAN1_TX", "PB9", "46", "fdcan1", "TX", 9, {}, OUT}),
      pin({"CAN_STBY", "PB5", "41", "", "", {}, {}, OUT, ActiveLevel::High}),
      pin({"LED_DIN", "PB15", "28", "", "", {}, {}, OUT}),
  };
  m.pins[0].connects_to = {"R4 (1 k\xCE\xA9) to D1 A (green LED)"};
  m.buses = {
      bus("usart2", BusKind::Uart, {{"TX", "USART2_TX"}, {"RX", "USART2_RX"}}),
      bus("spi1", BusKind::Spi,
          {{"SCK", "SPI1_SCK"}, {"MISO", "SPI1_MISO"}, {"MOSI", "SPI1_MOSI"}, {"CS", "CANFD_CS"}},
          {{"board/U5", "U5", "MCP2518FD", "CANFD_CS", std::nullopt}}),
      bus("i2c1", BusKind::I2c, {{"SCL", "I2C1_SCL"}, {"SDA", "I2C1_SDA"}},
          {{"board/U6", "U6", "BME280", std::nullopt, 0x76}, {"board/U7", "U7", "OLED", std::nullopt, 0x3C}}),
  };
  auto can = device(DeviceKind::CanTransceiver, "U4", "TCAN330 CAN transceiver", "CAN");
  can.txd = "FDCAN1_TX";
  can.rxd = "FDCAN1_RX";
  can.standby = "CAN_STBY";
  can.controller = "fdcan1";
  can.termination = {Termination::Kind::Fitted, "R5", "", std::nullopt};
  auto fd = device(DeviceKind::Mcp2518fd, "U5", "MCP2518FD CAN FD controller", "CANFD", "spi1");
  fd.select = "CANFD_CS";
  fd.interrupt = "CANFD_INT";
  fd.oscillator_hz = 40'000'000;
  fd.termination = {Termination::Kind::Missing, "", "", std::nullopt};
  auto bme = device(DeviceKind::Bme280, "U6", "BME280 sensor", "BME280", "i2c1");
  bme.address = 0x76;
  auto oled = device(DeviceKind::Oled, "U7", "SSD1306 OLED 128x64", "OLED", "i2c1");
  oled.address = 0x3C;
  oled.width = 128;
  oled.height = 64;
  oled.controller_chip = "ssd1306";
  auto leds = device(DeviceKind::Ws2812, "D2", "WS2812B LED", "LEDS");
  leds.data_pin = "LED_DIN";
  leds.count = 8;
  m.devices = {can, fd, bme, oled, leds};
  m.usb = UsbPort{{"PA12", "PA11"}, "J1"};
  m.other_connections.push_back({"PA11", "32", "USB_DM", {"J1 pins A7/B7 (USB-C receptacle)"}});
  m.other_connections.push_back({"PA12", "33", "USB_DP", {"J1 pins A6/B6 (USB-C receptacle)"}});
  return m;
}

// An STM32G431 on its HSI: a USART1 console, a status LED and a button.
inline PinMap g431_hsi() {
  PinMap m = base(McuFamily::Stm32g4, "STM32G431C8T6", std::nullopt);
  m.pins = {
      pin({"LED", "PC13", "2", "", "", {}, {}, OUT, ActiveLevel::Low, PinPull::None, PinRole::Led}),
      pin({"BUTTON", "PB0", "18", "", "", {}, {}, IN, ActiveLevel::Low, PinPull::Up, PinRole::Button}),
      pin({"USART1_TX", "PA9", "30", "usart1", "TX", 7, {}, OUT}),
      pin({"USART1_RX", "PA10", "31", "usart1", "RX", 7, {}, IN}),
  };
  m.buses = {bus("usart1", BusKind::Uart, {{"TX", "USART1_TX"}, {"RX", "USART1_RX"}})};
  return m;
}

// An STM32G0B1 with an 8 MHz crystal: I2C1 and I2C3, an MCP2515 on SPI1, a
// USART2 console and USB.
inline PinMap g0b1() {
  PinMap m = base(McuFamily::Stm32g0, "STM32G0B1CBT6", 8'000'000);
  m.pins = {
      pin({"LED_RUN", "PB2", "20", "", "", {}, {}, OUT, ActiveLevel::High, PinPull::None, PinRole::Led}),
      pin({"USART2_TX", "PA2", "12", "usart2", "TX", 1, {}, OUT}),
      pin({"USART2_RX", "PA3", "13", "usart2", "RX", 1, {}, IN}),
      pin({"CAN_CS", "PA4", "14", "spi1", "CS", {}, {}, OUT, ActiveLevel::Low}),
      pin({"SPI1_SCK", "PA5", "15", "spi1", "SCK", 0, {}, OUT}),
      pin({"SPI1_MISO", "PA6", "16", "spi1", "MISO", 0, {}, IN}),
      pin({"SPI1_MOSI", "PA7", "17", "spi1", "MOSI", 0, {}, OUT}),
      pin({"CAN_INT", "PB0", "18", "", "", {}, {}, IN, ActiveLevel::Low, PinPull::Up}),
      pin({"I2C1_SCL", "PB6", "42", "i2c1", "SCL", 6, {}, OD}),
      pin({"I2C1_SDA", "PB7", "43", "i2c1", "SDA", 6, {}, OD}),
      pin({"I2C3_SCL", "PC0", "8", "i2c3", "SCL", 6, {}, OD}),
      pin({"I2C3_SDA", "PC1", "9", "i2c3", "SDA", 6, {}, OD}),
  };
  m.buses = {
      bus("usart2", BusKind::Uart, {{"TX", "USART2_TX"}, {"RX", "USART2_RX"}}),
      bus("spi1", BusKind::Spi,
          {{"SCK", "SPI1_SCK"}, {"MISO", "SPI1_MISO"}, {"MOSI", "SPI1_MOSI"}, {"CS", "CAN_CS"}},
          {{"board/U2", "U2", "MCP2515", "CAN_CS", std::nullopt}}),
      bus("i2c1", BusKind::I2c, {{"SCL", "I2C1_SCL"}, {"SDA", "I2C1_SDA"}},
          {{"board/U3", "U3", "BME280", std::nullopt, 0x77}}),
      bus("i2c3", BusKind::I2c, {{"SCL", "I2C3_SCL"}, {"SDA", "I2C3_SDA"}},
          {{"board/U4", "U4", "SHT40", std::nullopt, 0x44}}),
  };
  auto mcp = device(DeviceKind::Mcp2515, "U2", "MCP2515 CAN controller", "CAN", "spi1");
  mcp.select = "CAN_CS";
  mcp.interrupt = "CAN_INT";
  mcp.oscillator_hz = 16'000'000;
  mcp.termination = {Termination::Kind::NotFitted, "R9", "", std::nullopt};
  auto bme = device(DeviceKind::Bme280, "U3", "BME280 sensor", "BME280", "i2c1");
  bme.address = 0x77;
  auto sht = device(DeviceKind::Sht4x, "U4", "SHT40 sensor", "SHT40", "i2c3");
  sht.address = 0x44;
  m.devices = {mcp, bme, sht};
  m.usb = UsbPort{{"PA12", "PA11"}, "J1"};
  // Start-up steps of every kind: a GPIO level with a wait, a pin the board
  // holds, register writes on a planned and an unplanned I2C bus, one by hand.
  m.startup_steps = {
      {"sensor_power", "enable the sensor's regulator", "TPS7A02 data sheet 7.4", "U9",
       "TPS7A02 regulator", DriveGpio{"LED_RUN", false}, 1200},
      {"sensor_power", "keep the shutdown pin high", "data sheet 8.3", "U9", std::nullopt,
       HeldByBoard{"EN"}, 100},
      {"imu", "set the \"high\" range bit", "LSM6 data sheet 9.1", "U8", "LSM6DSO IMU",
       RegisterWriteStep{"i2c1", {0x00, 0x1A}, std::nullopt, 0x04, 0x01, 0x6A}, std::nullopt},
      {"imu", "write the rate", "LSM6 data sheet 9.2", "U8", "LSM6DSO IMU",
       RegisterWriteStep{"i2c2", {0x10}, 0x40, std::nullopt, std::nullopt, 0x6A}, 50},
      {"audio", "trim the codec by hand", "codec note", std::nullopt, std::nullopt, ByHand{},
       std::nullopt},
  };
  return m;
}

// An STM32F103 with an 8 MHz crystal: USART1 remapped to PB6/PB7, CAN1 on
// PB8/PB9 (remap 2) with its transceiver, the JTAG pins PB3, PB4 and PA15 as
// GPIOs, and USB wired (which CAN keeps off).
inline PinMap f103_can() {
  PinMap m = base(McuFamily::Stm32f1, "STM32F103C8T6", 8'000'000);
  m.pins = {
      pin({"LED_ACT", "PB3", "39", "", "", {}, {}, OUT, ActiveLevel::High, PinPull::None, PinRole::Led}),
      pin({"BUTTON", "PB4", "40", "", "", {}, {}, IN, ActiveLevel::Low, PinPull::Up, PinRole::Button}),
      pin({"RELAY", "PA15", "38", "", "", {}, {}, OUT}),
      pin({"USART1_TX", "PB6", "42", "usart1", "TX", {}, 1, OUT}),
      pin({"USART1_RX", "PB7", "43", "usart1", "RX", {}, 1, IN, ActiveLevel::None, PinPull::Up}),
      pin({"CAN1_RX", "PB8", "45", "can1", "RX", {}, 2, IN}),
      pin({"CAN1_TX", "PB9", "46", "can1", "TX", {}, 2, OUT}),
  };
  m.buses = {bus("usart1", BusKind::Uart, {{"TX", "USART1_TX"}, {"RX", "USART1_RX"}})};
  auto can = device(DeviceKind::CanTransceiver, "U4", "SN65HVD230 CAN transceiver", "CAN");
  can.txd = "CAN1_TX";
  can.rxd = "CAN1_RX";
  can.controller = "can1";
  can.termination = {Termination::Kind::ThroughJumper, "R5", "JP1", std::nullopt};
  m.devices = {can};
  m.usb = UsbPort{{"PA12", "PA11"}, "J1"};
  return m;
}

// An STM32F103 on its HSI with a WS2812 chain on SPI1's MOSI and a USART2 console.
inline PinMap f103_hsi_ws2812() {
  PinMap m = base(McuFamily::Stm32f1, "STM32F103C8T6", std::nullopt);
  m.pins = {
      pin({"LED", "PC13", "2", "", "", {}, {}, OUT, ActiveLevel::Low, PinPull::None, PinRole::Led}),
      pin({"USART2_TX", "PA2", "12", "usart2", "TX", {}, 0, OUT}),
      pin({"USART2_RX", "PA3", "13", "usart2", "RX", {}, 0, IN}),
      pin({"PIXELS_DIN", "PA7", "17", "spi1", "MOSI", {}, 0, OUT}),
  };
  m.buses = {bus("usart2", BusKind::Uart, {{"TX", "USART2_TX"}, {"RX", "USART2_RX"}})};
  auto leds = device(DeviceKind::Ws2812, "D1", "WS2812B-2020 LED", "PIXELS");
  leds.data_pin = "PIXELS_DIN";
  leds.count = 12;
  m.devices = {leds};
  return m;
}

// The STM32 map of a fixture design, as the pin map builds it from the circuit.
inline PinMap design_map(const std::string& folder, const std::string& name) {
  const auto circuit = fixture::circuit_of(folder, name);
  for (auto& m : collect_pin_maps(CircuitView(circuit, fixture::builtin())).maps) {
    if (m.family == McuFamily::Stm32g4 || m.family == McuFamily::Stm32g0 ||
        m.family == McuFamily::Stm32f1) {
      return std::move(m);
    }
  }
  ADD_FAILURE() << name << " has no STM32";
  return {};
}
inline PinMap stm32g4_can_design() { return design_map("designs", "stm32g4-can"); }
inline PinMap stm32g4_core_design() { return design_map("cores", "stm32g4-core"); }
inline PinMap stm32f103_core_design() { return design_map("cores", "stm32f103-core"); }
inline PinMap stm32g0b1_board_design() { return design_map("designs", "stm32g0b1-board"); }

struct Board {
  std::string name;
  PinMap (*make)();
};

inline const Board BOARDS[] = {
    {"g431-full", g431_full},
    {"g431-hsi", g431_hsi},
    {"g0b1", g0b1},
    {"f103-can", f103_can},
    {"f103-hsi-ws2812", f103_hsi_ws2812},
    {"design-stm32g4-can", stm32g4_can_design},
    {"design-stm32g4-core", stm32g4_core_design},
    {"design-stm32f103-core", stm32f103_core_design},
    {"design-stm32g0b1-board", stm32g0b1_board_design},
};

}  // namespace kv_firmware::stm32_fixture
