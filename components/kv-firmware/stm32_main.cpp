// The C writers of the STM32 starter's main.c: the clock set-up and the GPIO
// set-up, in STM32CubeMX's shapes (four spaces a level, zeroed HAL init
// structures, every HAL status checked).
#include <algorithm>

#include "kv-firmware/model.hpp"
#include "kv-firmware/pico.hpp"
#include "kv-firmware/pinfiles.hpp"
#include "kv-firmware/stm32.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {
namespace {

using kv_model::ascii_upper;

constexpr std::uint64_t MHZ = 1'000'000;

std::string s(std::string_view v) { return std::string(v); }

std::string failure_line(bool fallible) {
  return fallible ? "        return false;\n" : "        Error_Handler();\n";
}

void open_function(std::string& out, std::string_view comment_text, std::string_view name,
                   bool fallible) {
  out += "\n";
  pico_comment(out, "", comment_text);
  out += "static " + s(fallible ? "bool" : "void") + " " + s(name) + "(void) {\n";
}

void check(std::string& out, std::string_view call, bool fallible) {
  out += "    if (" + s(call) + " != HAL_OK) {\n" + failure_line(fallible) + "    }\n";
}

std::vector<std::string> upper_names(std::span<const Bus* const> buses) {
  std::vector<std::string> out;
  for (const Bus* b : buses) out.push_back(ascii_upper(b->name));
  return out;
}

std::string pull_macro(PinPull pull) {
  switch (pull) {
    case PinPull::Up:
      return "GPIO_PULLUP";
    case PinPull::Down:
      return "GPIO_PULLDOWN";
    case PinPull::None:
      break;
  }
  return "GPIO_NOPULL";
}

const MapPin* pin_labelled(const PinMap& map, std::string_view label) {
  for (const auto& p : map.pins) {
    if (p.name == label) return &p;
  }
  return nullptr;
}

// The remap code of a pin that has a peripheral and a remap.
std::optional<std::uint8_t> pin_remap(const PinMap& map, std::string_view label) {
  const MapPin* p = pin_labelled(map, label);
  if (p == nullptr || !p->function || p->function->peripheral.empty()) return std::nullopt;
  return p->function->remap;
}

void field(std::string& out, std::string_view name, std::string_view value) {
  out += "    GPIO_InitStruct." + s(name) + " = " + s(value) + ";\n";
}

}  // namespace

// ---- Clocks ---------------------------------------------------------------------

void write_stm32g_clock_function(const Stm32Plan& plan, std::string& out, const ClockPlan& clock,
                                 std::string_view name, bool fallible) {
  const bool g4 = plan.family == Stm32Family::G4;
  const std::string manual(reference_manual(plan.family));
  const auto [hsi_i2c, pclk_i2c] = split_i2c_by_clock(plan.family, plan.buses);
  const bool can = plan.can.has_value();
  const bool usb = plan.usb;

  std::string wait;
  if (clock.boost) {
    wait = ", which takes the regulator's range 1 boost mode and 4 flash wait states (RM0440, "
           "dynamic voltage scaling, and Table 9)";
  } else if (!g4 && clock.flash_latency != 0) {
    wait = ", which takes " + std::to_string(clock.flash_latency) + " flash wait state" +
           (clock.flash_latency == 1 ? "" : "s") + " (RM0444, flash read access latency)";
  }
  std::string notes;
  if (can) {
    notes += " " + plan.can->instance + " runs from " +
             (clock.crystal ? "the crystal" : "PCLK1") + ", so its bit timing is exact.";
  }
  if (!hsi_i2c.empty()) {
    notes += " " + (pclk_i2c.empty() ? std::string("I2C") : join_with_and_firmware(upper_names(hsi_i2c))) +
             " runs from the HSI's 16 MHz, for which " + manual + " gives the timing.";
  }
  if (!pclk_i2c.empty()) {
    notes += " " + join_with_and_firmware(upper_names(pclk_i2c)) +
             " runs from PCLK, which it can't change, with its timing scaled to match.";
  }
  if (usb) {
    notes += " USB runs from the internal 48 MHz HSI48, which the clock recovery system (CRS) "
             "trims to the host's start-of-frame packets, one a millisecond, so it needs no "
             "crystal of its own (" + manual + ", CRS).";
  }
  const std::uint64_t source = clock.crystal ? clock.crystal->hz : 16 * MHZ;
  open_function(out,
                "The system clock: " + std::to_string(clock.sysclk_hz / MHZ) + " MHz from " +
                    describe_clock_source(clock) + " through the PLL (" + format_hz(source) +
                    " / M " + std::to_string(clock.pll_m) + " x N " + std::to_string(clock.pll_n) +
                    " / R " + std::to_string(clock.pll_r) + ")" + wait +
                    "; the buses run at the same speed." + notes,
                name, fallible);

  const bool periph = can || !hsi_i2c.empty() || usb;
  out += "    RCC_OscInitTypeDef osc = {0};\n    RCC_ClkInitTypeDef clk = {0};\n";
  if (periph) out += "    RCC_PeriphCLKInitTypeDef periph = {0};\n";
  out += "\n    HAL_PWREx_ControlVoltageScaling(" +
         s(clock.boost ? "PWR_REGULATOR_VOLTAGE_SCALE1_BOOST" : "PWR_REGULATOR_VOLTAGE_SCALE1") +
         ");\n";
  const std::string hsi48 = usb ? " | RCC_OSCILLATORTYPE_HSI48" : "";
  if (clock.crystal) {
    out += "    osc.OscillatorType = RCC_OSCILLATORTYPE_HSE | RCC_OSCILLATORTYPE_HSI" + hsi48 +
           ";\n    osc.HSEState = RCC_HSE_ON;\n";
  } else {
    out += "    osc.OscillatorType = RCC_OSCILLATORTYPE_HSI" + hsi48 + ";\n";
  }
  out += "    osc.HSIState = RCC_HSI_ON;\n    osc.HSICalibrationValue = RCC_HSICALIBRATION_DEFAULT;\n";
  if (!g4) out += "    osc.HSIDiv = RCC_HSI_DIV1;\n";
  if (usb) out += "    osc.HSI48State = RCC_HSI48_ON;\n";
  out += "    osc.PLL.PLLState = RCC_PLL_ON;\n";
  out += "    osc.PLL.PLLSource = " + s(clock.crystal ? "RCC_PLLSOURCE_HSE" : "RCC_PLLSOURCE_HSI") +
         ";\n";
  out += "    osc.PLL.PLLM = RCC_PLLM_DIV" + std::to_string(clock.pll_m) + ";\n";
  out += "    osc.PLL.PLLN = " + std::to_string(clock.pll_n) + ";\n";
  out += "    osc.PLL.PLLP = RCC_PLLP_DIV2;\n    osc.PLL.PLLQ = RCC_PLLQ_DIV2;\n";
  out += "    osc.PLL.PLLR = RCC_PLLR_DIV" + std::to_string(clock.pll_r) + ";\n";
  check(out, "HAL_RCC_OscConfig(&osc)", fallible);
  out += "\n";
  out += g4 ? "    clk.ClockType = RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | "
              "RCC_CLOCKTYPE_PCLK2;\n"
            : "    clk.ClockType = RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1;\n";
  out += "    clk.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;\n    clk.AHBCLKDivider = RCC_SYSCLK_DIV1;\n";
  out += "    clk.APB1CLKDivider = RCC_HCLK_DIV1;\n";
  if (g4) out += "    clk.APB2CLKDivider = RCC_HCLK_DIV1;\n";
  check(out, "HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_" + std::to_string(clock.flash_latency) + ")",
        fallible);
  if (periph) {
    std::vector<std::string> selection;
    if (can) selection.emplace_back("RCC_PERIPHCLK_FDCAN");
    for (const Bus* b : hsi_i2c) selection.push_back("RCC_PERIPHCLK_" + ascii_upper(b->name));
    if (usb) selection.emplace_back("RCC_PERIPHCLK_USB");
    out += "\n    periph.PeriphClockSelection = " + join_strings_firmware(selection, " | ") + ";\n";
    if (can) {
      out += "    periph.FdcanClockSelection = " +
             s(clock.crystal ? "RCC_FDCANCLKSOURCE_HSE" : "RCC_FDCANCLKSOURCE_PCLK1") + ";\n";
    }
    for (const Bus* b : hsi_i2c) {
      const std::string n = std::to_string(trailing_number(b->name).value_or(1));
      out += "    periph.I2c" + n + "ClockSelection = RCC_I2C" + n + "CLKSOURCE_HSI;\n";
    }
    if (usb) out += "    periph.UsbClockSelection = RCC_USBCLKSOURCE_HSI48;\n";
    check(out, "HAL_RCCEx_PeriphCLKConfig(&periph)", fallible);
  }
  if (usb) {
    out += "\n    // The CRS trims the HSI48 to USB's start-of-frame packets, 1 kHz from the host.\n";
    out += "    RCC_CRSInitTypeDef crs = {0};\n    __HAL_RCC_CRS_CLK_ENABLE();\n";
    out += "    crs.Prescaler = RCC_CRS_SYNC_DIV1;\n";
    out += "    crs.Source = RCC_CRS_SYNC_SOURCE_USB;\n";
    out += "    crs.Polarity = RCC_CRS_SYNC_POLARITY_RISING;\n";
    out += "    crs.ReloadValue = __HAL_RCC_CRS_RELOADVALUE_CALCULATE(48000000, 1000);\n";
    out += "    crs.ErrorLimitValue = RCC_CRS_ERRORLIMIT_DEFAULT;\n";
    out += "    crs.HSI48CalibrationValue = RCC_CRS_HSI48CALIBRATION_DEFAULT;\n";
    out += "    HAL_RCCEx_CRSConfig(&crs);\n";
  }
  if (fallible) out += "    return true;\n";
  out += "}\n";
}

void write_stm32f1_clock_function(bool usb, std::string& out, const ClockPlan& clock,
                                  std::string_view name, bool fallible) {
  std::string_view usb_source;
  if (usb && clock.crystal) {
    if (clock.sysclk_hz == 72 * MHZ) usb_source = "RCC_USBCLKSOURCE_PLL_DIV1_5";
    if (clock.sysclk_hz == 48 * MHZ) usb_source = "RCC_USBCLKSOURCE_PLL";
  }
  const bool usb_clocked = !usb_source.empty();
  const std::string input = clock.crystal ? format_hz(clock.crystal->hz) +
                                                (clock.pll_m == 2 ? " / 2" : "")
                                          : format_number(8) + " MHz / 2";
  std::string text = "The system clock: " + std::to_string(clock.sysclk_hz / MHZ) + " MHz from " +
                     describe_clock_source(clock) + " through the PLL (" + input + " x " +
                     std::to_string(clock.pll_n) + "), which takes " +
                     std::to_string(clock.flash_latency) + " flash wait state" +
                     (clock.flash_latency == 1 ? "" : "s") + " (RM0008, flash access control); ";
  if (clock.apb1_divider == 1) {
    text += "the buses run at the same speed.";
  } else {
    const std::uint64_t pclk1 = clock.sysclk_hz / clock.apb1_divider;
    text += "APB1 (PCLK1: USART2 and USART3, SPI2, I2C, CAN) runs at half that, " + format_hz(pclk1) +
            ", " + (pclk1 == 36 * MHZ ? "its most" : "within its 36 MHz") +
            ", and APB2 (USART1, SPI1) at the full speed.";
  }
  if (usb_clocked) {
    text += std::string(" USB runs from the PLL") +
            (clock.sysclk_hz == 72 * MHZ ? " divided by 1.5" : "") + ": 48 MHz.";
  }
  open_function(out, text, name, fallible);
  out += "    RCC_OscInitTypeDef osc = {0};\n    RCC_ClkInitTypeDef clk = {0};\n";
  if (usb_clocked) out += "    RCC_PeriphCLKInitTypeDef periph = {0};\n";
  out += "\n";
  if (clock.crystal) {
    out += "    osc.OscillatorType = RCC_OSCILLATORTYPE_HSE;\n    osc.HSEState = RCC_HSE_ON;\n";
    out += "    osc.HSEPredivValue = RCC_HSE_PREDIV_DIV" + std::to_string(clock.pll_m) + ";\n";
  } else {
    out += "    osc.OscillatorType = RCC_OSCILLATORTYPE_HSI;\n";
  }
  out += "    osc.HSIState = RCC_HSI_ON;\n    osc.HSICalibrationValue = RCC_HSICALIBRATION_DEFAULT;\n";
  out += "    osc.PLL.PLLState = RCC_PLL_ON;\n";
  out += "    osc.PLL.PLLSource = " +
         s(clock.crystal ? "RCC_PLLSOURCE_HSE" : "RCC_PLLSOURCE_HSI_DIV2") + ";\n";
  out += "    osc.PLL.PLLMUL = RCC_PLL_MUL" + std::to_string(clock.pll_n) + ";\n";
  check(out, "HAL_RCC_OscConfig(&osc)", fallible);
  out += "\n";
  out += "    clk.ClockType = RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | "
         "RCC_CLOCKTYPE_PCLK2;\n";
  out += "    clk.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;\n    clk.AHBCLKDivider = RCC_SYSCLK_DIV1;\n";
  out += "    clk.APB1CLKDivider = RCC_HCLK_DIV" + std::to_string(clock.apb1_divider) + ";\n";
  out += "    clk.APB2CLKDivider = RCC_HCLK_DIV1;\n";
  check(out, "HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_" + std::to_string(clock.flash_latency) + ")",
        fallible);
  if (usb_clocked) {
    out += "\n    periph.PeriphClockSelection = RCC_PERIPHCLK_USB;\n";
    out += "    periph.UsbClockSelection = " + s(usb_source) + ";\n";
    check(out, "HAL_RCCEx_PeriphCLKConfig(&periph)", fallible);
  }
  if (fallible) out += "    return true;\n";
  out += "}\n";
}

void write_stm32_clock_config(const Stm32Plan& plan, std::string& out) {
  const bool fallible = plan.clock.crystal.has_value() && plan.selftest;
  const std::string_view name = fallible ? "SystemClock_Crystal" : "SystemClock_Config";
  auto write = [&](const ClockPlan& clock, std::string_view n, bool f) {
    if (plan.family == Stm32Family::F1) {
      write_stm32f1_clock_function(plan.usb, out, clock, n, f);
    } else {
      write_stm32g_clock_function(plan, out, clock, n, f);
    }
  };
  write(plan.clock, name, fallible);
  if (!fallible) return;
  PinMap internal = *plan.pin_map;
  internal.crystal.reset();
  // Without a crystal every family has a plan.
  if (auto clock = plan_stm32_clocks(internal, plan.family)) {
    write(*clock, "SystemClock_Internal", false);
  }
}

// ---- GPIOs ------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> stm32_afio_remaps(const Stm32Plan& plan) {
  std::vector<std::pair<std::string, std::string>> out;
  if (plan.family != Stm32Family::F1) return out;
  const PinMap& map = *plan.pin_map;
  std::vector<std::pair<std::string, std::uint8_t>> candidates;
  for (const Bus* b : plan.buses) {
    std::uint8_t code = 0;
    for (const auto& signal : b->pins) {
      if (auto r = pin_remap(map, signal.pin)) {
        code = *r;
        break;
      }
    }
    candidates.emplace_back(b->name, code);
  }
  if (plan.can) candidates.emplace_back(plan.can->peripheral, pin_remap(map, plan.can->txd_pin).value_or(0));
  if (plan.ws2812) candidates.emplace_back(plan.ws2812->spi, plan.ws2812->mosi_af);
  for (const auto& [name, code] : candidates) {
    if (auto statement = afio_remap_lines(map.part, name, code)) {
      out.emplace_back(ascii_upper(name), *statement);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> stm32_af_pin_lines(bool f1, const MapPin& pin) {
  std::vector<std::string> lines{"GPIO_InitStruct.Pin = " + pin.name + "_Pin;"};
  const std::string mode = pin.direction == PinDirection::OpenDrain ? "GPIO_MODE_AF_OD"
                                                                    : "GPIO_MODE_AF_PP";
  if (!f1) {
    const bool spi = pin.function && pin.function->peripheral.starts_with("spi");
    lines.push_back("GPIO_InitStruct.Mode = " + mode + ";");
    lines.push_back("GPIO_InitStruct.Pull = " + pull_macro(pin.pull) + ";");
    lines.push_back(std::string("GPIO_InitStruct.Speed = ") +
                    (spi ? "GPIO_SPEED_FREQ_HIGH" : "GPIO_SPEED_FREQ_LOW") + ";");
    lines.push_back("GPIO_InitStruct.Alternate = " + pin.name + "_AF;");
  } else if (pin.direction != PinDirection::Input) {
    lines.push_back("GPIO_InitStruct.Mode = " + mode + ";");
    lines.emplace_back("GPIO_InitStruct.Pull = GPIO_NOPULL;");
    lines.emplace_back("GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_HIGH;");
  } else {
    lines.emplace_back("GPIO_InitStruct.Mode = GPIO_MODE_AF_INPUT;");
    lines.push_back("GPIO_InitStruct.Pull = " + pull_macro(pin.pull) + ";");
  }
  return lines;
}

void write_stm32_gpio_init(const Stm32Plan& plan, std::string& out) {
  const PinMap& map = *plan.pin_map;
  const bool f1 = plan.family == Stm32Family::F1;
  const auto remaps = stm32_afio_remaps(plan);
  std::string text;
  if (!f1) {
    text = std::string("Every GPIO as the pin map has it, and the peripherals' pins with the "
                       "alternate functions that route them (board_pins.h's <NAME>_AF, from ") +
           (plan.family == Stm32Family::G4 ? "DS12589 Tables 13 and 14"
                                           : "DS13560's alternate function tables") +
           ").";
  } else {
    text = "Every GPIO as the pin map has it, and the peripherals' pins in their "
           "alternate-function modes: outputs push-pull, I2C open-drain, inputs as inputs (RM0008, "
           "GPIO configurations for device peripherals)";
    if (remaps.empty()) {
      text += ".";
    } else {
      std::vector<std::string> names;
      for (const auto& r : remaps) names.push_back(r.first);
      text += ", after the AFIO remaps that move " + join_with_and_firmware(names) +
              " to the pins the design uses (RM0008 section 9.3, DS5319 Table 5).";
    }
  }
  std::vector<std::string> notes;
  const bool swd = std::any_of(map.other_connections.begin(), map.other_connections.end(),
                               [](const OtherConnection& c) {
                                 return c.pin_name == "PA13" || c.pin_name == "PA14";
                               });
  if (swd) {
    notes.emplace_back(f1 ? "PA13 and PA14 stay SWD's (HAL_MspInit() keeps SW-DP when it turns "
                            "JTAG off)"
                          : "PA13 and PA14 stay SWD's (AF0 from reset)");
  }
  if (plan.clock.crystal) {
    notes.emplace_back(f1 ? "PD0 and PD1 (OSC_IN and OSC_OUT) the crystal's"
                          : "PF0 and PF1 the crystal's");
  }
  if (!notes.empty()) text += " " + join_strings_firmware(notes, ", and ") + ".";
  out += "\n";
  pico_comment(out, "", text);
  out += "static void MX_GPIO_Init(void) {\n    GPIO_InitTypeDef GPIO_InitStruct = {0};\n\n";
  auto ports = port_letters(map);
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  for (char p : ports) out += "    __HAL_RCC_GPIO" + std::string(1, p) + "_CLK_ENABLE();\n";
  for (const auto& [name, statement] : remaps) {
    out += "    " + statement + "; // " + name +
           " on its remapped pins (AFIO's clock is on from HAL_MspInit())\n";
  }
  for (const auto& pin : map.pins) {
    if (!pin.port || !pin.gpio) continue;
    out += "\n";
    pico_comment(out, "    ", describe_pin(map, pin) + ".");
    const std::string& label = pin.name;
    const bool has_peripheral = pin.function && !pin.function->peripheral.empty();
    const bool chip_select = has_peripheral && !pin.function->af && pin.function->signal == "CS";
    if (plan.ws2812 && plan.ws2812->data_pin != nullptr && plan.ws2812->data_pin->name == label) {
      const std::string spi = ascii_upper(plan.ws2812->spi);
      if (f1) {
        out += "    // " + spi + "'s MOSI sends the LEDs' data.\n";
      } else {
        out += "    // " + spi +
               "'s MOSI sends the LEDs' data; the pull-down holds it low until the SPI drives it.\n";
      }
      field(out, "Pin", label + "_Pin");
      field(out, "Mode", "GPIO_MODE_AF_PP");
      field(out, "Pull", f1 ? "GPIO_NOPULL" : "GPIO_PULLDOWN");
      field(out, "Speed", "GPIO_SPEED_FREQ_HIGH");
      if (!f1) field(out, "Alternate", af_macro_name(plan.ws2812->spi, plan.ws2812->mosi_af));
    } else if (has_peripheral && (pin.function->af || (f1 && pin.function->remap))) {
      for (const auto& line : stm32_af_pin_lines(f1, pin)) out += "    " + line + "\n";
    } else if (has_peripheral && !chip_select) {
      out += std::string("    // No ") + (f1 ? "remap" : "alternate function") +
             " routes this signal here: it's left as an input.\n";
      field(out, "Pin", label + "_Pin");
      field(out, "Mode", "GPIO_MODE_INPUT");
      field(out, "Pull", "GPIO_NOPULL");
    } else {
      switch (pin.direction) {
        case PinDirection::Output: {
          const std::string level = pin.active_level != ActiveLevel::None
                                        ? label + "_INACTIVE ? GPIO_PIN_SET : GPIO_PIN_RESET"
                                    : chip_select ? "GPIO_PIN_SET"
                                                  : "GPIO_PIN_RESET";
          out += "    HAL_GPIO_WritePin(" + label + "_GPIO_Port, " + label + "_Pin, " + level +
                 ");\n";
          field(out, "Pin", label + "_Pin");
          field(out, "Mode", "GPIO_MODE_OUTPUT_PP");
          field(out, "Pull", "GPIO_NOPULL");
          field(out, "Speed", "GPIO_SPEED_FREQ_LOW");
          break;
        }
        case PinDirection::Input:
        case PinDirection::OpenDrain:
          field(out, "Pin", label + "_Pin");
          field(out, "Mode", "GPIO_MODE_INPUT");
          field(out, "Pull", pull_macro(pin.pull));
          break;
        case PinDirection::InputOrOutput:
          out += "    // An input until you set its direction for what you connect.\n";
          field(out, "Pin", label + "_Pin");
          field(out, "Mode", "GPIO_MODE_INPUT");
          field(out, "Pull", "GPIO_NOPULL");
          break;
      }
    }
    out += "    HAL_GPIO_Init(" + label + "_GPIO_Port, &GPIO_InitStruct);\n";
  }
  out += "}\n";
}

}  // namespace kv_firmware
