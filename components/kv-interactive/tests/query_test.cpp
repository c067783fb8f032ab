#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "kv-interactive/geom.hpp"
#include "kv-interactive/world.hpp"
#include "world_fixture.hpp"

namespace kv_interactive {
namespace {

using testing::B;
using testing::F;
using testing::fixture_board;
using testing::MM;

SessionWorld query_build(const BuiltBoard& board) {
  auto world = build_session_world(board);
  EXPECT_TRUE(world.has_value()) << world.error();
  return std::move(*world);
}

TEST(Octagon, AroundAPointAndTheDiagonalMargin) {
  EXPECT_EQ(octagon_around({{0, 0}}, 10), (Octagon{-10, -10, -15, -15, 10, 10, 15, 15}));
  EXPECT_EQ(octagon_around({}, 10), std::nullopt);
  EXPECT_EQ(octagon_around({{0, 0}, {4, 2}}, 0), (Octagon{0, 0, 0, 0, 4, 2, 6, 2}));
  for (Coord m : {Coord{0}, Coord{1}, Coord{2}, Coord{7}, Coord{300'022}, Coord{1'000'000'007},
                  Coord{3'000'000'000}}) {
    const Coord d = diagonal_margin(m);
    EXPECT_GE(I128{d} * d, I128{2} * m * m) << m;
    if (d > 0) {
      EXPECT_LT(I128{d - 1} * (d - 1), I128{2} * m * m) << m;
    }
  }
}

TEST(Octagon, MarginsInAnyOrderGiveTheirOwnDiagonal) {
  // Repeated, alternating and zero margins: each octagon carries its own margin's diagonal.
  for (Coord m : {Coord{10}, Coord{300'022}, Coord{10}, Coord{7}, Coord{7}, Coord{0},
                  Coord{300'022}, Coord{1}}) {
    const Coord d = diagonal_margin(m);
    EXPECT_EQ(octagon_around({{0, 0}}, m), (Octagon{-m, -m, -d, -d, m, m, d, d})) << m;
  }
}

TEST(ObstacleOctagon, GrowsByClassAndSkipsOwnNet) {
  const BuiltBoard board = fixture_board();
  const SessionWorld w = query_build(board);
  WorldItem copper;
  copper.net = 1;
  copper.stroke = Stroke::dot({0, 0}, 301);  // (301 + 1) / 2 = 151
  EXPECT_EQ(obstacle_octagon(w, copper, 1, 50, 0, 10), std::nullopt);
  const Coord g = 200'000 + 151 + 50 + 10;
  EXPECT_EQ(obstacle_octagon(w, copper, 0, 50, 0, 10), octagon_around({{0, 0}}, g));
  WorldItem keep;
  keep.clearance = ClearanceClass::Keepout;
  keep.stroke = Stroke::polygon(testing::rect_polygon(0, 0, 100, 100), 0);
  keep.forbids_vias = true;
  EXPECT_EQ(obstacle_octagon(w, keep, 0, 50, 0, 20), std::nullopt);
  keep.forbids_tracks = true;
  EXPECT_EQ(obstacle_octagon(w, keep, 0, 50, 0, 20),
            octagon_around({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 1 + 50 + 20));
  WorldItem hole;
  hole.clearance = ClearanceClass::PlatedHole;
  hole.plated = true;
  hole.net = 2;
  hole.stroke = Stroke::dot({0, 0}, 1000);
  EXPECT_EQ(obstacle_octagon(w, hole, 2, 50, 0, 10), std::nullopt);
  EXPECT_EQ(obstacle_octagon(w, hole, 1, 50, 0, 10), octagon_around({{0, 0}}, 220'000 + 500 + 60));
}

// One round pad of net 1 at the origin on a large board; the route is net 0.
struct QueryOnePad {
  kv_board::testing::HandBoard h{{F}, 2};
  SessionWorld w;
  WorldOverlay overlay;
  QueryOnePad() {
    h.board.recommended.clearance = 100'000;
    h.board.recommended.edge_clearance = 100'000;
    h.board.area = kv_geom::PolygonSet::from_polygon(testing::rect_polygon(-5 * MM, -5 * MM, 5 * MM, 5 * MM));
    h.pad({0, 0}, 1 * MM, 1);
    w = query_build(h.done());
  }
  QueryContext context(Coord width = 200'000) const { return {&w, &overlay, 0, {}, {}, 0, width}; }
};

TEST(FirstCollision, TouchingAndParallelFacesAreNoHit) {
  QueryOnePad p;
  const auto o = *obstacle_octagon(p.w, p.w.items[0], 0, 100'000, 0, 10);
  const QueryContext c = p.context();
  // Along the top face exactly, and ending on the left face.
  EXPECT_FALSE(first_collision(c, {{-2 * MM, o.max_y}, {2 * MM, o.max_y}}, false).hit);
  EXPECT_FALSE(first_collision(c, {{-2 * MM, 0}, {o.min_x, 0}}, false).hit);
  const auto hit = first_collision(c, {{-2 * MM, 0}, {2 * MM, 0}}, false);
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(*hit.hit, Collision::item(0));
  EXPECT_DOUBLE_EQ(hit.fraction, static_cast<double>(o.min_x + 2 * MM) / (4 * MM));
}

TEST(FirstCollision, StartInsideIsIgnoredOnTheFirstSegmentOnly) {
  QueryOnePad p;
  const QueryContext c = p.context();
  const std::vector<Point> out{{0, 0}, {3 * MM, 0}};
  EXPECT_FALSE(first_collision(c, out, true).hit);
  const auto plain = first_collision(c, out, false);
  ASSERT_TRUE(plain.hit);
  EXPECT_EQ(plain.fraction, 0.0);
  const auto later = first_collision(c, {{3 * MM, 0}, {0, 0}, {3 * MM, 0}}, true);
  ASSERT_TRUE(later.hit);
  EXPECT_EQ(later.segment, 0u);  // entered from outside on the first segment
  const auto second = first_collision(c, {{0, 0}, {MM, MM}, {MM, 3 * MM}, {0, 0}}, true);
  ASSERT_TRUE(second.hit);
  EXPECT_EQ(second.segment, 2u);
}

TEST(FirstCollision, BoardEdgeLosesTiesAndIsNotReportedFromAStartAtTheEdge) {
  QueryOnePad p;
  const QueryContext c = p.context();
  const auto edge = first_collision(c, {{2 * MM, 2 * MM}, {2 * MM, 7 * MM}}, false);
  ASSERT_TRUE(edge.hit);
  EXPECT_EQ(*edge.hit, Collision::board_edge());
  // The stroke of width 0.2 mm comes within 0.1 mm of y = 5 mm at y = 4.8 mm.
  EXPECT_NEAR(edge.fraction * 5 * MM, 2.8 * MM, 2.0);
  EXPECT_FALSE(first_collision(c, {{2 * MM, 4'850'000}, {2 * MM, 7 * MM}}, false).hit);
  // Empty and one-point paths are clear.
  EXPECT_FALSE(first_collision(c, {}, false).hit);
  EXPECT_FALSE(first_collision(c, {{0, 0}}, false).hit);
}

TEST(FirstCollision, SkippedNetAndIgnoredItemsAreNoObstacle) {
  QueryOnePad p;
  QueryContext c = p.context();
  const std::vector<Point> path{{-2 * MM, 0}, {2 * MM, 0}};
  c.skipped_net = 1;
  EXPECT_FALSE(first_collision(c, path, false).hit);
  c.skipped_net.reset();
  c.ignore = [](std::uint32_t i) { return i == 0; };
  EXPECT_FALSE(first_collision(c, path, false).hit);
  c.ignore = {};
  c.route_net = 1;
  EXPECT_FALSE(first_collision(c, path, false).hit);
}

// The first 1 nm sample (found in 1 µm steps, then refined) along the segment whose route-width dot collides exactly.
std::optional<Coord> first_exact_hit(const QueryContext& c, Point a, Point b) {
  const double len = std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y));
  auto at = [&](double s) {
    const double t = s / len;
    return Point{a.x + static_cast<Coord>(std::llround(t * static_cast<double>(b.x - a.x))),
                 a.y + static_cast<Coord>(std::llround(t * static_cast<double>(b.y - a.y)))};
  };
  auto hits = [&](Point p) {
    std::vector<Collision> out;
    c.world->collisions(*c.overlay, c.layer, {c.route_net, Stroke::dot(p, c.width), false}, out, 64);
    drop_ignored_hits(c, out);
    return !out.empty();
  };
  const Coord n = static_cast<Coord>(len);
  for (Coord s = 0; s <= n; s += 1000) {
    if (!hits(at(static_cast<double>(s)))) continue;
    for (Coord f = std::max<Coord>(0, s - 1000); f <= s; ++f)
      if (hits(at(static_cast<double>(f)))) return f;
  }
  return std::nullopt;
}

TEST(FirstCollision, NeverLaterThanAOneNanometreSampling) {
  const BuiltBoard board = fixture_board();
  const SessionWorld w = query_build(board);
  const WorldOverlay overlay;
  std::mt19937_64 rng(3);
  auto coord = [&](Coord lo, Coord hi) { return std::uniform_int_distribution<Coord>(lo, hi)(rng); };
  int reached = 0;
  for (int n = 0; n < 200; ++n) {
    // Start next to a copper item's first point, so that most segments meet something.
    const auto& item = w.items[coord(0, static_cast<Coord>(board.copper.size()) - 1)];
    const Point c0 = item.stroke.bounds().center();
    const Point a{c0.x + coord(-2 * MM, 2 * MM), c0.y + coord(-2 * MM, 2 * MM)};
    const Point b{a.x + coord(-2 * MM, 2 * MM), a.y + coord(-2 * MM, 2 * MM)};
    const QueryContext c{&w, &overlay, static_cast<std::uint32_t>(coord(0, 5)), {}, {},
                         static_cast<std::uint32_t>(n % 2), coord(100'000, 400'000)};
    std::vector<Collision> at_start;
    w.collisions(overlay, c.layer, {c.route_net, Stroke::dot(a, c.width), false}, at_start, 64);
    if (!at_start.empty()) continue;  // starts in trouble: the sampling has nothing to say
    const auto exact = first_exact_hit(c, a, b);
    const auto got = first_collision(c, {a, b}, false);
    if (!exact) continue;
    ++reached;
    ASSERT_TRUE(got.hit) << n;
    const double len = std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y));
    EXPECT_LE(got.fraction * len, static_cast<double>(*exact) + 1.0) << n;
  }
  EXPECT_GT(reached, 20);
}

TEST(FirstCollision, TwiceAlikeAndTranslatedWithTheBoard) {
  const Point shift{4 * MM, 2 * MM};
  const SessionWorld w = query_build(fixture_board());
  const SessionWorld moved = query_build(fixture_board(nullptr, shift));
  const WorldOverlay overlay;
  std::mt19937_64 rng(19);
  auto coord = [&] { return std::uniform_int_distribution<Coord>(-21 * MM, 21 * MM)(rng); };
  int hits = 0;
  for (int n = 0; n < 400; ++n) {
    std::vector<Point> path{{coord(), coord()}, {coord(), coord()}, {coord(), coord()}};
    std::vector<Point> shifted;
    for (const Point p : path) shifted.push_back({p.x + shift.x, p.y + shift.y});
    const std::uint32_t layer = static_cast<std::uint32_t>(n % 2);
    const QueryContext c{&w, &overlay, 1, {}, {}, layer, 200'000};
    const QueryContext cm{&moved, &overlay, 1, {}, {}, layer, 200'000};
    const auto first = first_collision(c, path, n % 3 == 0);
    const auto again = first_collision(c, path, n % 3 == 0);
    const auto there = first_collision(cm, shifted, n % 3 == 0);
    ASSERT_EQ(first.hit, again.hit);
    EXPECT_EQ(first.fraction, again.fraction);
    ASSERT_EQ(first.hit, there.hit) << n;
    EXPECT_EQ(first.segment, there.segment) << n;
    // The clip runs in doubles on shifted coordinates, so the fraction may move by an ulp;
    // the edge's bisection works on whole nanometres and repeats exactly.
    EXPECT_NEAR(first.fraction, there.fraction, 1e-12) << n;
    hits += first.hit.has_value();
  }
  EXPECT_GT(hits, 100);
}

TEST(ShovableBlockers, MovableItemsOnlyAndEachOnce) {
  testing::Fixture f;
  const BuiltBoard board = fixture_board(&f);
  const SessionWorld w = query_build(board);
  WorldOverlay overlay;
  // Across the free track (net 0) on F.Cu, far from anything fixed.
  const Stroke across = Stroke::segment({-16 * MM, -8 * MM}, {-14 * MM, -8 * MM}, 200'000);
  const auto got = shovable_blockers(w, overlay, 0, across, 1, false);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (std::vector{MovableRef{MovableRef::Kind::Track, static_cast<std::uint32_t>(f.free_track)}}));
  EXPECT_EQ(shovable_blockers(w, overlay, 0, Stroke::dot({0, 17 * MM}, 100), 1, false),
            std::vector<MovableRef>{});
  // The locked track, a pad and the board edge cannot be pushed.
  EXPECT_EQ(shovable_blockers(w, overlay, 0, Stroke::dot({0, -10 * MM}, 100'000), 0, false), std::nullopt);
  EXPECT_EQ(shovable_blockers(w, overlay, 0, Stroke::dot({-15 * MM, -15 * MM}, 100'000), 1, false), std::nullopt);
  EXPECT_EQ(shovable_blockers(w, overlay, 0, Stroke::dot({0, 19'900'000}, 100'000), 1, false), std::nullopt);
  // A track this overlay has moved already is not pushed again.
  overlay.moved.insert(got->front());
  EXPECT_EQ(shovable_blockers(w, overlay, 0, across, 1, false), std::nullopt);
  // unmoved_filter ignores movable items outside its set only.
  const auto filter = unmoved_filter(w, overlay, {});
  const std::uint32_t free_piece = [&] {
    for (std::uint32_t i = 0; i < w.item_count(); ++i)
      if (w.items[i].kind == ItemKind::Track && w.items[i].source == f.free_track) return i;
    return 0u;
  }();
  EXPECT_TRUE(filter(free_piece));
  EXPECT_FALSE(filter(0));  // a pad
  EXPECT_FALSE(unmoved_filter(w, overlay, {got->front()})(free_piece));
}

TEST(PathCollisions, StopsAtTheLimitAfterAWholeSegmentThenFilters) {
  kv_board::testing::HandBoard h({F}, 3);
  h.board.recommended.clearance = 100'000;
  h.board.area = kv_geom::PolygonSet::from_polygon(testing::rect_polygon(-9 * MM, -9 * MM, 9 * MM, 9 * MM));
  h.pad({0, 0}, MM, 1);
  h.pad({2 * MM, 0}, MM, 2);
  h.pad({4 * MM, 3 * MM}, MM, 1);
  const SessionWorld w = query_build(h.done());
  const WorldOverlay overlay;
  QueryContext c{&w, &overlay, 0, {}, {}, 0, 200'000};
  const std::vector<Point> path{{-MM, 0}, {3 * MM, 0}, {4 * MM, 3 * MM}};
  // Both pads meet the first segment; the tree of three entries answers in load order,
  // which this row assumes.
  EXPECT_EQ(path_collisions(c, path, 1), std::vector{Collision::item(0)});
  EXPECT_EQ(path_collisions(c, path, 2).size(), 2u);  // the second segment is not walked
  EXPECT_EQ(path_collisions(c, path, 8).size(), 3u);
  c.skipped_net = 1;
  EXPECT_EQ(path_collisions(c, path, 8), std::vector{Collision::item(1)});
}

}  // namespace
}  // namespace kv_interactive
