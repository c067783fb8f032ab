// The Arduino starter of the eight microcontrollers with an Arduino core
// (RP2040, RP2350, ESP32-S3, ESP32-C3, ATmega328P, ATmega32U4, ATtiny85,
// nRF52832): the record every writer of the sketch folders reads, the target
// table with its board names and build commands, the starter sketch and its
// README, and the source-text operations the starter and the self-test share.
//
//   auto ctx = kv_firmware::sketch_context(map, "Sensor Hub", "sensor_hub", brief);
//   if (ctx) auto files = kv_firmware::write_arduino_starter(map, "Sensor Hub", "sensor_hub", brief);
//
// Nothing here fails: a target without an Arduino core gives no context and no
// folder, and missing parts of a design only leave lines out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-firmware/can.hpp"
#include "kv-firmware/mcp2518fd.hpp"
#include "kv-firmware/pinmap.hpp"

namespace kv_firmware {

struct GeneratedFile;

enum class ArduinoCore : std::uint8_t { Pico = 0, Esp32 = 1, Avr = 2, Attiny = 3, Nrf52 = 4 };

// Read by every Arduino writer; it points into the pin map and the brief,
// which outlive it.
struct SketchContext {
  std::vector<std::string> notes;  // the board notes of the README
  std::optional<Mcp2515Setup> mcp2515;
  std::optional<Mcp2518fdSetup> mcp2518fd;
  const PinMap* pin_map = nullptr;
  std::string board_name;
  std::string sketch_name;
  const MapDevice* twai_transceiver = nullptr;  // ESP32 only, and only without an MCP2515
  std::string twai_controller, twai_tx_pin, twai_rx_pin;
  const CanBrief* can_brief = nullptr;
  std::optional<std::string> twai_standby_pin;
  const Bus* console_bus = nullptr;  // none: USB or the core's own serial port
  ArduinoCore core = ArduinoCore::Pico;
  bool second_chip = false;  // RP2350, ESP32-C3, ATmega32U4
  Mcu mcu = Mcu::Rp2040;
  std::vector<const Bus*> usable;  // the buses the core drives, worked out once
};
// The pin map's reading of the same record.
using ArduinoPlan = SketchContext;

std::optional<SketchContext> sketch_context(const PinMap& map, std::string_view board_name,
                                            std::string_view sketch_name, const CanBrief& brief);

struct EspModuleMemory {
  std::uint32_t flash_mb = 0;
  std::optional<std::uint32_t> psram_mb;
  bool v = false;  // octal flash: the part number ends in "V"
  bool operator==(const EspModuleMemory&) const = default;
};
// "ESP32-S3-WROOM-1-N16R8" gives 16 MB of flash and 8 MB of PSRAM.
std::optional<EspModuleMemory> esp_module_memory(std::string_view part_number);

// The target's name in generated texts ("ESP32-C3").
std::string_view target_name(Mcu mcu);
// "Espressif's Arduino core for the ESP32".
std::string core_name(ArduinoCore core);

// ---- Buses an Arduino core drives -----------------------------------------------

struct HardwareBus {
  const Bus* bus = nullptr;
  bool hardware = false;  // driven by one of the core's own objects
};
// Every bus of the map, in order: the Pico core drives all; the AVR, ATtiny and
// nRF52 cores the first of each kind; the ESP32 every UART, the first SPI and
// the first two I2C buses on the S3, one on the C3.
std::vector<HardwareBus> arduino_hardware_buses(const SketchContext& context);
// "The sketch leaves I2C1 alone: it sets up one I2C bus on the ESP32-C3." for each bus
// the core doesn't drive, in order.
std::vector<std::string> left_alone_bus_notes(std::span<const HardwareBus> buses, Mcu mcu);
const std::vector<const Bus*>& usable_buses(const SketchContext& context);
std::string_view bus_kind_word(BusKind kind);  // "SPI", "I2C", "UART"

// ---- Source-text operations ---------------------------------------------------------

// "// " lines behind the indent, words wrapped at 100 columns, the text through to_ascii.
void write_comment(std::string& out, std::string_view indent, std::string_view text);
// The core object that drives the bus ("Wire1", "Serial2", "SPI").
std::string bus_object_name(const SketchContext& context, const Bus& bus);
std::optional<std::string> bus_object_for_name(const SketchContext& context, std::string_view name);
// The design uses the pins of the core's own serial port, so the sketch prints nowhere.
bool core_serial_pins_taken(const SketchContext& context);
std::string console_port_name(const SketchContext& context);
// The UART buses among these whose serial object differs from the console's, in order.
std::vector<const Bus*> other_uart_buses(const SketchContext& context,
                                         std::span<const Bus* const> buses,
                                         std::string_view console);
// The usable UART buses besides the console's: the ports the sketch greets and echoes.
std::vector<const Bus*> extra_serial_ports(const SketchContext& context);
std::string advertised_name(std::string_view board_name);
// "last_BUTTON_level" gives "lastButtonLevel".
std::string camel_case(std::string_view identifier);
// The baud rate the sketches open their console at.
std::uint32_t console_baud(const SketchContext& context);
// The bit rate the starter documents and runs the MCP2515 at.
std::uint32_t mcp2515_rate(const Mcp2515Setup& setup);

// Small queries the Arduino writers share.
const BusPin* bus_signal(const Bus& bus, std::string_view signal);  // the first with that role
const MapDevice* first_device(const PinMap& map, DeviceKind kind);
bool uses_mcu_pin(const PinMap& map, std::string_view a, std::string_view b);
std::string hex_byte(unsigned value);  // two upper-case digits

// ---- Target table ----------------------------------------------------------------------

struct BoardOption {
  std::string fqbn;  // "FlashSize=16M"
  std::string ide;   // "Flash Size **16MB (128Mb)**"; empty for the FQBN form alone
};
struct ArduinoTarget {
  std::string fqbn_base;
  std::string ide_board;
  std::vector<BoardOption> options;  // in the order they are added
  std::string core_id;               // "esp32:esp32"
  std::optional<std::string> index;  // the board-manager address
  std::string fqbn() const;
  std::string board_choice() const;  // "**Arduino Uno**"
};
ArduinoTarget arduino_target(const SketchContext& context);
void write_arduino_build_section(const SketchContext& context, std::string& readme,
                                 std::string_view sketch_name, bool starter);

// ---- The starter ---------------------------------------------------------------------------

// The sentences of what the starter sketch does: the README's list and the sketch's head.
std::vector<std::string> describe_sketch(const SketchContext& context);
void write_gpio_setup(const SketchContext& context, std::string& out);
void write_bus_setup(const SketchContext& context, std::string& out, const Bus& bus);
void write_console_pins(const SketchContext& context, std::string& out);
// The seven advertising set-up statements of Bluetooth LE, each behind the indent.
void write_ble_advertising(std::string& out, std::string_view indent);
// The I2S microphones' objects and their start, read and dBFS functions (ESP32 only).
void write_i2s_microphones(const SketchContext& context, std::string& out);
// The microphones the sketches read: ESP32 only, one per data line.
std::vector<const MapDevice*> sketch_microphones(const SketchContext& context);
// writeRegister(), when some start-up step writes a register on a bus the sketch drives.
void write_register_function(const SketchContext& context, std::string& out);
// One block of setup() lines per start-up step of the pin map.
void write_startup_steps(const SketchContext& context, std::string& out);
std::string write_arduino_sketch(const SketchContext& context);
// can_config.h and the stored MCP2515 driver, canfd_config.h and the MCP2518FD's;
// paths inside the sketch folder.
std::vector<GeneratedFile> write_driver_files(const SketchContext& context,
                                              std::string_view folder);
// The WS2812 driver's header and source, or none for a core without one here.
struct Ws2812Driver {
  std::string header, source;
};
std::optional<Ws2812Driver> write_ws2812_driver(const SketchContext& context);
// Whether write_ws2812_driver gives a driver, without writing it.
bool has_ws2812_driver(const SketchContext& context);
// The folder's files: the sketch, board_pins.h, the drivers, README.md last.
std::optional<std::vector<GeneratedFile>> write_arduino_starter(const PinMap& map,
                                                                std::string_view board_name,
                                                                std::string_view sketch_name,
                                                                const CanBrief& brief);

}  // namespace kv_firmware
