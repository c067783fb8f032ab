#include "kv-circuit/pinmux_entries.hpp"

#include <gtest/gtest.h>

#include "kv-circuit/expand.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/library.hpp"
#include "kv-library/pin.hpp"
#include "kv-model/board.hpp"
#include "kv-model/ids.hpp"

namespace kv_circuit {
namespace {

std::vector<kv_library::Pin> pinmux_entries_pins_named(std::vector<std::pair<std::string, std::string>> pins) {
  std::vector<kv_library::Pin> out;
  for (auto& [number, name] : pins) {
    kv_library::Pin p;
    p.number = number;
    p.name = name;
    out.push_back(std::move(p));
  }
  return out;
}

MuxAssignment assignment(std::size_t component, std::size_t interface, std::string signal,
                         std::size_t pin) {
  MuxAssignment a;
  a.interface = "u1.i2c";
  a.signal = std::move(signal);
  a.component = component;
  a.interface_index = interface;
  a.pin = pin;
  return a;
}

TEST(PinmuxFixEntries, Table) {
  const auto mcu = pinmux_entries_pins_named({{"1", "GND"}, {"2", "GPIO2"}, {"3", "GND"}, {"4", "GPIO4"}});
  const auto other = pinmux_entries_pins_named({{"1", "GND"}});
  const PlanPins pins_of = [&](std::size_t c) {
    return c == 0 ? std::span<const kv_library::Pin>(mcu) : std::span<const kv_library::Pin>(other);
  };
  const std::vector<MuxAssignment> plan = {
      assignment(0, 0, "SDA", 2),  // the second GND
      assignment(0, 0, "SCL", 1),  // the only GPIO2
      assignment(0, 1, "TX", 3),   // another interface
      assignment(1, 0, "X", 0),    // another part
      assignment(0, 0, "SDA", 3),  // SDA again: first place, later pin
  };
  struct Case {
    std::size_t component, interface;
    std::string_view json;
  } cases[] = {
      {0, 0, R"({"SDA":"GPIO4","SCL":"GPIO2"})"},
      {0, 1, R"({"TX":"GPIO4"})"},
      {1, 0, R"({"X":"GND"})"},
      {0, 7, R"({})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kv_json::to_compact(
                  kv_json::Value(pinmux_fix_entries(plan, c.component, c.interface, pins_of))),
              c.json);
  EXPECT_EQ(pin_label(mcu, 2), "#3");
  EXPECT_EQ(pin_label(mcu, 0), "#1");
  EXPECT_EQ(pin_label(mcu, 1), "GPIO2");
}

TEST(NetlistNetEntries, Table) {
  // A net that nothing names: "NET" and its index.
  const kv_library::Library library;
  const Expansion ex(library);
  EXPECT_EQ(pin_net_name(ex, {}, 0), "NET0");
  EXPECT_EQ(pin_net_name(ex, {}, 17), "NET17");

  auto net_class = [](std::string id, std::vector<std::string> nets) {
    kv_model::NetClass c;
    c.id = std::move(id);
    c.nets = std::move(nets);
    return c;
  };
  const std::vector<kv_model::NetClass> classes = {net_class("power", {"VBUS", "+*V*"}),
                                                   net_class("usb", {"USB_D?", "+3V3", "*"}),
                                                   net_class("empty", {""})};
  struct Case {
    std::string name, cls;
  } cases[] = {
      {"VBUS", "power"}, {"+3V3", "power"}, {"USB_DP", "usb"},
      {"USB_D", "usb"},  {"SDA", "usb"},    {"", "usb"},
  };
  for (const Case& c : cases) EXPECT_EQ(net_class_of(classes, c.name), c.cls) << c.name;
  EXPECT_EQ(net_class_of({}, "VBUS"), "default");
  EXPECT_EQ(net_class_of({net_class("power", {"VBUS"})}, "vbus"), "default");
  EXPECT_EQ(net_class_of({net_class("empty", {""})}, ""), "empty");
  EXPECT_EQ(net_class_of({net_class("empty", {""})}, "A"), "default");

  struct Pattern {
    std::string_view pattern, name;
    bool matches;
  } patterns[] = {
      {"*", "anything", true}, {"*", "", true},        {"", "", true},     {"", "A", false},
      {"?", "", false},        {"A?", "A", false},     {"A?", "AB", true}, {"a*", "A1", false},
      {"*_N", "CAN_N", true},  {"S?A*", "SDA1", true},
  };
  for (const Pattern& p : patterns)
    EXPECT_EQ(kv_model::net_pattern_matches(p.pattern, p.name), p.matches)
        << p.pattern << " " << p.name;
}

TEST(PinmuxPinIndex, Table) {
  const kv_library::Library library;
  Expansion ex(library);
  ex.components.resize(3);
  ex.components[0].first_terminal = 0;
  ex.components[1].first_terminal = 4;
  ex.components[2].first_terminal = 10;
  struct Case {
    std::size_t component, pin, index;
  } cases[] = {{0, 0, 0}, {0, 3, 3}, {1, 0, 4}, {2, 5, 15}};
  for (const Case& c : cases) {
    MuxAssignment a = assignment(c.component, 2, "SDA", c.pin);
    EXPECT_EQ(assignment_pin_index(a, ex.components),
              (AssignedPin{"u1.i2c", c.component, 2, c.index}));
  }
}

}  // namespace
}  // namespace kv_circuit

namespace kv_circuit {
namespace {

TEST(PlannedPinChoices, Table) {
  const std::vector<std::vector<std::size_t>> options = {{4, 5, 6}, {7, 8}, {9}};
  const std::size_t three[] = {2, 0, 0};
  const std::size_t two[] = {1, 1};
  EXPECT_EQ(planned_pin_choices(options, three), (std::vector<std::size_t>{6, 7, 9}));
  EXPECT_EQ(planned_pin_choices(options, two),
            (std::vector<std::size_t>{5, 8}));  // the first requests only
  EXPECT_TRUE(planned_pin_choices(options, {}).empty());
}

}  // namespace
}  // namespace kv_circuit
