// Framing a laid-out group: the content offset, the frame rectangle and its
// heading, the design's positions of whole frames and of single parts, and the
// terminals where a net asked for as a wire leaves the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-schematic/frame.hpp"
#include "kv-schematic/framing.hpp"
#include "board_fixture.hpp"

namespace {

using namespace kv_schematic;
using namespace kv_schematic::testing;

GroupLayout boxes_only(std::vector<GridBox> boxes) {
  GroupLayout l;
  l.boxes = std::move(boxes);
  return l;
}

TEST(FrameGroup, OffsetAndRectangle) {
  Board b;
  b.two("R1", SymbolClass::resistor, std::nullopt, std::nullopt);
  const SchematicModel& m = b.finish();

  // Nothing drawn: the content is 0, 0 to 4, 4 at (2, 5) in a frame 8 by 11.
  const FramedGroup empty = frame_group(m, 0, GroupLayout{});
  EXPECT_EQ(empty.content_offset, (GridXY{2, 5}));
  EXPECT_EQ(empty.rect, (GridBox{{0, 0}, {8, 11}}));
  EXPECT_EQ(empty.placement_kind, PlacementKind::no_box);
  EXPECT_FALSE(empty.positioned);

  // Content from 10.4, 7.2 to 30.1, 20.9 moves by (-8, -2).
  const FramedGroup f = frame_group(m, 0, boxes_only({{{10.4, 7.2}, {20, 10}}, {{15, 9}, {30.1, 20.9}}}));
  EXPECT_EQ(f.content_offset, (GridXY{-8, -2}));
  EXPECT_EQ(f.rect, (GridBox{{0, 0}, {25, 21}}));

  // A NaN coordinate is passed over.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const FramedGroup g =
      frame_group(m, 0, boxes_only({{{10.4, 7.2}, {30.1, 20.9}}, {{nan, nan}, {nan, nan}}}));
  EXPECT_EQ(g.rect, f.rect);

  // Content left of and above the origin: the frame still holds the origin.
  const FramedGroup neg = frame_group(m, 0, boxes_only({{{-10.5, -3}, {-4, 2}}}));
  EXPECT_EQ(neg.content_offset, (GridXY{13, 8}));
  EXPECT_EQ(neg.rect, (GridBox{{0, 0}, {11, 12}}));
}

TEST(FrameGroup, HeadingWidensOnlyTheRight) {
  Board b;
  b.two("R1", SymbolClass::resistor, std::nullopt, std::nullopt);
  b.m.groups.push_back({});
  b.m.groups[0].title = "A rather long frame title for a small group";
  b.m.groups[0].subtitle = "with a subtitle";
  const SchematicModel& m = b.finish();
  const FramedGroup f = frame_group(m, 0, boxes_only({{{10.4, 7.2}, {30.1, 20.9}}}));
  const double w = frame_title_width(m.groups[0]);
  ASSERT_GT(w, 25);
  EXPECT_EQ(f.rect, (GridBox{{0, 0}, {std::ceil(w), 21}}));
}

TEST(FrameGroup, BlockAnchorPositionedInsideItsFrame) {
  Board b;
  const std::size_t u = b.part("U1", SymbolClass::generic, {{"A", std::nullopt, PinSide::left}});
  b.m.groups.push_back({});
  b.m.groups[0].kind = FrameKind::block;
  b.m.groups[0].anchor = u;
  b.m.groups[0].at = GridPos{40, 30};
  b.m.parts[u].at = GridPos{12, 9};
  const SchematicModel& m = b.finish();
  GroupLayout l = boxes_only({{{0, 0}, {6, 8}}});
  l.positions[u] = at(3, 4);
  const FramedGroup f = frame_group(m, 0, l);
  EXPECT_EQ(f.content_offset, (GridXY{9, 5}));
  EXPECT_TRUE(f.positioned);
  EXPECT_EQ(f.position, (GridXY{40, 30}));
  EXPECT_EQ(f.placement_kind, PlacementKind::no_box);
}

TEST(FrameGroup, LooseGroupPositionedThroughItsAnchor) {
  Board b;
  const std::size_t u = b.part("U1", SymbolClass::generic, {{"A", std::nullopt, PinSide::left}});
  const std::size_t r = b.two("R1", SymbolClass::resistor, std::nullopt, std::nullopt);
  b.m.groups.push_back({});
  b.m.groups[0].anchor = u;
  b.m.parts[u].at = GridPos{100, 40};
  const SchematicModel& m = b.finish();
  GroupLayout l = boxes_only({{{0, 0}, {6, 8}}});
  l.positions[u] = at(0, 0);
  l.positions[r] = at(10, 0);
  const FramedGroup f = frame_group(m, 0, l);
  EXPECT_EQ(f.content_offset, (GridXY{2, 5}));
  EXPECT_TRUE(f.positioned);
  EXPECT_EQ(f.position, (GridXY{98, 35}));
  EXPECT_EQ(f.placement_kind, PlacementKind::no_box);
  const GridBox plain = f.rect;

  // A member the design moves inside that frame widens it where it lands.
  b.m.parts[r].at = GridPos{98 + 60, 35 + 50};
  const FramedGroup moved = frame_group(b.m, 0, l);
  const GridBox rb = symbol_box(b.m.parts, r, {}, TextSide::split);
  EXPECT_EQ(moved.rect.min, plain.min);
  EXPECT_EQ(moved.rect.max.x, std::ceil(60 + rb.max.x + 2));
  EXPECT_EQ(moved.rect.max.y, std::ceil(50 + rb.max.y + 2));
}

TEST(FrameGroup, PinnedPartsGiveTheReferenceBox) {
  Board b;
  const std::size_t u = b.part("U1", SymbolClass::generic, {{"A", std::nullopt, PinSide::left}});
  const std::size_t r1 = b.two("R1", SymbolClass::resistor, std::nullopt, std::nullopt);
  const std::size_t r2 = b.two("R2", SymbolClass::resistor, std::nullopt, std::nullopt);
  b.m.groups.push_back({});
  b.m.groups[0].anchor = u;
  b.finish();
  GroupLayout l = boxes_only({{{0, 0}, {20, 8}}});
  l.positions[u] = at(0, 0);
  l.positions[r1] = at(10, 0);
  l.positions[r2] = at(14, 2);
  l.hub_of[r2] = r1;

  // Nothing positioned: no box.
  EXPECT_EQ(frame_group(b.m, 0, l).placement_kind, PlacementKind::no_box);

  // R1 positioned; R2 follows its leader; U1 stays free: some pinned.
  b.m.parts[r1].at = GridPos{60, 30};
  FramedGroup f = frame_group(b.m, 0, l);
  EXPECT_EQ(f.placement_kind, PlacementKind::some_pinned);
  EXPECT_FALSE(f.positioned);
  EXPECT_EQ(f.pinned_anchor, (GridXY{60 - 12, 30 - 5}));
  GridBox want = moved_box(symbol_box(b.m.parts, r1, {}, TextSide::split), 60, 30);
  const GridBox r2box = moved_box(symbol_box(b.m.parts, r2, {}, TextSide::split), 64, 32);
  want.min.x = std::min(want.min.x, r2box.min.x);
  want.min.y = std::min(want.min.y, r2box.min.y);
  want.max.x = std::max(want.max.x, r2box.max.x);
  want.max.y = std::max(want.max.y, r2box.max.y);
  EXPECT_EQ(f.reference_rect, want);
  // The extent is not grown by pinned parts.
  EXPECT_EQ(f.rect, frame_group(b.m, 0, boxes_only({{{0, 0}, {20, 8}}})).rect);

  // Every placed part pinned.
  b.m.parts[u].at = GridPos{0, 0};
  l.hub_of.clear();
  b.m.groups[0].anchor.reset();
  b.m.parts[r2].at = GridPos{5, 5};
  f = frame_group(b.m, 0, l);
  EXPECT_EQ(f.placement_kind, PlacementKind::all_pinned);
  EXPECT_EQ(f.pinned_anchor, (GridXY{-2, -5}));  // U1 is the first member

  // Only a follower of a positioned part has a target: no member is itself
  // pinned, so there is no box.
  Board c;
  const std::size_t a = c.two("R1", SymbolClass::resistor, std::nullopt, std::nullopt);
  const std::size_t s = c.two("R2", SymbolClass::resistor, std::nullopt, std::nullopt);
  c.m.groups.push_back({});
  c.finish();
  c.m.groups[0].parts = {s};  // the leader is outside the group
  c.m.parts[a].at = GridPos{7, 7};
  GroupLayout k;
  k.positions[a] = at(0, 0);
  k.positions[s] = at(4, 0);
  k.hub_of[s] = a;
  EXPECT_EQ(frame_group(c.m, 0, k).placement_kind, PlacementKind::no_box);
}

TEST(FrameGroup, TerminalsOnlyForNetsAskedAsWire) {
  Board b;
  const std::size_t chosen = b.sig("SDA");
  const std::size_t twice = b.sig("SCL");
  const std::size_t by_default = b.sig("INT");
  const std::size_t pwr = b.pwr("VCC");
  b.m.nets[chosen].draw_chosen = true;
  b.m.nets[twice].draw_chosen = true;
  b.m.nets[pwr].draw_chosen = true;
  const std::size_t u = b.part("U1", SymbolClass::generic,
                               {{"SDA", chosen, PinSide::left}, {"SCL", twice, PinSide::left}});
  const SchematicModel& m = b.finish();
  GroupLayout l = boxes_only({{{0, 0}, {10, 10}}});
  l.positions[u] = at(4, 1);
  auto flag = [](std::size_t net, GridXY p, PinSide d, std::optional<LabelPin> pin) {
    PlacedLabel lb;
    lb.net = net;
    lb.at = p;
    lb.form = LabelForm::flag;
    lb.direction = d;
    lb.pin = pin;
    return lb;
  };
  l.attachments = {flag(chosen, {-5, 0}, PinSide::left, LabelPin{u, 0}),
                   flag(twice, {1, 1}, PinSide::left, std::nullopt),
                   flag(twice, {1, 3}, PinSide::left, std::nullopt),
                   flag(by_default, {1, 5}, PinSide::left, std::nullopt),
                   flag(pwr, {1, 7}, PinSide::right, std::nullopt)};
  const FramedGroup f = frame_group(m, 0, l);
  ASSERT_EQ(f.terminals.size(), 1u);
  // The label's point, moved by the content offset (2, 5).
  EXPECT_EQ(f.terminals[0], (FrameTerminal{chosen, -5 + 2, 0 + 5, PinSide::left}));

  PlacedLabel bad;
  bad.net = 99;
  l.attachments.push_back(bad);
  EXPECT_THROW(frame_group(m, 0, l), GeneratorFault);
  EXPECT_THROW(frame_group(m, 5, GroupLayout{}), GeneratorFault);
}

}  // namespace
