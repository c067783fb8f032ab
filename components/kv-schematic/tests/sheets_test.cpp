// Sheet packing: the paper table, the automatic paper, frames the design
// positions, anchored frames and their notes, the candidate corners and their
// clearances, links between frames, and the small queries of one pass.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kv-schematic/sheets.hpp"

namespace {

using namespace kv_schematic;

struct Frames {
  SchematicModel m;
  std::vector<FramedGroup> f;
  std::size_t add(double w, double h) {
    PartGroup g;
    g.id = "g" + std::to_string(m.groups.size());
    g.title = "T" + std::to_string(m.groups.size());
    g.first = m.groups.size();
    m.groups.push_back(g);
    FramedGroup fg;
    fg.rect = {{0, 0}, {w, h}};
    f.push_back(fg);
    return f.size() - 1;
  }
  std::size_t pinned(double w, double h, std::int32_t x, std::int32_t y) {
    const std::size_t i = add(w, h);
    f[i].positioned = true;
    f[i].position = {x, y};
    return i;
  }
  std::size_t anchored(double w, double h, GridBox ref, GridXY implied, std::uint8_t kind) {
    const std::size_t i = add(w, h);
    f[i].placement_kind = kind;
    f[i].reference_rect = ref;
    f[i].pinned_anchor = implied;
    return i;
  }
};

TEST(SheetPacking, PaperTable) {
  struct Row {
    std::uint8_t paper;
    GridBox usable, border, inner, title;
    std::int32_t pitch;
  };
  const Row rows[] = {
      {0, {{10, 10}, {223, 155}}, {{8, 8}, {225, 157}}, {{9, 9}, {224, 156}}, {{138, 137}, {223, 155}}, 182},
      {1, {{10, 10}, {320, 223}}, {{8, 8}, {322, 225}}, {{9, 9}, {321, 224}}, {{235, 206}, {320, 223}}, 250},
      {2, {{10, 10}, {457, 320}}, {{8, 8}, {459, 322}}, {{9, 9}, {458, 321}}, {{372, 302}, {457, 320}}, 347},
      {3, {{10, 10}, {210, 160}}, {{8, 8}, {212, 162}}, {{9, 9}, {211, 161}}, {{124, 142}, {210, 160}}, 186},
      {4, {{10, 10}, {330, 210}}, {{8, 8}, {332, 212}}, {{9, 9}, {331, 211}}, {{244, 192}, {330, 210}}, 236},
  };
  for (const Row& r : rows) {
    const PaperGeometry g = paper_geometry(r.paper);
    EXPECT_EQ(g.usable, r.usable) << int(r.paper);
    EXPECT_EQ(g.border, r.border) << int(r.paper);
    EXPECT_EQ(g.inner, r.inner) << int(r.paper);
    EXPECT_EQ(g.title_block, r.title) << int(r.paper);
    EXPECT_EQ(g.pitch, r.pitch) << int(r.paper);
  }
  EXPECT_EQ(paper_index(std::nullopt), AUTO_PAPER);
  EXPECT_EQ(paper_index(kv_model::Sheet::letter), 3);
  EXPECT_EQ(sheet_of(2 * 250 + 5, 250), 2u);
  EXPECT_EQ(sheet_of(-3, 250), 0u);
  EXPECT_EQ(sheet_of(249.9, 250), 0u);
}

TEST(SheetPacking, AutomaticPaper) {
  Frames a;
  a.add(40, 30);
  a.add(40, 30);
  SheetPacking p = pack_sheets(a.m, a.f, AUTO_PAPER);
  EXPECT_EQ(p.paper, 0);
  EXPECT_EQ(p.sheets.size(), 1u);
  EXPECT_EQ(p.slots[0], (FrameSlot{{10, 10}, 0}));
  // Right of the first frame, whose box is rounded to 40 by 32, 3 further.
  EXPECT_EQ(p.slots[1], (FrameSlot{{53, 10}, 0}));
  EXPECT_EQ(p.boxes[0], (GridBox{{10, 10}, {50, 42}}));

  Frames wide;
  wide.add(311, 20);
  EXPECT_EQ(pack_sheets(wide.m, wide.f, AUTO_PAPER).paper, 2);

  Frames mid;  // too big for A4, fits A3's usable area
  mid.add(250, 150);
  EXPECT_EQ(pack_sheets(mid.m, mid.f, AUTO_PAPER).paper, 1);

  // A frame the design positions past A3's border asks for A2.
  Frames far;
  far.add(250, 150);
  far.pinned(20, 20, 310, 20);
  EXPECT_EQ(pack_sheets(far.m, far.f, AUTO_PAPER).paper, 2);

  // Letter only when named.
  Frames letter;
  letter.add(10, 10);
  const SheetPacking l = pack_sheets(letter.m, letter.f, 3);
  EXPECT_EQ(l.paper, 3);
  EXPECT_EQ(l.slots[0], (FrameSlot{{10, 10}, 0}));
}

TEST(SheetPacking, PositionedFrames) {
  // At stacked y = 2 x pitch + 5 on the third sheet; a negative y on the first.
  Frames a;
  a.pinned(20, 20, 30, 2 * 250 + 5);
  a.pinned(20, 20, 30, -4);
  SheetPacking p = pack_sheets(a.m, a.f, 1);
  ASSERT_EQ(p.sheets.size(), 3u);
  EXPECT_EQ(p.sheets[2], (GridXY{0, 500}));
  EXPECT_EQ(p.slots[0], (FrameSlot{{30, 505}, 2}));
  EXPECT_EQ(p.boxes[0], (GridBox{{30, 505}, {50, 525}}));
  EXPECT_EQ(p.slots[1], (FrameSlot{{30, -4}, 0}));
  // Both lie over their sheet's border (y 5 and y -4 are above 8).
  ASSERT_EQ(p.notes.size(), 2u);
  EXPECT_EQ(p.notes[0].text,
            "Frame `T0` reaches beyond sheet 3's border: the document positions it there.");
  EXPECT_EQ(p.notes[1].text,
            "Frame `T1` reaches beyond sheet 1's border: the document positions it there.");
  EXPECT_EQ(p.notes[1].items, (std::vector<std::string>{"g1"}));
  EXPECT_EQ(p.conflicts, 0u);
  EXPECT_EQ(p.badness, 2u);

  // Two on one spot both stay; a frame over the title block is no message
  // but counts in the badness.
  Frames b;
  b.pinned(20, 20, 30, 30);
  b.pinned(20, 20, 30, 30);
  b.pinned(20, 10, 250, 210);
  p = pack_sheets(b.m, b.f, 1);
  EXPECT_EQ(p.slots[0], p.slots[1]);
  ASSERT_EQ(p.notes.size(), 1u);
  EXPECT_EQ(p.notes[0].text,
            "Frame `T1` overlaps another frame: the document positions both there.");
  EXPECT_EQ(p.badness, 2u);  // the overlapping pair, the title block

  // On one A4 sheet a frame positioned past the border makes the pass fail.
  Frames c;
  c.pinned(20, 20, 220, 30);
  EXPECT_FALSE(pack_frames(c.m, c.f, 0, true, {}, false));
  EXPECT_TRUE(pack_frames(c.m, c.f, 0, false, {}, false));
}

TEST(SheetPacking, CornersAndSheets) {
  // 21 wide occupies 24: its right neighbour starts 3 further.
  Frames a;
  a.add(21, 21);
  a.add(10, 10);
  SheetPacking p = pack_sheets(a.m, a.f, 1);
  EXPECT_EQ(p.boxes[0], (GridBox{{10, 10}, {34, 34}}));
  EXPECT_EQ(p.slots[1].at, (GridXY{37, 10}));

  // Rank, then first part, decide the order.
  a.m.groups[1].order = -1;
  p = pack_sheets(a.m, a.f, 1);
  EXPECT_EQ(p.slots[1].at, (GridXY{10, 10}));
  EXPECT_EQ(p.slots[0].at, (GridXY{25, 10}));  // 10 wide occupies 12

  // What fits nowhere on sheet 1 goes to sheet 2; on one sheet the pass gives
  // nothing. Too large for any sheet: (10, 10) on an empty sheet.
  Frames b;
  b.add(300, 200);
  b.add(300, 200);
  b.add(1000, 1000);
  p = pack_sheets(b.m, b.f, 1);
  EXPECT_EQ(p.slots[0], (FrameSlot{{10, 10}, 0}));
  EXPECT_EQ(p.slots[1], (FrameSlot{{10, 260}, 1}));
  EXPECT_EQ(p.slots[2], (FrameSlot{{10, 510}, 2}));
  EXPECT_EQ(p.sheets.size(), 3u);
  // Each lone frame sits on its sheet's corner without a free spot: over the
  // title block twice, beyond the border once.
  EXPECT_EQ(p.badness, 3u);
  Frames c;
  c.add(100, 130);
  c.add(100, 130);
  EXPECT_FALSE(pack_frames(c.m, c.f, 0, true, {}, false));
  EXPECT_EQ(pack_sheets(c.m, c.f, AUTO_PAPER).paper, 1);
}

TEST(SheetPacking, ClearanceAroundNeighbours) {
  // A hint 3 units right of a frame's box is taken; 1.4 units is too close.
  for (const auto& [gap, taken] : {std::pair{3.0, true}, std::pair{1.4, false}}) {
    Frames a;
    a.pinned(40 - gap, 20, 10, 10);  // its box ends at 50 - gap
    a.add(20, 20);
    std::vector<std::optional<FrameSlot>> hints{FrameSlot{{10, 10}, 0}, FrameSlot{{50, 10}, 0}};
    const auto p = pack_frames(a.m, a.f, 1, false, hints, false);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->slots[1].at == (GridXY{50, 10}), taken) << gap;
  }
}

TEST(SheetPacking, AnchoredFramesAndTheirNotes) {
  // All parts pinned: the implied origin is tried first and taken.
  Frames a;
  a.anchored(30, 30, {{60, 60}, {80, 80}}, {55, 50}, PlacementKind::all_pinned);
  SheetPacking p = pack_sheets(a.m, a.f, 1);
  EXPECT_EQ(p.slots[0], (FrameSlot{{55, 50}, 0}));
  EXPECT_TRUE(p.notes.empty());

  // The anchor box on the second sheet: the frame goes there.
  Frames b;
  b.anchored(30, 30, {{60, 260}, {80, 280}}, {55, 250}, PlacementKind::all_pinned);
  p = pack_sheets(b.m, b.f, 1);
  EXPECT_EQ(p.slots[0], (FrameSlot{{55, 250}, 1}));
  EXPECT_EQ(p.sheets.size(), 2u);
  EXPECT_FALSE(pack_frames(b.m, b.f, 1, true, {FrameSlot{{10, 10}, 0}}, false));

  // Parts pinned against the edge: no spot keeps the widened box inside.
  Frames c;
  c.anchored(30, 30, {{5, 40}, {20, 60}}, {3, 35}, PlacementKind::some_pinned);
  p = pack_sheets(c.m, c.f, 1);
  EXPECT_EQ(p.slots[0], (FrameSlot{{3, 35}, 0}));
  ASSERT_EQ(p.notes.size(), 1u);
  EXPECT_EQ(p.notes[0].text,
            "Frame `T0` reaches beyond sheet 1's border: the document positions its parts too "
            "close to the edge.");
  EXPECT_EQ(p.notes[0].items, (std::vector<std::string>{"g0"}));
  EXPECT_EQ(p.conflicts, 1u);

  // Pinned parts over the title block: no free room around them.
  Frames d;
  d.anchored(30, 30, {{240, 200}, {260, 215}}, {238, 195}, PlacementKind::some_pinned);
  p = pack_sheets(d.m, d.f, 1);
  EXPECT_EQ(p.slots[0], (FrameSlot{{238, 195}, 0}));
  ASSERT_EQ(p.notes.size(), 1u);
  EXPECT_EQ(p.notes[0].text,
            "Frame `T0` overlaps another frame: no free room holds it around the parts the "
            "document positions.");
  EXPECT_EQ(p.conflicts, 1u);

  // A free frame keeps clear of the box an anchored frame reserves.
  Frames e;
  e.add(20, 20);
  e.anchored(20, 20, {{10, 10}, {30, 30}}, {8, 5}, PlacementKind::all_pinned);
  e.m.groups[1].order = 1;  // placed second
  p = pack_sheets(e.m, e.f, 1);
  EXPECT_EQ(p.slots[1].at, (GridXY{8, 5}));
  EXPECT_GE(p.boxes[0].min.x, 32 + 3);
}

TEST(SheetPacking, LinkedFramesFaceEachOther) {
  // The placed frame's exit faces right at (30, 12); the new frame's exit
  // faces left at (0, 7) of its own: it goes just right of the placed box,
  // its exit level with the other.
  Frames a;
  a.pinned(30, 20, 20, 20);
  a.add(20, 20);
  a.f[0].terminals = {{4, 30, 12, PinSide::right}};
  a.f[1].terminals = {{4, 0, 7, PinSide::left}, {4, 0, 9, PinSide::right}};
  SheetPacking p = pack_sheets(a.m, a.f, 1);
  EXPECT_EQ(p.slots[1].at.y + 7, 20 + 12);
  EXPECT_GT(p.slots[1].at.x, 50);
  EXPECT_LE(p.slots[1].at.x, 50 + 8);

  // Without the link it would take the first corner right of the box.
  a.f[1].terminals.clear();
  p = pack_sheets(a.m, a.f, 1);
  EXPECT_EQ(p.slots[1].at, (GridXY{53, 10}));
}

TEST(SheetQueries, OccupiedRects) {
  std::vector<SheetSlot> pinned(5);
  pinned[0] = {true, 0, {{10, 20}, {30, 40}}};
  pinned[1] = {true, 1, {{10, 20}, {30, 40}}};  // another sheet
  pinned[2] = {false, 0, {{10, 20}, {30, 40}}};  // unplaced
  pinned[3] = {true, 0, {{10, 20}, {30, 40}}};  // the frame itself
  pinned[4] = {true, 0, {{10, 20}, {30, 40}}};  // positioned as a whole
  std::vector<std::optional<FrameSlot>> positions(5);
  positions[4] = FrameSlot{};
  const auto r = occupied_rects(pinned, positions, 3, 0);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (GridBox{{8, 15}, {32, 42}}));
  EXPECT_TRUE(occupied_rects({}, {}, 0, 0).empty());
}

TEST(SheetQueries, FacingTerminals) {
  std::vector<FramedGroup> frames(3);
  frames[0].terminals = {{1, 0, 5, PinSide::left}, {2, 0, 6, PinSide::right}};
  frames[1].terminals = {{1, 10, 5, PinSide::left}, {1, 10, 7, PinSide::bottom},
                         {2, 3, 3, PinSide::top}};
  std::vector<std::optional<FrameSlot>> positions(3);
  positions[1] = FrameSlot{{100, 250 + 20}, 1};
  std::vector<SheetSlot> placed(3);
  placed[1] = {true, 1, {{100, 20}, {130, 50}}};
  const auto pairs = facing_terminals(0, 1, frames, positions, placed, 250);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (FacingPair{{0, 5}, {110, 27}, PinSide::bottom, PinSide::left,
                                  {{100, 20}, {130, 50}}}));
  EXPECT_EQ(pairs[1].own, (GridXY{0, 6}));
  EXPECT_EQ(pairs[1].placed_side, PinSide::top);
  EXPECT_TRUE(facing_terminals(0, 0, frames, positions, placed, 250).empty());
  EXPECT_TRUE(facing_terminals(2, 1, frames, positions, placed, 250).empty());
  placed[1].placed = false;
  EXPECT_EQ(facing_terminals(0, 1, frames, positions, placed, 250)[0].placed_rect, GridBox{});
}

TEST(SheetQueries, OrderAnchorsAndScores) {
  SchematicModel m;
  m.groups.resize(3);
  m.groups[0].order = 2;
  m.groups[0].first = 0;
  m.groups[1].order = 1;
  m.groups[1].first = 5;
  m.groups[2].order = 1;
  m.groups[2].first = 3;
  std::vector<SheetSlot> pinned(3);
  pinned[0].placed = true;
  auto sorted = [&](bool first) {
    std::vector<std::size_t> v{0, 1, 2};
    std::stable_sort(v.begin(), v.end(), [&](std::size_t a, std::size_t b) {
      return packing_order(m, pinned, first, a, b);
    });
    return v;
  };
  EXPECT_EQ(sorted(false), (std::vector<std::size_t>{2, 1, 0}));
  EXPECT_EQ(sorted(true), (std::vector<std::size_t>{0, 2, 1}));

  std::vector<std::optional<FrameSlot>> positions(4);
  positions[1] = FrameSlot{};
  EXPECT_EQ(free_frames(positions, 0), (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_EQ(free_frames(positions, 3), (std::vector<std::size_t>{3}));
  EXPECT_TRUE(free_frames({}, 0).empty());

  EXPECT_EQ(anchor_points({{10.2, 3}, {-1.5, 7}}, {2.7, -1.2}, GridXY{4, 4}),
            (std::vector<GridXY>{{9, 4}, {-3, 8}, {4, 4}}));
  EXPECT_EQ(anchor_points({{1e12, std::nan("")}}, {0, 0}, std::nullopt),
            (std::vector<GridXY>{{2147483647, 0}}));
  EXPECT_EQ(anchor_product({1, 2}, {5, 6}), (std::vector<GridXY>{{1, 5}, {1, 6}, {2, 5}, {2, 6}}));
  EXPECT_TRUE(anchor_product({}, {1}).empty());

  CandidateScore a, b;
  a.away = 0;
  b.away = 1;
  EXPECT_TRUE(compare_candidates(a, b));
  b.away = 0;
  a.y = 5;
  b.y = 4;
  EXPECT_TRUE(compare_candidates(b, a));
  a.area = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(compare_candidates(a, b), GeneratorFault);
}

TEST(SheetQueries, LinksFacingAway) {
  // The placed end faces right at (50, 20), beyond its box's right edge 49.
  FacingPair l{{0, 5}, {50, 20}, PinSide::right, PinSide::left, {{10, 10}, {49, 40}}};
  const GridBox own{{0, 0}, {20, 20}};
  EXPECT_EQ(links_facing_away({l}, {55, 15}, moved_box(own, 55, 15)), 0u);
  EXPECT_EQ(links_facing_away({l}, {45, 15}, moved_box(own, 45, 15)), 1u);  // own end behind
  l.own_side = PinSide::right;  // both face right
  EXPECT_EQ(links_facing_away({l}, {55, 15}, moved_box(own, 55, 15)), 1u);
  EXPECT_EQ(links_facing_away({}, {0, 0}, own), 0u);
}

TEST(SheetPacking, EmptyAndRepeatable) {
  Frames none;
  const SheetPacking p = pack_sheets(none.m, none.f, AUTO_PAPER);
  EXPECT_EQ(p.sheets.size(), 1u);
  EXPECT_EQ(p.paper, 0);
  EXPECT_TRUE(p.slots.empty());

  Frames a;
  for (int i = 0; i < 12; ++i) a.add(30 + i * 7, 20 + i * 3);
  a.f[3].terminals = {{1, 0, 5, PinSide::left}};
  a.f[7].terminals = {{1, 40, 5, PinSide::right}};
  const SheetPacking q = pack_sheets(a.m, a.f, AUTO_PAPER);
  EXPECT_EQ(q, pack_sheets(a.m, a.f, AUTO_PAPER));
  // No two frames on one sheet share room.
  for (std::size_t i = 0; i < q.boxes.size(); ++i)
    for (std::size_t j = i + 1; j < q.boxes.size(); ++j)
      EXPECT_FALSE(boxes_overlap(q.boxes[i], q.boxes[j])) << i << " " << j;
  EXPECT_EQ(q.badness, 0u);
}

}  // namespace
