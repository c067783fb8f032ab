// Shifting a finished frame, the square rings of the free-room search with
// their box tests, and wires that double back.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "kv-schematic/placing.hpp"

namespace {

using namespace kv_schematic;

TEST(TranslateFrame, MovesPositionsOnly) {
  PlacedFrame f;
  f.group = 3;
  f.sheet = 1;
  f.origin = {10, 20};
  f.rect = {{10, 20}, {40, 50}};
  SymbolPlacement sp;
  sp.x = 12;
  sp.y = 25;
  sp.mirrored = true;
  sp.turns = 3;
  f.placements[4] = sp;
  PlacedLabel l;
  l.at = {1, 2};
  l.pin = LabelPin{4, 0};
  l.direction = PinSide::left;
  f.labels = {l};
  f.wires = {{7, {{0, 0}, {3, 0}, {3, 4}}}};
  f.junctions = {{7, 3, 0}};
  f.brackets = {{"I2C", {0}, 5.5}};

  EXPECT_EQ(translate_frame(f, 0, 0), f);
  const PlacedFrame m = translate_frame(f, -5, 7);
  EXPECT_EQ(m.origin, (GridXY{5, 27}));
  EXPECT_EQ(m.rect, (GridBox{{5, 27}, {35, 57}}));
  EXPECT_EQ(m.placements.at(4).x, 7);
  EXPECT_EQ(m.placements.at(4).y, 32);
  EXPECT_TRUE(m.placements.at(4).mirrored);
  EXPECT_EQ(m.placements.at(4).turns, 3);
  EXPECT_EQ(m.labels[0].at, (GridXY{-4, 9}));
  EXPECT_EQ(m.labels[0].pin, l.pin);
  EXPECT_EQ(m.wires[0].points, (std::vector<GridXY>{{-5, 7}, {-2, 7}, {-2, 11}}));
  EXPECT_EQ(m.junctions[0], (FrameJunction{7, -2, 7}));
  EXPECT_EQ(m.brackets, f.brackets);
  EXPECT_EQ(m.group, 3u);
  EXPECT_EQ(m.sheet, 1u);
}

TEST(FreeRoom, RingOrder) {
  EXPECT_EQ(ring_offsets(1), (std::vector<GridXY>{
                                 {0, -1}, {-1, 0}, {1, 0}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}}));
  EXPECT_EQ(ring_offsets(2),
            (std::vector<GridXY>{{0, -2}, {-2, 0}, {2, 0}, {0, 2}, {-1, -2}, {1, -2}, {-2, -1}, {2, -1},
                                 {-2, 1}, {2, 1}, {-1, 2}, {1, 2}, {-2, -2}, {2, -2}, {-2, 2}, {2, 2}}));
  for (std::int32_t r : {3, 7, 40, 60}) {
    const auto ring = ring_offsets(r);
    EXPECT_EQ(ring.size(), std::size_t(8 * r));
    for (const GridXY& d : ring) EXPECT_EQ(std::max(std::abs(d.x), std::abs(d.y)), r);
  }
}

TEST(FreeRoom, BoxTests) {
  const GridBox a{{0, 0}, {2, 2}};
  EXPECT_FALSE(outlines_overlap(a, {{2, 0}, {4, 2}}));            // shared edge
  EXPECT_FALSE(outlines_overlap(a, {{2 - 1e-7, 0}, {4, 2}}));     // 1e-7 deep
  EXPECT_TRUE(outlines_overlap(a, {{2 - 0.01, 0}, {4, 2}}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(outlines_overlap(a, {{nan, 0}, {4, 2}}));
  const GridBox room{{0, 0}, {10, 10}};
  EXPECT_TRUE(outline_inside({{0, 0}, {10, 10}}, room));
  EXPECT_TRUE(outline_inside({{-1e-7, 0}, {10 + 1e-7, 10}}, room));
  EXPECT_FALSE(outline_inside({{-0.01, 0}, {10, 10}}, room));
}

TEST(FreeRoom, RingSearches) {
  const std::vector<GridBox> part{{{-1, -1}, {1, 1}}};
  // No obstacles: the loose and wide forms take the first offset, up.
  EXPECT_EQ(first_free_in_rings({5, 5}, part, {}, std::nullopt, 40), (GridXY{5, 4}));
  // The strict form still needs the room: (5, 1) would stick out above.
  const GridBox room{{0, 1}, {20, 20}};
  EXPECT_EQ(first_free_in_rings({5, 2}, part, {}, room, 40), (GridXY{4, 2}));
  // An obstacle over the start: up at radius 4 the part only touches it.
  const std::vector<GridBox> block{{{2, 2}, {8, 8}}};
  EXPECT_EQ(first_free_in_rings({5, 5}, part, block, std::nullopt, 40), (GridXY{5, 1}));
  EXPECT_EQ(first_free_in_rings({5, 5}, part, block, std::nullopt, 3), std::nullopt);
  const std::vector<GridBox> small{{{3.5, 3.5}, {6.5, 6.5}}};
  EXPECT_EQ(first_free_in_rings({5, 5}, part, small, std::nullopt, 40), (GridXY{5, 2}));
  // Nothing free within the last radius.
  const std::vector<GridBox> wide{{{-50, -50}, {50, 50}}};
  EXPECT_EQ(first_free_in_rings({0, 0}, part, wide, std::nullopt, 40), std::nullopt);
  EXPECT_EQ(first_free_in_rings({0, 0}, part, wide, std::nullopt, 60), (GridXY{0, -51}));
}

TEST(DoubledBack, Rows) {
  // Pins: part 0 at (0, 0) and (0, 3), both facing right; part 2 at (5, 0)
  // facing left; parts 1 and 3 at (10, 10) and (10, 13), both facing right.
  PinPoints pins;
  pins[{0, 0}] = {0, PinSide::right};
  pins[{0, 3}] = {0, PinSide::right};
  pins[{5, 0}] = {2, PinSide::left};
  pins[{10, 10}] = {1, PinSide::right};
  pins[{10, 13}] = {3, PinSide::right};
  struct Row {
    std::vector<GridXY> points;
    bool doubles;
  };
  const Row rows[] = {
      {{{0, 0}, {5, 0}}, false},                         // right pin to a left pin, straight
      {{{0, 0}, {2, 0}, {2, 3}, {0, 3}}, false},         // same part, same side, four corners
      {{{10, 10}, {12, 10}, {12, 13}, {10, 13}}, true},  // the same shape, two parts
      {{{0, 0}, {0, 3}}, false},                         // only pin directions around the run
      {{{20, 0}, {18, 0}, {18, 2}, {20, 2}}, true},      // no pins: left, down, right
      {{{20, 0}, {22, 0}, {22, 0}, {23, 0}}, false},     // a zero step inside one run
      {{{7, 7}}, false},
  };
  for (const Row& r : rows) {
    const std::vector<FrameWire> wires{{0, r.points}};
    EXPECT_EQ(doubles_back(0, wires, pins), r.doubles) << r.points.size();
  }
  // The far end on another wire is no pin end: still doubled back.
  const std::vector<FrameWire> two{{0, {{10, 10}, {12, 10}, {12, 13}, {10, 13}}},
                                   {0, {{10, 12}, {10, 14}}}};
  EXPECT_TRUE(doubles_back(0, two, pins));
  // A U between a pin facing right and a pin facing right on the same part,
  // but with five corners: no exception.
  const std::vector<FrameWire> five{{0, {{0, 0}, {2, 0}, {2, 1}, {2, 3}, {0, 3}}}};
  EXPECT_TRUE(doubles_back(0, five, pins));
}

TEST(DoubledBack, TerminalsOfTaggedWires) {
  std::vector<FrameWire> wires{{1, {{20, 0}, {18, 0}, {18, 2}, {20, 2}}},
                               {2, {{30, 0}, {28, 0}, {28, 2}, {30, 2}}},
                               {3, {{40, 0}}},
                               {4, {{50, 0}, {48, 0}, {48, 2}, {50, 2}}}};
  std::vector<std::optional<WireTag>> tags{WireTag{1, 0, 20, 0}, std::nullopt, WireTag{3, 0, 40, 0}};
  const auto t = doubled_back_terminals(wires, tags, {}, {});
  ASSERT_EQ(t.size(), 1u);  // the untagged, the one-point and the tagless last wire skipped
  EXPECT_EQ(t[0], (WireTag{1, 0, 20, 0}));
}

}  // namespace
