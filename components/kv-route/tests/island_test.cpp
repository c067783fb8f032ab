// Net islands from hand-made pad groups, the union-find and search inputs around them, and
// route copper in the shapes spatial queries and the pair router take.
#include "kv-route/island.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_map>

#include "kv-board/tests/hand_board.hpp"

namespace kv_route {
namespace {

using kv_board::B_CU;
using kv_board::F_CU;
using kv_board::IN1_CU;
using kv_board::testing::HandBoard;

constexpr Coord ISLAND_P = 100'000;

// 20 × 20 cells of 100 µm from (0, 0) on F.Cu and B.Cu.
World routed_world() {
  World w;
  w.grid = {0, 0, ISLAND_P, 20, 20, 2};
  w.layers = {F_CU, B_CU};
  return w;
}

std::uint32_t cell(std::uint64_t c, std::uint64_t r, std::uint64_t l = 0) {
  return static_cast<std::uint32_t>((l * 20 + r) * 20 + c);
}

NetJob job(Coord width) {
  NetJob j;
  j.width = width;
  return j;
}

struct Group {
  HandBoard h{{F_CU, IN1_CU, B_CU}, 2};
  Connectivity c;
  Group() { c.islands.resize(1); }
  std::size_t pad(Point at, Coord diameter, std::vector<kv_board::CopperCode> layers = {F_CU}) {
    const std::size_t p = h.pad(at, diameter, 1, std::move(layers));
    h.board.pads[p].shape.shape = kv_board::BoardPadShape::Rect{diameter, diameter / 2};
    c.islands[0].pads.push_back(p);
    return p;
  }
};

TEST(Island, UnescapedPads) {
  Group g;
  g.pad({500'000, 500'000}, 250'000);  // covers the node and its four neighbours
  const Island i = build_island(g.h.board, g.c, routed_world(), job(200'000), 0, {});
  EXPECT_EQ(i.cells, (std::vector<std::uint32_t>{cell(5, 4), cell(4, 5), cell(5, 5), cell(6, 5),
                                                 cell(5, 6)}));
  EXPECT_EQ(i.points, (std::vector<Point>{{500'000, 500'000}}));
  EXPECT_EQ(i.discs, (std::vector<NeckDisk>{{500'000, 500'000, 125'000 + 800'000}}));
  EXPECT_EQ(i.pads, 1u);
  EXPECT_TRUE(i.stubs.empty());
  EXPECT_TRUE(i.ports.empty());
}

TEST(Island, SmallPadGetsTheCellsWithinTheShrinkMargin) {
  struct Case {
    const char* name;
    Coord width;
    std::vector<std::uint32_t> cells;
  };
  // A 20 µm dot 30 µm from the node: 20 µm from its surface. Width 200 µm: margin
  // min(90 µm, 50 µm); width 20 µm: margin 0, no cell.
  const std::vector<Case> cases = {{"margin 50 µm", 200'000, {cell(3, 3)}},
                                   {"margin 0", 20'000, {}},
                                   {"wide job: the narrower width sets the margin", 0, {}}};
  for (const auto& c : cases) {
    Group g;
    g.pad({330'000, 300'000}, 20'000);
    NetJob j = job(c.width);
    if (c.width == 0) {
      j.width = 200'000;
      j.wide = true;
      j.base_width = 20'000;
    }
    EXPECT_EQ(build_island(g.h.board, g.c, routed_world(), j, 0, {}).cells, c.cells) << c.name;
  }
}

TEST(Island, EscapedPadsAndLeads) {
  Group g;
  const std::size_t a = g.pad({500'000, 500'000}, 250'000);
  const std::size_t b = g.pad({900'000, 500'000}, 250'000);
  PadEscapes escapes;
  escapes[a] = {std::nullopt, {{500'000, 500'000}, {500'000, 1'000'000}, 0, 150'000, cell(5, 10)}};
  escapes[b] = {EscapeLead{{1'200'000, 800'000},
                           600'000,
                           300'000,
                           {900'000, 500'000},
                           {1'200'000, 800'000},
                           0,
                           200'000,
                           8 * 20 + 12},
                {{900'000, 500'000}, {900'000, 1'100'000}, 0, 150'000, cell(9, 11)}};
  const Island i = build_island(g.h.board, g.c, routed_world(), job(200'000), 0, escapes);
  EXPECT_EQ(i.cells, (std::vector<std::uint32_t>{cell(5, 10), cell(9, 11)}))
      << "the stub ends only, not the cells under the pads";
  EXPECT_EQ(i.points, (std::vector<Point>{{500'000, 1'000'000}, {900'000, 1'100'000}}));
  EXPECT_EQ(i.discs, (std::vector<NeckDisk>{{500'000, 1'000'000, 1'600'000},
                                            {900'000, 1'100'000, 1'600'000},
                                            {1'200'000, 800'000, 1'600'000}}));
  EXPECT_EQ(i.stubs, (std::vector<Wire>{{0, {500'000, 500'000}, {500'000, 1'000'000}, 150'000},
                                        {0, {900'000, 500'000}, {900'000, 1'100'000}, 150'000}}));
  ASSERT_EQ(i.ports.size(), 1u);
  EXPECT_EQ(i.ports[0].via, (RouteVia{{1'200'000, 800'000}, 600'000, 300'000}));
  EXPECT_EQ(i.ports[0].stub, (Wire{0, {900'000, 500'000}, {1'200'000, 800'000}, 200'000}));
  EXPECT_EQ(i.ports[0].cell, 8u * 20 + 12);
  EXPECT_EQ(i.pads, 2u);
}

TEST(Island, TracksAndVias) {
  Group g;
  // A routed track on B.Cu (world layer 1), one on In1.Cu that the world does not route.
  g.c.islands[0].tracks.push_back(
      g.h.line(1, 200'000, {{300'000, 300'000}, {500'000, 300'000}}, B_CU));
  g.c.islands[0].tracks.push_back(
      g.h.line(1, 200'000, {{300'000, 900'000}, {500'000, 900'000}}, IN1_CU));
  // A via on all three board layers: its cells on the two routed ones, one point.
  g.c.islands[0].vias.push_back(g.h.via({500'000, 300'000}, 0, 1));
  const Island i = build_island(g.h.board, g.c, routed_world(), job(200'000), 0, {});
  std::vector<std::uint32_t> want;
  for (std::uint64_t x = 2; x <= 6; ++x) want.push_back(cell(x, 3, 1));
  for (std::uint64_t x = 3; x <= 5; ++x) want.push_back(cell(x, 2, 1));
  for (std::uint64_t x = 3; x <= 5; ++x) want.push_back(cell(x, 4, 1));
  want.push_back(cell(5, 3, 0));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(i.cells, want) << "cells shared by the track and the via appear once";
  EXPECT_EQ(i.tracks, (std::vector<Wire>{{1, {300'000, 300'000}, {500'000, 300'000}, 200'000}}));
  EXPECT_EQ(i.points,
            (std::vector<Point>{{300'000, 300'000}, {500'000, 300'000}, {500'000, 300'000}}));
  EXPECT_EQ(i.pads, 0u);
}

TEST(Island, CollectCellsWithin) {
  std::vector<std::uint32_t> list;
  auto v = collect_cells_within(100.0, 1000, list);
  v(5, 2);  // exactly at the limit
  v(6, 3);
  collect_cells_within(std::numeric_limits<double>::quiet_NaN(), 0, list)(7, 0);
  EXPECT_EQ(list, (std::vector<std::uint32_t>{1005}));
}

std::vector<Route> routes_of(std::vector<std::pair<std::uint64_t, Attach>> links) {
  std::vector<Route> out;
  std::uint32_t id = 0;
  for (auto [island, attach] : links) {
    Route r;
    r.island = island;
    r.attach = attach;
    r.id = id++;
    out.push_back(r);
  }
  return out;
}

TEST(Islands, RootsAndGroups) {
  std::vector<std::uint64_t> parent = {0, 0, 1, 3, 2};
  EXPECT_EQ(island_roots(parent, 0, 5), (std::vector<std::uint64_t>{0, 0, 0, 3, 0}));
  EXPECT_EQ(parent, (std::vector<std::uint64_t>{0, 0, 0, 3, 0})) << "paths compressed";
  // 2 → 1 and 1 → 0 make one island with root 0; terminal 3 stays alone.
  EXPECT_EQ(island_groups(routes_of({{2, Attach::to_island(1)}, {1, Attach::to_island(0)}}), 4),
            (std::vector<std::uint64_t>{0, 0, 0, 3}));
  // Through a route id: route 1 hangs from route 0, whose island is 2.
  EXPECT_EQ(island_groups(routes_of({{2, Attach::to_island(0)}, {3, Attach::to_route(0)}}), 4),
            (std::vector<std::uint64_t>{0, 1, 0, 0}));
  // A missing route id, a pour and islands beyond the count join nothing.
  EXPECT_EQ(
      island_groups(
          routes_of({{1, Attach::to_route(9)}, {2, Attach::to_pour()}, {3, Attach::to_island(7)}}),
          4),
      (std::vector<std::uint64_t>{0, 1, 2, 3}));
  const auto rs = routes_of({{2, Attach::to_island(0)}, {1, Attach::to_island(0)}, {2, {}}});
  EXPECT_EQ(reached_terminals(rs), (std::set<std::uint64_t>{1, 2}));
  EXPECT_EQ(connected_terminals(0, rs), (std::set<std::uint64_t>{0, 1, 2}));
  EXPECT_TRUE(reached_terminals({}).empty());
  const std::vector<std::uint64_t> roots = {0, 1, 0, 0};
  const std::vector<std::uint8_t> states = {0, 0, 1, 0};
  EXPECT_EQ(island_members(4, roots, 3, states), (std::vector<std::uint64_t>{0, 3}));
  const auto pieces = island_pieces(rs, roots, 2);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], &rs[0]);
  EXPECT_EQ(pieces[1], &rs[2]);
}

TEST(SearchInputs, LayerMasksAndViaLandings) {
  LayerMasks cache;
  const Grid g{0, 0, ISLAND_P, 5, 2, 2};
  const auto& m = layer_cell_mask(cache, g, 1);
  ASSERT_EQ(m.size(), 20u);
  for (std::size_t c = 0; c < 20; ++c) EXPECT_EQ(m[c], c >= 10 ? 1 : 0);
  EXPECT_EQ(&layer_cell_mask(cache, g, 1), &m) << "built once";
  EXPECT_EQ(via_landing_cells(0, 7, 0b1111, 4, 100), (std::vector<std::uint32_t>{107, 207, 307}));
  EXPECT_EQ(via_landing_cells(2, 7, 0b0101, 4, 100), (std::vector<std::uint32_t>{7}));
  // Bit l mod 8: a ninth layer reads bit 0.
  EXPECT_EQ(via_landing_cells(1, 3, 0b0001, 9, 10), (std::vector<std::uint32_t>{3, 83}));
}

TEST(SearchInputs, BarrierKeepoffs) {
  IsolationBlock a;
  a.sides = {0, 1, 2};
  a.distance = 200'000;
  IsolationBlock b;
  b.sides = {2};
  b.distance = 100'000'000;  // radii beyond 65,535 µm clamp
  const std::vector<IsolationBlock> blocks = {a, b};
  EXPECT_EQ(barrier_keepoffs(blocks, 1, 150'001, std::nullopt, 600'000),
            (std::vector<BarrierKeepoff>{{0, true, {280, 280, 505}}}));
  EXPECT_EQ(barrier_keepoffs(blocks, 0, 150'000, 100'000, 600'000),
            (std::vector<BarrierKeepoff>{{1, false, {65'535, 65'535, 65'535}}}));
  EXPECT_EQ(barrier_keepoffs(blocks, 2, 150'000, 100'000, 600'000),
            (std::vector<BarrierKeepoff>{{0, false, {280, 255, 505}}}));
  EXPECT_TRUE(barrier_keepoffs(blocks, 7, 150'000, std::nullopt, 600'000).empty())
      << "a net beyond the side lists is on no barrier";
  const auto keep = barrier_keepoffs(blocks, 2, 150'000, 100'000, 600'000);
  EXPECT_EQ(barrier_checks(keep), (std::vector<BarrierCheck>{{0, 0, 280, 255, 505}}));
  EXPECT_EQ(barrier_checks(barrier_keepoffs(blocks, 1, 150'000, std::nullopt, 600'000)),
            (std::vector<BarrierCheck>{{0, 1, 280, 280, 505}}));
}

TEST(SearchInputs, CellFiltersAndRepairSpots) {
  const std::vector<std::uint32_t> cells = {4, 5, 6, 7};
  const std::unordered_map<std::uint32_t, int> map = {{5, 0}, {6, 0}};
  const std::unordered_set<std::uint32_t> set = {6};
  EXPECT_EQ(kept_ids(std::span<const std::uint32_t>(cells), map, set),
            (std::vector<std::uint32_t>{4, 6, 7}));
  EXPECT_EQ(unclaimed_ids(cells, set),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4, 0}, {5, 0}, {7, 0}}));
  EXPECT_EQ(unclaimed_ids(cells, {}).size(), 4u);
  RepairSpots spots;
  EXPECT_TRUE(spots.insert({1, 5, -3}).second);
  EXPECT_FALSE(spots.insert({1, 5, -3}).second);
  EXPECT_TRUE(spots.insert({0, 9, 9}).second);
  EXPECT_EQ(spots.begin()->net, 0u);
}

TEST(RouteCopper, SpatialEntriesAndViaWires) {
  Route r;
  r.id = 4;
  r.wires = {{0, {0, 0}, {1000, 0}, 200}, {1, {5, 5}, {5, 5}, 101}};
  r.vias = {{{300, 300}, 600, 300}};
  Route s;
  s.id = 9;
  s.vias = {{{-50, 0}, 400, 200}};
  const std::vector<Route> routes = {r, s};
  const auto plain = strokes_of_routes(routes, 2);
  ASSERT_EQ(plain.size(), 6u);
  EXPECT_EQ(plain[2], (LayerStroke{0, Stroke::dot({300, 300}, 600)}));
  EXPECT_EQ(plain[3], (LayerStroke{1, Stroke::dot({300, 300}, 600)}));
  const auto numbered = numbered_strokes_of_routes(routes, 2);
  ASSERT_EQ(numbered.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(numbered[k].layer, plain[k].layer);
    EXPECT_EQ(numbered[k].stroke, plain[k].stroke);
    EXPECT_EQ(numbered[k].route, k < 4 ? 4u : 9u);
  }
  const auto entries = stroke_entries(numbered, 0);
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[5].number, 5u);
  // A dot's box is a square of its pen width, half rounded up on each side.
  EXPECT_EQ(entries[1].bounds, (Rect{5 - 51, 5 - 51, 5 + 51, 5 + 51}));
  EXPECT_EQ(entries[1].envelope, entries[1].bounds.to_f64());
  EXPECT_EQ(vias_as_wires(r.vias, 4), (std::vector<Wire>{{0, {300, 300}, {300, 300}, 600},
                                                         {1, {300, 300}, {300, 300}, 600},
                                                         {2, {300, 300}, {300, 300}, 600},
                                                         {3, {300, 300}, {300, 300}, 600}}));
  EXPECT_EQ(via_centres(routes), (std::vector<Point>{{300, 300}, {-50, 0}}));
  const auto nv = numbered_vias(routes);
  ASSERT_EQ(nv.size(), 2u);
  EXPECT_EQ(nv[1].first, 9u);
  EXPECT_EQ(nv[1].second, &routes[1].vias[0]);
  // Two router nets of one board net share its index and clearance.
  std::vector<NetState> nets(2);
  nets[0].routes = {r};
  nets[1].routes = {s};
  std::vector<NetJob> jobs(2);
  jobs[0].net = jobs[1].net = 1;
  const std::vector<Coord> clearances = {100, 250};
  const auto all = strokes_of_all_nets(nets, jobs, clearances, 1);
  ASSERT_EQ(all.size(), 4u);
  for (const auto& n : all) {
    EXPECT_EQ(n.net, 1u);
    EXPECT_EQ(n.clearance, 250);
  }
  EXPECT_EQ(all[3].stroke, Stroke::dot({-50, 0}, 400));
}

}  // namespace
}  // namespace kv_route
