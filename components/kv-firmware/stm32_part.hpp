// The STM32 parts the HAL starter knows, read from a part number, and the
// clock plan it runs them at: which oscillator feeds the PLL, the PLL's
// factors, the system clock, the APB1 divider and the flash wait states.
//
//   auto part = kv_firmware::stm32_startup_file(map);   // STM32G431, code B, 128 KB
//   auto clock = kv_firmware::plan_stm32_clocks(map, part->family);  // 170 MHz
//
// Frequencies are whole hertz; every division the solver makes is exact.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv_firmware {

struct PinMap;

// In this order; each cites its reference manual in generated comments.
enum class Stm32Family : std::uint8_t { G4 = 0, G0 = 1, F1 = 2 };

std::string_view reference_manual(Stm32Family family);

struct Stm32Part {
  std::string_view name;     // "STM32G431"
  std::string_view define;   // "STM32G431xx"
  std::string_view startup;  // "startup_stm32g431xx.s"
  std::uint32_t flash_kb = 0;
  std::uint32_t ram_kb = 0;
  char flash_code = 'B';  // upper case
  Stm32Family family = Stm32Family::G4;
  bool operator==(const Stm32Part&) const = default;
};

// The part of a text such as "STM32G431CBU6" (any case), when it is one of the
// table's parts with a flash code the table allows.
std::optional<Stm32Part> stm32_part_of(std::string_view part_number);
// The map's microcontroller, from its library id, else its part number.
std::optional<Stm32Part> stm32_startup_file(const PinMap& map);

struct ClockCrystal {
  std::string designator;
  std::uint64_t hz = 0;
  bool operator==(const ClockCrystal&) const = default;
};

struct ClockPlan {
  std::optional<ClockCrystal> crystal;  // none: the PLL runs from the HSI
  std::uint64_t sysclk_hz = 0;
  std::uint32_t pll_m = 1;  // STM32F1: 1 or 2 ahead of the PLL
  std::uint32_t pll_n = 0;  // STM32F1: PLLMUL
  std::uint32_t pll_r = 1;  // STM32F1: always 1
  std::uint32_t flash_latency = 0;
  std::uint32_t apb1_divider = 1;
  bool boost = false;
  Stm32Family family = Stm32Family::G4;
  bool operator==(const ClockPlan&) const = default;
};

// None for a crystal outside the family's range or a source no PLL setting
// divides exactly; without a crystal every family has a plan.
std::optional<ClockPlan> plan_stm32_clocks(const PinMap& map, Stm32Family family);
// The same search on a bare source, for callers without a map.
std::optional<ClockPlan> solve_stm32_clocks(Stm32Family family,
                                            std::optional<ClockCrystal> crystal, bool ws2812);

// The clock of the APB bus the peripheral sits on: SYSCLK for spi1 and usart1,
// PCLK1 for the rest.
std::uint64_t stm32_bus_clock(std::uint64_t sysclk_hz, std::uint32_t apb1_divider,
                              std::string_view peripheral);

// "the 8 MHz crystal (Y1)" or "the internal 16 MHz HSI".
std::string describe_clock_source(const ClockPlan& plan);

}  // namespace kv_firmware
