#include "kv-route/world.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "kv-board/copper.hpp"
#include "kv-board/tests/hand_board.hpp"
#include "route_ladder.hpp"
#include "world_oracle.hpp"

namespace kv_route {
namespace {

using kv_board::BoardHole;
using kv_board::BoardPad;
using kv_board::testing::HandBoard;
using kv_board::testing::MM;
using kv_board::testing::rect_polygon;

WorldSettings settings(Coord pitch, Coord reach = 300'000) {
  return {pitch, reach, 600'000, 300'000, 300'000};
}

void set_rules(kv_board::BuiltBoard& b) {
  b.area = kv_geom::PolygonSet::from_polygon(rect_polygon(-22 * MM, -22 * MM, 22 * MM, 22 * MM));
  b.recommended.clearance = 200'000;
  b.recommended.track_width = 200'000;
  b.recommended.edge_clearance = 300'000;
  b.recommended.hole_clearance = 250'000;
  b.recommended.pth_hole_clearance = 220'000;
  b.recommended.via_to_via = 250'000;
  b.recommended.hole_to_hole = 400'000;
}

const WorldCell& cell_at(const World& w, std::uint64_t k, Point p) {
  const auto c = static_cast<std::uint64_t>((p.x - w.grid.origin_x) / w.grid.pitch);
  const auto r = static_cast<std::uint64_t>((p.y - w.grid.origin_y) / w.grid.pitch);
  return w.cells[k * w.grid.plane_size() + r * w.grid.columns + c];
}

std::uint64_t plane_at(const World& w, Point p) {
  const auto c = static_cast<std::uint64_t>((p.x - w.grid.origin_x) / w.grid.pitch);
  const auto r = static_cast<std::uint64_t>((p.y - w.grid.origin_y) / w.grid.pitch);
  return r * w.grid.columns + c;
}

TEST(OwnerUpdate, KeepsTheTwoLowestOwners) {
  struct Row {
    ObstaclePair before;
    std::uint16_t k;
    std::int16_t n;
    ObstaclePair after;
  };
  const Row rows[] = {
      {{65'535, -1, 65'535, -1}, 7, 3, {7, 3, 65'535, -1}},
      {{7, 3, 65'535, -1}, 9, 3, {7, 3, 65'535, -1}},  // same owner keeps its lowest
      {{7, 3, 65'535, -1}, 5, 3, {5, 3, 65'535, -1}},
      {{7, 3, 65'535, -1}, 9, -1, {7, 3, 9, -1}},  // −1 is an owner like any other
      {{7, 3, 9, 4}, 8, 4, {7, 3, 8, 4}},          // second owner lowers its code
      {{7, 3, 9, 4}, 5, 4, {5, 4, 7, 3}},          // ... below the first: swap
      {{7, 3, 9, 4}, 8, 5, {7, 3, 8, 5}},          // a third between: takes second
      {{7, 3, 9, 4}, 2, 5, {2, 5, 7, 3}},          // a third below both: first
      {{7, 3, 9, 4}, 9, 5, {7, 3, 9, 4}},          // not below both: ignored
      {{7, 3, 9, 4}, 7, 5, {7, 3, 7, 5}},          // a tie with the first stays second
      {{7, 3, 9, 4}, 9, 3, {7, 3, 9, 4}},
  };
  for (const auto& r : rows) {
    ObstaclePair p = r.before;
    owner_update(p, r.k, r.n);
    EXPECT_EQ(p, r.after) << r.k << " for " << r.n;
  }
}

TEST(World, BoardWithoutOutlineIsAllOutside) {
  HandBoard h;
  set_rules(h.board);
  h.board.area = {};
  const World w = build_route_world(h.done(), settings(100'000));
  EXPECT_EQ(w.grid.origin_x, -100'000);
  EXPECT_EQ(w.grid.origin_y, -100'000);
  EXPECT_EQ(w.grid.columns, 3u);
  EXPECT_EQ(w.grid.rows, 3u);
  ASSERT_EQ(w.cells.size(), 18u);
  for (const auto& c : w.cells) {
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.net, -1);
  }
  EXPECT_EQ(w.routes.size(), 18u);
  EXPECT_EQ(w.lanes, std::vector<std::int16_t>(9, -1));
}

// An outline edge through a cell centre: the left edge's crossing is passed (inside), the
// right edge's crossing is passed too (outside, code 0).
TEST(World, CrossingAtTheCellCentreCountsAsPassed) {
  HandBoard h;
  set_rules(h.board);
  h.board.area = kv_geom::PolygonSet::from_polygon(rect_polygon(0, 0, 10 * MM, 10 * MM));
  h.board.recommended.edge_clearance = 0;
  h.board.recommended.clearance = 1'000;
  const World w = build_route_world(h.done(), settings(1 * MM, 100'000));
  // The edge stroke gives a cell on the edge s = 0 + 1000 − 2: code 19.
  EXPECT_EQ(cell_at(w, 0, {0, 5 * MM}).code, 19);
  EXPECT_EQ(cell_at(w, 0, {10 * MM, 5 * MM}).code, 0);
  EXPECT_EQ(cell_at(w, 0, {5 * MM, 5 * MM}).code, NO_CODE);
  EXPECT_EQ(cell_at(w, 0, {-1 * MM, 5 * MM}).code, 0);
}

TEST(World, ExtraClearancePerNet) {
  HandBoard h({kv_board::F_CU, kv_board::B_CU}, 4);
  h.board.classes.resize(3);
  h.board.classes[1].clearance = 250'000;
  h.board.classes[2].clearance = 150'000;
  h.board.nets[1].net_class = 1;
  h.board.nets[2].net_class = 2;
  h.board.classes[0].clearance = 200'000;
  h.board.nets[3].net_class = 0;
  EXPECT_EQ(net_extra_clearances(h.board, 200'000), (std::vector<Coord>{0, 50'000, 0, 0}));
  EXPECT_EQ(net_extra_clearances(h.board, 200'000, 1, 3), (std::vector<Coord>{50'000, 0}));
  EXPECT_TRUE(net_extra_clearances(h.board, 200'000, 3, 1).empty());
}

// The hole's rule by kind and layer, and its owner only when plated with a net.
TEST(World, HolesTakeTheirOwnRules) {
  HandBoard h({kv_board::F_CU, kv_board::IN1_CU, kv_board::IN2_CU, kv_board::B_CU});
  set_rules(h.board);
  h.board.recommended.inner_pth_clearance = 100'000;
  auto hole = [&](Point at, std::uint8_t kind, bool plated, std::optional<std::size_t> net) {
    BoardHole b;
    b.centre = at;
    b.diameter = 400'000;
    b.kind = kind;
    b.plated = plated;
    b.net = net;
    h.board.holes.push_back(b);
  };
  hole({0, 0}, 0, true, 1);          // a via hole
  hole({10 * MM, 0}, 1, true, 2);    // a plated pad hole
  hole({-10 * MM, 0}, 2, false, 0);  // a non-plated hole never owns a net
  const World w = build_route_world(h.done(), settings(100'000, 500'000));
  struct Row {
    Point cell;
    std::uint64_t layer;
    Coord rule;
    std::int16_t owner;
  };
  const Row rows[] = {
      {{500'000, 0}, 0, 250'000, 1},     {{500'000, 0}, 1, 250'000, 1},  // no inner rule: outer
      {{10'500'000, 0}, 0, 220'000, 2},  {{10'500'000, 0}, 2, 100'000, 2},
      {{-9'500'000, 0}, 3, 250'000, -1},
  };
  for (const auto& r : rows) {
    const WorldCell& c = cell_at(w, r.layer, r.cell);
    // 500 µm from the centre, 300 µm from the drill's edge.
    EXPECT_EQ(c.code, clearance_code(500'000, 400'000, double(r.rule - 200'000))) << r.layer;
    EXPECT_EQ(c.net, r.owner) << r.layer;
  }
}

// A part of pads around a centre: `per_side` pads on each listed side at 0.5 mm pitch.
std::size_t add_pad(HandBoard& h, Point at, Coord w, Coord hgt, std::optional<std::size_t> net,
                    std::string number,
                    kv_board::PadFunction::Kind kind = kv_board::PadFunction::Kind::SmdPad) {
  BoardPad pad;
  pad.net = net;
  pad.position = at;
  pad.number = std::move(number);
  pad.layers = {kv_board::F_CU};
  pad.paste = {0};
  pad.shape.shape = kv_board::BoardPadShape::Rect{w, hgt};
  pad.stroke =
      Stroke::polygon(rect_polygon(at.x - w / 2, at.y - hgt / 2, at.x + w / 2, at.y + hgt / 2), 0);
  pad.function.kind = kind;
  pad.part = 0;
  h.board.pads.push_back(pad);
  h.board.parts[0].pads.end = h.board.pads.size();
  return h.board.pads.size() - 1;
}

void fine_part(HandBoard& h, bool four_sides, bool exposed) {
  int number = 1;
  for (int k = 0; k < 4; ++k) {
    const Coord off = static_cast<Coord>(k) * 500'000 - 750'000;
    add_pad(h, {off, -2 * MM}, 250'000, 600'000, 1, std::to_string(number++));
    add_pad(h, {off, 2 * MM}, 250'000, 600'000, 1, std::to_string(number++));
    if (four_sides) {
      add_pad(h, {-2 * MM, off}, 600'000, 250'000, 1, std::to_string(number++));
      add_pad(h, {2 * MM, off}, 600'000, 250'000, 1, std::to_string(number++));
    }
  }
  if (exposed)
    add_pad(h, {0, 0}, 2 * MM, 2 * MM, 2, std::to_string(number),
            kv_board::PadFunction::Kind::HeatsinkPad);
}

TEST(World, PadPitchCountsOnlyNumberedSurfacePads) {
  HandBoard h;
  for (int i = 0; i < 5; ++i) add_pad(h, {i * MM, 0}, 300'000, 300'000, 0, std::to_string(i + 1));
  EXPECT_TRUE(std::isinf(part_pad_pitch(h.board, 0)));         // five: +∞
  add_pad(h, {5 * MM + 700'000, 0}, 300'000, 300'000, 0, "");  // unnumbered: not counted
  EXPECT_TRUE(std::isinf(part_pad_pitch(h.board, 0)));
  add_pad(h, {5 * MM + 700'000, 0}, 300'000, 300'000, 0, "5");  // same number as pad 5
  EXPECT_TRUE(std::isinf(part_pad_pitch(h.board, 0)) == false);
  EXPECT_DOUBLE_EQ(part_pad_pitch(h.board, 0), 1'000'000.0);
  add_pad(h, {3 * MM, 400'000}, 300'000, 300'000, 0, "9");
  EXPECT_DOUBLE_EQ(part_pad_pitch(h.board, 0), 400'000.0);
}

// The room between the rows of a four-sided 0.5 mm part belongs to its exposed pad's net;
// a two-sided part of the same pitch gets none. The probe cell is out of reach of every
// pad: only a room can own it.
TEST(World, RoomsOfFinePitchParts) {
  for (bool four : {true, false}) {
    HandBoard h;
    set_rules(h.board);
    fine_part(h, four, true);
    const World w = build_route_world(h.done(), settings(50'000, 100'000));
    const WorldCell& c = cell_at(w, 0, {0, 1'300'000});
    if (four) {
      EXPECT_EQ(c.code, 0);
      EXPECT_EQ(c.net, 2);
    } else {
      EXPECT_EQ(c.code, NO_CODE);
    }
  }
}

TEST(World, ViaMarksFromCourtyardsPadsHolesAndKeepouts) {
  HandBoard h;
  set_rules(h.board);
  h.board.parts[0].courtyard = {
      {-3 * MM, -3 * MM}, {3 * MM, -3 * MM}, {3 * MM, 3 * MM}, {-3 * MM, 3 * MM}};
  fine_part(h, true, false);
  // A second, coarse part: its courtyard marks 1.
  kv_board::BoardPart coarse;
  coarse.placed = true;
  coarse.courtyard = {
      {10 * MM, 10 * MM}, {14 * MM, 10 * MM}, {14 * MM, 14 * MM}, {10 * MM, 14 * MM}};
  coarse.pads = {h.board.pads.size(), h.board.pads.size()};
  h.board.parts.push_back(coarse);
  kv_board::BoardKeepout ko;
  ko.no_vias = true;
  ko.shape.polygons =
      kv_geom::PolygonSet::from_polygon(rect_polygon(-20 * MM, -20 * MM, -18 * MM, -18 * MM));
  h.board.keepouts.push_back(ko);
  BoardHole hole;
  hole.centre = {15 * MM, 15 * MM};
  hole.diameter = 1 * MM;
  hole.kind = 2;
  h.board.holes.push_back(hole);
  kv_board::BoardPart lone;
  lone.placed = true;
  lone.pads = {h.board.pads.size(), h.board.pads.size() + 1};
  h.board.parts.push_back(lone);
  add_pad(h, {-10 * MM, 10 * MM}, 600'000, 600'000, 0, "1");
  h.board.pads.back().part = 2;
  h.board.parts[0].pads.end = lone.pads.begin;
  const World w = build_route_world(h.done(), settings(50'000));
  EXPECT_EQ(w.via_marks[plane_at(w, {0, 0})], 2);                // under a fine-pitch part
  EXPECT_EQ(w.via_marks[plane_at(w, {12 * MM, 12 * MM})], 1);    // under a coarse part
  EXPECT_EQ(w.via_marks[plane_at(w, {-19 * MM, -19 * MM})], 2);  // no-via keep-out
  // Hole: 0.5 mm radius + 0.4 mm hole-to-hole + 0.15 mm drill half.
  EXPECT_EQ(w.via_marks[plane_at(w, {15 * MM + 1'000'000, 15 * MM})], 2);
  EXPECT_EQ(w.via_marks[plane_at(w, {15 * MM + 1'100'000, 15 * MM})], 0);
  // A lone pad: 0.3 mm via half + 0.2 mm clearance beyond its edge.
  EXPECT_EQ(w.via_marks[plane_at(w, {-10 * MM + 300'000 + 500'000, 10 * MM})], 2);
  EXPECT_EQ(w.via_marks[plane_at(w, {-10 * MM + 300'000 + 550'000, 10 * MM})], 0);
}

// Exposed pads lower 2 to 1 where a via's drill keeps 0.16 mm from the part's paste; a
// polygon pad of pen width 0 reaches no cell with its negative clearance, so it lowers
// nothing, as the rule is written.
TEST(World, ExposedPadLowersMarksOnlyForRoundedStrokes) {
  for (bool dot : {false, true}) {
    HandBoard h;
    set_rules(h.board);
    h.board.parts[0].courtyard = {
        {-3 * MM, -3 * MM}, {3 * MM, -3 * MM}, {3 * MM, 3 * MM}, {-3 * MM, 3 * MM}};
    fine_part(h, true, true);
    BoardPad& ep = h.board.pads.back();
    ep.paste.clear();  // the exposed pad's own paste would cover its middle
    if (dot) ep.stroke = Stroke::dot({0, 0}, 2 * MM);
    const World w = build_route_world(h.done(), settings(50'000));
    EXPECT_EQ(w.via_marks[plane_at(w, {0, 0})], dot ? 1 : 2) << dot;
  }
}

// Legends: a small one closes vias all round it within R = drill/2 + 0.15 mm; a long one
// only near its part's pin-1 mark; a long one far from any pin-1 mark closes nothing.
TEST(World, LegendMarks) {
  struct Row {
    Coord length;
    std::optional<Point> pin1;
    Point probe;
    std::uint8_t mark;
  };
  const Row rows[] = {
      {1 * MM,
       std::nullopt,
       {1 * MM + 350'000, 0},
       2},  // 0.35 mm off the end: 0.275 mm from the pen
      {1 * MM, std::nullopt, {1 * MM + 450'000, 0}, 0},
      {3 * MM, std::nullopt, {500'000, 200'000}, 0},   // long, no pin-1 mark
      {3 * MM, Point{0, 0}, {500'000, 200'000}, 2},    // long, near the pin-1 mark
      {3 * MM, Point{0, 0}, {2'500'000, 200'000}, 0},  // ... but far from it along the line
  };
  for (const auto& r : rows) {
    HandBoard h;
    set_rules(h.board);
    h.board.parts[0].pin1 = r.pin1;
    kv_board::BoardGraphic gr;
    gr.owner = {kv_board::ArtOwner::Kind::Part, 0};
    gr.shape = kv_board::BoardGraphic::Line{{0, 0}, {r.length, 0}};
    gr.width = 150'000;
    gr.layer = {1, 0};
    h.board.drawings.push_back(gr);
    const World w = build_route_world(h.done(), settings(50'000));
    EXPECT_EQ(w.via_marks[plane_at(w, r.probe)], r.mark) << r.length << " " << r.probe.x;
  }
}

TEST(World, EscapeAxisOneIsTheOutwardYAxis) {
  HandBoard h;
  set_rules(h.board);
  fine_part(h, true, false);
  const World w = build_route_world(h.done(), settings(50'000));
  // A pad above the centre escapes along y: bit 1; a pad beside it along x: bit 2.
  EXPECT_EQ(cell_at(w, 1, {-750'000, 2 * MM + 800'000}).escape_axis, 1);
  EXPECT_EQ(cell_at(w, 0, {2 * MM + 1'000'000, 250'000}).escape_axis, 2);
  // Turned a quarter, the pad above is an x-side pad of the part's frame, but its outward
  // axis on the board is still y: the bit follows the board.
  h.board.parts[0].rotation = 90;
  const World turned = build_route_world(h.board, settings(50'000));
  EXPECT_EQ(cell_at(turned, 1, {-750'000, 2 * MM + 800'000}).escape_axis, 1);
}

TEST(World, SpokesOfThermalPads) {
  struct Row {
    std::optional<kv_model::ZoneConnect> pad;
    kv_model::ZoneConnect zone;
    bool spokes;
  };
  const Row rows[] = {
      {std::nullopt, kv_model::ZoneConnect::thermal, true},
      {kv_model::ZoneConnect::thermal, kv_model::ZoneConnect::solid, true},
      {kv_model::ZoneConnect::solid, kv_model::ZoneConnect::thermal, false},
      {std::nullopt, kv_model::ZoneConnect::none, false},
  };
  for (const auto& r : rows) {
    for (bool round : {false, true}) {
      HandBoard h;
      set_rules(h.board);
      const std::size_t p =
          round ? h.pad({0, 0}, 1 * MM, 1) : add_pad(h, {0, 0}, 1 * MM, 1 * MM, 1, "1");
      h.board.pads[p].shape.shape =
          round ? kv_board::BoardPadShape{kv_board::BoardPadShape::Circle{1 * MM}}.shape
                : kv_board::BoardPadShape{kv_board::BoardPadShape::Rect{1 * MM, 1 * MM}}.shape;
      h.board.pads[p].zone_connect = r.pad;
      kv_board::BoardZone z;
      z.net = 1;
      z.layers = {kv_board::F_CU, kv_board::IN2_CU};  // In2 is not a layer of this board
      z.connect = r.zone;
      z.thermal_gap = 300'000;
      z.spoke_width = 200'000;
      z.min_width = 200'000;
      h.board.zones.push_back(z);
      const World w = build_route_world(h.done(), settings(50'000));
      // Spokes start at the pad's edge and run 0.5 mm, reserved 0.525 mm around: a cell
      // on the x axis 1.3 mm out is a straight spoke's, one at (1 mm, 1 mm) a 45° one's.
      const auto along = cell_at(w, 0, {1'300'000, 0}).spoke;
      const auto diagonal = cell_at(w, 0, {1 * MM, 1 * MM}).spoke;
      EXPECT_EQ(along == 1, r.spokes && !round) << round;
      EXPECT_EQ(diagonal == 1, r.spokes && round) << round;
      EXPECT_EQ(cell_at(w, 1, {700'000, 0}).spoke, -1);
    }
  }
}

TEST(World, ViaGridPoints) {
  EXPECT_EQ(via_grid_points({0, 0}, 1, 1), (std::vector<Point>{{0, 0}}));
  EXPECT_EQ(via_grid_points({10, 20}, 2, 1), (std::vector<Point>{{-599'990, 20}, {600'010, 20}}));
  EXPECT_EQ(via_grid_points({0, 0}, 3, 2), (std::vector<Point>{{-1'200'000, -600'000},
                                                               {0, -600'000},
                                                               {1'200'000, -600'000},
                                                               {-1'200'000, 600'000},
                                                               {0, 600'000},
                                                               {1'200'000, 600'000}}));
  EXPECT_TRUE(via_grid_points({0, 0}, 0, 3).empty());
}

HandBoard barrier_board() {
  HandBoard h({kv_board::F_CU, kv_board::B_CU}, 4);
  set_rules(h.board);
  h.pad({0, 0}, 1 * MM, 0);
  h.pad({5 * MM, 0}, 1 * MM, 1);
  kv_board::IsolationBarrier b;
  b.field = {0};
  b.logic = {1};
  b.gap = 2 * MM;
  h.board.barriers.push_back(b);
  kv_board::IsolationBarrier empty;
  empty.field = {3};
  h.board.barriers.push_back(empty);
  h.done();
  return h;
}

TEST(World, IsolationBlocks) {
  HandBoard h = barrier_board();
  const World w = build_route_world(h.board, settings(100'000));
  ASSERT_EQ(w.blocks.size(), 1u);  // the second barrier has no copper on its first side
  const IsolationBlock& b = w.blocks[0];
  EXPECT_EQ(b.sides, (std::vector<std::uint8_t>{1, 2, 0, 0}));
  EXPECT_EQ(b.reach, 2 * MM + 300'000 + 5'000);
  // Core: the pad's box ±3.5 mm; window a further 2.305 mm.
  EXPECT_EQ(b.core_columns[0],
            static_cast<std::uint64_t>((-3'500'000 - w.grid.origin_x) / 100'000));
  EXPECT_EQ(b.column,
            static_cast<std::uint64_t>((-5'800'000 - w.grid.origin_x + 99'999) / 100'000));
  EXPECT_EQ(b.width * b.height * 2, b.distance_planes[0].size());
  // Side 1's copper is 0 µm away at the pad; side 2's pad stamps its own plane.
  const std::uint64_t c = (0 - w.grid.origin_x) / 100'000, r = (0 - w.grid.origin_y) / 100'000;
  EXPECT_EQ(b.distance_planes[0][b.plane_index(c, r, 0)], 0);
  EXPECT_EQ(b.distance_planes[0][b.plane_index(c + 10, r, 0)], 499);  // 1 mm − 0.5 mm − 2 nm
  EXPECT_EQ(b.distance_planes[1][b.plane_index(c + 50, r, 0)], 0);
  EXPECT_EQ(b.distance_planes[0][b.plane_index(c, r, 1)], NO_CODE);  // the pads are on F.Cu
}

// One wire at a time against the nearest copper; removal and its collector.
TEST(WorldUpdates, RouteWiresKeepTheNearestCopper) {
  HandBoard h = barrier_board();
  World w = build_route_world(h.board, settings(100'000));
  const Stroke near5 = Stroke::segment({-5 * MM, 1 * MM}, {-1 * MM, 1 * MM}, 200'000);
  const Stroke far3 = Stroke::segment({-5 * MM, 1'500'000}, {-1 * MM, 1'500'000}, 200'000);
  w.add_route_wire(0, near5, 1);
  w.add_route_wire(0, far3, 0);
  const std::uint64_t below = plane_at(w, {-3 * MM, 900'000});
  const std::uint64_t above = plane_at(w, {-3 * MM, 1'350'000});
  EXPECT_EQ(w.routes[below].net, 1);
  EXPECT_EQ(w.routes[above].net, 0);
  bool called = false;
  w.remove_route_wires({}, 0, [&](const Rect&) {
    called = true;
    return std::vector<NeighbourWire>{};
  });
  EXPECT_FALSE(called);
  const std::vector<LayerStroke> gone{{0, far3}};
  w.remove_route_wires(gone, 0, [&](const Rect& dirty) {
    called = true;
    EXPECT_TRUE(kv_geom::boxes_meet(dirty, far3.bounds()));
    return std::vector<NeighbourWire>{{near5, 0, 1}};
  });
  EXPECT_TRUE(called);
  EXPECT_EQ(w.routes[above].net, 1);  // the neighbour reaches it now
  const World fresh = [&] {
    World f = build_route_world(h.board, settings(100'000));
    f.add_route_wire(0, near5, 1);
    return f;
  }();
  EXPECT_EQ(w.routes, fresh.routes);
  EXPECT_EQ(w.blocks, fresh.blocks);
}

// Random add and remove sequences leave the routes and count planes exactly as a fresh
// world stamped with the wires that remain.
TEST(WorldUpdates, RandomSequencesRestoreRoutesAndCounts) {
  HandBoard h = barrier_board();
  const World start = build_route_world(h.board, settings(100'000));
  std::mt19937_64 rng(3);
  for (int run = 0; run < 20; ++run) {
    World w = start;
    std::vector<std::pair<std::size_t, LayerStroke>> held;
    for (int step = 0; step < 30; ++step) {
      if (!held.empty() && rng() % 3 == 0) {
        const std::size_t net = held[rng() % held.size()].first;
        std::vector<LayerStroke> wires;
        std::vector<std::pair<std::size_t, LayerStroke>> kept;
        for (auto& [n, s] : held) {
          if (n == net && rng() % 2 == 0) {
            wires.push_back(s);
          } else {
            kept.push_back({n, s});
          }
        }
        w.remove_route_wires(wires, net, [&](const Rect&) {
          std::vector<NeighbourWire> out;
          for (auto& [n, s] : kept) out.push_back({s.stroke, s.layer, n});
          return out;
        });
        held = kept;
      } else {
        auto c = [&] { return static_cast<Coord>(rng() % 12'000'000) - 6'000'000; };
        const std::size_t net = rng() % 3;
        LayerStroke s{rng() % 2,
                      Stroke::segment({c(), c()}, {c(), c()}, 100'000 + rng() % 200'000)};
        w.add_route_wire(s.layer, s.stroke, net);
        held.push_back({net, s});
      }
    }
    World fresh = start;
    for (auto& [n, s] : held) fresh.add_route_wire(s.layer, s.stroke, n);
    ASSERT_EQ(w.routes, fresh.routes) << run;
    ASSERT_EQ(w.blocks, fresh.blocks) << run;
  }
}

TEST(WorldUpdates, CountsNeverGoBelowZero) {
  HandBoard h = barrier_board();
  World w = build_route_world(h.board, settings(100'000));
  const Stroke s = Stroke::segment({-1 * MM, 0}, {1 * MM, 0}, 200'000);
  count_block(w.blocks[0], w.grid, 0, s, 0, -1);
  for (auto v : w.blocks[0].count_planes[0]) EXPECT_EQ(v, 0);
  count_block(w.blocks[0], w.grid, 0, s, 2, +1);  // net 2 is on no side
  for (auto v : w.blocks[0].count_planes[0]) EXPECT_EQ(v, 0);
}

TEST(WorldUpdates, LanesAndForbiddenVias) {
  HandBoard h;
  set_rules(h.board);
  World w = build_route_world(h.done(), settings(100'000));
  w.add_lane(1, {0, 0}, {1 * MM, 0}, 150'000, 250'000, 7);
  w.add_lane(1, {0, 0}, {1 * MM, 0}, 150'000, 250'000, 7);
  EXPECT_EQ(cell_at(w, 1, {500'000, 100'000}).lane, 7);
  EXPECT_EQ(cell_at(w, 1, {500'000, 200'000}).lane, -1);
  EXPECT_EQ(cell_at(w, 0, {500'000, 0}).lane, -1);
  EXPECT_EQ(w.lanes[plane_at(w, {500'000, 200'000})], 7);
  w.add_lane(0, {500'000, -1 * MM}, {500'000, 1 * MM}, 100'000, 100'000, 9);
  EXPECT_EQ(w.lanes[plane_at(w, {500'000, 0})], -2);
  EXPECT_EQ(w.lanes[plane_at(w, {500'000, 200'000})], -2);

  w.forbid_vias_near({2 * MM, 2 * MM, 3 * MM, 3 * MM}, 0);
  EXPECT_EQ(w.via_marks[plane_at(w, {2 * MM, 2 * MM})], 2);
  EXPECT_EQ(w.via_marks[plane_at(w, {2'500'000, 3 * MM})], 2);
  EXPECT_EQ(w.via_marks[plane_at(w, {1'900'000, 2 * MM})], 0);
  World v = w;
  v.forbid_vias_near({2 * MM + 1, 2 * MM, 3 * MM, 3 * MM}, 0);  // 1 nm off: still inside 2 nm
  EXPECT_EQ(v.via_marks[plane_at(v, {2 * MM, 2'500'000})], 2);
  v.forbid_vias_near({2 * MM + 50'000, 5 * MM, 3 * MM, 6 * MM}, 40'000);
  EXPECT_EQ(v.via_marks[plane_at(v, {2 * MM, 5'500'000})], 0);
}

// Copies of a world hold its read planes once; a copy that writes one gets its own, and
// neither the other copies nor the world it came from see the write.
TEST(WorldUpdates, CopiesShareReadPlanesUntilOneWrites) {
  HandBoard h = barrier_board();
  const World start = build_route_world(h.board, settings(100'000));
  ASSERT_EQ(start.blocks.size(), 1u);
  World a = start, b = start;
  const auto shared = [&](const World& w) {
    return w.cells.shares_with(start.cells) && w.via_marks.shares_with(start.via_marks) &&
           w.lanes.shares_with(start.lanes) &&
           w.blocks[0].distance_planes[0].shares_with(start.blocks[0].distance_planes[0]) &&
           w.blocks[0].distance_planes[1].shares_with(start.blocks[0].distance_planes[1]);
  };
  EXPECT_TRUE(shared(a));
  EXPECT_GT(start.shared_bytes(), start.cells.size() * sizeof(WorldCell));

  // Route wires write only the copy's own route cells and counts.
  a.add_route_wire(0, Stroke::segment({-5 * MM, 1 * MM}, {-1 * MM, 1 * MM}, 200'000), 0);
  EXPECT_TRUE(shared(a));
  EXPECT_NE(a.routes, start.routes);
  EXPECT_NE(a.blocks[0].count_planes, start.blocks[0].count_planes);

  // Committed copper, a lane and a closed via spot write the read planes.
  const World fresh = build_route_world(h.board, settings(100'000));
  b.add_fixed_copper(0, Stroke::segment({1 * MM, 3 * MM}, {4 * MM, 3 * MM}, 200'000), 1);
  b.add_lane(1, {0, 0}, {1 * MM, 0}, 150'000, 250'000, 7);
  b.forbid_vias_near({2 * MM, 2 * MM, 3 * MM, 3 * MM}, 0);
  EXPECT_FALSE(b.cells.shares_with(start.cells));
  EXPECT_FALSE(b.via_marks.shares_with(start.via_marks));
  EXPECT_FALSE(b.lanes.shares_with(start.lanes));
  EXPECT_FALSE(b.blocks[0].distance_planes[1].shares_with(start.blocks[0].distance_planes[1]));
  EXPECT_TRUE(b.blocks[0].distance_planes[0].shares_with(start.blocks[0].distance_planes[0]));
  EXPECT_NE(b.cells, start.cells);
  EXPECT_NE(b.via_marks, start.via_marks);
  EXPECT_NE(b.lanes, start.lanes);
  EXPECT_NE(b.blocks[0].distance_planes[1], start.blocks[0].distance_planes[1]);
  EXPECT_EQ(start, fresh);
  EXPECT_TRUE(shared(a));
  EXPECT_EQ(a.cells, fresh.cells);
}

TEST(WorldUpdates, FixedCopperJoinsTheOwnerPairs) {
  HandBoard h = barrier_board();
  World w = build_route_world(h.board, settings(100'000));
  const auto before = cell_at(w, 0, {2'500'000, 0});
  w.add_fixed_copper(0, Stroke::segment({2 * MM, 0}, {3 * MM, 0}, 200'000), 0);
  const auto after = cell_at(w, 0, {2'500'000, 0});
  EXPECT_EQ(after.code, 0);
  EXPECT_EQ(after.net, 0);
  EXPECT_EQ(after.second_code, before.code);
  const IsolationBlock& b = w.blocks[0];
  const std::uint64_t c = (2'500'000 - w.grid.origin_x) / 100'000,
                      r = (0 - w.grid.origin_y) / 100'000;
  EXPECT_EQ(b.distance_planes[0][b.plane_index(c, r, 0)], 0);
}

// ---- whole boards against the brute force ----

kv_board::BuiltBoard featured_board() {
  HandBoard h({kv_board::F_CU, kv_board::IN1_CU, kv_board::IN2_CU, kv_board::B_CU}, 4);
  set_rules(h.board);
  h.board.recommended.inner_hole_clearance = 150'000;
  h.board.area = kv_geom::PolygonSet::from_polygon(rect_polygon(-8 * MM, -8 * MM, 8 * MM, 6 * MM));
  h.board.area.polygons[0].holes.push_back(rect_polygon(4 * MM, 2 * MM, 6 * MM, 4 * MM).outer);
  h.board.classes.push_back(h.board.classes[0]);
  h.board.classes[1].clearance = 300'000;
  h.board.nets[2].net_class = 1;
  fine_part(h, true, true);
  h.pad({-5 * MM, -5 * MM}, 800'000, 2, {kv_board::F_CU, kv_board::B_CU});
  h.line(3, 250'000, {{-7 * MM, 0}, {-3 * MM, 4 * MM}}, kv_board::B_CU);
  h.via({5 * MM, -5 * MM}, 600'000, 3);
  BoardHole via_hole;
  via_hole.centre = {5 * MM, -5 * MM};
  via_hole.diameter = 300'000;
  via_hole.plated = true;
  via_hole.net = 3;
  h.board.holes.push_back(via_hole);
  BoardHole slot;
  slot.shape = BoardHole::Shape::Slot;
  slot.start = {-6 * MM, 4 * MM};
  slot.end = {-5 * MM, 5 * MM};
  slot.diameter = 500'000;
  slot.kind = 2;
  h.board.holes.push_back(slot);
  kv_board::BoardKeepout ko;
  ko.no_tracks = true;
  ko.layers = {kv_board::F_CU, kv_board::IN1_CU};
  ko.shape.polygons =
      kv_geom::PolygonSet::from_polygon(rect_polygon(3 * MM, -7 * MM, 7 * MM, -6 * MM));
  h.board.keepouts.push_back(ko);
  kv_board::IsolationBarrier b;
  b.field = {1};
  b.logic = {2};
  b.gap = 1 * MM;
  h.board.barriers.push_back(b);
  return h.done();
}

TEST(WorldBrute, HandBoardOwnerPairs) {
  const auto board = featured_board();
  const World w = build_route_world(board, settings(100'000, 400'000));
  EXPECT_EQ(testing::check_owner_pairs(board, w), 0u);
}

TEST(WorldBrute, LadderOwnerPairs) {
  struct Row {
    kv_route_ladder::Rung rung;
    Coord pitch;
  };
  for (const Row r :
       {Row{kv_route_ladder::Rung::L0, 150'000}, Row{kv_route_ladder::Rung::L1, 250'000},
        Row{kv_route_ladder::Rung::L4, 500'000}}) {
    SCOPED_TRACE(std::string(kv_route_ladder::rung_name(r.rung)));
    auto board = kv_route_ladder::built(kv_route_ladder::ladder_input(r.rung, 2));
    ASSERT_TRUE(board.has_value()) << board.error();
    const World w = build_route_world(*board, settings(r.pitch, 350'000));
    EXPECT_EQ(testing::check_owner_pairs(*board, w), 0u);
  }
}

// The world does not depend on the number of threads.
TEST(World, SameOnOneAndSixteenThreads) {
  auto board = kv_route_ladder::built(kv_route_ladder::ladder_input(kv_route_ladder::Rung::L4, 1));
  ASSERT_TRUE(board.has_value()) << board.error();
  World one, many;
  tbb::task_arena(1).execute([&] { one = build_route_world(*board, settings(150'000)); });
  tbb::task_arena(16).execute([&] { many = build_route_world(*board, settings(150'000)); });
  EXPECT_TRUE(one == many);
  EXPECT_FALSE(one.blocks.size() > 0 && one.cells.empty());
}

}  // namespace
}  // namespace kv_route
