#include "kv-firmware/pinmap.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "fixture.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-firmware/view.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"

namespace kv_firmware {
namespace {

using fixture::builtin;
using fixture::circuit_of;
using fixture::read_text;

std::size_t mcu_index(const kv_circuit::Circuit& c) {
  for (std::size_t i = 0; i < c.components.size(); ++i) {
    if (c.components[i].category == kv_library::Category::mcu) return i;
  }
  ADD_FAILURE() << "no MCU";
  return 0;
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
      << d.data_pin << " standby " << opt(d.standby) << " txd " << opt(d.txd) << " rxd "
      << opt(d.rxd) << " controller " << opt(d.controller);
    if (d.kind == DeviceKind::Oled) {
      o << " oled " << d.width << "x" << d.height << " " << d.controller_chip;
    }
    if (d.kind == DeviceKind::Mcp2515 || d.kind == DeviceKind::Mcp2518fd ||
        d.kind == DeviceKind::CanTransceiver) {
      o << " termination " << can_termination_note(d.termination);
    }
    o << "\n";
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
  for (const auto& st : m.startup_steps) {
    o << "step " << st.block << " " << opt(st.designator) << " (" << opt(st.label) << ") "
      << st.text << " [" << st.cite << "] wait " << opt(st.wait_us) << " action ";
    if (const auto* a = std::get_if<DriveGpio>(&st.action)) {
      o << "drive " << a->pin << (a->low ? " low" : " high");
    } else if (const auto* h = std::get_if<HeldByBoard>(&st.action)) {
      o << "held " << h->pin << (h->low ? " low" : " high");
    } else if (const auto* r = std::get_if<RegisterWriteStep>(&st.action)) {
      o << "write " << r->bus << " @" << static_cast<int>(r->address) << " reg";
      for (auto b : r->register_) o << " " << static_cast<int>(b);
      o << " value " << opt(r->value) << " set " << opt(r->set) << " clear " << opt(r->clear);
    } else {
      o << "by hand";
    }
    o << "\n";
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
      {"designs", "rp2040-sensors"},    {"designs", "stm32g4-can"},
      {"designs", "atmega328p-board"},  {"designs", "stm32g0b1-board"},
      {"designs", "two-mcus"},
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

// Puts an MCU pin on a new signal net of its own, optionally with the
// circuit's assignment of a peripheral signal to it.
void wire(kv_circuit::Circuit& c, const std::string& pin_name, const std::string& net,
          std::optional<std::array<std::string, 3>> assignment = std::nullopt) {
  auto& mcu = c.components[mcu_index(c)];
  for (auto& pin : mcu.pins) {
    if (pin.name != pin_name) continue;
    pin.net = net;
    kv_circuit::Net n;
    n.name = net;
    n.kind = kv_circuit::NetKind::signal;
    kv_circuit::NetMember m;
    m.part = mcu.path;
    m.designator = mcu.designator;
    m.number = pin.number;
    m.name = pin.name;
    m.pin = mcu.designator + "." + pin.name;
    n.members.push_back(m);
    c.nets.push_back(n);
    if (assignment) {
      kv_circuit::PinAssignment a;
      a.part = mcu.path;
      a.number = pin.number;
      a.pin = pin.name;
      a.peripheral = (*assignment)[0];
      a.signal = (*assignment)[1];
      a.function = (*assignment)[2];
      c.pin_assignments.push_back(a);
    }
    return;
  }
  ADD_FAILURE() << "no pin " << pin_name;
}

std::vector<std::string> builder_notes(const PinMap& m) {
  return std::vector<std::string>(m.notes.begin() + 1, m.notes.end());
}

PinMap only_map(const kv_circuit::Circuit& c) {
  const CircuitView view(c, builtin());
  auto maps = build_pin_maps(view, {"caller's note"});
  EXPECT_EQ(maps.size(), 1u);
  check_invariants(maps.front());
  return maps.front();
}

const MapPin* mcu_pin(const PinMap& m, std::string_view pin_name) {
  for (const auto& p : m.pins) {
    if (p.pin_name == pin_name) return &p;
  }
  return nullptr;
}

TEST(PinMapNotes, Stm32f103Afio) {
  auto c = circuit_of("cores", "stm32f103-core");
  wire(c, "PB6", "TX1", std::array<std::string, 3>{"usart1", "TX", "TX"});
  wire(c, "PB7", "RX1", std::array<std::string, 3>{"usart1", "RX", "RX"});
  wire(c, "PA9", "TX2", std::array<std::string, 3>{"usart2", "TX", "TX"});
  wire(c, "PA15", "SPARE1");
  wire(c, "PB3", "SPARE2");
  wire(c, "PB9", "SDA", std::array<std::string, 3>{"i2c1", "SDA", "SDA"});
  const auto m = only_map(c);
  EXPECT_EQ(builder_notes(m),
            (std::vector<std::string>{
                "I2C1 has only SDA wired, so the starter projects don't set it up.",
                "I2C1 is on remapped pins (PB9): firmware selects them with AFIO's remap, "
                "`__HAL_AFIO_REMAP_I2C1_ENABLE()`, before it starts I2C1 (RM0008 section 9.3).",
                "USART1 is on remapped pins (PB6 and PB7): firmware selects them with AFIO's "
                "remap, `__HAL_AFIO_REMAP_USART1_ENABLE()`, before it starts USART1 (RM0008 "
                "section 9.3).",
                "USART2's pins (PA9) aren't one of its pin sets: AFIO moves a peripheral's pins "
                "all together, to its default pins or a remapped set (RM0008 section 9.3), so "
                "firmware can't route USART2 like this.",
                "PA15 and PB3 are JTAG's after reset: firmware frees them by turning JTAG off and "
                "keeping SWD, `__HAL_AFIO_REMAP_SWJ_NOJTAG()`, as the starter does (RM0008, debug "
                "port mapping).",
            }));
  ASSERT_NE(mcu_pin(m, "PB6"), nullptr);
  EXPECT_EQ(mcu_pin(m, "PB6")->function->remap, 1);
  EXPECT_EQ(mcu_pin(m, "PB6")->name, "USART1_TX");
  EXPECT_EQ(mcu_pin(m, "PA9")->function->remap, std::nullopt);
  EXPECT_EQ(mcu_pin(m, "PB9")->name, "I2C1_SDA");  // its pin keeps the function
  EXPECT_EQ(mcu_pin(m, "PB9")->function->signal, "SDA");
  // Buses follow the candidates: PA9 before PB6.
  ASSERT_EQ(m.buses.size(), 2u);
  EXPECT_EQ(m.buses[0].name, "usart2");
  EXPECT_EQ(m.buses[1].name, "usart1");
  EXPECT_EQ(m.buses[1].pins.size(), 2u);
}

TEST(PinMapNotes, PeripheralNamesThatAreNoIdentifiers) {
  auto c = circuit_of("cores", "rp2040-core");
  wire(c, "GPIO4", "N4", std::array<std::string, 3>{"uart0; reboot()", "TX", "TX"});
  wire(c, "GPIO5", "I2C");
  wire(c, "GPIO6", "UART");
  const auto m = only_map(c);
  EXPECT_EQ(builder_notes(m),
            (std::vector<std::string>{
                "GPIO4 is wired as TX of a peripheral named `uart0; reboot()`, which can't be "
                "written in C or Python, so the starters treat it as a plain GPIO."}));
  EXPECT_FALSE(mcu_pin(m, "GPIO4")->function);
  EXPECT_TRUE(m.buses.empty());
  // Net labels that would shadow the MicroPython classes aren't taken.
  EXPECT_EQ(mcu_pin(m, "GPIO5")->name, "GPIO5");
  EXPECT_EQ(mcu_pin(m, "GPIO6")->name, "GPIO6");
  EXPECT_TRUE(is_peripheral_identifier("usart1"));
  EXPECT_TRUE(is_peripheral_identifier("A" + std::string(31, '_')));
  EXPECT_FALSE(is_peripheral_identifier("A" + std::string(32, '_')));
  EXPECT_FALSE(is_peripheral_identifier("1uart"));
  EXPECT_FALSE(is_peripheral_identifier(""));
}

TEST(PinMapNotes, DuplicateNamesAndRp2Crystal) {
  auto c = circuit_of("cores", "rp2040-core");
  wire(c, "GPIO7", "SPARE");
  wire(c, "GPIO8", "spare");
  wire(c, "GPIO9", "SPARE?");
  for (auto& comp : c.components) {
    if (comp.designator == "Y1") comp.value = "16 MHz";
  }
  const auto m = only_map(c);
  EXPECT_EQ(mcu_pin(m, "GPIO7")->name, "SPARE");
  EXPECT_EQ(mcu_pin(m, "GPIO8")->name, "SPARE_2");
  EXPECT_EQ(mcu_pin(m, "GPIO9")->name, "SPARE_3");
  EXPECT_EQ(builder_notes(m),
            (std::vector<std::string>{
                "U3's crystal (Y1) is 16 MHz, but the Pico SDK and the USB bootloader expect 12 "
                "MHz: fit a 12 MHz crystal, or set XOSC_HZ and the PLL settings yourself."}));
  ASSERT_TRUE(m.crystal);
  EXPECT_EQ(m.crystal->hz, 16'000'000u);
  EXPECT_TRUE(m.crystal->stated);
}

TEST(PinMapBuild, UnknownPartsAndFamilies) {
  {
    // The library lacks the MCU: every signal-net pin is an other connection.
    auto c = circuit_of("cores", "stm32f103-core");
    c.components[mcu_index(c)].part = "stm32f103-fixture-missing";
    const auto m = only_map(c);
    EXPECT_EQ(m.family, McuFamily::Stm32f1);
    EXPECT_TRUE(m.pins.empty());
    EXPECT_FALSE(m.usb);
    EXPECT_FALSE(m.flash);
    EXPECT_EQ(m.other_connections.size(), 9u);
    ASSERT_TRUE(m.crystal);  // the crystal states its own frequency
    EXPECT_EQ(m.crystal->hz, 8'000'000u);
  }
  {
    // An MCU of no known family is still mapped; without a library part,
    // nothing can be numbered.
    auto c = circuit_of("cores", "rp2040-core");
    c.components[mcu_index(c)].part = "mystery-mcu";
    const auto m = only_map(c);
    EXPECT_EQ(m.family, McuFamily::Unknown);
    EXPECT_TRUE(m.pins.empty());
    EXPECT_FALSE(m.bootsel_button);
  }
  {
    auto c = circuit_of("cores", "rp2040-core");
    c.components[mcu_index(c)].dnp = true;
    const CircuitView view(c, builtin());
    EXPECT_TRUE(build_pin_maps(view, {}).empty());
  }
}

// Takes the MCU's pin off its net, as if the designer had left it unwired.
void unwire(kv_circuit::Circuit& c, const std::string& pin_name) {
  auto& mcu = c.components[mcu_index(c)];
  for (auto& pin : mcu.pins) {
    if (pin.name != pin_name || !pin.net) continue;
    for (auto& n : c.nets) {
      if (n.name != *pin.net) continue;
      std::erase_if(n.members, [&](const kv_circuit::NetMember& m) {
        return m.part == mcu.path && m.number == pin.number;
      });
    }
    pin.net.reset();
  }
}

TEST(PinMapStartup, StepsTheBoardHoldsOrNot) {
  auto c = circuit_of("designs", "rp2040-sensors");
  unwire(c, "GPIO7");
  {
    // XSHUT has its own pull-up: the board holds it high.
    const auto m = only_map(c);
    ASSERT_EQ(m.startup_steps.size(), 1u);
    const auto* held = std::get_if<HeldByBoard>(&m.startup_steps[0].action);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->pin, "XSHUT");
    EXPECT_FALSE(held->low);
    EXPECT_EQ(builder_notes(m), std::vector<std::string>{});
  }
  for (auto& b : c.blocks) {
    if (b.path != "tof") continue;
    b.firmware[0].object().find("gpio")->object().insert("level", kv_json::Value("low"));
  }
  const auto m = only_map(c);
  ASSERT_EQ(m.startup_steps.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ByHand>(m.startup_steps[0].action));
  EXPECT_EQ(builder_notes(m),
            (std::vector<std::string>{
                "tof asks for U9's XSHUT low at start-up, but no GPIO of U3 reaches it and the "
                "board doesn't hold it there: tie it low."}));
}

// Puts an MCU pin on an existing net too.
void join_net(kv_circuit::Circuit& c, const std::string& pin_name, const std::string& net) {
  auto& mcu = c.components[mcu_index(c)];
  for (auto& pin : mcu.pins) {
    if (pin.name != pin_name) continue;
    pin.net = net;
    for (auto& n : c.nets) {
      if (n.name != net) continue;
      kv_circuit::NetMember m;
      m.part = mcu.path;
      m.designator = mcu.designator;
      m.number = pin.number;
      m.name = pin.name;
      m.pin = mcu.designator + "." + pin.name;
      n.members.push_back(m);
    }
  }
}

TEST(PinMapAssignment, FoundFromWiringAndConflicts) {
  auto c = circuit_of("designs", "rp2040-sensors");
  // GPIO12 can carry I2C0 SDA and reaches the sensors' SDA, but the circuit
  // already put I2C0 SDA on GPIO0.
  join_net(c, "GPIO12", "I2C0_SDA");
  // GPIO9 reaches only the BME280's SCK (its I2C SCL): found from the wiring.
  std::erase_if(c.pin_assignments, [&](const kv_circuit::PinAssignment& a) {
    return a.peripheral == "i2c0" && a.signal == "SCL";
  });
  const auto m = only_map(c);
  EXPECT_EQ(builder_notes(m),
            (std::vector<std::string>{"GPIO12 is wired to a part's SDA pin, but I2C0 SDA is "
                                      "already on GPIO0: the starters treat GPIO12 as a plain "
                                      "GPIO."}));
  EXPECT_FALSE(mcu_pin(m, "GPIO12")->function);
  // The SCL pin the circuit no longer assigns gets its signal from the wiring.
  ASSERT_TRUE(mcu_pin(m, "GPIO1")->function);
  EXPECT_EQ(mcu_pin(m, "GPIO1")->function->peripheral, "i2c0");
  EXPECT_EQ(mcu_pin(m, "GPIO1")->function->signal, "SCL");
  EXPECT_EQ(mcu_pin(m, "GPIO1")->name, "I2C0_SCL");
}

// Adds a three-pin transistor whose gate sits on `gate_net` and whose source
// is on `source_net`.
void add_transistor(kv_circuit::Circuit& c, const std::string& gate_net,
                    const std::string& source_net, const std::string& designator = "Q9") {
  kv_circuit::Component q;
  q.path = "drv/" + designator;
  q.designator = designator;
  q.part = "mosfet-fixture";
  q.category = kv_library::Category::discrete;
  const std::pair<std::string, std::string> pins[] = {{"1", "G"}, {"2", "S"}, {"3", "D"}};
  for (const auto& [number, name] : pins) {
    kv_circuit::ComponentPin pin;
    pin.number = number;
    pin.name = name;
    const std::string net = name == "G" ? gate_net : name == "S" ? source_net : "";
    if (!net.empty()) {
      pin.net = net;
      for (auto& n : c.nets) {
        if (n.name != net) continue;
        kv_circuit::NetMember m;
        m.part = q.path;
        m.designator = q.designator;
        m.number = number;
        m.name = name;
        m.pin = designator + "." + name;
        m.type =
            name == "G" ? kv_library::ElectricalType::input : kv_library::ElectricalType::passive;
        n.members.push_back(m);
      }
    }
    q.pins.push_back(pin);
  }
  c.components.push_back(q);
}

TEST(PinMapPins, TransistorDrivenPins) {
  const std::pair<std::string, ActiveLevel> cases[] = {
      {"GND", ActiveLevel::High}, {"+3V3", ActiveLevel::Low}, {"", ActiveLevel::None}};
  for (const auto& [source, level] : cases) {
    auto c = circuit_of("cores", "rp2040-core");
    wire(c, "GPIO10", "GATE");
    add_transistor(c, "GATE", source);
    const auto m = only_map(c);
    const auto* pin = mcu_pin(m, "GPIO10");
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->active_level, level) << source;
    EXPECT_EQ(pin->direction,
              level == ActiveLevel::None ? PinDirection::InputOrOutput : PinDirection::Output)
        << source;
  }
  // A transistor whose source is on a signal net answers nothing; the next one on the net does.
  auto c = circuit_of("cores", "rp2040-core");
  wire(c, "GPIO10", "GATE");
  wire(c, "GPIO11", "MID");
  add_transistor(c, "GATE", "MID", "Q8");
  add_transistor(c, "GATE", "GND", "Q9");
  const auto m = only_map(c);
  ASSERT_NE(mcu_pin(m, "GPIO10"), nullptr);
  EXPECT_EQ(mcu_pin(m, "GPIO10")->active_level, ActiveLevel::High);
}

// A crystal marked do-not-place isn't the MCU's; the next fitted one on its net is.
TEST(PinMapBuild, CrystalNotPlacedIsPassedOver) {
  auto c = circuit_of("cores", "rp2040-core");
  auto at = std::find_if(c.components.begin(), c.components.end(),
                         [](const auto& x) { return x.designator == "Y1"; });
  ASSERT_NE(at, c.components.end());
  at->dnp = true;
  EXPECT_FALSE(only_map(c).crystal);
  auto spare = *at;
  spare.dnp = false;
  spare.path += "_spare";
  spare.designator = "Y7";
  for (const auto& pin : spare.pins) {
    if (!pin.net) continue;
    for (auto& n : c.nets) {
      if (n.name != *pin.net) continue;
      auto copies = n.members;
      for (auto m : copies) {
        if (m.part != at->path) continue;
        m.part = spare.path;
        m.designator = spare.designator;
        n.members.push_back(m);
      }
    }
  }
  c.components.push_back(spare);
  const auto m = only_map(c);
  ASSERT_TRUE(m.crystal);
  EXPECT_EQ(m.crystal->designator, "Y7");
  EXPECT_EQ(m.crystal->hz, 12'000'000u);
}

TEST(PinMapDevices, SharedPrefixesAreNumbered) {
  // A second SHT40 on the same I2C bus: both sensors share the prefix.
  const auto text =
      read_text(std::filesystem::path(KV_TEST_DATA_DIR) / "designs" / "rp2040-sensors.json");
  auto value = kv_json::parse_json_value(text);
  ASSERT_TRUE(value);
  auto& doc = value->object();
  kv_json::Value block{kv_json::Object{}};
  block.object().insert("id", kv_json::Value("rh2"));
  block.object().insert("block", kv_json::Value("sht40-sensor"));
  doc.find("blocks")->array().push_back(std::move(block));
  for (auto& net : doc.find("nets")->array()) {
    if (auto* connect = net.object().find("connect")) {
      const auto& first = connect->array().front().string();
      if (first == "mcu.i2c0") connect->array().push_back(kv_json::Value("rh2.I2C"));
    }
    if (const auto* name = net.object().find("name")) {
      if (name->string() == "+3V3")
        net.object().find("pins")->array().push_back(kv_json::Value("rh2.VDD"));
      if (name->string() == "GND")
        net.object().find("pins")->array().push_back(kv_json::Value("rh2.GND"));
    }
  }
  auto design = kv_model::read_design(*value);
  ASSERT_TRUE(design);
  const auto circuit = kv_circuit::build_circuit(*design, builtin());
  const auto m = only_map(circuit);
  std::vector<std::string> names;
  for (const auto& d : m.devices) names.push_back(d.designator + "=" + d.name);
  // Designator order (stem D before DS); the single CAN controller and BME280 keep
  // their plain prefix.
  EXPECT_EQ(names, (std::vector<std::string>{"D3=WS2812", "DS1=OLED", "U5=CAN", "U7=BME280",
                                             "U8=SHT4X1", "U11=SHT4X2"}));
}

}  // namespace
}  // namespace kv_firmware
