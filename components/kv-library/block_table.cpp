// The guide's block table, written from the blocks themselves.
#include "kv-library/block_table.hpp"

#include <cstddef>
#include <optional>
#include <vector>

#include "kv-json/sink.hpp"
#include "kv-library/library.hpp"

namespace kv_library {
namespace {

constexpr std::string_view ORDER[] = {"rp2040-core",
                                      "rp2350-core",
                                      "stm32g4-core",
                                      "esp32s3-core",
                                      "esp32c3-core",
                                      "ble-beacon-nrf52832",
                                      "stm32f103-core",
                                      "atmega32u4-core",
                                      "attiny85-core",
                                      "ch32v003-core",
                                      "usb-c-power",
                                      "usb-pd-sink",
                                      "usb-pd-sink-ch224q",
                                      "usb2-device",
                                      "uart-usb",
                                      "ldo-3v3",
                                      "ldo-me6211",
                                      "ldo-xc6206",
                                      "buck-12v-5v",
                                      "buck",
                                      "boost-mt3608",
                                      "boost-tps61023",
                                      "dc-input",
                                      "reverse-polarity",
                                      "power-switch",
                                      "rail-filter",
                                      "battery-input",
                                      "battery-protection",
                                      "lipo-charger",
                                      "lipo-charger-mcp73831",
                                      "power-bank-ip5306",
                                      "coin-cell",
                                      "fuel-gauge-max17048",
                                      "can-transceiver",
                                      "can-mcp2515",
                                      "can-mcp2518fd",
                                      "can-connector",
                                      "ethernet-w5500",
                                      "usb-a-host",
                                      "usb-hub-ch334r",
                                      "microsd-spi",
                                      "sma-antenna",
                                      "lora-ra01h",
                                      "rs485-transceiver",
                                      "swd-header",
                                      "status-led",
                                      "button",
                                      "rotary-encoder",
                                      "buzzer",
                                      "audio-max98357a",
                                      "addressable-leds",
                                      "relay-output",
                                      "low-side-switch",
                                      "motor-driver",
                                      "motor-driver-drv8833",
                                      "motor-driver-drv8871",
                                      "motor-driver-drv8876",
                                      "led-driver-cc",
                                      "power-button-latch",
                                      "stepper-uln2003",
                                      "shift-register-74hc595",
                                      "level-shifter",
                                      "i2c-pullups",
                                      "qwiic-port",
                                      "i2c-header",
                                      "oled-128x64-i2c",
                                      "lcd-contrast-trimmer",
                                      "logic-inputs",
                                      "opto-inputs",
                                      "bme280-sensor",
                                      "sht40-sensor",
                                      "i2s-mic-ics43434",
                                      "aht20-sensor",
                                      "bmp280-sensor",
                                      "imu-lsm6ds3",
                                      "tof-vl53l0x",
                                      "thermocouple-max31855",
                                      "loadcell-hx711",
                                      "current-sensor-acs712",
                                      "i2c-eeprom",
                                      "rtc-crystal",
                                      "adc-divider",
                                      "analog-buffer",
                                      "adc-mcp3208",
                                      "mounting-holes",
                                      "fiducials",
                                      "test-points"};

// A table cell holds no bare "|" and no line break.
std::string cell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') {
      out += "\\|";
    } else if (c == '\n' || c == '\r') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string code(std::string_view text) {
  return "`" + std::string(text) + "`";
}

// The description up to the end of its first sentence, without the full stop.
// A full stop counts only before a space or at the end, so "5.1 k" stays whole.
std::string_view first_sentence(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.' && (i + 1 == text.size() || text[i + 1] == ' ')) return text.substr(0, i);
  }
  return text;
}

std::string value_text(const kv_json::Value& v) {
  if (const std::string* s = v.if_string()) return *s;
  return kv_json::to_compact(v);
}

// "a", "a or b", "a, b or c".
std::string or_list(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
    out += items[i];
  }
  return out;
}

std::string parameter_text(const Parameter& p) {
  std::string out = code(p.id);
  switch (p.kind) {
    case ParameterKind::flag:
      out += p.default_.is_bool() && p.default_.as_bool() ? " on" : " off";
      break;
    case ParameterKind::choice: {
      std::vector<std::string> values;
      const std::string first = value_text(p.default_);
      values.push_back(first);
      for (const std::string& c : p.choices) {
        if (c != first) values.push_back(c);
      }
      out += " " + or_list(values);
      break;
    }
    case ParameterKind::value:
      if (!p.default_.is_null()) out += " " + value_text(p.default_);
      break;
  }
  return out;
}

struct PortName {
  std::string id;
  bool some_configurations = false;
};

// The port ids once each in first-met order; a port is marked when some
// configuration lacks it (every entry of that id has a failing condition).
std::vector<PortName> port_names(const Block& block) {
  auto configs = block.configurations();
  std::vector<PortName> out;
  for (const Port& port : block.ports) {
    bool seen = false;
    for (const PortName& n : out) seen = seen || n.id == port.id;
    if (seen) continue;
    bool always = true;
    if (!configs) {
      for (const Port& p : block.ports) {
        if (p.id == port.id && p.when && !p.when->empty()) always = false;
      }
    } else {
      for (const Configuration& config : *configs) {
        bool present = false;
        for (const Port& p : block.ports) {
          if (p.id == port.id && when_holds(p.when, config)) present = true;
        }
        if (!present) always = false;
      }
    }
    out.push_back({port.id, !always});
  }
  return out;
}

// "GPIO12" splits into "GPIO" and 12; an id without trailing digits, or only
// digits, has no number.
std::optional<std::pair<std::string_view, long>> numbered(std::string_view id) {
  std::size_t at = id.size();
  while (at > 0 && id[at - 1] >= '0' && id[at - 1] <= '9') --at;
  if (at == 0 || at == id.size() || id.size() - at > 6) return std::nullopt;
  if (id.size() - at > 1 && id[at] == '0') return std::nullopt;
  return std::pair{id.substr(0, at), std::stol(std::string(id.substr(at)))};
}

std::string ports_text(const Block& block) {
  const std::vector<PortName> names = port_names(block);
  std::vector<std::string> items;
  for (std::size_t i = 0; i < names.size();) {
    // The longest run of ports numbered one after another with one prefix and
    // the same presence; three or more are written as a range.
    std::size_t end = i + 1;
    if (auto first = numbered(names[i].id)) {
      while (end < names.size()) {
        auto next = numbered(names[end].id);
        if (!next || next->first != first->first ||
            next->second != first->second + static_cast<long>(end - i) ||
            names[end].some_configurations != names[i].some_configurations) {
          break;
        }
        ++end;
      }
    }
    if (end - i < 3) end = i + 1;
    std::string text = code(names[i].id);
    if (end - i >= 3) text += "–" + code(names[end - 1].id);
    items.push_back(names[i].some_configurations ? "(" + text + ")" : text);
    i = end;
  }
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

}  // namespace

std::span<const std::string_view> block_table_order() {
  return ORDER;
}

std::string block_table_row(const Block& block) {
  std::string params;
  for (const Parameter& p : block.parameters) {
    if (!params.empty()) params += ", ";
    params += parameter_text(p);
  }
  std::string ports = ports_text(block);
  return "| " + code(block.id) + " | " + cell(first_sentence(block.description)) + " | " +
         cell(params.empty() ? "—" : params) + " | " + cell(ports.empty() ? "—" : ports) + " |";
}

std::string block_table(const Library& library) {
  std::string out = "| block | for | parameters | ports |\n|---|---|---|---|\n";
  for (std::string_view id : ORDER) {
    if (const LibraryBlock* b = library.block(id)) out += block_table_row(b->block) + "\n";
  }
  return out;
}

}  // namespace kv_library
