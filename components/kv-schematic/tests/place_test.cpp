// Box rules, path and offset searches, box folds, shared measurements and the
// keep-out index of the placement.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "kv-schematic/place.hpp"
#include "kv-schematic/symbols.hpp"

namespace {

using namespace kv_schematic;

GridBox PLACE_B(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y1}}; }

TEST(PlaceBoxes, OverlapNeedsMoreThanTouching) {
  struct Row {
    GridBox a, b;
    bool overlap;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      {PLACE_B(0, 0, 2, 2), PLACE_B(2, 0, 4, 2), false},          // edge shared
      {PLACE_B(0, 0, 2, 2), PLACE_B(1.5, 0, 4, 2), true},         // 0.5 shared
      {PLACE_B(0, 0, 2, 2), PLACE_B(2 - 1e-7, 0, 4, 2), false},   // within the tolerance
      {PLACE_B(0, 0, 2, 2), PLACE_B(0.5, 0.5, 1, 1), true},       // inside
      {PLACE_B(0, 0, 2, nan), PLACE_B(0, 0, 2, 2), false},        // NaN never overlaps
  };
  for (const Row& r : rows) {
    EXPECT_EQ(boxes_overlap(r.a, r.b), r.overlap);
    EXPECT_EQ(boxes_overlap(r.b, r.a), r.overlap);
  }
}

TEST(PlaceSearches, PathAcceptable) {
  using P = std::vector<GridXY>;
  struct Row {
    P points;
    PinSide start, end;
    bool ok;
  };
  const Row rows[] = {
      {{{0, 0}, {1, 1}}, PinSide::right, PinSide::left, false},             // diagonal
      {{{0, 0}, {2, 0}}, PinSide::right, PinSide::left, false},             // two units
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, PinSide::right, PinSide::right, false},  // U through a bend
      {{{0, 0}, {1, 0}, {1, 1}, {2, 1}}, PinSide::right, PinSide::left, true},
      {{{0, 0}, {1, 0}, {0, 0}}, PinSide::right, PinSide::right, false},    // straight back
      // right, down, right, down, right into a left-side pin: five codes.
      {{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}}, PinSide::right, PinSide::left, true},
      // one bend more: down again into a top-side pin.
      {{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}}, PinSide::right, PinSide::top, false},
      {{{5, 5}}, PinSide::right, PinSide::left, true},
  };
  for (const Row& r : rows) EXPECT_EQ(path_acceptable(r.points, r.start, r.end), r.ok);
}

TEST(PlaceSearches, UnitSteps) {
  const std::vector<GridXY> want = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, -1}, {3, -2}};
  EXPECT_EQ(unit_steps({{0, 0}, {3, 0}, {3, 0}, {3, -2}}), want);
  EXPECT_TRUE(unit_steps({}).empty());
}

TEST(PlaceSearches, FirstFreeOffset) {
  const std::vector<GridXY> cands = {{0, 0}, {5, 0}, {10, 0}};
  const std::vector<GridBox> group = {PLACE_B(0, 0, 4, 4)};
  const std::vector<GridBox> wall = {PLACE_B(3, 0, 9, 4)};
  // Without obstacles, or without boxes, the first candidate stands unchecked.
  EXPECT_EQ(first_free_offset({1, 1}, cands, group, {}), (GridXY{1, 1}));
  EXPECT_EQ(first_free_offset({1, 1}, cands, {}, wall), (GridXY{1, 1}));
  EXPECT_EQ(first_free_offset({0, 0}, cands, group, wall), (GridXY{10, 0}));
  // Touching the wall's left edge is free.
  EXPECT_EQ(first_free_offset({-1, 0}, cands, group, wall), (GridXY{-1, 0}));
  EXPECT_EQ(first_free_offset({0, 0}, {{0, 0}}, group, wall), std::nullopt);
  // Inside a limit: 10 would run past it.
  EXPECT_EQ(first_free_offset_within({0, 0}, cands, group, wall, PLACE_B(0, 0, 13.5, 10), group),
            std::nullopt);
  EXPECT_EQ(first_free_offset_within({0, 0}, cands, group, {}, PLACE_B(4, 0, 20, 10), group),
            (GridXY{5, 0}));
}

TEST(PlaceSearches, SomeBoxRefused) {
  const auto yes = [](const GridBox&) { return true; };
  const auto no = [](const GridBox&) { return false; };
  // Sharing 0.1 is lost in the 0.12 shrink, 0.15 is not.
  EXPECT_FALSE(some_box_refused({PLACE_B(0, 0, 2, 2)}, yes, {PLACE_B(1.9, 0, 4, 2)}));
  EXPECT_TRUE(some_box_refused({PLACE_B(0, 0, 2, 2)}, yes, {PLACE_B(1.85, 0, 4, 2)}));
  EXPECT_TRUE(some_box_refused({PLACE_B(0, 0, 2, 2)}, no, {}));
  EXPECT_FALSE(some_box_refused({}, no, {}));
}

TEST(PlaceSearches, NextCollidingBoxResumes) {
  const std::vector<GridBox> first = {PLACE_B(0, 0, 1, 1), PLACE_B(50, 50, 51, 51), PLACE_B(2, 0, 3, 1)};
  const std::vector<GridBox> second = {PLACE_B(100, 0, 101, 1)};
  const GridBox cand = PLACE_B(0, 0, 3, 1), far = PLACE_B(200, 200, 201, 201), near2 = PLACE_B(101.9, 0, 103, 1);
  CollisionWalk w;
  EXPECT_EQ(next_colliding_box(first, second, cand, near2, 0, w), first[0]);
  EXPECT_EQ(next_colliding_box(first, second, cand, near2, 0, w), first[2]);
  // Grown by 0.99 the second list's box reaches the second box 0.9 away.
  EXPECT_EQ(next_colliding_box(first, second, cand, near2, 0, w), second[0]);
  EXPECT_EQ(next_colliding_box(first, second, cand, near2, 0, w), std::nullopt);
  CollisionWalk w2;
  EXPECT_EQ(next_colliding_box({PLACE_B(4, 0, 5, 1)}, {}, cand, far, 2.0, w2), std::nullopt);
  CollisionWalk w3;  // clearance 2.2 grows by 1.09: reaches 1 unit away
  EXPECT_EQ(next_colliding_box({PLACE_B(4, 0, 5, 1)}, {}, cand, far, 2.2, w3), PLACE_B(4, 0, 5, 1));
}

TEST(PlaceFolds, NanNeverReplaces) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<GridBox> a = {PLACE_B(0, 0, 2, 2), PLACE_B(nan, -1, nan, 3)};
  const std::vector<GridBox> b = {PLACE_B(-5, 1, 1, 1)};
  EXPECT_EQ(boxes_union({&a, nullptr, &b}), PLACE_B(-5, -1, 2, 3));
  EXPECT_EQ(boxes_union({nullptr}), std::nullopt);
  const std::vector<GridBox> none;
  EXPECT_EQ(boxes_union({&none}), std::nullopt);
  EXPECT_EQ(boxes_span({&a, &b}, false, {0.5, 0.5}), (std::pair<double, double>{-5, 2}));
  EXPECT_EQ(boxes_span({&a}, true, {0, 0}), (std::pair<double, double>{-1, 3}));
  EXPECT_EQ(boxes_reach({&a, &b}, PinSide::left, -100), 5);
  EXPECT_EQ(boxes_reach({&a, &b}, PinSide::top, -100), 1);
  EXPECT_EQ(boxes_reach({&a}, PinSide::bottom, 10), 10);
  const std::vector<GridBox> big = {PLACE_B(-100, 0, 0, 1), PLACE_B(0, 0, 49, 49)};
  EXPECT_EQ(small_boxes_span({&big}, PinSide::right, {10, 10}), (std::pair<double, double>{0, 49}));
}

TEST(PlaceFolds, OrientAndCells) {
  const auto t = orient_point_lists({{{1, 2}}, {{0, -3}}}, false, 1);
  EXPECT_EQ(t[0][0], (GridPoint{2, -1}));
  EXPECT_EQ(t[1][0], (GridPoint{-3, 0}));
  EXPECT_EQ(orient_point_lists({{{1, 2}}}, true, 6)[0][0], (GridPoint{1, -2}));  // two turns
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto c = cells_from_points({{1.2, -1.5}, {nan, 3e12}, {-3e12, 0}}, {-2.7, 0.9});
  EXPECT_EQ(c[0], (GridXY{4, -1}));
  EXPECT_EQ(c[1], (GridXY{2, 2147483647}));
  EXPECT_EQ(c[2], (GridXY{std::numeric_limits<std::int32_t>::min() + 2, 0}));
}

TEST(PlaceMeasures, Round3NeverNegativeZero) {
  EXPECT_FALSE(std::signbit(round3(-0.0001 * 1.27)));
  EXPECT_EQ(round3(-0.0001 * 1.27), 0.0);
  EXPECT_EQ(round3(12.7), 12.7);
  EXPECT_EQ(round3(round3(10 * 1.27) + 0.36 * 1.27), 13.157);
  EXPECT_EQ(round3(0.0025), 0.003);
}

TEST(PlaceMeasures, NearestOfEmptySets) {
  const std::vector<GridXY> pts = {{0, 0}, {10, 0}, {3, 4}, {1, 1}};
  const NearestCandidate start{std::numeric_limits<std::uint32_t>::max(), SIZE_MAX, 0};
  // Empty set: every distance is 2147483647 and the smallest point index wins.
  const auto e = nearest_candidate(pts, {2, 1, 3}, 0, 3, {}, start);
  EXPECT_EQ(e, (NearestCandidate{2147483647u, 1, 1}));
  const auto n = nearest_candidate(pts, {1, 2, 3}, 0, 3, {0}, start);
  EXPECT_EQ(n, (NearestCandidate{2, 3, 2}));
  // The range is half open: position 2 (point 3) is not tried.
  EXPECT_EQ(nearest_candidate(pts, {1, 2, 3}, 0, 2, {0}, start), (NearestCandidate{7, 2, 1}));

  const NearestItem none{std::numeric_limits<std::uint32_t>::max(), SIZE_MAX};
  EXPECT_EQ(nearest_item(pts, 1, {}, none), (NearestItem{0, 1}));
  EXPECT_EQ(nearest_item(pts, 0, {{9, 1}}, none), (NearestItem{2, 1}));
}

ModelPart two_pin(std::int32_t half) {
  ModelPart p;
  p.designator = "R1";
  InstancePin a, b;
  a.number = "1";
  a.x = -half;
  a.side = PinSide::left;
  b.number = "2";
  b.x = half;
  b.side = PinSide::right;
  p.symbol.pins = {a, b};
  p.symbol.min = {-1, -0.5};
  p.symbol.max = {1, 0.5};
  p.pin_nets = {0, 1};
  p.pin_nc = {false, false};
  p.stacked_on = {std::nullopt, std::nullopt};
  return p;
}

TEST(PlaceMeasures, NetSpanAndPinReach) {
  const std::vector<ModelPart> parts = {two_pin(2), two_pin(3)};
  Placements pl;
  const std::vector<NetSpanEntry> entries = {{0, 7, {{0, 0}, {1, 0}}}};
  EXPECT_EQ(net_span(entries, parts, pl)[0], (NetSpan{0, 7, 2}));
  pl[0] = {10, 5, false, 0, TextSide::split, false};
  EXPECT_EQ(net_span(entries, parts, pl)[0].span, 0);
  pl[1] = {20, 1, false, 1, TextSide::split, false};  // pin 1 of part 1 turned: (0, 3)
  EXPECT_EQ(net_span(entries, parts, pl)[0].span, (20 - 8) + (5 - 4));

  // Pin points (-2, 0), (2, 0) turned once: (0, 2), (0, -2); mirrored keeps x 0.
  EXPECT_EQ(pin_reach(parts[0], {false, 1}, {0, 1}, {0, 1}, PinSide::bottom),
            (std::vector<std::int64_t>{1, -3}));
  EXPECT_EQ(pin_reach(parts[0], {true, 0}, {0, 1}, {1, 0}, PinSide::left),
            (std::vector<std::int64_t>{-1, 3}));
}

TEST(PlaceMeasures, TextReach) {
  SymbolText t;
  t.text = "R1";
  t.size = 1.27;
  t.anchor = TextAnchor::start;
  t.x = 1;
  t.y = 0;
  const double w = text_width("R1", 1.27) / 1.27;
  // Behind (0, 0) toward the right? Its interval starts at 1: no. Toward the
  // left it reaches -1 - w: it counts.
  EXPECT_EQ(text_reach({t}, {0, 0}, PinSide::right, false, {0, 0}, PinSide::right, 99), 99);
  EXPECT_DOUBLE_EQ(text_reach({t}, {0, 0}, PinSide::left, false, {0, 0}, PinSide::right, 99), 1);
  EXPECT_DOUBLE_EQ(text_reach({t}, {0, 0}, PinSide::right, true, {5, 0}, PinSide::left, 99),
                   5 - (1 + w));
}

// ---- keep-out index ----

TEST(Keepouts, CrossingsBlocksAndIgnores) {
  KeepoutIndex k;
  // A horizontal wire box from x 0 to 10 at y 5 +- 0.3.
  add_keepout(k, PLACE_B(0, 4.7, 10, 5.3), 1, 7, AxisTag::horizontal);
  // A vertical trial overrun by more than 0.5 on both ends crosses it.
  const GridBox v = PLACE_B(4.7, 0, 5.3, 10);
  EXPECT_EQ(query_keepouts(k, v, AxisTag::vertical, {}, true), (KeepoutAnswer{std::nullopt, 1}));
  // The wire overruns by exactly 0.5 on one end: it blocks.
  const GridBox v2 = PLACE_B(0.5, 0, 1.1, 10);
  EXPECT_EQ(query_keepouts(k, v2, AxisTag::vertical, {}, true).blocker, PLACE_B(0, 4.7, 10, 5.3));
  // A solid trial never crosses.
  EXPECT_TRUE(query_keepouts(k, v, AxisTag::solid, {}, true).blocker);
  // An owned entry is passed over when its owner is ignored.
  EXPECT_EQ(query_keepouts(k, v, AxisTag::solid, {7}, true), (KeepoutAnswer{std::nullopt, 0}));
  // Kind 0 is never ignored; the lowest blocker is answered.
  add_keepout(k, PLACE_B(4, 4, 6, 6), 0, 7, AxisTag::solid);
  add_keepout(k, PLACE_B(4.5, 4.5, 6, 6), 0, 7, AxisTag::solid);
  EXPECT_EQ(query_keepouts(k, v, AxisTag::vertical, {7}, true).blocker, PLACE_B(4, 4, 6, 6));
  // Touching only.
  EXPECT_EQ(query_keepouts(k, PLACE_B(6, 4, 8, 4.7), AxisTag::solid, {}, true).blocker, std::nullopt);
}

TEST(Keepouts, SamePointCountsOnceAndWiresOnlyWhenStrict) {
  KeepoutIndex k;
  add_keepout(k, PLACE_B(0, 4.7, 10, 5.3), 1, 1, AxisTag::horizontal);
  add_keepout(k, PLACE_B(0, 4.65, 10, 5.25), 1, 2, AxisTag::horizontal);  // same rounded point
  add_keepout(k, PLACE_B(0, 7.7, 10, 8.3), 1, 3, AxisTag::horizontal);
  const GridBox v = PLACE_B(4.7, 0, 5.3, 10);
  EXPECT_EQ(query_keepouts(k, v, AxisTag::vertical, {}, true).crossings, 2u);
  k.wires.push_back({PLACE_B(4, 9, 6, 9.5), 9});  // a short wire in the trial's way
  EXPECT_EQ(query_keepouts(k, v, AxisTag::vertical, {}, false), (KeepoutAnswer{std::nullopt, 2}));
  EXPECT_EQ(query_keepouts(k, v, AxisTag::vertical, {}, true).blocker, PLACE_B(4, 9, 6, 9.5));
  EXPECT_EQ(query_keepouts(k, v, AxisTag::vertical, {9}, true).crossings, 2u);
  k.wires[0].box = PLACE_B(0, 1.7, 10, 2.3);  // a horizontal wire crossing cleanly
  EXPECT_EQ(query_keepouts(k, v, AxisTag::vertical, {}, true).crossings, 3u);
}

// The bucketed query against a plain walk over every entry: the same lowest
// blocker and the same set of crossing points, for boxes of every size.
TEST(Keepouts, BucketsAgreeWithPlainWalk) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> pos(-60, 60), small(0.2, 12), wide(0.2, 90),
      huge(100, 1200);
  const double inf = std::numeric_limits<double>::infinity();
  for (int round = 0; round < 300; ++round) {
    KeepoutIndex k;
    // Up to 160 entries, so the square tables grow several times.
    const int n = 1 + int(rng() % (round % 2 ? 40 : 160));
    for (int i = 0; i < n; ++i) {
      const double x = pos(rng), y = pos(rng);
      const unsigned size = rng() % 12;  // 0, 1: wide; 2: huge; 3 now and then: endless
      const double w = size < 2 ? wide(rng) : size == 2 ? huge(rng) : small(rng);
      const double h = rng() % 3 == 0 ? 0.6 : size == 2 && rng() % 2 ? huge(rng) : small(rng);
      GridBox b = rng() % 2 ? PLACE_B(x, y, x + w, y + h) : PLACE_B(x, y, x + h, y + w);
      if (size == 3 && rng() % 4 == 0) b.max.x = inf;
      add_keepout(k, b, rng() % 3, rng() % 4, AxisTag(rng() % 3));
    }
    for (int qn = 0; qn < 20; ++qn) {
      const double x = pos(rng), y = pos(rng);
      const double w = rng() % 5 == 0 ? wide(rng) : small(rng), h = small(rng);
      const GridBox q = PLACE_B(x, y, x + w, y + h);
      const AxisTag t = AxisTag(rng() % 3);
      const std::vector<std::uint64_t> ignore = {rng() % 4};
      std::optional<std::size_t> blocker;
      std::set<GridXY> points;
      for (std::size_t i = 0; i < k.entries.size(); ++i) {
        const KeepoutEntry& e = k.entries[i];
        if (e.kind != 0 && e.owner == ignore[0]) continue;
        if (!boxes_overlap(e.box, q)) continue;
        if (e.axis != AxisTag::solid && t != AxisTag::solid && e.axis != t) {
          const GridBox& h = t == AxisTag::horizontal ? q : e.box;
          const GridBox& v = t == AxisTag::horizontal ? e.box : q;
          if (h.min.x < v.min.x - 0.5 && h.max.x > v.max.x + 0.5 && v.min.y < h.min.y - 0.5 &&
              v.max.y > h.max.y + 0.5) {
            points.insert({int(std::round((std::max(q.min.x, e.box.min.x) +
                                           std::min(q.max.x, e.box.max.x)) / 2)),
                           int(std::round((std::max(q.min.y, e.box.min.y) +
                                           std::min(q.max.y, e.box.max.y)) / 2))});
            continue;
          }
        }
        if (!blocker) blocker = i;
      }
      const KeepoutAnswer a = query_keepouts(k, q, t, ignore, false);
      if (blocker) {
        ASSERT_EQ(a.blocker, k.entries[*blocker].box) << round << " " << qn;
      } else {
        ASSERT_EQ(a, (KeepoutAnswer{std::nullopt, std::uint32_t(points.size())})) << round;
      }
    }
  }
}

TEST(Keepouts, WireKeepouts) {
  using V = std::vector<std::pair<GridBox, AxisTag>>;
  EXPECT_TRUE(wire_keepouts({1, 1}, {1, 1}, PinSide::right, 2).empty());
  // Straight to the right: the start's own end is cut back to 0.4 past it.
  EXPECT_EQ(wire_keepouts({0, 0}, {5, 0}, PinSide::right, 3),
            (V{{PLACE_B(0.4, -0.3, 5.3, 0.3), AxisTag::horizontal}}));
  // Bend 0 still runs one unit out before turning.
  EXPECT_EQ(wire_keepouts({0, 0}, {5, 3}, PinSide::right, 0),
            (V{{PLACE_B(0.4, -0.3, 1.3, 0.3), AxisTag::horizontal},
               {PLACE_B(0.7, -0.3, 1.3, 3.3), AxisTag::vertical},
               {PLACE_B(0.7, 2.7, 5.3, 3.3), AxisTag::horizontal}}));
  // A bend past the forward distance turns at it, and the cross run ends at the end.
  EXPECT_EQ(wire_keepouts({0, 0}, {3, -4}, PinSide::bottom, 9),
            (V{{PLACE_B(-0.3, 0.4, 0.3, 1.3), AxisTag::vertical},
               {PLACE_B(-0.3, 0.7, 3.3, 1.3), AxisTag::horizontal},
               {PLACE_B(2.7, -4.3, 3.3, 1.3), AxisTag::vertical}}));
  EXPECT_EQ(wire_keepouts({0, 0}, {-4, 2}, PinSide::left, 4),
            (V{{PLACE_B(-4.3, -0.3, -0.4, 0.3), AxisTag::horizontal},
               {PLACE_B(-4.3, -0.3, -3.7, 2.3), AxisTag::vertical}}));
}

TEST(PlaceQueries, SideOrientations) {
  SymbolInstance s;
  InstancePin left, top;
  left.side = PinSide::left;
  top.side = PinSide::top;
  s.pins = {left, top};
  EXPECT_EQ(side_orientations(s, 0, PinSide::right, {0, 1}),
            (std::vector<Orientation>{{false, 2}, {true, 0}}));
  EXPECT_EQ(side_orientations(s, 1, PinSide::top, {0, 1}),
            (std::vector<Orientation>{{false, 0}, {true, 0}}));
  EXPECT_EQ(side_orientations(s, 1, PinSide::left, {1}), (std::vector<Orientation>{{true, 3}}));
  EXPECT_TRUE(side_orientations(s, 0, PinSide::right, {}).empty());
}

TEST(PlaceQueries, FewestOpenNeighbours) {
  const std::vector<bool> done = {false, true, false, false};
  const std::vector<std::vector<std::size_t>> adj = {{1, 2}, {}, {0, 3}, {1}};
  const std::vector<bool> marked = {false, false, true, false};
  // Counts: item 0 -> 1 (2 is marked), item 2 -> 2, item 3 -> 1.
  EXPECT_EQ(fewest_open_neighbours(0, 4, done, adj, marked, {9, 9}), (OpenCandidate{1, 0}));
  EXPECT_EQ(fewest_open_neighbours(2, 4, done, adj, marked, {9, 9}), (OpenCandidate{1, 3}));
  // All equal: the lowest index among the held candidate and the open items.
  const std::vector<bool> all = {true, true, true, true};
  EXPECT_EQ(fewest_open_neighbours(0, 4, {false, false, false, false}, adj, all, {0, 2}),
            (OpenCandidate{0, 0}));
  EXPECT_EQ(fewest_open_neighbours(1, 4, {false, false, false, false}, adj, all, {0, 0}),
            (OpenCandidate{0, 0}));
}

TEST(PlaceQueries, SegmentCrossingsAndBlockedBoxes) {
  KeepoutIndex k;
  add_keepout(k, PLACE_B(0, 4.7, 10, 5.3), 1, 1, AxisTag::horizontal);
  add_keepout(k, PLACE_B(20, 0, 22, 2), 0, 0, AxisTag::solid);
  EXPECT_EQ(segment_crossings({}, 4, k, {}, true), (KeepoutAnswer{std::nullopt, 4}));
  const std::vector<std::pair<GridBox, AxisTag>> segs = {
      {PLACE_B(2.7, 0, 3.3, 10), AxisTag::vertical}, {PLACE_B(6.7, 0, 7.3, 10), AxisTag::vertical}};
  EXPECT_EQ(segment_crossings(segs, 1, k, {}, true), (KeepoutAnswer{std::nullopt, 3}));
  auto blocked = segs;
  blocked.insert(blocked.begin() + 1, {PLACE_B(19, 0, 21, 1), AxisTag::solid});
  EXPECT_EQ(segment_crossings(blocked, 1, k, {}, true).blocker, PLACE_B(20, 0, 22, 2));
  EXPECT_FALSE(any_box_blocked({}, {0, 0}, k, {}));
  EXPECT_FALSE(any_box_blocked({PLACE_B(0, 0, 1, 1)}, {15, 0}, k, {}));
  EXPECT_TRUE(any_box_blocked({PLACE_B(0, 0, 1, 1)}, {20, 0}, k, {}));
  // A solid trial never crosses a wire box: it is blocked.
  EXPECT_TRUE(any_box_blocked({PLACE_B(0, 0, 1, 1)}, {3, 4}, k, {}));
  EXPECT_FALSE(any_box_blocked({PLACE_B(0, 0, 1, 1)}, {3, 4}, k, {1}));
}

}  // namespace
