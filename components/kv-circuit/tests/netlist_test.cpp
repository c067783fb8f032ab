// Netlist and pin-mux behaviour on small designs over the fixture library:
// unions, naming and collisions, orders, shorts, pin choice and the planner.
#include <gtest/gtest.h>

#include "circuit_fixture.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-circuit/pinmux.hpp"

namespace {

using kv_circuit::Circuit;

Circuit build(const std::string& body, const kv_circuit::PinPlanner* planner = nullptr) {
  const kv_model::Design design =
      kv_circuit::testing::design_from_text("{\"version\": 1, \"title\": \"t\", " + body + "}");
  return kv_circuit::build_circuit(design, kv_circuit::testing::fixture_library(), planner);
}

const kv_circuit::Finding* finding(const Circuit& c, std::string_view id) {
  for (const auto& f : c.findings) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

std::vector<std::string> net_names(const Circuit& c) {
  std::vector<std::string> out;
  for (const auto& n : c.nets) out.push_back(n.name);
  return out;
}

std::vector<std::string> members(const Circuit& c, std::string_view net) {
  std::vector<std::string> out;
  if (const auto* n = c.net(net)) {
    for (const auto& m : n->members) out.push_back(m.pin);
  }
  return out;
}

std::string pins_of(const Circuit& c, std::string_view interface) {
  std::string out;
  for (const auto& a : c.pin_assignments) {
    if (a.interface != interface) continue;
    out += (out.empty() ? "" : " ") + a.signal + "=" + a.pin + ":" +
           (a.source == kv_circuit::AssignmentSource::auto_     ? "auto"
            : a.source == kv_circuit::AssignmentSource::planner ? "planner"
                                                                : "pinmux");
  }
  return out;
}

TEST(ChoosePins, Table) {
  struct Case {
    std::vector<std::vector<std::size_t>> candidates;
    std::vector<std::size_t> fixed;
    std::optional<std::vector<std::size_t>> want;
  };
  std::vector<std::vector<std::size_t>> wide(5, std::vector<std::size_t>{});
  for (auto& list : wide) {
    for (std::size_t p = 0; p < 8; ++p) list.push_back(p * 3);
  }
  const std::vector<Case> cases = {
      {{{4, 9}, {5, 30}}, {}, std::vector<std::size_t>{4, 5}},
      {{{2, 10}}, {9}, std::vector<std::size_t>{10}},
      {{{3, 7}}, {5}, std::vector<std::size_t>{3}},
      {{{6}, {6}}, {}, std::nullopt},
      {{{1}}, {1}, std::nullopt},
      {{}, {}, std::vector<std::size_t>{}},
      // 8^5 = 32768 combinations: greedy around the running integer mean.
      // 8^5 = 32768 combinations: greedy around the running integer mean
      // (0; mean 0 -> 3; mean 1 -> 6; mean 3 -> 9; mean 4 -> 12 at distance 8).
      {wide, {}, std::vector<std::size_t>{0, 3, 6, 9, 12}},
      // Greedy: a list left with no unused candidate gives no choice at all.
      {{{0, 4, 8},
        {0, 4, 8},
        {0, 4, 8},
        {0, 4, 8},
        {0, 4, 8},
        {0, 4, 8},
        {0, 4, 8},
        {0, 4, 8},
        {0, 4, 8, 1},
        {2, 6}},
       {},
       std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kv_circuit::choose_pins(cases[i].candidates, cases[i].fixed), cases[i].want);
  }
}

TEST(NetNameMapping, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"spi0", "SPI0"},
                                                                  {"a-b.c~d!e+f", "A-B.C~D!E+F"},
                                                                  {"can/xcvr", "CAN_XCVR"},
                                                                  {"a_b #c", "A_B__C"},
                                                                  {"µx", "_X"},
                                                                  {"", ""}};
  for (const auto& [in, want] : cases) EXPECT_EQ(kv_circuit::map_net_name(in), want) << in;
}

TEST(Union, SmallestIndexStaysRoot) {
  kv_library::Library lib;
  kv_circuit::Expansion ex(lib);
  ex.terminals.resize(10);
  kv_circuit::NetlistBuilder b(ex);
  b.union_({5, 3});
  b.union_({3, 9});
  EXPECT_EQ(b.root(5), 3u);
  EXPECT_EQ(b.root(9), 3u);
  b.union_({9});
  b.union_({});
  EXPECT_EQ(b.root(3), 3u);
}

TEST(Netlist, NamesCollisionsAndOrders) {
  const Circuit c = build(R"(
    "parts": [
      {"id": "r1", "part": "resistor", "value": "1k"},
      {"id": "r2", "part": "resistor", "value": "1k"},
      {"id": "r10", "part": "resistor", "value": "1k"},
      {"id": "s1", "part": "i2c-sensor"},
      {"id": "s2", "part": "i2c-sensor"},
      {"id": "s3", "part": "i2c-sensor"}
    ],
    "designators": {},
    "nets": [
      {"name": "SDA", "pins": ["s1.SDA", "r1.1"]},
      {"connect": ["s2.SDA", "r2.1"]},
      {"name": "SDA", "pins": ["s3.SDA"]},
      {"name": "net1", "pins": ["s1.INT"]},
      {"name": "NET1", "pins": ["s2.INT"]},
      {"connect": ["r10.2", "r1.2"]},
      {"connect": ["s3.INT", "s3.ADDR", "r2.2"]},
      {"name": "R1-2", "pins": ["s1.ADDR"]}
    ])");
  // r1 is R1, r2 is R2, r10 is R3: designators follow design order.
  // Unclaimed groups: the non-passive pin wins, then the lower pin number.
  EXPECT_EQ(net_names(c), (std::vector<std::string>{"NET1", "net1", "R1-2", "R1-2_2", "SDA",
                                                    "SDA_2", "U2-SDA", "U3-ADDR"}));
  EXPECT_EQ(members(c, "SDA"), (std::vector<std::string>{"R1.1", "U1.1"}));
  EXPECT_EQ(members(c, "SDA_2"), (std::vector<std::string>{"U3.1"}));
  EXPECT_EQ(members(c, "U3-ADDR"), (std::vector<std::string>{"R2.2", "U3.5", "U3.6"}));
  // Two groups claiming SDA give one finding-free rename, never a short.
  EXPECT_EQ(finding(c, "erc.short.SDA+SDA"), nullptr);
  EXPECT_EQ(c.net("R1-2_2")->origin, kv_circuit::NetOrigin::pin);
}

TEST(Netlist, ShortsOfSevenNamesShowSix) {
  std::string nets;
  for (int i = 1; i <= 7; ++i) {
    nets += std::string(i > 1 ? "," : "") + "{\"name\": \"N" + std::to_string(i) +
            "\", \"pins\": [\"s.INT\"]}";
  }
  const Circuit c =
      build(R"("parts": [{"id": "s", "part": "i2c-sensor"}], "nets": [)" + nets + "]");
  const auto* f = finding(c, "erc.short.N1+N2+N3+N4+N5+N6+N7");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->message,
            "Nets `N1`, `N2`, `N3`, `N4`, `N5`, `N6` and 1 more are joined into one (now called "
            "`N1`), which shorts them together: a pin, block port or `connect` entry is on more "
            "than one of them. Take it off the wrong net, or merge them into one named net if "
            "they really are one.");
  EXPECT_EQ(f->places.at(0).net, "N1");
}

TEST(Netlist, RejectedReferencesKeepTheRecordAndClaimNothing) {
  const Circuit c = build(R"(
    "parts": [{"id": "s", "part": "i2c-sensor"}, {"id": "x", "part": "no-such-part"}],
    "nets": [{"name": "A", "pins": ["s.NOPE", "x.1"]}, {"name": "B", "pins": ["s.NC"]}])");
  EXPECT_TRUE(c.nets.size() == 1 && c.nets[0].name == "B");
  EXPECT_EQ(members(c, "B"), (std::vector<std::string>{"U1.7", "U1.8"}));
  ASSERT_NE(finding(c, "erc.ref.s.NOPE"), nullptr);
  EXPECT_EQ(finding(c, "erc.ref.x.1"), nullptr);  // the unknown part stands alone
}

class FakePlanner final : public kv_circuit::PinPlanner {
 public:
  explicit FakePlanner(std::optional<std::vector<std::size_t>> answer)
      : answer_(std::move(answer)) {}
  std::optional<std::vector<std::size_t>> plan(
      const kv_circuit::PinPlanRequest& request) const override {
    requests.push_back(request);
    return answer_;
  }
  mutable std::vector<kv_circuit::PinPlanRequest> requests;

 private:
  std::optional<std::vector<std::size_t>> answer_;
};

TEST(PinPlanner, UsableAnswersOnlyAndTheRequest) {
  const std::string design = R"(
    "parts": [{"id": "mcu", "part": "mux-mcu"}, {"id": "s", "part": "i2c-sensor"}],
    "nets": [{"connect": ["mcu.i2c0", "s.i2c"]}])";
  const std::string searched = "SCL=GPIO8:auto SDA=GPIO9:auto";
  struct Case {
    std::optional<std::vector<std::size_t>> answer;
    std::string want;
  };
  const std::vector<Case> cases = {
      {std::vector<std::size_t>{0, 2}, "SDA=GPIO8:planner SCL=GPIO24:planner"},
      {std::vector<std::size_t>{14, 0}, "SCL=GPIO8:planner SDA=GPIO22:planner"},
      {std::vector<std::size_t>{0, 0}, searched},   // GPIO8 twice
      {std::vector<std::size_t>{0}, searched},      // wrong length
      {std::vector<std::size_t>{15, 0}, searched},  // out of range
      {std::nullopt, searched},
  };
  for (const Case& k : cases) {
    FakePlanner planner(k.answer);
    const Circuit c = build(design, &planner);
    EXPECT_EQ(pins_of(c, "mcu.i2c0"), k.want);
    ASSERT_EQ(planner.requests.size(), 1u);
    const auto& r = planner.requests[0];
    EXPECT_EQ(r.part, "mcu");
    EXPECT_EQ(r.interface, "mcu.i2c0");
    EXPECT_EQ(r.peripheral, "i2c0");
    ASSERT_EQ(r.signals.size(), 2u);
    EXPECT_EQ(r.signals[0].signal, "SDA");
    EXPECT_EQ(r.signals[0].candidates.size(), 15u);
    EXPECT_EQ(r.signals[0].candidates[0].name, "GPIO8");
    ASSERT_EQ(r.signals[0].peers.size(), 1u);
    EXPECT_EQ(r.signals[0].peers[0].part, "s");
    EXPECT_EQ(r.signals[0].peers[0].number, "1");
  }
  EXPECT_EQ(pins_of(build(design), "mcu.i2c0"), searched);
}

TEST(PinPlanner, PortToPortUartJoinsCrossedWhenPinsAreChosen) {
  const std::string design = R"(
    "parts": [{"id": "a", "part": "mux-mcu"}, {"id": "b", "part": "mux-mcu"}],
    "nets": [{"connect": ["a.uart0", "b.uart0"]}])";
  FakePlanner planner(std::vector<std::size_t>{1, 2});
  const Circuit c = build(design, &planner);
  EXPECT_EQ(pins_of(c, "a.uart0"), "TX=GPIO12:planner RX=GPIO17:planner");
  EXPECT_EQ(pins_of(c, "b.uart0"), "TX=GPIO12:planner RX=GPIO17:planner");
  EXPECT_EQ(members(c, "UART0_TX"), (std::vector<std::string>{"U1.13", "U2.18"}));
  EXPECT_EQ(members(c, "UART0_RX"), (std::vector<std::string>{"U1.18", "U2.13"}));
}

TEST(PinMux, FindingsTable) {
  struct Case {
    std::string design;
    std::string id;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"("parts": [{"id": "mcu", "part": "mux-mcu"}],
          "pinmux": {"mcu.uart0": {"TX": "GPIO0"}, "mcu.spi0": {"CIPO": "GPIO0"}})",
       "erc.pinmux.taken.mcu.uart0.TX",
       "`GPIO0` already carries CIPO of `mcu.spi0`; a pin carries one signal (uart0.TX is on "
       "GPIO0, GPIO12 or GPIO16)."},
      {R"("parts": [{"id": "mcu", "part": "mux-mcu"}],
          "pinmux": {"mcu.i2c0": {"SDA": "GPIO0"}})",
       "erc.pinmux.function.mcu.i2c0.SDA",
       "`GPIO0` can't carry SDA of `mcu.i2c0`: i2c0.SDA is on GPIO8, GPIO9, GPIO10, GPIO11, "
       "GPIO12, GPIO13, GPIO14, GPIO15, GPIO16, GPIO17, GPIO18, GPIO19 or 3 more."},
      {R"("parts": [{"id": "mcu", "part": "mux-mcu"}, {"id": "s", "part": "i2c-sensor"}],
          "nets": [{"name": "X", "pins": ["mcu.GPIO12", "s.INT"]}],
          "pinmux": {"mcu.uart0": {"TX": "GPIO12"}})",
       "", ""},
      {R"("parts": [{"id": "a", "part": "mux-mcu"}, {"id": "b", "part": "mux-mcu"},
                    {"id": "s", "part": "i2c-sensor"}],
          "nets": [{"connect": ["a.uart0", "b.uart0"]},
                   {"name": "X", "pins": ["a.GPIO12", "s.INT"]}],
          "pinmux": {"a.uart0": {"TX": "GPIO12"}})",
       "erc.pinmux.wired.a.uart0.TX",
       "`GPIO12` can't carry TX of `a.uart0`: it is already wired to `s.INT` (uart0.TX is on "
       "GPIO0, GPIO12 or GPIO16)."},
      {R"("parts": [{"id": "a", "part": "mux-mcu"}, {"id": "b", "part": "mux-mcu"}],
          "nets": [{"connect": ["a.uart0", "b.uart0"]}, {"nc": ["a.GPIO0", "a.GPIO12", "a.GPIO16"]}])",
       "erc.pinmux.none.a.uart0.TX",
       "No free pin of `a` can carry TX of `a.uart0`: every pin with uart0.TX is wired or taken. "
       "Free one, or use another UART instance."},
      {R"("parts": [{"id": "c", "part": "i2s-codec"}, {"id": "d", "part": "i2s-codec"}],
          "nets": [{"connect": ["c.i2s", "d.i2s"]}])",
       "erc.connect.roles.c.i2s+d.i2s",
       "`c.i2s` (controller) and `d.i2s` (controller) can't connect: A I2S controller can't "
       "connect to a I2S controller; I2S connects controller\u2013target."},
      {R"("parts": [{"id": "a", "part": "mux-mcu"}, {"id": "b", "part": "mux-mcu"},
                    {"id": "c", "part": "mux-mcu"}],
          "nets": [{"connect": ["a.uart0", "b.uart0", "c.uart0"]}])",
       "erc.connect.ends.a.uart0+b.uart0+c.uart0",
       "UART is point to point, so a `connect` joins two ends, not 3 (`a.uart0`, `b.uart0` and "
       "`c.uart0`)."},
      {R"("parts": [{"id": "c", "part": "i2s-codec"}, {"id": "amp", "part": "i2s-amp"}],
          "nets": [{"connect": ["c.i2s", "amp.i2s"]}], "pinmux": {"c.i2s": {"DIN": "SD2"}})",
       "erc.pinmux.duplex.c.i2s.SD",
       "`c.i2s` can't carry both DOUT and DIN on its one SD line: it takes one direction per "
       "design (half duplex). Put DIN on a part with a full-duplex I2S interface."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.design);
    const Circuit c = build(k.design);
    if (k.id.empty()) {
      for (const auto& f : c.findings) EXPECT_FALSE(f.rule.starts_with("erc.pinmux")) << f.id;
      continue;
    }
    const auto* f = finding(c, k.id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->message, k.message);
  }
}

TEST(PinMux, ConnectorShareIsReportedOnce) {
  const Circuit c = build(R"(
    "parts": [{"id": "a", "part": "mux-mcu"}, {"id": "b", "part": "mux-mcu"},
              {"id": "j", "part": "header-8"}],
    "nets": [{"connect": ["a.uart0", "b.uart0"]},
             {"connect": ["a.GPIO0", "j.1"]}, {"connect": ["a.GPIO12", "j.2"]},
             {"connect": ["a.GPIO16", "j.3"]}])");
  const auto* f = finding(c, "erc.pinmux.shared.a.uart0");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->message,
            "No free pin of `a` can carry TX of `a.uart0`, so it shares a pin with a connector's: "
            "TX on `GPIO0` with `j` pin 1. Whatever plugs in there mustn't drive that line while "
            "the bus runs (unplug an ISP programmer); choose other pins in the pin map if that "
            "won't do.");
  // Every TX pin is shared, so the tightest span with the free RX pins wins.
  EXPECT_EQ(pins_of(c, "a.uart0"), "TX=GPIO0:auto RX=GPIO1:auto");
}

}  // namespace
