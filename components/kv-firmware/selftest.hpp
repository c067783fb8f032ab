// The bring-up self-test of one microcontroller: the ordered checks that a
// freshly assembled board runs to show each part on the MCU's pins is there
// and answers as the design and the library say, and the read-me sections
// every self-test folder shares. What can't be checked is a NotChecked row
// with its reason, never a guess.
//
//   auto plan = kv_firmware::build_self_test_plan(map, view);
//   for (const auto& check : plan) puts(check.describe().c_str());
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kv-firmware/pinmap.hpp"
#include "kv-library/part.hpp"

namespace kv_firmware {

namespace check {
struct Crystal {
  std::string name;
  std::uint64_t hz = 0;
};
struct BootFlashId {
  std::string designator, part;
  kv_library::Identity identity;
};
struct BusLines {
  std::string bus;
};
struct I2cDeviceId {
  std::string bus, designator, part;
  std::optional<kv_library::Identity> identity;
  std::uint8_t address = 0;
};
struct StartupWrite {
  std::string bus, designator, part;
  kv_library::Identity identity;
  std::uint8_t address = 0;
};
struct BusScan {
  std::string bus;
};
struct SpiDeviceId {
  std::string bus, chip_select, designator, part;
  kv_library::Identity identity;
};
struct SdCard {
  std::string bus, chip_select, designator, part;
};
// The controller a loopback runs on: an external chip, or the MCU's own CAN
// peripheral by its name as the pin map gives it.
enum class CanChip : std::uint8_t { Mcp2515, Mcp2518fd };
using CanLoopbackTarget = std::variant<CanChip, std::string>;
struct CanLoopback {
  std::string name, part;
  CanLoopbackTarget target;
};
struct TransceiverEcho {
  std::string designator, part, txd, rxd;
};
struct DividerReading {
  std::string pin, rail, resistors, adc_function;
  std::uint32_t adc_channel = 0;
  bool adc_supply_known = false;
  std::int32_t adc_supply_mv = 0;
  std::int32_t rail_mv = 0;
  std::uint32_t ratio = 0;  // thousandths
};
struct Sound {
  std::string designator, part, detail;
};
struct Led {
  std::string pin, led;
};
struct Ws2812Chain {
  std::string designator, data_pin;
  std::uint64_t count = 0;
};
struct Button {
  std::string pin, button;
};
struct Radio {
  std::string designator, title;
  bool wifi = false;
};
struct NotChecked {
  std::string title, reason;  // the reason: a lower-case clause
};
}  // namespace check

struct SelfTestCheck {
  std::variant<check::Crystal, check::BootFlashId, check::BusLines, check::I2cDeviceId,
               check::StartupWrite, check::BusScan, check::SpiDeviceId, check::SdCard,
               check::CanLoopback, check::TransceiverEcho, check::DividerReading, check::Sound,
               check::Led, check::Ws2812Chain, check::Button, check::Radio, check::NotChecked>
      kind;

  // The one-line title every self-test file shows the check by.
  std::string describe() const;
};

std::vector<SelfTestCheck> build_self_test_plan(const PinMap& map, const CircuitView& view);

// ---- Read-me sections -----------------------------------------------------------

// "register D0 reads 60 (cite)" or, with the SPI form, "sends 9F, then reads ...".
std::string describe_identity(const kv_library::Identity& identity, bool register_form);
void write_check_table(std::string& readme, std::span<const SelfTestCheck> plan,
                       std::string_view crystal_text);
void write_reading_the_result(std::string& readme, std::string_view console_text,
                              std::optional<std::string_view> status_indicator);
void write_startup_steps_section(std::string& readme, const PinMap& map);
void write_self_test_notes(std::string& readme, std::span<const SelfTestCheck> plan);

}  // namespace kv_firmware
