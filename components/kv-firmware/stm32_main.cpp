// The C writers of the STM32 starter's main.c: the clock set-up and the GPIO
// set-up, in STM32CubeMX's shapes (four spaces a level, zeroed HAL init
// structures, every HAL status checked).
#include <algorithm>
#include <array>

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

// Design text as a C string literal, with the console's line end when asked.
std::string line_literal(const std::string& text, bool crlf) {
  std::string literal = c_string(text);
  if (crlf) literal.insert(literal.size() - 1, "\\r\\n");
  return literal;
}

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

// ---- Buses ---------------------------------------------------------------------------

namespace {

bool is_spi(const Bus& b) { return b.kind == BusKind::Spi; }
bool is_i2c(const Bus& b) { return b.kind == BusKind::I2c; }

std::string_view handle_type(const Bus& b) {
  return is_spi(b) ? "SPI_HandleTypeDef" : is_i2c(b) ? "I2C_HandleTypeDef" : "UART_HandleTypeDef";
}

void init_fields(std::string& out, const std::string& handle,
                 std::span<const std::pair<std::string, std::string>> fields) {
  for (const auto& [f, v] : fields) out += "    " + handle + ".Init." + f + " = " + v + ";\n";
}

std::string first_upper(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

}  // namespace

std::string mx_init_name(std::string_view peripheral) {
  const std::string up = ascii_upper(peripheral);
  if (up.starts_with("USART") || up.starts_with("LPUART")) return "MX_" + up + "_UART_Init";
  return "MX_" + up + "_Init";
}

std::string rcc_clk_enable_call(std::string_view peripheral) {
  const std::string up = ascii_upper(peripheral);
  return "__HAL_RCC_" + (up.size() >= 5 && up.starts_with("FDCAN") ? std::string("FDCAN") : up) +
         "_CLK_ENABLE()";
}

std::vector<std::pair<std::string, std::string>> stm32_spi_init_fields(Stm32Family family,
                                                                       std::uint32_t prescaler) {
  std::vector<std::pair<std::string, std::string>> f{
      {"Mode", "SPI_MODE_MASTER"},
      {"Direction", "SPI_DIRECTION_2LINES"},
      {"DataSize", "SPI_DATASIZE_8BIT"},
      {"CLKPolarity", "SPI_POLARITY_LOW"},
      {"CLKPhase", "SPI_PHASE_1EDGE"},
      {"NSS", "SPI_NSS_SOFT"},
      {"BaudRatePrescaler", "SPI_BAUDRATEPRESCALER_" + std::to_string(prescaler)},
      {"FirstBit", "SPI_FIRSTBIT_MSB"},
      {"TIMode", "SPI_TIMODE_DISABLE"},
      {"CRCCalculation", "SPI_CRCCALCULATION_DISABLE"},
      {"CRCPolynomial", "7"},
  };
  if (family != Stm32Family::F1) {
    f.emplace_back("CRCLength", "SPI_CRC_LENGTH_DATASIZE");
    f.emplace_back("NSSPMode", "SPI_NSS_PULSE_DISABLE");
  }
  return f;
}

std::uint32_t stm32_spi_prescaler(std::uint64_t bus_clock, std::uint64_t limit) {
  for (std::uint32_t p = 2; p <= 128; p *= 2) {
    if (bus_clock / p <= limit) return p;
  }
  return 256;
}

void write_stm32_bus_init(const Stm32Plan& plan, std::string& out, const Bus& bus) {
  const std::string handle = hal_module_name(bus.name);
  const std::string up = ascii_upper(bus.name);
  const bool f1 = plan.family == Stm32Family::F1;
  out += "\n";
  pico_comment(out, "", bus.describe() + ".");
  out += "static void " + mx_init_name(bus.name) + "(void) {\n";
  out += "    " + rcc_clk_enable_call(bus.name) + ";\n";
  out += "    " + handle + ".Instance = " + up + ";\n";
  if (is_spi(bus)) {
    const std::uint64_t limit = bus.min_clock(*plan.pin_map);
    const std::uint64_t clock = stm32_bus_clock(plan.clock.sysclk_hz, plan.clock.apb1_divider, bus.name);
    const std::uint32_t p = stm32_spi_prescaler(clock, limit);
    out += "    // Mode 0, 8 bits, most significant first, at " + format_hz(clock / p) +
           " (the bus clock / " + std::to_string(p) + ").\n";
    init_fields(out, handle, stm32_spi_init_fields(plan.family, p));
    out += "    if (HAL_SPI_Init(&" + handle + ") != HAL_OK) {\n";
  } else if (is_i2c(bus) && !f1) {
    const auto n = trailing_number(bus.name);
    std::string timing = "0x30420F13";
    if (plan.family == Stm32Family::G0 && n && *n >= 3) {
      const std::uint64_t clock = plan.clock.sysclk_hz;
      const std::uint64_t presc =
          clock < 4 * MHZ ? 0 : std::min<std::uint64_t>(clock / (4 * MHZ), 16) - 1;
      const char digit = "0123456789ABCDEF"[presc];
      timing = std::string("0x") + digit + "0420F13";
      pico_comment(out, "    ",
                   "100 kHz from PCLK (" + format_hz(clock) + "): PRESC " + std::to_string(presc) +
                       " makes the 250 ns step of RM0444's I2C timing example for a 16 MHz I2CCLK "
                       "in standard mode (PRESC 3), with its SCLDEL 4, SDADEL 2, SCLH 0x0F and SCLL "
                       "0x13.");
    } else {
      pico_comment(out, "    ",
                   "100 kHz from the 16 MHz HSI: PRESC 3, SCLDEL 4, SDADEL 2, SCLH 0x0F, SCLL 0x13 (" +
                       std::string(reference_manual(plan.family)) +
                       "'s I2C timing examples for a 16 MHz I2CCLK, standard mode).");
    }
    const std::pair<std::string, std::string> fields[] = {
        {"Timing", timing},
        {"OwnAddress1", "0"},
        {"AddressingMode", "I2C_ADDRESSINGMODE_7BIT"},
        {"DualAddressMode", "I2C_DUALADDRESS_DISABLE"},
        {"OwnAddress2", "0"},
        {"OwnAddress2Masks", "I2C_OA2_NOMASK"},
        {"GeneralCallMode", "I2C_GENERALCALL_DISABLE"},
        {"NoStretchMode", "I2C_NOSTRETCH_DISABLE"},
    };
    init_fields(out, handle, fields);
    out += "    if (HAL_I2C_Init(&" + handle + ") != HAL_OK ||\n";
    out += "        HAL_I2CEx_ConfigAnalogFilter(&" + handle + ", I2C_ANALOGFILTER_ENABLE) != HAL_OK) {\n";
  } else if (is_i2c(bus)) {
    pico_comment(out, "    ",
                 "100 kHz standard mode from PCLK1 (" +
                     format_hz(plan.clock.sysclk_hz / plan.clock.apb1_divider) +
                     "): HAL_I2C_Init() works out CCR and TRISE (RM0008, I2C).");
    const std::pair<std::string, std::string> fields[] = {
        {"ClockSpeed", "100000"},
        {"DutyCycle", "I2C_DUTYCYCLE_2"},
        {"OwnAddress1", "0"},
        {"AddressingMode", "I2C_ADDRESSINGMODE_7BIT"},
        {"DualAddressMode", "I2C_DUALADDRESS_DISABLE"},
        {"OwnAddress2", "0"},
        {"GeneralCallMode", "I2C_GENERALCALL_DISABLE"},
        {"NoStretchMode", "I2C_NOSTRETCH_DISABLE"},
    };
    init_fields(out, handle, fields);
    out += "    if (HAL_I2C_Init(&" + handle + ") != HAL_OK) {\n";
  } else {
    std::vector<std::pair<std::string, std::string>> fields{
        {"BaudRate", "115200"},
        {"WordLength", "UART_WORDLENGTH_8B"},
        {"StopBits", "UART_STOPBITS_1"},
        {"Parity", "UART_PARITY_NONE"},
        {"Mode", "UART_MODE_TX_RX"},
        {"HwFlowCtl", "UART_HWCONTROL_NONE"},
        {"OverSampling", "UART_OVERSAMPLING_16"},
    };
    if (!f1) {
      fields.emplace_back("OneBitSampling", "UART_ONE_BIT_SAMPLE_DISABLE");
      fields.emplace_back("ClockPrescaler", "UART_PRESCALER_DIV1");
    }
    init_fields(out, handle, fields);
    if (!f1) out += "    " + handle + ".AdvancedInit.AdvFeatureInit = UART_ADVFEATURE_NO_INIT;\n";
    out += "    if (HAL_UART_Init(&" + handle + ") != HAL_OK) {\n";
  }
  out += "        Error_Handler();\n    }\n}\n";
}

void write_stm32_spi_glue(std::string& out, std::string_view driver, const MapDevice& device,
                          std::string_view spi, std::optional<std::string_view> cs) {
  const std::string d(driver);
  out += "\n";
  pico_comment(out, "",
               device.designator + " (" + device.label + ") on " + ascii_upper(spi) +
                   ": the driver (" + d + ".c) reaches it through these three functions.");
  out += "void " + d + "_select(bool selected) {\n";
  if (cs) {
    const std::string l(*cs);
    out += "    // A microsecond either side of CS, more than its setup and hold times.\n";
    out += "    delay_us(1);\n";
    out += "    HAL_GPIO_WritePin(" + l + "_GPIO_Port, " + l + "_Pin, (selected ? " + l +
           "_ACTIVE : " + l + "_INACTIVE) ? GPIO_PIN_SET : GPIO_PIN_RESET);\n";
    out += "    delay_us(1);\n";
  } else {
    out += "    (void)selected; // the design doesn't wire its CS to a GPIO: drive it here\n";
  }
  out += "}\n\n";
  out += "uint8_t " + d + "_transfer(uint8_t byte) {\n    uint8_t received = 0;\n";
  out += "    HAL_SPI_TransmitReceive(&" + hal_module_name(spi) +
         ", &byte, &received, 1, 10);\n    return received;\n}\n\n";
  out += "void " + d + "_delay_us(uint32_t microseconds) {\n    delay_us(microseconds);\n}\n";
}

// ---- USB ------------------------------------------------------------------------------

void write_stm32_usb_setup(const Stm32Plan& plan, std::string& out) {
  std::string_view reference;
  std::vector<std::string_view> handlers;
  switch (plan.family) {
    case Stm32Family::G4:
      reference = "DS12589 Table 12";
      handlers = {"USB_HP_IRQHandler", "USB_LP_IRQHandler", "USBWakeUp_IRQHandler"};
      break;
    case Stm32Family::G0:
      reference = "DS13560";
      handlers = {"USB_UCPD1_2_IRQHandler"};
      break;
    case Stm32Family::F1:
      reference = "DS5319 Table 5";
      handlers = {"USB_HP_CAN1_TX_IRQHandler", "USB_LP_CAN1_RX0_IRQHandler", "USBWakeUp_IRQHandler"};
      break;
  }
  out += "\n";
  pico_comment(out, "",
               "USB: TinyUSB runs the device peripheral (on PA11 and PA12, which it takes without "
               "an alternate function, " +
                   s(reference) +
                   "). Its interrupts go to TinyUSB, which reads the time from the HAL's tick.");
  for (auto h : handlers) out += "void " + s(h) + "(void) {\n    tud_int_handler(0);\n}\n\n";
  out += "uint32_t tusb_time_millis_api(void) {\n    return HAL_GetTick();\n}\n\n";
  pico_comment(out, "",
               plan.family == Stm32Family::F1
                   ? "USB's clock on (SystemClock_Config() set it to the PLL's 48 MHz), then "
                     "TinyUSB, which enables USB's interrupts. The STM32F103 has no D+ pull-up of "
                     "its own: the board's 1.5 kOhm resistor tells the host a full-speed device is "
                     "there."
                   : "USB's clock on (SystemClock_Config() selected the HSI48), then TinyUSB, which "
                     "connects D+'s pull-up so the host sees the device, and enables USB's "
                     "interrupts.");
  out += "static void usb_setup(void) {\n    __HAL_RCC_USB_CLK_ENABLE();\n";
  if (plan.family == Stm32Family::G0) {
    out += "    HAL_PWREx_EnableVddUSB(); // USB's supply valid (PWR_CR2), as ST's STM32G0C1 USB "
           "examples do\n";
  }
  out += "    tud_init(0);\n}\n";
}

// ---- Support code ----------------------------------------------------------------------

void write_stm32_support_code(const Stm32Plan& plan, std::string& out) {
  for (const Bus* b : plan.buses) {
    out += "static " + s(handle_type(*b)) + " " + hal_module_name(b->name) + ";\n";
  }
  if (plan.ws2812) out += "static SPI_HandleTypeDef " + hal_module_name(plan.ws2812->spi) + ";\n";
  if (plan.can) {
    out += "static " + s(plan.can->bxcan ? "CAN_HandleTypeDef" : "FDCAN_HandleTypeDef") + " " +
           hal_module_name(plan.can->instance) + ";\n";
  }
  out += "\n";
  pico_comment(out, "",
               "Where a setup the starter can't recover from ends: interrupts off, halted for a "
               "debugger to look.");
  out += "static void Error_Handler(void) {\n    __disable_irq();\n    while (1) {\n    }\n}\n\n";
  pico_comment(out, "",
               "The HAL's time base: HAL_Init() starts the SysTick at 1 kHz, HAL_GetTick() and "
               "HAL_Delay() count its ticks.");
  out += "void SysTick_Handler(void) {\n    HAL_IncTick();\n}\n\n";
  std::string_view comment_text;
  std::array<std::string_view, 3> statements;
  switch (plan.family) {
    case Stm32Family::G4:
      comment_text =
          "Called by HAL_Init(): SYSCFG's and PWR's clocks, and UCPD1's dead-battery pull-downs on "
          "its CC lines (PB4 and PB6) turned off, as STM32CubeMX does: they're on from reset "
          "(PWR_CR3's UCPD_DBDIS), so those pins work as GPIOs.";
      statements = {"__HAL_RCC_SYSCFG_CLK_ENABLE();", "__HAL_RCC_PWR_CLK_ENABLE();",
                    "HAL_PWREx_DisableUCPDDeadBattery();"};
      break;
    case Stm32Family::G0:
      comment_text =
          "Called by HAL_Init(): SYSCFG's and PWR's clocks, and the UCPDs' dead-battery pull-downs "
          "on their CC lines released, as STM32CubeMX does: they're on from reset until "
          "SYSCFG_CFGR1's UCPD1_STROBE and UCPD2_STROBE are set, so those pins work as GPIOs.";
      statements = {"__HAL_RCC_SYSCFG_CLK_ENABLE();", "__HAL_RCC_PWR_CLK_ENABLE();",
                    "HAL_SYSCFG_StrobeDBattpinsConfig(SYSCFG_CFGR1_UCPD1_STROBE | "
                    "SYSCFG_CFGR1_UCPD2_STROBE);"};
      break;
    case Stm32Family::F1:
      comment_text =
          "Called by HAL_Init(): AFIO's and PWR's clocks, and JTAG off with SWD kept (AFIO_MAPR's "
          "SWJ_CFG), as STM32CubeMX does for a serial-wire debug port: that frees PA15, PB3 and "
          "PB4, which are JTAG's from reset, for GPIOs and peripherals (RM0008, debug port "
          "mapping).";
      statements = {"__HAL_RCC_AFIO_CLK_ENABLE();", "__HAL_RCC_PWR_CLK_ENABLE();",
                    "__HAL_AFIO_REMAP_SWJ_NOJTAG();"};
      break;
  }
  pico_comment(out, "", comment_text);
  out += "void HAL_MspInit(void) {\n";
  for (auto st : statements) out += "    " + s(st) + "\n";
  out += "}\n";
}

void write_delay_us(std::string& out) {
  out += "\n";
  pico_comment(out, "",
               "Waits at least `microseconds`, counting the SysTick's cycles: it counts HCLK down "
               "from SystemCoreClock / 1000, once a millisecond.");
  out += "static void delay_us(uint32_t microseconds) {\n";
  out += "    uint32_t load = SysTick->LOAD + 1u;\n";
  out += "    uint32_t last = SysTick->VAL;\n";
  out += "    uint64_t left = (uint64_t)microseconds * (SystemCoreClock / 1000000u);\n";
  out += "    while (left > 0) {\n";
  out += "        uint32_t now = SysTick->VAL;\n";
  out += "        uint32_t passed = last >= now ? last - now : last + load - now;\n";
  out += "        last = now;\n";
  out += "        left = passed >= left ? 0 : left - passed;\n";
  out += "    }\n}\n";
}

// ---- WS2812 ---------------------------------------------------------------------------

void write_stm32_ws2812(const Stm32Plan& plan, std::string& out, const Ws2812Plan& w) {
  const std::string handle = hal_module_name(w.spi);
  const std::string spi = ascii_upper(w.spi);
  const std::string label = w.device->name;
  const auto pattern = [](std::uint32_t bits) {
    const unsigned v = (0xFF00u >> bits) & 0xFFu;
    static constexpr char HEX[] = "0123456789ABCDEF";
    return std::string{HEX[v >> 4], HEX[v & 15]};
  };
  out += "\n";
  pico_comment(out, "",
               w.device->designator + " (" + w.device->label + "): " + std::to_string(w.count) +
                   " WS2812 LED" + (w.count == 1 ? "" : "s") + " on " + w.data_pin->name + " (" +
                   w.data_pin->pin_name + "), driven by " + spi +
                   "'s MOSI. Each bit of a color goes out as one SPI byte at " +
                   format_hz(w.spi_clock_hz / w.prescaler) + " (" + format_tenths(w.bit_ns) +
                   " ns a bit): high for " + std::to_string(w.zero_bits) + " bits (" +
                   format_tenths(w.zero_bits * w.bit_ns) + " ns) for a 0, " +
                   std::to_string(w.one_bits) + " bits (" + format_tenths(w.one_bits * w.bit_ns) +
                   " ns) for a 1, low for the rest; the LEDs take a 0 high for 250-380 ns and a 1 "
                   "for 650-950 ns (WS2812B and WS2812B-V5 data sheets).");
  out += "#define WS2812_ZERO 0x" + pattern(w.zero_bits) + "u\n";
  out += "#define WS2812_ONE 0x" + pattern(w.one_bits) + "u\n";
  out += "static uint8_t ws2812_bits[" + label + "_COUNT * 24];\n\n";
  out += "static void ws2812_setup(void) {\n    " + rcc_clk_enable_call(w.spi) + ";\n";
  out += "    " + handle + ".Instance = " + spi + ";\n";
  init_fields(out, handle, stm32_spi_init_fields(plan.family, w.prescaler));
  out += "    if (HAL_SPI_Init(&" + handle + ") != HAL_OK) {\n        Error_Handler();\n    }\n}\n\n";
  pico_comment(out, "",
               "Sends one color to every LED, green, red then blue, most significant bit first; "
               "they show it once the line rests low for 280 us.");
  out += "static void ws2812_fill(uint8_t red, uint8_t green, uint8_t blue) {\n";
  out += "    uint32_t grb = ((uint32_t)green << 16) | ((uint32_t)red << 8) | blue;\n";
  out += "    uint8_t *bit = ws2812_bits;\n";
  out += "    for (unsigned led = 0; led < " + label + "_COUNT; led++) {\n";
  out += "        for (int i = 23; i >= 0; i--) {\n";
  out += "            *bit++ = ((grb >> i) & 1u) ? WS2812_ONE : WS2812_ZERO;\n        }\n    }\n";
  out += "    HAL_SPI_Transmit(&" + handle + ", ws2812_bits, (uint16_t)sizeof ws2812_bits, 100);\n}\n";
}

// ---- On-chip CAN -----------------------------------------------------------------------

namespace {

void can_wiring_comment(std::string& out, const Stm32Can& can, bool bxcan) {
  const MapPin* tx = pin_labelled(*can.pin_map, can.txd_pin);
  const MapPin* rx = pin_labelled(*can.pin_map, can.rxd_pin);
  const MapPin* standby = can.standby_pin ? pin_labelled(*can.pin_map, *can.standby_pin) : nullptr;
  std::string text = can.instance + (bxcan ? " (bxCAN)" : "") + " with " +
                     can.transceiver->designator + " (" + can.transceiver->label + "): TXD on " +
                     (tx ? tx->pin_name : can.txd_pin) + ", RXD on " +
                     (rx ? rx->pin_name : can.rxd_pin);
  if (can.standby_pin) {
    text += "; its standby on " + (standby ? standby->pin_name : *can.standby_pin) +
            ", which MX_GPIO_Init() drives low so the transceiver runs";
  }
  text += ". " + first_upper(can_termination_note(can.termination)) + ".";
  out += "\n";
  pico_comment(out, "", text);
}

void console_line(std::string& out, std::string_view indent, std::string_view text) {
  out += s(indent) + "console_print(\"" + s(text) + "\\r\\n\");\n";
}

void print_frame(std::string& out, std::string_view id, std::string_view remote) {
  out += "        console_print(\"CAN in: id 0x\");\n";
  out += "        console_hex(" + s(id) + ", extended ? 8 : 3);\n";
  out += "        console_print(extended ? \" (extended), \" : \", \");\n";
  out += "        console_number(length);\n";
  out += "        console_print(\" byte(s):\");\n";
  out += "        if (" + s(remote) + ") {\n";
  out += "            console_print(\" (remote)\");\n";
  out += "        } else {\n";
  out += "            for (uint32_t i = 0; i < length; i++) {\n";
  out += "                console_print(\" \");\n";
  out += "                console_hex(data[i], 2);\n";
  out += "            }\n        }\n";
  out += "        console_print(\"\\r\\n\");\n";
}

void state_report(std::string& out, std::string_view tx, std::string_view rx,
                  std::string_view ack_test, bool bxcan) {
  out += "    if (state != state_was) {\n        state_was = state;\n";
  out += "        console_print(\"CAN: \");\n        console_print(states[state]);\n";
  out += "        console_print(\" (transmit errors \");\n";
  out += "        console_number(" + s(tx) + ");\n";
  out += "        console_print(\", receive errors \");\n";
  out += "        console_number(" + s(rx) + ");\n";
  out += "        console_print(\").\\r\\n\");\n";
  if (bxcan) out += "        // LEC 3: the last frame sent got no acknowledgement.\n";
  out += "        if (" + s(ack_test) + ") {\n";
  out += "            console_print(\"CAN: no node acknowledges frames: is another one on the bus, "
         "at the same bit rate?\\r\\n\");\n";
  out += "        }\n    }\n";
}

}  // namespace

void write_bxcan_code(Stm32Family family, std::string& out, const Stm32Can& can) {
  const std::string h = hal_module_name(can.instance);
  const std::string& i = can.instance;
  can_wiring_comment(out, can, true);
  out += "static bool can_setup(void) {\n";
  out += "    const can_timing_t *timing = can_timing(CAN_BITRATE);\n";
  out += "    if (timing == NULL) {\n";
  console_line(out, "        ", i + ": no bit timing for CAN_BITRATE at its clock (can_config.h).");
  out += "        return false;\n    }\n";
  out += "    " + rcc_clk_enable_call(i) + ";\n";
  out += "    " + h + ".Instance = " + i + ";\n";
  out += "    " + h + ".Init.Prescaler = timing->prescaler;\n";
  out += "    " + h + ".Init.Mode = CAN_MODE_NORMAL;\n";
  out += "    // CAN_BTR's fields hold each length less one (the HAL's CAN_SJW_xTQ, CAN_BS1_xTQ, "
         "CAN_BS2_xTQ).\n";
  out += "    " + h + ".Init.SyncJumpWidth = (uint32_t)(timing->sjw - 1u) << CAN_BTR_SJW_Pos;\n";
  out += "    " + h + ".Init.TimeSeg1 = (uint32_t)(timing->seg1 - 1u) << CAN_BTR_TS1_Pos;\n";
  out += "    " + h + ".Init.TimeSeg2 = (uint32_t)(timing->seg2 - 1u) << CAN_BTR_TS2_Pos;\n";
  out += "    " + h + ".Init.TimeTriggeredMode = DISABLE;\n";
  out += "    " + h + ".Init.AutoBusOff = ENABLE; // leaves bus-off by itself after 128 x 11 "
         "recessive bits\n";
  out += "    " + h + ".Init.AutoWakeUp = DISABLE;\n";
  out += "    " + h + ".Init.AutoRetransmission = ENABLE;\n";
  out += "    " + h + ".Init.ReceiveFifoLocked = DISABLE;\n";
  out += "    " + h + ".Init.TransmitFifoPriority = DISABLE;\n";
  out += "    if (HAL_CAN_Init(&" + h + ") != HAL_OK) {\n";
  console_line(out, "        ", i + ": HAL_CAN_Init failed.");
  out += "        return false;\n    }\n\n";
  out += "    // Filter bank 0 takes every frame into FIFO 0: its mask of 0 compares no bit. An ID of\n";
  out += "    // 0x123 << 5 in FilterIdHigh with 0x7FF << 5 in FilterMaskIdHigh would take 0x123 "
         "alone.\n";
  out += "    CAN_FilterTypeDef filter = {0};\n";
  const std::pair<std::string_view, std::string_view> filter[] = {
      {"FilterBank", "0"},
      {"FilterMode", "CAN_FILTERMODE_IDMASK"},
      {"FilterScale", "CAN_FILTERSCALE_32BIT"},
      {"FilterIdHigh", "0x0000"},
      {"FilterIdLow", "0x0000"},
      {"FilterMaskIdHigh", "0x0000"},
      {"FilterMaskIdLow", "0x0000"},
      {"FilterFIFOAssignment", "CAN_RX_FIFO0"},
      {"FilterActivation", "ENABLE"},
      {"SlaveStartFilterBank", "14"},
  };
  for (const auto& [f, v] : filter) out += "    filter." + s(f) + " = " + s(v) + ";\n";
  out += "    if (HAL_CAN_ConfigFilter(&" + h + ", &filter) != HAL_OK || HAL_CAN_Start(&" + h +
         ") != HAL_OK) {\n";
  console_line(out, "        ", i + ": it doesn't start.");
  out += "        return false;\n    }\n";
  out += "    console_print(\"" + i + ": CAN at \");\n    console_number(CAN_BITRATE);\n";
  out += "    console_print(\" bit/s.\\r\\n\");\n    return true;\n}\n\n";

  pico_comment(out, "", "Prints the frames waiting in FIFO 0.");
  out += "static void can_receive(void) {\n    CAN_RxHeaderTypeDef header;\n    uint8_t data[8];\n";
  out += "    while (HAL_CAN_GetRxFifoFillLevel(&" + h + ", CAN_RX_FIFO0) > 0 &&\n";
  out += "           HAL_CAN_GetRxMessage(&" + h + ", CAN_RX_FIFO0, &header, data) == HAL_OK) {\n";
  out += "        bool extended = header.IDE == CAN_ID_EXT;\n";
  out += "        uint32_t length = header.DLC > 8 ? 8 : header.DLC;\n";
  print_frame(out, "extended ? header.ExtId : header.StdId", "header.RTR == CAN_RTR_REMOTE");
  out += "    }\n}\n\n";

  pico_comment(out, "", "Sends frame 0x123 with one byte: classic CAN, a standard ID.");
  out += "static void can_send(uint8_t counter) {\n    CAN_TxHeaderTypeDef header = {0};\n";
  const std::pair<std::string_view, std::string_view> tx[] = {
      {"StdId", "0x123"}, {"ExtId", "0"}, {"IDE", "CAN_ID_STD"},
      {"RTR", "CAN_RTR_DATA"}, {"DLC", "1"}, {"TransmitGlobalTime", "DISABLE"}};
  for (const auto& [f, v] : tx) out += "    header." + s(f) + " = " + s(v) + ";\n";
  out += "    uint8_t data[1] = {counter};\n    uint32_t mailbox;\n";
  out += "    if (HAL_CAN_GetTxMailboxesFreeLevel(&" + h + ") == 0 || HAL_CAN_AddTxMessage(&" + h +
         ", &header, data, &mailbox) != HAL_OK) {\n";
  console_line(out, "        ",
               "CAN out: every transmit mailbox is busy (does another node acknowledge frames?).");
  out += "    }\n}\n\n";

  pico_comment(out, "",
               "Reports changes of the error state, from CAN_ESR: past 255 transmit errors " + i +
                   " goes bus-off, and with AutoBusOff it rejoins by itself once it has seen 128 x "
                   "11 recessive bits (" +
                   s(reference_manual(family)) + ", bxCAN error management).");
  out += "static void can_check(void) {\n";
  out += "    static const char *const states[] = {\"error active\", \"error warning\", \"error "
         "passive\", \"bus-off\"};\n";
  out += "    static uint32_t state_was = 0;\n";
  out += "    uint32_t esr = " + h + ".Instance->ESR;\n";
  out += "    uint32_t state = (esr & CAN_ESR_BOFF) ? 3 : (esr & CAN_ESR_EPVF) ? 2 : (esr & "
         "CAN_ESR_EWGF) ? 1 : 0;\n";
  state_report(out, "(esr & CAN_ESR_TEC) >> CAN_ESR_TEC_Pos", "(esr & CAN_ESR_REC) >> CAN_ESR_REC_Pos",
               "((esr & CAN_ESR_LEC) >> CAN_ESR_LEC_Pos) == 3u", true);
  out += "}\n";
}

void write_fdcan_code(Stm32Family family, std::string& out, const Stm32Can& can) {
  const std::string h = hal_module_name(can.instance);
  const std::string& i = can.instance;
  can_wiring_comment(out, can, false);
  out += "static bool can_setup(void) {\n";
  out += "    const can_timing_t *timing = can_timing(CAN_BITRATE);\n";
  out += "    if (timing == NULL) {\n";
  console_line(out, "        ",
               i + ": no bit timing for CAN_BITRATE at its kernel clock (can_config.h).");
  out += "        return false;\n    }\n";
  out += "    " + rcc_clk_enable_call(i) + ";\n";
  out += "    " + h + ".Instance = " + i + ";\n";
  const std::pair<std::string_view, std::string_view> first[] = {
      {"ClockDivider", "FDCAN_CLOCK_DIV1"},
      {"FrameFormat", "FDCAN_FRAME_CLASSIC"},
      {"Mode", "FDCAN_MODE_NORMAL"},
      {"AutoRetransmission", "ENABLE"},
      {"TransmitPause", "DISABLE"},
      {"ProtocolException", "DISABLE"},
      {"NominalPrescaler", "timing->prescaler"},
      {"NominalSyncJumpWidth", "timing->sjw"},
      {"NominalTimeSeg1", "timing->seg1"},
      {"NominalTimeSeg2", "timing->seg2"},
  };
  for (const auto& [f, v] : first) out += "    " + h + ".Init." + s(f) + " = " + s(v) + ";\n";
  out += "    // The data phase's timing counts only in CAN FD frames with bit rate switching.\n";
  const std::pair<std::string_view, std::string_view> second[] = {
      {"DataPrescaler", "1"},  {"DataSyncJumpWidth", "1"}, {"DataTimeSeg1", "1"},
      {"DataTimeSeg2", "1"},   {"StdFiltersNbr", "1"},     {"ExtFiltersNbr", "0"},
      {"TxFifoQueueMode", "FDCAN_TX_FIFO_OPERATION"},
  };
  for (const auto& [f, v] : second) out += "    " + h + ".Init." + s(f) + " = " + s(v) + ";\n";
  out += "    if (HAL_FDCAN_Init(&" + h + ") != HAL_OK) {\n";
  console_line(out, "        ", i + ": HAL_FDCAN_Init failed.");
  out += "        return false;\n    }\n\n";
  out += "    // Standard filter 0 takes every standard ID into RX FIFO 0: its mask (FilterID2) of 0 "
         "compares\n";
  out += "    // no bit. FilterID1 = 0x123 with FilterID2 = 0x7FF would take 0x123 alone.\n";
  out += "    FDCAN_FilterTypeDef filter = {0};\n";
  out += "    filter.IdType = FDCAN_STANDARD_ID;\n    filter.FilterIndex = 0;\n";
  out += "    filter.FilterType = FDCAN_FILTER_MASK;\n    filter.FilterConfig = FDCAN_FILTER_TO_RXFIFO0;\n";
  out += "    filter.FilterID1 = 0x000;\n    filter.FilterID2 = 0x000;\n";
  out += "    // Frames no filter takes: standard ones are dropped (so narrowing filter 0 works), "
         "extended\n";
  out += "    // ones go to RX FIFO 0 (there are no extended filters), remote frames are dropped.\n";
  out += "    if (HAL_FDCAN_ConfigFilter(&" + h + ", &filter) != HAL_OK ||\n";
  out += "        HAL_FDCAN_ConfigGlobalFilter(&" + h +
         ", FDCAN_REJECT, FDCAN_ACCEPT_IN_RX_FIFO0, FDCAN_REJECT_REMOTE,\n";
  out += "                                     FDCAN_REJECT_REMOTE) != HAL_OK ||\n";
  out += "        HAL_FDCAN_Start(&" + h + ") != HAL_OK) {\n";
  console_line(out, "        ", i + ": it doesn't start.");
  out += "        return false;\n    }\n";
  out += "    console_print(\"" + i + ": CAN at \");\n    console_number(CAN_BITRATE);\n";
  out += "    console_print(\" bit/s.\\r\\n\");\n    return true;\n}\n\n";

  pico_comment(out, "", "The bytes a classic frame's DLC means: 0 to 8 (above 8, still 8).");
  out += "static uint32_t can_length(uint32_t dlc) {\n    switch (dlc) {\n";
  for (int n = 0; n <= 7; ++n) {
    out += "    case FDCAN_DLC_BYTES_" + std::to_string(n) + ":\n        return " +
           std::to_string(n) + ";\n";
  }
  out += "    default:\n        return 8;\n    }\n}\n\n";

  pico_comment(out, "", "Prints the frames waiting in RX FIFO 0.");
  out += "static void can_receive(void) {\n    FDCAN_RxHeaderTypeDef header;\n";
  out += "    uint8_t data[64]; // as much as a CAN FD frame carries: the HAL copies what its DLC "
         "says\n";
  out += "    while (HAL_FDCAN_GetRxFifoFillLevel(&" + h + ", FDCAN_RX_FIFO0) > 0 &&\n";
  out += "           HAL_FDCAN_GetRxMessage(&" + h + ", FDCAN_RX_FIFO0, &header, data) == HAL_OK) {\n";
  out += "        bool extended = header.IdType == FDCAN_EXTENDED_ID;\n";
  out += "        uint32_t length = can_length(header.DataLength);\n";
  print_frame(out, "header.Identifier", "header.RxFrameType == FDCAN_REMOTE_FRAME");
  out += "    }\n}\n\n";

  pico_comment(out, "", "Sends frame 0x123 with one byte: classic CAN, a standard ID.");
  out += "static void can_send(uint8_t counter) {\n    FDCAN_TxHeaderTypeDef header = {0};\n";
  const std::pair<std::string_view, std::string_view> tx[] = {
      {"Identifier", "0x123"},
      {"IdType", "FDCAN_STANDARD_ID"},
      {"TxFrameType", "FDCAN_DATA_FRAME"},
      {"DataLength", "FDCAN_DLC_BYTES_1"},
      {"ErrorStateIndicator", "FDCAN_ESI_ACTIVE"},
      {"BitRateSwitch", "FDCAN_BRS_OFF"},
      {"FDFormat", "FDCAN_CLASSIC_CAN"},
      {"TxEventFifoControl", "FDCAN_NO_TX_EVENTS"},
      {"MessageMarker", "0"},
  };
  for (const auto& [f, v] : tx) out += "    header." + s(f) + " = " + s(v) + ";\n";
  out += "    uint8_t data[1] = {counter};\n";
  out += "    if (HAL_FDCAN_GetTxFifoFreeLevel(&" + h + ") == 0 || HAL_FDCAN_AddMessageToTxFifoQ(&" +
         h + ", &header, data) != HAL_OK) {\n";
  console_line(out, "        ",
               "CAN out: the transmit FIFO is full (does another node acknowledge frames?).");
  out += "    }\n}\n\n";

  pico_comment(out, "",
               "Reports changes of the error state, and restarts " + i +
                   " after bus-off: past 255 transmit errors it leaves the bus and sets CCCR.INIT; "
                   "clearing INIT (HAL_FDCAN_Start) starts the recovery, which waits for 128 x 11 "
                   "recessive bits (" +
                   s(reference_manual(family)) + ", FDCAN operating modes).");
  out += "static void can_check(void) {\n";
  out += "    static const char *const states[] = {\"error active\", \"error warning\", \"error "
         "passive\", \"bus-off\"};\n";
  out += "    static uint32_t state_was = 0;\n";
  out += "    FDCAN_ProtocolStatusTypeDef status;\n    FDCAN_ErrorCountersTypeDef counters;\n";
  out += "    if (HAL_FDCAN_GetProtocolStatus(&" + h + ", &status) != HAL_OK || "
         "HAL_FDCAN_GetErrorCounters(&" + h + ", &counters) != HAL_OK) {\n        return;\n    }\n";
  out += "    uint32_t state = status.BusOff ? 3 : status.ErrorPassive ? 2 : status.Warning ? 1 : 0;\n";
  state_report(out, "counters.TxErrorCnt", "counters.RxErrorCnt",
               "status.LastErrorCode == FDCAN_PROTOCOL_ERROR_ACK", false);
  out += "    if (status.BusOff && (" + h + ".Instance->CCCR & FDCAN_CCCR_INIT) != 0) {\n";
  console_line(out, "        ", "CAN: bus-off: restarting " + i + ".");
  out += "        if (HAL_FDCAN_Stop(&" + h + ") != HAL_OK || HAL_FDCAN_Start(&" + h +
         ") != HAL_OK) {\n";
  console_line(out, "            ", "CAN: " + i + " doesn't restart.");
  out += "        }\n    }\n}\n";
}

// ---- Sensors, frame printers, start-up steps ----------------------------------------

void write_i2c_sensor_checks(const Stm32Plan& plan, std::string& out) {
  bool crc_written = false;
  for (const auto& [d, bus] : sensors_on_buses(*plan.pin_map, plan.buses)) {
    const std::string handle = hal_module_name(bus->name);
    const std::string address = d->name + "_I2C_ADDRESS";
    const std::string prefix = kv_model::ascii_lower(d->name);
    const std::string where = d->designator + " (" + d->label + ") on " + ascii_upper(bus->name);
    out += "\n";
    if (d->kind == DeviceKind::Bme280) {
      pico_comment(out, "",
                   where + ": its chip ID register (0xD0) reads 0x60 (BME280 data sheet, section "
                           "5.4.1).");
      out += "static void " + prefix + "_check(void) {\n    uint8_t id = 0;\n";
      out += "    bool ok = HAL_I2C_Mem_Read(&" + handle + ", " + address +
             " << 1, 0xD0, I2C_MEMADD_SIZE_8BIT, &id, 1, 100) == HAL_OK;\n";
      out += "    console_print(" + line_literal("BME280 (" + d->designator + ") at 0x", false) + ");\n";
      out += "    console_hex(" + address + ", 2);\n";
      out += "    if (!ok) {\n        console_print(\": no answer.\\r\\n\");\n        return;\n    }\n";
      out += "    console_print(\": chip ID 0x\");\n    console_hex(id, 2);\n";
      out += "    console_print(id == 0x60 ? \" (as expected).\\r\\n\" : \" (expected 0x60).\\r\\n\");\n";
      out += "}\n";
    } else {
      if (!crc_written) {
        crc_written = true;
        pico_comment(out, "",
                     "The SHT4x's checksum: CRC-8 with polynomial 0x31, starting at 0xFF (SHT4x "
                     "data sheet, section 4.4).");
        out += "static uint8_t sht4x_crc(const uint8_t *data, int length) {\n";
        out += "    uint8_t crc = 0xFF;\n    for (int i = 0; i < length; i++) {\n";
        out += "        crc ^= data[i];\n        for (int bit = 0; bit < 8; bit++) {\n";
        out += "            crc = (uint8_t)((crc & 0x80) ? (crc << 1) ^ 0x31 : crc << 1);\n";
        out += "        }\n    }\n    return crc;\n}\n\n";
      }
      pico_comment(out, "",
                   where + ": command 0x89 reads its serial number, two words each with a CRC.");
      out += "static void " + prefix + "_check(void) {\n    uint8_t command = 0x89;\n";
      out += "    uint8_t reply[6] = {0};\n";
      out += "    bool ok = HAL_I2C_Master_Transmit(&" + handle + ", " + address +
             " << 1, &command, 1, 100) == HAL_OK;\n";
      out += "    if (ok) {\n        HAL_Delay(10);\n";
      out += "        ok = HAL_I2C_Master_Receive(&" + handle + ", " + address +
             " << 1, reply, 6, 100) == HAL_OK;\n    }\n";
      out += "    console_print(" + line_literal("SHT4x (" + d->designator + ") at 0x", false) + ");\n";
      out += "    console_hex(" + address + ", 2);\n";
      out += "    if (!ok) {\n        console_print(\": no answer.\\r\\n\");\n        return;\n    }\n";
      out += "    if (sht4x_crc(reply, 2) != reply[2] || sht4x_crc(reply + 3, 2) != reply[5]) {\n";
      out += "        console_print(\": its reply fails the checksum.\\r\\n\");\n        return;\n    }\n";
      out += "    console_print(\": serial number \");\n";
      out += "    console_hex(((uint32_t)reply[0] << 24) | ((uint32_t)reply[1] << 16) | "
             "((uint32_t)reply[3] << 8) | reply[4], 8);\n";
      out += "    console_print(\".\\r\\n\");\n}\n";
    }
  }
}

void write_can_frame_print(std::string& out, bool fd) {
  out += "    bool extended = frame->extended;\n";
  out += "    console_print(\"CAN in: id 0x\");\n    console_hex(frame->id, extended ? 8 : 3);\n";
  out += "    console_print(extended ? \" (extended), \" : \", \");\n";
  if (fd) {
    out += "    if (frame->fd) {\n";
    out += "        console_print(frame->brs ? \"CAN FD, bit rate switched, \" : \"CAN FD, \");\n";
    out += "    }\n";
  }
  out += "    console_number(frame->length);\n    console_print(\" byte(s):\");\n";
  out += "    if (frame->remote) {\n        console_print(\" (remote)\");\n    } else {\n";
  out += "        for (uint8_t i = 0; i < frame->length; i++) {\n";
  out += "            console_print(\" \");\n            console_hex(frame->data[i], 2);\n";
  out += "        }\n    }\n    console_print(\"\\r\\n\");\n";
}

std::string stm32_oled_transmit_line(std::string_view bus) {
  return "HAL_I2C_Master_Transmit(&" + hal_module_name(bus) +
         ", u8x8_GetI2CAddress(u8x8), buffer, length, 100);";
}

namespace {

bool planned_i2c(const Stm32Plan& plan, std::string_view bus) {
  return std::any_of(plan.buses.begin(), plan.buses.end(),
                     [&](const Bus* b) { return b->kind == BusKind::I2c && b->name == bus; });
}

std::string who_asks(const StartupStep& step) {
  if (!step.designator) return "block " + step.block;
  if (!step.label || step.label->empty()) return *step.designator;
  return *step.designator + " (" + *step.label + ")";
}

std::string hex2(unsigned v) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  return std::string{HEX[(v >> 4) & 15], HEX[v & 15]};
}

}  // namespace

void write_board_init(const Stm32Plan& plan, std::string& out) {
  const auto& steps = plan.pin_map->startup_steps;
  if (steps.empty()) return;
  const bool any_write = std::any_of(steps.begin(), steps.end(), [&](const StartupStep& st) {
    const auto* w = std::get_if<RegisterWriteStep>(&st.action);
    return w != nullptr && planned_i2c(plan, w->bus);
  });
  if (any_write) {
    out += "\n";
    pico_comment(out, "",
                 "Writes a register of an I2C target, for a start-up step: `value` when it's "
                 "0-255, else the register read back with the bits of `set` set and those of "
                 "`clear` cleared. False when the target doesn't answer.");
    out += "static bool write_register(I2C_HandleTypeDef *h, uint8_t address, const uint8_t *reg, "
           "uint8_t length, int16_t value,\n";
    out += "                           uint8_t set, uint8_t clear) {\n";
    out += "    uint16_t memory = length == 1 ? reg[0] : (uint16_t)((reg[0] << 8) | reg[1]);\n";
    out += "    uint16_t size = length == 1 ? I2C_MEMADD_SIZE_8BIT : I2C_MEMADD_SIZE_16BIT;\n";
    out += "    uint16_t device = (uint16_t)(address << 1);\n";
    out += "    uint8_t byte = (uint8_t)value;\n";
    out += "    if (value < 0) {\n";
    out += "        if (HAL_I2C_Mem_Read(h, device, memory, size, &byte, 1, 10) != HAL_OK) {\n";
    out += "            return false;\n        }\n";
    out += "        byte = (uint8_t)((byte | set) & (uint8_t)~clear);\n    }\n";
    out += "    return HAL_I2C_Mem_Write(h, device, memory, size, &byte, 1, 10) == HAL_OK;\n}\n";
  }
  out += "\n";
  pico_comment(out, "", "The start-up steps the design's blocks ask for, once the buses run.");
  out += "static void board_init(void) {\n";
  const std::string who_sets = plan.selftest ? "The self-test" : "The starter";
  for (const auto& step : steps) {
    const std::string who = who_asks(step);
    pico_comment(out, "    ",
                 who + ", as block " + step.block + " asks: " + step.text + " (" + step.cite + ").");
    if (const auto* g = std::get_if<DriveGpio>(&step.action)) {
      out += "    HAL_GPIO_WritePin(" + g->pin + "_GPIO_Port, " + g->pin + "_Pin, " +
             (g->low ? "GPIO_PIN_RESET" : "GPIO_PIN_SET") + ");\n";
    } else if (const auto* held = std::get_if<HeldByBoard>(&step.action)) {
      out += "    // " + c_comment_text(held->pin) +
             " isn't on a GPIO: the board holds it there, so this only waits.\n";
    } else if (const auto* w = std::get_if<RegisterWriteStep>(&step.action)) {
      if (planned_i2c(plan, w->bus)) {
        const std::string call = "write_register(&" + hal_module_name(w->bus) + ", 0x" +
                                 hex2(w->address) + ", reg, sizeof reg, " +
                                 (w->value ? std::to_string(*w->value) : std::string("-1")) +
                                 ", 0x" + hex2(w->set.value_or(0)) + ", 0x" +
                                 hex2(w->clear.value_or(0)) + ")";
        out += "    {\n        static const uint8_t reg[] = " + c_byte_initializer(w->register_) +
               ";\n";
        if (plan.selftest) {
          out += "        (void)" + call + "; // the self-test reads it back\n";
        } else {
          const std::string literal =
              line_literal(who + ": its start-up register write got no answer.", true);
          out += "        if (!" + call + ") {\n            console_print(" + literal + ");\n        }\n";
        }
        out += "    }\n";
      } else {
        out += "    // " + who_sets + " doesn't set up " + ascii_upper(w->bus) +
               ": do this where you do.\n";
      }
    } else {
      out += "    // Nothing to do here by itself: do this where your code sets the part up.\n";
    }
    if (step.wait_us) out += "    delay_us(" + std::to_string(*step.wait_us) + ");\n";
  }
  out += "}\n";
}

// ---- main() ------------------------------------------------------------------------------

namespace {

std::vector<const MapPin*> polled_buttons(const PinMap& map) {
  std::vector<const MapPin*> out;
  for (const auto& p : map.pins) {
    if (p.role == PinRole::Button && p.active_level != ActiveLevel::None && p.port) out.push_back(&p);
  }
  return out;
}

std::vector<OledDisplay> displays_on_planned_buses(const Stm32Plan& plan) {
  std::vector<OledDisplay> out;
  if (plan.selftest) return out;
  for (auto& d : oled_displays(*plan.pin_map)) {
    if (std::any_of(plan.buses.begin(), plan.buses.end(),
                    [&](const Bus* b) { return b->name == d.bus; })) {
      out.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace

void write_can_receive_block(std::string& out, std::string_view prefix,
                             std::optional<std::string_view> interrupt, std::string_view type,
                             std::string_view receive) {
  const std::string p(prefix);
  if (interrupt) {
    const std::string i(*interrupt);
    out += "        // " + i + " stays low while a received frame waits.\n";
    out += "        if (" + p + "_ready && HAL_GPIO_ReadPin(" + i + "_GPIO_Port, " + i + "_Pin) == (" +
           i + "_ACTIVE ? GPIO_PIN_SET : GPIO_PIN_RESET)) {\n";
  } else {
    out += "        // INT isn't wired to a GPIO, so ask the chip for frames each time round.\n";
    out += "        if (" + p + "_ready) {\n";
  }
  out += "            " + s(type) + " frame;\n";
  out += "            while (" + s(receive) + "(&frame)) {\n";
  out += "                " + p + "_print(&frame);\n            }\n        }\n";
}

void write_stm32_main_function(const Stm32Plan& plan, std::string& out) {
  const PinMap& map = *plan.pin_map;
  const MapPin* led = status_led(map);
  if (led != nullptr && !led->port) led = nullptr;
  const auto buttons = polled_buttons(map);
  out += "\nint main(void) {\n    HAL_Init();\n    SystemClock_Config();\n    MX_GPIO_Init();\n";
  for (const Bus* b : plan.buses) out += "    " + mx_init_name(b->name) + "();\n";
  if (plan.ws2812) out += "    ws2812_setup();\n";
  if (plan.usb) out += "    usb_setup();\n";
  if (!map.startup_steps.empty()) out += "    board_init();\n";
  out += "    console_print(BOARD_NAME " +
         line_literal(": " + map.designator + " (" + map.title + ") at " +
                          std::to_string(plan.clock.sysclk_hz / MHZ) + " MHz.",
                      true) +
         ");\n";
  for (const auto& [d, bus] : sensors_on_buses(map, plan.buses)) {
    out += "    " + kv_model::ascii_lower(d->name) + "_check();\n";
  }
  for (const auto& d : displays_on_planned_buses(plan)) {
    out += "    " + kv_model::ascii_lower(d.device->name) + "_show();\n";
  }
  const bool can = plan.can || plan.mcp2515;
  if (can) out += "    bool can_ready = can_setup();\n";
  if (plan.mcp2518fd) out += "    bool canfd_ready = canfd_setup();\n";
  out += "\n";
  if (led) out += "    uint32_t last_blink = HAL_GetTick();\n    bool led_on = false;\n";
  if (plan.ws2812) out += "    uint32_t last_color = HAL_GetTick();\n    unsigned color = 0;\n";
  if (can) out += "    uint32_t last_frame = HAL_GetTick();\n    uint8_t counter = 0;\n";
  if (plan.mcp2518fd) {
    out += "    uint32_t last_canfd = HAL_GetTick();\n    uint8_t canfd_counter = 0;\n";
  }
  for (const MapPin* b : buttons) out += "    bool " + kv_model::ascii_lower(b->name) + "_was = false;\n";
  out += "    while (1) {\n";
  if (plan.usb) out += "        usb_task();\n";
  if (led || plan.ws2812 || can || plan.mcp2518fd) {
    out += "        uint32_t now = HAL_GetTick();\n";
    if (led) {
      const std::string& l = led->name;
      out += "        if (now - last_blink >= 500) {\n            last_blink = now;\n";
      out += "            led_on = !led_on;\n";
      out += "            pin_write(" + l + "_GPIO_Port, " + l + "_Pin, led_on ? " + l +
             "_ACTIVE : " + l + "_INACTIVE);\n        }\n";
    }
    if (plan.ws2812) {
      out += "        if (now - last_color >= 500) {\n            last_color = now;\n";
      out += "            color = (color + 1) % 3;\n";
      out += "            ws2812_fill(color == 0 ? 32 : 0, color == 1 ? 32 : 0, color == 2 ? 32 : "
             "0);\n        }\n";
    }
  }
  for (const MapPin* b : buttons) {
    const std::string& l = b->name;
    const std::string was = kv_model::ascii_lower(l) + "_was";
    out += "        {\n            bool pressed = pin_read(" + l + "_GPIO_Port, " + l + "_Pin) == " +
           l + "_ACTIVE;\n";
    out += "            if (pressed != " + was + ") {\n                " + was + " = pressed;\n";
    out += "                console_print(pressed ? \"" + l + " pressed.\\r\\n\" : \"" + l +
           " released.\\r\\n\");\n            }\n        }\n";
  }
  if (plan.can) {
    out += "        if (can_ready) {\n            can_receive();\n";
    out += "            if (now - last_frame >= 1000) {\n                last_frame = now;\n";
    out += "                can_check();\n                can_send(counter++);\n            }\n        }\n";
  }
  if (plan.mcp2515) {
    out += "        if (can_ready && now - last_frame >= 1000) {\n            last_frame = now;\n";
    out += "            can_send(counter++);\n        }\n";
    write_can_receive_block(out, "can", plan.mcp2515->interrupt, "can_frame_t", "mcp2515_receive");
  }
  if (plan.mcp2518fd) {
    out += "        if (canfd_ready && now - last_canfd >= 1000) {\n            last_canfd = now;\n";
    out += "            canfd_send(canfd_counter++);\n            canfd_report();\n        }\n";
    write_can_receive_block(out, "canfd", plan.mcp2518fd->interrupt, "canfd_frame_t",
                            "mcp2518fd_receive");
  }
  out += "    }\n}\n";
}

}  // namespace kv_firmware
