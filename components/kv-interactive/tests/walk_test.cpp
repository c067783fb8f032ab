#include "kv-interactive/walk.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <thread>
#include <tuple>

#include "kv-geom/units.hpp"
#include "walk_fixture.hpp"

namespace kv_interactive {
namespace {

using testing::add_via_holes;
using testing::built_world;
using testing::MM;
using testing::octilinear;
using testing::open_board;
using testing::scan_path;
using testing::walk_context;

constexpr Coord WALK_WIDTH = 200'000;

TEST(OctagonCorners, TableOrderRepeatsAndOrientation) {
  const auto o = *octagon_around({{0, 0}}, 10);
  const Path ring = octagon_corners(o);
  EXPECT_EQ(ring, (Path{{10, -5}, {10, 5}, {5, 10}, {-5, 10}, {-10, 5}, {-10, -5}, {-5, -10},
                        {5, -10}}));
  // Counter-clockwise, so that side 1 (ring order) passes a left-to-right path below.
  EXPECT_GT(kv_geom::ring_area2(ring), 0);
  // A rectangle: the diagonal edges have no length and their corners go.
  EXPECT_EQ(octagon_corners({0, 0, 0, -10, 10, 10, 20, 10}),
            (Path{{10, 0}, {10, 10}, {0, 10}, {0, 0}}));
  EXPECT_EQ(octagon_corners({5, 5, 10, 0, 5, 5, 10, 0}), (Path{{5, 5}}));
}

TEST(FillNotches, FillsShallowOctilinearDentsOnly) {
  auto ring_with_dent = [](Coord depth, Coord lift) {
    return Path{{0, 0}, {400'000, 0}, {500'000, depth}, {600'000, lift}, {MM, 0}, {MM, MM}, {0, MM}};
  };
  struct Row {
    Coord depth, lift;
    bool filled;
  } rows[] = {
      {49'000, 0, true},        // 0.049 mm inside a horizontal chord
      {50'000, 0, false},       // 0.05 mm stays
      {49'000, 30'000, false},  // the chord is not octilinear
      {-49'000, 0, false},      // a bump outwards, right of its chord
  };
  for (const Row& r : rows) {
    Path ring = ring_with_dent(r.depth, r.lift);
    fill_notches(ring);
    EXPECT_EQ(ring.size(), r.filled ? 6u : 7u) << r.depth << " " << r.lift;
  }
  Path four{{0, 0}, {10, 0}, {5, 1}, {0, 10}};
  fill_notches(four);
  EXPECT_EQ(four.size(), 4u);
}

TEST(WalkLists, DedupKeepBestAndReapproach) {
  const Path p{{0, 0}, {1, 0}}, q{{0, 0}, {2, 0}};
  std::vector<Path> paths{p, p, q, p};
  dedup_candidate_paths(paths);
  EXPECT_EQ(paths, (std::vector<Path>{p, q, p}));

  // Best distance 1000.0: candidates of its class 1000.0, 1001.0 and about 1001.5 nm from
  // the goal; the first two stay. One of the other class at distance 0 goes.
  std::vector<WalkCandidate> c{{{{1000, 0}}, std::nullopt, true},
                               {{{0, 1001}}, std::nullopt, true},
                               {{{1001, 32}}, std::nullopt, true},
                               {{{0, 0}}, std::nullopt, false},
                               {{}, std::nullopt, true}};
  keep_best_candidates(c, true, {0, 0}, 1000.0);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].path.back(), (Point{1000, 0}));
  EXPECT_EQ(c[1].path.back(), (Point{0, 1001}));
  EXPECT_GT(point_distance({0, 0}, {1001, 32}), 1001.5);

  // Fraction 0.5 of the segment from (3, 0) back to (0, 0): -1.5 rounds to -2, M = (1, 0).
  const Path last{{0, 5}, {0, 0}, {3, 0}};
  const std::array<double, 1> f{0.5};
  const auto r = reapproach_paths(f, last, 0, {3, 0}, {0, 0});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], (Path{{0, 5}, {1, 4}, {1, 0}, {3, 0}}));
  EXPECT_EQ(r[1], (Path{{0, 5}, {0, 1}, {1, 0}, {3, 0}}));
  // M on the anchor: both reduce to the anchor and the end.
  const auto same = reapproach_pair(last, 0, {0, 5}, {3, 0});
  EXPECT_EQ(same[0], (Path{{0, 5}, {3, 0}}));
  EXPECT_EQ(same[1], same[0]);
}

TEST(StepBudget, Table) {
  using namespace std::chrono;
  EXPECT_EQ(step_budget(std::nullopt), nanoseconds(milliseconds(40)));
  EXPECT_EQ(step_budget(250.0), nanoseconds(250'000'000));
  EXPECT_EQ(step_budget(0.0000014), nanoseconds(1));
  for (double none : {0.0, -5.0, std::nan(""), 1e300}) EXPECT_EQ(step_budget(none), std::nullopt);
}

TEST(Directions, SetsFreeDirectionsAndFaults) {
  EXPECT_EQ(direction_sets(0, 0, 1, 0), (DirectionSets{0b1000'0010, 0b1}));
  EXPECT_EQ(direction_sets(0, 0, 1, 2), (DirectionSets{0b1111, 0}));
  EXPECT_EQ(direction_sets(3, 4, 0, 0), (DirectionSets{3, 4}));
  EXPECT_EQ(free_directions(0b101, 0b1000'0000, 0, 8), (std::vector<int>{1, 3, 4, 5, 6}));
  EXPECT_TRUE(free_directions(0xff, 0, 0, 8).empty());
  EXPECT_TRUE(free_directions(0, 0, 3, 3).empty());

  DirectionLimits none;
  EXPECT_EQ(direction_fault({{0, 0}}, none), std::nullopt);
  // A turn of 135 degrees at (10, 0); a right angle is no fault.
  EXPECT_EQ(direction_fault({{0, 0}, {10, 0}, {5, 5}}, none), (Point{10, 0}));
  EXPECT_EQ(direction_fault({{0, 0}, {10, 0}, {10, 10}}, none), std::nullopt);
  // A zero-length segment hides the corner.
  EXPECT_EQ(direction_fault({{0, 0}, {10, 0}, {10, 0}, {5, 0}}, none), std::nullopt);
  DirectionLimits limits;
  limits.bytes[0] = 1 << 0;
  EXPECT_EQ(direction_fault({{0, 0}, {10, 0}, {10, 10}}, limits), (Point{0, 0}));
  limits.bytes[0] = 0;
  limits.bytes[2] = 1 << 6;  // from the end back down
  EXPECT_EQ(direction_fault({{0, 0}, {10, 0}, {10, 10}}, limits), (Point{10, 10}));

  const Path longer{{0, 0}, {0, 10}, {10, 10}}, shorter{{0, 0}, {10, 10}};
  EXPECT_EQ(compare_candidates(none, {}, shorter, longer), std::strong_ordering::less);
  limits.bytes[2] = 1 << 5;  // forbids the diagonal arrival of the shorter one
  EXPECT_EQ(compare_candidates(limits, {}, shorter, longer), std::strong_ordering::greater);
  EXPECT_EQ(compare_candidates(none, {}, longer, longer), std::strong_ordering::equal);
}

// One pad of net 1 at the origin and a route of net 0 across it along x.
struct OnePad : ::testing::Test {
  BuiltBoard board = [] {
    auto h = open_board();
    h.pad({0, 0}, 1 * MM, 1);
    return h.done();
  }();
  SessionWorld w = built_world(board);
  WorldOverlay overlay;
  HullCache cache;
  QueryContext context = walk_context(w, overlay, 0, WALK_WIDTH, &cache);
  const Path across{{-5 * MM, 0}, {5 * MM, 0}};
  Octagon hull_octagon() const {
    return *obstacle_octagon(w, w.items[0], 0, (WALK_WIDTH + 1) / 2, 0, 20);
  }
};

TEST_F(OnePad, SingleOctagonHullSideOneFollowsTheRingBelowSideZeroAbove) {
  const Octagon o = hull_octagon();
  const Path r = octagon_corners(o);
  ASSERT_GT(kv_geom::ring_area2(r), 0);
  const Point in{o.min_x, 0}, out{o.max_x, 0};
  EXPECT_EQ(walk_around(context, across, 0, 1),
            (Path{across[0], in, r[5], r[6], r[7], r[0], out, across[1]}));
  EXPECT_LT(r[5].y, 0);
  EXPECT_EQ(walk_around(context, across, 0, 0),
            (Path{across[0], in, r[4], r[3], r[2], r[1], out, across[1]}));
  EXPECT_GT(r[4].y, 0);
  ASSERT_TRUE(cache.hulls.contains(0));
  EXPECT_EQ(cache.hulls.at(0)->rings, std::vector<Path>{r});
}

TEST_F(OnePad, NoDetourForGoalInsideStartInsideOrOneCrossing) {
  EXPECT_EQ(walk_around(context, {{-5 * MM, 0}, {0, 0}}, 0, 1), std::nullopt);
  EXPECT_EQ(walk_around(context, {{0, 100}, {5 * MM, 0}}, 0, 1), std::nullopt);
  // The goal on the octagon's boundary is no goal inside: the walk goes on.
  const Octagon o = hull_octagon();
  EXPECT_NE(walk_around(context, {{-5 * MM, 0}, {o.max_x, 0}}, 0, 1), std::nullopt);
  // Copper of the route's own net has no octagon.
  QueryContext own = context;
  own.route_net = 1;
  own.hulls = nullptr;  // the cache belongs to the other filter
  EXPECT_EQ(walk_around(own, across, 0, 1), std::nullopt);
}

TEST_F(OnePad, WalkRouteAroundClearCutBackAndEdge) {
  const WalkCandidate around = walk_route(context, across, {}, true);
  EXPECT_TRUE(around.reached);
  EXPECT_EQ(around.stop, std::nullopt);
  EXPECT_EQ(around.path.front(), across.front());
  EXPECT_EQ(around.path.back(), across.back());
  EXPECT_TRUE(octilinear(around.path));
  bool edge = true;
  EXPECT_TRUE(scan_path(board, w, overlay, 0, 0, around.path, WALK_WIDTH, &edge).empty());
  EXPECT_FALSE(edge);
  // Tightened, the detour is shorter than the hull walk it came from.
  EXPECT_LT(path_length(around.path), path_length(*walk_around(context, across, 0, 1)));

  const Path clear{{-5 * MM, 5 * MM}, {5 * MM, 5 * MM}};
  const WalkCandidate straight = walk_route(context, clear, {}, true);
  EXPECT_EQ(straight.path, clear);
  EXPECT_TRUE(straight.reached);

  // The goal inside the pad: cut back short of the octagon grown by 20 nm.
  const WalkCandidate blocked = walk_route(context, {{-5 * MM, 0}, {0, 0}}, {}, true);
  EXPECT_FALSE(blocked.reached);
  EXPECT_EQ(blocked.stop, Collision::item(0));
  EXPECT_EQ(blocked.path.back(), (Point{hull_octagon().min_x, 0}));

  // Off the board: no detours, cut at the edge fraction (edge 50 mm, 0.3 mm clearance).
  const WalkCandidate off = walk_route(context, {{0, 5 * MM}, {60 * MM, 5 * MM}}, {}, true);
  EXPECT_FALSE(off.reached);
  EXPECT_EQ(off.stop, Collision::board_edge());
  EXPECT_NEAR(static_cast<double>(off.path.back().x), 50.0 * MM - 300'000 - 100'000, 2.0);
}

TEST_F(OnePad, CutAtCollisionStopsAtTheSegmentStartInsideTheOctagon) {
  const Path p{{-5 * MM, 0}, {0, 100}, {5 * MM, 100}};
  const PathCollision hit{Collision::item(0), 1, 0.3};
  EXPECT_EQ(cut_at_collision(context, p, hit), (Path{{-5 * MM, 0}, {0, 100}}));
  // A segment that passes by keeps the query's own fraction.
  const Path by{{-5 * MM, 3 * MM}, {5 * MM, 3 * MM}};
  EXPECT_EQ(cut_at_collision(context, by, {Collision::item(0), 0, 0.5}), (Path{by[0], {0, 3 * MM}}));
}

TEST(TightenPath, StraightensInOpenSpaceAndKeepsCornerRoutes) {
  auto h = open_board();
  const BuiltBoard board = h.done();
  const SessionWorld w = built_world(board);
  const WorldOverlay overlay;
  const QueryContext context = walk_context(w, overlay, 0, WALK_WIDTH);
  WalkCandidate zigzag{{{0, 0}, {MM, 0}, {MM, MM}, {2 * MM, MM}, {2 * MM, 0}, {5 * MM, 0}},
                       std::nullopt, true};
  tighten_path(context, zigzag, {});
  EXPECT_EQ(zigzag.path, (Path{{0, 0}, {5 * MM, 0}}));
  WalkCandidate corner{corner_route({0, 0}, {5 * MM, 2 * MM}, false), std::nullopt, true};
  const Path before = corner.path;
  tighten_path(context, corner, {});
  EXPECT_EQ(corner.path, before);
  // The start limits forbid leaving along x: the straight line is not taken.
  WalkCandidate limited = zigzag;
  limited.path = {{0, 0}, {0, MM}, {MM, MM}, {MM, 0}, {5 * MM, 0}};
  DirectionLimits limits;
  limits.bytes[0] = 1 << 0;
  tighten_path(context, limited, limits);
  ASSERT_GE(limited.path.size(), 2u);
  EXPECT_NE(segment_direction(limited.path[0], limited.path[1]), 0);
}

// Three pads in a row whose octagons overlap: one hull, cached under every member.
TEST(WalkHulls, ThreeMembersShareOneCounterClockwiseHull) {
  auto h = open_board();
  for (Coord x : {-1'200'000, 0, 1'200'000}) h.pad({x, 0}, 1 * MM, 1);
  h.pad({0, 4 * MM}, 1 * MM, 2);  // apart: not a member
  const BuiltBoard board = h.done();
  const SessionWorld w = built_world(board);
  const WorldOverlay overlay;
  HullCache cache;
  const QueryContext context = walk_context(w, overlay, 0, WALK_WIDTH, &cache);
  const Path across{{-5 * MM, 0}, {5 * MM, 0}};
  const auto below = walk_around(context, across, 0, 1);
  const auto above = walk_around(context, across, 0, 0);
  ASSERT_TRUE(below && above);
  ASSERT_EQ(cache.hulls.size(), 3u);
  EXPECT_EQ(cache.hulls.at(0), cache.hulls.at(1));
  EXPECT_EQ(cache.hulls.at(0), cache.hulls.at(2));
  const auto& hull = *cache.hulls.at(0);
  ASSERT_EQ(hull.rings.size(), 1u);
  EXPECT_GT(kv_geom::ring_area2(hull.rings[0]), 0);
  // Both detours run left to right, below and above the row.
  for (const auto& [detour, sign] : {std::pair{*below, -1}, std::pair{*above, 1}}) {
    for (std::size_t i = 2; i + 2 < detour.size(); ++i) {
      EXPECT_GT(detour[i].y * sign, 0) << i;
      EXPECT_GE(detour[i].x, detour[i - 1].x) << i;
    }
  }
  // Octagons that only touch do not cluster.
  const Octagon a{0, 0, 0, -10, 10, 10, 20, 10}, b{10, 0, 10, 0, 20, 10, 30, 20};
  EXPECT_FALSE(octagons_overlap(a, b));
  EXPECT_TRUE(octagons_overlap(a, Octagon{9, 0, 9, -1, 20, 10, 30, 20}));
}

// Every segment against every edge, each pair's boxes checked afresh: what the boxed search
// must answer.
std::vector<Crossing> all_pairs_crossings(const Path& path, const std::vector<Path>& rings) {
  std::vector<Crossing> out;
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    const Point a = path[k], b = path[k + 1];
    const I128 dx = kv_geom::sat_sub(b.x, a.x), dy = kv_geom::sat_sub(b.y, a.y);
    for (std::size_t r = 0; r < rings.size(); ++r) {
      const std::size_t n = rings[r].size();
      for (std::size_t e = 0; e < n; ++e) {
        const Point p = rings[r][e], q = rings[r][(e + 1) % n];
        // Saturated differences can cross where the boxes don't meet: the box test decides.
        if (!kv_geom::boxes_meet(Rect::from_corners(a, b), Rect::from_corners(p, q))) continue;
        const I128 ex = kv_geom::sat_sub(q.x, p.x), ey = kv_geom::sat_sub(q.y, p.y);
        const I128 den = dx * ey - dy * ex;
        if (den == 0) continue;
        const I128 px = kv_geom::sat_sub(p.x, a.x), py = kv_geom::sat_sub(p.y, a.y);
        const I128 s = px * ey - py * ex, w = px * dy - py * dx;
        const bool cross = den > 0 ? (0 <= s && s <= den && 0 <= w && w <= den)
                                   : (den <= s && s <= 0 && den <= w && w <= 0);
        if (!cross) continue;
        const double t = static_cast<double>(s) / static_cast<double>(den);
        const double u = static_cast<double>(w) / static_cast<double>(den);
        const Point at{
            kv_geom::sat_add(a.x, kv_geom::round_to_coord(t * static_cast<double>(dx))),
            kv_geom::sat_add(a.y, kv_geom::round_to_coord(t * static_cast<double>(dy)))};
        out.push_back({static_cast<double>(k) + t, r, e, u, at});
      }
    }
  }
  return out;
}

// Random rings and paths on a coarse grid, so that ends touch, edges run along each other
// and points repeat, plus far-off and huge coordinates: the boxed search answers exactly
// what the plain one does, in the same order, and picks the same first and last crossing.
TEST(Crossings, BoxedSearchAnswersWhatEveryPairAnswers) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> count(0, 40), grid(-12, 12), pick(0, 9);
  auto point = [&](Coord scale) -> Point {
    if (pick(rng) == 0)
      return {grid(rng) < 0 ? kv_geom::COORD_MIN : kv_geom::COORD_MAX, grid(rng) * scale};
    return {grid(rng) * scale, grid(rng) * scale};
  };
  std::size_t seen = 0;
  for (int round = 0; round < 3000; ++round) {
    const Coord scale = pick(rng) < 5 ? 1 : 100'000;
    std::vector<Path> rings(static_cast<std::size_t>(count(rng) % 5));
    for (Path& ring : rings) {
      const int n = count(rng);
      // A walk of small steps, like a hull's outline, or scattered points.
      const bool walk = pick(rng) < 6;
      Point at = point(scale);
      for (int i = 0; i < n; ++i) {
        if (walk)
          at = {kv_geom::sat_add(at.x, (grid(rng) / 4) * scale),
                kv_geom::sat_add(at.y, (grid(rng) / 4) * scale)};
        else
          at = point(scale);
        ring.push_back(at);
      }
    }
    // Short paths, and long ones that run in several groups of segments.
    Path path;
    for (int i = 0, n = pick(rng) < 5 ? count(rng) % 7 : count(rng); i < n; ++i)
      path.push_back(point(scale));
    const auto fast = crossings(path, rings, ring_boxes(rings));
    const auto slow = all_pairs_crossings(path, rings);
    ASSERT_EQ(fast.size(), slow.size()) << round;
    for (std::size_t i = 0; i < fast.size(); ++i) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(fast[i].position),
                std::bit_cast<std::uint64_t>(slow[i].position)) << round << " " << i;
      EXPECT_EQ(fast[i].ring, slow[i].ring) << round << " " << i;
      EXPECT_EQ(fast[i].edge, slow[i].edge) << round << " " << i;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(fast[i].u), std::bit_cast<std::uint64_t>(slow[i].u))
          << round << " " << i;
      EXPECT_EQ(fast[i].at, slow[i].at) << round << " " << i;
    }
    // The ends as a scan of the whole list picks them.
    const auto ends = crossing_ends(path, rings, ring_boxes(rings));
    ASSERT_EQ(ends.has_value(), !slow.empty()) << round;
    if (ends) {
      std::size_t entry = 0, exit = 0;
      for (std::size_t i = 0; i < slow.size(); ++i) {
        if (std::strong_order(slow[i].position, slow[entry].position) < 0) entry = i;
        if (std::strong_order(slow[i].position, slow[exit].position) >= 0) exit = i;
      }
      for (const auto& [got, want] : {std::pair{ends->entry, slow[entry]}, {ends->exit, slow[exit]}}) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.position),
                  std::bit_cast<std::uint64_t>(want.position)) << round;
        EXPECT_EQ(std::tie(got.ring, got.edge, got.at), std::tie(want.ring, want.edge, want.at))
            << round;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.u), std::bit_cast<std::uint64_t>(want.u))
            << round;
      }
    }
    seen += slow.size();
  }
  // The cases must actually cross, often.
  EXPECT_GT(seen, 3000u);
}

TEST(HullCaches, CacheAnswersTheReplacedHullAndIdSets) {
  HullCache cache;
  auto one = std::make_shared<const WalkHull>();
  auto two = std::make_shared<const WalkHull>();
  EXPECT_EQ(cache_hull(cache, 5, one), nullptr);
  EXPECT_EQ(cache_hull(cache, 5, two), one);
  EXPECT_EQ(cache.hulls.at(5), two);
  IdSet set;
  extend_id_set(set, {3, 3, 4});
  EXPECT_EQ(set.size(), 2u);
  EXPECT_FALSE(insert_member_id(set, 7));
  EXPECT_TRUE(insert_member_id(set, 7));
}

// Random pads of other nets: every reached walk is octilinear and clear by the plain scan,
// repeats exactly, and moves with the board.
TEST(WalkRoute, ReachedPathsAreClearByTheScanRepeatAndTranslate) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> grid(-20, 20), size(4, 12), net(1, 5);
  std::vector<std::tuple<Point, Coord, std::size_t>> pads;
  for (int i = 0; i < 40; ++i)
    pads.push_back({{grid(rng) * 500'000, grid(rng) * 500'000}, size(rng) * 100'000,
                    static_cast<std::size_t>(net(rng))});
  auto board_at = [&](Point shift) {
    auto h = open_board();
    for (const auto& [p, d, n] : pads) h.pad({p.x + shift.x, p.y + shift.y}, d, n);
    return h.done();
  };
  const Point shift{3 * MM, -2 * MM};
  const BuiltBoard board = board_at({0, 0}), moved = board_at(shift);
  const SessionWorld w = built_world(board), wm = built_world(moved);
  const WorldOverlay overlay;
  int reached = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const Point s{grid(rng) * 500'000 + 250'000, grid(rng) * 500'000 + 250'000};
    const Point g{grid(rng) * 500'000 + 250'000, grid(rng) * 500'000 + 250'000};
    bool edge = false;
    if (!scan_path(board, w, overlay, 0, 0, {s, s}, WALK_WIDTH, &edge).empty()) continue;
    HullCache c1, c2, c3;
    const Path path0 = plan_path(s, g, {}, true, WALK_WIDTH, {});
    const WalkCandidate a = walk_route(walk_context(w, overlay, 0, WALK_WIDTH, &c1), path0, {}, true);
    const WalkCandidate b = walk_route(walk_context(w, overlay, 0, WALK_WIDTH, &c2), path0, {}, true);
    EXPECT_EQ(a.path, b.path);
    Path shifted0 = path0;
    for (Point& p : shifted0) p = {p.x + shift.x, p.y + shift.y};
    const WalkCandidate t = walk_route(walk_context(wm, overlay, 0, WALK_WIDTH, &c3), shifted0, {}, true);
    ASSERT_EQ(t.path.size(), a.path.size());
    for (std::size_t i = 0; i < a.path.size(); ++i)
      EXPECT_EQ(t.path[i], (Point{a.path[i].x + shift.x, a.path[i].y + shift.y}));
    if (!a.reached) continue;
    ++reached;
    EXPECT_EQ(a.path.back(), g);
    EXPECT_TRUE(octilinear(a.path)) << trial;
    EXPECT_TRUE(scan_path(board, w, overlay, 0, 0, a.path, WALK_WIDTH, &edge).empty()) << trial;
  }
  EXPECT_GT(reached, 10);
}

TEST(WalkRoute, APassedDeadlineEndsTheWavesAndSetsTheFlag) {
  auto h = open_board();
  for (int i = 0; i < 6; ++i) h.pad({i * 3 * MM - 8 * MM, (i % 2) * MM}, 1 * MM, 1);
  const BuiltBoard board = h.done();
  const SessionWorld w = built_world(board);
  const WorldOverlay overlay;
  out_of_time = false;
  step_deadline = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const WalkCandidate c =
      walk_route(walk_context(w, overlay, 0, WALK_WIDTH), {{-10 * MM, 0}, {10 * MM, 0}}, {}, true);
  EXPECT_TRUE(out_of_time);
  EXPECT_FALSE(c.path.empty());
  step_deadline.reset();
  out_of_time = false;
}

}  // namespace
}  // namespace kv_interactive

namespace kv_interactive {
namespace {

TEST(WalkHulls, NeighbourIdsHullRingsAndTheMemberCap) {
  auto h = testing::open_board();
  h.pad({0, 0}, 1 * MM, 1);
  const BuiltBoard board = h.done();
  const SessionWorld w = testing::built_world(board);
  WorldOverlay overlay;
  for (Coord x : {-50 * MM, Coord{300'000}, Coord{250'000}}) {
    WorldItem item;
    item.net = 2;
    item.stroke = Stroke::dot({x, 0}, 100'000);
    item.layers = 1;
    overlay.items.push_back(item);
  }
  QueryContext c = testing::walk_context(w, overlay, 0, 200'000);
  c.ignore = [](std::uint32_t i) { return i == 0; };  // no tree hits left
  const Octagon around = *octagon_around({{0, 0}}, 10);
  EXPECT_EQ(neighbour_ids(c, around), (std::vector<std::uint32_t>{w.item_count() + 1, w.item_count() + 2}));

  // Two polygons, the first with a hole: its outer ring, its hole, the second's outer ring.
  kv_geom::Polygon first = testing::rect_polygon(0, 0, 10, 10);
  first.holes.push_back({{{2, 2}, {2, 4}, {4, 4}, {4, 2}}});
  kv_geom::PolygonSet set;
  set.polygons = {first, testing::rect_polygon(20, 0, 30, 10)};
  const auto rings = hull_rings(set);
  ASSERT_EQ(rings.size(), 3u);
  EXPECT_EQ(rings[0], first.outer.points);
  EXPECT_EQ(rings[1], first.holes[0].points);
  EXPECT_EQ(rings[2], set.polygons[1].outer.points);
}

TEST(WalkHulls, AClusterOf128OrMoreIsCachedUnderTheSeedOnly) {
  for (int side : {11, 12}) {  // 121 and 144 pads
    auto h = testing::open_board();
    for (int i = 0; i < side * side; ++i) h.pad({(i % side) * 1'200'000, (i / side) * 1'200'000}, MM, 1);
    const BuiltBoard board = h.done();
    const SessionWorld w = testing::built_world(board);
    const WorldOverlay overlay;
    HullCache cache;
    const QueryContext c = testing::walk_context(w, overlay, 0, 200'000, &cache);
    const Path across{{-5 * MM, 0}, {20 * MM, 0}};
    EXPECT_TRUE(walk_around(c, across, 0, 1).has_value());
    EXPECT_EQ(cache.hulls.size(), side == 11 ? 121u : 1u);
    EXPECT_TRUE(cache.hulls.contains(0));
  }
}

}  // namespace
}  // namespace kv_interactive
