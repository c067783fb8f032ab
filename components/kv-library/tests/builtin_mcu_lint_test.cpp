// Data lint over the built-in microcontrollers, radio modules and core blocks:
// the pin names each family's firmware accepts, the run and boot pins the pin
// map looks for, the STM32F1 and CH32V003 remap options, the STM32G431 and
// STM32G0B1 alternate functions, and the ports a core block brings out. Each rule lists what breaks
// it across the whole library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/library.hpp"

namespace kv_library {
namespace {

const Library& builtin_mcu_lint_library() {
  static const Library lib = builtin_library();
  return lib;
}

using BuiltinMcuLintFaults = std::vector<std::string>;

enum class BuiltinMcuLintFamily {
  rp2040,
  rp2350,
  esp32s3,
  esp32c3,
  atmega328p,
  atmega32u4,
  attiny85,
  stm32g4,
  stm32g0,
  stm32f1,
  ch32v003,
  nrf52832,
  none
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The firmware family of a library part id, by its prefix.
BuiltinMcuLintFamily family_of(std::string_view part_id) {
  const std::string id = lower(part_id);
  if (id.size() <= 5) return BuiltinMcuLintFamily::none;
  const auto starts = [&](std::string_view p) { return id.starts_with(p); };
  if (starts("rp2040")) return BuiltinMcuLintFamily::rp2040;
  if (starts("rp2350") || starts("rp2354")) return BuiltinMcuLintFamily::rp2350;
  if (starts("esp32-s3") || starts("esp32s3")) return BuiltinMcuLintFamily::esp32s3;
  if (starts("esp32-c3") || starts("esp32c3")) return BuiltinMcuLintFamily::esp32c3;
  if (starts("atmega328p") && !starts("atmega328pb")) return BuiltinMcuLintFamily::atmega328p;
  if (starts("atmega32u4")) return BuiltinMcuLintFamily::atmega32u4;
  if (starts("attiny85") || starts("attiny45") || starts("attiny25")) return BuiltinMcuLintFamily::attiny85;
  if (starts("stm32g4")) return BuiltinMcuLintFamily::stm32g4;
  if (starts("stm32g0")) return BuiltinMcuLintFamily::stm32g0;
  if (starts("stm32f1")) return BuiltinMcuLintFamily::stm32f1;
  if (starts("ch32v003")) return BuiltinMcuLintFamily::ch32v003;
  if (starts("e73-2g4m04s1")) return BuiltinMcuLintFamily::nrf52832;
  return BuiltinMcuLintFamily::none;
}

// The number after `prefix` when the rest is one or two decimal digits.
std::optional<int> numbered(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// P, a port letter, then one or two digits: the port letter and the number.
std::optional<std::pair<char, int>> port_pin(std::string_view name) {
  if (name.size() < 3 || name[0] != 'P' || name[1] < 'A' || name[1] > 'Z') return std::nullopt;
  const auto n = numbered(name, name.substr(0, 2));
  if (!n) return std::nullopt;
  return std::pair{name[1], *n};
}

bool in_port(std::string_view name, char port, int from, int to) {
  const auto p = port_pin(name);
  return p && p->first == port && p->second >= from && p->second <= to;
}

// Whether the family's firmware takes the name (any letter case) as a GPIO.
bool family_accepts(BuiltinMcuLintFamily f, std::string_view text) {
  const std::string name = upper(text);
  const auto gpio_below = [&](int limit) {
    for (std::string_view prefix : {"GPIO", "IO"}) {
      if (auto n = numbered(name, prefix); n && *n < limit) return true;
    }
    return false;
  };
  switch (f) {
    case BuiltinMcuLintFamily::rp2040: {
      const auto n = numbered(name, "GPIO");
      return n && *n < 30;
    }
    case BuiltinMcuLintFamily::rp2350: {
      const auto n = numbered(name, "GPIO");
      return n && *n < 48;
    }
    case BuiltinMcuLintFamily::esp32s3:
    case BuiltinMcuLintFamily::esp32c3:
      return name == "TXD0" || name == "U0TXD" || name == "RXD0" || name == "U0RXD" ||
             gpio_below(f == BuiltinMcuLintFamily::esp32s3 ? 49 : 22);
    case BuiltinMcuLintFamily::atmega328p:
      return in_port(name, 'D', 0, 7) || in_port(name, 'B', 0, 5) || in_port(name, 'C', 0, 5) ||
             name == "ADC6" || name == "ADC7";
    case BuiltinMcuLintFamily::atmega32u4:
      return in_port(name, 'B', 0, 7) || in_port(name, 'C', 6, 7) || in_port(name, 'D', 0, 7) ||
             in_port(name, 'E', 6, 6) || in_port(name, 'F', 0, 1) || in_port(name, 'F', 4, 7);
    case BuiltinMcuLintFamily::attiny85:
      return in_port(name, 'B', 0, 4);
    case BuiltinMcuLintFamily::stm32g4:
    case BuiltinMcuLintFamily::stm32g0:
    case BuiltinMcuLintFamily::stm32f1: {
      const auto p = port_pin(name);
      return p && p->first <= 'K' && p->second < 16;
    }
    case BuiltinMcuLintFamily::ch32v003:
      return in_port(name, 'A', 1, 2) || in_port(name, 'C', 0, 7) || in_port(name, 'D', 0, 7);
    case BuiltinMcuLintFamily::nrf52832: {
      for (std::string_view prefix : {"P0.", "P0_"}) {
        if (auto n = numbered(name, prefix); n && *n < 32) return true;
      }
      return false;
    }
    case BuiltinMcuLintFamily::none:
      return false;
  }
  return false;
}

bool answers_any(const Part& part, std::initializer_list<std::string_view> names) {
  return std::any_of(part.pins.begin(), part.pins.end(), [&](const Pin& p) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return p.answers_to(n); });
  });
}

// One remap option: the peripheral and its (signal, pin) pairs.
struct Remap {
  std::string_view peripheral;
  std::vector<std::pair<std::string_view, std::string_view>> pins;
};

// The AFIO remap options the STM32F1 firmware routes through.
const std::vector<Remap> STM32F1_REMAPS = {
    {"usart1", {{"TX", "PA9"}, {"RX", "PA10"}, {"CK", "PA8"}, {"CTS", "PA11"}, {"RTS", "PA12"}}},
    {"usart1", {{"TX", "PB6"}, {"RX", "PB7"}, {"CK", "PA8"}, {"CTS", "PA11"}, {"RTS", "PA12"}}},
    {"usart2", {{"CTS", "PA0"}, {"RTS", "PA1"}, {"TX", "PA2"}, {"RX", "PA3"}, {"CK", "PA4"}}},
    {"usart2", {{"CTS", "PD3"}, {"RTS", "PD4"}, {"TX", "PD5"}, {"RX", "PD6"}, {"CK", "PD7"}}},
    {"usart3", {{"TX", "PB10"}, {"RX", "PB11"}, {"CK", "PB12"}, {"CTS", "PB13"}, {"RTS", "PB14"}}},
    {"usart3", {{"TX", "PC10"}, {"RX", "PC11"}, {"CK", "PC12"}, {"CTS", "PB13"}, {"RTS", "PB14"}}},
    {"usart3", {{"TX", "PD8"}, {"RX", "PD9"}, {"CK", "PD10"}, {"CTS", "PD11"}, {"RTS", "PD12"}}},
    {"spi1", {{"NSS", "PA4"}, {"SCK", "PA5"}, {"MISO", "PA6"}, {"MOSI", "PA7"}}},
    {"spi1", {{"NSS", "PA15"}, {"SCK", "PB3"}, {"MISO", "PB4"}, {"MOSI", "PB5"}}},
    {"spi2", {{"NSS", "PB12"}, {"SCK", "PB13"}, {"MISO", "PB14"}, {"MOSI", "PB15"}}},
    {"i2c1", {{"SCL", "PB6"}, {"SDA", "PB7"}, {"SMBA", "PB5"}}},
    {"i2c1", {{"SCL", "PB8"}, {"SDA", "PB9"}, {"SMBA", "PB5"}}},
    {"i2c2", {{"SCL", "PB10"}, {"SDA", "PB11"}, {"SMBA", "PB12"}}},
    {"can1", {{"RX", "PA11"}, {"TX", "PA12"}}},
    {"can1", {{"RX", "PB8"}, {"TX", "PB9"}}},
    {"can1", {{"RX", "PD0"}, {"TX", "PD1"}}},
};

// The CH32V003's AFIO remap options.
const std::vector<Remap> CH32V003_REMAPS = {
    {"usart1", {{"TX", "PD5"}, {"RX", "PD6"}, {"CK", "PD4"}, {"CTS", "PD3"}, {"RTS", "PC2"}}},
    {"usart1", {{"TX", "PD0"}, {"RX", "PD1"}, {"CK", "PD4"}, {"CTS", "PC3"}, {"RTS", "PC2"}}},
    {"usart1", {{"TX", "PD6"}, {"RX", "PD5"}, {"CK", "PD7"}, {"CTS", "PC6"}, {"RTS", "PC7"}}},
    {"usart1", {{"TX", "PC0"}, {"RX", "PC1"}, {"CK", "PC5"}, {"CTS", "PC6"}, {"RTS", "PC7"}}},
    {"i2c1", {{"SCL", "PC2"}, {"SDA", "PC1"}}},
    {"i2c1", {{"SCL", "PD1"}, {"SDA", "PD0"}}},
    {"i2c1", {{"SCL", "PC5"}, {"SDA", "PC6"}}},
    {"spi1", {{"NSS", "PC1"}, {"SCK", "PC5"}, {"MISO", "PC7"}, {"MOSI", "PC6"}}},
    {"spi1", {{"NSS", "PC0"}, {"SCK", "PC5"}, {"MISO", "PC7"}, {"MOSI", "PC6"}}},
};

// One pin's row of an STM32 alternate-function table: (peripheral, signal).
struct AfRow {
  std::string_view pin;
  std::vector<std::pair<std::string_view, std::string_view>> functions;
};

// The STM32G431/G441 alternate functions the firmware routes (AF numbers left
// to the firmware).
const std::vector<AfRow> STM32G431_AF = {
    {"PA0", {{"usart2", "CTS"}}},
    {"PA1", {{"usart2", "DE"}, {"usart2", "RTS"}}},
    {"PA2", {{"usart2", "TX"}, {"lpuart1", "TX"}}},
    {"PA3", {{"usart2", "RX"}, {"lpuart1", "RX"}}},
    {"PA4", {{"spi1", "NSS"}, {"spi3", "NSS"}, {"usart2", "CK"}}},
    {"PA5", {{"spi1", "SCK"}}},
    {"PA6", {{"spi1", "MISO"}, {"lpuart1", "CTS"}}},
    {"PA7", {{"spi1", "MOSI"}}},
    {"PA8", {{"i2c3", "SCL"}, {"i2c2", "SDA"}, {"usart1", "CK"}}},
    {"PA9", {{"i2c3", "SMBA"}, {"i2c2", "SCL"}, {"usart1", "TX"}}},
    {"PA10", {{"i2c2", "SMBA"}, {"spi2", "MISO"}, {"usart1", "RX"}}},
    {"PA11", {{"spi2", "MOSI"}, {"usart1", "CTS"}, {"fdcan1", "RX"}}},
    {"PA12", {{"usart1", "DE"}, {"usart1", "RTS"}, {"fdcan1", "TX"}}},
    {"PA13", {{"i2c1", "SCL"}, {"usart3", "CTS"}}},
    {"PA14", {{"i2c1", "SDA"}, {"usart2", "TX"}}},
    {"PA15",
     {{"i2c1", "SCL"},
      {"spi1", "NSS"},
      {"spi3", "NSS"},
      {"usart2", "RX"},
      {"uart4", "DE"},
      {"uart4", "RTS"}}},
    {"PB1", {{"lpuart1", "DE"}, {"lpuart1", "RTS"}}},
    {"PB2", {{"i2c3", "SMBA"}}},
    {"PB3", {{"spi1", "SCK"}, {"spi3", "SCK"}, {"usart2", "TX"}}},
    {"PB4", {{"spi1", "MISO"}, {"spi3", "MISO"}, {"usart2", "RX"}}},
    {"PB5",
     {{"i2c1", "SMBA"}, {"spi1", "MOSI"}, {"spi3", "MOSI"}, {"usart2", "CK"}, {"i2c3", "SDA"}}},
    {"PB6", {{"usart1", "TX"}}},
    {"PB7", {{"i2c1", "SDA"}, {"usart1", "RX"}, {"uart4", "CTS"}}},
    {"PB8", {{"i2c1", "SCL"}, {"usart3", "RX"}, {"fdcan1", "RX"}}},
    {"PB9", {{"i2c1", "SDA"}, {"usart3", "TX"}, {"fdcan1", "TX"}}},
    {"PB10", {{"usart3", "TX"}, {"lpuart1", "RX"}}},
    {"PB11", {{"usart3", "RX"}, {"lpuart1", "TX"}}},
    {"PB12",
     {{"i2c2", "SMBA"}, {"spi2", "NSS"}, {"usart3", "CK"}, {"lpuart1", "DE"}, {"lpuart1", "RTS"}}},
    {"PB13", {{"spi2", "SCK"}, {"usart3", "CTS"}, {"lpuart1", "CTS"}}},
    {"PB14", {{"spi2", "MISO"}, {"usart3", "DE"}, {"usart3", "RTS"}}},
    {"PB15", {{"spi2", "MOSI"}}},
    {"PC0", {{"lpuart1", "RX"}}},
    {"PC1", {{"lpuart1", "TX"}}},
    {"PC4", {{"i2c2", "SCL"}, {"usart1", "TX"}}},
    {"PC5", {{"usart1", "RX"}}},
    {"PC8", {{"i2c3", "SCL"}}},
    {"PC9", {{"i2c3", "SDA"}}},
    {"PC10", {{"uart4", "TX"}, {"spi3", "SCK"}, {"usart3", "TX"}}},
    {"PC11", {{"uart4", "RX"}, {"spi3", "MISO"}, {"usart3", "RX"}, {"i2c3", "SDA"}}},
    {"PC12", {{"spi3", "MOSI"}, {"usart3", "CK"}}},
    {"PD0", {{"fdcan1", "RX"}}},
    {"PD1", {{"fdcan1", "TX"}}},
    {"PD3", {{"usart2", "CTS"}}},
    {"PD4", {{"usart2", "DE"}, {"usart2", "RTS"}}},
    {"PD5", {{"usart2", "TX"}}},
    {"PD6", {{"usart2", "RX"}}},
    {"PD7", {{"usart2", "CK"}}},
    {"PD8", {{"usart3", "TX"}}},
    {"PD9", {{"usart3", "RX"}}},
    {"PD10", {{"usart3", "CK"}}},
    {"PD11", {{"usart3", "CTS"}}},
    {"PD12", {{"usart3", "DE"}, {"usart3", "RTS"}}},
    {"PD15", {{"spi2", "NSS"}}},
    {"PE0", {{"usart1", "TX"}}},
    {"PE1", {{"usart1", "RX"}}},
    {"PE15", {{"usart3", "RX"}}},
    {"PF0", {{"i2c2", "SDA"}, {"spi2", "NSS"}}},
    {"PF1", {{"spi2", "SCK"}}},
    {"PF2", {{"i2c2", "SMBA"}}},
    {"PF9", {{"spi2", "SCK"}}},
    {"PF10", {{"spi2", "SCK"}}},
};

// The STM32G0B1 alternate functions the firmware routes.
const std::vector<AfRow> STM32G0B1_AF = {
    {"PA0", {{"spi2", "SCK"}, {"usart2", "CTS"}, {"usart4", "TX"}}},
    {"PA1",
     {{"spi1", "SCK"},
      {"usart2", "CK"},
      {"usart2", "DE"},
      {"usart2", "RTS"},
      {"usart4", "RX"},
      {"i2c1", "SMBA"}}},
    {"PA2", {{"spi1", "MOSI"}, {"usart2", "TX"}, {"lpuart1", "TX"}}},
    {"PA3", {{"spi2", "MISO"}, {"usart2", "RX"}, {"lpuart1", "RX"}}},
    {"PA4", {{"spi1", "NSS"}, {"spi2", "MOSI"}, {"usart6", "TX"}, {"spi3", "NSS"}}},
    {"PA5", {{"spi1", "SCK"}, {"usart6", "RX"}, {"usart3", "TX"}}},
    {"PA6",
     {{"spi1", "MISO"},
      {"usart6", "CTS"},
      {"usart3", "CTS"},
      {"lpuart1", "CTS"},
      {"i2c2", "SDA"},
      {"i2c3", "SDA"}}},
    {"PA7",
     {{"spi1", "MOSI"},
      {"usart6", "CK"},
      {"usart6", "DE"},
      {"usart6", "RTS"},
      {"i2c2", "SCL"},
      {"i2c3", "SCL"}}},
    {"PA8", {{"spi2", "NSS"}, {"i2c2", "SMBA"}}},
    {"PA9", {{"usart1", "TX"}, {"spi2", "MISO"}, {"i2c1", "SCL"}, {"i2c2", "SCL"}}},
    {"PA10", {{"spi2", "MOSI"}, {"usart1", "RX"}, {"i2c1", "SDA"}, {"i2c2", "SDA"}}},
    {"PA11", {{"spi1", "MISO"}, {"usart1", "CTS"}, {"fdcan1", "RX"}, {"i2c2", "SCL"}}},
    {"PA12",
     {{"spi1", "MOSI"},
      {"usart1", "CK"},
      {"usart1", "DE"},
      {"usart1", "RTS"},
      {"fdcan1", "TX"},
      {"i2c2", "SDA"}}},
    {"PA13", {{"lpuart2", "RX"}}},
    {"PA14", {{"usart2", "TX"}, {"lpuart2", "TX"}}},
    {"PA15",
     {{"spi1", "NSS"},
      {"usart2", "RX"},
      {"usart4", "CK"},
      {"usart4", "DE"},
      {"usart4", "RTS"},
      {"usart3", "CK"},
      {"usart3", "DE"},
      {"usart3", "RTS"},
      {"i2c2", "SMBA"},
      {"spi3", "NSS"}}},
    {"PB0",
     {{"spi1", "NSS"}, {"fdcan2", "RX"}, {"usart3", "RX"}, {"usart5", "TX"}, {"lpuart2", "CTS"}}},
    {"PB1",
     {{"fdcan2", "TX"},
      {"usart3", "CK"},
      {"usart3", "DE"},
      {"usart3", "RTS"},
      {"lpuart1", "DE"},
      {"lpuart1", "RTS"},
      {"usart5", "RX"},
      {"lpuart2", "DE"},
      {"lpuart2", "RTS"}}},
    {"PB2", {{"spi2", "MISO"}, {"usart3", "TX"}}},
    {"PB3",
     {{"spi1", "SCK"},
      {"usart5", "TX"},
      {"usart1", "CK"},
      {"usart1", "DE"},
      {"usart1", "RTS"},
      {"i2c3", "SCL"},
      {"i2c2", "SCL"},
      {"spi3", "SCK"}}},
    {"PB4",
     {{"spi1", "MISO"},
      {"usart5", "RX"},
      {"usart1", "CTS"},
      {"i2c3", "SDA"},
      {"i2c2", "SDA"},
      {"spi3", "MISO"}}},
    {"PB5",
     {{"spi1", "MOSI"},
      {"fdcan2", "RX"},
      {"i2c1", "SMBA"},
      {"usart5", "CK"},
      {"usart5", "DE"},
      {"usart5", "RTS"},
      {"spi3", "MOSI"}}},
    {"PB6",
     {{"usart1", "TX"},
      {"fdcan2", "TX"},
      {"spi2", "MISO"},
      {"i2c1", "SCL"},
      {"usart5", "CTS"},
      {"lpuart2", "TX"}}},
    {"PB7",
     {{"usart1", "RX"}, {"spi2", "MOSI"}, {"usart4", "CTS"}, {"i2c1", "SDA"}, {"lpuart2", "RX"}}},
    {"PB8",
     {{"spi2", "SCK"}, {"fdcan1", "RX"}, {"usart3", "TX"}, {"i2c1", "SCL"}, {"usart6", "TX"}}},
    {"PB9",
     {{"fdcan1", "TX"}, {"usart3", "RX"}, {"spi2", "NSS"}, {"i2c1", "SDA"}, {"usart6", "RX"}}},
    {"PB10", {{"lpuart1", "RX"}, {"usart3", "TX"}, {"spi2", "SCK"}, {"i2c2", "SCL"}}},
    {"PB11", {{"spi2", "MOSI"}, {"lpuart1", "TX"}, {"usart3", "RX"}, {"i2c2", "SDA"}}},
    {"PB12",
     {{"spi2", "NSS"}, {"lpuart1", "DE"}, {"lpuart1", "RTS"}, {"fdcan2", "RX"}, {"i2c2", "SMBA"}}},
    {"PB13",
     {{"spi2", "SCK"}, {"lpuart1", "CTS"}, {"fdcan2", "TX"}, {"usart3", "CTS"}, {"i2c2", "SCL"}}},
    {"PB14",
     {{"spi2", "MISO"},
      {"usart3", "CK"},
      {"usart3", "DE"},
      {"usart3", "RTS"},
      {"i2c2", "SDA"},
      {"usart6", "CK"},
      {"usart6", "DE"},
      {"usart6", "RTS"}}},
    {"PB15", {{"spi2", "MOSI"}, {"usart6", "CTS"}}},
    {"PC0", {{"lpuart1", "RX"}, {"lpuart2", "TX"}, {"usart6", "TX"}, {"i2c3", "SCL"}}},
    {"PC1", {{"lpuart1", "TX"}, {"lpuart2", "RX"}, {"usart6", "RX"}, {"i2c3", "SDA"}}},
    {"PC2", {{"spi2", "MISO"}, {"fdcan2", "RX"}}},
    {"PC3", {{"spi2", "MOSI"}, {"fdcan2", "TX"}}},
    {"PC4", {{"usart3", "TX"}, {"usart1", "TX"}, {"fdcan1", "RX"}}},
    {"PC5", {{"usart3", "RX"}, {"usart1", "RX"}, {"fdcan1", "TX"}}},
    {"PC6", {{"lpuart2", "TX"}}},
    {"PC7", {{"lpuart2", "RX"}}},
    {"PC8", {{"lpuart2", "CTS"}}},
    {"PC9", {{"lpuart2", "DE"}, {"lpuart2", "RTS"}}},
    {"PC10", {{"usart3", "TX"}, {"usart4", "TX"}, {"spi3", "SCK"}}},
    {"PC11", {{"usart3", "RX"}, {"usart4", "RX"}, {"spi3", "MISO"}}},
    {"PC12", {{"usart5", "TX"}, {"spi3", "MOSI"}}},
    {"PD0", {{"spi2", "NSS"}, {"fdcan1", "RX"}}},
    {"PD1", {{"spi2", "SCK"}, {"fdcan1", "TX"}}},
    {"PD2", {{"usart3", "CK"}, {"usart3", "DE"}, {"usart3", "RTS"}, {"usart5", "RX"}}},
    {"PD3", {{"usart2", "CTS"}, {"spi2", "MISO"}, {"usart5", "TX"}}},
    {"PD4",
     {{"usart2", "CK"},
      {"usart2", "DE"},
      {"usart2", "RTS"},
      {"spi2", "MOSI"},
      {"usart5", "CK"},
      {"usart5", "DE"},
      {"usart5", "RTS"}}},
    {"PD5", {{"usart2", "TX"}, {"spi1", "MISO"}, {"usart5", "CTS"}}},
    {"PD6", {{"usart2", "RX"}, {"spi1", "MOSI"}}},
    {"PD8", {{"usart3", "TX"}, {"spi1", "SCK"}}},
    {"PD9", {{"usart3", "RX"}, {"spi1", "NSS"}}},
    {"PD11", {{"usart3", "CTS"}}},
    {"PD12", {{"usart3", "CK"}, {"usart3", "DE"}, {"usart3", "RTS"}, {"fdcan1", "RX"}}},
    {"PD13", {{"fdcan1", "TX"}}},
    {"PD14", {{"lpuart2", "CTS"}, {"fdcan2", "RX"}}},
    {"PD15", {{"lpuart2", "DE"}, {"lpuart2", "RTS"}, {"fdcan2", "TX"}}},
    {"PE7", {{"usart5", "CK"}, {"usart5", "DE"}, {"usart5", "RTS"}}},
    {"PE8", {{"usart4", "TX"}}},
    {"PE9", {{"usart4", "RX"}}},
    {"PE10", {{"usart5", "TX"}}},
    {"PE11", {{"usart5", "RX"}}},
    {"PE12", {{"spi1", "NSS"}}},
    {"PE13", {{"spi1", "SCK"}}},
    {"PE14", {{"spi1", "MISO"}}},
    {"PE15", {{"spi1", "MOSI"}}},
    {"PF2", {{"lpuart2", "TX"}, {"lpuart2", "DE"}, {"lpuart2", "RTS"}}},
    {"PF3", {{"lpuart2", "RX"}, {"usart6", "CK"}, {"usart6", "DE"}, {"usart6", "RTS"}}},
    {"PF4", {{"lpuart1", "TX"}}},
    {"PF5", {{"lpuart1", "RX"}}},
    {"PF6", {{"lpuart1", "DE"}, {"lpuart1", "RTS"}}},
    {"PF7", {{"lpuart1", "CTS"}, {"usart5", "CTS"}}},
    {"PF9", {{"usart6", "TX"}}},
    {"PF10", {{"usart6", "RX"}}},
    {"PF11", {{"usart6", "CK"}, {"usart6", "DE"}, {"usart6", "RTS"}}},
    {"PF12", {{"usart6", "CTS"}}},
};

const std::vector<AfRow>* af_table_of(std::string_view part_id) {
  const std::string id = lower(part_id);
  if (id.starts_with("stm32g431") || id.starts_with("stm32g441")) return &STM32G431_AF;
  if (id.starts_with("stm32g0b1")) return &STM32G0B1_AF;
  return nullptr;
}

// For the peripherals an alternate-function table covers, each pin carries
// exactly the functions of its row: the firmware routes nothing else.
void check_af_table(const std::string& id, const Part& part, const std::vector<AfRow>& table,
                    BuiltinMcuLintFaults& out) {
  std::set<std::string> covered;
  for (const AfRow& row : table)
    for (const auto& [peripheral, signal] : row.functions) covered.insert(std::string(peripheral));
  for (const Pin& pin : part.pins) {
    std::set<std::pair<std::string, std::string>> want, have;
    for (const AfRow& row : table) {
      if (!pin.answers_to(row.pin)) continue;
      for (const auto& [peripheral, signal] : row.functions)
        want.emplace(std::string(peripheral), std::string(signal));
    }
    for (const PinFunction& f : pin.functions)
      if (covered.contains(lower(f.peripheral))) have.emplace(lower(f.peripheral), f.signal);
    if (want != have) out.push_back(id + " " + pin.name + " functions differ from its table row");
  }
}

const std::vector<Remap>* remaps_of(std::string_view part_id) {
  const std::string id = lower(part_id);
  if (id.starts_with("stm32f103")) return &STM32F1_REMAPS;
  if (id.starts_with("ch32v003")) return &CH32V003_REMAPS;
  return nullptr;
}

// The functions of one remap table's peripherals agree with the table both
// ways: every option's pins carry the function, and no pin carries one of
// those peripherals' functions that no option gives it.
void check_remaps(const std::string& id, const Part& part, const std::vector<Remap>& table,
                  BuiltinMcuLintFaults& out) {
  for (const Remap& r : table) {
    for (const auto& [signal, pin_name] : r.pins) {
      for (const Pin& pin : part.pins) {
        if (pin.answers_to(pin_name) && !pin.has_function(r.peripheral, signal))
          out.push_back(id + " " + std::string(pin_name) + " lacks " + std::string(r.peripheral) +
                        "." + std::string(signal));
      }
    }
  }
  for (const Pin& pin : part.pins) {
    for (const PinFunction& f : pin.functions) {
      bool covered_peripheral = false, listed = false;
      for (const Remap& r : table) {
        if (lower(r.peripheral) != lower(f.peripheral)) continue;
        covered_peripheral = true;
        for (const auto& [signal, pin_name] : r.pins)
          listed = listed || (signal == f.signal && pin.answers_to(pin_name));
      }
      if (covered_peripheral && !listed)
        out.push_back(id + " " + pin.name + " has " + f.fmt() + " that no remap option gives");
    }
  }
}

const Part* block_mcu(const Library& lib, const Block& b, std::string* part_id) {
  for (const BlockPart& bp : b.parts) {
    if (!bp.part || family_of(*bp.part) == BuiltinMcuLintFamily::none) continue;
    const LibraryPart* p = lib.part(*bp.part);
    if (p == nullptr) continue;
    *part_id = bp.id;
    return &p->part;
  }
  return nullptr;
}

struct BuiltinMcuLintRule {
  std::string_view name;
  std::function<void(const Library&, BuiltinMcuLintFaults&)> run;
};

const BuiltinMcuLintRule BUILTIN_MCU_LINT_RULES[] = {
    {"pin-muxed functions sit on pins the family's firmware can name",
     [](const Library& lib, BuiltinMcuLintFaults& out) {
       for (const auto& [id, lp] : lib.parts) {
         const Part& part = lp->part;
         const BuiltinMcuLintFamily f = family_of(id);
         if (f == BuiltinMcuLintFamily::none) continue;
         for (const Pin& pin : part.pins) {
           const bool muxed =
               std::any_of(pin.functions.begin(), pin.functions.end(), [&](const PinFunction& fn) {
                 return std::any_of(part.interfaces.begin(), part.interfaces.end(),
                                    [&](const PartInterface& i) {
                                      return i.peripheral && *i.peripheral == fn.peripheral;
                                    });
               });
           if (!muxed) continue;
           bool named = family_accepts(f, pin.name);
           for (const std::string& a : pin.aliases) named = named || family_accepts(f, a);
           if (!named) out.push_back(id + " " + pin.name);
         }
       }
     }},
    {"run and boot pins by the names the pin map looks for",
     [](const Library& lib, BuiltinMcuLintFaults& out) {
       for (const auto& [id, lp] : lib.parts) {
         const Part& part = lp->part;
         const BuiltinMcuLintFamily f = family_of(id);
         if (f == BuiltinMcuLintFamily::none) continue;
         if (!answers_any(part, {"RUN", "NRST", "RESET", "EN", "CHIP_PU"}))
           out.push_back(id + " run pin");
         if ((f == BuiltinMcuLintFamily::rp2040 || f == BuiltinMcuLintFamily::rp2350) && !answers_any(part, {"QSPI_SS"}))
           out.push_back(id + " QSPI_SS");
         if ((f == BuiltinMcuLintFamily::stm32g4 || f == BuiltinMcuLintFamily::stm32g0 || f == BuiltinMcuLintFamily::stm32f1) &&
             !answers_any(part, {"BOOT0"}))
           out.push_back(id + " BOOT0");
         if (f == BuiltinMcuLintFamily::esp32c3 && !(answers_any(part, {"IO2"}) && answers_any(part, {"IO8"})))
           out.push_back(id + " IO2 and IO8");
       }
     }},
    {"STM32F1 and CH32V003 functions follow the remap options",
     [](const Library& lib, BuiltinMcuLintFaults& out) {
       for (const auto& [id, lp] : lib.parts) {
         if (const auto* table = remaps_of(id)) check_remaps(id, lp->part, *table, out);
       }
     }},
    {"STM32G431 and STM32G0B1 functions equal their alternate-function rows",
     [](const Library& lib, BuiltinMcuLintFaults& out) {
       for (const auto& [id, lp] : lib.parts) {
         if (const auto* table = af_table_of(id)) check_af_table(id, lp->part, *table, out);
       }
     }},
    {"radio modules: category module, programmed over SWD or USB",
     [](const Library& lib, BuiltinMcuLintFaults& out) {
       for (const auto& [id, lp] : lib.parts) {
         const BuiltinMcuLintFamily f = family_of(id);
         if (f != BuiltinMcuLintFamily::esp32s3 && f != BuiltinMcuLintFamily::esp32c3 && f != BuiltinMcuLintFamily::nrf52832) continue;
         const Part& part = lp->part;
         const bool programmable = std::any_of(part.interfaces.begin(), part.interfaces.end(),
                                               [](const PartInterface& i) {
                                                 return (i.type == "swd" && i.role == "target") ||
                                                        (i.type == "usb2" && i.role == "device");
                                               });
         if (part.category != Category::module || !programmable) out.push_back(id);
       }
     }},
    {"core blocks bring out every pin-muxed, SWD and USB interface of their chip",
     [](const Library& lib, BuiltinMcuLintFaults& out) {
       for (const auto& [id, lb] : lib.blocks) {
         const Block& b = lb.block;
         std::string part_id;
         const Part* mcu = block_mcu(lib, b, &part_id);
         if (mcu == nullptr) continue;
         for (const PartInterface& i : mcu->interfaces) {
           const bool wanted = i.peripheral || i.type == "swd" || i.type == "usb2";
           if (!wanted) continue;
           const bool exported = std::any_of(b.ports.begin(), b.ports.end(), [&](const Port& p) {
             if (p.exports) return *p.exports == part_id + "." + i.id;
             // A port wired signal by signal (USB through its series resistors).
             return !i.peripheral && p.interface == i.type && !p.signals.empty();
           });
           if (!exported) out.push_back(id + " " + i.id);
         }
       }
     }},
};

TEST(BuiltinMcuLint, EveryRuleHolds) {
  for (const BuiltinMcuLintRule& rule : BUILTIN_MCU_LINT_RULES) {
    BuiltinMcuLintFaults faults;
    rule.run(builtin_mcu_lint_library(), faults);
    for (const std::string& f : faults) ADD_FAILURE() << rule.name << ": " << f;
  }
}

// The family rules themselves, on the names the firmware takes and refuses.
TEST(BuiltinMcuLint, FamilyNamesAsTheFirmwareTakesThem) {
  struct Case {
    std::string_view part;
    std::string_view name;
    bool accepted;
  };
  const Case cases[] = {
      {"rp2040", "GPIO29", true},          {"rp2040", "GPIO30", false},
      {"rp2040", "gpio7", true},           {"rp2350a", "GPIO47", true},
      {"esp32-s3-wroom-1", "IO48", true},  {"esp32-s3-wroom-1", "IO49", false},
      {"esp32-s3-wroom-1", "U0TXD", true}, {"esp32-c3-mini-1", "IO21", true},
      {"esp32-c3-mini-1", "IO22", false},  {"atmega328p-au", "ADC7", true},
      {"atmega328p-au", "PB6", false},     {"atmega32u4-au", "PE2", false},
      {"atmega32u4-au", "PF4", true},      {"atmega32u4-au", "PF2", false},
      {"attiny85-20su", "PB5", false},     {"stm32f103c8t6", "PC13", true},
      {"stm32f103c8t6", "PA16", false},    {"ch32v003f4p6", "PA0", false},
      {"ch32v003f4p6", "PD7", true},       {"e73-2g4m04s1b", "P0.05", true},
      {"e73-2g4m04s1b", "P1.05", false},   {"atmega328pb", "PB0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(family_accepts(family_of(c.part), c.name), c.accepted) << c.part << " " << c.name;
  }
}

// The alternate-function rule on a pin of the STM32G431's table (PA9: i2c3
// SMBA, i2c2 SCL, usart1 TX), before any such part is in the library.
TEST(BuiltinMcuLint, AlternateFunctionRowsNoMoreNoFewer) {
  const auto part_with = [](std::vector<PinFunction> functions) {
    Part part;
    Pin pin = Pin::make("31", "PA9", ElectricalType::bidirectional);
    pin.functions = std::move(functions);
    part.pins.push_back(pin);
    return part;
  };
  const PinFunction row[] = {{"i2c3", "SMBA"}, {"i2c2", "SCL"}, {"usart1", "TX"}};
  const struct {
    std::vector<PinFunction> functions;
    bool fault;
  } cases[] = {
      {{row[0], row[1], row[2]}, false},
      {{row[0], row[1], row[2], {"adc1", "IN10"}}, false},  // not a table peripheral
      {{row[2]}, true},                                     // fewer
      {{row[0], row[1], row[2], {"i2c1", "SCL"}}, true},    // more
  };
  for (const auto& c : cases) {
    BuiltinMcuLintFaults faults;
    check_af_table("stm32g431cbu6", part_with(c.functions), STM32G431_AF, faults);
    EXPECT_EQ(!faults.empty(), c.fault) << c.functions.size();
  }
}

// The built-in STM32G4 and STM32G0 parts hold their rows exactly, and the rule
// sees one function dropped from a pin (PA9's USART1 TX) or one added to a pin
// whose row lacks it (PC13).
TEST(BuiltinMcuLint, LibraryStm32PartsHoldTheirRowsExactly) {
  const struct {
    std::string_view id;
    const std::vector<AfRow>* table;
  } parts[] = {{"stm32g431cbu6", &STM32G431_AF}, {"stm32g0b1cbt6", &STM32G0B1_AF}};
  for (const auto& p : parts) {
    SCOPED_TRACE(std::string(p.id));
    const LibraryPart* lp = builtin_mcu_lint_library().part(p.id);
    ASSERT_NE(lp, nullptr);
    BuiltinMcuLintFaults faults;
    check_af_table(std::string(p.id), lp->part, *p.table, faults);
    EXPECT_TRUE(faults.empty()) << faults.front();

    Part fewer = lp->part, more = lp->part;
    for (Pin& pin : fewer.pins) {
      if (pin.name != "PA9") continue;
      std::erase_if(pin.functions, [](const PinFunction& f) {
        return f.peripheral == "usart1" && f.signal == "TX";
      });
    }
    for (Pin& pin : more.pins)
      if (pin.name == "PC13") pin.functions.push_back({"i2c1", "SCL"});
    for (const Part* broken : {&fewer, &more}) {
      BuiltinMcuLintFaults found;
      check_af_table(std::string(p.id), *broken, *p.table, found);
      EXPECT_EQ(found.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace kv_library
