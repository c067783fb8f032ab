#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kv-json/number.hpp"
#include "kv-library/layout.hpp"

namespace kv_library {
namespace {

using ET = ElectricalType;

struct PinSpec {
  const char* name;
  ET type;
  const char* group = nullptr;
};

// Pins numbered 1, 2, ... in table order.
std::vector<Pin> make_pins(const std::vector<PinSpec>& specs) {
  std::vector<Pin> pins;
  for (const PinSpec& s : specs) {
    pins.push_back(Pin::make(std::to_string(pins.size() + 1), s.name, s.type));
    if (s.group) pins.back().group = s.group;
  }
  return pins;
}

std::string pt(const Point& p) {
  return "[" + kv_json::f64_text(p[0]) + ", " + kv_json::f64_text(p[1]) + "]";
}

// Per side the pin numbers in order: "+" joins a stacked pin to its row, "_"
// marks an empty row between two pins.
std::string sides(const Symbol& s) {
  const char* names[] = {"L", "R", "T", "B"};
  std::string out;
  for (int side = 0; side < 4; ++side) {
    if (side) out += " |";
    out += std::string(" ") + names[side];
    const SymbolPin* last = nullptr;
    for (const SymbolPin& p : s.pins) {
      if (static_cast<int>(p.side) != side) continue;
      if (p.stacked) {
        out += "+" + p.number;
        continue;
      }
      if (last) {
        const double step = std::abs(p.at[0] - last->at[0]) + std::abs(p.at[1] - last->at[1]);
        if (step > 2.54 + 1e-6) out += " _";
      }
      out += " " + p.number;
      last = &p;
    }
  }
  return out.substr(1);
}

std::string frame(const Symbol& s) {
  return "body " + pt((*s.body)[0]) + pt((*s.body)[1]) + " ref " + pt(s.reference.at) + " val " +
         pt(s.value.at);
}

std::string points(const Symbol& s) {
  std::string out;
  for (const SymbolPin& p : s.pins) out += p.number + pt(p.at) + " ";
  return out;
}

std::vector<PinSpec> layout_numbered(const char* prefix, int n, ET type, int from = 0) {
  static std::vector<std::string> store;
  store.reserve(10000);
  std::vector<PinSpec> out;
  for (int i = 0; i < n; ++i) {
    store.push_back(prefix + std::to_string(from + i));
    out.push_back({store.back().c_str(), type});
  }
  return out;
}

std::vector<PinSpec> operator+(std::vector<PinSpec> a, const std::vector<PinSpec>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Layout, GeometryOfSmallParts) {
  struct Case {
    std::vector<PinSpec> pins;
    bool power_as_signal;
    const char* points;
    const char* frame;
  };
  const Case cases[] = {
      {{{"IN", ET::input}, {"OUT", ET::output}, {"GND", ET::power_in}, {"VCC", ET::power_in}},
       false,
       "1[-7.62, 0.0] 2[7.62, 0.0] 4[0.0, 7.62] 3[0.0, -7.62] ",
       "body [-5.08, -5.08][5.08, 5.08] ref [-5.08, 8.89] val [-5.08, -8.89]"},
      {{{"IN", ET::input}, {"OUT", ET::output}, {"GND", ET::power_in}, {"VCC", ET::power_in}},
       true,
       "1[-7.62, 2.54] 4[-7.62, 0.0] 2[7.62, 2.54] 3[0.0, -7.62] ",
       "body [-5.08, -5.08][5.08, 5.08] ref [-5.08, 6.35] val [-5.08, -8.89]"},
      {{{"VCC", ET::power_in}, {"GND", ET::power_in}},
       false,
       "1[0.0, 7.62] 2[0.0, -7.62] ",
       "body [-2.54, -5.08][2.54, 5.08] ref [-2.54, 8.89] val [-2.54, -8.89]"},
      {{{"1", ET::passive}, {"2", ET::passive}},
       false,
       "1[-5.08, 0.0] 2[5.08, 0.0] ",
       "body [-2.54, -2.54][2.54, 2.54] ref [-2.54, 3.81] val [-2.54, -3.81]"},
      // A name of 8 characters takes a band of 10.16.
      {{{"ABCDEFGH", ET::input}},
       false,
       "1[-8.89, 0.0] ",
       "body [-6.35, -2.54][6.35, 2.54] ref [-6.35, 3.81] val [-6.35, -3.81]"},
  };
  for (const Case& c : cases) {
    const auto pins = make_pins(c.pins);
    const auto sym = layout_symbol(pins, std::nullopt, c.power_as_signal, {}, "U");
    ASSERT_TRUE(sym) << sym.error();
    EXPECT_EQ(points(*sym), c.points) << c.points;
    EXPECT_EQ(frame(*sym), c.frame) << c.points;
    EXPECT_EQ(sym->problems(), std::nullopt);
  }
}

TEST(Layout, SidesAndOrder) {
  struct Case {
    const char* what;
    std::vector<PinSpec> pins;
    std::vector<InterfacePinGroup> interfaces;
    bool power_as_signal;
    const char* expected;
  };
  const std::vector<InterfacePinGroup> data8 = {
      {"data", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}}};
  const std::vector<InterfacePinGroup> data9 = {
      {"data", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}}};
  const std::vector<PinSpec> eight_outputs = {
      {"QA", ET::output}, {"QB", ET::output}, {"QC", ET::output}, {"QD", ET::output},
      {"QE", ET::output}, {"QF", ET::output}, {"QG", ET::output}, {"QH", ET::output}};
  const Case cases[] = {
      {"two VIN as signals share a row on the left",
       {{"VIN", ET::power_in}, {"VIN", ET::power_in}, {"OUT", ET::output}},
       {},
       true,
       "L 1+2 | R 3 | T | B"},
      {"grounds stack at the bottom",
       {{"GND", ET::power_in}, {"GND", ET::power_in}, {"GND", ET::power_in}},
       {},
       false,
       "L | R | T | B 1+2+3"},
      {"no-connects stack on the right",
       {{"NC", ET::no_connect}, {"NC", ET::no_connect}},
       {},
       false,
       "L | R 1+2 | T | B"},
      {"shared input names do not stack",
       {{"EN", ET::input}, {"EN", ET::input}},
       {},
       false,
       "L 1 2 | R | T | B"},
      {"author's groups with a shared bus label form one cluster",
       {{"TX1", ET::output, "uart2"},
        {"RX1", ET::input, "uart2"},
        {"TX2", ET::output, "uart1"},
        {"RX2", ET::input, "uart1"}},
       {},
       false,
       "L 3 4 _ 1 2 | R | T | B"},
      {"a bus of nine wins over the interface",
       layout_numbered("D", 9, ET::bidirectional) + std::vector<PinSpec>{{"CLK", ET::input}}, data9, false,
       "L 10 | R 1 2 3 4 5 6 7 8 9 | T | B"},
      {"a bus of eight stays with its interface",
       layout_numbered("D", 8, ET::bidirectional) + std::vector<PinSpec>{{"CLK", ET::input}}, data8, false,
       "L 1 2 3 4 5 6 7 8 9 | R | T | B"},
      {"unit-numbered names order a side",
       {{"2A", ET::input}, {"1A", ET::input}, {"1B", ET::input}, {"1Y", ET::input}},
       {},
       false,
       "L 2 3 4 1 | R | T | B"},
      {"one plain name keeps table order",
       {{"2A", ET::input},
        {"1A", ET::input},
        {"1B", ET::input},
        {"1Y", ET::input},
        {"A1", ET::input}},
       {},
       false,
       "L 1 2 3 4 5 | R | T | B"},
      {"classes along a side: plain, bus labels, then labels",
       {{"D0", ET::input},
        {"D1", ET::input},
        {"FOO", ET::output},
        {"RXA", ET::input, "UART2"},
        {"RXB", ET::input, "UART2"},
        {"RXC", ET::input, "UART1"},
        {"RXD", ET::input, "UART1"},
        {"BAR", ET::output},
        {"BAZ", ET::output},
        {"EN", ET::input}},
       {},
       false,
       "L 10 _ 6 7 _ 4 5 _ 1 2 | R 3 8 9 | T | B"},
      {"bus labels differing in case are two clusters",
       {{"SA", ET::bidirectional, "SPI1"},
        {"SB", ET::bidirectional, "SPI1"},
        {"SC", ET::bidirectional, "spi1"},
        {"SD", ET::bidirectional, "spi1"},
        {"SE", ET::bidirectional, "SPI2"},
        {"SF", ET::bidirectional, "SPI2"},
        {"SG", ET::bidirectional, "spi2"},
        {"SH", ET::bidirectional, "spi2"}},
       {},
       false,
       "L 1 2 _ 5 6 | R 3 4 _ 7 8 | T | B"},
      {"a pin of two interfaces joins the first",
       {{"X", ET::bidirectional}, {"Y", ET::bidirectional}, {"Z", ET::bidirectional}},
       {{"A", {"1", "2"}}, {"B", {"1", "3"}}},
       false,
       "L 1 2 | R 3 | T | B"},
      {"5V and 3V3", {{"5V", ET::input}, {"3V3", ET::input}}, {}, false, "L 2 1 | R | T | B"},
      {"balancing 5, 3, 3 rows",
       {{"A0", ET::bidirectional, "a"},
        {"A1", ET::bidirectional, "a"},
        {"A2", ET::bidirectional, "a"},
        {"A3", ET::bidirectional, "a"},
        {"B0", ET::bidirectional, "b"},
        {"B1", ET::bidirectional, "b"},
        {"C0", ET::bidirectional, "c"},
        {"C1", ET::bidirectional, "c"}},
       {},
       false,
       "L 1 2 3 4 | R 5 6 _ 7 8 | T | B"},
      {"a dominant cluster of 8 rows takes the right, the rest goes left",
       eight_outputs + layout_numbered("P", 7, ET::bidirectional, 10),
       {},
       false,
       "L 1 2 3 4 5 6 7 8 | R 9 10 11 12 13 14 15 | T | B"},
      {"a cluster of 7 rows is balanced",
       eight_outputs + layout_numbered("P", 6, ET::bidirectional, 10),
       {},
       false,
       "L 9 10 11 12 13 14 | R 1 2 3 4 5 6 7 8 | T | B"},
      {"2h below T is balanced",
       layout_numbered("Q", 8, ET::output) + layout_numbered("P", 7, ET::bidirectional, 10),
       {},
       false,
       "L 9 10 11 12 13 14 15 | R 1 2 3 4 5 6 7 8 | T | B"},
  };
  for (const Case& c : cases) {
    const auto pins = make_pins(c.pins);
    const auto sym = layout_symbol(pins, std::nullopt, c.power_as_signal, c.interfaces, "U");
    ASSERT_TRUE(sym) << c.what << ": " << sym.error();
    EXPECT_EQ(sides(*sym), c.expected) << c.what;
    EXPECT_EQ(sym->problems(), std::nullopt) << c.what;
    EXPECT_EQ(check_symbol_pins(*sym, pins), std::nullopt) << c.what;
  }
}

TEST(Layout, LargeUndecidedBusSplits) {
  const struct {
    int n;
    std::size_t left;
  } cases[] = {{32, 0}, {33, 17}, {40, 20}, {41, 21}};
  for (const auto& c : cases) {
    const auto pins = make_pins(layout_numbered("IO", c.n, ET::bidirectional));
    const auto sym = layout_symbol(pins, std::nullopt, false, {}, "U");
    ASSERT_TRUE(sym);
    std::size_t left = 0;
    for (const SymbolPin& p : sym->pins) left += p.side == Side::left;
    EXPECT_EQ(left, c.left) << c.n;
    EXPECT_EQ(sym->problems(), std::nullopt);
  }
}

TEST(Layout, SideLayoutLists) {
  const std::vector<Pin> pins = {Pin::make("1", "A", ET::input), Pin::make("2", "B", ET::input),
                                 Pin::make("3", "1", ET::input)};
  struct Case {
    SideLayout layout;
    const char* expected;
  };
  const Case cases[] = {
      {{{"1", "", "#2"}, {"A"}, {}, {}}, "L 3 _ 2 | R 1 | T | B"},
      {{{"A", "B"}, {}, {"1"}, {}}, "L 1 2 | R | T 3 | B"},
      {{{"A", "#1"}, {"B", "1"}, {}, {}}, "The symbol layout places pin 1 (A) twice."},
      {{{"A"}, {}, {}, {}}, "The symbol layout leaves out pins 2 (B), 3 (1)."},
      {{}, "The symbol layout leaves out pins 1 (A), 2 (B), 3 (1)."},
      {{{"Z"}, {}, {}, {}}, "`Z` is not a pin of U: "},
  };
  for (const Case& c : cases) {
    const auto sym = layout_symbol(pins, c.layout, false, {}, "U");
    const std::string got = sym ? sides(*sym) : sym.error();
    EXPECT_TRUE(got.starts_with(c.expected)) << got;
  }
  // A trailing spacer keeps its row and the body grows by it.
  const auto kept = layout_symbol(pins, SideLayout{{"A", ""}, {"B"}, {"1"}, {}}, false, {}, "U");
  ASSERT_TRUE(kept);
  EXPECT_EQ(frame(*kept), "body [-2.54, -3.81][2.54, 3.81] ref [-2.54, 7.62] val [-2.54, -5.08]");
  for (const auto& layout :
       {std::optional<SideLayout>{}, std::optional<SideLayout>{SideLayout{}}}) {
    EXPECT_EQ(layout_symbol({}, layout, false, {}, "U7").error(), "U7 has no pins to draw.");
  }
}

TEST(Layout, GroundNamesAndBusPrefixes) {
  for (const char* name : {"AGND", "gnd_1", "VSSA", "ep", "pad", "VEE"}) {
    EXPECT_TRUE(is_ground_pin_name(name)) << name;
  }
  for (const char* name : {"PE", "VS", "GROUND", "EPAD", ""}) {
    EXPECT_FALSE(is_ground_pin_name(name)) << name;
  }
  const struct {
    const char* name;
    const char* prefix;  // nullptr: none
    std::uint64_t number;
  } cases[] = {
      {"PA10", "PA", 10},
      {"D0", "D", 0},
      {"P1.2", "P1.", 2},
      {"IO 3", "IO ", 3},
      {"GPIO_12", "GPIO_", 12},
      {"A-1", nullptr, 0},
      {"VCC", nullptr, 0},
      {"12", nullptr, 0},
      {"\xc3\xa4"
       "1",
       nullptr, 0},
      {"X99999999999999999999", "X", 0},
  };
  for (const auto& c : cases) {
    const auto b = bus_name(c.name);
    ASSERT_EQ(b.has_value(), c.prefix != nullptr) << c.name;
    if (b) {
      EXPECT_EQ(b->prefix, c.prefix) << c.name;
      EXPECT_EQ(b->number, c.number) << c.name;
    }
  }
}

TEST(Layout, BusOrderInsideAGroup) {
  const struct {
    std::vector<const char*> names;
    const char* expected;
  } cases[] = {
      {{"PA10", "PA2", "GND", "PA1"}, "PA1 PA2 PA10 GND"},
      {{"PA2", "VDD", "PA10", "PB1", "PA1"}, "PA1 PA2 PA10 VDD PB1"},
      {{"A0", "B0", "A1", "B1"}, "A0 A1 B0 B1"},
      {{"D0", "RD", "D1"}, "D0 D1 RD"},
      {{"D1", "D01"}, "D1 D01"},
      {{"D01", "D1"}, "D01 D1"},
      {{"d0", "D1", "d1"}, "d0 d1 D1"},
      {{"IO 2", "A-1", "IO 1"}, "IO 1 IO 2 A-1"},
      {{"X5", "X99999999999999999999"}, "X99999999999999999999 X5"},
  };
  for (const auto& c : cases) {
    std::vector<Pin> pins;
    std::vector<std::size_t> members;
    for (const char* n : c.names) {
      members.push_back(pins.size());
      pins.push_back(Pin::make(std::to_string(pins.size()), n, ET::input));
    }
    std::string got;
    for (std::size_t i : order_group_pins(pins, members))
      got += (got.empty() ? "" : " ") + pins[i].name;
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Layout, SnapToGrid) {
  const struct {
    double in, out;
  } cases[] = {{0.0, 0.0}, {0.635, 1.27}, {-0.635, -1.27}, {0.6, 0.0}, {-5.08, -5.08}, {3.2, 3.81}};
  for (const auto& c : cases) EXPECT_EQ(snap_to_grid(c.in), c.out) << c.in;
}

TEST(InterfacePinGroups, MergeAndOrder) {
  std::vector<Pin> pins;
  for (int i = 1; i <= 10; ++i) {
    pins.push_back(Pin::make(std::to_string(i), "P" + std::to_string(i), ET::bidirectional));
  }
  const auto iface = [](const char* id, std::vector<const char*> refs,
                        std::optional<std::string> peripheral = std::nullopt) {
    PartInterface p;
    p.id = id;
    p.peripheral = std::move(peripheral);
    int k = 0;
    for (const char* r : refs) p.signals["s" + std::to_string(k++)] = r;
    return p;
  };
  const auto text = [&](const std::vector<PartInterface>& ifaces) {
    std::string out;
    for (const auto& g : interface_pin_groups(ifaces, pins)) {
      out += g.name + "(";
      for (const auto& n : g.pins) out += n + (n == g.pins.back() ? "" : ",");
      out += ") ";
    }
    return out;
  };
  EXPECT_EQ(text({iface("i2c", {"#5", "P6"}), iface("swd", {"#7", "#8"})}), "i2c(5,6) swd(7,8) ");
  EXPECT_EQ(text({iface("one", {"#1", "P1"}), iface("none", {"Q", "#99"})}), "");
  EXPECT_EQ(text({iface("A", {"#1", "#2"}), iface("B", {"#3", "#4"}), iface("C", {"#2", "#3"})}),
            "B(1,2,3,4) ");
  EXPECT_EQ(text({iface("A", {"#1", "#2"}), iface("B", {"#5", "#6"}), iface("C", {"#2", "#9"})}),
            "B(5,6) A(1,2,9) ");
  EXPECT_EQ(text({iface("A", {"#1", "#2"}), iface("B", {"#2", "#3"}, "uart1")}), "A(1,2) ");
  EXPECT_EQ(text({iface("A", {"#10", "#9"})}), "A(10,9) ");
}

TEST(Layout, RandomPinTablesPassBothChecks) {
  std::mt19937 rng(2026);
  const ET types[] = {ET::input,        ET::output,     ET::bidirectional, ET::tri_state,
                      ET::passive,      ET::power_in,   ET::power_out,     ET::open_collector,
                      ET::open_emitter, ET::no_connect, ET::unspecified};
  const char* stems[] = {"PA", "PB", "D", "GND", "VCC", "NC", "EN", "IO ", "A-", "1", "x_"};
  for (int round = 0; round < 60; ++round) {
    const int n = 1 + static_cast<int>(rng() % 500);
    std::vector<Pin> pins;
    for (int i = 0; i < n; ++i) {
      std::string name = stems[rng() % 11];
      if (rng() % 3) name += std::to_string(rng() % 40);
      pins.push_back(Pin::make(std::to_string(i + 1), name, types[rng() % 11]));
      if (rng() % 7 == 0) pins.back().group = "grp" + std::to_string(rng() % 4);
    }
    std::vector<InterfacePinGroup> ifaces;
    for (int k = 0; k < 3; ++k) {
      InterfacePinGroup g{"if" + std::to_string(k), {}};
      for (int j = 0; j < 4; ++j) g.pins.push_back(std::to_string(1 + rng() % n));
      ifaces.push_back(g);
    }
    const auto sym = layout_symbol(pins, std::nullopt, round % 2, ifaces, "U");
    ASSERT_TRUE(sym);
    EXPECT_EQ(sym->problems(), std::nullopt) << round;
    EXPECT_EQ(check_symbol_pins(*sym, pins), std::nullopt) << round;
    EXPECT_EQ(layout_symbol(pins, std::nullopt, round % 2, ifaces, "U"), sym);
  }
}

}  // namespace
}  // namespace kv_library
