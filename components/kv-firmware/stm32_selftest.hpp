// The STM32 bring-up self-test on the STM32Cube HAL: which checks of the
// self-test model an STM32 project runs, the engine's board side (console,
// delays, LED, buses, pins, the SD card's slow SPI by hand, ADC readings), the
// crystal and CAN loopback checks, run_checks(), main.c and the folder.
//
//   auto files = kv_firmware::write_stm32_selftest(map, plan, "CAN node", "can_node", brief);
//
// Every check keeps its number: what the project can't run is a NotChecked row
// with its reason.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-firmware/selftest.hpp"
#include "kv-firmware/stm32.hpp"

namespace kv_firmware {

// The SCK, COPI and CIPO pins of a SPI bus when each is on a GPIO (a port
// letter and a number).
std::optional<std::array<const MapPin*, 3>> spi_gpio_pins(const PinMap& map, std::string_view bus);

struct SdCardSlot {
  std::uint32_t bus = 0;  // among the project's buses of its kind
  std::array<const MapPin*, 3> pins{};
};
std::optional<SdCardSlot> sd_card_slot(const check::SdCard& card, const Stm32Plan& plan);

// The checks an STM32 project runs: the same length and order, every other
// check a NotChecked with its title and reason.
std::vector<SelfTestCheck> stm32_selftest_plan(std::span<const SelfTestCheck> checks,
                                               const Stm32Plan& plan);

void write_stm32_selftest_adc(std::span<const SelfTestCheck> checks, const Stm32Plan& plan,
                              std::string& out);
void write_stm32_spi_slow(std::span<const SelfTestCheck> checks, const Stm32Plan& plan,
                          std::string& out);
void write_stm32_selftest_port(std::span<const SelfTestCheck> checks, const Stm32Plan& plan,
                               std::string& out);
void write_bxcan_check(const Stm32Plan& plan, const SelfTestCheck& check, std::string& out);
void write_fdcan_check(const Stm32Plan& plan, const SelfTestCheck& check, std::string& out);
void write_stm32_check_functions(std::span<const SelfTestCheck> checks, const Stm32Plan& plan,
                                 std::string& out);
void write_stm32_selftest_checks(std::span<const SelfTestCheck> checks, const Stm32Plan& plan,
                                 std::string& out);
std::string write_stm32_selftest_main(std::span<const SelfTestCheck> checks,
                                      const Stm32Plan& plan);

std::optional<std::vector<GeneratedFile>> write_stm32_selftest(const PinMap& map,
                                                               std::span<const SelfTestCheck> plan,
                                                               std::string_view board_name,
                                                               std::string_view project_name,
                                                               const CanBrief& brief);

}  // namespace kv_firmware
