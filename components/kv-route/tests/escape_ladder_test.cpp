// Escape, thermal vias and leads on the ladder boards L3 to L5, in the core's order on
// one world: every stub end is a grid node, every stub, lead and via keeps clear of the
// board's own copper, and the counts are printed for the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "kv-board/connectivity.hpp"
#include "kv-board/obstacles.hpp"
#include "kv-route/escape.hpp"
#include "route_ladder.hpp"

namespace kv_route {
namespace {

using kv_route_ladder::Rung;

// The core's pitch: the first for which the outline's box holds at most 1.5 M cells.
Coord core_pitch(const BuiltBoard& board) {
  const Rect box = board.area.bounds().value_or(Rect{0, 0, 0, 0});
  for (const Coord p : {50'000, 60'000, 75'000, 100'000, 125'000, 150'000, 200'000}) {
    const double cells = (static_cast<double>(box.width()) / static_cast<double>(p) + 1) *
                         (static_cast<double>(box.height()) / static_cast<double>(p) + 1);
    if (cells <= 1'500'000) return p;
  }
  return 250'000;
}

struct Counts {
  std::size_t stubs = 0, inward = 0, leads = 0, thermal = 0, lanes_reserved = 0;
};

Counts run(Rung rung) {
  auto board = kv_route_ladder::built(kv_route_ladder::ladder_input(rung, 1));
  EXPECT_TRUE(board.has_value());
  if (!board) return {};
  const auto connectivity = kv_board::board_connectivity(*board, nullptr);
  const auto plan = plan_net_order(*board, connectivity, std::nullopt,
                                   {board->recommended.clearance, board->recommended.track_width});
  const Coord pitch = core_pitch(*board);
  World world = build_route_world(*board, {pitch, 300'000, 600'000, 300'000, 300'000});
  auto obstacles = *kv_board::board_obstacles(*board, nullptr);
  const auto fresh = obstacles;
  Coord drill = 0;
  for (const auto& job : plan) drill = std::max(drill, job.via_drill);
  if (plan.empty()) drill = 300'000;
  const EscapeSwitches on{};
  auto escapes = escape_lanes(*board, world, obstacles, plan, on);
  const auto vias = place_thermal_vias(*board, world, obstacles, pour_nets_to_route(*board, {}),
                                       drill, on);
  escape_leads(*board, world, obstacles, plan, escapes, on);

  Counts c;
  const Grid& g = world.grid;
  for (const auto& [pad, esc] : escapes) {
    ++c.stubs;
    const EscapeStub& s = esc.stub;
    EXPECT_EQ((s.end.x - g.origin_x) % g.pitch, 0);
    EXPECT_EQ((s.end.y - g.origin_y) % g.pitch, 0);
    const auto net = board->pads[pad].net;
    const Stroke shape = s.start == s.end ? Stroke::dot(s.start, s.width)
                                          : Stroke::segment(s.start, s.end, s.width);
    EXPECT_TRUE(fresh.hits(world.layers[s.layer], shape, net, 0).empty())
        << board->pad_phrase(pad);
    if (esc.lead) {
      ++c.leads;
      const EscapeLead& l = *esc.lead;
      EXPECT_TRUE(fresh.hits(world.layers[l.layer], Stroke::segment(l.from, l.to, l.width), net, 0)
                      .empty());
      EXPECT_TRUE(fresh.via_conflicts(l.via.x, l.via.y, l.via_diameter, l.via_drill, net).empty());
    }
  }
  for (const ThermalVia& v : vias) {
    ++c.thermal;
    EXPECT_TRUE(fresh.via_conflicts(v.at.x, v.at.y, v.diameter, v.drill, v.net).empty());
  }
  for (const auto lane : world.lanes) c.lanes_reserved += lane != -1;
  return c;
}

TEST(EscapeLadder, RungsThreeToFive) {
  for (const Rung r : {Rung::L3, Rung::L4, Rung::L5}) {
    const Counts c = run(r);
    std::printf("%s: %zu stubs, %zu leads, %zu thermal vias, %zu lane positions\n",
                std::string(kv_route_ladder::rung_name(r)).c_str(), c.stubs, c.leads, c.thermal,
                c.lanes_reserved);
    EXPECT_GT(c.stubs, 0u);
  }
}

}  // namespace
}  // namespace kv_route
