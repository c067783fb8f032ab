#include "kv-firmware/view.hpp"

#include <gtest/gtest.h>

#include "kv-firmware/model.hpp"
#include "kv-library/library.hpp"

namespace kv_firmware {
namespace {

using kv_circuit::Circuit;
using kv_circuit::Component;
using kv_circuit::Net;
using kv_circuit::NetKind;
using kv_library::Category;

// A small circuit written as parts with (number, name, net) pins; the nets
// and their members follow from the pins in part order.
struct PinSpec {
  std::string number, name, net;
};
struct PartSpec {
  std::string path, part;
  std::optional<Category> category;
  std::optional<std::string> value;
  std::vector<PinSpec> pins;
  std::optional<std::string> title = {};
};

Circuit make_circuit(const std::vector<PartSpec>& parts,
                     const std::vector<std::pair<std::string, NetKind>>& kinds) {
  Circuit c;
  for (const auto& p : parts) {
    Component comp;
    comp.path = p.path;
    comp.designator = p.path;
    comp.part = p.part;
    comp.category = p.category;
    comp.value = p.value;
    comp.title = p.title;
    for (const auto& pin : p.pins) {
      kv_circuit::ComponentPin cp{pin.number, pin.name, kv_library::ElectricalType::unspecified,
                                  pin.net.empty() ? std::nullopt : std::optional(pin.net), false};
      comp.pins.push_back(cp);
      if (pin.net.empty()) continue;
      auto it = std::find_if(c.nets.begin(), c.nets.end(),
                             [&](const Net& n) { return n.name == pin.net; });
      if (it == c.nets.end()) {
        Net n;
        n.name = pin.net;
        for (const auto& [name, kind] : kinds) {
          if (name == pin.net) n.kind = kind;
        }
        c.nets.push_back(n);
        it = std::prev(c.nets.end());
      }
      kv_circuit::NetMember m;
      m.pin = p.path + "." + pin.name;
      m.part = p.path;
      m.designator = p.path;
      m.number = pin.number;
      m.name = pin.name;
      it->members.push_back(m);
    }
    c.components.push_back(comp);
  }
  return c;
}

const std::string OHM = "\xCE\xA9";

std::vector<std::string> reached_text(const CircuitView& v, const std::string& net,
                                      const std::string& excluded) {
  std::vector<std::string> out;
  for (const auto& r : v.reachable_members(*v.net(net), excluded)) {
    out.push_back(r.member->pin + (r.via ? " via " + r.via->part : ""));
  }
  return out;
}

TEST(CircuitView, WalksOneSeriesResistorDeep) {
  const Circuit c = make_circuit(
      {
          {"U1",
           "rp2040",
           Category::mcu,
           {},
           {{"1", "GPIO0", "N1"}, {"2", "GPIO1", "N3"}, {"3", "GPIO2", ""}}},
          {"R1", "resistor", Category::passive, "22", {{"1", "1", "N1"}, {"2", "2", "N2"}}},
          {"U2", "ws2812b", Category::led, {}, {{"1", "DIN", "N2"}, {"2", "DOUT", "N4"}}},
          {"R2", "r", Category::passive, "10 k" + OHM, {{"1", "1", "N2"}, {"2", "2", "N5"}}},
          {"R3", "r", Category::passive, "4k7", {{"1", "1", "N3"}, {"2", "2", "3V3"}}},
          {"R4", "resistor", Category::passive, "1k", {{"1", "1", "N3"}, {"2", "2", "N3"}}},
          {"R5", "resistor", Category::passive, "10k", {{"1", "1", "N5"}, {"2", "2", "GND"}}},
      },
      {{"3V3", NetKind::power}, {"GND", NetKind::ground}});
  const kv_library::Library lib;
  const CircuitView v(c, lib);
  // R2 is reached through R1 but not followed further.
  EXPECT_EQ(reached_text(v, "N1", "U1"),
            (std::vector<std::string>{"R1.1", "U2.DIN via R1", "R2.1 via R1"}));
  // "4k7" states no ohms, so R3 is no resistor; R4 shorts its own net.
  EXPECT_EQ(reached_text(v, "N3", "U1"), (std::vector<std::string>{"R3.1", "R4.1", "R4.2"}));
  EXPECT_EQ(v.pull_level(*v.net("N3")), PullLevel::None);
  EXPECT_EQ(v.pull_level(*v.net("N5")), PullLevel::Low);
  EXPECT_EQ(v.pull_level(*v.net("N2")), PullLevel::None);
  EXPECT_EQ(v.other_pin_net(v.net("N1")->members[1])->name, "N2");
  EXPECT_EQ(v.other_pin_net(v.net("N1")->members[0]), nullptr);  // U1 has three pins
}

TEST(CircuitView, PullsLedsAndButtons) {
  const Circuit c = make_circuit(
      {
          {"U1",
           "mcu-x",
           Category::mcu,
           {},
           {{"1", "PA0", "LED_N"}, {"2", "PA1", "BTN"}, {"3", "RUN", "RUN"}}},
          {"R1", "resistor", Category::passive, "330", {{"1", "1", "LED_N"}, {"2", "2", "LED_A"}}},
          {"D1", "led", Category::led, "red", {{"1", "A", "LED_A"}, {"2", "K", "GND"}}},
          {"SW1", "button", Category::switch_, {}, {{"1", "1", "BTN"}, {"2", "2", "GND"}}},
          {"R2", "resistor", Category::passive, "10k", {{"1", "1", "BTN"}, {"2", "2", "3V3"}}},
          {"SW2", "button", Category::switch_, {}, {{"1", "1", "RUN"}, {"2", "2", "X"}}},
          {"R3", "resistor", Category::passive, "10k", {{"1", "1", "X"}, {"2", "2", "GND"}}},
      },
      {{"3V3", NetKind::power}, {"GND", NetKind::ground}});
  const kv_library::Library lib;
  const CircuitView v(c, lib);
  const auto& mcu = c.components[0];
  const auto led = v.led_on_net(mcu, *v.net("LED_N"));
  ASSERT_TRUE(led);
  EXPECT_EQ(led->led->designator, "D1");
  EXPECT_TRUE(led->anode);
  EXPECT_EQ(led->rail, NetKind::ground);
  const auto button = v.button_on_net(mcu, *v.net("BTN"));
  ASSERT_TRUE(button);
  EXPECT_EQ(button->button->designator, "SW1");
  EXPECT_EQ(button->rail, NetKind::ground);
  EXPECT_EQ(v.pull_level(*v.net("BTN")), PullLevel::High);
  // SW2 only reaches a signal net: no button there.
  EXPECT_FALSE(v.button_on_net(mcu, *v.net("RUN")));
  const std::string_view names[] = {"nrst", "run"};
  EXPECT_EQ(v.button_on_pin_named(mcu, names), "SW2");
  EXPECT_EQ(v.devices_on_net(*v.net("LED_N"), "U1"),
            (std::vector<std::string>{"R1 (330) to D1 A (red LED)"}));
  EXPECT_EQ(v.devices_on_net(*v.net("BTN"), "U1"),
            (std::vector<std::string>{"SW1 pin 1 (SW1) to GND", "R2 (10k) to 3V3"}));
}

TEST(CircuitView, LookupsAndLabels) {
  const Circuit c = make_circuit(
      {
          {"U1", "x", Category::mcu, {}, {{"1", "SDA", ""}, {"2", "SDA", "N1"}}},
          {"J1", "hdr", Category::connector, {}, {{"1", "A", "N1"}, {"2", "B", "N1"}}},
          {"U2", "y", Category::sensor, {}, {{"3", "3", "N1"}}, std::string("BME280")},
          {"U1", "x2", Category::mcu, {}, {{"1", "A", "N2"}}},
      },
      {});
  const kv_library::Library lib;
  const CircuitView v(c, lib);
  EXPECT_EQ(v.component("U1")->part, "x2");               // the later of two with one path
  EXPECT_EQ(v.pin_net(c.components[0], "SDA"), nullptr);  // only the first SDA is looked at
  EXPECT_EQ(v.pin_net_or_alias(c.components[0], "SDA"), nullptr);
  EXPECT_EQ(v.component("nope"), nullptr);
  EXPECT_EQ(v.net("nope"), nullptr);
  EXPECT_TRUE(v.library_pins(c.components[0]).empty());
  EXPECT_EQ(v.devices_on_net(*v.net("N1"), "U1"),
            (std::vector<std::string>{"J1 pins 1/2 (J1)", "U2 pin 3 (BME280)"}));

  Component led;
  led.designator = "D1";
  led.category = Category::led;
  led.value = "red";
  led.pins.resize(2);
  EXPECT_EQ(component_label(led), "red LED");
  led.pins.resize(3);
  EXPECT_EQ(component_label(led), "red");
  Component passive;
  passive.designator = "R9";
  passive.category = Category::passive;
  EXPECT_EQ(component_label(passive), "R9");
  passive.title = "Pull-up";
  EXPECT_EQ(component_label(passive), "Pull-up");
  passive.value = "10k";
  EXPECT_EQ(component_label(passive), "10k");
}

TEST(NaturalOrder, Cases) {
  const std::pair<std::string, std::string> less[] = {
      {"U2", "U10"},
      {"GPIO9", "GPIO10"},
      {"SPI0", "SPI1"},
      {"R1", "R1A"},
      // The stem of R1A is the whole text, and the stem R of R2 is a prefix of it.
      {"R2", "R1A"},
      {"A", "A0"},
      {"A0", "A00"},
      {"9", "10"},
      {"PA10", "PB2"},
      {"Z", "a"},
      {"X" + std::string(25, '9'), "X1"},
      {"X99999999999999999999", "X1"},
  };
  for (const auto& [a, b] : less) {
    EXPECT_EQ(compare_natural(a, b), std::strong_ordering::less) << a << " < " << b;
    EXPECT_EQ(compare_natural(b, a), std::strong_ordering::greater) << b << " > " << a;
  }
  EXPECT_EQ(compare_natural("U1", "U1"), std::strong_ordering::equal);
  EXPECT_EQ(split_trailing_number("18446744073709551615").number, UINT64_MAX);
  EXPECT_EQ(split_trailing_number("18446744073709551616").number, 0u);
}

TEST(CircuitView, CanTermination) {
  using K = Termination::Kind;
  const auto two = [](std::string path, std::string part, std::optional<Category> cat,
                      std::optional<std::string> value, std::string a, std::string b) {
    return PartSpec{path, part, cat, value, {{"1", "1", a}, {"2", "2", b}}};
  };
  struct Case {
    std::vector<PartSpec> parts;
    Termination expected;
  };
  const Case cases[] = {
      {{two("R9", "resistor", Category::passive, "120", "CANH", "CANL")},
       {K::Fitted, "R9", "", std::nullopt}},
      {{two("R1", "resistor", Category::passive, "60", "CANH", "SPLIT"),
        two("R2", "resistor", Category::passive, "60", "SPLIT", "CANL"),
        two("C5", "capacitor", Category::passive, "4.7n", "SPLIT", "GND")},
       {K::Split, "R1", "R2", "C5"}},
      {{two("R1", "resistor", Category::passive, "60", "CANH", "SPLIT"),
        two("R2", "resistor", Category::passive, "60", "SPLIT", "CANL")},
       {K::Split, "R1", "R2", std::nullopt}},
      {{two("R3", "resistor", Category::passive, "120", "CANH", "JP"),
        two("JP1", "jumper", Category::mechanical, {}, "JP", "CANL")},
       {K::ThroughJumper, "R3", "JP1", std::nullopt}},
      {{two("JP1", "jumper", Category::mechanical, {}, "CANH", "JP"),
        two("R3", "resistor", Category::passive, "120", "JP", "CANL")},
       {K::ThroughJumper, "R3", "JP1", std::nullopt}},
      {{two("C1", "capacitor", Category::passive, "100n", "CANH", "CANL")}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    auto parts = c.parts;
    parts.push_back(two("J1", "hdr", Category::connector, {}, "CANH", "CANL"));
    const Circuit circuit = make_circuit(parts, {{"GND", NetKind::ground}});
    const kv_library::Library lib;
    const CircuitView v(circuit, lib);
    EXPECT_EQ(v.termination_between(*v.net("CANH"), *v.net("CANL")), c.expected)
        << (c.parts.empty() ? "none" : c.parts[0].path);
  }
  Circuit dnp = make_circuit({two("R9", "resistor", Category::passive, "120", "CANH", "CANL")}, {});
  dnp.components[0].dnp = true;
  const kv_library::Library lib;
  const CircuitView v(dnp, lib);
  EXPECT_EQ(v.termination_between(*v.net("CANH"), *v.net("CANL")),
            (Termination{K::NotFitted, "R9", "", std::nullopt}));
}

}  // namespace
}  // namespace kv_firmware

namespace kv_firmware {
namespace {

// A library of one part whose "i2c" interface states the given address.
kv_library::Library library_with_address(kv_library::InterfaceAddress address) {
  kv_library::Library lib;
  auto part = std::make_shared<kv_library::LibraryPart>();
  part->part.id = "i2c-part";
  kv_library::PartInterface iface;
  iface.id = "i2c";
  iface.type = "i2c";
  iface.address = std::move(address);
  part->part.interfaces.push_back(iface);
  lib.parts["i2c-part"] = part;
  return lib;
}

TEST(DeviceAddress, EveryForm) {
  using A = kv_library::InterfaceAddress;
  const Circuit c = make_circuit(
      {
          {"U1",
           "i2c-part",
           Category::sensor,
           {},
           {{"1", "A0", "3V3"},
            {"2", "A1", "N1"},
            {"3", "A2", ""},
            {"4", "VDD", "3V3"},
            {"5", "SDA", "SDA"},
            {"6", "AD", "SDA"},
            {"7", "AG", "GND"}}},
          {"R1", "resistor", Category::passive, "10k", {{"1", "1", "N1"}, {"2", "2", "GND"}}},
      },
      {{"3V3", NetKind::power}, {"GND", NetKind::ground}});
  const auto& u1 = c.components[0];
  const auto answer = [&](A address) {
    const auto lib = library_with_address(std::move(address));
    const CircuitView v(c, lib);
    const auto got = device_i2c_address(v, u1);
    return got ? "0x" + std::to_string(*got) : got.error();
  };
  EXPECT_EQ(answer({{}, A::Fixed{{0x44, 0x45}}}), "0x68");
  EXPECT_EQ(answer({{}, A::Fixed{{}}}), "the library gives no I2C address for it");
  EXPECT_EQ(answer({{}, A::OneOf{{0x76, 0x77}}}),
            "its address depends on its variant: 0x76 or 0x77");
  EXPECT_EQ(answer({{}, A::Bits{0x50, {{"A0", 0}, {"A1", 1}}}}), "0x81");  // 0x51
  EXPECT_EQ(answer({{}, A::Bits{0x50, {{"A0", 0}, {"A2", 2}}}}),
            "its address pin A2 isn't tied high or low");
  const std::map<std::vector<std::string>, std::uint8_t> ties{
      {{"GND"}, 0x48}, {{"VDD"}, 0x49}, {{"SDA"}, 0x4A}};
  EXPECT_EQ(answer({{}, A::Strapped{{"A0"}, ties}}), "0x73");  // VDD: 0x49
  EXPECT_EQ(answer({{}, A::Strapped{{"AD"}, ties}}), "0x74");  // SDA: 0x4A
  EXPECT_EQ(answer({{}, A::Strapped{{"AG"}, ties}}), "0x72");  // GND: 0x48
  EXPECT_EQ(answer({{}, A::Strapped{{"A2"}, ties}}),
            "its address pin A2 isn't tied to one of GND, SDA, VDD");
  EXPECT_EQ(answer({{}, A::Strapped{{"A1"}, ties}}),
            "its address pin A1 isn't tied to one of GND, SDA, VDD");
  const std::map<std::vector<std::string>, std::uint8_t> pair{{{"GND", "GND"}, 0x20},
                                                              {{"VDD", "VDD"}, 0x27}};
  EXPECT_EQ(answer({{}, A::Strapped{{"AG", "A0"}, pair}}),
            "its address pins' ties (GND, VDD) give no address");
  // No address in the library: only a named SHT4x variant is known.
  Component sht = u1;
  sht.part = "sht40-bd1b";
  const kv_library::Library empty;
  const CircuitView v(c, empty);
  EXPECT_EQ(device_i2c_address(v, sht), 0x45);
  sht.part = "sht41";
  EXPECT_EQ(device_i2c_address(v, sht).error(), "the library gives no I2C address for it");
}

TEST(DeviceAddress, ValueTexts) {
  const std::pair<std::int32_t, std::string> volts[] = {{3300, "3.3"},  {5000, "5"}, {1800, "1.8"},
                                                        {3333, "3.33"}, {0, "0"},    {1234, "1.23"},
                                                        {-500, "-0.5"}};
  for (const auto& [mv, text] : volts) EXPECT_EQ(format_volts(mv), text) << mv;
  EXPECT_EQ(c_byte_initializer(std::vector<std::uint8_t>{}), "{}");
  EXPECT_EQ(c_byte_initializer(std::vector<std::uint8_t>{0x9F}), "{0x9F}");
  EXPECT_EQ(c_byte_initializer(std::vector<std::uint8_t>{0x9F, 0x00}), "{0x9F, 0x00}");
}

}  // namespace
}  // namespace kv_firmware
