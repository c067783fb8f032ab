#include "kv-firmware/pinmap.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "kv-circuit/circuit.hpp"
#include "kv-firmware/view.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"

namespace kv_firmware {
namespace {

const kv_library::Library& builtin() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The circuit of one of the circuit build's own fixture designs.
kv_circuit::Circuit circuit_of(const std::string& folder, const std::string& name) {
  const auto text =
      read_text(std::filesystem::path(KV_CIRCUIT_DATA_DIR) / folder / (name + ".json"));
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value) << name;
  auto design = kv_model::read_design(*value);
  EXPECT_TRUE(design) << name;
  return kv_circuit::build_circuit(*design, builtin());
}

template <class T>
std::string opt(const std::optional<T>& v) {
  if (!v) return "-";
  if constexpr (std::is_same_v<T, std::string>) {
    return *v;
  } else if constexpr (std::is_same_v<T, char>) {
    return std::string(1, *v);
  } else {
    return std::to_string(*v);
  }
}

std::string list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "; " : "") + items[i];
  return out + "]";
}

// A stable text of every field of the map, lists in order.
std::string dump(const PinMap& m) {
  std::ostringstream o;
  o << "map " << m.designator << " family " << static_cast<int>(m.family) << " path " << m.path
    << " part " << m.part << " title " << m.title << " mpn " << opt(m.mpn) << "\n";
  for (const auto& p : m.pins) {
    o << "pin " << p.name << " = " << p.pin_name << " #" << p.pin_number << " net " << p.net
      << " gpio " << opt(p.gpio) << " port " << opt(p.port) << " role " << static_cast<int>(p.role)
      << " level " << static_cast<int>(p.active_level) << " pull " << static_cast<int>(p.pull)
      << " " << direction_text(p.direction);
    if (p.function) {
      o << " fn " << p.function->peripheral << "." << p.function->signal << "/"
        << p.function->function << " af " << opt(p.function->af) << " remap "
        << opt(p.function->remap);
    }
    o << " to " << list(p.connects_to) << "\n";
  }
  for (const auto& b : m.buses) {
    o << "bus " << b.name << " kind " << static_cast<int>(b.kind) << " pullups " << b.pullups;
    for (const auto& p : b.pins) o << " " << p.signal << "=" << p.pin;
    o << "\n";
    for (const auto& d : b.devices) {
      o << "  dev " << d.designator << " (" << d.label << ") " << d.path << " select "
        << opt(d.select) << " address " << opt(d.address) << "\n";
    }
  }
  for (const auto& d : m.devices) {
    o << "device " << static_cast<int>(d.kind) << " " << d.name << " " << d.designator << " ("
      << d.label << ") " << d.path << " bus " << d.bus << " select " << opt(d.select) << " int "
      << opt(d.interrupt) << " reset " << opt(d.reset) << " osc " << opt(d.oscillator_hz)
      << " address " << static_cast<int>(d.address) << " count " << d.count << " data "
      << d.data_pin << "\n";
  }
  for (const auto& c : m.other_connections) {
    o << "other " << c.pin_name << " #" << c.pin_number << " net " << c.net << " to "
      << list(c.connects_to) << "\n";
  }
  if (m.usb) o << "usb " << list(m.usb->pins) << " connector " << opt(m.usb->connector) << "\n";
  if (m.crystal) {
    o << "crystal " << m.crystal->designator << " " << m.crystal->path << " " << m.crystal->hz
      << " stated " << m.crystal->stated << "\n";
  }
  if (m.flash) {
    o << "flash " << m.flash->designator << " " << m.flash->part << " (" << m.flash->label
      << ") size " << opt(m.flash->size_bytes) << "\n";
  }
  o << "bootsel " << opt(m.bootsel_button) << " reset " << opt(m.reset_button) << "\n";
  for (const auto& n : m.notes) o << "note " << n << "\n";
  return o.str();
}

// Every reference inside a map names one of its pins, and the per-family
// guarantees hold.
void check_invariants(const PinMap& m) {
  std::set<std::string> names;
  for (const auto& p : m.pins) {
    EXPECT_TRUE(names.insert(p.name).second) << "repeated pin name " << p.name;
    if (p.function) {
      EXPECT_EQ(p.role, PinRole::None) << p.name;
      EXPECT_TRUE(is_peripheral_identifier(p.function->peripheral)) << p.name;
    }
    EXPECT_EQ(p.gpio.has_value(), m.family != McuFamily::Unknown) << p.name;
  }
  const auto named = [&](const std::string& n) { return names.contains(n); };
  for (const auto& b : m.buses) {
    EXPECT_NE(b.kind, BusKind::Other);
    for (const auto& p : b.pins) EXPECT_TRUE(named(p.pin)) << b.name << " " << p.pin;
    for (const auto& d : b.devices) {
      if (d.select) {
        EXPECT_TRUE(named(*d.select)) << *d.select;
      }
    }
  }
  for (const auto& d : m.devices) {
    for (const auto* p : {&d.select, &d.interrupt, &d.reset}) {
      if (*p) {
        EXPECT_TRUE(named(**p)) << **p;
      }
    }
    if (d.kind == DeviceKind::Ws2812) {
      EXPECT_TRUE(named(d.data_pin));
    }
  }
  if (m.family != McuFamily::Rp2040 && m.family != McuFamily::Rp2350) {
    EXPECT_FALSE(m.bootsel_button);
  }
  if (m.usb) {
    EXPECT_EQ(m.usb->pins.size(), 2u);
  }
}

void expect_golden(const std::string& name, const std::string& text) {
  const auto path = std::filesystem::path(KV_TEST_DATA_DIR) / "pinmaps" / (name + ".txt");
  if (std::getenv("KV_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, read_text(path)) << name;
}

TEST(PinMapGolden, CoreBoards) {
  const std::pair<std::string, std::string> boards[] = {
      {"cores", "rp2040-core"},         {"cores", "rp2350-core"},
      {"cores", "stm32f103-core"},      {"cores", "stm32g4-core"},
      {"cores", "ch32v003-core"},       {"cores", "atmega32u4-core"},
      {"cores", "attiny85-core"},       {"cores", "esp32c3-core"},
      {"cores", "ble-beacon-nrf52832"}, {"samples", "esp32-wifi-sensor"},
      {"samples", "can-node"},          {"samples", "rp2040-dev-board"},
  };
  for (const auto& [folder, name] : boards) {
    const auto circuit = circuit_of(folder, name);
    const CircuitView view(circuit, builtin());
    const auto maps = build_pin_maps(view, {"caller's note"});
    ASSERT_FALSE(maps.empty()) << name;
    std::string text;
    for (const auto& m : maps) {
      check_invariants(m);
      EXPECT_EQ(m.notes.front(), "caller's note");
      text += dump(m);
    }
    expect_golden(name, text);
  }
}

}  // namespace
}  // namespace kv_firmware
