// The circuits the firmware fuzz targets make from their input: an MCU of
// one of several families, its pins on nets, parts from the built-in library
// on those nets with texts of the input's choosing, pin assignments with any
// peripheral names, and firmware steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-json/value.hpp"
#include "kv-library/library.hpp"

namespace firmware_fuzz {

inline const kv_library::Library& library() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool empty() const { return at_ >= size_; }
  std::string text() {
    const std::size_t n = byte() % 12;
    std::string out;
    for (std::size_t i = 0; i < n && !empty(); ++i) out.push_back(static_cast<char>(byte()));
    return out;
  }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[byte() % N];
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

inline constexpr std::string_view MCUS[] = {
    "rp2040",        "stm32f103c8t6",     "ch32v003f4p6", "esp32-s3-wroom-1",
    "atmega328p-au", "stm32f103-missing", "mystery-mcu"};
inline constexpr std::string_view PARTS[] = {"bme280",    "sht40-ad1b",      "mcp2515-i-so",
                                             "mcp2518fd", "ws2812b-5050",    "resistor",
                                             "led",       "sn74lvc1t45dbvr", "w25q128jvsiq"};
inline constexpr std::string_view SIGNALS[] = {"SDA",  "SCL", "SCK", "COPI",
                                               "CIPO", "CS",  "TX",  "RX"};
inline constexpr std::string_view PERIPHERALS[] = {"i2c0", "spi0", "uart0", "usart1", "i2c1", ""};
inline constexpr kv_library::Category CATEGORIES[] = {
    kv_library::Category::sensor,    kv_library::Category::passive,   kv_library::Category::led,
    kv_library::Category::switch_,   kv_library::Category::connector, kv_library::Category::crystal,
    kv_library::Category::interface, kv_library::Category::memory};

inline std::vector<std::pair<std::string, std::string>> pins_of(std::string_view id) {
  std::vector<std::pair<std::string, std::string>> pins;
  if (const auto* part = library().part(id)) {
    if (auto list = part->package_pins(std::nullopt)) {
      for (const auto& p : **list) pins.emplace_back(p.number, p.name);
    }
  }
  return pins;
}

inline kv_circuit::Circuit make_circuit(Input& in) {
  kv_circuit::Circuit c;
  const std::size_t net_count = 1 + in.byte() % 8;
  for (std::size_t i = 0; i < net_count; ++i) {
    kv_circuit::Net n;
    n.name = "N" + std::to_string(i);
    n.kind = static_cast<kv_circuit::NetKind>(in.byte() % 3);
    if (in.byte() % 4 == 0) n.origin = kv_circuit::NetOrigin::block;
    c.nets.push_back(n);
  }
  const auto add = [&](std::string path, std::string_view id, kv_library::Category category) {
    kv_circuit::Component comp;
    comp.path = std::move(path);
    comp.designator = "U" + std::to_string(c.components.size() + 1);
    comp.part = std::string(id);
    comp.category = category;
    if (in.byte() % 2) comp.value = in.text();
    if (in.byte() % 2) comp.title = in.text();
    comp.dnp = in.byte() % 16 == 0;
    auto pins = pins_of(id);
    if (pins.empty()) {
      for (int i = 0; i < 4; ++i) pins.emplace_back(std::to_string(i + 1), in.text());
    }
    for (const auto& [number, name] : pins) {
      kv_circuit::ComponentPin pin;
      pin.number = number;
      pin.name = name;
      const auto choice = in.byte();
      if (choice < net_count * 24) {
        auto& net = c.nets[choice % net_count];
        pin.net = net.name;
        kv_circuit::NetMember m;
        m.part = comp.path;
        m.designator = comp.designator;
        m.number = number;
        m.name = name;
        m.pin = comp.designator + "." + name;
        net.members.push_back(m);
      }
      comp.pins.push_back(pin);
    }
    c.components.push_back(std::move(comp));
  };
  add("mcu/u1", in.pick(MCUS), kv_library::Category::mcu);
  const std::size_t parts = in.byte() % 6;
  for (std::size_t i = 0; i < parts && !in.empty(); ++i) {
    add(in.text() + "/u" + std::to_string(i), in.pick(PARTS), in.pick(CATEGORIES));
  }
  const auto& mcu = c.components.front();
  const std::size_t assignments = in.byte() % 6;
  for (std::size_t i = 0; i < assignments && !mcu.pins.empty(); ++i) {
    kv_circuit::PinAssignment a;
    a.part = mcu.path;
    a.number = mcu.pins[in.byte() % mcu.pins.size()].number;
    a.peripheral = in.byte() % 3 == 0 ? in.text() : std::string(in.pick(PERIPHERALS));
    a.signal = in.pick(SIGNALS);
    a.function = a.signal;
    c.pin_assignments.push_back(a);
  }
  if (c.components.size() > 1 && in.byte() % 2) {
    kv_circuit::BlockInstance b;
    b.path = "blk";
    b.parts.push_back(c.components[1].path);
    kv_json::Value step{kv_json::Object{}};
    step.object().insert("part", kv_json::Value(c.components[1].path));
    step.object().insert("text", kv_json::Value(in.text()));
    step.object().insert("cite", kv_json::Value(std::string("cite")));
    kv_json::Value gpio{kv_json::Object{}};
    gpio.object().insert(
        "pin", kv_json::Value(c.components[1].pins.empty() ? std::string("EN")
                                                           : c.components[1].pins.front().name));
    gpio.object().insert("level", kv_json::Value(std::string(in.byte() % 2 ? "high" : "low")));
    step.object().insert("gpio", std::move(gpio));
    b.firmware.push_back(std::move(step));
    c.blocks.push_back(std::move(b));
  }
  return c;
}

}  // namespace firmware_fuzz
