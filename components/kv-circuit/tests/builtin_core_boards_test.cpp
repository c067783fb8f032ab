// One board per built-in microcontroller core (tests/data/cores: USB-C power,
// the core, its SWD header, or its own USB or programming header, a status LED
// and mounting holes; the ESP32-S3's is the Wi-Fi sensor sample) through the
// circuit build and the rule check over the built-in library: each board's
// exact findings, only the unverified warnings and infos. Without its SWD
// header a core's `swd` port is reported open, and the finding's fix gives the
// board back. With a device on every bus port a core exports, the pin mux
// places each bus on pins of its own peripheral without a finding.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "erc_fixture.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/patch.hpp"
#include "samples_fixture.hpp"

namespace {

using kv_circuit::testing::design_from_text;
using kv_circuit::testing::design_variant;
using kv_circuit::testing::findings_outline;
using kv_circuit::testing::fixture_text;
using kv_circuit::testing::library_items;
using kv_circuit::testing::unverified_subjects;
using kv_circuit::testing::without_swd_header;

using kv_circuit::testing::builtin;

kv_circuit::Circuit builtin_core_boards_build(const kv_model::Design& d) {
  return kv_circuit::build_circuit(d, builtin());
}

struct CoreBoard {
  const char* folder;
  const char* file;
  std::vector<std::string> outline;  // findings_outline
};

TEST(BuiltinCoreBoards, BuildWithOnlyUnverifiedWarningsAndInfos) {
  const std::vector<CoreBoard> boards = {
      // The ME6211 holds 3.3 V from USB's low end for the RP2040's USB supply.
      {"cores",
       "rp2040-core",
       {"44 unverified", "info erc.rating.dc-bias.ldo/c_in",
        "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.15_pf_50_v_c0g.0402",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.1_k.0402", "info erc.sourcing.resistor.27.0402",
        "info erc.sourcing.resistor.5_1_k.0402"}},
      // The rule takes every microcontroller's USB pull-up as built in, but the
      // STM32F103 has none: the core's 1.5 kΩ on D+ is needed, and the part
      // format has no way yet to say so.
      {"cores",
       "stm32f103-core",
       {"37 unverified", "warning erc.lint.usb-pull-up.mcu/r_usb",
        "info erc.power.dropout.range.ldo/u1", "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.10_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402",
        "info erc.sourcing.capacitor.20_pf_50_v_c0g.0402",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.1206",
        "info erc.sourcing.capacitor.4_7_f_10_v_x5r.0603", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.10_k.0402", "info erc.sourcing.resistor.1_5_k.0402",
        "info erc.sourcing.resistor.1_k.0402", "info erc.sourcing.resistor.5_1_k.0402"}},
      {"samples",
       "esp32-wifi-sensor",
       {"31 unverified", "info erc.power.dropout.range.ldo/u1",
        "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.0805",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.1206", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.10_k.0402", "info erc.sourcing.resistor.1_k.0402",
        "info erc.sourcing.resistor.4_7_k.0402", "info erc.sourcing.resistor.5_1_k.0402"}},
      // Powered from VBUS, with its VBUS sense pin on VBUS too.
      {"cores",
       "atmega32u4-core",
       {"33 unverified", "info erc.sourcing.capacitor.100_nf_16_v_x7r.0402",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402",
        "info erc.sourcing.capacitor.22_pf_50_v_c0g.0402",
        "info erc.sourcing.capacitor.4_7_f_16_v_x5r.0805", "info erc.sourcing.ferrite.600.0603",
        "info erc.sourcing.led.green.0603", "info erc.sourcing.resistor.10_k.0402",
        "info erc.sourcing.resistor.22.0402", "info erc.sourcing.resistor.2_2_k.0402",
        "info erc.sourcing.resistor.5_1_k.0402"}},
      {"cores",
       "attiny85-core",
       {"21 unverified", "info erc.power.dropout.range.ldo/u1",
        "info erc.sourcing.capacitor.100_nf_16_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.1206", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.10_k.0402", "info erc.sourcing.resistor.1_k.0402",
        "info erc.sourcing.resistor.5_1_k.0402"}},
      {"cores",
       "ch32v003-core",
       {"22 unverified", "info erc.power.dropout.range.ldo/u1",
        "info erc.sourcing.capacitor.100_nf_16_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.1206", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.1_k.0402", "info erc.sourcing.resistor.5_1_k.0402"}},
      {"cores",
       "rp2350-core",
       {"49 unverified", "info erc.rating.dc-bias.ldo/c_in",
        "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.15_pf_50_v_c0g.0402",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402",
        "info erc.sourcing.capacitor.4_7_f_10_v_x5r.0603", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.1_k.0402", "info erc.sourcing.resistor.27.0402",
        "info erc.sourcing.resistor.33.0402", "info erc.sourcing.resistor.5_1_k.0402"}},
      {"cores",
       "stm32g4-core",
       {"34 unverified", "info erc.power.dropout.range.ldo/u1",
        "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.10_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.1206",
        "info erc.sourcing.capacitor.4_7_f_10_v_x5r.0603", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.10_k.0402", "info erc.sourcing.resistor.1_k.0402",
        "info erc.sourcing.resistor.5_1_k.0402"}},
      {"cores",
       "esp32c3-core",
       {"27 unverified", "info erc.power.dropout.range.ldo/u1",
        "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_10_v_x5r.0603",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.1206", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.10_k.0402", "info erc.sourcing.resistor.1_k.0402",
        "info erc.sourcing.resistor.5_1_k.0402"}},
      {"cores",
       "ble-beacon-nrf52832",
       {"23 unverified", "info erc.power.dropout.range.ldo/u1",
        "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_10_v_x5r.0603",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.1206", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.1_k.0402", "info erc.sourcing.resistor.5_1_k.0402"}},
  };
  for (const CoreBoard& b : boards) {
    SCOPED_TRACE(b.file);
    const kv_circuit::Circuit c = builtin_core_boards_build(design_from_text(fixture_text(b.folder, b.file)));
    EXPECT_EQ(findings_outline(c), b.outline);
    EXPECT_EQ(unverified_subjects(c), library_items(c));
  }
}

TEST(BuiltinCoreBoards, OpenSwdPortAndItsFix) {
  for (const char* file :
       {"rp2040-core", "stm32f103-core", "rp2350-core", "stm32g4-core", "ble-beacon-nrf52832"}) {
    SCOPED_TRACE(file);
    const std::string text = fixture_text("cores", file);
    const kv_model::Design open = design_from_text(without_swd_header(text));
    const kv_circuit::Circuit c = builtin_core_boards_build(open);
    const auto f = std::find_if(c.findings.begin(), c.findings.end(), [](const auto& x) {
      return x.id == "erc.port.unconnected.mcu.swd";
    });
    ASSERT_NE(f, c.findings.end()) << ::testing::PrintToString(findings_outline(c));
    EXPECT_EQ(kv_circuit::severity_name(f->severity), "warning");
    ASSERT_TRUE(f->fix.has_value());
    const auto* fix = std::get_if<kv_circuit::ChangesFix>(&*f->fix);
    ASSERT_NE(fix, nullptr);
    EXPECT_EQ(fix->label, "Add an SWD header");
    auto changes = kv_model::parse_changes(kv_json::Value(fix->changes));
    ASSERT_TRUE(changes);
    auto fixed = kv_model::apply_changes(open, std::move(*changes));
    ASSERT_TRUE(fixed) << fixed.error().errors.front().message;
    // The fix puts back what the board had: the same findings.
    EXPECT_EQ(findings_outline(builtin_core_boards_build(*fixed)), findings_outline(builtin_core_boards_build(design_from_text(text))));
  }
}

// A bus port of a core, named for the peripheral its pins must carry.
struct BusPort {
  const char* port;
  const char* wired_to = nullptr;  // the board's own device on it; none: one is added
};

// A core board with devices on some of its bus ports; where two buses can only
// use the same pins, they are on separate rows of the same board.
struct MuxBoard {
  const char* folder;
  const char* file;
  const char* core;  // the core block's instance id
  const char* rail;  // the logic supply's net, which powers the devices too
  std::vector<BusPort> buses;
  const char* pin_map = nullptr;  // a "pinmux" entry laid over the board
};

// The device block each bus type gets (id "d_<port>"), its interface port,
// its supply port and the interface signals it wires; all of them run from
// 3 V to 5.5 V, so the ATmega32U4's 5 V board takes the same ones.
struct BusDevice {
  const char* block;
  const char* port;
  const char* supply;
  std::set<std::string> signals;
};

BusDevice device_for(std::string_view port) {
  if (port.starts_with("i2c")) return {"i2c-eeprom", "I2C", "VCC", {"SCL", "SDA"}};
  if (port.starts_with("spi")) return {"adc-mcp3208", "SPI", "VDD", {"CIPO", "COPI", "CS", "SCK"}};
  if (port == "twai" || port.starts_with("can") || port.starts_with("fdcan")) {
    return {"can-transceiver", "CAN", "VCC", {"RXD", "TXD"}};
  }
  return {"rs485-transceiver", "UART", "VCC", {"RX", "TX"}};
}

// The board with a device joined to each bus port and powered from the rail;
// an I2C bus gets its pull-ups too, and the ADC's inputs are marked unused.
std::string with_bus_devices(const std::string& text, const MuxBoard& b) {
  auto doc = kv_json::parse_json_value(text);
  if (!doc) throw std::runtime_error("board text is not JSON");
  kv_json::Array& nets = doc->find("nets")->array();
  auto net_pins = [&](std::string_view name) -> kv_json::Array& {
    for (kv_json::Value& n : nets) {
      const kv_json::Value* nm = n.find("name");
      if (nm && nm->is_string() && nm->string() == name) return n.find("pins")->array();
    }
    throw std::runtime_error("board has no net " + std::string(name));
  };
  auto entry = [](std::initializer_list<std::pair<const char*, kv_json::Value>> members) {
    kv_json::Object o;
    for (const auto& [key, value] : members) o.insert(key, value);
    return kv_json::Value(std::move(o));
  };
  kv_json::Array blocks;
  for (const BusPort& bus : b.buses) {
    if (bus.wired_to) continue;
    const BusDevice d = device_for(bus.port);
    const std::string id = std::string("d_") + bus.port;
    blocks.push_back(entry({{"id", id}, {"block", d.block}}));
    net_pins(b.rail).push_back(kv_json::Value(id + "." + d.supply));
    net_pins("GND").push_back(kv_json::Value(id + ".GND"));
    kv_json::Array joined{kv_json::Value(std::string(b.core) + "." + bus.port),
                          kv_json::Value(id + "." + d.port)};
    if (std::string_view(d.port) == "I2C") {
      blocks.push_back(entry({{"id", id + "_pu"}, {"block", "i2c-pullups"}}));
      net_pins(b.rail).push_back(kv_json::Value(id + "_pu.VCC"));
      joined.push_back(kv_json::Value(id + "_pu.I2C"));
    }
    nets.push_back(entry({{"connect", kv_json::Value(std::move(joined))}}));
    if (std::string_view(d.block) == "adc-mcp3208") {
      kv_json::Array open;
      for (int ch = 0; ch < 8; ++ch)
        open.push_back(kv_json::Value(id + ".CH" + std::to_string(ch)));
      nets.push_back(entry({{"nc", kv_json::Value(std::move(open))}}));
    }
  }
  return design_variant(
      kv_json::to_compact(*doc),
      kv_json::to_compact(entry({{"blocks", kv_json::Value(std::move(blocks))}})));
}

TEST(BuiltinCoreBoards, PinMuxPlacesEveryExportedBus) {
  // Every bus port each core exports but its USB and SWD, which the boards
  // wire already; the ATtiny85 core exports none.
  const std::vector<MuxBoard> boards = {
      {"cores",
       "rp2040-core",
       "mcu",
       "+3V3",
       {{"spi0"}, {"spi1"}, {"uart0"}, {"uart1"}, {"i2c0"}, {"i2c1"}}},
      {"cores",
       "rp2350-core",
       "mcu",
       "+3V3",
       {{"spi0"}, {"spi1"}, {"uart0"}, {"uart1"}, {"i2c0"}, {"i2c1"}}},
      // USART3 and I2C2 both have only PB10 and PB11.
      {"cores",
       "stm32f103-core",
       "mcu",
       "+3V3",
       {{"spi1"}, {"spi2"}, {"usart1"}, {"usart2"}, {"i2c1"}, {"i2c2"}, {"can1"}}},
      {"cores", "stm32f103-core", "mcu", "+3V3", {{"usart3"}}},
      // UART4 has only PC10 and PC11, which SPI3 takes when it goes first.
      {"cores", "stm32g4-core", "mcu", "+3V3", {{"spi1"}, {"usart1"}, {"i2c1"}, {"uart4"}}},
      {"cores", "stm32g4-core", "mcu", "+3V3", {{"spi2"}, {"usart2"}, {"i2c2"}, {"lpuart1"}}},
      {"cores", "stm32g4-core", "mcu", "+3V3", {{"spi3"}, {"usart3"}, {"i2c3"}}},
      // FDCAN1's receive line is on PA11 (USB D-) or PB8 (BOOT0, with its
      // pull-down and button): left to itself the mux shares USB D- with the
      // USB connector, so the board names PB8 as the core's notes ask.
      {"cores",
       "stm32g4-core",
       "mcu",
       "+3V3",
       {{"fdcan1"}},
       R"({"pinmux": {"mcu.fdcan1": {"RXD": "PB8", "TXD": "PB9"}}})"},
      {"cores", "atmega32u4-core", "mcu", "VBUS", {{"spi0"}, {"uart1"}, {"i2c0"}}},
      // SPI1's select is only on PC1 (I2C1's SDA) or PC0 (the LED).
      {"cores", "ch32v003-core", "mcu", "+3V3", {{"usart1"}, {"i2c1"}}},
      {"cores", "ch32v003-core", "mcu", "+3V3", {{"spi1"}}},
      // Eleven free pins for twelve signals (together, the mux leaves uart0 and
      // uart1 unplaced and says nothing).
      {"cores", "esp32c3-core", "mcu", "+3V3", {{"uart0"}, {"uart1"}, {"i2c0"}}},
      {"cores", "esp32c3-core", "mcu", "+3V3", {{"spi2"}, {"twai"}}},
      {"cores", "ble-beacon-nrf52832", "mcu", "+3V3", {{"uart0"}, {"spi2"}, {"i2c0"}, {"i2c1"}}},
      // i2c0 is the sample's own, to its SHT40 on IO8 and IO9 by its pin map.
      {"samples",
       "esp32-wifi-sensor",
       "esp",
       "+3V3",
       {{"uart0"},
        {"uart1"},
        {"uart2"},
        {"spi2"},
        {"spi3"},
        {"i2c0", "sens/"},
        {"i2c1"},
        {"twai"}}},
  };
  for (const MuxBoard& b : boards) {
    SCOPED_TRACE(std::string(b.file) +
                 (b.buses.empty() ? "" : std::string(" with ") + b.buses.front().port));
    const std::string text = fixture_text(b.folder, b.file);
    std::set<std::string> before;
    for (const kv_circuit::Finding& f : builtin_core_boards_build(design_from_text(text)).findings) {
      before.insert(f.id);
    }
    std::string variant = with_bus_devices(text, b);
    if (b.pin_map) variant = design_variant(variant, b.pin_map);
    const kv_circuit::Circuit c = builtin_core_boards_build(design_from_text(variant));
    // Any pin mux finding, and any error or warning the buses brought.
    std::vector<std::string> faults;
    for (const kv_circuit::Finding& f : c.findings) {
      const std::string severity(kv_circuit::severity_name(f.severity));
      if (f.id.starts_with("erc.pinmux.") ||
          (severity != "info" && !f.id.starts_with("erc.unverified.") && !before.contains(f.id))) {
        faults.push_back(severity + " " + f.id +
                         (f.id.starts_with("erc.pinmux.") ? ": " + f.message : ""));
      }
    }
    EXPECT_EQ(faults, std::vector<std::string>{});
    for (const BusPort& bus : b.buses) {
      SCOPED_TRACE(bus.port);
      const std::string label = std::string(b.core) + "." + bus.port;
      const std::string device =
          bus.wired_to ? std::string(bus.wired_to) : std::string("d_") + bus.port + "/";
      std::set<std::string> placed, pins;
      for (const kv_circuit::PinAssignment& a : c.pin_assignments) {
        if (a.interface != label) continue;
        SCOPED_TRACE(a.signal);
        placed.insert(a.signal);
        pins.insert(a.number);
        EXPECT_EQ(a.peripheral, bus.port);
        // The pin itself carries the signal's function of that peripheral.
        const auto comp = std::find_if(c.components.begin(), c.components.end(),
                                       [&](const auto& k) { return k.path == a.part; });
        ASSERT_NE(comp, c.components.end());
        const kv_library::LibraryPart* part = builtin().part(comp->part);
        ASSERT_NE(part, nullptr);
        const auto pin = part->package_pin(comp->package, "#" + a.number);
        ASSERT_TRUE(pin) << pin.error();
        EXPECT_TRUE((*pin)->has_function(bus.port, a.function))
            << a.pin << " " << bus.port << "." << a.function;
        // ...and its net reaches the device.
        ASSERT_TRUE(a.net.has_value());
        const auto net = std::find_if(c.nets.begin(), c.nets.end(),
                                      [&](const auto& n) { return n.name == *a.net; });
        ASSERT_NE(net, c.nets.end());
        EXPECT_TRUE(std::any_of(net->members.begin(), net->members.end(), [&](const auto& m) {
          return m.part.starts_with(device);
        })) << *a.net;
      }
      EXPECT_EQ(placed, device_for(bus.port).signals);
      EXPECT_EQ(pins.size(), placed.size());
    }
  }
}

}  // namespace
