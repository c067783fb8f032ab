// The sketch context, the buses a core drives and the source-text operations
// every Arduino writer shares.
#include <algorithm>
#include <limits>

#include "kv-firmware/arduino/arduino.hpp"
#include "kv-firmware/model.hpp"
#include "kv-firmware/pinfiles.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {

std::string_view target_name(Mcu mcu) {
  switch (mcu) {
    case Mcu::Rp2040: return "RP2040";
    case Mcu::Rp2350: return "RP2350";
    case Mcu::Esp32S3: return "ESP32-S3";
    case Mcu::Esp32C3: return "ESP32-C3";
    case Mcu::Atmega328p: return "ATmega328P";
    case Mcu::Atmega32u4: return "ATmega32U4";
    case Mcu::Attiny85: return "ATtiny85";
    case Mcu::Stm32g4: return "STM32G4";
    case Mcu::Stm32g0: return "STM32G0";
    case Mcu::Stm32f1: return "STM32F1";
    case Mcu::Ch32v003: return "CH32V003";
    case Mcu::Nrf52832: return "nRF52832";
    case Mcu::Unknown: break;
  }
  return "MCU";
}

std::string_view bus_kind_word(BusKind kind) {
  switch (kind) {
    case BusKind::Spi: return "SPI";
    case BusKind::I2c: return "I2C";
    default: return "UART";
  }
}

std::optional<EspModuleMemory> esp_module_memory(std::string_view part_number) {
  const std::string upper = kv_model::ascii_upper(part_number);
  const auto dash = upper.rfind('-');
  const std::string_view s =
      dash == std::string::npos ? std::string_view(upper) : std::string_view(upper).substr(dash + 1);
  std::size_t i = 0;
  const auto digits = [&](std::uint32_t& value) {
    const std::size_t start = i;
    std::uint64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
      if (v > std::numeric_limits<std::uint32_t>::max()) return false;
      ++i;
    }
    value = static_cast<std::uint32_t>(v);
    return i > start;
  };
  if (s.empty() || s[0] != 'N') return std::nullopt;
  ++i;
  EspModuleMemory out;
  if (!digits(out.flash_mb)) return std::nullopt;
  if (i < s.size() && s[i] == 'R') {
    ++i;
    std::uint32_t psram = 0;
    if (!digits(psram)) return std::nullopt;
    out.psram_mb = psram;
  }
  if (i < s.size() && s[i] == 'V') {
    out.v = true;
    ++i;
  }
  if (i != s.size()) return std::nullopt;
  if (out.flash_mb != 4 && out.flash_mb != 8 && out.flash_mb != 16 && out.flash_mb != 32) {
    return std::nullopt;
  }
  return out;
}

namespace {

std::string mcu_pin_of(const PinMap& map, const std::optional<std::string>& name) {
  if (!name) return "";
  const MapPin* pin = pin_named(map, *name);
  return pin != nullptr ? pin->pin_name : *name;
}

const Bus* console_uart(const PinMap& map, ArduinoCore core) {
  if (map.usb) return nullptr;
  for (const auto& b : map.buses) {
    if (b.kind != BusKind::Uart) continue;
    switch (core) {
      case ArduinoCore::Pico:
        if (b.devices.empty()) return &b;
        break;
      case ArduinoCore::Esp32:
      case ArduinoCore::Nrf52: {
        const auto n = trailing_number(b.name);
        if (!n || *n == 0) return &b;
        break;
      }
      case ArduinoCore::Avr:
        if (map.family == Mcu::Atmega32u4) return &b;
        if (const auto n = trailing_number(b.name); !n || *n == 0) return &b;
        break;
      case ArduinoCore::Attiny:
        return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<SketchContext> sketch_context(const PinMap& map, std::string_view board_name,
                                            std::string_view sketch_name, const CanBrief& brief) {
  SketchContext c;
  switch (map.family) {
    case Mcu::Rp2040: c.core = ArduinoCore::Pico; break;
    case Mcu::Rp2350: c.core = ArduinoCore::Pico; c.second_chip = true; break;
    case Mcu::Esp32S3: c.core = ArduinoCore::Esp32; break;
    case Mcu::Esp32C3: c.core = ArduinoCore::Esp32; c.second_chip = true; break;
    case Mcu::Atmega328p: c.core = ArduinoCore::Avr; break;
    case Mcu::Atmega32u4: c.core = ArduinoCore::Avr; c.second_chip = true; break;
    case Mcu::Attiny85: c.core = ArduinoCore::Attiny; break;
    case Mcu::Nrf52832: c.core = ArduinoCore::Nrf52; break;
    default: return std::nullopt;
  }
  c.mcu = map.family;
  c.pin_map = &map;
  c.board_name = std::string(board_name);
  c.sketch_name = std::string(sketch_name);
  c.can_brief = &brief;
  c.console_bus = console_uart(map, c.core);
  c.mcp2515 = mcp2515_timings(map.devices, brief);
  if (c.core == ArduinoCore::Esp32 && !c.mcp2515) {
    for (const auto& d : map.devices) {
      if (d.kind != DeviceKind::CanTransceiver || !d.txd || !d.rxd || !d.controller ||
          !d.controller->starts_with("twai")) {
        continue;
      }
      c.twai_transceiver = &d;
      c.twai_controller = *d.controller;
      c.twai_tx_pin = mcu_pin_of(map, d.txd);
      c.twai_rx_pin = mcu_pin_of(map, d.rxd);
      if (d.standby) c.twai_standby_pin = mcu_pin_of(map, d.standby);
      break;
    }
  }
  c.mcp2518fd = mcp2518fd_timings(map.devices, brief);

  const auto buses = arduino_hardware_buses(c);
  for (const auto& hb : buses) {
    if (hb.hardware) c.usable.push_back(hb.bus);
  }
  c.notes = left_alone_bus_notes(buses, c.mcu);
  if (c.mcu == Mcu::Esp32S3 && map.mpn) {
    if (const auto mem = esp_module_memory(*map.mpn)) {
      c.notes.push_back("The board settings give " + map.designator + " " +
                        std::to_string(mem->flash_mb) + " MB of flash" +
                        (mem->psram_mb ? " and " + std::to_string(*mem->psram_mb) + " MB of PSRAM"
                                       : std::string()) +
                        ", as its part number " + *map.mpn +
                        " says: change them if you fit another module.");
    }
  }
  if (c.mcu == Mcu::Atmega32u4) {
    const auto leds = leonardo_led_pins(map);
    if (map.usb && !leds.empty()) {
      c.notes.push_back(
          "The Leonardo core drives PB0 and PD5 as its RX and TX LEDs, low while USB data moves "
          "(USBCore.cpp), so " +
          join_strings_firmware(leds, " and ") +
          " on them will see those pulses: move them to other pins, or keep them to LEDs.");
    }
    if (map.crystal && map.crystal->hz == 8'000'000) {
      c.notes.push_back(
          "The board's crystal is 8 MHz, but the Leonardo runs at 16 MHz: build with "
          "`--build-property build.f_cpu=8000000L` (the README's commands do), or in the IDE pick "
          "a board for 8 MHz ATmega32U4s, such as SparkFun's Pro Micro (3.3 V, 8 MHz).");
    }
  }
  if (c.core == ArduinoCore::Nrf52) {
    const auto leds = feather_led_pins(map);
    if (!leds.empty()) {
      c.notes.push_back(
          "Adafruit's nRF52 core drives P0.17 and P0.19 low at start-up, as the Feather's LEDs, "
          "and its bootloader uses P0.17 as its status LED, so " +
          join_strings_firmware(leds, " and ") +
          " will see that before the sketch sets them up: keep them to LEDs, or move them.");
    }
  }
  return c;
}

// ---- Buses a core drives -----------------------------------------------------------

std::vector<HardwareBus> arduino_hardware_buses(const SketchContext& c) {
  std::vector<HardwareBus> out;
  std::uint32_t counts[4] = {0, 0, 0, 0};
  for (const auto& b : c.pin_map->buses) {
    const std::uint32_t index = counts[static_cast<int>(b.kind)]++;
    bool hardware = false;
    switch (c.core) {
      case ArduinoCore::Pico: hardware = true; break;
      case ArduinoCore::Esp32:
        hardware = b.kind == BusKind::Uart     ? true
                   : b.kind == BusKind::I2c    ? index + 1 <= (c.second_chip ? 1u : 2u)
                                               : index == 0;
        break;
      default: hardware = index == 0; break;
    }
    out.push_back({&b, hardware});
  }
  return out;
}

std::vector<std::string> left_alone_bus_notes(std::span<const HardwareBus> buses, Mcu mcu) {
  std::vector<std::string> out;
  for (const auto& hb : buses) {
    if (hb.hardware) continue;
    out.push_back("The sketch leaves " + kv_model::ascii_upper(hb.bus->name) +
                  " alone: it sets up one " + std::string(bus_kind_word(hb.bus->kind)) +
                  " bus on the " + std::string(target_name(mcu)) + ".");
  }
  return out;
}

const std::vector<const Bus*>& usable_buses(const SketchContext& c) { return c.usable; }

// ---- Shared queries ---------------------------------------------------------------------

const BusPin* bus_signal(const Bus& bus, std::string_view signal) {
  for (const auto& p : bus.pins) {
    if (p.signal == signal) return &p;
  }
  return nullptr;
}

const MapDevice* first_device(const PinMap& map, DeviceKind kind) {
  for (const auto& d : map.devices) {
    if (d.kind == kind) return &d;
  }
  return nullptr;
}

bool uses_mcu_pin(const PinMap& map, std::string_view a, std::string_view b) {
  return std::any_of(map.pins.begin(), map.pins.end(),
                     [&](const MapPin& p) { return p.pin_name == a || p.pin_name == b; });
}

std::string hex_byte(unsigned v) {
  constexpr char DIGITS[] = "0123456789ABCDEF";
  return {DIGITS[(v >> 4) & 0xF], DIGITS[v & 0xF]};
}

// ---- Source-text operations ------------------------------------------------------------

// The text is made safe for a comment as in every C file written here: no "??"
// that a strict C++ mode would read as a trigraph.
void write_comment(std::string& out, std::string_view indent, std::string_view text) {
  append_wrapped(out, c_comment_text(text), 100, std::string(indent) + "// ");
}

std::string bus_object_name(const SketchContext& c, const Bus& bus) {
  const auto n = trailing_number(bus.name);
  const auto& usable = usable_buses(c);
  bool first = true;
  for (const Bus* u : usable) {
    if (u == &bus || u->name == bus.name) break;
    if (u->kind == bus.kind) first = false;
  }
  const bool in_usable = std::any_of(usable.begin(), usable.end(),
                                     [&](const Bus* u) { return u->name == bus.name; });
  if (!in_usable) first = true;
  switch (c.core) {
    case ArduinoCore::Pico:
      if (bus.kind == BusKind::Spi) return n && *n >= 1 ? "SPI" + std::to_string(*n) : "SPI";
      if (bus.kind == BusKind::I2c) return n && *n >= 1 ? "Wire" + std::to_string(*n) : "Wire";
      return n ? "Serial" + std::to_string(*n + 1) : "Serial1";
    case ArduinoCore::Esp32:
      if (bus.kind == BusKind::Spi) return "SPI";
      if (bus.kind == BusKind::I2c) return first ? "Wire" : "Wire1";
      if (n && *n >= 1) return "Serial" + std::to_string(*n);
      return c.pin_map->usb ? "Serial0" : "Serial";
    case ArduinoCore::Avr:
      if (bus.kind == BusKind::Spi) return "SPI";
      if (bus.kind == BusKind::I2c) return "Wire";
      return c.mcu == Mcu::Atmega32u4 ? "Serial1" : "Serial";
    case ArduinoCore::Attiny:
      if (bus.kind == BusKind::Spi) return "SPI";
      if (bus.kind == BusKind::I2c) return "Wire";
      return "Serial";
    case ArduinoCore::Nrf52:
      if (bus.kind == BusKind::Spi) return "SPI";
      if (bus.kind == BusKind::I2c) return first ? "Wire" : "Wire1";
      return "Serial";
  }
  return "Serial";
}

std::optional<std::string> bus_object_for_name(const SketchContext& c, std::string_view name) {
  for (const Bus* b : usable_buses(c)) {
    if (b->name == name) return bus_object_name(c, *b);
  }
  return std::nullopt;
}

bool core_serial_pins_taken(const SketchContext& c) {
  if (c.core == ArduinoCore::Attiny) return uses_mcu_pin(*c.pin_map, "PB0", "PB1");
  if (c.core == ArduinoCore::Nrf52) {
    return c.console_bus == nullptr && uses_mcu_pin(*c.pin_map, "P0.06", "P0.08");
  }
  return false;
}

std::string console_port_name(const SketchContext& c) {
  if (c.console_bus != nullptr) return bus_object_name(c, *c.console_bus);
  if (core_serial_pins_taken(c)) return "console";
  return "Serial";
}

std::vector<const Bus*> other_uart_buses(const SketchContext& c, std::span<const Bus* const> buses,
                                         std::string_view console) {
  std::vector<const Bus*> out;
  for (const Bus* b : buses) {
    if (b->kind == BusKind::Uart && bus_object_name(c, *b) != console) out.push_back(b);
  }
  return out;
}

std::vector<const Bus*> extra_serial_ports(const SketchContext& c) {
  return other_uart_buses(c, usable_buses(c), console_port_name(c));
}

std::string advertised_name(std::string_view board_name) {
  std::string s = to_ascii(board_name).substr(0, 20);
  const auto space = [](char ch) { return ch == ' ' || ch == '\t'; };
  while (!s.empty() && space(s.back())) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && space(s[start])) ++start;
  s = s.substr(start);
  return s.empty() ? "Korvane board" : s;
}

std::string camel_case(std::string_view identifier) {
  std::string out;
  bool first = true;
  std::size_t start = 0;
  while (start <= identifier.size()) {
    const auto end = std::min(identifier.find('_', start), identifier.size());
    std::string piece = kv_model::ascii_lower(identifier.substr(start, end - start));
    if (!piece.empty()) {
      if (!first && piece[0] >= 'a' && piece[0] <= 'z') piece[0] = static_cast<char>(piece[0] - 32);
      out += piece;
      first = false;
    }
    start = end + 1;
  }
  return out;
}

std::uint32_t console_baud(const SketchContext& c) {
  if (c.core == ArduinoCore::Avr) {
    return c.pin_map->crystal && c.pin_map->crystal->hz == 16'000'000 ? 115200 : 38400;
  }
  if (c.core == ArduinoCore::Attiny) return 9600;
  return 115200;
}

std::uint32_t mcp2515_rate(const Mcp2515Setup& setup) {
  return setup.timings.empty() ? 500'000 : mcp2515_default_rate(setup);
}

}  // namespace kv_firmware
