// Circuits made from the input (an MCU of one of several families, its pins
// on nets, parts from the built-in library on those nets with texts of the
// input's choosing, pin assignments with any peripheral names, firmware
// steps) through the pin maps: no crash, every reference inside a map names
// one of its pins, names are unique, and every peripheral is an identifier.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "firmware_circuit.hpp"
#include "kv-firmware/pinmap.hpp"
#include "kv-firmware/view.hpp"

namespace {

using firmware_fuzz::library;
using firmware_fuzz::make_circuit;

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2048) return 0;
  firmware_fuzz::Input in(data, size);
  const auto circuit = make_circuit(in);
  const kv_firmware::CircuitView view(circuit, library());
  for (const auto& m : kv_firmware::build_pin_maps(view, {})) {
    std::set<std::string> names;
    for (const auto& p : m.pins) {
      require(names.insert(p.name).second);
      require(!p.function || p.role == kv_firmware::PinRole::None);
      require(!p.function || kv_firmware::is_peripheral_identifier(p.function->peripheral));
      require(p.gpio.has_value() == (m.family != kv_firmware::McuFamily::Unknown));
    }
    for (const auto& b : m.buses) {
      require(kv_firmware::is_peripheral_identifier(b.name));
      for (const auto& p : b.pins) require(names.contains(p.pin));
      for (const auto& d : b.devices) require(!d.select || names.contains(*d.select));
    }
    for (const auto& d : m.devices) {
      for (const auto* p : {&d.select, &d.interrupt, &d.reset}) {
        require(!*p || names.contains(**p));
      }
    }
    for (const auto& s : m.startup_steps) {
      if (const auto* g = std::get_if<kv_firmware::DriveGpio>(&s.action)) {
        require(names.contains(g->pin));
      }
    }
    require(!m.usb || m.usb->pins.size() == 2);
    require(!m.bootsel_button || m.family == kv_firmware::McuFamily::Rp2040 ||
            m.family == kv_firmware::McuFamily::Rp2350);
  }
  return 0;
}
