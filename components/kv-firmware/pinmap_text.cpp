// The phrases every pin file and starter uses for the pins and buses of a
// map, and the small queries the writers run over a map.
#include <algorithm>
#include <cstdio>

#include "kv-firmware/pinmap.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {
namespace {

std::string hex2(std::uint8_t v) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned>(v));
  return buffer;
}

const MapDevice* map_device(const PinMap& map, std::string_view path) {
  for (const auto& d : map.devices) {
    if (d.path == path) return &d;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> describe_bus_devices(const std::vector<BusDevice>& devices) {
  std::vector<std::string> out;
  for (const auto& d : devices) {
    std::string text = d.designator + " (" + d.label + ")";
    if (d.select) text += " selected by " + *d.select;
    if (d.address) text += " at 0x" + hex2(*d.address);
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<std::string> describe_python_devices(const std::vector<BusDevice>& devices) {
  std::vector<std::string> out;
  for (const auto& d : devices) {
    std::string text = d.designator + " (" + d.label + ")";
    if (d.select) text += ", selected by " + *d.select;
    out.push_back(std::move(text));
  }
  return out;
}

std::optional<std::string> pin_function_note(const MapPin& pin) {
  if (!pin.function) return std::nullopt;
  const auto& f = *pin.function;
  const std::string peripheral = kv_model::ascii_upper(f.peripheral);
  const std::string signal = f.signal == "CS" ? "chip select" : f.signal;
  std::vector<std::string> extras;
  if (f.function != f.signal) extras.push_back(f.function);
  if (f.af) extras.push_back("AF" + std::to_string(*f.af));
  if (f.remap == 1) extras.push_back("remapped");
  if (f.remap && *f.remap >= 2) extras.push_back("remap " + std::to_string(*f.remap));
  if (extras.empty()) return peripheral + " " + signal;
  return peripheral + " " + signal + " (" + join_strings_firmware(extras, ", ") + ")";
}

std::string pin_level_note(const MapPin& pin) {
  std::string out(direction_text(pin.direction));
  if (pin.active_level == ActiveLevel::High) out += ", active high";
  if (pin.active_level == ActiveLevel::Low) out += ", active low";
  if (pin.pull == PinPull::Up) out += ", pull-up";
  if (pin.pull == PinPull::Down) out += ", pull-down";
  return out;
}

std::string describe_pin(const PinMap& map, const MapPin& pin) {
  std::string out;
  out.reserve(160);
  out += pin.pin_name;
  out += " (pin ";
  out += pin.pin_number;
  if ((map.family == McuFamily::Atmega328p || map.family == McuFamily::Atmega32u4) && pin.gpio) {
    out += ", ";
    out += port_pin_name(map.family, std::nullopt, *pin.gpio);
  }
  out += "): ";
  if (auto note = pin_function_note(pin)) {
    out += *note;
    out += ", ";
  }
  out += pin_level_note(pin);
  for (std::size_t i = 0; i < pin.connects_to.size(); ++i) {
    out += i == 0 ? ", to " : "; ";
    out += pin.connects_to[i];
  }
  return out;
}

std::string Bus::describe() const {
  std::vector<std::string> listed;
  for (const auto& p : pins) {
    if (kind == BusKind::Spi && p.signal == "CS") continue;
    listed.push_back(p.signal + " on " + p.pin);
  }
  std::string out = kv_model::ascii_upper(name) + ": " + join_strings_firmware(listed, ", ");
  if (!devices.empty()) out += "; " + join_strings_firmware(describe_bus_devices(devices), ", ");
  if (kind == BusKind::I2c && !pullups) out += "; no pull-ups on the board";
  return out;
}

std::uint32_t Bus::min_clock(const PinMap& map) const {
  constexpr std::uint64_t FALLBACK = 1'000'000;
  constexpr std::uint64_t MCP_LIMIT = 10'000'000;
  if (devices.empty()) return FALLBACK;
  std::uint64_t lowest = UINT64_MAX;
  for (const auto& d : devices) {
    const auto* device = map_device(map, d.path);
    if (device == nullptr) return FALLBACK;
    std::uint64_t limit = 0;
    if (device->kind == DeviceKind::Mcp2515) {
      limit = MCP_LIMIT;
    } else if (device->kind == DeviceKind::Mcp2518fd) {
      limit = device->oscillator_hz
                  ? std::min(*device->oscillator_hz * 17 / 4'000'000 * 100'000, MCP_LIMIT)
                  : MCP_LIMIT;
    } else {
      return FALLBACK;
    }
    lowest = std::min(lowest, limit);
  }
  return static_cast<std::uint32_t>(lowest);
}

std::string Bus::clock_note(const PinMap& map) const {
  for (const auto& d : devices) {
    const auto* device = map_device(map, d.path);
    if (device == nullptr || device->kind != DeviceKind::Mcp2518fd) continue;
    const std::uint64_t hz = device->oscillator_hz.value_or(40'000'000);
    return "the MCP2518FD takes up to 0.85 x its " + format_hz(hz) + " clock / 2, " +
           format_hz(hz * 17 / 40);
  }
  const bool all_mcp2515 =
      !devices.empty() && std::all_of(devices.begin(), devices.end(), [&](const BusDevice& d) {
        const auto* device = map_device(map, d.path);
        return device != nullptr && device->kind == DeviceKind::Mcp2515;
      });
  if (all_mcp2515) return "the MCP2515 takes up to 10 MHz";
  return "1 MHz: raise it to what your parts take";
}

std::string can_termination_note(const Termination& t) {
  using Kind = Termination::Kind;
  switch (t.kind) {
    case Kind::Fitted:
      return t.resistor +
             " terminates the bus here, so the board must be one of the bus's two "
             "end nodes";
    case Kind::ThroughJumper:
      return t.resistor + " terminates the bus through " + t.other +
             ", built open: bridge it only on the bus's two end nodes";
    case Kind::Split:
      return t.resistor + " and " + t.other + " terminate the bus (split termination" +
             (t.capacitor ? ", " + *t.capacitor + " to ground" : std::string()) +
             "), so the board must be one of the bus's two end nodes";
    case Kind::NotFitted:
      return t.resistor +
             ", the terminator, isn't fitted (DNP): fit it only on the bus's two end "
             "nodes";
    case Kind::Missing:
      break;
  }
  return "nothing on the board terminates the bus, which needs 120 ohm at each of its two ends";
}

const MapPin* status_led(const PinMap& map) {
  const MapPin* first = nullptr;
  for (const auto& p : map.pins) {
    if (p.role != PinRole::Led) continue;
    if (first == nullptr) first = &p;
    std::size_t start = 0;
    while (start <= p.name.size()) {
      const auto end = std::min(p.name.find('_', start), p.name.size());
      const std::string_view piece = std::string_view(p.name).substr(start, end - start);
      if (piece == "STATUS" || piece == "OK" || piece == "HEARTBEAT" || piece == "ACT" ||
          piece == "RUN") {
        return &p;
      }
      start = end + 1;
    }
  }
  return first;
}

const MapPin* pin_named(const PinMap& map, std::string_view name) {
  for (const auto& p : map.pins) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::vector<const MapPin*> button_pins(const std::vector<MapPin>& pins) {
  std::vector<const MapPin*> out;
  for (const auto& p : pins) {
    if (p.role == PinRole::Button && p.active_level != ActiveLevel::None) out.push_back(&p);
  }
  return out;
}

std::vector<const Bus*> uarts_except(const std::vector<Bus>& buses,
                                     std::optional<std::string_view> name) {
  std::vector<const Bus*> out;
  for (const auto& b : buses) {
    if (b.kind == BusKind::Uart && (!name || b.name != *name)) out.push_back(&b);
  }
  return out;
}

}  // namespace kv_firmware
