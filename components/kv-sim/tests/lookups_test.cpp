#include "kv-sim/lookups.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kv_circuit::Circuit;
using kv_circuit::Component;
using kv_circuit::ComponentPin;
using kv_sim::CircuitIndex;

ComponentPin pin(std::string number, std::string name, std::optional<std::string> net = {}) {
  ComponentPin p;
  p.number = std::move(number);
  p.name = std::move(name);
  p.net = std::move(net);
  return p;
}

Component part(std::string path, std::string designator, std::vector<ComponentPin> pins) {
  Component c;
  c.path = std::move(path);
  c.designator = std::move(designator);
  c.part = "resistor";
  c.pins = std::move(pins);
  return c;
}

Circuit fixture() {
  Circuit c;
  for (const char* n : {"VOUT", "SPI.MOSI", "GND"}) {
    kv_circuit::Net net;
    net.name = n;
    c.nets.push_back(net);
  }
  c.components.push_back(part("r_led", "R1", {pin("1", "A", "VOUT"), pin("2", "B")}));
  c.components.push_back(part(
      "u1", "U1", {pin("1", "GND", "GND"), pin("2", "GND", "GND"), pin("3", "OUT", "SPI.MOSI")}));
  return c;
}

TEST(ResolveNetRef, Table) {
  const Circuit c = fixture();
  const CircuitIndex index(c);
  struct Case {
    const char* ref;
    const char* result;
    bool ok;
  };
  const Case cases[] = {
      {"SPI.MOSI", "SPI.MOSI", true},
      {"R1.1", "VOUT", true},
      {"r_led.A", "VOUT", true},
      {"R1.#1", "VOUT", true},
      {"U1.#2", "GND", true},
      {"R1.2", "`R1.2` isn't connected to a net.", false},
      {"X9.1", "There's no net `X9.1` in the circuit, whose nets include VOUT, SPI.MOSI, GND.",
       false},
      {"U1.GND", "Several pins of U1 are named `GND`: give its number.", false},
      {"R1.#7", "R1 has no pin `#7`; its pins are A, B.", false},
      {"R1.", "R1 has no pin ``; its pins are A, B.", false},
  };
  for (const auto& k : cases) {
    const auto r = kv_sim::resolve_net_ref(index, k.ref);
    ASSERT_EQ(r.has_value(), k.ok) << k.ref;
    EXPECT_EQ(k.ok ? *r : r.error(), k.result) << k.ref;
  }
}

TEST(FindNet, ListsTheFirstThirtyNets) {
  Circuit c;
  std::string listing;
  for (int i = 0; i < 45; ++i) {
    kv_circuit::Net n;
    n.name = "N" + std::to_string(i);
    c.nets.push_back(n);
    if (i < 30) listing += (i ? ", " : "") + n.name;
  }
  const CircuitIndex index(c);
  EXPECT_EQ(kv_sim::find_net(index, "X").error(),
            "There's no net `X` in the circuit, whose nets include " + listing + ".");
  EXPECT_EQ(kv_sim::find_net(CircuitIndex(Circuit{}), "X").error(),
            "There's no net `X` in the circuit.");
}

TEST(CircuitIndex, FirstOfANameWinsAndPathsBeforeDesignators) {
  Circuit c = fixture();
  c.components.push_back(part("R1", "R9", {}));   // a path equal to another's designator
  c.components.push_back(part("r_x", "R1", {}));  // a repeated designator
  const CircuitIndex index(c);
  EXPECT_EQ(index.component("R1")->designator, "R9");
  EXPECT_EQ(index.component("r_led")->designator, "R1");
  EXPECT_EQ(index.by_path("R9"), nullptr);
}

TEST(OpAmpPinRoles, Table) {
  using kv_sim::OpAmpUnit;
  struct Case {
    std::vector<const char*> names;  // numbered 1, 2, ... in order
    std::vector<OpAmpUnit> units;
    const char* positive;
    const char* negative;
  };
  const Case cases[] = {
      {{"OUT", "IN+", "IN-", "V+", "V-"}, {{"", "2", "3", "1"}}, "4", "5"},
      {{"OUTA", "-INA", "+INA", "OUTB", "-INB", "+INB", "VCC", "GND"},
       {{"A", "3", "2", "1"}, {"B", "6", "5", "4"}},
       "7",
       "8"},
      {{"IN+", "IN-", "OUT1", "VDD", "VSS"}, {{"", "1", "2", "3"}}, "4", "5"},
      {{"1OUT", "1IN-", "1IN+", "2OUT", "2IN-", "2IN+", "VCC+", "VCC-"},
       {{"1", "3", "2", "1"}, {"2", "6", "5", "4"}},
       "7",
       "8"},
      {{"OUT", "\xE2\x88\x92IN", "+IN", "VDD", "VSS"}, {{"", "3", "2", "1"}}, "4", "5"},
      {{"vout", "vin+", "vin-", "avdd", "avss"}, {{"", "2", "3", "1"}}, "4", "5"},
  };
  for (const auto& k : cases) {
    std::vector<ComponentPin> pins;
    for (std::size_t i = 0; i < k.names.size(); ++i)
      pins.push_back(pin(std::to_string(i + 1), k.names[i]));
    const auto r = kv_sim::op_amp_pin_roles(pins);
    ASSERT_TRUE(r.has_value()) << k.names[0];
    EXPECT_EQ(r->units, k.units) << k.names[0];
    EXPECT_EQ(r->positive, k.positive);
    EXPECT_EQ(r->negative, k.negative);
  }
  const std::vector<std::vector<const char*>> none = {
      {"OUT", "IN+", "IN-", "V+", "0V"},             // no negative supply
      {"OUTPUT", "IN+", "IN-", "V+", "V-"},          // a three-letter label
      {"OUT", "IN+", "IN-", "V\xE2\x88\x92", "V+"},  // V and a minus sign is no supply
  };
  for (const auto& names : none) {
    std::vector<ComponentPin> pins;
    for (std::size_t i = 0; i < names.size(); ++i)
      pins.push_back(pin(std::to_string(i + 1), names[i]));
    EXPECT_FALSE(kv_sim::op_amp_pin_roles(pins).has_value()) << names[0];
  }
}

TEST(IsOpampText, Words) {
  EXPECT_TRUE(kv_sim::is_opamp_text("Dual Op-Amp"));
  EXPECT_TRUE(kv_sim::is_opamp_text("OPAMP"));
  EXPECT_TRUE(kv_sim::is_opamp_text("an Operational Amplifier"));
  EXPECT_FALSE(kv_sim::is_opamp_text("comparator"));
}

}  // namespace
