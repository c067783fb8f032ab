#include "kv-board/stroke.hpp"

#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <cmath>
#include <limits>
#include <random>

#include "kv-geom/spatial.hpp"

namespace kv_board {
namespace {

using Order = std::strong_ordering;

Polygon stroke_square(Coord x0, Coord y0, Coord size) {
  return Polygon{{{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}}}, {}};
}

Polygon square_with_hole(Coord size, Coord hole_from, Coord hole_size) {
  Polygon p = stroke_square(0, 0, size);
  kv_geom::Contour hole{{{hole_from, hole_from},
                         {hole_from, hole_from + hole_size},
                         {hole_from + hole_size, hole_from + hole_size},
                         {hole_from + hole_size, hole_from}}};
  p.holes.push_back(hole);
  return p;
}

TEST(StrokeGap, EdgeCases) {
  const Stroke dot_a = Stroke::dot({0, 0}, 100);
  const Stroke dot_b = Stroke::dot({150, 0}, 100);
  const struct {
    const char* name;
    Stroke a;
    Stroke b;
    Coord clearance;
    Order order;
  } cases[] = {
      {"dots at the clearance", dot_a, dot_b, 50, Order::equal},
      {"dots closer than it", dot_a, dot_b, 51, Order::less},
      {"dots farther", dot_a, dot_b, 49, Order::greater},
      {"edges just touching", Stroke::dot({0, 0}, 100), Stroke::dot({100, 0}, 100), 0,
       Order::equal},
      {"odd widths touching", Stroke::dot({0, 0}, 3), Stroke::dot({3, 0}, 3), 0, Order::equal},
      {"odd widths a nanometre apart", Stroke::dot({0, 0}, 3), Stroke::dot({4, 0}, 3), 0,
       Order::greater},
      {"polygon inside polygon", Stroke::polygon(stroke_square(0, 0, 100), 0),
       Stroke::polygon(stroke_square(40, 40, 10), 0), 1, Order::less},
      {"polygon in a hole", Stroke::polygon(square_with_hole(1000, 100, 800), 0),
       Stroke::polygon(stroke_square(400, 400, 100), 0), 300, Order::equal},
      {"polygon in a hole, wider clearance", Stroke::polygon(square_with_hole(1000, 100, 800), 0),
       Stroke::polygon(stroke_square(400, 400, 100), 0), 301, Order::less},
      {"segment wholly inside a polygon", Stroke::polygon(stroke_square(0, 0, 100), 0),
       Stroke::segment({10, 10}, {20, 20}, 0), 1, Order::less},
      {"segment crossing an edge", Stroke::segment({-10, 50}, {110, 50}, 0),
       Stroke::polygon(stroke_square(0, 0, 100), 0), 0, Order::equal},
      {"polygons without edges", Stroke::polygon(Polygon{}, 10), Stroke::polygon(Polygon{}, 10),
       100, Order::greater},
      {"zero-width polygons meeting at a corner", Stroke::polygon(stroke_square(0, 0, 10), 0),
       Stroke::polygon(stroke_square(10, 10, 10), 0), 0, Order::equal},
      {"one-point ring is one edge", Stroke::polygon(Polygon{{{{0, 0}}}, {}}, 10),
       Stroke::dot({20, 0}, 10), 10, Order::equal},
      // The sum of two widths near the i64 limit needs 128 bits.
      {"widths near the limit", Stroke::dot({0, 0}, kv_geom::COORD_MAX),
       Stroke::dot({1'000'000'000, 0}, kv_geom::COORD_MAX), 0, Order::less},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Stroke::gap_cmp(c.a, c.b, c.clearance), c.order) << c.name;
    EXPECT_EQ(Stroke::gap_cmp(c.b, c.a, c.clearance), c.order) << c.name << " (swapped)";
  }
  EXPECT_EQ(Stroke::gap(dot_a, dot_b), 50.0);
  EXPECT_TRUE(Stroke::touches(Stroke::dot({0, 0}, 100), Stroke::dot({100, 0}, 100)));
  EXPECT_EQ(Stroke::gap(cases[6].a, cases[6].b), 0.0);
  EXPECT_EQ(Stroke::gap(cases[7].a, cases[7].b), 300.0);
  EXPECT_EQ(Stroke::gap(cases[11].a, cases[11].b), std::numeric_limits<double>::infinity());
  EXPECT_EQ(Stroke::gap(cases[10].a, cases[10].b), 0.0);
}

TEST(StrokeBounds, GrowByHalfTheWidthRoundedUp) {
  EXPECT_EQ(Stroke::dot({0, 0}, 1).bounds(), (Rect{-1, -1, 1, 1}));
  EXPECT_EQ(Stroke::segment({5, 0}, {0, 3}, 3).bounds(), (Rect{-2, -2, 7, 5}));
  EXPECT_EQ(Stroke::segment({5, 0}, {0, 3}, 4).bounds(), (Rect{-2, -2, 7, 5}));
  EXPECT_EQ(Stroke::polygon(Polygon{}, 5).bounds(), (Rect{-3, -3, 3, 3}));
  const Coord half_max = kv_geom::COORD_MAX / 2 + 1;
  EXPECT_EQ(Stroke::dot({0, 0}, kv_geom::COORD_MAX).bounds(),
            (Rect{-half_max, -half_max, half_max, half_max}));
}

TEST(StrokeOutline, ShapesAndFailures) {
  const ArcTolerance tol{.max_error = 1, .outside = false};
  auto dot = Stroke::dot({0, 0}, 1).outline(0, tol);
  ASSERT_TRUE(dot);
  ASSERT_EQ(dot->size(), 1u);
  EXPECT_EQ(dot->bounds(), (Rect{-1, -1, 1, 1}));
  EXPECT_TRUE(Stroke::dot({0, 0}, 0).outline(0, tol)->empty());
  EXPECT_TRUE(Stroke::segment({0, 0}, {10, 0}, 0).outline(0, tol)->empty());
  const Polygon sq = stroke_square(0, 0, 200'000);
  EXPECT_EQ(*Stroke::polygon(sq, 0).outline(0, tol), PolygonSet::from_polygon(sq));
  auto shrunk = Stroke::polygon(sq, 0).outline(-50'000, tol);
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(shrunk->bounds(), (Rect{50'000, 50'000, 150'000, 150'000}));

  auto circle = Stroke::dot({1'500'000, -2'000'000}, 100).outline(0, {.max_error = 0});
  ASSERT_FALSE(circle);
  EXPECT_EQ(circle.error().rfind("A circle at (1.5, -2): ", 0), 0u) << circle.error();
  auto segment = Stroke::segment({0, 0}, {10, 0}, 100).outline(0, {.max_error = 0});
  ASSERT_FALSE(segment);
  EXPECT_EQ(segment.error().rfind("A stroke at (0, 0): ", 0), 0u) << segment.error();
  auto polygon = Stroke::polygon(Polygon{}, 0).outline(10, {.max_error = 0});
  ASSERT_FALSE(polygon);
  EXPECT_EQ(polygon.error().rfind("A polygon at (0, 0): ", 0), 0u) << polygon.error();
}

TEST(StrokeContact, MidwayBetweenApartBoxes) {
  // Boxes side by side on the x axis: halfway across the gap, at the clamped centres' y.
  EXPECT_EQ(stroke_contact_point(Stroke::segment({0, 0}, {0, 10}, 0), Stroke::dot({10, 20}, 0)),
            (Point{5, 15}));
  EXPECT_EQ(stroke_contact_point(Stroke::dot({0, 0}, 10), Stroke::dot({100, 0}, 10)),
            (Point{50, 0}));
  EXPECT_EQ(stroke_contact_point(Stroke::dot({0, 0}, 10), Stroke::dot({6, 0}, 10)), (Point{3, 0}));
}

TEST(RingEdges, ClosingEdgesAndScans) {
  EXPECT_EQ(ring_edges(Polygon{{{{1, 1}}}, {}}).size(), 1u);
  EXPECT_EQ(ring_edges(Polygon{{{{1, 1}, {2, 2}}}, {}}).size(), 2u);
  const auto tri = ring_edges(Polygon{{{{0, 0}, {10, 0}, {0, 10}}}, {}});
  ASSERT_EQ(tri.size(), 3u);
  EXPECT_EQ(tri.back(), (Segment{{0, 10}, {0, 0}}));
  EXPECT_FALSE(ring_edge_meets(tri, Segment{{20, 20}, {30, 30}}));
  EXPECT_TRUE(ring_edge_meets(tri, Segment{{5, 5}, {30, 30}}));
  Polygon two_holes = square_with_hole(100, 10, 10);
  two_holes.holes.push_back(square_with_hole(100, 50, 10).holes[0]);
  const auto paths = closed_ring_paths(PolygonSet::from_polygon(two_holes));
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0].start, (Point{0, 0}));
  for (const auto& path : paths) EXPECT_TRUE(path.is_closed());
}

TEST(PolygonsGap, AgainstAnIndexedFill) {
  auto index = kv_geom::PolygonIndex::build(PolygonSet::from_polygon(stroke_square(0, 0, 1000)));
  ASSERT_TRUE(index);
  EXPECT_EQ(polygons_gap_cmp(*index, Stroke::dot({1100, 500}, 100), 50), Order::equal);
  EXPECT_EQ(polygons_gap_cmp(*index, Stroke::polygon(stroke_square(-10, -10, 2000), 0), 0), Order::equal);
  EXPECT_EQ(polygons_gap_cmp(*index, Stroke::polygon(stroke_square(100, 100, 10), 0), 1), Order::less);
  EXPECT_EQ(polygons_gap(*index, Stroke::dot({1100, 500}, 100)), 50.0);
}

// ---- an independent reference: exact 128-bit distances written out longhand ----

using I = kv_geom::I128;

int sign(I v) {
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}
I cross3(Point o, Point a, Point b) {
  return (I{a.x} - o.x) * (I{b.y} - o.y) - (I{a.y} - o.y) * (I{b.x} - o.x);
}
bool on_seg(Point a, Point b, Point p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}
bool meet(const Segment& s, const Segment& t) {
  const int d1 = sign(cross3(t.a, t.b, s.a)), d2 = sign(cross3(t.a, t.b, s.b));
  const int d3 = sign(cross3(s.a, s.b, t.a)), d4 = sign(cross3(s.a, s.b, t.b));
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  return (d1 == 0 && on_seg(t.a, t.b, s.a)) || (d2 == 0 && on_seg(t.a, t.b, s.b)) ||
         (d3 == 0 && on_seg(s.a, s.b, t.a)) || (d4 == 0 && on_seg(s.a, s.b, t.b));
}
// Squared distance of p to s as num / den.
std::pair<I, I> dist2(Point p, const Segment& s) {
  const I vx = I{s.b.x} - s.a.x, vy = I{s.b.y} - s.a.y;
  const I wx = I{p.x} - s.a.x, wy = I{p.y} - s.a.y;
  const I len = vx * vx + vy * vy;
  const I t = vx * wx + vy * wy;
  if (len == 0 || t <= 0) return {wx * wx + wy * wy, 1};
  if (t >= len) {
    const I ux = I{p.x} - s.b.x, uy = I{p.y} - s.b.y;
    return {ux * ux + uy * uy, 1};
  }
  const I c = vx * wy - vy * wx;
  return {c * c, len};
}
// sign(2·d − sum) for the least d over the edge pairs, exactly.
Order reference_cmp(const std::vector<Segment>& as, const std::vector<Segment>& bs, bool inside,
                    I sum) {
  if (inside) return kv_geom::zero_cmp(sum);
  for (const auto& s : as)
    for (const auto& t : bs)
      if (meet(s, t)) return kv_geom::zero_cmp(sum);
  if (sum < 0) return Order::greater;
  Order least = Order::greater;
  for (const auto& s : as) {
    for (const auto& t : bs) {
      for (auto [num, den] : {dist2(s.a, t), dist2(s.b, t), dist2(t.a, s), dist2(t.b, s)}) {
        const I lhs = 4 * num, rhs = sum * sum * den;
        const Order o = lhs < rhs ? Order::less : lhs == rhs ? Order::equal : Order::greater;
        if (o == Order::less) return o;
        if (o == Order::equal) least = o;
      }
    }
  }
  return least;
}
std::vector<Segment> edges_of(const Stroke& s) {
  if (auto* p = std::get_if<Point>(&s.shape)) return {Segment{*p, *p}};
  if (auto* seg = std::get_if<Segment>(&s.shape)) return {*seg};
  return ring_edges(std::get<Polygon>(s.shape));
}
bool inside(const Stroke& a, const Stroke& b) {
  auto first = [](const Stroke& s) -> std::optional<Point> {
    if (auto* p = std::get_if<Point>(&s.shape)) return *p;
    if (auto* seg = std::get_if<Segment>(&s.shape)) return seg->a;
    const auto& poly = std::get<Polygon>(s.shape);
    if (poly.outer.points.empty()) return std::nullopt;
    return poly.outer.points.front();
  };
  auto in = [](const Stroke& s, std::optional<Point> p) {
    const auto* poly = std::get_if<Polygon>(&s.shape);
    return poly && p && poly->locate(*p) != kv_geom::PointLocation::Outside;
  };
  return in(a, first(b)) || in(b, first(a));
}

Stroke random_stroke(std::mt19937_64& rng) {
  std::uniform_int_distribution<Coord> coord(-2000, 2000), width(0, 300), kind(0, 2), size(1, 800);
  auto point = [&] { return Point{coord(rng), coord(rng)}; };
  switch (kind(rng)) {
    case 0:
      return Stroke::dot(point(), width(rng));
    case 1:
      return Stroke::segment(point(), point(), width(rng));
    default: {
      const Point c = point();
      const Coord r = size(rng);
      // A convex ring in random orientation, sometimes with a hole.
      Polygon p{{{{c.x - r, c.y - r},
                  {c.x + r, c.y - r / 2},
                  {c.x + r, c.y + r},
                  {c.x - r / 3, c.y + r}}},
                {}};
      if (r > 40 && (rng() & 1)) {
        const Coord h = r / 4;
        p.holes.push_back(kv_geom::Contour{
            {{c.x - h, c.y - h}, {c.x - h, c.y + h}, {c.x + h, c.y + h}, {c.x + h, c.y - h}}});
      }
      return Stroke::polygon(std::move(p), rng() % 3 == 0 ? 0 : width(rng));
    }
  }
}

TEST(StrokeGap, RandomPairsAgainstA128BitReference) {
  std::mt19937_64 rng(39);
  std::uniform_int_distribution<Coord> clearance(-50, 400);
  for (int i = 0; i < 4000; ++i) {
    const Stroke a = random_stroke(rng), b = random_stroke(rng);
    const Coord c = clearance(rng);
    const I sum = I{a.width} + b.width + 2 * I{c};
    const Order expected = reference_cmp(edges_of(a), edges_of(b), inside(a, b), sum);
    ASSERT_EQ(Stroke::gap_cmp(a, b, c), expected) << i;
  }
}

namespace bg = boost::geometry;
using StrokeBPoint = bg::model::d2::point_xy<double>;
using BSegment = bg::model::segment<StrokeBPoint>;
using StrokeBPolygon = bg::model::polygon<StrokeBPoint, false, false>;  // counter-clockwise, open

TEST(StrokeGap, DistanceAgreesWithBoostGeometry) {
  std::mt19937_64 rng(7);
  auto to_boost = [](const Stroke& s) -> StrokeBPolygon {
    StrokeBPolygon out;
    const auto& p = std::get<Polygon>(s.shape);
    for (Point q : p.outer.points) out.outer().emplace_back(q.x, q.y);
    for (const auto& h : p.holes) {
      out.inners().emplace_back();
      for (Point q : h.points) out.inners().back().emplace_back(q.x, q.y);
    }
    return out;
  };
  for (int i = 0; i < 2000; ++i) {
    const Stroke a = random_stroke(rng), b = random_stroke(rng);
    const double widths = (static_cast<double>(a.width) + static_cast<double>(b.width)) * 0.5;
    const bool pa = std::holds_alternative<Polygon>(a.shape);
    const bool pb = std::holds_alternative<Polygon>(b.shape);
    auto seg = [](const Stroke& s) {
      auto e = edges_of(s)[0];
      return BSegment{StrokeBPoint(e.a.x, e.a.y), StrokeBPoint(e.b.x, e.b.y)};
    };
    double d = 0;
    if (pa && pb)
      d = bg::distance(to_boost(a), to_boost(b));
    else if (pa)
      d = bg::distance(seg(b), to_boost(a));
    else if (pb)
      d = bg::distance(seg(a), to_boost(b));
    else
      d = bg::distance(seg(a), seg(b));
    ASSERT_NEAR(Stroke::gap(a, b), d - widths, 1e-6 * (1 + d)) << i;
  }
}

}  // namespace
}  // namespace kv_board
