// Small boards for the walk-around and the shove, and the plain-scan checks of their paths.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "kv-interactive/walk.hpp"
#include "world_fixture.hpp"
#include "world_oracle.hpp"

namespace kv_interactive::testing {

inline SessionWorld built_world(const BuiltBoard& board) {
  auto world = build_session_world(board);
  EXPECT_TRUE(world.has_value()) << world.error();
  return std::move(*world);
}

// A 0.2 mm board clearance, no hole rules to speak of, a 100 mm board.
inline HandBoard open_board(std::size_t nets = 12) {
  HandBoard h({F, B}, nets);
  h.board.recommended.clearance = 200'000;
  h.board.recommended.edge_clearance = 300'000;
  h.board.recommended.hole_clearance = 100'000;
  h.board.recommended.pth_hole_clearance = 100'000;
  h.board.recommended.via_to_via = 100'000;
  h.board.recommended.hole_to_hole = 100'000;
  return h;
}

// Gives every via a drill and its hole, after the copper is indexed.
inline void add_via_holes(BuiltBoard& b, Coord drill = 300'000) {
  for (std::size_t v = 0; v < b.vias.size(); ++v) {
    b.vias[v].drill = drill;
    b.holes.push_back(round_hole(b.vias[v].position, drill, 0, {HoleOwner::Kind::Via, v},
                                 b.vias[v].net));
  }
}

// The hand board finished, its vias drilled, as the shared board a session holds.
inline std::shared_ptr<const BuiltBoard> share(HandBoard& h) {
  h.done();
  add_via_holes(h.board);
  return std::make_shared<const BuiltBoard>(h.board);
}

inline QueryContext walk_context(const SessionWorld& w, const WorldOverlay& overlay,
                                 std::uint32_t net, Coord width, HullCache* hulls = nullptr) {
  QueryContext c;
  c.world = &w;
  c.overlay = &overlay;
  c.route_net = net;
  c.width = width;
  c.hulls = hulls;
  return c;
}

inline bool octilinear(const Path& p) {
  for (std::size_t i = 1; i < p.size(); ++i) {
    const Coord dx = p[i].x - p[i - 1].x, dy = p[i].y - p[i - 1].y;
    if (dx != 0 && dy != 0 && std::abs(dx) != std::abs(dy)) return false;
  }
  return true;
}

}  // namespace kv_interactive::testing
