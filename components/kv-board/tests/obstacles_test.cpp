#include "kv-board/obstacles.hpp"

#include <gtest/gtest.h>

#include <random>

#include "hand_board.hpp"
#include "kv-board/connectivity.hpp"

namespace kv_board {
namespace {

using testing::fill_list;
using testing::hand_fill;
using testing::HandBoard;
using testing::MM;
using testing::rect_polygon;
using Tag = ObstacleKind::Tag;
using Hits = std::vector<ObstacleHit>;

ObstacleHit hit(Tag tag, std::uint32_t index, Coord clearance) {
  return {{tag, index}, clearance};
}

BoardHole round_hole(Point at, Coord diameter, bool plated, std::uint8_t kind,
                     std::optional<std::size_t> net) {
  BoardHole h;
  h.centre = at;
  h.diameter = diameter;
  h.plated = plated;
  h.kind = kind;
  h.net = net;
  return h;
}

BoardKeepout keepout(std::string id, Polygon p, std::vector<CopperCode> layers, bool tracks,
                     bool vias) {
  BoardKeepout k;
  k.id = std::move(id);
  k.shape.polygons = PolygonSet::from_polygon(std::move(p));
  k.layers = std::move(layers);
  k.no_tracks = tracks;
  k.no_vias = vias;
  return k;
}

// Copper items: 0, 1 the pad on F.Cu and B.Cu; 2 the track; 3, 4 the via. Holes: 0 the
// pad's (plated, net 0), 1 the via's, 2 a non-plated one.
HandBoard rules_board() {
  HandBoard h;
  BoardRules& r = h.board.recommended;
  r.clearance = 200'000;
  r.edge_clearance = 300'000;
  r.hole_clearance = 250'000;
  r.pth_hole_clearance = 150'000;
  r.via_to_via = 400'000;
  r.hole_to_hole = 500'000;
  h.pad({0, 0}, MM, 0, {F_CU, B_CU});
  h.line(1, 200'000, {{10 * MM, 0}, {20 * MM, 0}});
  h.via({0, 10 * MM}, 600'000, 0);
  h.board.holes = {round_hole({0, 0}, 500'000, true, 1, 0),
                   round_hole({0, 10 * MM}, 300'000, true, 0, 0),
                   round_hole({30 * MM, 30 * MM}, MM, false, 2, std::nullopt)};
  h.board.keepouts = {
      keepout("k0", rect_polygon(20 * MM, 20 * MM, 25 * MM, 25 * MM), {F_CU}, true, false),
      keepout("k1", rect_polygon(-25 * MM, 20 * MM, -20 * MM, 25 * MM), {F_CU, B_CU}, false, true)};
  h.done();
  return h;
}

struct QueryCase {
  const char* name;
  CopperCode layer;
  Point at;
  Coord width;
  std::optional<std::size_t> net;
  std::uint8_t kind;
  Hits hits;
};

TEST(Obstacles, Queries) {
  HandBoard h = rules_board();
  auto o = board_obstacles(h.board, nullptr);
  ASSERT_TRUE(o.has_value()) << o.error();
  EXPECT_EQ(o->entries.size(), 5u);
  const std::vector<QueryCase> cases = {
      {"a layer the board lacks", IN1_CU, {-49'900'000, 0}, 100'000, 1, 0, {}},
      {"too near the edge", F_CU, {-49'900'000, 0}, 100'000, 1, 0, {hit(Tag::Edge, 0, 300'000)}},
      {"own net's pad and plated hole", F_CU, {700'000, 0}, 200'000, 0, 0, {}},
      {"another net near the pad",
       F_CU,
       {700'000, 0},
       200'000,
       1,
       0,
       {hit(Tag::Copper, 0, 200'000)}},
      {"no net near the pad",
       B_CU,
       {700'000, 0},
       200'000,
       std::nullopt,
       0,
       {hit(Tag::Copper, 1, 200'000)}},
      {"exactly at the clearance", F_CU, {800'000, 0}, 200'000, 1, 0, {}},
      {"a plated pad hole of another net",
       F_CU,
       {0, 350'000},
       0,
       1,
       0,
       {hit(Tag::Copper, 0, 200'000), hit(Tag::Hole, 0, 150'000)}},
      {"a non-plated hole obstructs every net",
       F_CU,
       {30 * MM, 30'700'000},
       0,
       0,
       0,
       {hit(Tag::Hole, 2, 250'000)}},
      {"a via's copper and hole",
       B_CU,
       {0, 10'350'000},
       0,
       1,
       0,
       {hit(Tag::Copper, 4, 200'000), hit(Tag::Hole, 1, 250'000)}},
      {"touching a track keep-out",
       F_CU,
       {19'900'000, 22 * MM},
       200'000,
       1,
       0,
       {hit(Tag::Keepout, 0, 0)}},
      {"a track keep-out and a via", F_CU, {19'900'000, 22 * MM}, 200'000, 1, 1, {}},
      {"a track keep-out on another layer", B_CU, {22 * MM, 22 * MM}, 200'000, 1, 0, {}},
      {"a via keep-out and a track", B_CU, {-22 * MM, 22 * MM}, 200'000, 1, 0, {}},
      {"a via keep-out and a via",
       B_CU,
       {-22 * MM, 22 * MM},
       200'000,
       1,
       1,
       {hit(Tag::Keepout, 1, 0)}},
  };
  for (const QueryCase& tc : cases) {
    const Stroke shape = Stroke::dot(tc.at, tc.width);
    EXPECT_EQ(o->hits(tc.layer, shape, tc.net, tc.kind), tc.hits) << tc.name;
    if (tc.kind == 0) {
      EXPECT_EQ(o->segment_clear(tc.layer, {tc.at, tc.at}, tc.width, tc.net), tc.hits.empty())
          << tc.name;
    }
  }
  std::size_t visits = 0;
  o->query(F_CU, Stroke::dot({0, 350'000}, 0), 1, 0, [&](const ObstacleHit&) {
    ++visits;
    return false;
  });
  EXPECT_EQ(visits, 1u);
}

TEST(Obstacles, PairClearanceAndReach) {
  HandBoard h = rules_board();
  Obstacles o = *board_obstacles(h.board, nullptr);
  EXPECT_EQ(o.search_radius, 200'000);
  o.class_clearance = {std::nullopt, 500'000, std::nullopt};
  IsolationBarrier barrier;
  barrier.field = {0};
  barrier.logic = {1};
  barrier.gap = 2 * MM;
  o.barriers = {barrier};
  o.search_radius = o.copper_reach();
  EXPECT_EQ(o.search_radius, 2 * MM);
  EXPECT_EQ(o.pair_clearance(0, 1), 2 * MM);
  EXPECT_EQ(o.pair_clearance(1, 0), 2 * MM);
  EXPECT_EQ(o.pair_clearance(1, std::nullopt), 500'000);
  EXPECT_EQ(o.pair_clearance(0, 2), 200'000);
  EXPECT_EQ(o.pair_clearance(std::nullopt, std::nullopt), 200'000);
  // Across the barrier, 1.5 mm from the pad's edge is too near.
  EXPECT_EQ(o.hits(F_CU, Stroke::dot({2 * MM, 0}, 0), 1, 0), (Hits{hit(Tag::Copper, 0, 2 * MM)}));
  EXPECT_EQ(o.hits(F_CU, Stroke::dot({2 * MM, 0}, 0), 2, 0), Hits{});
  o.clearance = -5;
  o.class_clearance.clear();
  o.barriers.clear();
  EXPECT_EQ(o.copper_reach(), 0);
}

TEST(Obstacles, ViaConflicts) {
  HandBoard h = rules_board();
  const Obstacles o = *board_obstacles(h.board, nullptr);
  // Each layer finds the pad's hole; it is listed once, and again for drill spacing.
  EXPECT_EQ(o.via_conflicts(0, 600'000, 600'000, 300'000, 1),
            (Hits{hit(Tag::Copper, 0, 200'000), hit(Tag::Hole, 0, 150'000),
                  hit(Tag::Copper, 1, 200'000), hit(Tag::Hole, 0, 500'000)}));
  EXPECT_EQ(o.via_conflicts(-49'900'000, 0, 600'000, 300'000, 1),
            (Hits{hit(Tag::Edge, 0, 300'000)}));
  // Drill spacing holds against holes of the via's own net.
  EXPECT_EQ(o.via_conflicts(0, 10'600'000, 600'000, 300'000, 0),
            (Hits{hit(Tag::Hole, 1, 400'000)}));
}

TEST(Obstacles, AddStrokeAndCopies) {
  HandBoard h = rules_board();
  Obstacles o = *board_obstacles(h.board, nullptr);
  const Stroke s = Stroke::dot({40 * MM, 0}, 200'000);
  EXPECT_EQ(o.add_stroke(F_CU, 0, s, 77), 5u);
  EXPECT_EQ(o.add_stroke(IN1_CU, 0, Stroke::dot({40 * MM, 5 * MM}, 200'000), 78), 6u);
  EXPECT_EQ(o.entries[5].source, (ObstacleSource{5, 77, std::nullopt}));
  EXPECT_EQ(o.hits(F_CU, s, 1, 0), (Hits{hit(Tag::Copper, 5, 200'000)}));
  EXPECT_EQ(o.hits(F_CU, Stroke::dot({40 * MM, 5 * MM}, 200'000), 1, 0), Hits{});
  Obstacles copy = o;
  EXPECT_EQ(copy.add_stroke(F_CU, 0, Stroke::dot({40 * MM, 9 * MM}, 200'000), 79), 7u);
  EXPECT_EQ(o.entries.size(), 7u);
  EXPECT_EQ(o.hits(F_CU, Stroke::dot({40 * MM, 9 * MM}, 0), 1, 0), Hits{});
  EXPECT_EQ(copy.hits(F_CU, Stroke::dot({40 * MM, 9 * MM}, 0), 1, 0),
            (Hits{hit(Tag::Copper, 7, 200'000)}));
}

TEST(Obstacles, FillPiecesAndFailures) {
  HandBoard h = rules_board();
  const std::vector<ZoneFill> fills =
      fill_list(hand_fill(B_CU, 2, {rect_polygon(30 * MM, -5 * MM, 40 * MM, 5 * MM)}));
  const Obstacles o = *board_obstacles(h.board, &fills);
  ASSERT_EQ(o.entries.size(), 6u);
  EXPECT_EQ(o.entries[5].source, (ObstacleSource{4, 0, 0}));
  EXPECT_EQ(o.entries[5].stroke.bounds(), (Rect{30 * MM, -5 * MM, 40 * MM, 5 * MM}));
  // Inside the piece, far from its edges: only the index form sees it.
  EXPECT_EQ(o.hits(B_CU, Stroke::dot({35 * MM, 0}, 0), 1, 0), (Hits{hit(Tag::Copper, 5, 200'000)}));
  EXPECT_EQ(o.hits(B_CU, Stroke::dot({35 * MM, 0}, 0), 2, 0), Hits{});

  h.board.keepouts.push_back(
      keepout("bad", rect_polygon(0, 0, 3'000'000'000, MM), {F_CU}, true, true));
  const auto failed = board_obstacles(h.board, nullptr);
  ASSERT_FALSE(failed.has_value());
  const auto index = kv_geom::PolygonIndex::build(h.board.keepouts.back().shape.polygons);
  ASSERT_FALSE(index.has_value());
  EXPECT_EQ(failed.error(), context_message(Phrase("Keepout `bad`"), index.error()));
}

// ---- against a scan of every entry, hole and keep-out ----

Hits scan(const Obstacles& o, CopperCode layer, const Stroke& shape, std::optional<std::size_t> net,
          std::uint8_t kind) {
  Hits out;
  if (std::find(o.layers.begin(), o.layers.end(), layer) == o.layers.end()) return out;
  if (polygons_gap_cmp(*o.surround, shape, o.edge_clearance) < 0)
    out.push_back(hit(Tag::Edge, 0, o.edge_clearance));
  for (std::size_t i = 0; i < o.entries.size(); ++i) {
    const ObstacleEntry& e = o.entries[i];
    if (e.layer != layer || (net && e.net && *net == *e.net)) continue;
    const Coord c = o.pair_clearance(net, e.net);
    const auto cmp = e.index_form ? polygons_gap_cmp(*e.index_form, shape, c)
                                  : Stroke::gap_cmp(e.stroke, shape, c);
    if (cmp < 0) out.push_back(hit(Tag::Copper, std::uint32_t(i), c));
  }
  for (std::size_t i = 0; i < o.holes.size(); ++i) {
    const HoleObstacle& h = o.holes[i];
    if (net && h.plated && h.net == net) continue;
    const Coord c = h.kind == 1 ? o.pth_hole_clearance : o.hole_clearance;
    const Point p = std::get<Point>(h.capsule.shape);
    if (Stroke::gap_cmp(Stroke::dot(p, h.capsule.width), shape, c) < 0)
      out.push_back(hit(Tag::Hole, std::uint32_t(i), c));
  }
  for (std::size_t i = 0; i < o.keepouts.size(); ++i) {
    const KeepoutObstacle& k = o.keepouts[i];
    if (!(kind == 0 ? k.no_tracks : k.no_vias)) continue;
    if (std::find(k.layers.begin(), k.layers.end(), layer) == k.layers.end()) continue;
    if (polygons_gap_cmp(*k.polygons, shape, 0) <= 0)
      out.push_back(hit(Tag::Keepout, std::uint32_t(i), 0));
  }
  return out;
}

TEST(Obstacles, MatchesScanOnRandomBoards) {
  std::mt19937 rng(11);
  auto coord = [&] { return static_cast<Coord>(rng() % (20 * MM)) - 10 * MM; };
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 10; ++round) {
    HandBoard h;
    h.board.area = PolygonSet::from_polygon(rect_polygon(-9 * MM, -9 * MM, 9 * MM, 9 * MM));
    BoardRules& r = h.board.recommended;
    r.clearance = Coord(pick(300'000));
    r.edge_clearance = Coord(pick(500'000));
    r.hole_clearance = Coord(pick(400'000));
    r.pth_hole_clearance = Coord(pick(400'000));
    r.via_to_via = Coord(pick(600'000));
    r.hole_to_hole = Coord(pick(600'000));
    h.board.classes.push_back(h.board.classes[0]);
    h.board.classes[1].clearance = Coord(pick(600'000));
    h.board.nets[2].net_class = 1;
    IsolationBarrier barrier;
    barrier.field = {0};
    barrier.logic = {1};
    barrier.gap = Coord(pick(MM));
    h.board.barriers = {barrier};
    for (int i = 0; i < 30; ++i) {
      const Point at{coord(), coord()};
      const auto net = pick(4) == 0 ? std::nullopt : std::optional<std::size_t>(pick(3));
      h.pad(at, 300'000 + Coord(pick(MM)), net,
            pick(2) ? std::vector{F_CU} : std::vector{F_CU, B_CU});
      if (pick(3) == 0)
        h.board.holes.push_back(round_hole(at, 200'000 + Coord(pick(300'000)), pick(2),
                                           std::uint8_t(1 + pick(2)), net));
    }
    for (int i = 0; i < 20; ++i)
      h.line(pick(3), Coord(pick(300'000)), {{coord(), coord()}, {coord(), coord()}},
             pick(2) ? F_CU : B_CU);
    for (int i = 0; i < 10; ++i) {
      const std::size_t v = h.via({coord(), coord()}, 500'000, pick(3));
      h.board.holes.push_back(
          round_hole(h.board.vias[v].position, 250'000, true, 0, h.board.vias[v].net));
    }
    for (int i = 0; i < 3; ++i) {
      const Coord x = coord(), y = coord();
      h.board.keepouts.push_back(keepout("k", rect_polygon(x, y, x + MM, y + 2 * MM),
                                         {pick(2) ? F_CU : B_CU}, pick(2), pick(2)));
    }
    h.done();
    std::vector<ZoneFill> fills;
    for (int i = 0; i < 3; ++i) {
      const Coord x = coord(), y = coord();
      fills.push_back(
          hand_fill(pick(2) ? F_CU : B_CU, pick(3), {rect_polygon(x, y, x + 2 * MM, y + MM)}));
    }
    const Obstacles o = *board_obstacles(h.board, &fills);
    for (int q = 0; q < 200; ++q) {
      const CopperCode layer = pick(5) == 0 ? IN1_CU : (pick(2) ? F_CU : B_CU);
      const Point a{coord(), coord()};
      const Stroke shape = pick(2) ? Stroke::dot(a, Coord(pick(MM)))
                                   : Stroke::segment(a, {coord(), coord()}, Coord(pick(400'000)));
      const auto net = pick(4) == 0 ? std::nullopt : std::optional<std::size_t>(pick(3));
      const auto kind = std::uint8_t(pick(2));
      ASSERT_EQ(o.hits(layer, shape, net, kind), scan(o, layer, shape, net, kind))
          << "round " << round << " query " << q;
      // A via: every layer's hits once, then drill spacing from every hole.
      const Coord d = 300'000 + Coord(pick(500'000)), drill = d / 2;
      Hits expected;
      for (CopperCode l : o.layers)
        for (const ObstacleHit& x : scan(o, l, Stroke::dot(a, d), net, 1))
          if (std::find(expected.begin(), expected.end(), x) == expected.end())
            expected.push_back(x);
      for (std::size_t i = 0; i < o.holes.size(); ++i) {
        const Coord c = o.holes[i].kind == 0 ? o.via_to_via : o.hole_to_hole;
        const auto x = hit(Tag::Hole, std::uint32_t(i), c);
        if (Stroke::gap_cmp(
                Stroke::dot(std::get<Point>(o.holes[i].capsule.shape), o.holes[i].capsule.width),
                Stroke::dot(a, drill), c) < 0 &&
            std::find(expected.begin(), expected.end(), x) == expected.end())
          expected.push_back(x);
      }
      ASSERT_EQ(o.via_conflicts(a.x, a.y, d, drill, net), expected) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace kv_board
