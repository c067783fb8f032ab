// A hand-made CH32V003 board and a self-test model with every kind of check,
// shared by the self-test's tables and its compile check.
#pragma once

#include <string>
#include <vector>

#include "kv-firmware/pinmap.hpp"
#include "kv-firmware/selftest.hpp"

namespace kv_firmware::ch32_fixture {

using namespace check;

inline MapPin gpio(std::string name, std::uint32_t n, ActiveLevel level = ActiveLevel::None) {
  MapPin p;
  p.name = std::move(name);
  p.pin_name = "PC" + std::to_string(n % 16);
  p.pin_number = "1";
  p.gpio = n;
  p.active_level = level;
  return p;
}

inline MapPin routed(std::string name, std::uint32_t n, std::string peripheral, std::string signal) {
  MapPin p = gpio(std::move(name), n);
  p.function = PinFunction{std::move(peripheral), signal, signal, std::nullopt, 0};
  return p;
}

// A CH32V003 with an I2C bus, a SPI bus with an MCP2515, a console with RX, a LED
// and a button; `rx` false leaves the console transmit-only.
inline PinMap board(bool rx = true) {
  PinMap m;
  m.family = McuFamily::Ch32v003;
  m.designator = "U1";
  m.part = "ch32v003f4p6";
  m.title = "CH32V003F4P6";
  m.pins = {routed("SDA", 33, "i2c1", "SDA"),     routed("SCL", 34, "i2c1", "SCL"),
            routed("SCK", 37, "spi1", "SCK"),     routed("COPI", 38, "spi1", "COPI"),
            routed("CIPO", 39, "spi1", "CIPO"),   gpio("CAN_CS", 36, ActiveLevel::Low),
            routed("TX", 53, "usart1", "TX"),     routed("RX", 54, "usart1", "RX"),
            gpio("STATUS_LED", 32, ActiveLevel::Low), gpio("BTN", 50, ActiveLevel::High),
            gpio("VSENSE", 2),                    gpio("CAN_TXD", 3),
            gpio("CAN_RXD", 4)};
  m.pins[8].role = PinRole::Led;
  m.pins[9].role = PinRole::Button;
  m.buses.push_back({"i2c1", {{"SDA", "SDA"}, {"SCL", "SCL"}}, {}, true, BusKind::I2c});
  m.buses.push_back(
      {"spi1", {{"SCK", "SCK"}, {"COPI", "COPI"}, {"CIPO", "CIPO"}, {"CS", "CAN_CS"}}, {}, false,
       BusKind::Spi});
  m.buses.push_back({"usart1", {{"TX", "TX"}}, {}, false, BusKind::Uart});
  if (rx) m.buses.back().pins.push_back({"RX", "RX"});
  MapDevice can;
  can.kind = DeviceKind::Mcp2515;
  can.designator = "U3";
  can.label = "MCP2515";
  can.bus = "spi1";
  can.name = "CAN";
  can.select = "CAN_CS";
  m.devices.push_back(can);
  return m;
}

inline kv_library::Identity id(std::vector<std::uint8_t> write, std::vector<std::uint8_t> expect,
                        std::vector<std::uint8_t> mask = {}) {
  kv_library::Identity i;
  i.write = std::move(write);
  i.expect = std::move(expect);
  i.mask = std::move(mask);
  i.cite = "data sheet";
  return i;
}

inline DividerReading rail(std::string pin, std::string adc, bool supply) {
  DividerReading r;
  r.pin = std::move(pin);
  r.rail = "+5V";
  r.resistors = "R1/R2";
  r.adc_function = std::move(adc);
  r.adc_channel = 2;
  r.adc_supply_known = supply;
  r.adc_supply_mv = 3300;
  r.rail_mv = 5000;
  r.ratio = 2000;
  return r;
}

// Every kind of check, in the order a self-test model gives them.
inline std::vector<SelfTestCheck> every_check() {
  SpiDeviceId spi{"spi1", "CAN_CS", "U7", "W25Q", id({0x9F}, {0xEF, 0x40})};
  spi.identity.reset_us = 30;
  return {
      {check::Crystal{"Y1", 8'000'000}},
      {BootFlashId{"U9", "W25Q16", id({0x9F}, {0xEF})}},
      {BusLines{"i2c1"}},
      {I2cDeviceId{"i2c1", "U4", "BME280", id({0xD0}, {0x60}), 0x76}},
      {I2cDeviceId{"i2c1", "DS1", "OLED", std::nullopt, 0x08}},
      {check::StartupWrite{"i2c1", "U5", "IMU", id({}, {0x20}, {0xF0}), 0x68}},
      {BusScan{"i2c1"}},
      {BusScan{"i2c2"}},
      {spi},
      {check::SdCard{"spi1", "CAN_CS", "J5", "microSD"}},
      {CanLoopback{"U3", "MCP2515", CanChip::Mcp2515}},
      {CanLoopback{"U8", "MCP2518FD", CanChip::Mcp2518fd}},
      {CanLoopback{"U1", "fdcan1", std::string("fdcan1")}},
      {TransceiverEcho{"U6", "TJA1051", "CAN_TXD", "CAN_RXD"}},
      {TransceiverEcho{"U6", "TJA1051", "CAN_TXD", "NOWHERE"}},
      {rail("VSENSE", "ADC1", true)},
      {rail("VSENSE", "ad", true)},
      {rail("VSENSE", "adc", false)},
      {Sound{"MK1", "ICS-43434", "I2S"}},
      {Led{"STATUS_LED", "D1"}},
      {Ws2812Chain{"D2", "PIX", 8}},
      {check::Button{"BTN", "SW1"}},
      {Radio{"U1", "BLE", false}},
      {NotChecked{"Given \"as is\"", "the model says so"}},
  };
}

}  // namespace kv_firmware::ch32_fixture
