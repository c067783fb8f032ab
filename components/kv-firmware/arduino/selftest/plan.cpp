// Which of the design's self-test checks the Arduino sketch runs, and the
// small writers the Arduino and STM32 self-tests share.
#include <algorithm>

#include "kv-firmware/arduino/selftest/selftest.hpp"
#include "kv-firmware/model.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {

std::string one_bus_note(const ArduinoPlan& plan, std::string_view bus_name) {
  std::string kind = "such a";
  for (const auto& b : plan.pin_map->buses) {
    if (b.name == bus_name) {
      kind = std::string(bus_kind_word(b.kind));
      break;
    }
  }
  return "the self-test sets up one " + kind + " bus on the " + std::string(target_name(plan.mcu)) +
         ", not " + kv_model::ascii_upper(bus_name);
}

std::optional<std::string> arduino_analog_pin(ArduinoCore core, bool second_chip,
                                              std::string_view pin_name, std::uint32_t channel) {
  if (core == ArduinoCore::Avr && second_chip) {
    // The ATmega32U4's ADC channels by their Arduino names; 2, 3 and 14 on have none.
    constexpr int NAMES[] = {5, 4, -1, -1, 3, 2, 1, 0, 6, 11, 7, 8, 9, 10};
    if (channel >= std::size(NAMES) || NAMES[channel] < 0) return std::nullopt;
    return "A" + std::to_string(NAMES[channel]);
  }
  if (core == ArduinoCore::Avr || core == ArduinoCore::Attiny) return "A" + std::to_string(channel);
  return std::string(pin_name) + "_PIN";
}

std::vector<const MapDevice*> i2s_microphones(const ArduinoPlan& plan) {
  return sketch_microphones(plan);
}

std::vector<SelfTestCheck> arduino_selftest_plan(std::span<const SelfTestCheck> checks,
                                                 const ArduinoPlan& plan) {
  std::vector<SelfTestCheck> out;
  out.reserve(checks.size());
  const auto hardware = [&](const std::string& bus) {
    const auto& usable = usable_buses(plan);
    return std::any_of(usable.begin(), usable.end(), [&](const Bus* b) { return b->name == bus; });
  };
  for (const auto& check : checks) {
    std::optional<std::string> reason;
    const auto bus_rule = [&](const std::string& bus) {
      if (!hardware(bus)) reason = one_bus_note(plan, bus);
    };
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, check::Crystal>) {
            if (plan.core == ArduinoCore::Nrf52) {
              reason = "the self-test doesn't time the nRF52832's crystals yet";
            }
          } else if constexpr (std::is_same_v<T, check::BootFlashId>) {
            if (plan.core != ArduinoCore::Pico) reason = "no way to reach the boot flash";
          } else if constexpr (std::is_same_v<T, check::BusLines> ||
                               std::is_same_v<T, check::I2cDeviceId> ||
                               std::is_same_v<T, check::StartupWrite> ||
                               std::is_same_v<T, check::BusScan> ||
                               std::is_same_v<T, check::SpiDeviceId> ||
                               std::is_same_v<T, check::SdCard>) {
            bus_rule(c.bus);
          } else if constexpr (std::is_same_v<T, check::CanLoopback>) {
            bool runs = false;
            if (const auto* chip = std::get_if<check::CanChip>(&c.target)) {
              if (*chip == check::CanChip::Mcp2515) {
                runs = plan.mcp2515 && plan.mcp2515->device != nullptr &&
                       plan.mcp2515->device->designator == c.name;
              } else {
                runs = plan.mcp2518fd && plan.mcp2518fd->device != nullptr &&
                       plan.mcp2518fd->device->designator == c.name;
              }
            } else {
              runs = std::get<std::string>(c.target) == "twai" && plan.twai_transceiver != nullptr;
            }
            if (!runs) reason = "the sketch doesn't drive this controller";
          } else if constexpr (std::is_same_v<T, check::DividerReading>) {
            if (c.adc_supply_known || plan.core == ArduinoCore::Esp32 ||
                plan.core == ArduinoCore::Nrf52) {
              if (!arduino_analog_pin(plan.core, plan.second_chip, "", c.adc_channel)) {
                reason = "the core can't read this ADC channel";
              }
            } else {
              reason = "the design gives the ADC's supply no voltage to read it against";
            }
          } else if constexpr (std::is_same_v<T, check::Sound>) {
            if (i2s_microphones(plan).empty()) {
              reason = "the sketch reads I2S microphones on the ESP32s only";
            }
          } else if constexpr (std::is_same_v<T, check::Ws2812Chain>) {
            if (!has_ws2812_driver(plan)) {
              reason = "there's no WS2812 driver for this core here (FastLED drives them)";
            }
          } else if constexpr (std::is_same_v<T, check::Radio>) {
            const bool runs = (plan.core == ArduinoCore::Esp32 && c.wifi) ||
                              (plan.core == ArduinoCore::Nrf52 && !c.wifi);
            if (!runs) reason = "the sketch starts no radio on this core";
          }
        },
        check.kind);
    if (reason) {
      out.push_back({check::NotChecked{check.describe(), *reason}});
    } else {
      out.push_back(check);
    }
  }
  return out;
}

// ---- Small writers ------------------------------------------------------------------------

SelfTestLed selftest_led(const SketchContext& c) {
  if (const MapPin* led = status_led(*c.pin_map)) return {SelfTestLed::Kind::StatusLed, led->name};
  for (const auto& d : c.pin_map->devices) {
    if (d.kind != DeviceKind::Ws2812) continue;
    if (has_ws2812_driver(c)) return {SelfTestLed::Kind::Ws2812, d.name};
    break;
  }
  return {};
}

std::optional<std::string> selftest_adc_unit(std::uint8_t family, std::string_view adc_name) {
  const std::string name = kv_model::ascii_lower(adc_name);
  switch (family) {
    case 0:
      if (name == "adc1") return "ADC1";
      if (name == "adc2") return "ADC2";
      return std::nullopt;
    case 1:
      if (name == "adc" || name == "adc1") return "ADC1";
      return std::nullopt;
    default:
      if (name == "adc1" || name == "adc2") return "ADC1";
      return std::nullopt;
  }
}

void write_can_loopback_check(std::string& out, std::string_view condition) {
  out += "    if (back && " + std::string(condition) + ") {\n";
  out += "        st_say(ST_TEXT(" + c_string("frame 0x5A5 came back") + "));\n";
  out += "        st_result(ST_PASS);\n";
  out += "    } else {\n";
  out += "        st_say(back ? ST_TEXT(" + c_string("a different frame came back") +
         ") : ST_TEXT(" + c_string("frame 0x5A5 didn't come back") + "));\n";
  out += "        st_result(ST_FAIL);\n";
  out += "    }\n";
}

std::string idle_flag_name(std::string_view bus_name) {
  return kv_model::ascii_lower(bus_name) + "_idle";
}

std::string bus_idle_flag(std::string_view bus_name) {
  return kv_model::ascii_lower(bus_name) + "Idle";
}

std::uint8_t selftest_bus_number(const SketchContext& c, std::string_view bus_name) {
  const auto& usable = usable_buses(c);
  const auto it = std::find_if(usable.begin(), usable.end(),
                               [&](const Bus* b) { return b->name == bus_name; });
  if (it == usable.end()) return 0;
  return static_cast<std::uint8_t>(std::count_if(
      usable.begin(), it, [&](const Bus* b) { return b->kind == (*it)->kind; }));
}

}  // namespace kv_firmware
