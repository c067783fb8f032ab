// The wiring inside a frame: the detour rule, the taps of a net's wires, pin
// terminals and their reservations, labels on stubs, in rings and beside the
// pin, and whole frames wired from small boards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-schematic/frame.hpp"
#include "kv-schematic/framing.hpp"
#include "kv-schematic/placing.hpp"
#include "kv-schematic/wiring.hpp"
#include "board_fixture.hpp"

namespace {

using namespace kv_schematic;
using namespace kv_schematic::testing;

TEST(Wiring, DetourRule) {
  struct Row {
    std::int64_t distance, extra, bends;
    bool refused;
  };
  const Row rows[] = {
      {10, 11, 2, false}, {10, 12, 2, true}, {5, 8, 0, false},  {5, 9, 0, true},
      {20, 2, 3, false},  {20, 3, 3, true},  {20, 0, 4, false}, {20, 0, 5, true},
  };
  for (const Row& r : rows)
    EXPECT_EQ(detour_too_long(r.distance, r.extra, r.bends), r.refused)
        << r.distance << " " << r.extra << " " << r.bends;
  // Out one step, across four and back: distance 4, two extra steps, two bends.
  GridPath p{{0, 0}, {0, -1}, {1, -1}, {2, -1}, {3, -1}, {4, -1}, {4, 0}};
  EXPECT_FALSE(detour_refused(p));
  // A stair of five bends is refused even without a detour.
  GridPath stair{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}};
  EXPECT_TRUE(detour_refused(stair));
}

// A grid of 21 x 21 points around (0, 0) with no parts.
RouteGrid empty_grid(const SchematicModel& m) {
  RouteGrid g;
  g.grid = new_wire_grid({{-10, -10}, {10, 10}});
  g.model = &m;
  return g;
}

TEST(Wiring, NetExits) {
  Board b;
  b.sig("N");
  b.finish();
  RouteGrid g = empty_grid(b.m);
  // A corner with wires right and down; a T (three wires); a pin terminal.
  auto cell = [&](std::int32_t x, std::int32_t y) -> GridCell& {
    return g.grid.cells[g.grid.index(x, y)];
  };
  cell(0, 0) = {.owner = 3, .wires = side_bit(PinSide::right) | side_bit(PinSide::bottom)};
  cell(1, 0) = {
      .owner = 3,
      .wires = side_bit(PinSide::left) | side_bit(PinSide::right) | side_bit(PinSide::bottom)};
  cell(2, 0) = {.owner = 3, .wires = side_bit(PinSide::left)};
  cell(5, 5) = {.owner = 3, .terminal = true};
  cell(6, 6) = {.owner = 4};
  g.net_points[3] = {{0, 0}, {1, 0}, {0, 0}, {2, 0}, {5, 5}, {6, 6}};
  const std::vector<Terminal> want{{0, 0, PinSide::left},
                                   {2, 0, PinSide::right},
                                   {0, 0, PinSide::top},
                                   {2, 0, PinSide::bottom},
                                   {2, 0, PinSide::top}};
  EXPECT_EQ(net_exits(g, 3), want);
  EXPECT_TRUE(net_exits(g, 9).empty());
}

TEST(Wiring, PinTerminalsAndReservations) {
  Board b;
  const std::size_t n = b.sig("N");
  const std::size_t r = b.two("R1", SymbolClass::resistor, n, n);
  b.finish();
  RouteGrid g = empty_grid(b.m);
  g.placements[r] = at(0, 0);
  // Pin 1 at (-3, 0) faces left; its neighbours reserved for 5 pass to 7.
  auto cell = [&](std::int32_t x, std::int32_t y) -> GridCell& {
    return g.grid.cells[g.grid.index(x, y)];
  };
  cell(-3, 0).owner = 5;
  cell(-4, 0).reserved = 5;
  cell(-3, 1).reserved = 5;
  cell(-2, 0).reserved = 6;
  mark_pin_terminal(g, r, 0, {-3, 0}, 7);
  EXPECT_EQ(cell(-3, 0).owner, 7);
  EXPECT_TRUE(cell(-3, 0).terminal);
  EXPECT_EQ(cell(-3, 0).outward, side_bit(PinSide::left));
  EXPECT_EQ(cell(-3, 0).entry, 15 & ~side_bit(PinSide::right));
  EXPECT_EQ(cell(-4, 0).reserved, 7);
  EXPECT_EQ(cell(-3, 1).reserved, 7);
  EXPECT_EQ(cell(-2, 0).reserved, 6);
  // A symbol that gives its body is entered only along the pin.
  b.m.parts[r].symbol.has_body = true;
  mark_pin_terminal(g, r, 1, {3, 1}, 7);
  EXPECT_EQ(cell(3, 1).entry, side_bit(PinSide::right));
  // A terminal the net holds with no wire yet; one a wire leaves is not.
  EXPECT_EQ(pin_terminals(g, {{r, 0}, {r, 1}}, 7),
            (std::vector<Terminal>{{-3, 0, PinSide::left}, {3, 1, PinSide::right}}));
  cell(3, 1).wires = side_bit(PinSide::right);
  EXPECT_EQ(pin_terminals(g, {{r, 0}, {r, 1}}, 7), (std::vector<Terminal>{{-3, 0, PinSide::left}}));
  EXPECT_TRUE(pin_terminals(g, {{r, 0}}, 8).empty());
}

TEST(Wiring, StubsAndFacings) {
  EXPECT_EQ(stub_points({1, 1}, PinSide::left, 0, 2),
            (std::vector<GridXY>{{1, 1}, {0, 1}, {-1, 1}}));
  EXPECT_TRUE(stub_points({1, 1}, PinSide::left, 3, 2).empty());
  struct Row {
    LabelForm kind;
    PinSide stub, facing;
  };
  const Row rows[] = {
      {LabelForm::power, PinSide::right, PinSide::top},
      {LabelForm::power, PinSide::bottom, PinSide::bottom},
      {LabelForm::ground, PinSide::left, PinSide::bottom},
      {LabelForm::ground, PinSide::top, PinSide::top},
      {LabelForm::flag, PinSide::left, PinSide::left},
      {LabelForm::text, PinSide::bottom, PinSide::bottom},
  };
  for (const Row& r : rows) EXPECT_EQ(stub_facing(r.kind, r.stub), r.facing);
  // Ring label points around the first terminal, top row first.
  EXPECT_EQ(diamond_ring({10, 10}, 2), (std::vector<GridXY>{{10, 8},
                                                           {9, 9},
                                                           {11, 9},
                                                           {8, 10},
                                                           {12, 10},
                                                           {9, 11},
                                                           {11, 11},
                                                           {10, 12}}));
}

TEST(Wiring, LabelOnAStubAndItsFallbacks) {
  Board b;
  const std::size_t n = b.sig("SDA");
  const std::size_t other = b.sig("SCL");
  b.finish();
  // A local label from a terminal facing right stands two steps out.
  {
    RouteGrid g = empty_grid(b.m);
    g.grid.cells[g.grid.index(0, 0)].owner = 2;
    g.grid.cells[g.grid.index(0, 0)].terminal = true;
    ASSERT_TRUE(place_net_label(g, n, LabelForm::text, 0, 2, {{0, 0, PinSide::right}}, std::nullopt,
                                false));
    ASSERT_EQ(g.labels.size(), 1u);
    EXPECT_EQ(g.labels[0].at, (GridXY{2, 0}));
    EXPECT_EQ(g.labels[0].direction, PinSide::right);
    ASSERT_EQ(g.wires.size(), 1u);
    EXPECT_EQ(g.wires[0].points, (std::vector<GridXY>{{0, 0}, {2, 0}}));
    EXPECT_TRUE(g.notes.empty());
  }
  // Without terminals nothing is placed, even with fallbacks.
  {
    RouteGrid g = empty_grid(b.m);
    EXPECT_FALSE(place_net_label(g, n, LabelForm::text, 0, 2, {}, std::nullopt, false));
    EXPECT_TRUE(g.labels.empty());
  }
  // Every point around held by another net: no stub fits; with no fallback
  // the grid is unchanged, otherwise the label stands on the terminal with
  // the note.
  {
    RouteGrid g = empty_grid(b.m);
    for (GridCell& c : g.grid.cells) c.owner = 9;
    g.grid.cells[g.grid.index(0, 0)].owner = 2;
    const RouteGrid before = g;
    EXPECT_FALSE(
        place_net_label(g, n, LabelForm::flag, 0, 2, {{0, 0, PinSide::right}}, std::nullopt, true));
    EXPECT_EQ(g.labels, before.labels);
    EXPECT_EQ(g.wires, before.wires);
    EXPECT_EQ(g.grid.cells, before.grid.cells);
    ASSERT_TRUE(place_net_label(g, n, LabelForm::flag, 0, 2, {{0, 0, PinSide::right}}, std::nullopt,
                                false));
    ASSERT_EQ(g.labels.size(), 1u);
    EXPECT_EQ(g.labels[0].at, (GridXY{0, 0}));
    EXPECT_TRUE(g.wires.empty());
    ASSERT_EQ(g.notes.size(), 1u);
    EXPECT_EQ(g.notes[0].text,
              "A label for `SDA` overlaps something: there was no free room beside it.");
    EXPECT_EQ(g.notes[0].items, (std::vector<std::string>{"SDA"}));
  }
  // The first point free but the second another net's: one step out on a wire.
  {
    RouteGrid g = empty_grid(b.m);
    for (GridCell& c : g.grid.cells) c.owner = 9;
    g.grid.cells[g.grid.index(0, 0)].owner = 2;
    g.grid.cells[g.grid.index(1, 0)].owner = -1;
    ASSERT_TRUE(place_net_label(g, other, LabelForm::flag, 0, 2, {{0, 0, PinSide::right}},
                                std::nullopt, false));
    EXPECT_EQ(g.labels[0].at, (GridXY{1, 0}));
    ASSERT_EQ(g.wires.size(), 1u);
    EXPECT_EQ(g.wires[0].points, (std::vector<GridXY>{{0, 0}, {1, 0}}));
  }
}

TEST(Wiring, LabelKindsAndSpans) {
  std::vector<PlacedLabel> labels(3);
  labels[0].net = 1;
  labels[0].id = 0;
  labels[0].form = LabelForm::flag;
  labels[1].net = 1;
  labels[1].id = 2;
  labels[2].net = 1;
  labels[2].id = 0;
  labels[2].form = LabelForm::power;
  EXPECT_EQ(label_kinds_of(labels, 1, 0),
            (std::vector<LabelForm>{LabelForm::flag, LabelForm::power}));
  EXPECT_TRUE(label_kinds_of(labels, 2, 0).empty());
}

// Two resistors in a row on one net: R1's right pin (at (3, 1)) to R2's left.
struct WiringPair {
  Board b;
  std::size_t n = 0, r1 = 0, r2 = 0;
  WiringPair() {
    n = b.sig("N1");
    r1 = b.two("R1", SymbolClass::resistor, std::nullopt, n);
    r2 = b.two("R2", SymbolClass::resistor, n, std::nullopt);
    b.finish();
  }
  Placements placed(std::int32_t gap) const {
    Placements p;
    p[r1] = at(0, 0);
    p[r2] = at(6 + gap, 1);
    return p;
  }
};

TEST(Wiring, TwoPinsJoinedByOneTaggedWire) {
  WiringPair f;
  const FrameWiring w =
      wire_frame(f.b.m, 0, GroupLayout{}, f.placed(4), {}, {{-4, -2}, {14, 2}}, {});
  ASSERT_EQ(w.grid.wires.size(), 1u);
  EXPECT_EQ(w.grid.wires[0].net, f.n);
  const auto& pts = w.grid.wires[0].points;
  EXPECT_EQ(pts, (std::vector<GridXY>{{7, 1}, {3, 1}}));
  ASSERT_TRUE(w.grid.wire_tags[0]);
  EXPECT_EQ(*w.grid.wire_tags[0], (WireTag{f.n, 0, 7, 1}));
  // The net lies in the frame and is wired: no label.
  EXPECT_TRUE(w.grid.labels.empty());
  EXPECT_TRUE(w.junctions.empty());
  // A second run is equal.
  const FrameWiring again =
      wire_frame(f.b.m, 0, GroupLayout{}, f.placed(4), {}, {{-4, -2}, {14, 2}}, {});
  EXPECT_EQ(again.grid.wires, w.grid.wires);
  EXPECT_EQ(again.grid.labels, w.grid.labels);
}

TEST(Wiring, UnwiredTerminalEndsWithLabels) {
  WiringPair f;
  const FrameWiring w =
      wire_frame(f.b.m, 0, GroupLayout{}, f.placed(4), {}, {{-4, -2}, {14, 2}}, {{f.n, 0, 7, 1}});
  // The lone pin gets its own label and the group one more; no tree wire.
  for (std::size_t i = 0; i < w.grid.wires.size(); ++i) EXPECT_FALSE(w.grid.wire_tags[i]);
  EXPECT_EQ(w.grid.labels.size(), 2u);
  for (const PlacedLabel& l : w.grid.labels) {
    EXPECT_EQ(l.net, f.n);
    EXPECT_EQ(l.form, LabelForm::text);
  }
}

TEST(Wiring, PinsOnOnePointNeedNoWire) {
  WiringPair f;
  const FrameWiring w =
      wire_frame(f.b.m, 0, GroupLayout{}, f.placed(0), {}, {{-4, -2}, {10, 2}}, {});
  EXPECT_TRUE(w.grid.wires.empty());
  EXPECT_TRUE(w.grid.labels.empty());
}

TEST(Wiring, LonePinJoinsANearbyLabelOfItsPiece) {
  // Two lone pins of a net that leaves the frame, the tree starting at a
  // chip's pin: the second joins the first's label when it stands within 8
  // units, else gets its own; the group gets one more for its tree.
  for (const auto& [gap, labels] : {std::pair{8, 2u}, std::pair{9, 3u}}) {
    Board b;
    const std::size_t n = b.sig("OUT");
    const std::size_t u = b.part("U1", SymbolClass::generic, {{"A", n, PinSide::left}});
    const std::size_t r1 = b.two("R1", SymbolClass::resistor, std::nullopt, n);
    const std::size_t r2 = b.two("R2", SymbolClass::resistor, std::nullopt, n);
    const std::size_t r3 = b.two("R3", SymbolClass::resistor, std::nullopt, n);
    b.finish();
    b.m.groups.push_back({});
    b.m.part_group[r3] = 1;
    b.m.groups[0].parts = {u, r1, r2};
    Placements p;
    p[u] = at(-4, 40);
    p[r1] = at(0, 0);
    p[r2] = at(0, gap);
    const FrameWiring w = wire_frame(b.m, 0, GroupLayout{}, p, {}, {{-12, -2}, {6, 44}},
                                     {{n, 0, 3, 1}, {n, 0, 3, gap + 1}});
    std::size_t flags = 0;
    for (const PlacedLabel& l : w.grid.labels) flags += l.form == LabelForm::flag;
    EXPECT_EQ(flags, labels + 0u) << gap;
    // The joined pin hangs on a wire without a tag.
    if (labels == 2u) {
      bool joined = false;
      for (std::size_t i = 0; i < w.grid.wires.size(); ++i)
        joined = joined ||
                 (!w.grid.wire_tags[i] && w.grid.wires[i].points.front() == GridXY{3, gap + 1});
      EXPECT_TRUE(joined);
    }
  }
}

TEST(Wiring, PortsOfSupplyNets) {
  Board b;
  const std::size_t vw = b.net("VW", NetKind::power, NetDrawing::wire);
  const std::size_t gw = b.net("GW", NetKind::ground, NetDrawing::wire);
  const std::size_t vp = b.pwr("VP");
  const std::size_t r1 = b.two("R1", SymbolClass::resistor, gw, vw);
  const std::size_t r2 = b.two("R2", SymbolClass::resistor, vw, gw);
  const std::size_t r3 = b.two("R3", SymbolClass::resistor, vp, std::nullopt);
  const std::size_t r4 = b.two("R4", SymbolClass::resistor, vp, std::nullopt);
  const std::size_t vl = b.net("VL", NetKind::power, NetDrawing::label);
  const std::size_t r5 = b.two("R5", SymbolClass::resistor, vl, std::nullopt);
  b.finish();
  Placements p;
  p[r1] = at(0, 0);
  p[r2] = at(10, 0);
  p[r3] = at(0, 20);
  p[r4] = at(10, 20);
  p[r5] = at(20, 20);
  GroupLayout layout;
  // R3's and R5's pins have pieces of their own: wired, whatever the net's
  // drawing, and no port for a supply net not drawn as wires.
  layout.label_pins[{r3, 0}] = 1;
  layout.label_pins[{r5, 0}] = 1;
  const FrameWiring w = wire_frame(b.m, 0, layout, p, {}, {{-4, -4}, {24, 24}}, {});
  for (const PlacedLabel& l : w.grid.labels) EXPECT_NE(l.net, vl);
  std::size_t vw_ports = 0, gw_ports = 0, vp_ports = 0;
  for (const PlacedLabel& l : w.grid.labels) {
    if (l.net == vw) vw_ports += l.form == LabelForm::power;
    if (l.net == gw) gw_ports += l.form == LabelForm::ground;
    if (l.net == vp) vp_ports += l.form == LabelForm::power;
    EXPECT_LT(l.form, LabelForm::flag);
  }
  // One port per wired group of a supply net drawn as wires; a net drawn
  // with ports gets one for its label-drawn pin (R4) and none for the piece.
  EXPECT_EQ(vw_ports, 1u);
  EXPECT_EQ(gw_ports, 1u);
  EXPECT_EQ(vp_ports, 1u);
  for (const PlacedLabel& l : w.grid.labels)
    if (l.net == vp) {
      EXPECT_EQ(l.pin, (LabelPin{r4, 0}));
    }
  // Junctions come sorted and once each.
  for (std::size_t i = 1; i < w.junctions.size(); ++i)
    EXPECT_NE(w.junctions[i], w.junctions[i - 1]);
}

TEST(Wiring, PlacingRetriesWithoutTheWireThatDoublesBack) {
  // Two pins facing right one above the other, on two parts whose pins are
  // entered only along their outward side: the only wire between them runs
  // out, up and back. Placing the frame leaves that terminal unwired on the
  // next try, and the net gets labels instead.
  Board b;
  const std::size_t n = b.sig("N");
  const std::size_t r1 = b.two("R1", SymbolClass::resistor, std::nullopt, n);
  const std::size_t r2 = b.two("R2", SymbolClass::resistor, std::nullopt, n);
  b.m.parts[r1].symbol.has_body = true;
  b.m.parts[r2].symbol.has_body = true;
  b.finish();
  GroupLayout layout;
  layout.positions[r1] = at(0, 0);
  layout.positions[r2] = at(0, 4);
  Placements p;
  p[r1] = at(0, 0);
  p[r2] = at(0, 4);
  const FrameWiring once = wire_frame(b.m, 0, layout, p, {}, {{-4, -2}, {4, 6}}, {});
  ASSERT_EQ(once.grid.wires.size(), 1u);
  EXPECT_EQ(doubled_back_terminals(once.grid.wires, once.grid.wire_tags, b.m.parts, p).size(), 1u);

  const FramedGroup framed = frame_group(b.m, 0, layout);
  const PlacedFrame placed = place_frame(b.m, 0, framed, {0, 0}, 0, {{-50, -50}, {50, 50}});
  EXPECT_TRUE(doubled_back_terminals(placed.wires,
                                     std::vector<std::optional<WireTag>>(placed.wires.size()),
                                     b.m.parts, placed.placements)
                  .empty());
  const PinPoints pins = pin_points_map(b.m.parts, placed.placements);
  for (std::size_t i = 0; i < placed.wires.size(); ++i)
    EXPECT_FALSE(doubles_back(i, placed.wires, pins));
  std::size_t labels = 0;
  for (const PlacedLabel& l : placed.labels) labels += l.net == n;
  EXPECT_GE(labels, 1u);
  // Whatever the wiring drew lies inside the frame.
  for (const FrameWire& w : placed.wires)
    for (const GridXY& q : w.points) {
      EXPECT_GE(q.x, placed.rect.min.x);
      EXPECT_LE(q.x, placed.rect.max.x);
      EXPECT_GE(q.y, placed.rect.min.y);
      EXPECT_LE(q.y, placed.rect.max.y);
    }
}

TEST(Wiring, GridOfAFrameWithoutParts) {
  Board b;
  const std::size_t n = b.sig("SDA");
  b.finish();
  PlacedLabel l;
  l.net = n;
  l.at = {2, 3};
  l.direction = PinSide::right;
  l.form = LabelForm::flag;
  const FrameGrid fg = build_frame_grid(b.m, 0, {}, {}, {}, {l}, {{0, 0}, {10, 6}}, {});
  const WireGrid& g = fg.grid.grid;
  EXPECT_EQ((GridXY{g.origin_x, g.origin_y}), (GridXY{-8, -8}));
  EXPECT_EQ(g.width, 27);
  EXPECT_EQ(g.height, 23);
  ASSERT_EQ(fg.groups.size(), 1u);
  EXPECT_EQ(fg.ids.at({n, 0}), 0);
  const GridCell& c = g.cells[g.index(2, 3)];
  EXPECT_TRUE(c.terminal);
  EXPECT_FALSE(c.blocked);
  EXPECT_EQ(c.owner, 0);
  EXPECT_EQ(c.entry, 15 & ~side_bit(PinSide::right));
  EXPECT_EQ(c.outward, side_bit(PinSide::left));
  // The point behind the label is reserved for it; the outline is blocked.
  EXPECT_EQ(g.cells[g.index(1, 3)].reserved, 0);
  EXPECT_TRUE(g.cells[g.index(4, 3)].blocked);
  EXPECT_EQ(fg.grid.label_outlines.size(), 1u);
}

TEST(Wiring, PinTerminalsOnTheGrid) {
  // R1's right pin and R2's left pin face each other two units apart: the
  // point between them goes to R1's net, met first. A no-connect pin and a
  // pin without a net are blocked; a net drawn with labels has its pin
  // listed for a label of its own.
  Board b;
  const std::size_t a = b.sig("A");
  const std::size_t c = b.sig("C");
  const std::size_t lab = b.net("L", NetKind::signal, NetDrawing::label);
  const std::size_t r1 = b.two("R1", SymbolClass::resistor, lab, a);
  const std::size_t r2 = b.two("R2", SymbolClass::resistor, c, std::nullopt);
  b.m.parts[r2].pin_nc[1] = true;
  b.finish();
  Placements p;
  p[r1] = at(0, 0);
  p[r2] = at(8, 1);  // its left pin at (5, 1), R1's right pin at (3, 1)
  const FrameGrid fg = build_frame_grid(b.m, 0, {}, {}, p, {}, {{-4, -2}, {12, 4}}, {});
  const WireGrid& g = fg.grid.grid;
  auto cell = [&](std::int32_t x, std::int32_t y) { return g.cells[g.index(x, y)]; };
  const std::int32_t ida = fg.ids.at({a, 0}), idc = fg.ids.at({c, 0});
  EXPECT_EQ(cell(3, 1).owner, ida);
  EXPECT_EQ(cell(5, 1).owner, idc);
  EXPECT_EQ(cell(4, 1).reserved, ida);
  EXPECT_TRUE(cell(11, 2).blocked);  // R2's no-connect pin
  EXPECT_EQ(fg.no_connect, (std::vector<PinRef>{{r2, 1}}));
  EXPECT_TRUE(cell(-3, 0).blocked);  // drawn with labels, no piece
  EXPECT_EQ(fg.label_drawn, (std::vector<PinRef>{{r1, 0}}));
  EXPECT_FALSE(fg.groups.count({lab, 0}));
}

TEST(Wiring, StubsKeepOutOfOtherPinsFronts) {
  // R1's left pin (another net, no wire yet) at (-3, 0) facing left keeps
  // (-4, 0) and (-5, 0) free: a stub up from (-5, 2) would end there, so the
  // label goes to the next terminal.
  Board b;
  const std::size_t n = b.sig("N");
  const std::size_t other = b.sig("O");
  const std::size_t r1 = b.two("R1", SymbolClass::resistor, other, std::nullopt);
  b.finish();
  RouteGrid g = empty_grid(b.m);
  g.placements[r1] = at(0, 0);
  for (GridXY t : {GridXY{-5, 2}, GridXY{5, 5}}) {
    GridCell& c = g.grid.cells[g.grid.index(t.x, t.y)];
    c.owner = 2;
    c.terminal = true;
  }
  ASSERT_TRUE(place_net_label(g, n, LabelForm::text, 0, 2,
                              {{-5, 2, PinSide::top}, {5, 5, PinSide::right}}, std::nullopt,
                              false));
  EXPECT_EQ(g.labels.back().at, (GridXY{7, 5}));
}

TEST(Wiring, ANetTheDesignNamesTakesAnyPath) {
  // A wall between two pins of a net: the way round leaves the search
  // window. A net the design names is searched again without the window and
  // takes the long way; any other net ends with labels.
  for (bool named : {true, false}) {
    Board b;
    const std::size_t n = b.sig("N");
    const std::size_t r1 = b.two("R1", SymbolClass::resistor, std::nullopt, n);
    const std::size_t r2 = b.two("R2", SymbolClass::resistor, n, std::nullopt);
    const std::size_t wall = b.part("W", SymbolClass::generic, {});
    b.m.parts[wall].symbol.min = {-1, -30};
    b.m.parts[wall].symbol.max = {1, 30};
    b.m.nets[n].draw_chosen = named;
    b.finish();
    Placements p;
    p[r1] = at(0, 0);
    p[r2] = at(12, 0);  // its left pin at (9, 1), R1's right pin at (3, 1)
    p[wall] = at(6, 0);
    const FrameWiring w = wire_frame(b.m, 0, GroupLayout{}, p, {}, {{-4, -34}, {16, 34}}, {});
    std::size_t tagged = 0;
    for (std::size_t i = 0; i < w.grid.wires.size(); ++i) tagged += w.grid.wire_tags[i].has_value();
    EXPECT_EQ(tagged, named ? 1u : 0u) << named;
    EXPECT_EQ(w.grid.labels.empty(), named) << named;
  }
}

}  // namespace
