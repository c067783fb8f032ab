// The wire grid: its size, blocking, commits, targets, the search against a
// brute-force Dijkstra over the same states and costs, short links, junctions
// and the grid probes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "grid_oracle.hpp"
#include "kv-schematic/route.hpp"

namespace {

using namespace kv_schematic;

GridCell& route_at(WireGrid& g, int x, int y) {
  return g.cells[g.index(x, y)];
}

TEST(WireGrid, Dimensions) {
  struct Case {
    GridBox box;
    std::int32_t ox, oy, w, h;
  };
  const std::vector<Case> cases = {
      {{{2.0, 2.0}, {5.0, 5.0}}, 2, 2, 4, 4},
      {{{2.5, -1.5}, {5.2, 0.0}}, 2, -2, 5, 3},
      {{{5.0, 5.0}, {1.0, 1.0}}, 5, 5, 1, 1},  // inverted: one cell
  };
  for (const Case& c : cases) {
    const WireGrid g = new_wire_grid(c.box);
    EXPECT_EQ(g.origin_x, c.ox);
    EXPECT_EQ(g.origin_y, c.oy);
    EXPECT_EQ(g.width, c.w);
    EXPECT_EQ(g.height, c.h);
    EXPECT_EQ(g.cells.size(), std::size_t(c.w * c.h));
    EXPECT_EQ(g.allowed, 15);
    EXPECT_FALSE(g.target_box);
  }
  EXPECT_THROW(new_wire_grid({{-1e12, 0}, {1e12, 1}}), GeneratorFault);
}

TEST(WireGrid, BlockingAndInteriors) {
  WireGrid g = new_wire_grid({{0, 0}, {9, 9}});
  route_at(g, 3, 3).terminal = true;
  block_cells(g, {{1.9999995, 2.0000005}, {4.0000005, 3.9999995}});
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x <= 4 && y >= 2 && y <= 4 && !(x == 3 && y == 3);
      EXPECT_EQ(route_at(g, x, y).blocked, inside) << x << "," << y;
    }
  }
  mark_beside_blocked(g);
  EXPECT_TRUE(route_at(g, 1, 2).beside_blocked);
  EXPECT_TRUE(route_at(g, 3, 3).beside_blocked);
  EXPECT_FALSE(route_at(g, 1, 1).beside_blocked);
  EXPECT_TRUE(route_at(g, 2, 2).beside_blocked);
  EXPECT_FALSE(route_at(g, 6, 6).beside_blocked);

  WireGrid h = new_wire_grid({{0, 0}, {9, 9}});
  block_box_interior(h, {{2, 2}, {5, 4}});
  // Columns 3 and 4 may not be crossed vertically from row 2 to 4; the edge
  // columns 2 and 5 stay free, and so do the edge rows 2 and 4 sideways.
  EXPECT_EQ(route_at(h, 3, 2).no_exit, side_bit(PinSide::bottom));
  EXPECT_EQ(route_at(h, 4, 4).no_exit, side_bit(PinSide::top));
  EXPECT_EQ(route_at(h, 3, 3).no_exit, 15);
  EXPECT_EQ(route_at(h, 2, 3).no_exit, side_bit(PinSide::right));
  EXPECT_EQ(route_at(h, 5, 3).no_exit, side_bit(PinSide::left));
  EXPECT_EQ(route_at(h, 2, 2).no_exit, 0);
  EXPECT_EQ(route_at(h, 5, 4).no_exit, 0);
  EXPECT_EQ(route_at(h, 3, 1).no_exit, 0);
}

TEST(WireGrid, CommitWritesOwnersCrossingsAndStamps) {
  WireGrid g = new_wire_grid({{0, 0}, {6, 6}});
  commit_path(g, 2, {{3, 0}, {3, 1}, {3, 2}, {3, 3}});
  g.stamp = 5;
  g.target_box.reset();  // a new stamp starts a new target set
  commit_path(g, 1, {{1, 2}, {2, 2}, {3, 2}, {4, 2}});
  EXPECT_EQ(route_at(g, 3, 2).owner, 2);
  EXPECT_TRUE(route_at(g, 3, 2).crossed);
  EXPECT_EQ(route_at(g, 3, 2).wires, side_bit(PinSide::top) | side_bit(PinSide::bottom));
  EXPECT_EQ(route_at(g, 2, 2).wires, side_bit(PinSide::left) | side_bit(PinSide::right));
  EXPECT_EQ(g.stamps[g.index(2, 2)], 5u);
  EXPECT_EQ(g.stamps[g.index(3, 2)], 0u);
  EXPECT_EQ(g.target_box, (GridRect{1, 2, 4, 2}));
  // A foreign cell at either end is not crossed.
  commit_path(g, 3, {{3, 3}, {4, 3}});
  EXPECT_FALSE(route_at(g, 3, 3).crossed);
  // One point only stamps; points outside are skipped.
  EXPECT_EQ(g.target_box, (GridRect{1, 2, 4, 3}));  // the box is the caller's to reset
  commit_path(g, 1, {{6, 6}});
  EXPECT_EQ(g.target_box, (GridRect{1, 2, 4, 3}));
  route_at(g, 6, 6).owner = 1;
  commit_path(g, 1, {{6, 6}, {7, 6}});
  EXPECT_EQ(g.target_box, (GridRect{1, 2, 6, 6}));
  EXPECT_THROW(commit_path(g, 1, {{0, 0}, {1, 1}}), GeneratorFault);
  EXPECT_THROW(commit_path(g, 1, {{0, 0}, {0, 0}}), GeneratorFault);
}

TEST(WireGrid, TargetsJoinAtMostAsATee) {
  WireGrid g = new_wire_grid({{0, 0}, {6, 6}});
  g.stamp = 1;
  commit_path(g, 1, {{1, 3}, {2, 3}, {3, 3}});
  const std::size_t mid = g.index(2, 3);
  EXPECT_TRUE(is_target(g, mid, PinSide::top, 1).first);     // arriving from below
  EXPECT_FALSE(is_target(g, mid, PinSide::right, 1).first);  // along the wire
  EXPECT_FALSE(is_target(g, mid, PinSide::top, 2).first);
  commit_path(g, 1, {{2, 3}, {2, 4}});
  EXPECT_FALSE(is_target(g, mid, PinSide::bottom, 1).first);  // a fourth arm
  g.stamp = 2;
  EXPECT_FALSE(is_target(g, g.index(1, 3), PinSide::left, 1).first);

  // A pin is reached only from its sides, at 12 more from a side it dislikes.
  GridCell& pin = route_at(g, 5, 5);
  pin = {};
  pin.owner = 1;
  pin.terminal = true;
  pin.entry = side_bit(PinSide::left) | side_bit(PinSide::top);
  pin.outward = side_bit(PinSide::left);
  g.stamps[g.index(5, 5)] = 2;
  EXPECT_EQ(is_target(g, g.index(5, 5), PinSide::right, 1), std::make_pair(true, 0u));
  EXPECT_EQ(is_target(g, g.index(5, 5), PinSide::bottom, 1), std::make_pair(true, 12u));
  EXPECT_EQ(is_target(g, g.index(5, 5), PinSide::left, 1).first, false);
}

// ---- the search against a brute-force Dijkstra ----

using kv_schematic::testing::DX;
using kv_schematic::testing::DY;
using kv_schematic::testing::Oracle;

TEST(WireSearch, MatchesBruteForceDijkstraOnRandomGrids) {
  std::mt19937 rng(20261219);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  int found = 0, none = 0;
  for (int round = 0; round < 1500; ++round) {
    const int w = 3 + pick(8), h = 3 + pick(8);
    WireGrid g = new_wire_grid({{0, 0}, {double(w - 1), double(h - 1)}});
    // Foreign wires, straight and bent.
    for (int k = pick(4); k > 0; --k) {
      GridPath p;
      int x = pick(w), y = pick(h);
      p.push_back({x, y});
      int d = pick(4);
      for (int s = 1 + pick(6); s > 0; --s) {
        if (pick(4) == 0) d = (d + 1 + 2 * pick(2)) % 4;
        x += DX[d];
        y += DY[d];
        if (x < 0 || y < 0 || x >= w || y >= h) break;
        if (std::find(p.begin(), p.end(), GridXY{x, y}) != p.end()) break;
        p.push_back({x, y});
      }
      commit_path(g, 2 + pick(2), p);
    }
    if (pick(2) == 0) {  // a foreign wire right across, to be crossed or avoided
      GridPath p;
      const int y = pick(h);
      for (int x = pick(2); x < w - pick(2); ++x) p.push_back({x, y});
      commit_path(g, 4, p);
    }
    for (int k = pick(6); k > 0; --k) route_at(g, pick(w), pick(h)).blocked = true;
    for (int k = pick(4); k > 0; --k) route_at(g, pick(w), pick(h)).cost = std::uint8_t(pick(3));
    for (int k = pick(4); k > 0; --k) route_at(g, pick(w), pick(h)).no_exit = std::uint8_t(pick(16));
    for (int k = pick(3); k > 0; --k) route_at(g, pick(w), pick(h)).reserved = pick(3);
    if (pick(4) == 0) g.allowed = std::uint8_t(1 + pick(15));
    mark_beside_blocked(g);
    // The net's targets: pins and a run of wire under the stamp in force.
    g.stamp = 7;
    for (int k = 1 + pick(2); k > 0; --k) {
      const int x = pick(w), y = pick(h);
      GridCell& c = route_at(g, x, y);
      if (c.owner != -1) continue;
      c.owner = 1;
      c.terminal = true;
      c.blocked = false;
      c.entry = std::uint8_t(pick(16));
      c.outward = std::uint8_t(c.entry & pick(16));
      commit_path(g, 1, {{x, y}});
    }
    if (pick(2) == 0) {
      const int y = pick(h);
      GridPath p;
      for (int x = pick(w); x < w && route_at(g, x, y).owner == -1 && p.size() < 4; ++x)
        p.push_back({x, y});
      commit_path(g, 1, p);
    }
    GridXY start{pick(w), pick(h)};
    GridCell& s = route_at(g, start.x, start.y);
    if (s.owner != -1) continue;
    s.terminal = true;
    s.entry = std::uint8_t(pick(16));
    s.outward = std::uint8_t(s.entry & pick(16));
    std::optional<GridRect> window;
    if (pick(3) == 0) window = GridRect{pick(3) - 1, pick(3) - 1, w - pick(3), h - pick(3)};

    const Oracle oracle{g, 1, window};
    const auto want = oracle.best(start);
    const auto path = search_path(g, 1, start, window);
    ASSERT_EQ(path.has_value(), want.has_value()) << "round " << round;
    if (!path) {
      ++none;
      continue;
    }
    ++found;
    const auto cost = oracle.cost_of(*path);
    ASSERT_TRUE(cost) << "round " << round;
    EXPECT_EQ(*cost, *want) << "round " << round;
    EXPECT_EQ(path->front(), start);
    // The search's own figure for the final state is the same cost.
    const GridXY end = path->back(), before = (*path)[path->size() - 2];
    int arrival = 0;
    for (int d = 0; d < 4; ++d) {
      if (before.x + DX[d] == end.x && before.y + DY[d] == end.y) arrival = d;
    }
    EXPECT_EQ(g.states[g.index(end.x, end.y) * 4 + std::size_t(arrival)].best, *want)
        << "round " << round;
    // Committing it keeps every crossing at right angles over a straight run.
    WireGrid after = g;
    commit_path(after, 1, *path);
    for (std::size_t i = 1; i + 1 < path->size(); ++i) {
      const GridCell& c = after.cells[after.index((*path)[i].x, (*path)[i].y)];
      if (c.owner != 1) {
        EXPECT_TRUE(c.crossed);
        EXPECT_TRUE(c.wires == 0b0101 || c.wires == 0b1010);
        EXPECT_EQ((*path)[i - 1].x + (*path)[i + 1].x, 2 * (*path)[i].x);
        EXPECT_EQ((*path)[i - 1].y + (*path)[i + 1].y, 2 * (*path)[i].y);
      }
    }
  }
  EXPECT_GT(found, 200);
  EXPECT_GT(none, 50);
}

TEST(WireSearch, EndsWhenTheTargetIsWalledOff) {
  for (auto [w, h] : std::vector<std::pair<int, int>>{{20, 10}, {40, 25}}) {
    WireGrid g = new_wire_grid({{0, 0}, {double(w - 1), double(h - 1)}});
    route_at(g, w - 1, h - 1).owner = 1;
    commit_path(g, 1, {{w - 1, h - 1}});
    route_at(g, w - 2, h - 1).blocked = true;
    route_at(g, w - 1, h - 2).blocked = true;
    route_at(g, 0, 0).entry = 15;
    EXPECT_FALSE(search_path(g, 1, {0, 0}, std::nullopt));
  }
}

TEST(WireSearch, EqualCostsKeepTheFirstFound) {
  WireGrid g = new_wire_grid({{0, 0}, {4, 4}});
  route_at(g, 4, 4).owner = 1;
  route_at(g, 4, 4).terminal = true;
  route_at(g, 4, 4).entry = 15;
  route_at(g, 4, 4).outward = 15;
  commit_path(g, 1, {{4, 4}});
  route_at(g, 0, 0).terminal = true;
  route_at(g, 0, 0).entry = 15;
  route_at(g, 0, 0).outward = 15;
  const auto path = search_path(g, 1, {0, 0}, std::nullopt);
  ASSERT_TRUE(path);
  // One bend either way; right is tried first.
  const GridPath want = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}};
  EXPECT_EQ(*path, want);
  EXPECT_EQ(path_corners(*path), (GridPath{{0, 0}, {4, 0}, {4, 4}}));
}

TEST(WireSearch, NothingWithoutTargetsOrOutsideTheGrid) {
  WireGrid g = new_wire_grid({{0, 0}, {4, 4}});
  EXPECT_FALSE(search_path(g, 1, {1, 1}, std::nullopt));
  commit_path(g, 1, {{3, 3}, {3, 4}});
  EXPECT_FALSE(search_path(g, 1, {9, 9}, std::nullopt));
  const std::uint32_t before = g.searches;
  route_at(g, 0, 3).entry = 1;
  EXPECT_TRUE(search_path(g, 1, {0, 3}, std::nullopt));
  EXPECT_EQ(g.searches, before + 1);
}

TEST(ShortLinks, KeepPlainPathsOnly) {
  // A wall between the ends forces a detour; on the grid every detour turns
  // back on itself somewhere, so it is refused.
  for (int wall : {0, 1, 3}) {
    WireGrid g = new_wire_grid({{-2, -10}, {14, 10}});
    commit_path(g, 1, {{10, 0}, {11, 0}});
    for (int y = -wall + 1; y <= wall - 1; ++y) route_at(g, 5, y).blocked = true;
    const GridCell before = route_at(g, 0, 0);
    const auto p = try_short_link(g, 1, {0, 0}, 15, 15, {}, {}, {});
    EXPECT_EQ(p.has_value(), wall == 0) << wall;
    if (!p) {
      EXPECT_EQ(route_at(g, 0, 0), before);
    } else {
      EXPECT_TRUE(route_at(g, 0, 0).terminal);
      EXPECT_EQ(route_at(g, 0, 0).owner, 1);
    }
  }
  WireGrid g = new_wire_grid({{-2, -2}, {12, 2}});
  commit_path(g, 1, {{10, 0}, {11, 0}});
  EXPECT_FALSE(try_short_link(g, 1, {0, 0}, 15, 15, {}, {}, {{5, 0}}));
  EXPECT_EQ(route_at(g, 0, 0).owner, -1);
  EXPECT_TRUE(try_short_link(g, 1, {0, 0}, 15, 15, {}, {}, {{5, 1}}));
  EXPECT_FALSE(try_short_link(g, 1, {30, 0}, 15, 15, {}, {}, {}));
  WireGrid empty = new_wire_grid({{0, 0}, {3, 3}});
  EXPECT_FALSE(try_short_link(empty, 1, {1, 1}, 15, 15, {}, {}, {}));
  EXPECT_EQ(route_at(empty, 1, 1), GridCell{});
}

// The link as searched and judged in full: the point made the net's pin, the
// search in the window, then the detour, doubling-back and avoided-point rules.
std::optional<GridPath> judged_link(WireGrid g, GridXY q, const std::vector<GridXY>& avoid) {
  GridCell& c = route_at(g, q.x, q.y);
  c.owner = 1;
  c.terminal = true;
  c.entry = 15;
  c.outward = 15;
  c.blocked = false;
  GridRect w = *g.target_box;
  w = {std::min(w.min_x, q.x) - 12, std::min(w.min_y, q.y) - 12, std::max(w.max_x, q.x) + 12,
       std::max(w.max_y, q.y) + 12};
  auto p = search_path(g, 1, q, w);
  if (!p || detour_refused(*p) || path_doubles_back(*p, std::nullopt, std::nullopt))
    return std::nullopt;
  for (const GridXY& k : *p)
    if (std::find(avoid.begin(), avoid.end(), k) != avoid.end()) return std::nullopt;
  return p;
}

TEST(ShortLinks, AgreeWithSearchingAndJudgingEveryLink) {
  // Random walls, a crossing wire of another net, avoided points and a net
  // of a few wired cells: a link is found exactly when the full search and
  // its rules give one, and it is the same path.
  std::mt19937 rng(11);
  std::size_t found = 0, refused = 0;
  for (int round = 0; round < 300; ++round) {
    WireGrid g = new_wire_grid({{0, 0}, {15, 11}});
    auto coin = [&](int in) { return int(rng() % std::uint32_t(in)) == 0; };
    for (int y = 0; y <= 11; ++y)
      for (int x = 0; x <= 15; ++x)
        if (coin(4)) route_at(g, x, y).blocked = true;
    const int cx = int(rng() % 16);
    GridPath cross;
    for (int y = 0; y <= 11; ++y) cross.push_back({cx, y});
    for (const GridXY& p : cross) route_at(g, p.x, p.y).blocked = false;
    commit_path(g, 2, cross);
    ++g.stamp;
    g.target_box.reset();
    const int tx = int(rng() % 14), ty = int(rng() % 12);
    GridPath net{{tx, ty}, {tx + 1, ty}, {tx + 2, ty}};
    for (const GridXY& p : net) route_at(g, p.x, p.y) = GridCell{};
    commit_path(g, 1, net);
    mark_beside_blocked(g);
    std::vector<GridXY> avoid;
    for (int k = 0; k < 6; ++k) avoid.push_back({int(rng() % 16), int(rng() % 12)});
    for (int k = 0; k < 8; ++k) {
      const GridXY q{int(rng() % 16), int(rng() % 12)};
      const GridCell& c = route_at(g, q.x, q.y);
      if (c.blocked || c.owner != -1) continue;
      const auto want = judged_link(g, q, avoid);
      WireGrid h = g;
      const auto got = try_short_link(h, 1, q, 15, 15, {}, {}, avoid);
      EXPECT_EQ(got, want) << "round " << round << " at " << q.x << "," << q.y;
      (want ? found : refused) += 1;
    }
  }
  EXPECT_GT(found, 100u);
  EXPECT_GT(refused, 100u);
}

TEST(ShortLinks, RefuseAPathThatDoublesBackIntoAPin) {
  // Up, then right into a pin that faces up: the wire turns back into it.
  std::vector<ModelPart> parts(1);
  InstancePin pin;
  pin.side = PinSide::top;
  parts[0].symbol.pins.push_back(pin);
  Placements placed;
  placed[0] = {4, -2, false, 0, TextSide::split, false};
  WireGrid g = new_wire_grid({{-2, -4}, {8, 3}});
  route_at(g, 4, -2).owner = 1;
  route_at(g, 4, -2).terminal = true;
  route_at(g, 4, -2).entry = 15;
  route_at(g, 4, -2).outward = 15;
  commit_path(g, 1, {{4, -2}});
  EXPECT_FALSE(try_short_link(g, 1, {0, 0}, side_bit(PinSide::top), 15, placed, parts, {}));
  EXPECT_EQ(route_at(g, 0, 0).owner, -1);
  const auto p = try_short_link(g, 1, {0, 0}, side_bit(PinSide::top), 15, {}, parts, {});
  ASSERT_TRUE(p);
  EXPECT_EQ(path_corners(*p), (GridPath{{0, 0}, {0, -2}, {4, -2}}));
}

TEST(Junctions, AgreeWithACountOfArms) {
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    WireGrid g = new_wire_grid({{0, 0}, {7, 7}});
    std::vector<GridXY> points;
    // The arms of each point, counted from the committed paths themselves:
    // the distinct neighbours a path steps to or from.
    std::map<GridXY, std::set<GridXY>> arms;
    for (int k = 0; k < 4; ++k) {
      GridPath p;
      int x = int(rng() % 8), y = int(rng() % 8), d = int(rng() % 4);
      p.push_back({x, y});
      for (int s = 0; s < 6; ++s) {
        if (rng() % 3 == 0) d = (d + 1) % 4;
        if (x + DX[d] < 0 || x + DX[d] > 7 || y + DY[d] < 0 || y + DY[d] > 7) break;
        x += DX[d];
        y += DY[d];
        p.push_back({x, y});
      }
      commit_path(g, 1, p);
      for (std::size_t i = 1; i < p.size(); ++i) {
        arms[p[i - 1]].insert(p[i]);
        arms[p[i]].insert(p[i - 1]);
      }
      points.insert(points.end(), p.begin(), p.end());
    }
    const bool pin = rng() % 2;
    if (pin) route_at(g, points[0].x, points[0].y).terminal = true;
    points.push_back({-1, 0});
    std::set<GridXY> want;
    for (const auto& [p, n] : arms) {
      if (n.size() + (pin && p == points[0] ? 1 : 0) > 2) want.insert(p);
    }
    const auto got = junction_points(g, 1, points);
    EXPECT_EQ(std::vector<GridXY>(want.begin(), want.end()), got);
  }
}

TEST(GridProbes, RectCellsAndShifts) {
  WireGrid g = new_wire_grid({{4, 0}, {13, 3}});
  EXPECT_EQ(rect_cell_indexes(g, 3, 5, 1, 2), (std::vector<std::size_t>{10, 11, 20, 21}));
  EXPECT_TRUE(rect_cell_indexes(g, 3, 5, 2, 1).empty());
  EXPECT_TRUE(rect_cell_indexes(g, 14, 20, 0, 0).empty());
  EXPECT_THROW(rect_cell_indexes(g, 4, 4, 9, 9), GeneratorFault);
  PlacedLabel l;
  l.at = {1, 2};
  l.net = 3;
  EXPECT_EQ(shift_net_labels({l}, 0, 0), std::vector<PlacedLabel>{l});
  EXPECT_EQ(shift_net_labels({l}, -2, 5)[0].at, (GridXY{-1, 7}));
  EXPECT_TRUE(shift_net_labels({}, 1, 1).empty());
}

TEST(GridProbes, AreaFree) {
  WireGrid g = new_wire_grid({{0, 0}, {9, 9}});
  route_at(g, 5, 5).owner = 2;
  route_at(g, 6, 6).reserved = 1;
  route_at(g, 7, 7).reserved = 2;
  route_at(g, 8, 8).blocked = true;
  struct Case {
    GridBox rect;
    GridXY anchor;
    bool free;
  };
  const std::vector<Case> cases = {
      {{{0.2, 0.2}, {0.8, 0.8}}, {0, 0}, true},   // no grid point inside
      {{{4.8, 4.8}, {5.2, 5.2}}, {0, 0}, false},  // an owned point
      {{{4.8, 4.8}, {5.2, 5.2}}, {5, 5}, true},   // ... that is the anchor
      {{{-1, 0}, {-1, 0}}, {-1, 0}, true},        // only the anchor, outside
      {{{8.5, 0}, {10, 0}}, {0, 0}, false},       // one past the edge
      {{{6, 6}, {6, 6}}, {0, 0}, true},           // reserved for this net
      {{{7, 7}, {7, 7}}, {0, 0}, false},          // reserved for another
      {{{8, 8}, {8, 8}}, {0, 0}, false},          // blocked
      {{{-1e300, 0}, {1e300, 0}}, {0, 0}, false},
      {{{std::nan(""), 0}, {0, 0}}, {0, 0}, true},  // NaN gives 0: only the anchor
  };
  for (const Case& c : cases) {
    EXPECT_EQ(area_free(g, c.rect, c.anchor, 1), c.free) << c.rect.min.x << "," << c.rect.min.y;
  }
}

TEST(GridProbes, FirstFreeStub) {
  WireGrid g = new_wire_grid({{0, 0}, {9, 9}});
  route_at(g, 3, 2).owner = 2;
  // From (2, 2) to the right both lengths run into the other net.
  EXPECT_EQ(first_free_stub(g, {2, 1}, 0, {2, 2}, PinSide::right, 1), std::nullopt);
  // To the left, the end leaves the grid: it passes when the inner points are free.
  EXPECT_EQ(first_free_stub(g, {4, 1}, 0, {2, 2}, PinSide::left, 1),
            std::make_pair(4, std::size_t(1)));
  EXPECT_EQ(first_free_stub(g, {4, 1, 0}, 1, {2, 2}, PinSide::right, 1),
            std::make_pair(0, std::size_t(3)));
  // A blocked point (an unconnected pin's end, a body) stops a stub too.
  route_at(g, 2, 4).blocked = true;
  EXPECT_EQ(first_free_stub(g, {3, 2, 1}, 0, {2, 2}, PinSide::bottom, 1),
            std::make_pair(1, std::size_t(3)));
  EXPECT_EQ(first_free_stub(g, {3, 2, 1}, 0, {2, 2}, PinSide::top, 1),
            std::make_pair(3, std::size_t(1)));
}

TEST(Reservations, PassToTheNeighbours) {
  WireGrid g = new_wire_grid({{0, 0}, {4, 4}});
  route_at(g, 3, 2).reserved = 5;
  route_at(g, 2, 1).reserved = 5;
  route_at(g, 1, 2).reserved = 6;
  pass_reservation(g, {2, 2}, 5, 7);
  EXPECT_EQ(route_at(g, 3, 2).reserved, 7);
  EXPECT_EQ(route_at(g, 2, 1).reserved, 7);
  EXPECT_EQ(route_at(g, 1, 2).reserved, 6);
  pass_reservation(g, {4, 4}, 5, 7);  // neighbours outside are skipped
}

}  // namespace

namespace {

TEST(WireSearch, PrioritiesBeyondTheBucketsKeepTheirOrder) {
  // Every cell at the highest cost level: priorities pass four million and
  // the open list moves into its heap part midway.
  using namespace kv_schematic;
  for (int h : {1, 3}) {
    WireGrid g = new_wire_grid({{0, 0}, {1999, double(h - 1)}});
    for (GridCell& c : g.cells) c.cost = 255;
    g.cells[g.index(1999, 0)].owner = 1;
    commit_path(g, 1, {{1999, 0}});
    g.cells[g.index(0, 0)].terminal = true;
    g.cells[g.index(0, 0)].entry = 15;
    g.cells[g.index(0, 0)].outward = 15;
    const auto p = search_path(g, 1, {0, 0}, std::nullopt);
    ASSERT_TRUE(p) << h;
    EXPECT_EQ(path_corners(*p), (GridPath{{0, 0}, {1999, 0}})) << h;
    const kv_schematic::testing::Oracle oracle{g, 1, std::nullopt};
    EXPECT_EQ(oracle.cost_of(*p), oracle.best({0, 0}));
  }
}

TEST(WireSearch, EqualPrioritiesKeepTheirOrderIntoTheHeap) {
  // A walled corridor along row 1 ends between two targets at (E, 0) and
  // (E, 2), reached at the same cost by the turn up (tried first) and the
  // turn down. One step on, the corridor enters a cell at the highest cost
  // level. In the dear corridor the search arrives at (E, 1) a little under
  // four million, pushes both targets into one bucket, and the dear cell's
  // push then moves the open list into its heap before either target is
  // taken; in the cheap corridor everything stays in buckets. Either way the
  // target pushed first wins.
  using namespace kv_schematic;
  constexpr int E = 1636;
  for (const std::uint8_t level : {std::uint8_t(0), std::uint8_t(255)}) {
    WireGrid g = new_wire_grid({{0, 0}, {E + 2, 2}});
    for (int x = 0; x <= E + 2; ++x) {
      if (x == E) continue;
      g.cells[g.index(x, 0)].blocked = true;
      g.cells[g.index(x, 2)].blocked = true;
    }
    for (int x = 1; x <= E; ++x) g.cells[g.index(x, 1)].cost = level;
    g.cells[g.index(E + 2, 1)].cost = 255;
    mark_beside_blocked(g);
    for (const int y : {0, 2}) {
      g.cells[g.index(E, y)].owner = 1;
      commit_path(g, 1, {{E, y}});
    }
    GridCell& start = g.cells[g.index(0, 1)];
    start.terminal = true;
    start.entry = side_bit(PinSide::right);
    start.outward = side_bit(PinSide::right);
    const auto p = search_path(g, 1, {0, 1}, std::nullopt);
    ASSERT_TRUE(p) << int(level);
    EXPECT_EQ(path_corners(*p), (GridPath{{0, 1}, {E, 1}, {E, 0}})) << int(level);
  }
}

}  // namespace
