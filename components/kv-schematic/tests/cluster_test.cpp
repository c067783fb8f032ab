// The placement state of one group: its primitives and the membership rules
// (central parts, links, neighbours, decoupling, transistor control pins) on
// hand-made models, and the state's invariants on every group of real designs.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "kv-schematic/cluster.hpp"
#include "board_fixture.hpp"
#include "model_fixture.hpp"

namespace {

using namespace kv_schematic;
using kv_circuit::NetKind;
using kv_schematic::testing::Board;

GridBox CLUSTER_B(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y1}}; }

TEST(Membership, VddaCapacitorTakesTheNamedPin) {
  Board b;
  const auto v = b.pwr("3V3");
  const auto g = b.gnd();
  const auto u = b.part("U1", SymbolClass::generic,
                        {{"VDD", v, PinSide::left}, {"VDDA", v, PinSide::left}, {"GND", g, PinSide::left}});
  const auto c = b.two("c7", SymbolClass::capacitor, v, g, "VDDA bypass");
  PlacementState st = b.state();
  assign_membership(st);
  EXPECT_EQ(st.central, (std::vector<std::size_t>{u}));
  EXPECT_EQ(st.host(c), (HostPin{u, 1, 0}));
  check_placement_state(st);
}

TEST(Membership, EqualCapacitorsSpreadOverThePins) {
  Board b;
  const auto v = b.pwr("3V3");
  const auto g = b.gnd();
  const auto u = b.part("U1", SymbolClass::generic,
                        {{"VDD", v, PinSide::left}, {"VDD", v, PinSide::left}, {"GND", g, PinSide::left}});
  const auto c1 = b.two("C1", SymbolClass::capacitor, v, g);
  const auto c2 = b.two("C2", SymbolClass::capacitor, v, g);
  PlacementState st = b.state();
  assign_membership(st);
  // "vdd" scores 0 (three letters, not a word, not in "c1 "): load decides.
  EXPECT_EQ(st.host(c1), (HostPin{u, 0, 0}));
  EXPECT_EQ(st.host(c2), (HostPin{u, 1, 0}));
  EXPECT_EQ(st.satellites_at.at({u, 0}), (std::vector<std::size_t>{c1}));
}

TEST(Membership, PinNameScores) {
  // (pin names of the central part, decoupling part's path and name, the pin won)
  struct Row {
    std::vector<std::string> pins;
    std::string path, name;
    std::size_t want;
  };
  const Row rows[] = {
      {{"V", "VCC"}, "cap", "v vcc", 1},      // one letter never scores; vcc is a word
      {{"AV", "DV"}, "cap", "dv", 1},         // two letters: a word scores 4
      {{"AV", "DV"}, "cap", "xdvx", 0},       // two letters inside a word: 0, first stands
      {{"VDD", "VDDIO"}, "cap", "vddio", 1},  // vdd is inside the text: 2 < 4
      {{"VDDX", "VDD"}, "cap", "myvdd", 1},   // substring scores 2
  };
  for (const Row& r : rows) {
    Board b;
    const auto v = b.pwr("3V3");
    const auto g = b.gnd();
    std::vector<std::tuple<std::string, std::optional<std::size_t>, PinSide>> pins;
    for (const auto& n : r.pins) pins.push_back({n, v, PinSide::left});
    const auto u = b.part("U1", SymbolClass::generic, pins);
    const auto c = b.two(r.path, SymbolClass::capacitor, v, g, r.name);
    PlacementState st = b.state();
    assign_membership(st);
    EXPECT_EQ(st.host(c), (HostPin{u, r.want, 0})) << r.name;
  }
}

TEST(Membership, IdPiecesAndClosenessChooseTheCentralPart) {
  Board b;
  const auto v = b.pwr("3V3");
  const auto g = b.gnd();
  const auto u1 = b.part("main_mcu", SymbolClass::generic, {{"VDD", v, PinSide::left}});
  const auto c = b.two("C1", SymbolClass::capacitor, v, g);
  const auto u2 = b.part("radio", SymbolClass::generic, {{"VDD", v, PinSide::left}});
  const auto c2 = b.two("C2", SymbolClass::capacitor, v, g, "radio decoupling");
  PlacementState st = b.state();
  assign_membership(st);
  // C1: closeness -1 to U1 against 4 * -1 to the later U2.
  EXPECT_EQ(st.host(c).host, u1);
  // C2 named after the radio's id piece: one point more.
  EXPECT_EQ(st.host(c2).host, u2);
}

TEST(Membership, GatePullDownMovesASeriesResistorStays) {
  Board b;
  const auto drive = b.sig("DRIVE");
  const auto gate = b.sig("GATE");
  const auto g = b.gnd();
  const auto load = b.sig("LOAD");
  const auto u = b.part("U1", SymbolClass::generic, {{"PA0", drive, PinSide::right}});
  const auto rs = b.two("R1", SymbolClass::resistor, drive, gate);
  const auto q = b.part("Q1", SymbolClass::transistor,
                        {{"G", gate, PinSide::left}, {"D", load, PinSide::top}, {"S", g, PinSide::bottom}});
  const auto rp = b.two("R2", SymbolClass::resistor, gate, g);
  PlacementState st = b.state();
  assign_membership(st);
  EXPECT_EQ(st.host(rs), (HostPin{u, 0, 0}));
  EXPECT_EQ(st.host(q), (HostPin{rs, 1, 0}));
  EXPECT_EQ(st.host(rp), (HostPin{q, 0, 0}));  // was on R1's far pin
  check_placement_state(st);
}

// A transistor at the end of a chain of 40 two-pin parts: its pull-down
// still hangs on the gate, the chain parts above it keep their hosts, and
// host_of stays a forest (the walk up from the gate runs to the root).
TEST(Membership, ControlPinAtTheEndOfALongChain) {
  Board b;
  const auto start = b.sig("N0");
  const auto u = b.part("U1", SymbolClass::generic, {{"PA0", start, PinSide::right}});
  std::size_t prev = start;
  std::vector<std::size_t> chain;
  for (int i = 0; i < 40; ++i) {
    const auto next = b.sig("C" + std::to_string(i));
    chain.push_back(b.two("RC" + std::to_string(i), SymbolClass::resistor, prev, next));
    prev = next;
  }
  const auto g = b.gnd();
  const auto load = b.sig("LOAD");
  const auto q = b.part("Q1", SymbolClass::transistor,
                        {{"D", load, PinSide::top}, {"G", prev, PinSide::left}, {"S", g, PinSide::bottom}});
  const auto rp = b.two("RP", SymbolClass::resistor, prev, g);
  PlacementState st = b.state();
  assign_membership(st);
  check_placement_state(st);
  EXPECT_EQ(st.host(chain[0]), (HostPin{u, 0, 0}));
  EXPECT_EQ(st.host(q), (HostPin{chain.back(), 1, 1}));
  EXPECT_EQ(st.host(rp), (HostPin{q, 1, 0}));
  EXPECT_EQ(st.host(chain.back()), (HostPin{chain[38], 1, 0}));
}

TEST(Membership, CheckFindsALoop) {
  Board b;
  const auto n = b.sig("N");
  b.part("U1", SymbolClass::generic, {{"A", n, PinSide::left}});
  const auto r1 = b.two("R1", SymbolClass::resistor, n, std::nullopt);
  const auto r2 = b.two("R2", SymbolClass::resistor, n, std::nullopt);
  PlacementState st = b.state();
  st.central = {0};
  st.host_of[r1] = {r2, 0, 0};
  st.host_of[r2] = {r1, 0, 0};
  try {
    check_placement_state(st);
    FAIL() << "no fault";
  } catch (const GeneratorFault& f) {
    EXPECT_STREQ(f.what(), "a cycle");
  }
}

TEST(Membership, NoBoxedPartsAndAnchorOutsideTheCandidates) {
  Board b;
  const auto a = b.sig("A");
  const auto out = b.sig("OUT");
  const auto v = b.pwr("3V3");
  const auto r1 = b.two("R1", SymbolClass::resistor, a, a);
  const auto r2 = b.two("R2", SymbolClass::resistor, a, v);
  PlacementState st = b.state();
  assign_membership(st);
  EXPECT_EQ(st.central, (std::vector<std::size_t>{r2}));  // touches a supply
  EXPECT_EQ(st.host(r1).host, r2);
  // A part leaving the group outranks one touching a supply.
  Board c = b;
  c.m.parts[r1].pin_nets[1] = out;
  c.m.parts.push_back(c.m.parts[r1]);
  c.m.parts.back().pin_nets = {out, std::nullopt};
  c.m.parts.back().index = 2;
  PlacementState st2 = c.state();
  c.m.part_group[2] = NO_GROUP;
  c.m.groups[0].parts = {0, 1};
  st2 = new_placement_state(c.m, 0, false);
  assign_membership(st2);
  EXPECT_EQ(st2.central, (std::vector<std::size_t>{r1}));

  Board d;
  const auto x = d.sig("X");
  const auto u1 = d.part("U1", SymbolClass::generic, {{"A", x, PinSide::left}});
  const auto u2 = d.part("U2", SymbolClass::generic, {{"A", std::nullopt, PinSide::left}});
  const auto u3 = d.part("U3", SymbolClass::generic, {{"A", x, PinSide::left}});
  const auto r = d.two("R9", SymbolClass::resistor, x, x);
  PlacementState s3 = d.state();
  d.m.groups[0].anchor = r;  // not a candidate: the first central part leads
  s3 = new_placement_state(d.m, 0, false);
  assign_membership(s3);
  EXPECT_EQ(s3.central, (std::vector<std::size_t>{u1, u3, u2}));
  d.m.groups[0].anchor = u2;
  s3 = new_placement_state(d.m, 0, false);
  assign_membership(s3);
  // U1 and U3 both meet U2 in no pair: input order.
  EXPECT_EQ(s3.central, (std::vector<std::size_t>{u2, u1, u3}));
}

TEST(Membership, CrystalOnTheSecondOscillatorPinHangsOnTheFirst) {
  Board b;
  const auto x1 = b.sig("XIN");
  const auto x2 = b.sig("XOUT");
  const auto u = b.part("U1", SymbolClass::generic,
                        {{"PA0", std::nullopt, PinSide::left}, {"XIN", x1, PinSide::left}, {"XOUT", x2, PinSide::left}});
  const auto y = b.two("Y1", SymbolClass::crystal, x1, x2);
  const auto r = b.two("R1", SymbolClass::resistor, x2, std::nullopt);
  b.m.groups.push_back({});
  b.m.groups[0].links = {{y, u, {2}}, {y, u, {1}}, {u, y, {0}}};
  PlacementState st = b.state();
  assign_membership(st);
  EXPECT_EQ(st.host(y), (HostPin{u, 1, 0}));
  // Nothing hangs beyond a crystal; R1 reaches XOUT from U1's own pin.
  EXPECT_EQ(st.host(r), (HostPin{u, 2, 0}));
}

TEST(Membership, PrimitivesOnAChain) {
  Board b;
  const auto n1 = b.sig("N1");
  const auto n2 = b.sig("N2");
  const auto n3 = b.sig("N3");
  const auto v = b.pwr("3V3");
  const auto u = b.part("U1", SymbolClass::generic, {{"A", n1, PinSide::left}});
  const auto r1 = b.two("R1", SymbolClass::resistor, n1, n2);
  const auto r2 = b.two("R2", SymbolClass::resistor, n2, n3);
  const auto pu = b.two("R3", SymbolClass::resistor, n3, v);
  PlacementState st = b.state();
  assign_membership(st);
  EXPECT_EQ(st.host(r1), (HostPin{u, 0, 0}));
  EXPECT_EQ(st.host(r2), (HostPin{r1, 1, 0}));
  EXPECT_EQ(chain_link(st, u, 0, n1), (ChainLink{ChainLink::Kind::through, r1, 0, n2}));
  EXPECT_EQ(sole_rail_neighbour(st, n3, r2, r2, false, 0),
            (RailNeighbour{RailNeighbour::Kind::one, {pu, 0}}));
  EXPECT_EQ(sole_rail_neighbour(st, n3, r2, pu, false, 0).kind, RailNeighbour::Kind::none_left);
  EXPECT_EQ(satellites_on_net(st, {{u, 0}}, n1), (std::vector<std::size_t>{r1}));
  // R2 hangs on R1's pin 1 by its pin 0, which is on N2, not N1.
  EXPECT_EQ(satellites_on_net(st, {{r1, 1}}, n2), (std::vector<std::size_t>{r2}));
  EXPECT_EQ(pin_pairs(st, u, r2), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}}));
  EXPECT_EQ(side_point(PinSide::left, 3, PinSide::bottom, 2), (GridXY{-3, 2}));
  st.done_nets.insert(n1);
  EXPECT_EQ(chain_link(st, u, 0, n1).kind, ChainLink::Kind::none);
  // Pin 1 (pointing right) is on the supply: one turn takes right to top.
  EXPECT_EQ(preferred_orientation(b.m, 0, pu), (Orientation{false, 1}));
  // Pin 0 (pointing left) on the supply: left, bottom, right, top.
  b.m.parts[pu].pin_nets = {v, std::nullopt};
  EXPECT_EQ(preferred_orientation(b.m, 0, pu), (Orientation{false, 3}));
  // A pin toward a net leaving the group comes before a ground pin.
  const auto away = b.sig("AWAY");
  b.m.parts[pu].pin_nets = {b.gnd(), away};
  b.m.nets[away].members = {{pu, 1}, {u, 0}};
  b.m.part_group[u] = NO_GROUP;
  EXPECT_EQ(preferred_orientation(b.m, 0, pu), (Orientation{false, 2}));
  EXPECT_EQ(preferred_orientation(b.m, 0, u), (Orientation{}));
}

TEST(Membership, InvariantsOnRealDesigns) {
  namespace fs = std::filesystem;
  const fs::path root = KV_CIRCUIT_DATA_DIR;
  std::size_t groups = 0;
  for (const char* folder : {"samples", "cores", "boards"}) {
    for (const auto& e : fs::directory_iterator(root / folder)) {
      if (e.path().extension() != ".json") continue;
      SCOPED_TRACE(e.path().filename().string());
      const auto built = kv_schematic::testing::build_text(kv_schematic::testing::read_text(e.path()));
      for (std::size_t g = 0; g < built.model.groups.size(); ++g) {
        PlacementState st = new_placement_state(built.model, g, false);
        assign_membership(st);
        check_placement_state(st);
        ++groups;
        if (st.members.empty()) continue;
        EXPECT_FALSE(st.central.empty());
        PlacementState again = new_placement_state(built.model, g, false);
        assign_membership(again);
        EXPECT_EQ(again.host_of, st.host_of);
        EXPECT_EQ(again.central, st.central);
      }
    }
  }
  EXPECT_GT(groups, 20u);
}

// ---- central layout ----

TEST(CentralLayout, PartnerSideRanks) {
  struct Row {
    std::array<std::size_t, 4> counts;  // right, bottom, left, top
    bool connector;
    PinSide want;
  };
  const Row rows[] = {
      {{2, 0, 2, 0}, false, PinSide::right}, {{2, 0, 2, 0}, true, PinSide::left},
      {{0, 1, 0, 1}, false, PinSide::bottom}, {{0, 0, 0, 1}, true, PinSide::top},
      {{1, 0, 0, 3}, false, PinSide::top},    {{0, 0, 0, 0}, false, PinSide::right},
  };
  for (const Row& r : rows) EXPECT_EQ(choose_partner_side(r.counts, r.connector), r.want);
}

TEST(CentralLayout, CrossingsWrapInsteadOfOverflowing) {
  EXPECT_EQ(count_crossings({{0, 0}, {1, -1}, {2, 5}}), 1u);
  EXPECT_EQ(count_crossings({{0, 0}, {1, 1}, {2, 2}}), 0u);
  // (2^31 - 1) * 2 wraps to -2: counted, as the 32-bit products give it.
  EXPECT_EQ(count_crossings({{2147483647, 2}, {0, 0}}), 1u);
}

// An MCU with pins to a second IC on its right: the IC stands at (1, 0).
TEST(CentralLayout, SecondIcFacesBackAndMirrorsWhenItsPinsPointRight) {
  for (bool ic_pins_right : {false, true}) {
    Board b;
    const auto a = b.sig("A");
    const auto c = b.sig("B");
    const auto u1 = b.part("U1", SymbolClass::generic, {{"P1", a, PinSide::right}, {"P2", c, PinSide::right}});
    const PinSide s2 = ic_pins_right ? PinSide::right : PinSide::left;
    const auto u2 = b.part("U2", SymbolClass::generic, {{"Q1", a, s2}, {"Q2", c, s2}});
    PlacementState st = b.state();
    assign_membership(st);
    const CentralLayout lay = lay_out_central(st, false);
    EXPECT_EQ(lay.cells.at(u2), (GridXY{1, 0}));
    EXPECT_EQ(lay.partner_of.at(u2), (std::pair<std::size_t, PinSide>{u1, PinSide::right}));
    EXPECT_EQ(st.orientation(u2), (Orientation{ic_pins_right, 0}));
    EXPECT_EQ(st.done_nets, (std::set<std::size_t>{a, c}));
    EXPECT_TRUE(st.done_pins.empty());
  }
}

// A connector whose pins are all on its top side, joined to pins pointing
// right: plain and mirrored give no left-facing pin, so the turned candidates
// compete. One turn and three turns mirrored both face two pins left; the
// one whose pins keep the partner's order (no crossing) wins, the earlier on
// a tie. A single pin reaches no candidate.
TEST(CentralLayout, ConnectorWithTopPinsTurns) {
  struct Row {
    int pins;
    bool falling;  // the connector's pin 1 stands right of pin 2
    Orientation want;
  };
  const Row rows[] = {{2, true, {false, 1}}, {2, false, {true, 3}}, {1, true, {}}};
  for (const Row& r : rows) {
    Board b;
    std::vector<std::tuple<std::string, std::optional<std::size_t>, PinSide>> up, side;
    for (int i = 0; i < r.pins; ++i) {
      const auto n = b.sig("N" + std::to_string(i));
      side.push_back({"P" + std::to_string(i), n, PinSide::right});
      up.push_back({std::to_string(i + 1), n, PinSide::top});
    }
    b.part("U1", SymbolClass::generic, side);
    const auto j = b.part("J1", SymbolClass::connector, up);
    if (r.falling)
      for (auto& pin : b.m.parts[j].symbol.pins) pin.x = -pin.x;
    PlacementState st = b.state();
    assign_membership(st);
    lay_out_central(st, false);
    EXPECT_EQ(st.orientation(j), r.want) << r.pins << r.falling;
  }
}

TEST(CentralLayout, AThirdPartBetweenTwoCellsStopsTheWire) {
  Board b;
  const auto n = b.sig("N");
  const auto m1 = b.sig("M1");
  const auto m2 = b.sig("M2");
  // U1 -> U2 on the right through M1, U2 -> U3 on the right through M2;
  // N joins U1 and U3 facing each other across U2's cell.
  const auto u1 = b.part("U1", SymbolClass::generic, {{"M1", m1, PinSide::right}, {"N", n, PinSide::right}});
  const auto u2 = b.part("U2", SymbolClass::generic, {{"M1", m1, PinSide::left}, {"M2", m2, PinSide::right}, {"M1b", m1, PinSide::left}});
  const auto u3 = b.part("U3", SymbolClass::generic, {{"M2", m2, PinSide::left}, {"N", n, PinSide::left}, {"M2b", m2, PinSide::left}});
  PlacementState st = b.state();
  assign_membership(st);
  const CentralLayout lay = lay_out_central(st, false);
  EXPECT_EQ(lay.cells.at(u2), (GridXY{1, 0}));
  EXPECT_EQ(lay.cells.at(u3), (GridXY{2, 0}));
  EXPECT_FALSE(st.done_nets.count(n));
  EXPECT_TRUE(st.done_pins.count({u1, 1}));
  EXPECT_TRUE(st.done_pins.count({u3, 1}));
  EXPECT_TRUE(st.done_nets.count(m1));
}

TEST(CentralLayout, LoneAnchorAndUnjoinedParts) {
  Board b;
  const auto n = b.sig("N");
  const auto u1 = b.part("U1", SymbolClass::generic, {{"A", n, PinSide::left}});
  const auto u2 = b.part("U2", SymbolClass::generic, {{"A", std::nullopt, PinSide::left}});
  b.two("R1", SymbolClass::resistor, n, std::nullopt);
  PlacementState st = b.state();
  assign_membership(st);
  const CentralLayout plain = lay_out_central(st, false);
  EXPECT_EQ(plain.cells.size(), 1u);
  EXPECT_EQ(plain.remaining, (std::vector<std::size_t>{u2}));
  EXPECT_TRUE(st.done_nets.empty());
  PlacementState st2 = b.state();
  assign_membership(st2);
  lay_out_central(st2, true);
  EXPECT_EQ(st2.orientation(u1), (Orientation{true, 0}));
  // An asked orientation is kept in both mirror runs.
  b.m.parts[u1].rotate_given = 1;
  b.m.parts[u1].turns = 2;
  for (bool mirror : {false, true}) {
    PlacementState s3 = b.state();
    assign_membership(s3);
    lay_out_central(s3, mirror);
    EXPECT_EQ(s3.orientation(u1), (Orientation{false, 2}));
  }
}

// ---- piece operations ----

TEST(PieceOps, RootHostSortKeyAndEdges) {
  Board b;
  const auto start = b.sig("N0");
  const auto v = b.pwr("3V3");
  const auto u = b.part("U1", SymbolClass::generic, {{"PA0", start, PinSide::right}, {"V", v, PinSide::top}});
  std::size_t prev = start;
  std::vector<std::size_t> chain;
  for (int i = 0; i < 40; ++i) {
    const auto next = b.sig("C" + std::to_string(i));
    chain.push_back(b.two("R" + std::to_string(i), SymbolClass::resistor, prev, next));
    prev = next;
  }
  PlacementState st = b.state();
  assign_membership(st);
  EXPECT_EQ(root_host(st, u), u);
  EXPECT_EQ(root_host(st, chain[10]), u);
  EXPECT_EQ(root_host(st, chain[39]), chain[39 - 32]);  // stops after 32 links
  EXPECT_EQ(part_sort_key(st, u), (PartSortKey{2, true, false, 0}));
  EXPECT_EQ(box_edge_extreme({}, PinSide::left), 1.7976931348623157e308);
  EXPECT_EQ(box_edge_extreme({CLUSTER_B(-1, 2, 3, 4), CLUSTER_B(0, -5, 7, 1)}, PinSide::left), -7);
  EXPECT_EQ(box_edge_extreme({CLUSTER_B(-1, 2, 3, 4), CLUSTER_B(0, -5, 7, 1)}, PinSide::bottom), -5);
  EXPECT_EQ(oriented_pin_x(b.m.parts[u].symbol.pins, 0, {true, 1}), 0);  // (3, 0) -> (0, -3)
  EXPECT_EQ(oriented_pin_x(b.m.parts[u].symbol.pins, 0, {true, 2}), 3);  // (-3, 0) mirrored
}

TEST(PieceOps, StackedPinsDoNotFaceASide) {
  Board b;
  const auto n = b.sig("N");
  const auto u = b.part("U1", SymbolClass::generic,
                        {{"A", n, PinSide::left}, {"B", n, PinSide::left}, {"C", n, PinSide::left}});
  b.m.parts[u].stacked_on[1] = 0;
  b.m.parts[u].symbol.pins[2].y = -4;
  EXPECT_EQ(pins_on_side(b.m.parts[u], {}, PinSide::left), (std::vector<std::size_t>{2, 0}));
}

TEST(PieceOps, ShiftAndAppendPieces) {
  BankLayout a;
  a.parts = {{3, 1, 2, false, 1, TextSide::below}};
  PlacedLabel l;
  l.at = {4, 5};
  a.attachments = {l};
  a.boxes = {CLUSTER_B(0, 0, 1, 1)};
  a.stubs = {CLUSTER_B(1, 1, 2, 2)};
  a.wire_stubs = {CLUSTER_B(2, 2, 3, 3)};
  a.label_pins = {{3, 0, 7}};
  a.no_connect_pins = {{3, 1}};
  const BankLayout s = shifted_bank_layout(a, 10, -1);
  EXPECT_EQ(s.parts[0].x, 11);
  EXPECT_EQ(s.parts[0].y, 1);
  EXPECT_EQ(s.attachments[0].at, (GridXY{14, 4}));
  EXPECT_EQ(s.boxes[0], CLUSTER_B(10, -1, 11, 0));
  EXPECT_EQ(s.stubs[0], CLUSTER_B(11, 0, 12, 1));
  EXPECT_EQ(s.wire_stubs[0], CLUSTER_B(12, 1, 13, 2));
  EXPECT_EQ(s.label_pins, a.label_pins);
  EXPECT_EQ(s.no_connect_pins, a.no_connect_pins);
  BankLayout t = a;
  BankLayout src = s;
  append_bank_layout(t, std::move(src));
  EXPECT_EQ(t.boxes, (std::vector<GridBox>{a.boxes[0], s.boxes[0]}));
  EXPECT_EQ(t.parts.size(), 2u);
  EXPECT_EQ(t.no_connect_pins.size(), 2u);
  EXPECT_TRUE(src.parts.empty());
}

TEST(PieceOps, MoveBlockMovesItsOwnLabelsOnly) {
  Board b;
  const auto n = b.sig("N");
  const auto u = b.part("U1", SymbolClass::generic, {{"A", n, PinSide::left}});
  const auto r = b.two("R1", SymbolClass::resistor, n, std::nullopt);
  PlacementState st = b.state();
  st.layout.positions[u] = {1, 1, false, 0, TextSide::split, false};
  for (int i = 0; i < 3; ++i) {
    PlacedLabel l;
    l.at = {i, i};
    st.layout.attachments.push_back(l);
  }
  HubLayout h{{CLUSTER_B(0, 0, 1, 1)}, {CLUSTER_B(0, 0, 400, 1)}, {u, r}, u, 1, 2};
  move_block(st, h, 5, -2);
  EXPECT_EQ(st.layout.positions.at(u).x, 6);
  EXPECT_EQ(st.layout.positions.at(u).y, -1);
  EXPECT_FALSE(st.layout.positions.count(r));  // no entry: left alone
  EXPECT_EQ(h.boxes[0], CLUSTER_B(5, -2, 6, -1));
  EXPECT_EQ(h.lanes[0], CLUSTER_B(5, -2, 405, -1));
  EXPECT_EQ(st.layout.attachments[0].at, (GridXY{0, 0}));
  EXPECT_EQ(st.layout.attachments[1].at, (GridXY{6, -1}));
  EXPECT_EQ(st.layout.attachments[2].at, (GridXY{2, 2}));
  HubLayout empty{{}, {}, {u}, u, 3, 3};
  move_block(st, empty, 1, 1);
  EXPECT_EQ(st.layout.positions.at(u).x, 7);
  HubLayout bad{{}, {}, {}, u, 2, 1};
  EXPECT_THROW(move_block(st, bad, 1, 1), GeneratorFault);
}

}  // namespace
