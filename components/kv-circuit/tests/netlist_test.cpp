// Netlist and pin-mux behaviour on small designs over the fixture library:
// unions, naming and collisions, orders, shorts, pin choice and the planner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>

#include "circuit_fixture.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-circuit/erc/order.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-circuit/pinmux.hpp"
#include "kv-library/names.hpp"

namespace {

using kv_circuit::Circuit;

// A package of the named pins, numbered from 1 in order.
kv_library::Resolved package_of(std::vector<std::string> names) {
  kv_library::Resolved r;
  for (std::string& name : names) {
    kv_library::Pin& pin = r.pins.emplace_back();
    pin.number = std::to_string(r.pins.size());
    pin.name = std::move(name);
  }
  return r;
}

Circuit netlist_build(const std::string& body, const kv_circuit::PinPlanner* planner = nullptr) {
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

std::vector<std::string> netlist_net_names(const Circuit& c) {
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
  b.union_(kv_circuit::Terminals{5, 3});
  b.union_(kv_circuit::Terminals{3, 9});
  EXPECT_EQ(b.root(5), 3u);
  EXPECT_EQ(b.root(9), 3u);
  b.union_(kv_circuit::Terminals{9});
  b.union_(kv_circuit::Terminals{});
  EXPECT_EQ(b.root(3), 3u);
  // Joining terminals of one group again leaves the count of groups.
  b.union_(kv_circuit::Terminals{9, 5, 3, 1});
  EXPECT_EQ(b.root(1), 1u);
  EXPECT_EQ(b.roots(), 7u);
}

TEST(Netlist, NamesCollisionsAndOrders) {
  const Circuit c = netlist_build(R"(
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
  EXPECT_EQ(netlist_net_names(c), (std::vector<std::string>{"NET1", "net1", "R1-2", "R1-2_2", "SDA",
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
      netlist_build(R"("parts": [{"id": "s", "part": "i2c-sensor"}], "nets": [)" + nets + "]");
  const auto* f = finding(c, "erc.short.N1+N2+N3+N4+N5+N6+N7");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->message,
            "Nets `N1`, `N2`, `N3`, `N4`, `N5`, `N6` and 1 more are joined into one (now called "
            "`N1`), which shorts them together: a pin, block port or `connect` entry is on more "
            "than one of them. Take it off the wrong net, or merge them into one named net if "
            "they really are one.");
  EXPECT_EQ(f->places.at(0).net, "N1");
}

// Part ids of every length the id table compares in its own way (a few
// bytes, half words, words, past sixteen) are found by their references,
// alongside ids that differ from them in one middle byte.
TEST(Netlist, IdsOfEveryLengthResolve) {
  std::string parts, nets;
  std::vector<std::string> want;
  for (const std::size_t length : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 33}) {
    for (const char middle : {'m', 'n'}) {
      std::string id(length, 'a');
      id[0] = 'p';
      id[length / 2] = middle;
      const std::string net = "N" + std::to_string(length) + middle;
      parts += std::string(parts.empty() ? "" : ", ") + R"({"id": ")" + id +
               R"(", "part": "resistor", "value": "1k"})";
      nets += std::string(nets.empty() ? "" : ", ") + R"({"name": ")" + net + R"(", "pins": [")" +
              id + R"(#1", ")" + id + R"(#2"]})";
      want.push_back(net);
    }
  }
  const Circuit c = netlist_build(R"("parts": [)" + parts + R"(], "nets": [)" + nets + "]");
  std::vector<std::string> got = netlist_net_names(c);
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  for (const auto& f : c.findings) EXPECT_NE(f.id.substr(0, 8), "erc.ref.") << f.id;
}

TEST(Netlist, RejectedReferencesKeepTheRecordAndClaimNothing) {
  const Circuit c = netlist_build(R"(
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
    const Circuit c = netlist_build(design, &planner);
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
  EXPECT_EQ(pins_of(netlist_build(design), "mcu.i2c0"), searched);
}

TEST(PinPlanner, PortToPortUartJoinsCrossedWhenPinsAreChosen) {
  const std::string design = R"(
    "parts": [{"id": "a", "part": "mux-mcu"}, {"id": "b", "part": "mux-mcu"}],
    "nets": [{"connect": ["a.uart0", "b.uart0"]}])";
  FakePlanner planner(std::vector<std::size_t>{1, 2});
  const Circuit c = netlist_build(design, &planner);
  EXPECT_EQ(pins_of(c, "a.uart0"), "TX=GPIO12:planner RX=GPIO17:planner");
  EXPECT_EQ(pins_of(c, "b.uart0"), "TX=GPIO12:planner RX=GPIO17:planner");
  EXPECT_EQ(members(c, "UART0_TX"), (std::vector<std::string>{"U1.13", "U2.18"}));
  EXPECT_EQ(members(c, "UART0_RX"), (std::vector<std::string>{"U1.18", "U2.13"}));
}

// Two copies of one controller, each with a UART and an SPI whose functions
// share names (TX, RX): each interface's pins come from its own peripheral's
// functions, whichever part and interface asked for the function first.
TEST(PinMux, ChoicesOfSharedPartsKeepTheirPeripherals) {
  const Circuit c = netlist_build(R"(
    "parts": [{"id": "a", "part": "mux-mcu"}, {"id": "b", "part": "mux-mcu"},
              {"id": "f", "part": "spi-flash"}, {"id": "g", "part": "spi-flash"}],
    "nets": [{"connect": ["a.uart0", "b.uart0"]}, {"connect": ["a.spi0", "f.spi"]},
             {"connect": ["g.spi", "b.spi0"]}])");
  for (const std::string iface : {"a", "b"}) {
    SCOPED_TRACE(iface);
    EXPECT_EQ(pins_of(c, iface + ".uart0"), "TX=GPIO12:auto RX=GPIO13:auto");
    EXPECT_EQ(pins_of(c, iface + ".spi0"),
              "CIPO=GPIO0:auto CS=GPIO1:auto SCK=GPIO2:auto COPI=GPIO3:auto");
  }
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
    const Circuit c = netlist_build(k.design);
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
  const Circuit c = netlist_build(R"(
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

namespace {

// Random designs of plain parts with named, `connect` and `nc` entries against
// an independent union-find: the same groups, each named by its first named
// net; shuffled entries give the same groups.
TEST(NetlistOracle, GroupsOfPlainParts) {
  std::mt19937 rng(37);
  const std::vector<std::pair<std::string, int>> kinds = {
      {"resistor", 2}, {"header-8", 8}, {"i2c-sensor", 8}};
  nlohmann::json cases = nlohmann::json::array();
  std::vector<std::string> bodies, shuffled;
  for (int d = 0; d < 60; ++d) {
    nlohmann::json pins = nlohmann::json::object();
    nlohmann::json parts = nlohmann::json::array();
    std::vector<std::string> refs;
    const int count = 3 + static_cast<int>(rng() % 6);
    for (int p = 0; p < count; ++p) {
      const auto& [part, n] = kinds[rng() % kinds.size()];
      const std::string id = "p" + std::to_string(p);
      nlohmann::json part_entry = {{"id", id}, {"part", part}};
      if (part == "resistor") part_entry["value"] = "1k";
      parts.push_back(part_entry);
      for (int k = 1; k <= n; ++k) {
        pins[id].push_back(std::to_string(k));
        refs.push_back(id + "#" + std::to_string(k));
      }
    }
    nlohmann::json nets = nlohmann::json::array();
    const int entries = 2 + static_cast<int>(rng() % 10);
    for (int e = 0; e < entries; ++e) {
      nlohmann::json list = nlohmann::json::array();
      const int size = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < size; ++k) list.push_back(refs[rng() % refs.size()]);
      switch (rng() % 3) {
        case 0:
          nets.push_back({{"name", "N" + std::to_string(e)}, {"pins", list}});
          break;
        case 1:
          list.push_back(refs[rng() % refs.size()]);
          nets.push_back({{"connect", list}});
          break;
        default:
          nets.push_back({{"nc", list}});
          break;
      }
    }
    cases.push_back({{"pins", pins}, {"nets", nets}});
    bodies.push_back("\"parts\": " + parts.dump() + ", \"nets\": " + nets.dump());
    std::vector<nlohmann::json> order(nets.begin(), nets.end());
    std::shuffle(order.begin(), order.end(), rng);
    shuffled.push_back("\"parts\": " + parts.dump() +
                       ", \"nets\": " + nlohmann::json(order).dump());
  }
  const std::string in = ::testing::TempDir() + "netlist_oracle_in.json";
  std::ofstream(in) << cases.dump();
  const std::string script = std::string(KV_TEST_DATA_DIR) + "/netlist_oracle.py";
  FILE* p = popen(("python3 " + script + " < " + in).c_str(), "r");
  if (p == nullptr) GTEST_SKIP() << "python3 not available";
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  if (pclose(p) != 0) GTEST_SKIP() << "python3 oracle did not run";
  const nlohmann::json want = nlohmann::json::parse(out);
  auto groups = [](const Circuit& c, bool with_names) {
    nlohmann::json got = nlohmann::json::array();
    for (const auto& net : c.nets) {
      std::vector<std::string> ms;
      for (const auto& m : net.members) ms.push_back(m.part + "#" + m.number);
      std::sort(ms.begin(), ms.end());
      const bool named = net.origin == kv_circuit::NetOrigin::design;
      got.push_back({with_names && named ? nlohmann::json(net.name) : nlohmann::json(nullptr), ms});
    }
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a[1] < b[1]; });
    return got;
  };
  ASSERT_EQ(want.size(), bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(bodies[i]);
    EXPECT_EQ(groups(netlist_build(bodies[i]), true), want[i]);
    nlohmann::json unnamed = want[i];
    for (auto& g : unnamed) g[0] = nullptr;
    EXPECT_EQ(groups(netlist_build(shuffled[i]), false), unnamed);
  }
}

}  // namespace

namespace {

TEST(BlockNets, OverriddenPartsAndPorts) {
  const Circuit c = netlist_build(R"(
    "blocks": [{"id": "fm", "block": "flash-module", "overrides": {"u1": {"part": "i2c-sensor"}}},
               {"id": "ok", "block": "flash-module"}],
    "parts": [{"id": "mcu", "part": "mux-mcu"}],
    "nets": [{"name": "P", "pins": ["fm#3", "ok.NOPE", "ok.VCC"]},
             {"connect": ["mcu.spi0", "ok.BUS"]}])");
  const auto* f = finding(c, "erc.block.ref.fm/u1.HOLD");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->message,
            "Block `fm` (Flash module) doesn't fit its parts as overridden: `fm/u1.HOLD` is not a "
            "pin of I2C sensor: it has `ADDR`, `GND`, `INT`, `NC`, `SCL`, `SDA`, `VDD`.");
  EXPECT_EQ(f->places.at(0).part, "fm");
  ASSERT_NE(finding(c, "erc.ref.fm#3"), nullptr);
  EXPECT_EQ(finding(c, "erc.ref.fm#3")->message,
            "In net `P`: `fm#3`: `fm` is a block; blocks have ports, not pin numbers (write "
            "`fm.PORT`).");
  EXPECT_EQ(finding(c, "erc.ref.ok.NOPE")->message,
            "In net `P`: `ok.NOPE` is not a port of block `ok` (Flash module): it has `BUS`, "
            "`GND`, `SPI`, `VCC`.");
  // A block net of two pins is rank 1 and keeps its name; a port wired signal
  // by signal joins like a part's interface.
  EXPECT_EQ(members(c, "ok/WP"), (std::vector<std::string>{"R2.2", "U2.3"}));
  EXPECT_EQ(c.net("ok/WP")->origin, kv_circuit::NetOrigin::block);
  EXPECT_EQ(members(c, "SPI0_CS"), (std::vector<std::string>{"U2.1", "U3.2"}));
  ASSERT_EQ(c.interfaces.size(), 2u);
  EXPECT_EQ(c.interfaces[1].interface, "ok.BUS");
  EXPECT_EQ(c.interfaces[1].signals[0].pins, (std::vector<std::string>{"ok/u1.CLK"}));
  EXPECT_TRUE(c.blocks[1].ports[1].connected);
  EXPECT_FALSE(c.blocks[1].ports[0].connected);
}

// A block's instances read its pin references once, in the first instance:
// later instances whose parts, packages or ports differ there find their own
// pins. Each instance's nets as the pins of its plain ones ("-": not plain),
// a port by its id and place in the block.
TEST(BlockNets, EachInstanceFindsItsOwnPins) {
  kv_library::Library lib;
  kv_library::LibraryPart plain_part;
  plain_part.part.interfaces.resize(1);
  plain_part.part.interfaces[0].id = "io";
  kv_library::LibraryPart x_interface_part;  // its "X" is an interface, not a pin
  x_interface_part.part.interfaces.resize(1);
  x_interface_part.part.interfaces[0].id = "X";
  const kv_library::Resolved wide = package_of({"GND", "X", "Y"});
  const kv_library::Resolved narrow = package_of({"X", "GND"});
  kv_library::Block block;
  block.ports.resize(3);
  block.ports[0].id = "A";  // two ports of one id, as two conditions give them
  block.ports[1].id = "B";
  block.ports[2].id = "A";
  for (const auto& pins : std::vector<std::vector<std::string>>{
           {"u1.X", "A"}, {"u2#1", "B"}, {"u1.io"}, {"u1.X", "u2.GND"}}) {
    block.nets.push_back({std::nullopt, pins, {}, std::nullopt});
  }
  struct Part {
    std::string id;
    const kv_library::LibraryPart* library_part;
    const kv_library::Resolved* package;
    const kv_library::Resolved* indexed = nullptr;  // the package of its pin index, if not its own
  };
  struct Case {
    std::vector<Part> parts;  // in id order
    std::vector<std::size_t> ports;
    std::vector<std::string> nets;
  };
  const std::vector<Case> cases = {
      {{{"u1", &plain_part, &wide}, {"u2", &plain_part, &wide}},
       {1, 2},
       {"u1.2 A2", "u2.1 B1", "-", "u1.2 u2.1"}},
      // Another package; the first "A" and no "B" at their places.
      {{{"u1", &plain_part, &narrow}, {"u2", &plain_part, &wide}},
       {0, 2},
       {"u1.1 A0", "-", "-", "u1.1 u2.1"}},
      // u1 left out: the first part in the table is another.
      {{{"u2", &plain_part, &narrow}}, {0, 1, 2}, {"-", "u2.1 B1", "-", "-"}},
      // Another library part on the same package.
      {{{"u1", &x_interface_part, &wide}, {"u2", &plain_part, &wide}},
       {1, 2},
       {"-", "u2.1 B1", "-", "-"}},
      // An index that no longer describes the part's package is not read.
      {{{"u1", &plain_part, &narrow, &wide}, {"u2", &plain_part, &wide}},
       {1, 2},
       {"u1.1 A2", "u2.1 B1", "-", "u1.1 u2.1"}},
      {{{"u1", &plain_part, &wide}, {"u2", &plain_part, &wide}},
       {1, 2},
       {"u1.2 A2", "u2.1 B1", "-", "u1.2 u2.1"}},
  };
  kv_circuit::Expansion ex(lib);
  std::vector<std::string> labels;     // each terminal as its part and pin, or its port
  std::vector<std::size_t> instances;  // and the instance it is in
  std::map<const kv_library::Resolved*, std::shared_ptr<const kv_circuit::PackagePinIndex>> indexes;
  for (const auto* r : {&wide, &narrow}) {
    indexes[r] = std::make_shared<const kv_circuit::PackagePinIndex>(r->pins);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    kv_circuit::ExpandedBlock& inst = ex.instances.emplace_back();
    inst.path = "b" + std::to_string(i);
    inst.block = &block;
    for (const std::size_t p : cases[i].ports) {
      inst.ports.push_back({&block.ports[p], ex.terminals.size()});
      ex.terminals.push_back({kv_circuit::TerminalOwner::Kind::port, i, inst.ports.size() - 1});
      labels.push_back(block.ports[p].id + std::to_string(p));
      instances.push_back(i);
    }
    for (const Part& p : cases[i].parts) {
      kv_circuit::ExpandedPart& part = ex.components.emplace_back();
      part.path = inst.path + "/" + p.id;
      part.library_part = p.library_part;
      part.package = p.package;
      part.pin_index = indexes.at(p.indexed ? p.indexed : p.package);
      part.first_terminal = ex.terminals.size();
      for (std::size_t pin = 0; pin < p.package->pins.size(); ++pin) {
        ex.terminals.push_back(
            {kv_circuit::TerminalOwner::Kind::pin, ex.components.size() - 1, pin});
        labels.push_back(p.id + "." + std::to_string(pin + 1));
        instances.push_back(i);
      }
      inst.parts.emplace(p.id, {kv_circuit::Expanded::Kind::component, ex.components.size() - 1});
    }
  }
  const kv_circuit::NetlistBuilder b(ex);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const kv_circuit::NetlistBuilder::PlainNets got = b.plain_block_nets(i);
    std::vector<std::string> nets;
    for (std::size_t k = 0; k < block.nets.size(); ++k) {
      if (!got.plain[k]) {
        nets.push_back("-");
        continue;
      }
      std::string line;
      for (std::size_t t = k == 0 ? 0 : got.ends[k - 1]; t < got.ends[k]; ++t) {
        const std::size_t terminal = got.terminals[t];
        line +=
            (line.empty() ? "" : " ") + (instances[terminal] == i ? labels[terminal] : "elsewhere");
      }
      nets.push_back(line);
    }
    EXPECT_EQ(nets, cases[i].nets) << "instance " << i;
  }
}

}  // namespace

namespace {

// Random designs whose part order, ids and designators disagree: every net's
// members come out ordered by designator (names order), then part path, then
// pin number (names order), as compare_pin_terminals orders two members.
TEST(NetlistOrder, MembersFollowDesignatorPathAndNumber) {
  std::mt19937_64 rng(4069);
  const char* kinds[] = {"resistor", "capacitor", "led"};
  const char* values[] = {"10k", "100nF", "green"};
  for (int round = 0; round < 60; ++round) {
    const std::size_t count = 2 + rng() % 24;
    std::vector<std::string> ids;
    std::string parts;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t k = rng() % 3;
      const std::string id =
          std::string(1, "rcd"[k]) + std::to_string(rng() % 40) + "_" + std::to_string(i);
      ids.push_back(id);
      if (!parts.empty()) parts += ',';
      parts +=
          R"({"id":")" + id + R"(","part":")" + kinds[k] + R"(","value":")" + values[k] + R"("})";
    }
    std::string nets;
    for (std::size_t n = 0; n < 4; ++n) {
      std::string pins;
      for (std::size_t m = 0; m < 2 + rng() % 8; ++m) {
        if (!pins.empty()) pins += ',';
        pins += '"' + ids[rng() % ids.size()] + "#" + std::to_string(1 + rng() % 2) + '"';
      }
      if (!nets.empty()) nets += ',';
      nets += R"({"name":"N)" + std::to_string(n) + R"(","pins":[)" + pins + "]}";
    }
    const Circuit c = netlist_build(R"("parts":[)" + parts + R"(],"nets":[)" + nets + "]");
    for (const kv_circuit::Net& net : c.nets) {
      for (std::size_t i = 1; i < net.members.size(); ++i) {
        const auto& a = net.members[i - 1];
        const auto& b = net.members[i];
        auto order = kv_library::compare_names(a.designator, b.designator);
        if (order == 0) order = a.part <=> b.part;
        if (order == 0) order = kv_library::compare_names(a.number, b.number);
        ASSERT_TRUE(order <= 0) << net.name << ": " << a.pin << " before " << b.pin;
      }
    }
  }
}

}  // namespace

namespace {

// The end signals' order is the rule (signal_order.hpp): by place in the
// type, then unknown names by bytes, equal ones in their order. Lists
// of every length up to past the few kept on the stack, with repeats, are
// ordered both ways and compared, each signal's first terminal telling which
// of two equal names came first.
TEST(InterfaceSignalOrder, MatchesTheGeneralRule) {
  kv_library::InterfaceType type;
  type.id = "spi";
  for (const char* s : {"SCK", "MOSI", "MISO", "CS", "SCK"}) {
    type.signals.emplace_back().name = s;
  }
  const std::vector<std::string> names = {"SCK", "MOSI", "MISO", "CS", "INT", "A", "", "sck"};
  std::mt19937 rng(4242);
  for (std::size_t length = 0; length <= 24; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::vector<kv_circuit::EndSignal> signals;
      for (std::size_t i = 0; i < length; ++i) {
        signals.push_back({names[rng() % names.size()], kv_circuit::Terminals{i}});
      }
      std::vector<kv_circuit::EndSignal> expected = signals;
      // The rule written out as a plain stable sort, apart from the shared
      // function both orders use.
      std::stable_sort(expected.begin(), expected.end(),
                       [&](const kv_circuit::EndSignal& a, const kv_circuit::EndSignal& b) {
                         const std::size_t pa = kv_circuit::definition_position(type, a.signal);
                         const std::size_t pb = kv_circuit::definition_position(type, b.signal);
                         return pa != pb ? pa < pb : a.signal < b.signal;
                       });
      kv_circuit::order_interface_signals(signals, type);
      ASSERT_EQ(signals.size(), expected.size());
      for (std::size_t i = 0; i < signals.size(); ++i) {
        EXPECT_EQ(signals[i].signal, expected[i].signal) << "length " << length << " at " << i;
        EXPECT_EQ(std::get<kv_circuit::Terminals>(signals[i].target),
                  std::get<kv_circuit::Terminals>(expected[i].target))
            << "length " << length << " at " << i;
      }
    }
  }
}

}  // namespace

namespace {

// An interface use's record is found by its (owner, interface) key: a second
// use merges its connected ends into the first record, in first-seen order
// without repeats; another owner, or another interface of one owner, keeps
// a record of its own. Each record as "text owner|interface role: connected".
std::vector<std::string> interface_records(const Circuit& c) {
  std::vector<std::string> out;
  for (const auto& u : c.interfaces) {
    std::string line = u.interface + " " + u.owner + "|" + u.id + " " + u.role + ":";
    for (const auto& other : u.connected) line += " " + other;
    out.push_back(std::move(line));
  }
  return out;
}

TEST(InterfaceUses, MergeByOwnerAndInterface) {
  struct Case {
    std::string design;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      // s1's interface is used three times; its list grows in the order ends are met.
      {R"("parts": [{"id": "s1", "part": "i2c-sensor"}, {"id": "s2", "part": "i2c-sensor"},
                    {"id": "s3", "part": "i2c-sensor"}],
          "nets": [{"connect": ["s1.i2c", "s3.i2c"]}, {"connect": ["s2.i2c", "s1.i2c"]},
                   {"connect": ["s3.i2c", "s2.i2c", "s1.i2c"]}])",
       {"s1.i2c s1|i2c target: s3.i2c s2.i2c", "s3.i2c s3|i2c target: s1.i2c s2.i2c",
        "s2.i2c s2|i2c target: s1.i2c s3.i2c"}},
      // Two owners of one interface id, one owner with three interfaces.
      {R"("parts": [{"id": "mcu", "part": "mux-mcu"}, {"id": "m2", "part": "mux-mcu"},
                    {"id": "s", "part": "i2c-sensor"}, {"id": "s2", "part": "i2c-sensor"},
                    {"id": "f", "part": "spi-flash"}],
          "nets": [{"connect": ["mcu.i2c0", "s.i2c"]}, {"connect": ["m2.i2c0", "s2.i2c"]},
                   {"connect": ["mcu.spi0", "f.spi"]}, {"connect": ["m2.uart0", "mcu.uart0"]},
                   {"connect": ["m2.i2c0", "mcu.i2c0"]}])",
       {"mcu.i2c0 mcu|i2c0 controller: s.i2c m2.i2c0", "s.i2c s|i2c target: mcu.i2c0",
        "m2.i2c0 m2|i2c0 controller: s2.i2c mcu.i2c0", "s2.i2c s2|i2c target: m2.i2c0",
        "mcu.spi0 mcu|spi0 controller: f.spi", "f.spi f|spi peripheral: mcu.spi0",
        "m2.uart0 m2|uart0 dte: mcu.uart0", "mcu.uart0 mcu|uart0 dte: m2.uart0"}},
      // A port exporting a part's interface is that part's use; a port wired
      // signal by signal is the block's own.
      {R"("blocks": [{"id": "ok", "block": "flash-module"}],
          "parts": [{"id": "mcu", "part": "mux-mcu"}, {"id": "m2", "part": "mux-mcu"}],
          "nets": [{"connect": ["mcu.spi0", "ok.SPI"]}, {"connect": ["m2.spi0", "ok.BUS"]},
                   {"connect": ["ok.SPI", "m2.spi0"]}])",
       {"mcu.spi0 mcu|spi0 controller: ok.SPI", "ok.SPI ok/u1|spi peripheral: mcu.spi0 m2.spi0",
        "m2.spi0 m2|spi0 controller: ok.BUS ok.SPI", "ok.BUS ok|BUS peripheral: m2.spi0"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.design);
    EXPECT_EQ(interface_records(netlist_build(k.design)), k.want);
  }
}

// Uses recorded on the builder itself: more than the lookup table's first
// size, so it grows with records in it and the later uses still find theirs
// (a merged use keeps the first record's text and role). A key is owner, NUL,
// interface as one text, so a NUL inside an id can make two splits one key.
TEST(InterfaceUses, RecordsThroughTableGrowth) {
  kv_library::Library lib;
  kv_circuit::Expansion ex(lib);
  kv_circuit::NetlistBuilder b(ex);
  auto use = [&](std::string owner, std::string interface, std::vector<std::string> connected) {
    kv_circuit::InterfaceEnd end;
    end.text = owner + "." + interface;
    end.owner = std::move(owner);
    end.interface = std::move(interface);
    end.role = "r" + std::to_string(b.interface_uses.size());
    b.record_interface_use(end, connected);
  };
  for (int i = 0; i < 20; ++i) use("p" + std::to_string(i), "x", {"a" + std::to_string(i)});
  for (int i = 19; i >= 0; i -= 3) {
    use("p" + std::to_string(i), "x", {"b", "a" + std::to_string(i)});
  }
  use("p1", "y", {"c"});
  use(std::string("q\0r", 3), "s", {"d"});
  use("q", std::string("r\0s", 3), {"e"});
  use("q", "rs", {"f"});
  std::vector<std::string> got;
  for (const auto& u : b.interface_uses) {
    std::string line = u.text + " " + u.role + ":";
    for (const auto& other : u.connected) line += " " + other;
    std::replace(line.begin(), line.end(), '\0', '~');
    got.push_back(std::move(line));
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "p0.x r0: a0",      "p1.x r1: a1 b",    "p2.x r2: a2",      "p3.x r3: a3",
                     "p4.x r4: a4 b",    "p5.x r5: a5",      "p6.x r6: a6",      "p7.x r7: a7 b",
                     "p8.x r8: a8",      "p9.x r9: a9",      "p10.x r10: a10 b", "p11.x r11: a11",
                     "p12.x r12: a12",   "p13.x r13: a13 b", "p14.x r14: a14",   "p15.x r15: a15",
                     "p16.x r16: a16 b", "p17.x r17: a17",   "p18.x r18: a18",   "p19.x r19: a19 b",
                     "p1.y r20: c",      "q~r.s r21: d e",   "q.rs r22: f"}));
}

// A named net's record keeps each reference's text as written, whether it
// names a pin, a number or a part inside a block, and though none resolves.
TEST(DesignNets, RecordsKeepEachReferenceAsWritten) {
  kv_library::Library lib;
  kv_circuit::Expansion ex(lib);
  kv_circuit::NetlistBuilder b(ex);
  kv_model::NamedNet net{"N", {}};
  // The last outgrows a short string by less than twice its room, where the
  // library hands a text's writer more room than it asked for.
  const std::vector<std::string> texts = {"p.A",
                                          "p#12",
                                          "a_long_block_id/inner/q.SIGNAL_NAME",
                                          "x#1",
                                          "blk/r.TXD",
                                          "u.a.b",
                                          "blk/inner/r.TXD_A"};
  for (const std::string& t : texts) net.pins.push_back(*kv_model::parse_pin_ref(t));
  kv_circuit::Findings findings;
  b.add_design_net(kv_model::DesignNet(net), findings);
  ASSERT_EQ(b.design_nets.size(), 1u);
  std::vector<std::string> want;
  for (const kv_model::PinRef& ref : net.pins) want.push_back(ref.fmt());
  EXPECT_EQ(b.design_nets[0].refs, want);
  EXPECT_EQ(want, texts);
}

// Copies of one library part on two packages whose pin tables differ: each
// copy's interface end takes its own package's pins, after its own first
// terminal, though the copies share the interface's signals.
TEST(InterfaceEnds, EachPartTakesItsPackagesPins) {
  kv_library::Library lib;
  kv_library::InterfaceType& type = lib.interfaces["line"].interface;
  type.id = "line";
  type.name = "Line";
  type.signals.resize(2);
  type.signals[0].name = "TX";
  type.signals[1].name = "RX";
  kv_library::LibraryPart lp;
  lp.part.interfaces.resize(1);
  lp.part.interfaces[0].id = "io";
  lp.part.interfaces[0].type = "line";
  lp.part.interfaces[0].role = "talker";
  lp.part.interfaces[0].signals = {{"RX", "PR"}, {"TX", "PT"}};
  const kv_library::Resolved wide = package_of({"GND", "PT", "PR"});
  const kv_library::Resolved narrow = package_of({"PR", "PT"});
  kv_circuit::Expansion ex(lib);
  const std::vector<std::pair<std::string, const kv_library::Resolved*>> parts = {
      {"a", &wide}, {"b", &narrow}, {"c", &wide}};
  for (const auto& [id, package] : parts) {
    kv_circuit::ExpandedPart& part = ex.components.emplace_back();
    part.path = id;
    part.library_part = &lp;
    part.package = package;
    part.first_terminal = ex.terminals.size();
    ex.terminals.resize(ex.terminals.size() + package->pins.size());
    ex.top.emplace(
        id, kv_circuit::Expanded{kv_circuit::Expanded::Kind::component, ex.components.size() - 1});
  }
  kv_circuit::NetlistBuilder b(ex);
  std::vector<std::string> got;
  for (const auto& [id, package] : parts) {
    const kv_circuit::Endpoint e = b.resolve_design_ref(*kv_model::parse_pin_ref(id + ".io"));
    const auto* end = std::get_if<kv_circuit::InterfaceEnd>(&e);
    ASSERT_NE(end, nullptr);
    std::string line = end->text + ":";
    for (const auto& s : end->signals) {
      line += " " + s.signal;
      for (std::size_t t : std::get<kv_circuit::Terminals>(s.target)) line += std::to_string(t);
    }
    got.push_back(std::move(line));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a.io: TX1 RX2", "b.io: TX4 RX3", "c.io: TX6 RX7"}));
}

// Connects of one type ask the type for the signal pairs of their hub's and
// other end's roles, in that order: a listener's receive line meets a
// talker's transmit line whichever end comes first, and two talkers meet
// transmit to receive. Each connect as "hub+other: signal pairs".
TEST(Connects, SignalPairsFollowEachConnectsRoles) {
  using kv_library::Direction;
  kv_library::InterfaceType type;
  type.id = "line";
  type.name = "Line";
  type.topology = kv_library::Topology::bus;
  type.signals.resize(2);
  type.signals[0].name = "TX";
  type.signals[0].pairs_with = "RX";
  type.signals[1].name = "RX";
  type.signals[1].pairs_with = "TX";
  type.roles = {{"talker", "", {{"TX", Direction::out}, {"RX", Direction::in}}},
                {"listener", "", {{"RX", Direction::in}}}};
  type.links = {{"talker", "listener"}, {"talker", "talker"}};
  kv_library::Library lib;
  kv_circuit::Expansion ex(lib);
  ex.terminals.resize(16);
  kv_circuit::NetlistBuilder b(ex);
  std::size_t next = 0;
  auto end = [&](std::string owner, std::string role) {
    kv_circuit::InterfaceEnd e{owner + ".line", role, owner, "line", {}, &type};
    for (const auto& [signal, direction] : type.role(role)->directions) {
      e.signals.push_back({signal, kv_circuit::Terminals{next++}});
    }
    return e;
  };
  kv_circuit::Findings findings;
  for (const auto& [first, second] :
       std::vector<std::pair<std::string, std::string>>{{"talker", "listener"},
                                                        {"listener", "talker"},
                                                        {"talker", "talker"},
                                                        {"listener", "talker"}}) {
    std::vector<kv_circuit::Endpoint> ends;
    ends.emplace_back(end("p" + std::to_string(next), first));
    ends.emplace_back(end("p" + std::to_string(next), second));
    b.join(std::move(ends), kv_circuit::JoinName{2, std::nullopt}, "", 2, findings, std::nullopt);
  }
  EXPECT_TRUE(findings.list().empty());
  std::vector<std::string> got;
  for (const auto& c : b.claims) {
    got.push_back(c.name + " " + std::to_string(b.root(c.terminal)));
  }
  // Terminals in signal-name order: a talker's RX then TX, a listener's RX.
  // Each claim names its lowest terminal's group.
  EXPECT_EQ(got, (std::vector<std::string>{"LINE_TX 1", "LINE_RX 3", "LINE_TX 7", "LINE_RX 6",
                                           "LINE_RX 10"}));
}

}  // namespace

namespace {

// Finished nets when unions link terminals under later and earlier ones
// alike: lists in reverse terminal order, a chain joined from both ends, two
// joined groups joined, so the finishing pass meets terminals whose parents
// are neither roots nor their own. Each net as "NAME: members".
std::vector<std::string> finished_nets(const Circuit& c) {
  std::vector<std::string> out;
  for (const auto& n : c.nets) {
    std::string line = n.name + ":";
    for (const auto& m : n.members) line += " " + m.pin;
    out.push_back(std::move(line));
  }
  return out;
}

TEST(NetlistFinish, GroupsWhateverTheJoinOrder) {
  struct Case {
    std::string nets;
    std::vector<std::string> want;
  };
  const std::string parts = R"("parts": [{"id": "j", "part": "header-8"},
                                         {"id": "k", "part": "header-8"},
                                         {"id": "s", "part": "i2c-sensor"}],)";
  const std::vector<Case> cases = {
      // One list in reverse, then another whose first end is already under a later root.
      {R"([{"connect": ["j#8", "j#7", "j#6", "j#5"]}, {"connect": ["j#6", "j#3", "j#4"]},
           {"connect": ["k#8", "j#2", "k#1"]}])",
       {"J1-2: J1.2 J2.1 J2.8", "J1-3: J1.3 J1.4 J1.5 J1.6 J1.7 J1.8"}},
      // A chain joined from both ends, meeting in the middle.
      {R"([{"connect": ["j#1", "j#2"]}, {"connect": ["j#8", "j#7"]}, {"connect": ["j#2", "j#3"]},
           {"connect": ["j#7", "j#6"]}, {"connect": ["j#3", "j#4"]}, {"connect": ["j#6", "j#5"]},
           {"connect": ["j#5", "j#4"]}])",
       {"J1-1: J1.1 J1.2 J1.3 J1.4 J1.5 J1.6 J1.7 J1.8"}},
      // Two joined groups, each with a name, joined by their later members.
      {R"([{"name": "A", "pins": ["k#5", "j#3"]}, {"name": "B", "pins": ["s.INT", "k#2"]},
           {"connect": ["j#6", "s.ADDR"]}, {"connect": ["k#7", "j#6"]},
           {"connect": ["s.INT", "k#5"]}, {"connect": ["s.ADDR", "k#2"]}])",
       {"A: J1.3 J1.6 J2.2 J2.5 J2.7 U1.5 U1.6"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.nets);
    EXPECT_EQ(finished_nets(netlist_build(parts + R"("nets": )" + k.nets)), k.want);
  }
}

// The pin-mux check finds a pin's whole net though the pin sits two links
// below its root: the pin is wired to the sensor's output.
TEST(NetlistFinish, PinMuxSeesTheWholeNetOfADeepPin) {
  const Circuit c = netlist_build(R"(
    "parts": [{"id": "s", "part": "i2c-sensor"}, {"id": "r", "part": "resistor", "value": "1k"},
              {"id": "a", "part": "mux-mcu"}, {"id": "b", "part": "mux-mcu"}],
    "nets": [{"connect": ["a.uart0", "b.uart0"]},
             {"name": "X", "pins": ["a.GPIO12", "r#1", "s.INT"]}],
    "pinmux": {"a.uart0": {"TX": "GPIO12"}})");
  const auto* f = finding(c, "erc.pinmux.wired.a.uart0.TX");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->message,
            "`GPIO12` can't carry TX of `a.uart0`: it is already wired to `s.INT` (uart0.TX is on "
            "GPIO0, GPIO12 or GPIO16).");
}

}  // namespace
