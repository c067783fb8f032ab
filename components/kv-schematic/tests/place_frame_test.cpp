// Placing a framed group at its slot: layout positions moved in, design
// positions of block and loose members, followers, styles, room cleared
// around moved parts (and the part that finds none sent below everything),
// left-over members, and the measured rectangle; then every fixture frame at
// its packed slot with no two symbols sharing room.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kv-schematic/frame.hpp"
#include "kv-schematic/framing.hpp"
#include "kv-schematic/layout.hpp"
#include "kv-schematic/place.hpp"
#include "kv-schematic/placing.hpp"
#include "kv-schematic/sheets.hpp"
#include "board_fixture.hpp"
#include "frame_checks.hpp"
#include "model_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv_schematic;
using namespace kv_schematic::testing;

struct Fixture {
  Board b;
  std::size_t u = 0, r1 = 0, r2 = 0;
  Fixture(FrameKind kind) {
    const std::size_t n = b.sig("N1");
    u = b.part("U1", SymbolClass::generic, {{"A", n, PinSide::left}});
    r1 = b.two("R1", SymbolClass::resistor, n, std::nullopt);
    r2 = b.two("R2", SymbolClass::resistor, std::nullopt, std::nullopt);
    b.m.groups.push_back({});
    b.m.groups[0].kind = kind;
    b.finish();
  }
  FramedGroup framed(GroupLayout l) const { return frame_group(b.m, 0, std::move(l)); }
};

const GridBox SLOT{{0, 0}, {400, 300}};

TEST(PlaceFrame, LayoutMovedIn) {
  Fixture f(FrameKind::group);
  GroupLayout l;
  l.positions[f.u] = at(0, 0);
  l.positions[f.r1] = at(20, 0);
  // A label of a net without pins here: the wiring leaves it where it is.
  PlacedLabel lb;
  lb.net = f.b.sig("L");
  lb.at = {-5, 0};
  lb.pin = LabelPin{f.u, 0};
  l.attachments = {lb};
  l.boxes = {{{-6, -2}, {24, 3}}};
  const FramedGroup fg = f.framed(l);
  const PlacedFrame p = place_frame(f.b.m, 0, fg, {100, 40}, 2, SLOT);
  const GridXY off = fg.content_offset;
  EXPECT_EQ(p.placements.at(f.u).x, 100 + off.x);
  EXPECT_EQ(p.placements.at(f.r1).x, 120 + off.x);
  EXPECT_EQ(p.placements.at(f.r1).y, 40 + off.y);
  EXPECT_EQ(p.labels[0].at, (GridXY{100 + off.x - 5, 40 + off.y}));
  EXPECT_EQ(p.sheet, 2u);
  EXPECT_EQ(p.origin, (GridXY{100, 40}));
  // The member the layout left out stands below, left-aligned.
  const GridBox placed = *placements_box(f.b.m.parts, [&] {
    Placements q = p.placements;
    q.erase(f.r2);
    return q;
  }());
  const SymbolPlacement& r2 = p.placements.at(f.r2);
  const GridBox r2box = symbol_box(f.b.m.parts, f.r2, {}, TextSide::split);
  EXPECT_EQ(r2.x, std::int32_t(std::ceil(placed.min.x)));
  EXPECT_EQ(r2.y, std::int32_t(std::ceil(placed.max.y - r2box.min.y + 2)));
  // The rectangle holds the frame's own and everything drawn.
  EXPECT_LE(p.rect.min.x, 100 + fg.rect.min.x);
  EXPECT_GE(p.rect.max.y, r2.y + r2box.max.y + 2);
}

TEST(PlaceFrame, DesignPositionsAndFollowers) {
  for (FrameKind kind : {FrameKind::block, FrameKind::group}) {
    Fixture f(kind);
    f.b.m.parts[f.u].at = GridPos{5, 7};
    GroupLayout l;
    l.positions[f.u] = at(0, 0);
    l.positions[f.r1] = at(4, 0);
    l.positions[f.r2] = at(8, 0);
    l.hub_of[f.r1] = f.u;   // follows U1
    l.hub_of[f.r2] = f.r1;  // follows a follower: stays
    const FramedGroup fg = f.framed(l);
    const PlacedFrame p = place_frame(f.b.m, 0, fg, {100, 40}, 0, SLOT);
    const GridXY want = kind == FrameKind::block ? GridXY{105, 47} : GridXY{5, 7};
    EXPECT_EQ(p.placements.at(f.u).x, want.x);
    EXPECT_EQ(p.placements.at(f.u).y, want.y);
    EXPECT_TRUE(p.placements.at(f.u).positioned);
    EXPECT_EQ(p.placements.at(f.r1).x - p.placements.at(f.u).x, 4);
    EXPECT_EQ(p.placements.at(f.r1).y, p.placements.at(f.u).y);
    EXPECT_FALSE(p.placements.at(f.r1).positioned);
  }
}

TEST(PlaceFrame, Styles) {
  Fixture f(FrameKind::group);
  f.b.m.parts[f.u].rotate_given = 1;
  f.b.m.parts[f.u].turns = 2;
  f.b.m.parts[f.u].mirror = true;
  f.b.m.parts[f.r1].rotate_given = 0;  // mirror only
  f.b.m.parts[f.r1].mirror = true;
  GroupLayout l;
  SymbolPlacement a = at(0, 0);
  a.turns = 1;
  l.positions[f.u] = a;
  SymbolPlacement b = at(30, 0);
  b.turns = 3;
  l.positions[f.r1] = b;
  SymbolPlacement c = at(60, 0);
  c.turns = 1;
  c.mirrored = true;
  l.positions[f.r2] = c;
  const PlacedFrame p = place_frame(f.b.m, 0, f.framed(l), {0, 0}, 0, SLOT);
  EXPECT_EQ(p.placements.at(f.u).turns, 2);
  EXPECT_TRUE(p.placements.at(f.u).mirrored);
  EXPECT_EQ(p.placements.at(f.r1).turns, 3);
  EXPECT_TRUE(p.placements.at(f.r1).mirrored);
  EXPECT_EQ(p.placements.at(f.r2).turns, 1);
  EXPECT_TRUE(p.placements.at(f.r2).mirrored);
}

TEST(PlaceFrame, RoomAroundMovedParts) {
  // U1 moved by the design onto R1: R1 and its label go up, the first ring
  // direction with room.
  Fixture f(FrameKind::block);
  f.b.m.parts[f.u].at = GridPos{20, 20};
  GroupLayout l;
  l.positions[f.u] = at(0, 0);
  l.positions[f.r1] = at(20, 20);
  PlacedLabel lb;
  lb.net = 0;
  lb.at = {17, 20};
  lb.pin = LabelPin{f.r1, 0};
  l.attachments = {lb};
  FramedGroup fg = f.framed(l);
  fg.content_offset = {0, 0};
  const PlacedFrame p = place_frame(f.b.m, 0, fg, {0, 0}, 0, SLOT);
  const SymbolPlacement& r1 = p.placements.at(f.r1);
  EXPECT_EQ(r1.x, 20);
  EXPECT_LT(r1.y, 20);
  EXPECT_EQ(p.labels[0].at, (GridXY{17, 20 + (r1.y - 20)}));
  EXPECT_FALSE(boxes_overlap(symbol_box(f.b.m.parts, f.u, {}, TextSide::split),
                             moved_box(symbol_box(f.b.m.parts, f.r1, {}, TextSide::split), r1.x - 20,
                                       r1.y - 20)));
}

TEST(PlaceFrame, NoRoomNearbySendsThePartBelow) {
  // U1 has a body 120 units wide and tall and lands on R1: no ring up to
  // radius 40 frees R1, which then goes below everything rather than stay
  // on top of U1. The positioned part itself never moves.
  Fixture f(FrameKind::block);
  f.b.m.parts[f.u].symbol.min = {-60, -60};
  f.b.m.parts[f.u].symbol.max = {60, 60};
  f.b.m.parts[f.u].at = GridPos{0, 0};
  GroupLayout l;
  l.positions[f.u] = at(-200, 0);
  l.positions[f.r1] = at(0, 0);
  l.positions[f.r2] = at(200, 0);
  FramedGroup fg = f.framed(l);
  fg.content_offset = {0, 0};
  const PlacedFrame p = place_frame(f.b.m, 0, fg, {0, 0}, 0, SLOT);
  EXPECT_EQ(p.placements.at(f.u).x, 0);
  EXPECT_EQ(p.placements.at(f.u).y, 0);
  const SymbolPlacement& r1 = p.placements.at(f.r1);
  std::vector<GridBox> boxes;
  for (const auto& [k, q] : p.placements)
    boxes.push_back(moved_box(symbol_box(f.b.m.parts, k, {q.mirrored, q.turns}, q.text_side), q.x, q.y));
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j) EXPECT_FALSE(boxes_overlap(boxes[i], boxes[j]));
  const GridBox u = boxes[0];
  EXPECT_GE(boxes[1].min.y, u.max.y + 2 - 1e-9);
  EXPECT_EQ(r1.x, std::int32_t(std::ceil(u.min.x)));
}

TEST(PlaceFrame, EmptyFrameAndLeftovers) {
  Fixture f(FrameKind::group);
  const FramedGroup fg = f.framed(GroupLayout{});
  // Every member left over: the first at (origin.x, origin.y - b.y0 + 2),
  // each next one below it.
  const PlacedFrame p = place_frame(f.b.m, 0, fg, {10, 20}, 0, SLOT);
  const GridBox ub = symbol_box(f.b.m.parts, f.u, {}, TextSide::split);
  EXPECT_EQ(p.placements.at(f.u).x, 10);
  EXPECT_EQ(p.placements.at(f.u).y, std::int32_t(std::ceil(20 - ub.min.y + 2)));
  EXPECT_GT(p.placements.at(f.r1).y, p.placements.at(f.u).y);
  EXPECT_GT(p.placements.at(f.r2).y, p.placements.at(f.r1).y);

  // No members at all: (-2, -5) to (6, 6) from the origin, joined with the
  // framed rectangle.
  Board e;
  e.m.groups.push_back({});
  e.finish();
  FramedGroup none = frame_group(e.m, 0, GroupLayout{});
  none.rect = {{0, 0}, {3, 3}};
  EXPECT_EQ(place_frame(e.m, 0, none, {10, 20}, 0, SLOT).rect, (GridBox{{8, 15}, {16, 26}}));
  none.rect = {{0, 0}, {30, 3}};
  EXPECT_EQ(place_frame(e.m, 0, none, {10, 20}, 0, SLOT).rect, (GridBox{{8, 15}, {40, 26}}));
  EXPECT_THROW(place_frame(e.m, 3, none, {0, 0}, 0, SLOT), GeneratorFault);
}

TEST(PlaceFrame, EveryFixtureFrameAtItsSlot) {
  std::size_t frames = 0, outside = 0, layout_overlaps = 0;
  std::vector<std::string> misses;
  const fs::path root = KV_CIRCUIT_DATA_DIR;
  for (const char* folder : {"samples", "cores", "boards", "designs"}) {
    for (const auto& e : fs::directory_iterator(root / folder)) {
      if (e.path().extension() != ".json") continue;
      const Built b = build_text(read_text(e.path()));
      const SchematicModel& m = b.model;
      std::vector<FramedGroup> framed;
      for (std::size_t g = 0; g < m.groups.size(); ++g)
        framed.push_back(frame_group(m, g, place_clusters(m, g, false)));
      const SheetPacking s = pack_sheets(m, framed, AUTO_PAPER);
      for (std::size_t g = 0; g < framed.size(); ++g) {
        const PlacedFrame p = place_frame(m, g, framed[g], s.slots[g].at, s.slots[g].sheet, s.boxes[g]);
        ++frames;
        std::vector<GridBox> boxes;
        // Symbols with their texts, without the 0.3 growth (parts in series
        // stand pin to pin, where the grown boxes meet): placing the frame
        // adds no overlap to those the layout already has.
        auto shrunk = [&](const Placements& ps) {
          std::vector<std::pair<std::size_t, GridBox>> out;
          for (const auto& [k, q] : ps)
            out.push_back({k, grow_box(moved_box(symbol_box(m.parts, k, {q.mirrored, q.turns},
                                                            q.text_side),
                                                 q.x, q.y),
                                       -0.3)});
          return out;
        };
        const auto placed = shrunk(p.placements);
        const auto laid = shrunk(framed[g].placement.positions);
        auto overlapping = [](const std::vector<std::pair<std::size_t, GridBox>>& v, std::size_t a,
                              std::size_t b) {
          const GridBox *x = nullptr, *y = nullptr;
          for (const auto& [k, box] : v) {
            if (k == a) x = &box;
            if (k == b) y = &box;
          }
          return x && y && boxes_overlap(*x, *y);
        };
        for (std::size_t i = 0; i < placed.size(); ++i)
          for (std::size_t j = i + 1; j < placed.size(); ++j) {
            if (!boxes_overlap(placed[i].second, placed[j].second)) continue;
            EXPECT_TRUE(overlapping(laid, placed[i].first, placed[j].first))
                << e.path().filename() << " " << m.groups[g].id;
            ++layout_overlaps;
          }
        EXPECT_EQ(p.placements.size(), m.groups[g].parts.size()) << e.path().filename();
        const FrameFaults faults = check_frame(m, p);
        for (const std::string& f : faults.connectivity)
          misses.push_back(e.path().filename().string() + " " + m.groups[g].id + " " + f);
        for (const std::string& f : faults.geometry)
          misses.push_back(e.path().filename().string() + " " + m.groups[g].id + " " + f);
        // The frame lies in its slot, or the pipeline repacks it.
        const GridBox& slot = s.boxes[g];
        if (p.rect.min.x < slot.min.x - 0.01 || p.rect.min.y < slot.min.y - 0.01 ||
            p.rect.max.x > slot.max.x + 0.01 || p.rect.max.y > slot.max.y + 0.01) {
          ++outside;
        }
      }
    }
  }
  EXPECT_GT(frames, 40u);
  // Drawn beyond the framed rectangle, so the pipeline's repack applies:
  // members the layout left out going below (the mcu frames of can-node,
  // rp2040-dev-board, rp2040-core, rp2350-core and atmega32u4-core, 29 to 32
  // units down, up to 6 left for their labels), texts and labels past the
  // layout's boxes (usb-c-li-ion-charger chg, ch32v003 j_prog, blocks_heavy
  // mcu, leds and other, 1 unit), and labels the wiring adds beside pins at
  // the frame's edge (the buck frames of relay-parts, relay-reversed and
  // relay-block, their k1 frames but relay-block's, blocks_heavy shift and
  // shift2, 1 to 5 units).
  EXPECT_EQ(outside, 17u);
  // The layout's own: a chip's texts over a satellite's in robot-car drv,
  // esp32c3 mcu (2), the buck frames of relay-parts, relay-reversed and
  // relay-block, blocks_heavy can, can2, shift and shift2.
  EXPECT_EQ(layout_overlaps, 10u);
  // The drawing connects exactly the pins the netlist connects, and wires
  // keep out of bodies and other nets' pins.
  EXPECT_EQ(misses, std::vector<std::string>{});
}

}  // namespace
