// Satellite chains on a hub pin: an empty trunk, a pull-down turned to its
// ground port, a series part continuing the trunk with the next link beyond
// its far pin, and satellites kept apart along the trunk.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "board_fixture.hpp"
#include "kv-schematic/chain.hpp"
#include "kv-schematic/symbols.hpp"

namespace {

using namespace kv_schematic;
using kv_schematic::testing::Board;

// The attached pin's point of a placed part of the piece.
GridXY pin_at(const Board& b, const BankLayout& l, std::size_t part, std::size_t pin) {
  for (const PiecePart& p : l.parts)
    if (p.part == part) {
      const auto [x, y] = pin_point(b.m.parts[part].symbol, {p.mirrored, p.turns}, pin);
      return {p.x + x, p.y + y};
    }
  ADD_FAILURE() << "part not placed";
  return {};
}

struct Hub {
  Board b;
  std::size_t n = 0, g = 0, u = 0;
  Hub() {
    n = b.sig("N");
    g = b.gnd();
    u = b.part("U1", SymbolClass::generic, {{"A", n, PinSide::right}});
  }
  // A two-pin part with both pins on one line, left and right.
  std::size_t two(const std::string& name, std::uint8_t cls, std::size_t a, std::size_t c) {
    const std::size_t p = b.two(name, cls, a, c);
    b.m.parts[p].symbol.pins[1].y = 0;
    return p;
  }
  PlacementState start() {
    PlacementState st = b.state();
    assign_membership(st);
    st.anchor_pin = AnchorPin{u, 0, false, 0};
    return st;
  }
};

BankLayout chain(PlacementState& st, std::size_t net, std::size_t u) {
  std::set<std::size_t> visited;
  return place_satellite_chain(st, net, {PinRef{u, 0}}, PinSide::right, PinSide::bottom, visited,
                               {}, 0, TextSide::split);
}

TEST(Chains, NothingHangsNothingReserved) {
  Hub h;
  PlacementState st = h.start();
  EXPECT_EQ(chain(st, h.n, h.u), BankLayout{});
}

TEST(Chains, PullDownFacesItsGroundPort) {
  Hub h;
  const auto r = h.two("R1", SymbolClass::resistor, h.n, h.g);
  PlacementState st = h.start();
  ASSERT_TRUE(st.host_of.contains(r));
  const BankLayout l = chain(st, h.n, h.u);
  ASSERT_EQ(l.parts.size(), 1u);
  const Orientation o{l.parts[0].mirrored, l.parts[0].turns};
  EXPECT_EQ(pin_side(h.b.m.parts[r].symbol, o, 0), PinSide::top);     // up to the trunk
  EXPECT_EQ(pin_side(h.b.m.parts[r].symbol, o, 1), PinSide::bottom);  // down to ground
  const GridXY attached = pin_at(h.b, l, r, 0);
  const GridXY far = pin_at(h.b, l, r, 1);
  EXPECT_GT(far.y, attached.y);
  ASSERT_EQ(l.attachments.size(), 1u);
  const PlacedLabel& port = l.attachments[0];
  EXPECT_EQ(port.form, LabelForm::ground);
  EXPECT_EQ(port.direction, PinSide::bottom);
  EXPECT_EQ(port.at.x, far.x);
  EXPECT_GE(port.at.y, far.y);
  EXPECT_EQ(port.pin, (LabelPin{r, 1}));
  // The trunk runs from the pin to the part: a stub along it.
  EXPECT_FALSE(l.stubs.empty());
}

TEST(Chains, SeriesPartContinuesTheTrunk) {
  Hub h;
  const auto n2 = h.b.sig("N2");
  const auto r1 = h.two("R1", SymbolClass::resistor, h.n, n2);
  const auto r2 = h.two("R2", SymbolClass::resistor, n2, h.g);
  PlacementState st = h.start();
  ASSERT_EQ(st.host(r2).host, r1);
  const BankLayout l = chain(st, h.n, h.u);
  ASSERT_EQ(l.parts.size(), 2u);
  const GridXY a1 = pin_at(h.b, l, r1, 0);
  const GridXY f1 = pin_at(h.b, l, r1, 1);
  EXPECT_EQ(a1.y, 0);  // in line with the trunk
  EXPECT_EQ(f1.y, 0);
  EXPECT_GT(f1.x, a1.x);
  // The next link starts 2 units beyond the series part's far pin.
  const GridXY a2 = pin_at(h.b, l, r2, 0);
  EXPECT_GE(a2.x, f1.x + 2);
}

TEST(Chains, SatellitesStandApartAlongTheTrunk) {
  Hub h;
  const auto r1 = h.two("R1", SymbolClass::resistor, h.n, h.g);
  const auto r2 = h.two("R2", SymbolClass::resistor, h.n, h.g);
  PlacementState st = h.start();
  const BankLayout l = chain(st, h.n, h.u);
  ASSERT_EQ(l.parts.size(), 2u);
  const GridXY a = pin_at(h.b, l, r1, 0);
  const GridXY c = pin_at(h.b, l, r2, 0);
  EXPECT_GE(std::abs(c.x - a.x), 2);
  EXPECT_EQ(a.y, c.y);
  // Their symbols (a port may touch its own part, never the other one).
  std::vector<GridBox> own;
  for (const PiecePart& p : l.parts)
    own.push_back(placed_symbol_box(h.b.m, p.part, {p.mirrored, p.turns}, {p.x, p.y}, p.text_side));
  EXPECT_FALSE(boxes_overlap(own[0], own[1]));
}

// R1 hangs on U1's pin A and its other pin meets U1's pin B, where R2 hangs:
// turned toward B, R1 keeps beyond where B's own chain will reach.
TEST(Chains, SatelliteTurnedToANeighbourPinClearsThatPinsChain) {
  Board b;
  const auto n = b.sig("N");
  const auto m = b.sig("M");
  const auto g = b.gnd();
  const auto u = b.part("U1", SymbolClass::generic, {{"A", n, PinSide::right}, {"B", m, PinSide::right}});
  b.part("U2", SymbolClass::generic, {{"A", n, PinSide::left}});  // the trunk goes on
  const auto r1 = b.two("R1", SymbolClass::resistor, n, m);
  const auto r2 = b.two("R2", SymbolClass::resistor, m, g);
  b.m.parts[r1].symbol.pins[1].y = 0;
  b.m.parts[r2].symbol.pins[1].y = 0;
  PlacementState st = b.state();
  assign_membership(st);
  ASSERT_EQ(st.host(r1), (HostPin{u, 0, 0}));
  ASSERT_EQ(st.host(r2).host_pin, 1u);
  const auto near_edge = [&](const BankLayout& l) {
    for (const PiecePart& p : l.parts)
      if (p.part == r1)
        return placed_symbol_box(b.m, r1, {p.mirrored, p.turns}, {p.x, p.y}, p.text_side).min.x;
    ADD_FAILURE() << "R1 not placed";
    return 0.0;
  };
  const auto lay_out = [&](PlacementState& s) {
    s.anchor_pin = AnchorPin{u, 0, false, 0};
    std::set<std::size_t> visited;
    return place_satellite_chain(s, n, {PinRef{u, 0}}, PinSide::right, PinSide::bottom, visited, {},
                                 0, TextSide::split);
  };
  // B's chain alone, as the trial lays it out.
  PlacementState t = st;
  t.trial = true;
  t.anchor_pin = AnchorPin{u, 1, false, 0};
  std::set<std::size_t> fresh;
  const BankLayout bs = place_satellite_chain(t, m, {PinRef{u, 1}}, PinSide::right, PinSide::bottom,
                                              fresh, {}, 0, TextSide::below);
  ASSERT_EQ(bs.parts.size(), 1u);
  const double reach = std::ceil(boxes_reach({&bs.boxes, &bs.stubs, &bs.wire_stubs}, PinSide::right, -1e300));

  PlacementState a = st;
  const std::int32_t ids = a.next_id;
  const BankLayout with = lay_out(a);
  EXPECT_GE(near_edge(with), reach + 1.0);
  EXPECT_LT(near_edge(with), reach + 2.0);  // the first distance beyond it
  EXPECT_FALSE(a.trial);
  EXPECT_EQ(a.anchor_pin, (AnchorPin{u, 0, false, 0}));
  // Inside a trial no minimum is kept: R1 stands nearer.
  PlacementState c = st;
  c.trial = true;
  EXPECT_LT(near_edge(lay_out(c)), reach + 1.0);
  // The trial's ids are given back: the run takes what a trial run takes.
  EXPECT_EQ(a.next_id - ids, c.next_id - st.next_id);
}

}  // namespace
