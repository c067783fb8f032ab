// A small board with one of everything the session world distinguishes: pads of several
// shapes and nets, free, locked, arc and tapped tracks, a via in mid-track and one at a
// track's end, plated, non-plated, via and slot holes, keep-outs of each kind, a barrier
// pair of nets, a class with its own clearance, and a cut-out.
#pragma once

#include <gtest/gtest.h>

#include "kv-board/copper.hpp"
#include "kv-board/tests/hand_board.hpp"

namespace kv_interactive::testing {

using kv_board::BoardHole;
using kv_board::BoardKeepout;
using kv_board::BuiltBoard;
using kv_board::HoleOwner;
using kv_board::testing::HandBoard;
using kv_board::testing::line_piece;
using kv_board::testing::MM;
using kv_board::testing::rect_polygon;

inline constexpr CopperCode F = 0;
inline constexpr CopperCode B = 3;

struct Fixture {
  std::size_t free_track = 0, locked_track = 0, arc_track = 0, tapped_track = 0, tee_track = 0;
  std::size_t end_via = 0, mid_via = 0, lone_via = 0, mid_via_track = 0;
};

inline BoardHole round_hole(Point c, Coord d, std::uint8_t kind, HoleOwner owner,
                            std::optional<std::size_t> net) {
  BoardHole h;
  h.centre = c;
  h.diameter = d;
  h.kind = kind;
  h.plated = kind != 2;
  h.owner = owner;
  h.net = net;
  return h;
}

inline BoardKeepout keepout(std::string id, kv_geom::PolygonSet set, bool tracks, bool vias,
                            std::vector<CopperCode> layers = {F, B}) {
  BoardKeepout k;
  k.id = std::move(id);
  k.shape.polygons = std::move(set);
  k.layers = std::move(layers);
  k.no_tracks = tracks;
  k.no_vias = vias;
  return k;
}

// Nets 0..5 on F.Cu and B.Cu, or the layers given; nets 4 and 5 sit on either side of a 1 mm barrier; net 3's class asks 0.25 mm.
inline BuiltBoard fixture_board(Fixture* f = nullptr, Point shift = {0, 0},
                                std::vector<CopperCode> layers = {F, B}) {
  Fixture local;
  Fixture& fx = f ? *f : local;
  auto P = [&](Coord x, Coord y) { return Point{x + shift.x, y + shift.y}; };
  HandBoard h(std::move(layers), 6);
  auto& b = h.board;
  kv_geom::Polygon area = rect_polygon(P(-20 * MM, 0).x, P(0, -20 * MM).y, P(20 * MM, 0).x,
                                       P(0, 20 * MM).y);
  // A cut-out from (10, 10) to (14, 14) mm, clockwise as a hole.
  area.holes.push_back({{P(10 * MM, 10 * MM), P(10 * MM, 14 * MM), P(14 * MM, 14 * MM),
                         P(14 * MM, 10 * MM)}});
  b.area = kv_geom::PolygonSet::from_polygon(area);
  b.recommended.clearance = 200'000;
  b.recommended.edge_clearance = 300'000;
  b.recommended.hole_clearance = 250'000;
  b.recommended.pth_hole_clearance = 220'000;
  b.recommended.inner_hole_clearance = 280'000;
  b.recommended.via_to_via = 250'000;
  b.recommended.hole_to_hole = 400'000;
  b.classes.push_back(kv_board::BoardNetClass{});
  b.classes[1].name = "wide";
  b.classes[1].clearance = 250'000;
  b.nets[3].net_class = 1;
  kv_board::IsolationBarrier barrier;
  barrier.field = {4};
  barrier.logic = {5};
  barrier.gap = 1 * MM;
  b.barriers.push_back(barrier);

  // Pads: round, rectangular (a polygon stroke), netless; a through pad with a plated hole.
  h.pad(P(-15 * MM, -15 * MM), 1 * MM, 0);
  h.pad_stroke(Stroke::polygon(rect_polygon(P(-12 * MM, 0).x, P(0, -16 * MM).y,
                                            P(-10 * MM, 0).x, P(0, -14 * MM).y),
                               0),
               P(-11 * MM, -15 * MM), 1);
  h.pad(P(-8 * MM, -15 * MM), 800'000, std::nullopt, {F, B});
  const std::size_t through = h.pad(P(-5 * MM, -15 * MM), 1'600'000, 2, {F, B});

  fx.free_track = h.line(0, 200'000, {P(-15 * MM, -15 * MM), P(-15 * MM, -5 * MM), P(-10 * MM, 0)});
  fx.locked_track = h.line(1, 250'000, {P(-5 * MM, -10 * MM), P(5 * MM, -10 * MM)});
  b.tracks[fx.locked_track].locked = true;
  auto arc = kv_geom::CircularArc::new_(P(0, 0), P(3 * MM, 0), P(0, 3 * MM), false);
  EXPECT_TRUE(arc.has_value());
  fx.arc_track = h.track(3, 200'000,
                         {line_piece(P(6 * MM, 0), P(3 * MM, 0)), kv_board::TrackPiece{*arc}});
  // A tee: the second track ends on the first one's middle, on B.Cu.
  fx.tapped_track = h.line(2, 200'000, {P(-5 * MM, 5 * MM), P(5 * MM, 5 * MM)}, B);
  fx.tee_track = h.line(2, 200'000, {P(0, 5 * MM), P(0, 9 * MM)}, B);
  // Barrier nets side by side.
  h.line(4, 200'000, {P(-15 * MM, 12 * MM), P(-5 * MM, 12 * MM)});
  h.line(5, 200'000, {P(-15 * MM, 14 * MM), P(-5 * MM, 14 * MM)});
  // A via at the end of a track, one in the middle of a track, one alone.
  fx.mid_via_track = h.line(0, 200'000, {P(5 * MM, -5 * MM), P(15 * MM, -5 * MM)});
  h.line(0, 200'000, {P(5 * MM, -15 * MM), P(10 * MM, -15 * MM)});
  fx.end_via = h.via(P(10 * MM, -15 * MM), 600'000, 0);
  fx.mid_via = h.via(P(10 * MM, -5 * MM), 600'000, 0);
  fx.lone_via = h.via(P(15 * MM, 5 * MM), 600'000, 1);
  for (auto& v : b.vias) v.drill = 300'000;
  h.done();

  // Holes in board order: the through pad's plated hole, a non-plated hole, a slot, then
  // each via's drill.
  b.holes.push_back(round_hole(P(-5 * MM, -15 * MM), 1 * MM, 1,
                               {HoleOwner::Kind::Pad, through}, 2));
  b.holes.push_back(round_hole(P(-2 * MM, -15 * MM), 1 * MM, 2, {HoleOwner::Kind::Pad, 0},
                               std::nullopt));
  BoardHole slot = round_hole(P(2 * MM, -16 * MM), 800'000, 2, {HoleOwner::Kind::Pad, 0}, 1);
  slot.shape = BoardHole::Shape::Slot;
  slot.start = P(2 * MM, -16 * MM);
  slot.end = P(2 * MM, -14 * MM);
  b.holes.push_back(slot);
  for (std::size_t v = 0; v < b.vias.size(); ++v)
    b.holes.push_back(round_hole(b.vias[v].position, b.vias[v].drill, 0,
                                 {HoleOwner::Kind::Via, v}, b.vias[v].net));

  // Keep-outs: tracks only (two polygons), vias only, both on F.Cu alone.
  kv_geom::PolygonSet two;
  two.polygons.push_back(rect_polygon(P(-18 * MM, 0).x, P(0, 2 * MM).y, P(-16 * MM, 0).x,
                                      P(0, 4 * MM).y));
  two.polygons.push_back(rect_polygon(P(-14 * MM, 0).x, P(0, 2 * MM).y, P(-12 * MM, 0).x,
                                      P(0, 4 * MM).y));
  b.keepouts.push_back(keepout("ko-tracks", two, true, false));
  b.keepouts.push_back(keepout("ko-vias",
                               kv_geom::PolygonSet::from_polygon(rect_polygon(
                                   P(-8 * MM, 0).x, P(0, 2 * MM).y, P(-6 * MM, 0).x, P(0, 4 * MM).y)),
                               false, true));
  b.keepouts.push_back(keepout("ko-both",
                               kv_geom::PolygonSet::from_polygon(rect_polygon(
                                   P(-4 * MM, 0).x, P(0, 2 * MM).y, P(-2 * MM, 0).x, P(0, 4 * MM).y)),
                               true, true, {F}));
  return b;
}

}  // namespace kv_interactive::testing
