// The Arduino bring-up self-test: which of the design's checks the sketch can
// run on its core, the sketch that runs them through the stored engine
// (selftest.h, selftest.c), its port layer, and the folder with its README.
// Also the small writers the STM32 self-test shares.
//
//   auto plan = kv_firmware::arduino_selftest_plan(build_self_test_plan(map, view), *ctx);
//   auto files = kv_firmware::write_selftest_folder(map, plan, "Sensor Hub", "sensor_hub", brief);
//
// Nothing here fails: a check the sketch can't run becomes a not-checked entry
// with its reason, and a target without an Arduino core gets no folder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-firmware/arduino/arduino.hpp"
#include "kv-firmware/selftest.hpp"

namespace kv_firmware {

struct GeneratedFile;

// ---- Which checks run --------------------------------------------------------------

// "the self-test sets up one SPI bus on the ATmega328P, not SPI1".
std::string one_bus_note(const ArduinoPlan& plan, std::string_view bus_name);
// The same list, in order: each check the sketch can't run on this core is a
// NotChecked entry with its title and the reason.
std::vector<SelfTestCheck> arduino_selftest_plan(std::span<const SelfTestCheck> checks,
                                                 const ArduinoPlan& plan);
// The expression that names an ADC channel's pin for analogRead ("A0",
// "VBAT_SENSE_PIN"), or none when the core has no name for it.
std::optional<std::string> arduino_analog_pin(ArduinoCore core, bool second_chip,
                                              std::string_view pin_name, std::uint32_t channel);
// The I2S microphones the sketches read: ESP32 only, one per data line.
std::vector<const MapDevice*> i2s_microphones(const ArduinoPlan& plan);

// ---- Small writers -----------------------------------------------------------------------

struct SelfTestLed {
  enum class Kind : std::uint8_t { StatusLed, Ws2812, None };
  Kind kind = Kind::None;
  std::string name;  // the LED's pin name, or the WS2812 chain's device name
};
SelfTestLed selftest_led(const SketchContext& context);
// The ADC the STM32 self-test reads a pin through: family 0 STM32G4, 1 STM32G0, 2 STM32F1.
std::optional<std::string> selftest_adc_unit(std::uint8_t family, std::string_view adc_name);
// The verdict of a CAN loopback check in an STM32 self-test function.
void write_can_loopback_check(std::string& out, std::string_view condition);
// "i2c1_idle".
std::string idle_flag_name(std::string_view bus_name);

// ---- The sketch ------------------------------------------------------------------------------

// "i2c0Idle".
std::string bus_idle_flag(std::string_view bus_name);
// The bus's place among the usable buses of its kind; 0 when it isn't one.
std::uint8_t selftest_bus_number(const SketchContext& context, std::string_view bus_name);
void write_check_crystal(std::string& out, const SketchContext& context,
                         const check::Crystal& crystal);
// checkCrystal(), the CAN loopbacks and checkRadio(), in the order of the checks.
void write_check_functions(std::string& out, std::span<const SelfTestCheck> checks,
                           const SketchContext& context);
void write_run_checks(std::string& out, std::span<const SelfTestCheck> checks,
                      const SketchContext& context);
void write_selftest_port(std::string& out, std::span<const SelfTestCheck> checks,
                         const SketchContext& context);
std::string write_selftest_sketch(std::span<const SelfTestCheck> checks,
                                  const SketchContext& context);
// The folder's files: the sketch, board_pins.h, the engine, the drivers, README.md last.
std::optional<std::vector<GeneratedFile>> write_selftest_folder(
    const PinMap& map, std::span<const SelfTestCheck> model, std::string_view board_name,
    std::string_view sketch_name, const CanBrief& brief);

}  // namespace kv_firmware
