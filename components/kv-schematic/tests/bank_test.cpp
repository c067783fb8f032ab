// What hangs on a hub's pins: port spots, pin ends, the run cuts, the bank
// search and commit, and the supply banks of a hub with decoupling parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "board_fixture.hpp"
#include "kv-schematic/bank.hpp"
#include "kv-schematic/frame.hpp"
#include "kv-schematic/layout.hpp"
#include "kv-schematic/plan.hpp"
#include "kv-schematic/symbols.hpp"

namespace {

using namespace kv_schematic;
using kv_circuit::NetKind;
using kv_schematic::testing::Board;

GridBox B(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y1}}; }

struct PortCase {
  Board b;
  std::size_t gnd = 0, vcc = 0, u = 0;
  PlacementState st;
  PortCase() {
    gnd = b.gnd();
    vcc = b.pwr("3V3");
    u = b.part("U1", SymbolClass::generic, {{"GND", gnd, PinSide::left}, {"VCC", vcc, PinSide::left}});
    st = b.state();
  }
};

// ---- ports ----

TEST(Ports, SidewaysPinOnAnEmptyPiece) {
  PortCase c;
  for (const auto& [net, form, dir] : {std::tuple{c.gnd, LabelForm::ground, PinSide::bottom},
                                       std::tuple{c.vcc, LabelForm::power, PinSide::top}}) {
    BankLayout piece;
    place_power_port(c.st, piece, net, 10, 5, PinSide::left, c.u, 0, 7, 0);
    ASSERT_EQ(piece.attachments.size(), 1u);
    const PlacedLabel& l = piece.attachments[0];
    EXPECT_EQ(l.at, (GridXY{8, 5}));  // 2 units out, natural direction
    EXPECT_EQ(l.direction, dir);
    EXPECT_EQ(l.form, form);
    EXPECT_EQ(l.id, 7u);
    EXPECT_EQ(l.pin, (LabelPin{c.u, 0}));
    EXPECT_EQ(piece.stubs, (std::vector<GridBox>{B(7.7, 4.7, 10.3, 5.3)}));
    EXPECT_EQ(piece.boxes, (std::vector<GridBox>{port_box(c.b.m, net, 8, 5, dir)}));
  }
}

TEST(Ports, DownwardPinMovesOffItsOwnTexts) {
  PortCase c;
  BankLayout piece;
  place_power_port(c.st, piece, c.gnd, 0, 3, PinSide::bottom, c.u, 0, 1, 0);
  EXPECT_EQ(piece.attachments[0].at, (GridXY{0, 3}));  // on the pin end, no stub
  EXPECT_TRUE(piece.stubs.empty());
  // A text of the part where the port would stand: 2 below, then 3 ...
  SymbolOutline out;
  out.text_boxes = {port_box(c.b.m, c.gnd, 0, 3, PinSide::bottom)};
  c.st.outlines[c.u] = out;
  BankLayout moved;
  place_power_port(c.st, moved, c.gnd, 0, 3, PinSide::bottom, c.u, 0, 1, 0);
  const std::int32_t y = moved.attachments[0].at.y;
  EXPECT_GE(y, 5);
  EXPECT_FALSE(boxes_overlap(port_box(c.b.m, c.gnd, 0, y, PinSide::bottom), out.text_boxes[0]));
  EXPECT_TRUE(boxes_overlap(port_box(c.b.m, c.gnd, 0, y - 1, PinSide::bottom), out.text_boxes[0]));
}

TEST(Ports, SidewaysCandidatesInOrder) {
  PortCase c;
  // The first spot taken: the port lies along the pin, 1 unit out for reach 0.
  BankLayout piece;
  piece.boxes = {B(7.8, 7.5, 8.2, 9)};  // the text of a ground port at (8, 5)
  place_power_port(c.st, piece, c.gnd, 10, 5, PinSide::left, c.u, 0, 1, 0);
  EXPECT_EQ(piece.attachments[0].at, (GridXY{9, 5}));
  EXPECT_EQ(piece.attachments[0].direction, PinSide::left);
  // Everything taken and the part has no outline: the first candidate all the same.
  BankLayout full;
  full.boxes = {B(-100, -100, 100, 100)};
  place_power_port(c.st, full, c.gnd, 10, 5, PinSide::left, c.u, 0, 1, 0);
  EXPECT_EQ(full.attachments[0].at, (GridXY{8, 5}));
  EXPECT_EQ(full.attachments[0].direction, PinSide::bottom);
}

TEST(Ports, LongLabelMakesALongBox) {
  PortCase c;
  const GridBox short_box = port_box(c.b.m, c.vcc, 0, 0, PinSide::top);
  c.b.m.nets[c.vcc].label = "VERY_LONG_SUPPLY_NAME";
  const GridBox long_box = port_box(c.b.m, c.vcc, 0, 0, PinSide::top);
  EXPECT_GT(long_box.max.x - long_box.min.x, 3 * (short_box.max.x - short_box.min.x));
  EXPECT_LT(long_box.min.y, -1.27 / GRID);  // the text above the bar
}

// ---- pin ends ----

TEST(PinEnds, ByHowTheNetIsDrawn) {
  Board b;
  const auto sig_out = b.net("OUT", NetKind::signal, NetDrawing::label);
  const auto gnd_label = b.net("GNDL", NetKind::ground, NetDrawing::label);
  const auto wired = b.sig("W");
  const auto g = b.gnd();
  const auto u = b.part("U1", SymbolClass::generic,
                        {{"A", sig_out, PinSide::right}, {"B", gnd_label, PinSide::right},
                         {"C", wired, PinSide::right}, {"D", g, PinSide::right},
                         {"E", std::nullopt, PinSide::right}, {"F", wired, PinSide::right}});
  b.part("X", SymbolClass::generic, {{"A", sig_out, PinSide::left}});
  b.m.parts[u].pin_nc[5] = true;
  b.finish();
  b.m.part_group[1] = 1;  // OUT leaves the group
  b.m.groups.push_back({});
  PlacementState st = new_placement_state(b.m, 0, false);
  BankLayout piece;
  for (std::size_t k = 0; k < 6; ++k) terminate_pin(st, piece, u, k, 3, std::int32_t(k), PinSide::right);
  ASSERT_EQ(piece.attachments.size(), 3u);
  EXPECT_EQ(piece.attachments[0].form, LabelForm::flag);
  EXPECT_EQ(piece.attachments[0].at, (GridXY{5, 0}));
  EXPECT_EQ(piece.attachments[1].form, LabelForm::text);  // ground drawn as labels
  EXPECT_EQ(piece.attachments[2].form, LabelForm::ground);
  EXPECT_EQ(piece.attachments[0].id, 2u);
  EXPECT_EQ(piece.attachments[2].id, 4u);
  EXPECT_EQ(st.next_id, 4);
  EXPECT_EQ(piece.label_pins.size(), 3u);
  EXPECT_EQ(piece.wire_stubs, (std::vector<GridBox>{B(2.7, 1.7, 4.3, 2.3)}));
  EXPECT_EQ(piece.no_connect_pins, (std::vector<PinRef>{PinRef{u, 5}}));  // and nothing else
}

// A wired pin whose net leaves the group ends in a trunk with its flag label,
// at the first gap whose chain clears the piece; nothing clear keeps gap 2.
TEST(PinEnds, FarPinOnALeavingNetGetsItsChain) {
  Board b;
  const auto out = b.sig("OUT");
  const auto u = b.part("U1", SymbolClass::generic, {{"A", out, PinSide::right}});
  b.part("X", SymbolClass::generic, {{"A", out, PinSide::left}});
  b.finish();
  b.m.part_group[1] = 1;
  b.m.groups.push_back({});
  const struct {
    std::vector<GridBox> boxes;
    std::int32_t at;
  } cases[] = {
      {{}, 5},
      {{B(5, -1, 6, 1)}, 7},     // gap 2 taken: gap 4
      {{B(5, -1, 20, 1)}, 21},   // 2 ... 14 taken: gap 18, the last tried
      {{B(5, -1, 100, 1)}, 5},   // none clear: the first facing at gap 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    PlacementState st = new_placement_state(b.m, 0, false);
    BankLayout piece;
    piece.boxes = c.boxes;
    terminate_pin(st, piece, u, 0, 3, 0, PinSide::right);
    ASSERT_EQ(piece.attachments.size(), 1u);
    EXPECT_EQ(piece.attachments[0].form, LabelForm::flag);
    EXPECT_EQ(piece.attachments[0].at, (GridXY{c.at, 0}));
    EXPECT_EQ(piece.attachments[0].direction, PinSide::right);
    EXPECT_EQ(piece.wire_stubs, (std::vector<GridBox>{B(2.7, -0.3, c.at + 0.3, 0.3)}));
  }
}

// A pin with a satellite lays it out on its own trunk; a plain wired pin
// inside the group keeps only its stub.
TEST(PinEnds, SatellitesOnAPlacedPartsPin) {
  Board b;
  const auto n = b.sig("N");
  const auto m = b.sig("M");
  const auto g = b.gnd();
  const auto u = b.part("U1", SymbolClass::generic, {{"A", n, PinSide::right}, {"B", m, PinSide::right}});
  const auto r = b.two("R1", SymbolClass::resistor, n, g);
  b.part("U2", SymbolClass::generic, {{"A", m, PinSide::left}});
  PlacementState st = b.state();
  assign_membership(st);
  ASSERT_TRUE(st.satellites_at.contains(PinRef{u, 0}));
  BankLayout piece;
  std::set<std::size_t> visited;
  terminate_pin(st, piece, u, 0, 3, 0, PinSide::right, &visited, 1);
  ASSERT_EQ(piece.parts.size(), 1u);
  EXPECT_EQ(piece.parts[0].part, r);
  EXPECT_TRUE(visited.contains(r));
  EXPECT_TRUE(st.outlines.contains(r));
  BankLayout plain;
  terminate_pin(st, plain, u, 1, 3, 1, PinSide::right);
  EXPECT_TRUE(plain.parts.empty());
  EXPECT_EQ(plain.wire_stubs, (std::vector<GridBox>{B(2.7, 0.7, 4.3, 1.3)}));
}

// ---- runs ----

TEST(Runs, CrossingsAndConflicts) {
  struct Row {
    GridBox q;
    GridBox o;
    AxisTag tag;
    bool conflict;
  };
  const Row rows[] = {
      {B(0, -0.1, 10, 0.1), B(5, -3, 5.2, 3), AxisTag::vertical, false},     // clean crossing
      {B(0, -0.1, 10, 0.1), B(5, -3, 5.2, 0.3), AxisTag::vertical, true},    // ends too close
      {B(0, -0.1, 10, 0.1), B(9, -0.1, 20, 0.1), AxisTag::horizontal, true},  // along it
      {B(0, -0.1, 10, 0.1), B(10, -0.1, 20, 0.1), AxisTag::horizontal, false},  // end to end
      {B(0, -0.1, 10, 0.1), B(5, -3, 5.2, 3), AxisTag::solid, true},
      {B(0, 0, 2, 2), B(1, -3, 1.2, 3), AxisTag::vertical, true},  // a square box is no run
      {B(5, -3, 5.2, 3), B(0, -0.1, 10, 0.1), AxisTag::horizontal, false},
  };
  for (const Row& r : rows) EXPECT_EQ(run_conflicts(r.q, {{r.o, r.tag}}), r.conflict);
  EXPECT_FALSE(run_conflicts(B(0, 0, 1, 1), {}));
}

// ---- bank search and commit ----

BankEntry one_box_entry(bool shiftable, bool spread, double cost = 0) {
  BankEntry e;
  BankCandidate c;
  c.layout.boxes = {B(-1, -2, 1, 0)};  // above its origin: a top bank
  c.cost = cost;
  c.depth = 2;
  c.spread = spread;
  e.candidates = {c};
  e.shiftable = shiftable;
  e.pin = 0;
  return e;
}

TEST(BankSearch, FreeAtTheBaseCostsTheCandidateCost) {
  KeepoutIndex index;
  const BankSearchResult r =
      search_bank_position(index, {0, 0}, one_box_entry(false, false, 1.5), PinSide::top, true, {});
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.cost, 1.5);
  EXPECT_EQ(r.position, (GridXY{0, -2}));
  EXPECT_EQ(r.distance, 2);
}

TEST(BankSearch, BlockedJumpsPastTheBox) {
  // Two blocks with a channel for the wire between them.
  KeepoutIndex index;
  add_keepout(index, B(-30, -10, -0.5, -1), 0, 0, AxisTag::solid);
  add_keepout(index, B(0.5, -10, 30, -1), 0, 0, AxisTag::solid);
  const BankSearchResult r =
      search_bank_position(index, {0, 0}, one_box_entry(false, false), PinSide::top, true, {});
  ASSERT_TRUE(r.found);
  // The bank's bottom edge lands on the blocks' top, y = -10: distance 10, cost 8.
  EXPECT_EQ(r.position, (GridXY{0, -10}));
  EXPECT_EQ(r.cost, 8.0);
}

TEST(BankSearch, OnlyASpreadCandidateStepsAside) {
  // The column straight out is taken from 3 units on: a shiftable bank must
  // step aside, which only a spread candidate may.
  KeepoutIndex index;
  add_keepout(index, B(-1.5, -100, 1.5, -3), 0, 0, AxisTag::solid);
  EXPECT_FALSE(
      search_bank_position(index, {0, 0}, one_box_entry(true, false), PinSide::top, true, {}).found);
  const BankSearchResult spread =
      search_bank_position(index, {0, 0}, one_box_entry(true, true), PinSide::top, true, {});
  ASSERT_TRUE(spread.found);
  EXPECT_EQ(spread.lateral, 3);  // 3 x 3, before -3 at 3 x 3 + 1
  EXPECT_EQ(spread.cost, 9.0);
  EXPECT_EQ(spread.bend, 1);
  // The fixed supply bank moves aside at 0.5 a unit instead.
  const BankSearchResult fixed =
      search_bank_position(index, {0, 0}, one_box_entry(false, false), PinSide::top, true, {});
  ASSERT_TRUE(fixed.found);
  EXPECT_EQ(std::abs(fixed.lateral), 3);
  EXPECT_EQ(fixed.cost, 1.5);
}

TEST(BankSearch, ACrossingCostsSix) {
  KeepoutIndex index;
  index.wires.push_back({B(-20, -2.7, 20, -2.3), 5});  // across the spot at distance 2
  const BankEntry e = one_box_entry(false, false);
  const BankSearchResult strict = search_bank_position(index, {0, 0}, e, PinSide::top, true, {});
  const BankSearchResult lenient = search_bank_position(index, {0, 0}, e, PinSide::top, false, {});
  ASSERT_TRUE(strict.found);
  ASSERT_TRUE(lenient.found);
  EXPECT_EQ(lenient.cost, 0.0);  // the lenient search ignores wires
  EXPECT_GT(strict.distance, 2);
  // A limit that nothing beats finds nothing.
  EXPECT_FALSE(search_bank_position(index, {0, 0}, e, PinSide::top, true, 0.0).found);
}

TEST(BankCommit, SupplyBankBoxesLanesAndLabels) {
  PortCase c;
  KeepoutIndex index;
  std::vector<GridBox> boxes, lanes;
  const GridBox other_lane = B(-0.5, -400, 0.5, 0);
  index.wires.push_back({other_lane, 9});
  lanes.push_back(other_lane);
  BankEntry e = one_box_entry(false, false);
  BankLayout& l = e.candidates[0].layout;
  l.stubs = {B(-0.3, -10, 0.3, 0)};            // 0.6 x 10: vertical
  l.wire_stubs = {B(2, -0.3, 62, 0.3)};        // 60 long: a lane of the entry's pin
  l.parts = {{c.u, 0, -1, false, 0, TextSide::split}};
  PlacedLabel grouped;
  grouped.group = 3;
  l.attachments = {grouped};
  l.label_pins = {{c.u, 1, 4}};
  for (int k = 0; k < 10; ++k) c.st.layout.attachments.push_back({});
  c.st.layout.label_groups.resize(4);
  c.st.layout.positions[c.u] = {5, 5, true, 1, TextSide::below, false};
  commit_bank_entry(c.st, index, boxes, lanes, e, 0, {0, 0}, {1, -3}, 0, PinSide::top);
  EXPECT_EQ(boxes, (std::vector<GridBox>{B(0, -5, 2, -3), B(0.7, -13, 1.3, -3)}));
  ASSERT_EQ(index.entries.size(), 2u);
  EXPECT_EQ(index.entries[1].axis, AxisTag::vertical);
  // The other pin's lane is cut by the stub; the long wire stub is the new lane.
  EXPECT_EQ(lanes, (std::vector<GridBox>{B(3, -3.3, 63, -2.7)}));
  ASSERT_EQ(index.wires.size(), 1u);
  EXPECT_EQ(index.wires[0].owner, 0u);
  EXPECT_EQ(c.st.layout.positions.at(c.u), (SymbolPlacement{1, -4, false, 0, TextSide::split, false}));
  EXPECT_EQ(c.st.placed, (std::vector<std::size_t>{c.u}));
  EXPECT_EQ(c.st.layout.label_pins.at({c.u, 1}), 4u);
  EXPECT_EQ(c.st.layout.label_groups[3].labels, (std::vector<std::size_t>{10}));
  EXPECT_EQ(c.st.layout.attachments.size(), 11u);
}

// ---- supply banks of a hub ----

TEST(SupplyBanks, OneBankCentredOverTheNetsPins) {
  Board b;
  const auto v = b.pwr("3V3");
  const auto g = b.gnd();
  const auto u = b.part("U1", SymbolClass::generic,
                        {{"VDD", v, PinSide::top}, {"X", std::nullopt, PinSide::left},
                         {"VDD", v, PinSide::top}, {"GND", g, PinSide::bottom}});
  b.m.parts[u].symbol.min = {-6, -3};
  b.m.parts[u].symbol.max = {6, 3};
  b.m.parts[u].symbol.pins[0].x = -4;
  b.m.parts[u].symbol.pins[2].x = 4;
  const auto c1 = b.two("C1", SymbolClass::capacitor, v, g);
  const auto c2 = b.two("C2", SymbolClass::capacitor, v, g);
  PlacementState st = b.state();
  assign_membership(st);
  ASSERT_TRUE(st.host_of.contains(c1));
  ASSERT_TRUE(st.host_of.contains(c2));
  const HubLayout h = place_with_banks(st, u, false, 0);
  EXPECT_EQ(h.parts, (std::vector<std::size_t>{u, c1, c2}));
  ASSERT_TRUE(st.layout.positions.contains(c1));
  ASSERT_TRUE(st.layout.positions.contains(c2));
  // The bank's port: one supply port above the rail, sharing the satellites' number.
  std::vector<PlacedLabel> supply;
  for (const PlacedLabel& l : st.layout.attachments)
    if (l.net == v) supply.push_back(l);
  ASSERT_EQ(supply.size(), 1u);
  EXPECT_EQ(supply[0].direction, PinSide::top);
  EXPECT_EQ(supply[0].form, LabelForm::power);
  const std::uint32_t id = supply[0].id;
  const auto a1 = st.layout.label_pins.at({c1, st.host(c1).pin});
  const auto a2 = st.layout.label_pins.at({c2, st.host(c2).pin});
  EXPECT_EQ(a1, id);
  EXPECT_EQ(a2, id);
  // The attached pins on one rail line, at least 2 apart, the port 2 left of the first.
  const auto attached = [&](std::size_t c) {
    const SymbolPlacement& p = st.layout.positions.at(c);
    const auto [x, y] = pin_point(b.m.parts[c].symbol, {p.mirrored, p.turns}, st.host(c).pin);
    return GridXY{p.x + x, p.y + y};
  };
  const GridXY p1 = attached(c1), p2 = attached(c2);
  EXPECT_EQ(p1.y, p2.y);
  EXPECT_EQ(supply[0].at, (GridXY{p1.x - 2, p1.y}));
  EXPECT_GE(p2.x - p1.x, 2);
  EXPECT_LT(p1.y, -3);  // above the hub
  // Centred over the pins at -4 and 4: the bank's middle near x = 0.
  EXPECT_LE(std::abs((supply[0].at.x + p2.x) / 2), 3);
  // Each capacitor's ground pin ends in its own ground port, and so does the
  // hub's ground pin (its bare port is planned first).
  std::size_t grounds = 0;
  for (const PlacedLabel& l : st.layout.attachments) grounds += l.form == LabelForm::ground;
  EXPECT_EQ(grounds, 3u);
  EXPECT_EQ(st.layout.label_pins.at({u, 3}), 2u);
  EXPECT_EQ(id, 3u);
  EXPECT_EQ(st.next_id, 5);
}

}  // namespace

// ---- the hub's part plan ----

namespace plan_cases {

std::vector<BankCandidate> only(const HubPlan& plan, PinSide side) {
  for (const BankGroup& g : plan.groups)
    if (g.side == side) {
      EXPECT_EQ(g.entries.size(), 1u);
      if (g.entries.empty()) return {};
      return g.entries[0].candidates;
    }
  ADD_FAILURE() << "no group";
  return {};
}

TEST(HubPlan, FourSidesAndTheSinglePortOptions) {
  Board b;
  const auto v = b.pwr("3V3");
  const auto u = b.part("U1", SymbolClass::generic, {{"VDD", v, PinSide::left}, {"VCC", v, PinSide::top}});
  PlacementState st = b.state();
  const HubPlan plan = plan_hub_banks(st, u, {});
  ASSERT_EQ(plan.groups.size(), 4u);
  EXPECT_EQ(plan.groups[0].side, PinSide::left);
  EXPECT_EQ(plan.groups[1].side, PinSide::right);
  EXPECT_EQ(plan.groups[2].side, PinSide::top);
  EXPECT_EQ(plan.groups[3].side, PinSide::bottom);
  EXPECT_TRUE(plan.groups[1].entries.empty());
  EXPECT_TRUE(plan.groups[3].entries.empty());
  const auto left = only(plan, PinSide::left);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].cost, 0.0);
  EXPECT_EQ(left[0].depth, 2);
  EXPECT_EQ(left[0].layout.attachments[0].at, (GridXY{-2, 0}));
  EXPECT_EQ(left[0].layout.attachments[0].direction, PinSide::top);
  EXPECT_EQ(left[1].cost, 4.0);
  EXPECT_EQ(left[1].depth, 1);
  EXPECT_EQ(left[1].layout.attachments[0].at, (GridXY{-1, 0}));
  EXPECT_EQ(left[1].layout.attachments[0].direction, PinSide::left);
  const auto top = only(plan, PinSide::top);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].depth, 0);
  EXPECT_EQ(top[0].layout.attachments[0].at, (GridXY{0, 0}));
  EXPECT_EQ(top[0].layout.attachments[0].direction, PinSide::top);
  EXPECT_TRUE(plan.groups[0].entries[0].shiftable);
}

TEST(HubPlan, GroundRunsShareOnePortCentredBetweenTheMiddlePins) {
  // (pins in the run, where the port stands along the side)
  for (const auto& [count, at] : std::vector<std::pair<int, std::int32_t>>{{3, 0}, {4, 1}}) {
    Board b;
    const auto g = b.gnd();
    std::vector<std::tuple<std::string, std::optional<std::size_t>, PinSide>> pins;
    for (int k = 0; k < count; ++k) pins.push_back({"GND", g, PinSide::right});
    const auto u = b.part("U1", SymbolClass::generic, pins);
    PlacementState st = b.state();
    const HubPlan plan = plan_hub_banks(st, u, {});
    const auto c = only(plan, PinSide::right);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(plan.groups[1].entries[0].pin, 0u);
    // Pins one unit apart: positions 0 .. count - 1; the middle pair's mean, floored.
    EXPECT_EQ(c[0].layout.attachments[0].at, (GridXY{2, at})) << count;
    EXPECT_EQ(c[0].layout.attachments[0].direction, PinSide::right);
    EXPECT_EQ(c[0].layout.stubs, (std::vector<GridBox>{B(-0.3, -0.3, 0.3, count - 1 + 0.3)}));
    std::set<std::size_t> served;
    for (int k = 1; k < count; ++k) served.insert(std::size_t(k));
    EXPECT_EQ(plan.served, served);
    for (int k = 0; k < count; ++k) EXPECT_EQ(st.layout.label_pins.at({u, std::size_t(k)}), 2u);
  }
}

TEST(HubPlan, LabelsAndWiredPins) {
  Board b;
  const auto out = b.net("OUT", NetKind::signal, NetDrawing::label);
  const auto loc = b.net("LOC", NetKind::signal, NetDrawing::label);
  const auto sda = b.sig("SDA");
  const auto scl = b.sig("SCL");
  const auto inner = b.sig("INNER");
  const auto u = b.part("U1", SymbolClass::generic,
                        {{"A", out, PinSide::right}, {"B", loc, PinSide::left},
                         {"SDA", sda, PinSide::bottom}, {"SCL", scl, PinSide::bottom},
                         {"C", inner, PinSide::top}, {"D", std::nullopt, PinSide::top}});
  const auto x = b.part("X", SymbolClass::generic,
                        {{"A", out, PinSide::left}, {"SDA", sda, PinSide::left}, {"SCL", scl, PinSide::left}});
  b.part("Y", SymbolClass::generic, {{"C", inner, PinSide::left}});
  b.m.parts[u].pin_nc[5] = true;
  // A body with every pin end outside it, the bus pins 2 apart, as drawn.
  b.m.parts[u].symbol.min = {-2, -2};
  b.m.parts[u].symbol.max = {2, 2};
  for (const auto& [k, x] : {std::pair{2, -1}, std::pair{3, 1}, std::pair{4, -1}, std::pair{5, 1}})
    b.m.parts[u].symbol.pins[std::size_t(k)].x = x;
  for (InstancePin& pin : b.m.parts[u].symbol.pins) pin.number_visible = pin.name_visible = false;
  b.m.nets[scl].label = "SCL_LONGER";
  b.m.interfaces.push_back({"I2C", {sda, scl}, u});
  b.finish();
  b.m.part_group[x] = 1;  // OUT, SDA and SCL leave the group
  b.m.groups.push_back({});
  PlacementState st = new_placement_state(b.m, 0, false);
  const HubPlan plan = plan_hub_banks(st, u, {});
  const auto right = only(plan, PinSide::right);
  EXPECT_EQ(right[0].layout.attachments[0].form, LabelForm::flag);
  const auto left = only(plan, PinSide::left);
  EXPECT_EQ(left[0].layout.attachments[0].form, LabelForm::text);
  // The inner wired pin is wired later: nothing to plan.
  EXPECT_TRUE(plan.groups[2].entries.empty());
  EXPECT_EQ(st.layout.no_connect_pins, (std::vector<PinRef>{PinRef{u, 5}}));
  // Both I2C flags share one label group sized by the longer name.
  const BankGroup& bottom = plan.groups[3];
  ASSERT_EQ(bottom.entries.size(), 2u);
  ASSERT_EQ(st.layout.label_groups.size(), 1u);
  EXPECT_EQ(st.layout.label_groups[0].interface, "I2C");
  EXPECT_EQ(st.layout.label_groups[0].length, text_width("SCL_LONGER", 1.27));
  for (const BankEntry& e : bottom.entries) {
    EXPECT_EQ(e.chain, std::optional<std::uint64_t>(0));
    ASSERT_EQ(e.candidates.size(), 6u);
    EXPECT_EQ(e.candidates[5].cost, 4.5);
    const PlacedLabel& l = e.candidates[0].layout.attachments[0];
    EXPECT_EQ(l.group, std::optional<std::size_t>(0));
    EXPECT_EQ(l.id, 0u);  // a flag out of the frame, no number
    const GridBox want = grow_box(label_box(b.m.nets[l.net].label, LabelForm::flag, PinSide::bottom,
                                            text_width("SCL_LONGER", 1.27)),
                                  0.12);
    const GridBox box = e.candidates[0].layout.boxes[0];
    EXPECT_EQ(box.min, want.min);
    EXPECT_EQ(box.max.x, want.max.x);
    EXPECT_DOUBLE_EQ(box.max.y, want.max.y + 2.4);
  }
  // Placed on the hub: both flags in one row, members of the group.
  PlacementState placed = new_placement_state(b.m, 0, false);
  place_with_banks(placed, u, false, 0);
  ASSERT_EQ(placed.layout.label_groups.size(), 1u);
  const auto& members = placed.layout.label_groups[0].labels;
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(placed.layout.attachments[members[0]].at.y, placed.layout.attachments[members[1]].at.y);
}

}  // namespace plan_cases
