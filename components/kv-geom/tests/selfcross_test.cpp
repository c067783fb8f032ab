#include "kv-geom/selfcross.hpp"

#include <gtest/gtest.h>

#include <random>

namespace kv_geom {
namespace {

using SelfcrossPts = std::vector<Point>;
using Pair = std::optional<std::pair<std::size_t, std::size_t>>;

TEST(SelfIntersection, Cases) {
  struct Case {
    SelfcrossPts ring;
    Pair pair;
    bool simple;
  };
  const Case cases[] = {
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, std::nullopt, true},
      {{{0, 0}, {10, 0}, {0, 10}}, std::nullopt, true},
      {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, Pair{{0, 2}}, false},
      {{{0, 0}, {10, 0}, {10, 10}, {5, 0}, {0, 10}}, Pair{{0, 3}}, false},
      {{{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}}, Pair{{0, 1}}, false},
      {{{0, 0}, {10, 0}, {5, 0}, {5, 5}}, Pair{{0, 1}}, false},
      {{{0, 0}, {10, 0}}, Pair{{0, 1}}, false},
      {{{3, 3}}, std::nullopt, false},
      {{}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const Contour ring{c.ring};
    EXPECT_EQ(ring.self_intersection(), c.pair) << ring.size();
    EXPECT_EQ(ring.is_simple(), c.simple) << ring.size();
  }
}

TEST(SelfIntersection, ReportsPoints) {
  const SelfcrossPts bow{{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  auto hit = find_ring_intersection(ring_edges(bow, 0), std::vector<std::size_t>{4});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->point, (Point{5, 5}));
  const SelfcrossPts spur{{0, 0}, {10, 0}, {10, 10}, {5, 0}, {0, 10}};
  hit = find_ring_intersection(ring_edges(spur, 0), std::vector<std::size_t>{5});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->point, (Point{5, 0}));
  EXPECT_EQ(hit->first.index, 0u);
  EXPECT_EQ(hit->second.index, 3u);
}

TEST(SelfIntersection, BetweenRings) {
  const SelfcrossPts square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const auto check = [&](const SelfcrossPts& other) {
    auto edges = ring_edges(square, 0);
    auto more = ring_edges(other, 1);
    edges.insert(edges.end(), more.begin(), more.end());
    return find_ring_intersection(edges, std::vector<std::size_t>{4, other.size()});
  };
  auto crossing = check({{5, 5}, {15, 5}, {15, 15}});
  ASSERT_TRUE(crossing);
  EXPECT_EQ(crossing->first.ring, 0u);
  EXPECT_EQ(crossing->second.ring, 1u);
  EXPECT_EQ(crossing->point, (Point{10, 5}));
  auto sharing = check({{10, 2}, {20, 2}, {20, 8}, {10, 8}});
  ASSERT_TRUE(sharing);
  EXPECT_EQ(sharing->first.ring, 0u);
  EXPECT_EQ(check({{10, 10}, {20, 10}, {20, 20}}), std::nullopt);  // a common vertex
  EXPECT_EQ(check({{10, 5}, {20, 0}, {20, 10}}), std::nullopt);    // a vertex on an edge
  EXPECT_EQ(check({{2, 2}, {4, 2}, {4, 4}}), std::nullopt);        // nested, apart
}

// The sweep finds a reportable pair exactly when the brute-force check over all pairs does.
TEST(SelfIntersection, AgreesWithBruteForce) {
  std::mt19937_64 rng(17);
  std::uniform_int_distribution<Coord> c(0, 6);
  std::uniform_int_distribution<int> len(1, 9);
  for (int i = 0; i < 5000; ++i) {
    SelfcrossPts pts(static_cast<std::size_t>(len(rng)));
    for (Point& p : pts) p = {c(rng), c(rng)};
    const std::size_t n = pts.size();
    Pair brute;
    for (std::size_t a = 0; a < n && !brute; ++a) {
      for (std::size_t b = a + 1; b < n && !brute; ++b) {
        const Segment sa{pts[a], pts[(a + 1) % n]}, sb{pts[b], pts[(b + 1) % n]};
        const auto k = Segment::intersection_kind(sa, sb);
        if (k == SegmentIntersection::Disjoint) continue;
        const bool adjacent = (a + 1) % n == b || (b + 1) % n == a;
        const bool allowed =
            adjacent && k != SegmentIntersection::Overlap && n >= 3 && sa.a != sa.b && sb.a != sb.b;
        if (!allowed) brute = std::pair{a, b};
      }
    }
    const Pair got = Contour{pts}.self_intersection();
    ASSERT_EQ(got.has_value(), brute.has_value()) << i;
    if (got) {
      EXPECT_LT(got->first, got->second);
    }
  }
}

}  // namespace
}  // namespace kv_geom
