// Satellite chains on a hub pin: an empty trunk, a pull-down turned to its
// ground port, a series part continuing the trunk with the next link beyond
// its far pin, and satellites kept apart along the trunk.
#include <gtest/gtest.h>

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

}  // namespace
