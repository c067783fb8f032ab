// The STM32 bring-up self-test: its view of the self-test model, the engine's
// board side on the HAL (with the SD card's slow SPI clocked by hand and one
// ADC conversion per reading), the crystal and CAN loopback checks,
// run_checks(), main.c on the starter's sections and the folder's README.
#include "kv-firmware/stm32_selftest.hpp"

#include <algorithm>

#include "kv-firmware/arduino/selftest/selftest.hpp"
#include "kv-firmware/ch32_selftest.hpp"
#include "kv-firmware/pico.hpp"
#include "kv-firmware/project.hpp"
#include "kv-firmware/stored.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {
namespace {

using kv_model::ascii_lower;
using kv_model::ascii_upper;

template <class T>
bool holds(const SelfTestCheck& c) {
  return std::holds_alternative<T>(c.kind);
}

void comment(std::string& out, std::string_view indent, std::string_view text) {
  pico_comment(out, indent, text);
}

std::string title_argument(const SelfTestCheck& c) {
  return "ST_TEXT(" + c_string(c.describe()) + ")";
}

// A pin on a GPIO port: a port letter and a number.
const MapPin* port_pin(const PinMap& map, std::string_view label) {
  const MapPin* pin = pin_named(map, label);
  return pin != nullptr && pin->port && pin->gpio ? pin : nullptr;
}

std::uint32_t engine_pin(const MapPin& pin) {
  return 16u * static_cast<std::uint32_t>(*pin.port - 'A') + *pin.gpio;
}

// "23 /* LABEL, PB7 */", or "-1 /* LABEL */" for a label with no usable pin.
std::string pin_argument(const PinMap& map, std::string_view label) {
  if (const MapPin* pin = port_pin(map, label)) {
    return std::to_string(engine_pin(*pin)) + " /* " + c_comment_text(label) + ", " +
           c_comment_text(pin->pin_name) + " */";
  }
  return "-1 /* " + c_comment_text(label) + " */";
}

std::string level_argument(const PinMap& map, std::string_view label) {
  const MapPin* pin = pin_named(map, label);
  return pin != nullptr && pin->active_level == ActiveLevel::High ? "true" : "false";
}

bool set_up(const Stm32Plan& plan, std::string_view bus) {
  return std::any_of(plan.buses.begin(), plan.buses.end(),
                     [&](const Bus* b) { return b->name == bus; });
}

// The bus's position among the project's buses of its kind; 0 when unknown.
std::uint32_t bus_number(const Stm32Plan& plan, std::string_view name) {
  const auto& buses = plan.pin_map->buses;
  const auto bus =
      std::find_if(buses.begin(), buses.end(), [&](const Bus& b) { return b.name == name; });
  if (bus == buses.end()) return 0;
  std::uint32_t n = 0;
  for (const Bus* b : plan.buses) {
    if (b->kind != bus->kind) continue;
    if (b->name == name) return n;
    ++n;
  }
  return 0;
}

std::vector<const Bus*> of_kind(const Stm32Plan& plan, BusKind kind) {
  return buses_of_kind(plan.buses, kind);
}

bool console_reads(const Stm32Plan& plan) {
  return plan.console != nullptr || plan.usb;
}

std::string_view manual(Stm32Family family) {
  return family == Stm32Family::G4 ? "RM0440" : family == Stm32Family::G0 ? "RM0444" : "RM0008";
}

// The LED the result blinks on: the status LED, else the WS2812 chain's first LED.
std::optional<std::string> result_led_name(const Stm32Plan& plan) {
  if (const MapPin* led = status_led(*plan.pin_map)) return led->name;
  if (plan.ws2812 && plan.ws2812->device != nullptr) {
    return plan.ws2812->device->designator + " (the first WS2812)";
  }
  return std::nullopt;
}

std::string gpio_level(const MapPin& pin, bool active) {
  const std::string macro = pin.name + (active ? "_ACTIVE" : "_INACTIVE");
  if (pin.active_level == ActiveLevel::None) return active ? "GPIO_PIN_SET" : "GPIO_PIN_RESET";
  return macro + " ? GPIO_PIN_SET : GPIO_PIN_RESET";
}

struct RailReading {
  std::string pin;
  std::string unit;
  std::uint32_t channel = 0;
  std::int32_t full_scale_mv = 0;
};

std::vector<RailReading> stm32_adc_readings(std::span<const SelfTestCheck> checks,
                                            Stm32Family family) {
  std::vector<RailReading> out;
  for (const auto& c : checks) {
    const auto* r = std::get_if<check::DividerReading>(&c.kind);
    if (r == nullptr || !r->adc_supply_known) continue;
    if (auto unit = selftest_adc_unit(static_cast<std::uint8_t>(family), r->adc_function)) {
      out.push_back({r->pin, *unit, r->adc_channel, r->adc_supply_mv});
    }
  }
  return out;
}

void block(std::string& out, std::string_view indent, std::string_view say,
           std::string_view status, bool returns) {
  out += std::string(indent) + "st_say(ST_TEXT(" + c_string(say) + "));\n";
  out += std::string(indent) + "st_result(" + std::string(status) + ");\n";
  if (returns) out += std::string(indent) + "return;\n";
}

}  // namespace

std::optional<std::array<const MapPin*, 3>> spi_gpio_pins(const PinMap& map, std::string_view bus) {
  const auto b =
      std::find_if(map.buses.begin(), map.buses.end(), [&](const Bus& x) { return x.name == bus; });
  if (b == map.buses.end()) return std::nullopt;
  std::array<const MapPin*, 3> out{};
  const std::string_view signals[] = {"SCK", "COPI", "CIPO"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto s = std::find_if(b->pins.begin(), b->pins.end(),
                                [&](const BusPin& p) { return p.signal == signals[i]; });
    if (s == b->pins.end()) return std::nullopt;
    out[i] = port_pin(map, s->pin);
    if (out[i] == nullptr) return std::nullopt;
  }
  return out;
}

std::optional<SdCardSlot> sd_card_slot(const check::SdCard& card, const Stm32Plan& plan) {
  const auto pins = spi_gpio_pins(*plan.pin_map, card.bus);
  if (!pins) return std::nullopt;
  return SdCardSlot{bus_number(plan, card.bus), *pins};
}

std::vector<SelfTestCheck> stm32_selftest_plan(std::span<const SelfTestCheck> checks,
                                               const Stm32Plan& plan) {
  using namespace check;
  const PinMap& map = *plan.pin_map;
  std::vector<SelfTestCheck> out;
  out.reserve(checks.size());
  for (const auto& c : checks) {
    std::optional<std::string> reason;
    const auto bus_rule = [&](const std::string& bus) {
      if (!set_up(plan, bus)) reason = selftest_skip_note(bus);
    };
    if (holds<BootFlashId>(c)) {
      reason = "no way to reach that flash";
    } else if (const auto* b = std::get_if<BusLines>(&c.kind)) {
      bus_rule(b->bus);
    } else if (const auto* d = std::get_if<I2cDeviceId>(&c.kind)) {
      bus_rule(d->bus);
    } else if (const auto* w = std::get_if<check::StartupWrite>(&c.kind)) {
      bus_rule(w->bus);
    } else if (const auto* s = std::get_if<BusScan>(&c.kind)) {
      bus_rule(s->bus);
    } else if (const auto* i = std::get_if<SpiDeviceId>(&c.kind)) {
      bus_rule(i->bus);
    } else if (const auto* sd = std::get_if<check::SdCard>(&c.kind)) {
      bus_rule(sd->bus);
      if (!reason && !spi_gpio_pins(map, sd->bus)) {
        reason = "its SPI's clock, COPI or CIPO isn't on a GPIO";
      }
    } else if (const auto* l = std::get_if<CanLoopback>(&c.kind)) {
      bool driven = false;
      if (const auto* chip = std::get_if<CanChip>(&l->target)) {
        const MapDevice* d = *chip == CanChip::Mcp2515
                                 ? (plan.mcp2515 ? plan.mcp2515->device : nullptr)
                                 : (plan.mcp2518fd ? plan.mcp2518fd->device : nullptr);
        driven = d != nullptr && d->designator == l->name;
      } else {
        driven = plan.can && plan.can->peripheral == std::get<std::string>(l->target);
      }
      if (!driven) reason = "the project doesn't drive this controller";
    } else if (const auto* e = std::get_if<TransceiverEcho>(&c.kind)) {
      if (port_pin(map, e->txd) == nullptr || port_pin(map, e->rxd) == nullptr) {
        reason = "its TXD or RXD isn't on a GPIO";
      }
    } else if (const auto* r = std::get_if<DividerReading>(&c.kind)) {
      if (!r->adc_supply_known) {
        reason = "the design gives VDDA no voltage to read the ADC against";
      } else if (!selftest_adc_unit(static_cast<std::uint8_t>(plan.family), r->adc_function)) {
        reason = "the self-test reads ADC1 and ADC2 only";
      }
    } else if (holds<Ws2812Chain>(c)) {
      if (!plan.ws2812) reason = "no SPI's MOSI drives this chain (see the pin map's notes)";
    }
    if (reason) {
      out.push_back({NotChecked{c.describe(), *reason}});
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// ---- ADC ---------------------------------------------------------------------------------

void write_stm32_selftest_adc(std::span<const SelfTestCheck> checks, const Stm32Plan& plan,
                              std::string& out) {
  const PinMap& map = *plan.pin_map;
  const auto rails = stm32_adc_readings(checks, plan.family);
  if (rails.empty()) {
    out += "int32_t st_port_millivolts(int16_t pin) {\n";
    out += "    (void)pin;\n    return -1; // the self-test reads no rail\n}\n";
    return;
  }
  const Stm32Family f = plan.family;
  comment(out, "",
          "One conversion of an ADC channel, in millivolts: 12 bits of 0 to VDDA, " +
              format_volts(rails.front().full_scale_mv) + " V on this board (" +
              std::string(manual(f)) +
              ", ADC). The ADC is set up, calibrated and let go each time, which is plenty for a "
              "few rails.");
  out += "#define ADC_FULL_SCALE_MV " + std::to_string(rails.front().full_scale_mv) + "u\n\n";
  out += "static int32_t adc_read(ADC_TypeDef *instance, uint32_t channel) {\n";
  out += "    ADC_HandleTypeDef h = {0};\n    ADC_ChannelConfTypeDef c = {0};\n";
  if (f == Stm32Family::G4) {
    out += "    __HAL_RCC_ADC12_CLK_ENABLE();\n";
  } else if (f == Stm32Family::G0) {
    out += "    __HAL_RCC_ADC_CLK_ENABLE();\n";
  } else {
    out += "    RCC_PeriphCLKInitTypeDef clock = {0};\n";
    out += "    clock.PeriphClockSelection = RCC_PERIPHCLK_ADC;\n";
    out += "    clock.AdcClockSelection = RCC_ADCPCLK2_DIV6; // 14 MHz at most\n";
    out += "    HAL_RCCEx_PeriphCLKConfig(&clock);\n    __HAL_RCC_ADC1_CLK_ENABLE();\n";
  }
  out += "    h.Instance = instance;\n";
  struct Row {
    std::string_view field, g4, g0, f1;
  };
  static constexpr Row ROWS[] = {
      {"ClockPrescaler", "ADC_CLOCK_SYNC_PCLK_DIV4", "ADC_CLOCK_SYNC_PCLK_DIV2", ""},
      {"Resolution", "ADC_RESOLUTION_12B", "ADC_RESOLUTION_12B", ""},
      {"DataAlign", "ADC_DATAALIGN_RIGHT", "ADC_DATAALIGN_RIGHT", "ADC_DATAALIGN_RIGHT"},
      {"GainCompensation", "0", "", ""},
      {"ScanConvMode", "ADC_SCAN_DISABLE", "ADC_SCAN_SEQ_FIXED", "ADC_SCAN_DISABLE"},
      {"EOCSelection", "ADC_EOC_SINGLE_CONV", "ADC_EOC_SINGLE_CONV", ""},
      {"LowPowerAutoWait", "DISABLE", "DISABLE", ""},
      {"LowPowerAutoPowerOff", "", "DISABLE", ""},
      {"ContinuousConvMode", "DISABLE", "DISABLE", "DISABLE"},
      {"NbrOfConversion", "1", "1", "1"},
      {"DiscontinuousConvMode", "DISABLE", "DISABLE", "DISABLE"},
      {"ExternalTrigConv", "ADC_SOFTWARE_START", "ADC_SOFTWARE_START", "ADC_SOFTWARE_START"},
      {"ExternalTrigConvEdge", "ADC_EXTERNALTRIGCONVEDGE_NONE", "ADC_EXTERNALTRIGCONVEDGE_NONE",
       ""},
      {"SamplingMode", "ADC_SAMPLING_MODE_NORMAL", "", ""},
      {"DMAContinuousRequests", "DISABLE", "DISABLE", ""},
      {"Overrun", "ADC_OVR_DATA_OVERWRITTEN", "ADC_OVR_DATA_OVERWRITTEN", ""},
      {"SamplingTimeCommon1", "", "ADC_SAMPLETIME_160CYCLES_5", ""},
      {"SamplingTimeCommon2", "", "ADC_SAMPLETIME_160CYCLES_5", ""},
      {"OversamplingMode", "DISABLE", "DISABLE", ""},
      {"TriggerFrequencyMode", "", "ADC_TRIGGER_FREQ_HIGH", ""},
  };
  for (const auto& r : ROWS) {
    const std::string_view v = f == Stm32Family::G4 ? r.g4 : f == Stm32Family::G0 ? r.g0 : r.f1;
    if (!v.empty()) out += "    h.Init." + std::string(r.field) + " = " + std::string(v) + ";\n";
  }
  out += "    if (HAL_ADC_Init(&h) != HAL_OK) {\n        return -1;\n    }\n";
  out += f == Stm32Family::G4 ? "    HAL_ADCEx_Calibration_Start(&h, ADC_SINGLE_ENDED);\n"
                              : "    HAL_ADCEx_Calibration_Start(&h);\n";
  out += "    c.Channel = channel;\n";
  if (f == Stm32Family::G4) {
    out +=
        "    c.Rank = ADC_REGULAR_RANK_1;\n    c.SamplingTime = ADC_SAMPLETIME_640CYCLES_5;\n"
        "    c.SingleDiff = ADC_SINGLE_ENDED;\n    c.OffsetNumber = ADC_OFFSET_NONE;\n";
  } else if (f == Stm32Family::G0) {
    out +=
        "    // The channel goes into CHSELR as a bitmap (ADC_SCAN_SEQ_FIXED): the configurable\n"
        "    // sequencer's 4-bit ranks stop at IN14.\n"
        "    c.Rank = ADC_RANK_CHANNEL_NUMBER;\n    c.SamplingTime = ADC_SAMPLINGTIME_COMMON_1;\n";
  } else {
    out += "    c.Rank = ADC_REGULAR_RANK_1;\n    c.SamplingTime = ADC_SAMPLETIME_239CYCLES_5;\n";
  }
  out +=
      "    int32_t millivolts = -1;\n"
      "    if (HAL_ADC_ConfigChannel(&h, &c) == HAL_OK && HAL_ADC_Start(&h) == HAL_OK &&\n"
      "        HAL_ADC_PollForConversion(&h, 10) == HAL_OK) {\n"
      "        millivolts = (int32_t)((HAL_ADC_GetValue(&h) * ADC_FULL_SCALE_MV) / 4095u);\n"
      "    }\n"
      "    HAL_ADC_Stop(&h);\n"
      "    HAL_ADC_DeInit(&h);\n"
      "    return millivolts;\n"
      "}\n\n";
  out += "int32_t st_port_millivolts(int16_t pin) {\n";
  out += "    GPIO_InitTypeDef analog = {0};\n    analog.Mode = GPIO_MODE_ANALOG;\n";
  out += "    analog.Pull = GPIO_NOPULL;\n    switch (pin) {\n";
  std::vector<std::uint32_t> cased;
  for (const auto& r : rails) {
    const MapPin* pin = port_pin(map, r.pin);
    if (pin == nullptr) continue;
    const std::uint32_t n = engine_pin(*pin);
    // A second rail on the same pin reads through the first's case.
    if (std::find(cased.begin(), cased.end(), n) != cased.end()) continue;
    cased.push_back(n);
    out += "    case " + std::to_string(n) + ": // " + r.pin + ", " + pin->pin_name + ": " + r.unit +
           " IN" + std::to_string(r.channel) + "\n";
    out += "        analog.Pin = " + r.pin + "_Pin;\n";
    out += "        HAL_GPIO_Init(" + r.pin + "_GPIO_Port, &analog);\n";
    out += "        return adc_read(" + r.unit + ", ADC_CHANNEL_" + std::to_string(r.channel) +
           ");\n";
  }
  out += "    default:\n        return -1;\n    }\n}\n";
}

// ---- The SD card's slow SPI ------------------------------------------------------------------

void write_stm32_spi_slow(std::span<const SelfTestCheck> checks, const Stm32Plan& plan,
                          std::string& out) {
  std::vector<SdCardSlot> slots;
  for (const auto& c : checks) {
    const auto* card = std::get_if<check::SdCard>(&c.kind);
    if (card == nullptr) continue;
    auto slot = sd_card_slot(*card, plan);
    if (!slot) continue;
    const bool seen = std::any_of(slots.begin(), slots.end(),
                                  [&](const SdCardSlot& s) { return s.bus == slot->bus; });
    if (!seen) slots.push_back(*slot);
  }
  out += "void st_port_spi_slow(uint8_t bus, int16_t select, const uint8_t *send, uint8_t "
         "*received, uint8_t length) {\n";
  if (slots.empty()) {
    out +=
        "    // The board has no SD card slot.\n    (void)bus;\n    (void)select;\n    "
        "(void)send;\n    (void)received;\n    (void)length;\n}\n";
    return;
  }
  comment(out, "    ", "Mode 0 by hand: COPI changes while the clock is low, CIPO is read as it rises.");
  out += "    GPIO_TypeDef *sck_port = NULL, *copi_port = NULL, *cipo_port = NULL;\n";
  out += "    uint16_t sck = 0, copi = 0, cipo = 0;\n    switch (bus) {\n";
  const char* vars[] = {"sck", "copi", "cipo"};
  for (const auto& s : slots) {
    out += "    case " + std::to_string(s.bus) + ":\n";
    for (std::size_t i = 0; i < 3; ++i) {
      out += "        " + std::string(vars[i]) + "_port = " + s.pins[i]->name + "_GPIO_Port;\n";
      out += "        " + std::string(vars[i]) + " = " + s.pins[i]->name + "_Pin;\n";
    }
    out += "        break;\n";
  }
  out += "    default:\n        return;\n    }\n";
  out +=
      "    GPIO_InitTypeDef GPIO_InitStruct = {0};\n"
      "    HAL_GPIO_WritePin(sck_port, sck, GPIO_PIN_RESET);\n"
      "    GPIO_InitStruct.Mode = GPIO_MODE_OUTPUT_PP;\n"
      "    GPIO_InitStruct.Pull = GPIO_NOPULL;\n"
      "    GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_LOW;\n"
      "    GPIO_InitStruct.Pin = sck;\n"
      "    HAL_GPIO_Init(sck_port, &GPIO_InitStruct);\n"
      "    GPIO_InitStruct.Pin = copi;\n"
      "    HAL_GPIO_Init(copi_port, &GPIO_InitStruct);\n"
      "    GPIO_InitStruct.Mode = GPIO_MODE_INPUT;\n"
      "    GPIO_InitStruct.Pull = GPIO_PULLUP;\n"
      "    GPIO_InitStruct.Pin = cipo;\n"
      "    HAL_GPIO_Init(cipo_port, &GPIO_InitStruct);\n"
      "    st_port_write_pin(select, false);\n"
      "    for (uint8_t i = 0; i < length; i++) {\n"
      "        uint8_t in = 0;\n"
      "        for (uint8_t bit = 0x80u; bit != 0; bit = (uint8_t)(bit >> 1)) {\n"
      "            HAL_GPIO_WritePin(copi_port, copi, (send[i] & bit) != 0 ? GPIO_PIN_SET : "
      "GPIO_PIN_RESET);\n"
      "            delay_us(5);\n"
      "            HAL_GPIO_WritePin(sck_port, sck, GPIO_PIN_SET);\n"
      "            if (HAL_GPIO_ReadPin(cipo_port, cipo) == GPIO_PIN_SET) {\n"
      "                in = (uint8_t)(in | bit);\n"
      "            }\n"
      "            delay_us(5);\n"
      "            HAL_GPIO_WritePin(sck_port, sck, GPIO_PIN_RESET);\n"
      "        }\n"
      "        received[i] = in;\n"
      "    }\n"
      "    st_port_write_pin(select, true);\n";
  comment(out, "    ", "The pins back to the SPI.");
  out += "    switch (bus) {\n";
  const bool f1 = plan.family == Stm32Family::F1;
  for (const auto& s : slots) {
    out += "    case " + std::to_string(s.bus) + ":\n";
    for (const MapPin* pin : s.pins) {
      for (const auto& l : stm32_af_pin_lines(f1, *pin)) out += "        " + l + "\n";
      out += "        HAL_GPIO_Init(" + pin->name + "_GPIO_Port, &GPIO_InitStruct);\n";
    }
    out += "        break;\n";
  }
  out += "    default:\n        break;\n    }\n}\n";
}

// ---- The port layer -------------------------------------------------------------------------

void write_stm32_selftest_port(std::span<const SelfTestCheck> checks, const Stm32Plan& plan,
                               std::string& out) {
  const PinMap& map = *plan.pin_map;
  out += "\n";
  comment(out, "",
          "The board's side of the engine (selftest.h): the console, delays, the LED, the buses "
          "and the pins.");
  if (plan.usb && plan.console == nullptr) {
    comment(out, "",
            "Sends text on the USB serial port while a program has it open, running TinyUSB "
            "until it's gone.");
    out +=
        "static void usb_write(const char *text, uint16_t length) {\n"
        "    uint32_t start = HAL_GetTick();\n"
        "    while (length > 0 && tud_cdc_connected() && HAL_GetTick() - start < 100) {\n"
        "        uint32_t sent = tud_cdc_write(text, length);\n"
        "        text += sent;\n"
        "        length = (uint16_t)(length - sent);\n"
        "        tud_cdc_write_flush();\n"
        "        tud_task();\n"
        "    }\n"
        "}\n\n";
  }
  out += "void st_port_print(const char *text, uint16_t length) {\n";
  if (plan.console != nullptr) {
    out += "    HAL_UART_Transmit(&" + hal_module_name(plan.console->name) +
           ", (const uint8_t *)text, length, 100);\n";
  } else if (plan.usb) {
    out += "    usb_write(text, length);\n";
  } else {
    out +=
        "    // The board has no UART or USB for a console: the LED tells the result.\n"
        "    (void)text;\n    (void)length;\n";
  }
  out += "}\n\n";
  out += "void st_port_delay_ms(uint32_t milliseconds) {\n";
  out += "    uint32_t start = HAL_GetTick();\n";
  out += "    while (HAL_GetTick() - start < milliseconds) {\n";
  if (plan.usb) out += "        tud_task();\n";
  out += "    }\n}\n\n";
  out += "void st_port_delay_us(uint32_t microseconds) {\n    delay_us(microseconds);\n}\n\n";
  out += "void st_port_led(uint8_t state) {\n";
  if (const MapPin* led = status_led(map)) {
    const std::string& n = led->name;
    if (led->active_level == ActiveLevel::None) {
      out += "    HAL_GPIO_WritePin(" + n + "_GPIO_Port, " + n +
             "_Pin, state ? GPIO_PIN_SET : GPIO_PIN_RESET);\n";
    } else {
      out += "    HAL_GPIO_WritePin(" + n + "_GPIO_Port, " + n + "_Pin, (state ? " + n +
             "_ACTIVE : " + n + "_INACTIVE) ? GPIO_PIN_SET : GPIO_PIN_RESET);\n";
    }
  } else if (plan.ws2812) {
    out += "    // Green for a pass, red for a failure.\n";
    out += "    ws2812_fill(state == 2 ? 32 : 0, state == 1 ? 32 : 0, 0);\n";
  } else {
    out += "    (void)state; // the board has no LED\n";
  }
  out += "}\n\n";
  out += "uint8_t st_port_i2c(uint8_t bus, uint8_t address, const uint8_t *write, uint8_t "
         "write_length,\n                    uint8_t *read, uint8_t read_length) {\n";
  const auto i2c = of_kind(plan, BusKind::I2c);
  if (i2c.empty()) {
    out +=
        "    // The board has no I2C bus.\n    (void)bus;\n    (void)address;\n    (void)write;\n"
        "    (void)write_length;\n    (void)read;\n    (void)read_length;\n"
        "    return ST_I2C_ERROR;\n";
  } else {
    comment(out, "    ",
            "A register read of one or two address bytes is HAL_I2C_Mem_Read(), with its "
            "repeated START; a probe is HAL_I2C_IsDeviceReady().");
    out += "    I2C_HandleTypeDef *h;\n    switch (bus) {\n";
    for (std::size_t i = 0; i < i2c.size(); ++i) {
      out += "    case " + std::to_string(i) + ":\n        h = &" + hal_module_name(i2c[i]->name) +
             ";\n        break;\n";
    }
    out += "    default:\n        return ST_I2C_ERROR;\n    }\n";
    out +=
        "    uint16_t device = (uint16_t)(address << 1);\n"
        "    if (write_length == 0 && read_length == 0) {\n"
        "        return HAL_I2C_IsDeviceReady(h, device, 1, 10) == HAL_OK ? ST_I2C_OK : "
        "ST_I2C_NO_ACK;\n"
        "    }\n"
        "    HAL_StatusTypeDef status = HAL_OK;\n"
        "    if (read_length > 0 && (write_length == 1 || write_length == 2)) {\n"
        "        uint16_t memory = write_length == 1 ? write[0] : (uint16_t)((write[0] << 8) | "
        "write[1]);\n"
        "        uint16_t size = write_length == 1 ? I2C_MEMADD_SIZE_8BIT : "
        "I2C_MEMADD_SIZE_16BIT;\n"
        "        status = HAL_I2C_Mem_Read(h, device, memory, size, read, read_length, 10);\n"
        "    } else {\n"
        "        if (write_length > 0) {\n"
        "            status = HAL_I2C_Master_Transmit(h, device, (uint8_t *)write, write_length, "
        "10);\n"
        "        }\n"
        "        if (status == HAL_OK && read_length > 0) {\n"
        "            status = HAL_I2C_Master_Receive(h, device, read, read_length, 10);\n"
        "        }\n"
        "    }\n"
        "    if (status == HAL_OK) {\n"
        "        return ST_I2C_OK;\n"
        "    }\n"
        "    return (HAL_I2C_GetError(h) & HAL_I2C_ERROR_AF) != 0 ? ST_I2C_DATA_NACK : "
        "ST_I2C_ERROR;\n";
  }
  out += "}\n\n";
  out += "static GPIO_TypeDef *port_of(int16_t pin) {\n";
  out += "    if (pin < 0) {\n        return NULL;\n    }\n    switch (pin / 16) {\n";
  std::vector<char> ports;
  for (const auto& p : map.pins) {
    if (p.port) ports.push_back(*p.port);
  }
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  for (char port : ports) {
    out += "    case " + std::to_string(port - 'A') + ":\n        return GPIO" +
           std::string(1, port) + ";\n";
  }
  out += "    default:\n        return NULL;\n    }\n}\n\n";
  out +=
      "bool st_port_read_pin(int16_t pin) {\n"
      "    GPIO_TypeDef *port = port_of(pin);\n"
      "    return port != NULL && HAL_GPIO_ReadPin(port, (uint16_t)(1u << (pin % 16))) == "
      "GPIO_PIN_SET;\n"
      "}\n\n"
      "void st_port_write_pin(int16_t pin, bool high) {\n"
      "    GPIO_TypeDef *port = port_of(pin);\n"
      "    if (port != NULL) {\n"
      "        HAL_GPIO_WritePin(port, (uint16_t)(1u << (pin % 16)), high ? GPIO_PIN_SET : "
      "GPIO_PIN_RESET);\n"
      "    }\n"
      "}\n\n";
  out += "void st_port_spi(uint8_t bus, int16_t select, const uint8_t *send, uint8_t *received, "
         "uint8_t length) {\n";
  const auto spi = of_kind(plan, BusKind::Spi);
  if (spi.empty()) {
    out +=
        "    // The board has no SPI bus.\n    (void)bus;\n    (void)select;\n    (void)send;\n"
        "    (void)received;\n    (void)length;\n";
  } else {
    out += "    SPI_HandleTypeDef *h;\n    switch (bus) {\n";
    for (std::size_t i = 0; i < spi.size(); ++i) {
      out += "    case " + std::to_string(i) + ":\n        h = &" + hal_module_name(spi[i]->name) +
             ";\n        break;\n";
    }
    out += "    default:\n        return;\n    }\n";
    comment(out, "    ", "Mode 3 at the bus clock / 256 for the read, then the bus's own settings back.");
    out +=
        "    SPI_InitTypeDef settings = h->Init;\n"
        "    h->Init.CLKPolarity = SPI_POLARITY_HIGH;\n"
        "    h->Init.CLKPhase = SPI_PHASE_2EDGE;\n"
        "    h->Init.BaudRatePrescaler = SPI_BAUDRATEPRESCALER_256;\n"
        "    HAL_SPI_Init(h);\n"
        "    st_port_write_pin(select, false);\n"
        "    HAL_SPI_TransmitReceive(h, (uint8_t *)send, received, length, 10);\n"
        "    st_port_write_pin(select, true);\n"
        "    h->Init = settings;\n"
        "    HAL_SPI_Init(h);\n";
  }
  out += "}\n\n";
  write_stm32_spi_slow(checks, plan, out);
  out += "\n";
  write_stm32_selftest_adc(checks, plan, out);
}

// ---- The check functions -----------------------------------------------------------------------

void write_bxcan_check(const Stm32Plan& plan, const SelfTestCheck& check, std::string& out) {
  if (!plan.can) return;
  const std::string& inst = plan.can->instance;
  const std::string h = hal_module_name(inst);
  out += "\n";
  comment(out, "",
          inst +
              " (bxCAN): set up with can_config.h's timing as the starter does, but in silent "
              "loopback mode, where a frame sent comes straight back and the TX pin stays "
              "recessive (" +
              std::string(manual(plan.family)) + ", bxCAN test modes).");
  out += "static void check_can(void) {\n    st_check(" + title_argument(check) + ");\n";
  out += "    const can_timing_t *timing = can_timing(CAN_BITRATE);\n    if (timing == NULL) {\n";
  block(out, "        ", "no bit timing for CAN_BITRATE (can_config.h)", "ST_NOT_CHECKED", true);
  out += "    }\n";
  out += "    " + rcc_clk_enable_call(inst) + ";\n    " + h + ".Instance = " +
         ascii_upper(inst) + ";\n";
  const std::pair<std::string_view, std::string> rows[] = {
      {"Prescaler", "timing->prescaler"},
      {"Mode", "CAN_MODE_SILENT_LOOPBACK"},
      {"SyncJumpWidth", "(uint32_t)(timing->sjw - 1u) << CAN_BTR_SJW_Pos"},
      {"TimeSeg1", "(uint32_t)(timing->seg1 - 1u) << CAN_BTR_TS1_Pos"},
      {"TimeSeg2", "(uint32_t)(timing->seg2 - 1u) << CAN_BTR_TS2_Pos"},
      {"TimeTriggeredMode", "DISABLE"},
      {"AutoBusOff", "ENABLE"},
      {"AutoWakeUp", "DISABLE"},
      {"AutoRetransmission", "DISABLE"},
      {"ReceiveFifoLocked", "DISABLE"},
      {"TransmitFifoPriority", "DISABLE"},
  };
  for (const auto& [field, value] : rows) {
    out += "    " + h + ".Init." + std::string(field) + " = " + value + ";\n";
  }
  out += "    // Filter bank 0 with a mask of 0 takes every frame into FIFO 0.\n";
  out += "    CAN_FilterTypeDef filter = {0};\n    filter.FilterBank = 0;\n";
  out += "    filter.FilterMode = CAN_FILTERMODE_IDMASK;\n    filter.FilterScale = "
         "CAN_FILTERSCALE_32BIT;\n";
  out += "    filter.FilterFIFOAssignment = CAN_RX_FIFO0;\n    filter.FilterActivation = ENABLE;\n";
  out += "    filter.SlaveStartFilterBank = 14;\n";
  out += "    if (HAL_CAN_Init(&" + h + ") != HAL_OK || HAL_CAN_ConfigFilter(&" + h +
         ", &filter) != HAL_OK || HAL_CAN_Start(&" + h + ") != HAL_OK) {\n";
  block(out, "        ", "it doesn't start", "ST_FAIL", true);
  out += "    }\n";
  out +=
      "    CAN_TxHeaderTypeDef header = {0};\n    header.StdId = 0x5A5;\n    header.IDE = "
      "CAN_ID_STD;\n    header.RTR = CAN_RTR_DATA;\n    header.DLC = 2;\n"
      "    header.TransmitGlobalTime = DISABLE;\n    uint8_t data[2] = {0xA5, 0x5A};\n"
      "    uint32_t mailbox = 0;\n    CAN_RxHeaderTypeDef received = {0};\n"
      "    uint8_t got[8] = {0};\n    bool back = false;\n";
  out += "    if (HAL_CAN_AddTxMessage(&" + h + ", &header, data, &mailbox) == HAL_OK) {\n";
  out += "        uint32_t start = HAL_GetTick();\n";
  out += "        while (!back && HAL_GetTick() - start < 100) {\n";
  out += "            back = HAL_CAN_GetRxFifoFillLevel(&" + h + ", CAN_RX_FIFO0) > 0 &&\n";
  out += "                   HAL_CAN_GetRxMessage(&" + h +
         ", CAN_RX_FIFO0, &received, got) == HAL_OK;\n";
  out += "        }\n    }\n    HAL_CAN_Stop(&" + h + ");\n";
  write_can_loopback_check(out, "received.StdId == 0x5A5 && got[0] == 0xA5 && got[1] == 0x5A");
  out += "}\n";
}

void write_fdcan_check(const Stm32Plan& plan, const SelfTestCheck& check, std::string& out) {
  if (!plan.can) return;
  const std::string& inst = plan.can->instance;
  const std::string h = hal_module_name(inst);
  out += "\n";
  comment(out, "",
          inst +
              ": set up with can_config.h's timing as the starter does, but in internal loopback "
              "mode, where a frame sent comes straight back and the TX pin stays recessive (" +
              std::string(manual(plan.family)) + ", FDCAN test modes).");
  out += "static void check_can(void) {\n    st_check(" + title_argument(check) + ");\n";
  out += "    const can_timing_t *timing = can_timing(CAN_BITRATE);\n    if (timing == NULL) {\n";
  block(out, "        ", "no bit timing for CAN_BITRATE (can_config.h)", "ST_NOT_CHECKED", true);
  out += "    }\n";
  out += "    " + rcc_clk_enable_call(inst) + ";\n    " + h + ".Instance = " +
         ascii_upper(inst) + ";\n";
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"ClockDivider", "FDCAN_CLOCK_DIV1"},
      {"FrameFormat", "FDCAN_FRAME_CLASSIC"},
      {"Mode", "FDCAN_MODE_INTERNAL_LOOPBACK"},
      {"AutoRetransmission", "DISABLE"},
      {"TransmitPause", "DISABLE"},
      {"ProtocolException", "DISABLE"},
      {"NominalPrescaler", "timing->prescaler"},
      {"NominalSyncJumpWidth", "timing->sjw"},
      {"NominalTimeSeg1", "timing->seg1"},
      {"NominalTimeSeg2", "timing->seg2"},
      {"DataPrescaler", "1"},
      {"DataSyncJumpWidth", "1"},
      {"DataTimeSeg1", "1"},
      {"DataTimeSeg2", "1"},
      {"StdFiltersNbr", "0"},
      {"ExtFiltersNbr", "0"},
      {"TxFifoQueueMode", "FDCAN_TX_FIFO_OPERATION"},
  };
  for (const auto& [field, value] : rows) {
    out += "    " + h + ".Init." + std::string(field) + " = " + std::string(value) + ";\n";
  }
  out += "    // No filters: the global filter takes every frame into RX FIFO 0.\n";
  out += "    if (HAL_FDCAN_Init(&" + h + ") != HAL_OK ||\n";
  out += "        HAL_FDCAN_ConfigGlobalFilter(&" + h +
         ", FDCAN_ACCEPT_IN_RX_FIFO0, FDCAN_ACCEPT_IN_RX_FIFO0, FDCAN_REJECT_REMOTE,\n";
  out += std::string(37, ' ') + "FDCAN_REJECT_REMOTE) != HAL_OK ||\n";
  out += "        HAL_FDCAN_Start(&" + h + ") != HAL_OK) {\n";
  block(out, "        ", "it doesn't start", "ST_FAIL", true);
  out += "    }\n";
  out += "    FDCAN_TxHeaderTypeDef header = {0};\n";
  const std::pair<std::string_view, std::string_view> header[] = {
      {"Identifier", "0x5A5"},
      {"IdType", "FDCAN_STANDARD_ID"},
      {"TxFrameType", "FDCAN_DATA_FRAME"},
      {"DataLength", "FDCAN_DLC_BYTES_2"},
      {"ErrorStateIndicator", "FDCAN_ESI_ACTIVE"},
      {"BitRateSwitch", "FDCAN_BRS_OFF"},
      {"FDFormat", "FDCAN_CLASSIC_CAN"},
      {"TxEventFifoControl", "FDCAN_NO_TX_EVENTS"},
      {"MessageMarker", "0"},
  };
  for (const auto& [field, value] : header) {
    out += "    header." + std::string(field) + " = " + std::string(value) + ";\n";
  }
  out +=
      "    uint8_t data[2] = {0xA5, 0x5A};\n    FDCAN_RxHeaderTypeDef received = {0};\n"
      "    uint8_t got[64] = {0};\n    bool back = false;\n";
  out += "    if (HAL_FDCAN_AddMessageToTxFifoQ(&" + h + ", &header, data) == HAL_OK) {\n";
  out += "        uint32_t start = HAL_GetTick();\n";
  out += "        while (!back && HAL_GetTick() - start < 100) {\n";
  out += "            back = HAL_FDCAN_GetRxFifoFillLevel(&" + h + ", FDCAN_RX_FIFO0) > 0 &&\n";
  out += "                   HAL_FDCAN_GetRxMessage(&" + h +
         ", FDCAN_RX_FIFO0, &received, got) == HAL_OK;\n";
  out += "        }\n    }\n    HAL_FDCAN_Stop(&" + h + ");\n";
  write_can_loopback_check(out,
                           "received.Identifier == 0x5A5 && got[0] == 0xA5 && got[1] == 0x5A");
  out += "}\n";
}

void write_stm32_check_functions(std::span<const SelfTestCheck> checks, const Stm32Plan& plan,
                                 std::string& out) {
  const PinMap& map = *plan.pin_map;
  for (const auto& c : checks) {
    if (const auto* x = std::get_if<check::Crystal>(&c.kind)) {
      out += "\n";
      comment(out, "",
              x->name +
                  ": SystemClock_Crystal() starts the HSE and waits up to HSE_STARTUP_TIMEOUT for "
                  "it; when it doesn't start, main() runs the same clocks from the HSI instead "
                  "(SystemClock_Internal()).");
      out += "static bool crystal_started = false;\n\n";
      out += "static void check_crystal(void) {\n    st_check(" + title_argument(c) + ");\n";
      out += "    if (crystal_started) {\n";
      block(out, "        ", "the HSE started, and the PLL runs from it", "ST_PASS", false);
      out += "    } else {\n";
      block(out, "        ", "the HSE didn't start: running from the HSI instead", "ST_FAIL", false);
      out += "    }\n}\n";
      continue;
    }
    const auto* l = std::get_if<check::CanLoopback>(&c.kind);
    if (l == nullptr) continue;
    const auto* chip = std::get_if<check::CanChip>(&l->target);
    if (chip == nullptr) {
      if (!plan.can) continue;
      if (plan.can->bxcan) {
        write_bxcan_check(plan, c, out);
      } else {
        write_fdcan_check(plan, c, out);
      }
    } else if (*chip == check::CanChip::Mcp2515 && plan.mcp2515) {
      const MapDevice* d = plan.mcp2515->device;
      out += "\n";
      comment(out, "",
              (d ? d->designator + " (" + d->label + ")" : std::string("The MCP2515")) +
                  ": reset and set up as the starter does, then in loopback mode a frame sent "
                  "comes straight back without reaching the bus (MCP2515 data sheet, section "
                  "10). It doesn't come out of reset without its oscillator.");
      out += "static void check_mcp2515(void) {\n    st_check(" + title_argument(c) + ");\n";
      if (plan.mcp2515->reset) {
        if (const MapPin* reset = port_pin(map, *plan.mcp2515->reset)) {
          const std::string& n = reset->name;
          out += "    // Hold RESET for at least 2 us (MCP2515 data sheet, reset timing).\n";
          out += "    HAL_GPIO_WritePin(" + n + "_GPIO_Port, " + n + "_Pin, " +
                 gpio_level(*reset, true) + ");\n    delay_us(10);\n";
          out += "    HAL_GPIO_WritePin(" + n + "_GPIO_Port, " + n + "_Pin, " +
                 gpio_level(*reset, false) + ");\n    st_port_delay_ms(1);\n";
        }
      }
      out += "    const mcp2515_timing_t *timing = can_timing(CAN_BITRATE);\n";
      out += "    if (timing == NULL || !mcp2515_begin(timing)) {\n";
      block(out, "        ",
            "doesn't answer, or stays in configuration mode: its supply, SPI lines, oscillator?",
            "ST_FAIL", true);
      out += "    }\n    if (!mcp2515_set_mode(MCP2515_MODE_LOOPBACK)) {\n";
      block(out, "        ", "won't enter loopback mode", "ST_FAIL", true);
      out += "    }\n";
      out +=
          "    can_frame_t sent = {.id = 0x5A5, .length = 2, .data = {0xA5, 0x5A}};\n"
          "    can_frame_t received = {0};\n    bool back = false;\n"
          "    if (mcp2515_send(&sent)) {\n"
          "        for (uint8_t i = 0; i < 50 && !back; i++) {\n"
          "            st_port_delay_ms(2);\n"
          "            back = mcp2515_receive(&received);\n"
          "        }\n    }\n"
          "    mcp2515_set_mode(MCP2515_MODE_CONFIGURATION);\n";
      write_can_loopback_check(out, "received.id == 0x5A5 && received.length == 2 && "
                                    "received.data[0] == 0xA5 && received.data[1] == 0x5A");
      out += "}\n";
    } else if (*chip == check::CanChip::Mcp2518fd && plan.mcp2518fd) {
      const MapDevice* d = plan.mcp2518fd->device;
      out += "\n";
      comment(out, "",
              (d ? d->designator + " (" + d->label + ")" : std::string("The MCP2518FD")) +
                  ": reset and set up as the starter does, its clock started, then in internal "
                  "loopback mode a CAN FD frame of 16 bytes, its data phase at the data bit "
                  "rate, comes straight back without reaching the bus (MCP25xxFD family "
                  "reference manual, operating modes).");
      out += "static void check_mcp2518fd(void) {\n    st_check(" + title_argument(c) + ");\n";
      out += "    const mcp2518fd_nominal_t *nominal = canfd_nominal(CANFD_BITRATE);\n";
      out += "    const mcp2518fd_data_t *data = canfd_data(CANFD_DATA_BITRATE);\n";
      out += "    if (nominal == NULL || data == NULL || !mcp2518fd_begin(CANFD_PLL, nominal, "
             "data)) {\n";
      block(out, "        ",
            "doesn't answer, or its clock doesn't start: its supply, SPI lines, oscillator?",
            "ST_FAIL", true);
      out += "    }\n    if (!mcp2518fd_set_mode(MCP2518FD_MODE_INTERNAL_LOOPBACK)) {\n";
      block(out, "        ", "won't enter internal loopback mode", "ST_FAIL", true);
      out += "    }\n";
      out +=
          "    canfd_frame_t sent = {.id = 0x5A5, .fd = true, .brs = true, .length = 16};\n"
          "    for (uint8_t i = 0; i < 16; i++) {\n"
          "        sent.data[i] = (uint8_t)(0xA5 ^ (i * 17));\n"
          "    }\n"
          "    canfd_frame_t received = {0};\n    bool back = false;\n"
          "    if (mcp2518fd_send(&sent)) {\n"
          "        for (uint8_t i = 0; i < 50 && !back; i++) {\n"
          "            st_port_delay_ms(2);\n"
          "            back = mcp2518fd_receive(&received);\n"
          "        }\n    }\n"
          "    mcp2518fd_set_mode(MCP2518FD_MODE_CONFIGURATION);\n"
          "    bool same = received.id == 0x5A5 && received.fd && received.length == 16;\n"
          "    for (uint8_t i = 0; same && i < 16; i++) {\n"
          "        same = received.data[i] == sent.data[i];\n"
          "    }\n";
      write_can_loopback_check(out, "same");
      out += "}\n";
    }
  }
}

// ---- run_checks() -----------------------------------------------------------------------------

void write_stm32_selftest_checks(std::span<const SelfTestCheck> checks, const Stm32Plan& plan,
                                 std::string& out) {
  using namespace check;
  const PinMap& map = *plan.pin_map;
  std::vector<std::string> idle;
  const auto gate = [&](const std::string& bus) -> std::optional<std::string> {
    if (std::find(idle.begin(), idle.end(), bus) == idle.end()) return std::nullopt;
    return idle_flag_name(bus);
  };
  out += "\nstatic uint8_t failed_check = 0;\n\nstatic void run_checks(void) {\n";
  out += "    st_begin(ST_TEXT(" +
         c_string(std::string(plan.board_name) + ", " + map.designator + " (" + map.title + ")") +
         "));\n";
  for (const auto& c : checks) {
    const std::string title = title_argument(c);
    if (holds<check::Crystal>(c)) {
      out += "    check_crystal();\n";
    } else if (const auto* b = std::get_if<BusLines>(&c.kind)) {
      const auto bus = std::find_if(map.buses.begin(), map.buses.end(),
                                    [&](const Bus& x) { return x.name == b->bus; });
      const BusPin* sda = nullptr;
      const BusPin* scl = nullptr;
      if (bus != map.buses.end()) {
        for (const auto& bp : bus->pins) {
          if (bp.signal == "SDA" && sda == nullptr) sda = &bp;
          if (bp.signal == "SCL" && scl == nullptr) scl = &bp;
        }
      }
      if (sda == nullptr || scl == nullptr) {
        // Still a row, so the numbers after it stay those of the list.
        out += "    st_not_checked(" + title +
               ", ST_TEXT(\"the pin map has no SDA or SCL on it\"));\n";
        continue;
      }
      out += "    bool " + idle_flag_name(b->bus) + " = st_i2c_lines(" + title + ", " +
             pin_argument(map, sda->pin) + ", " + pin_argument(map, scl->pin) + ");\n";
      idle.push_back(b->bus);
    } else if (const auto* d = std::get_if<I2cDeviceId>(&c.kind)) {
      write_i2c_target_block(out, title, std::to_string(bus_number(plan, d->bus)), d->address,
                             d->identity ? &*d->identity : nullptr, gate(d->bus));
    } else if (const auto* w = std::get_if<check::StartupWrite>(&c.kind)) {
      write_i2c_target_block(out, title, std::to_string(bus_number(plan, w->bus)), w->address,
                             &w->identity, gate(w->bus));
    } else if (const auto* s = std::get_if<BusScan>(&c.kind)) {
      write_i2c_scan(out, title, std::to_string(bus_number(plan, s->bus)), gate(s->bus));
    } else if (const auto* i = std::get_if<SpiDeviceId>(&c.kind)) {
      write_spi_target_block(out, title, std::to_string(bus_number(plan, i->bus)),
                             pin_argument(map, i->chip_select), i->identity);
    } else if (const auto* sd = std::get_if<check::SdCard>(&c.kind)) {
      out += "    st_sd_card(" + title + ", " + std::to_string(bus_number(plan, sd->bus)) + ", " +
             pin_argument(map, sd->chip_select) + ");\n";
    } else if (const auto* l = std::get_if<CanLoopback>(&c.kind)) {
      const auto* chip = std::get_if<CanChip>(&l->target);
      out += chip == nullptr                 ? "    check_can();\n"
             : *chip == CanChip::Mcp2515 ? "    check_mcp2515();\n"
                                             : "    check_mcp2518fd();\n";
    } else if (const auto* e = std::get_if<TransceiverEcho>(&c.kind)) {
      const std::string& t = e->txd;
      const MapPin* tx = pin_named(map, t);
      const bool routed = tx != nullptr && tx->function && (tx->function->af || tx->function->remap);
      out += "    {\n";
      comment(out, "        ",
              t + " as a plain output for the echo, then " +
                  (routed ? "back to its CAN controller's." : "back to an input."));
      out += "        GPIO_InitTypeDef init = {0};\n";
      out += "        init.Pin = " + t + "_Pin;\n";
      out += "        init.Mode = GPIO_MODE_OUTPUT_PP;\n        init.Pull = GPIO_NOPULL;\n";
      out += "        init.Speed = GPIO_SPEED_FREQ_LOW;\n";
      out += "        HAL_GPIO_WritePin(" + t + "_GPIO_Port, " + t + "_Pin, GPIO_PIN_SET);\n";
      out += "        HAL_GPIO_Init(" + t + "_GPIO_Port, &init);\n";
      out += "        st_can_echo(" + title + ", " + pin_argument(map, t) + ", " +
             pin_argument(map, e->rxd) + ");\n";
      if (routed) {
        out += "        init.Mode = GPIO_MODE_AF_PP;\n";
        out += plan.family == Stm32Family::F1 ? "        init.Speed = GPIO_SPEED_FREQ_HIGH;\n"
                                              : "        init.Alternate = " + t + "_AF;\n";
      } else {
        out += "        init.Mode = GPIO_MODE_INPUT;\n";
      }
      out += "        HAL_GPIO_Init(" + t + "_GPIO_Port, &init);\n    }\n";
    } else if (const auto* v = std::get_if<DividerReading>(&c.kind)) {
      out += "    st_rail(" + title + ", " + pin_argument(map, v->pin) + ", " +
             std::to_string(v->rail_mv) + ", " + std::to_string(v->ratio) + ", 10);\n";
    } else if (holds<Sound>(c)) {
      out += "    st_not_checked(" + title + ", ST_TEXT(\"the project reads no I2S microphone\"));\n";
    } else if (const auto* led = std::get_if<Led>(&c.kind)) {
      out += "    st_led(" + title + ", " + pin_argument(map, led->pin) + ", " +
             level_argument(map, led->pin) + ");\n";
    } else if (holds<Ws2812Chain>(c)) {
      out += "    st_check(" + title + ");\n";
      for (const char* colour : {"32, 0, 0", "0, 32, 0", "0, 0, 32"}) {
        out += "    ws2812_fill(" + std::string(colour) + ");\n    st_port_delay_ms(400);\n";
      }
      out += "    ws2812_fill(0, 0, 0);\n";
      out += "    st_say(ST_TEXT(\"lit red, green, then blue: did they all?\"));\n";
      out += "    st_result(ST_SEE);\n";
    } else if (const auto* k = std::get_if<check::Button>(&c.kind)) {
      out += "    st_button(" + title + ", " + pin_argument(map, k->pin) + ", " +
             level_argument(map, k->pin) + ", 10);\n";
    } else if (holds<Radio>(c)) {
      out += "    st_not_checked(" + title + ", ST_TEXT(\"the project starts no radio\"));\n";
    } else if (const auto* n = std::get_if<NotChecked>(&c.kind)) {
      out += "    st_not_checked(ST_TEXT(" + c_string(n->title) + "), ST_TEXT(" +
             c_string(n->reason) + "));\n";
    }
  }
  out += "    failed_check = st_finish();\n";
  if (console_reads(plan)) {
    out += "    st_port_print(\"Send any character to run the checks again.\\r\\n\", 45);\n";
  }
  out += "}\n";
}

// ---- main.c --------------------------------------------------------------------------------------

std::string write_stm32_selftest_main(std::span<const SelfTestCheck> checks,
                                      const Stm32Plan& plan) {
  const PinMap& map = *plan.pin_map;
  std::string out;
  out.reserve(65536);
  out += "/*\n";
  append_wrapped(out,
                 c_comment_text("main.c: the bring-up self-test for \"" +
                                std::string(plan.board_name) + "\" (" + map.designator + ", " +
                                map.title +
                                ") on the STM32Cube HAL, generated by Korvane from the design. "
                                "When it starts, and again whenever a character arrives on the "
                                "console, it checks:"),
                 100, " * ");
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const auto* n = std::get_if<check::NotChecked>(&checks[i].kind);
    const std::string item = std::to_string(i + 1) + ". " +
                             (n ? n->title + ": not checked, as " + n->reason
                                : checks[i].describe());
    std::string lines;
    append_wrapped(lines, c_comment_text(item), 100, " *     ");
    lines.replace(0, 7, " *   ");
    out += lines;
  }
  const auto led = result_led_name(plan);
  append_wrapped(out,
                 c_comment_text(
                     "It prints a row for each (PASS, FAIL, SEE: look at the board, or NOT "
                     "CHECKED), then " +
                     (led ? "blinks " + *led +
                                ": slowly when no check failed, else as many times as the "
                                "number of the first check that failed."
                          : std::string("stops: the board has no LED to blink the result on."))),
                 100, " * ");
  out += " *\n";
  append_wrapped(out, GENERATED_NOTICE, 100, " * ");
  out += " */\n\n";
  out += "#include <stdbool.h>\n#include <stdint.h>\n\n";
  out += "#include \"" + std::string(hal_prefix(plan.family)) + "_hal.h\"\n\n";
  out += "#include \"board_pins.h\"\n#include \"selftest.h\"\n";
  if (plan.can) out += "#include \"can_config.h\"\n";
  if (plan.mcp2515) out += "#include \"can_config.h\"\n#include \"mcp2515.h\"\n";
  if (plan.mcp2518fd) out += "#include \"canfd_config.h\"\n#include \"mcp2518fd.h\"\n";
  if (plan.usb) out += "#include \"tusb.h\"\n";
  // The starter's first section opens with its own empty line.
  write_stm32_support_code(plan, out);
  write_stm32_clock_config(plan, out);
  if (plan.usb) write_stm32_usb_setup(plan, out);
  write_stm32_gpio_init(plan, out);
  for (const Bus* b : plan.buses) write_stm32_bus_init(plan, out, *b);
  write_delay_us(out);
  const auto cs = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  if (plan.mcp2515 && plan.mcp2515->device != nullptr) {
    write_stm32_spi_glue(out, "mcp2515", *plan.mcp2515->device, plan.mcp2515->bus,
                         cs(plan.mcp2515->chip_select));
  }
  if (plan.mcp2518fd && plan.mcp2518fd->device != nullptr) {
    write_stm32_spi_glue(out, "mcp2518fd", *plan.mcp2518fd->device, plan.mcp2518fd->bus,
                         cs(plan.mcp2518fd->chip_select));
  }
  if (plan.ws2812) write_stm32_ws2812(plan, out, *plan.ws2812);
  write_board_init(plan, out);
  write_stm32_selftest_port(checks, plan, out);
  write_stm32_check_functions(checks, plan, out);
  write_stm32_selftest_checks(checks, plan, out);
  out += "\n";
  if (plan.console != nullptr) {
    comment(out, "", "Whether a character arrived on the console (it's dropped).");
    out += "static bool console_key(void) {\n    uint8_t byte;\n";
    out += "    return HAL_UART_Receive(&" + hal_module_name(plan.console->name) +
           ", &byte, 1, 0) == HAL_OK;\n}\n\n";
  } else if (plan.usb) {
    comment(out, "", "Whether characters arrived on the USB serial port (they're dropped).");
    out +=
        "static bool console_key(void) {\n    uint8_t bytes[64];\n    tud_task();\n"
        "    if (tud_cdc_available() == 0) {\n        return false;\n    }\n"
        "    tud_cdc_read(bytes, sizeof bytes);\n    return true;\n}\n\n";
  }
  out += "int main(void) {\n    HAL_Init();\n";
  if (!plan.clock.crystal) {
    out += "    SystemClock_Config();\n";
  } else if (std::any_of(checks.begin(), checks.end(), holds<check::Crystal>)) {
    out +=
        "    crystal_started = SystemClock_Crystal();\n    if (!crystal_started) {\n"
        "        SystemClock_Internal();\n    }\n";
  } else {
    out += "    if (!SystemClock_Crystal()) {\n        SystemClock_Internal();\n    }\n";
  }
  out += "    MX_GPIO_Init();\n";
  for (const Bus* b : plan.buses) out += "    " + mx_init_name(b->name) + "();\n";
  if (plan.ws2812) out += "    ws2812_setup();\n";
  if (plan.usb) {
    out += "    usb_setup();\n";
    if (plan.console == nullptr) {
      comment(out, "    ",
              "Wait up to 10 s for a program on the computer to open the USB serial port, so it "
              "sees every row and the buttons' prompts.");
      out +=
          "    uint32_t start = HAL_GetTick();\n"
          "    while (!tud_cdc_connected() && HAL_GetTick() - start < 10000) {\n"
          "        tud_task();\n    }\n    st_port_delay_ms(100);\n";
    }
  }
  if (!map.startup_steps.empty()) out += "    board_init();\n";
  out += "    run_checks();\n    while (1) {\n        st_blink(failed_check);\n";
  if (console_reads(plan)) out += "        if (console_key()) {\n            run_checks();\n        }\n";
  out += "    }\n}\n";
  return out;
}

// ---- The folder ------------------------------------------------------------------------------

std::optional<std::vector<GeneratedFile>> write_stm32_selftest(const PinMap& map,
                                                               std::span<const SelfTestCheck> model,
                                                               std::string_view board_name,
                                                               std::string_view project_name,
                                                               const CanBrief& brief) {
  const std::string name = std::string(project_name) + "_selftest";
  auto plan = build_stm32_plan(map, board_name, name, brief, true);
  if (!plan) return std::nullopt;
  const auto checks = stm32_selftest_plan(model, *plan);
  plan->adc = std::any_of(checks.begin(), checks.end(), holds<check::DividerReading>);
  auto files = write_stm32_project_files(*plan);
  if (!files) return std::nullopt;
  files->push_back({"src/main.c", write_stm32_selftest_main(checks, *plan)});
  files->push_back({"src/selftest.h", stored_text("selftest.h")});
  files->push_back({"src/selftest.c", stored_text("selftest.c")});
  std::string readme;
  readme += "# " + std::string(board_name) + ": bring-up self-test (" + map.title + ")\n\n";
  readme += "A first program for a board back from the fab: it checks what " + map.designator +
            " (" + map.title +
            ") can reach of the board and prints a PASS/FAIL table. Generated by Korvane from the "
            "design, in C on ST's STM32Cube HAL and set up as the starter project is; the files "
            "are yours.\n\n";
  write_check_table(readme, checks,
                    "SystemClock_Crystal() starts the HSE within HSE_STARTUP_TIMEOUT (100 ms); "
                    "when it doesn't start, the self-test runs the clocks from the HSI instead and "
                    "fails this row");
  std::string console;
  if (plan->console != nullptr) {
    const auto pin_of = [&](std::string_view signal) {
      for (const auto& bp : plan->console->pins) {
        if (bp.signal != signal) continue;
        const MapPin* pin = pin_named(map, bp.pin);
        return pin != nullptr ? pin->pin_name : bp.pin;
      }
      return std::string("-");
    };
    console = "Open the console, " + ascii_upper(plan->console->name) + " on " + pin_of("TX") +
              " (TX) and " + pin_of("RX") + " (RX), at 115200 baud:";
  } else if (plan->usb) {
    console =
        "Open the USB serial port within 10 s of a reset (the self-test waits that long for it), "
        "at any baud rate:";
  } else {
    console =
        "The board has no UART or USB for a console, so read the result off the LED; on a UART "
        "you add, the self-test would print:";
  }
  const auto led = result_led_name(*plan);
  const std::string led_text = led ? "`" + *led + "`" : "";
  write_reading_the_result(readme, console,
                           led ? std::optional<std::string_view>(led_text) : std::nullopt);
  write_startup_steps_section(readme, map);
  write_stm32_readme_build(*plan, readme);
  write_self_test_notes(readme, checks);
  files->push_back({"README.md", std::move(readme)});
  return files;
}

}  // namespace kv_firmware
