// Rows joined ahead on the generators' footprints: which same-net pads split by a foreign
// pad pair up, and a TSSOP-20 row routed inside its 2.5 mm confinement, its routes clean
// under the design-rule check.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "escape_drc.hpp"
#include "generated_board.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-route/rows.hpp"
#include "route_check.hpp"

namespace kv_route {
namespace {

using testing::GeneratedBoard;
namespace gen = testing::gen;

GeneratedBoard joined(kv_library::Footprint fp, std::vector<std::string> pins) {
  GeneratedBoard g;
  g.part("u1", std::move(fp), 0, 0);
  std::vector<kv_board::NetMember> members;
  for (auto& p : pins) members.push_back({"u1", std::move(p)});
  g.join("A", std::move(members));
  return g;
}

std::vector<NetJob> jobs_of(const BuiltBoard& board, const kv_board::Connectivity& c) {
  return plan_net_order(board, c, std::nullopt,
                        {board.recommended.clearance, board.recommended.track_width});
}

TEST(GeneratedRows, PairsOfSameNetPadsSplitByAForeignPad) {
  struct Row {
    const char* name;
    GeneratedBoard board;
    std::vector<std::pair<std::string, std::string>> pairs;  // pad numbers
  };
  const Row rows[] = {
      {"TSSOP-20 pins 2 and 4, pin 3 between",
       joined(gen::small_outline("TSSOP-20"), {"2", "4"}),
       {{"2", "4"}}},
      {"TSSOP-20 pins 2 and 5, 1.95 mm",
       joined(gen::small_outline("TSSOP-20"), {"2", "5"}),
       {{"2", "5"}}},
      {"TSSOP-20 neighbours 2 and 3", joined(gen::small_outline("TSSOP-20"), {"2", "3"}), {}},
      {"TSSOP-20 across the body, 10 and 11",
       joined(gen::small_outline("TSSOP-20"), {"10", "11"}),
       {}},
      {"TQFP-48 pins 2 and 6, exactly 2 mm", joined(gen::qfp("TQFP-48"), {"2", "6"}), {{"2", "6"}}},
      {"TQFP-48 pins 2 and 7, 2.5 mm", joined(gen::qfp("TQFP-48"), {"2", "7"}), {}},
      {"TQFP-48 three pins: 2-4 and 4-6",
       joined(gen::qfp("TQFP-48"), {"2", "4", "6"}),
       {{"2", "4"}, {"2", "6"}, {"4", "6"}}},
      // Pins 1 and 4 of a 1.27 mm double row are 1.8 mm apart with 2 and 3 on their box's
      // corners, but drilled pads are never row pads.
      {"2 × 10 header at 1.27 mm, pins 1 and 4", joined(gen::header(2, 10, 1.27), {"1", "4"}), {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto board = r.board.build();
    ASSERT_TRUE(board.has_value()) << board.error();
    const auto connectivity = kv_board::board_connectivity(*board, nullptr);
    const auto found = find_rows(*board, connectivity, jobs_of(*board, connectivity));
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& row : found)
      for (const RowPair& p : row)
        pairs.emplace_back(board->pads[p.pad_a].number, board->pads[p.pad_b].number);
    EXPECT_EQ(pairs, r.pairs);
  }
}

TEST(GeneratedRows, ATssopRowIsJoinedInsideItsConfinementAndPassesTheCheck) {
  auto board = *joined(gen::small_outline("TSSOP-20"), {"2", "4"}).build();
  const auto connectivity = kv_board::board_connectivity(board, nullptr);
  const auto jobs = jobs_of(board, connectivity);
  // The world as a core run sets it up for the plan: codes kept far enough around every
  // obstacle for its widest copper.
  const World world = build_route_world(
      board, route_check::world_settings(jobs, board.recommended.clearance, 50'000));
  const std::atomic<bool> cancel{false};
  const auto routes =
      route_rows(board, connectivity, world, jobs, {},
                 SearchCosts::make(world.grid.layers, world.grid.pitch), 0b11, &cancel);
  ASSERT_FALSE(routes.empty());
  std::size_t a = 0, b = 0;
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    if (board.pads[i].number == "2") a = i;
    if (board.pads[i].number == "4") b = i;
  }
  const Point pa = board.pads[a].position, pb = board.pads[b].position;
  const Rect inner = Rect{pa.x, pa.y, pa.x, pa.y}.include(pb).inflate(2'500'000);
  for (const RowRoute& rr : routes) {
    EXPECT_EQ(rr.pad_a, a);
    EXPECT_EQ(rr.pad_b, b);
    EXPECT_EQ(board.nets[rr.net].name, "A");
    for (const Wire& w : rr.route.wires) {
      EXPECT_TRUE(inner.contains_point(w.a)) << w.a.x << ", " << w.a.y;
      EXPECT_TRUE(inner.contains_point(w.b)) << w.b.x << ", " << w.b.y;
    }
  }
  // Written as tracks (`widen` times as wide): the clearance findings that name them, and
  // whether the pair's pads are one island.
  const auto check = [&](Coord widen) {
    BuiltBoard copy = board;
    std::size_t n = 0;
    for (const RowRoute& rr : routes) {
      for (const Wire& w : rr.route.wires)
        testing::add_test_track(copy, "row" + std::to_string(n++), rr.net, w.layer, w.a, w.b,
                                w.width * widen);
      for (const RouteVia& v : rr.route.vias)
        testing::add_test_via(copy, "row" + std::to_string(n++), rr.net, v.at, v.diameter * widen,
                              v.drill);
    }
    kv_board::index_copper(copy);
    const auto after = kv_board::board_connectivity(copy, nullptr);
    auto report = kv_board::run_drc(copy, nullptr, after, {}, kv_board::default_families());
    std::vector<std::string> found;
    if (!report) return std::pair{std::vector<std::string>{"the check failed"}, false};
    for (const auto& f : report->findings)
      for (const auto& p : f.places)
        if (p.item.starts_with("row") && (f.rule == "short" || f.rule == "clearance"))
          found.push_back(std::string(f.rule) + ": " + f.message);
    bool together = false;
    for (const auto& island : after.islands) {
      const auto has = [&](std::size_t p) {
        return std::find(island.pads.begin(), island.pads.end(), p) != island.pads.end();
      };
      together = together || (has(a) && has(b));
    }
    return std::pair{found, together};
  };
  const auto [clean, joined_up] = check(1);
  EXPECT_EQ(clean, std::vector<std::string>{});
  EXPECT_TRUE(joined_up);
  // The broken copy: three times as wide, the joins reach pin 3.
  EXPECT_FALSE(check(3).first.empty());
}

}  // namespace
}  // namespace kv_route
