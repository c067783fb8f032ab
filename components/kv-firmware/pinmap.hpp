// The pin map of one microcontroller: what every MCU pin does on this board
// (the peripheral signal it carries, the LED or button it drives or reads),
// which pins are the system's (USB, crystal, debug, strapping), the buses
// with the parts on them, the parts the starters drive, and a sentence for
// every decision the map could not make cleanly. Every pin file, starter and
// self-test reads this record.
//
//   kv_firmware::CircuitView view(circuit, library);
//   for (const auto& map : kv_firmware::build_pin_maps(view, {})) ...
//
// Building never fails: what can't be settled becomes a note, an other
// connection or an absent field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kv-firmware/model.hpp"
#include "kv-firmware/view.hpp"

namespace kv_circuit {
struct Component;
}
namespace kv_library {
struct Part;
}

namespace kv_firmware {

enum class PinRole : std::uint8_t { Led = 0, Button = 1, None = 2 };
enum class ActiveLevel : std::uint8_t { High = 0, Low = 1, None = 2 };
enum class PinPull : std::uint8_t { Up = 0, Down = 1, None = 2 };
enum class PinDirection : std::uint8_t { Input = 0, Output = 1, InputOrOutput = 2, OpenDrain = 3 };
enum class BusKind : std::uint8_t { Spi = 0, I2c = 1, Uart = 2, Other = 3 };

std::string_view direction_text(PinDirection direction);

struct PinFunction {
  std::string peripheral;
  std::string signal;
  std::string function;
  std::optional<std::uint8_t> af;
  std::optional<std::uint8_t> remap;
  bool operator==(const PinFunction&) const = default;
};

struct MapPin {
  std::string name;
  std::string pin_name;
  std::string pin_number;
  std::string net;
  std::vector<std::string> connects_to;
  std::optional<PinFunction> function;
  std::optional<std::uint32_t> gpio;
  std::optional<char> port;
  ActiveLevel active_level = ActiveLevel::None;
  PinPull pull = PinPull::None;
  PinRole role = PinRole::None;
  PinDirection direction = PinDirection::InputOrOutput;
};
using PinMapPin = MapPin;

struct BusPin {
  std::string signal;
  std::string pin;
};

struct BusDevice {
  std::string path;
  std::string designator;
  std::string label;
  std::optional<std::string> select;
  std::optional<std::uint8_t> address;
};

struct PinMap;

struct Bus {
  std::string name;
  std::vector<BusPin> pins;
  std::vector<BusDevice> devices;
  bool pullups = false;
  BusKind kind = BusKind::Spi;

  // "I2C0: SDA on I2C0_SDA, SCL on I2C0_SCL; U3 (BME280) at 0x76".
  std::string describe() const;
  // The highest SPI clock every device on the bus takes; 1 MHz when one is unknown.
  std::uint32_t min_clock(const PinMap& map) const;
  std::string clock_note(const PinMap& map) const;
};

enum class DeviceKind : std::uint8_t {
  Mcp2515 = 0,
  Mcp2518fd = 1,
  Bme280 = 2,
  Sht4x = 3,
  Oled = 4,
  Ws2812 = 5,
  I2sMicrophone = 6,
  CanTransceiver = 7,
};

// One device record; the fields a kind doesn't use stay empty.
struct MapDevice {
  DeviceKind kind = DeviceKind::Mcp2515;
  std::string path;
  std::string designator;
  std::string label;
  std::string name;
  std::string bus;                             // SPI or I2C bus name
  std::optional<std::string> select;           // CAN controllers
  std::optional<std::string> interrupt;        // CAN controllers
  std::optional<std::string> reset;            // MCP2515
  std::optional<std::uint64_t> oscillator_hz;  // CAN controllers
  std::uint8_t address = 0;                    // sensors
  std::uint64_t count = 0;                     // WS2812 chain
  std::string data_pin;                        // WS2812 chain
  std::optional<std::string> standby;          // MCP2518FD's transceiver, CAN transceiver
  std::optional<std::string> txd;              // CAN transceiver
  std::optional<std::string> rxd;              // CAN transceiver
  std::optional<std::string> controller;       // CAN transceiver: the MCU's CAN peripheral
  Termination termination;                     // CAN controllers and transceivers
  std::uint16_t width = 0;                     // OLED display
  std::uint16_t height = 0;                    // OLED display
  std::string controller_chip;                 // OLED display: "ssd1306" or "ssd1315"
  std::string bclk;                            // I2S microphone: bit clock pin
  std::string ws;                              // I2S microphone: word select pin
  bool right_slot = false;                     // I2S microphone; its data pin is `data_pin`
};
using PinMapDevice = MapDevice;

struct OtherConnection {
  std::string pin_name;
  std::string pin_number;
  std::string net;
  std::vector<std::string> connects_to;
};

struct UsbPort {
  std::vector<std::string> pins;  // D+ first
  std::optional<std::string> connector;
};

struct Crystal {
  std::string path;
  std::string designator;
  std::uint64_t hz = 0;
  bool stated = false;
};

struct QspiFlash {
  std::optional<std::uint64_t> size_bytes;
  std::string path;
  std::string designator;
  std::string part;
  std::string label;
};

// What firmware must do at start-up for one block step.
struct DriveGpio {
  std::string pin;  // the map pin's name
  bool low = false;
};
struct HeldByBoard {
  std::string pin;  // the part's pin name
  bool low = false;
};
struct RegisterWriteStep {
  std::string bus;
  std::vector<std::uint8_t> register_;
  std::optional<std::uint8_t> value;
  std::optional<std::uint8_t> set;
  std::optional<std::uint8_t> clear;
  std::uint8_t address = 0;
};
struct ByHand {};
using StepAction = std::variant<DriveGpio, HeldByBoard, RegisterWriteStep, ByHand>;

struct StartupStep {
  std::string block;
  std::string text;
  std::string cite;
  std::optional<std::string> designator;
  std::optional<std::string> label;
  StepAction action = ByHand{};
  std::optional<std::uint32_t> wait_us;
};

struct PinMap {
  McuFamily family = McuFamily::Unknown;
  std::string path;
  std::string designator;
  std::string part;
  std::string title;
  std::optional<std::string> mpn;
  std::vector<MapPin> pins;
  std::vector<Bus> buses;
  std::vector<MapDevice> devices;
  std::vector<OtherConnection> other_connections;
  std::vector<StartupStep> startup_steps;
  std::vector<std::string> notes;
  std::optional<UsbPort> usb;
  std::optional<Crystal> crystal;
  std::optional<QspiFlash> flash;
  std::optional<std::string> bootsel_button;
  std::optional<std::string> reset_button;
};

struct PinMapInput {
  std::vector<std::string> notes;  // the caller's, first in the map's notes
  const CircuitView* view = nullptr;
  const kv_circuit::Component* mcu = nullptr;
  const kv_library::Part* mcu_part = nullptr;
  McuFamily family = McuFamily::Unknown;
};

PinMap build_pin_map(PinMapInput input);

// One map per fitted component in category mcu or of a known family, in the
// circuit's component order.
std::vector<PinMap> build_pin_maps(const CircuitView& view, const std::vector<std::string>& notes);

// ---- Descriptions and queries ----------------------------------------------

std::vector<std::string> describe_bus_devices(const std::vector<BusDevice>& devices);
std::vector<std::string> describe_python_devices(const std::vector<BusDevice>& devices);
std::optional<std::string> pin_function_note(const MapPin& pin);
std::string pin_level_note(const MapPin& pin);
std::string describe_pin(const PinMap& map, const MapPin& pin);
// One sentence, no full stop, beginning with a designator or "nothing".
std::string can_termination_note(const Termination& termination);

// The LED a starter blinks: the first LED row with a STATUS, OK, HEARTBEAT,
// ACT or RUN piece in its name, else the first LED row.
const MapPin* status_led(const PinMap& map);
const MapPin* pin_named(const PinMap& map, std::string_view name);
std::vector<const MapPin*> button_pins(const std::vector<MapPin>& pins);
std::vector<const Bus*> uarts_except(const std::vector<Bus>& buses,
                                     std::optional<std::string_view> name);

// A name the writers can use as a C and Python identifier.
bool is_peripheral_identifier(std::string_view name);

}  // namespace kv_firmware
