// The set operations against an exact area computed here without the kernel: input full of
// touching, collinear and shared-vertex edges, whose crossings all lie on whole nanometres,
// so that the true region has an exact area the result must match to the last nm².
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "kv-geom/boolean.hpp"
#include "kv-geom/triangulate.hpp"
#include "ops_fixtures.hpp"

namespace kv_geom {
namespace {

using testing::rect_ring;

// ---------------------------------------------------------------------------------------
// The oracle: a slab decomposition over every vertex x and every crossing x (which must be
// whole). Within a slab no two edges cross, so they stack by their height at its middle;
// walking upwards the subject and clip windings are counted per edge, and each edge adds
// (inside below - inside above) times the doubled integral of its height over the slab.

struct OEdge {
  Point a, b;
  bool clip;
};

// An exact rational accumulator; the denominators are edge widths, small in these tests.
struct Ratio {
  I128 num = 0, den = 1;
  static I128 gcd(I128 a, I128 b) {
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b != 0) {
      const I128 t = a % b;
      a = b;
      b = t;
    }
    return a;
  }
  void add(I128 n, I128 d) {
    if (d < 0) {
      n = -n;
      d = -d;
    }
    const I128 g = gcd(den, d);
    num = num * (d / g) + n * (den / g);
    den = den / g * d;
    const I128 r = gcd(num, den);
    if (r > 1) {
      num /= r;
      den /= r;
    }
  }
};

bool covered(std::int64_t w, FillRule fill) {
  switch (fill) {
    case FillRule::NonZero:
      return w != 0;
    case FillRule::EvenOdd:
      return w % 2 != 0;
    case FillRule::Positive:
      return w > 0;
    case FillRule::Negative:
      return w < 0;
  }
  return false;
}

bool combine(bool s, bool c, OverlayRule rule) {
  switch (rule) {
    case OverlayRule::Subject:
      return s;
    case OverlayRule::Intersect:
      return s && c;
    case OverlayRule::Union:
      return s || c;
    case OverlayRule::Difference:
      return s && !c;
    case OverlayRule::Xor:
      return s != c;
  }
  return false;
}

// The exact doubled area of the region the rule names, or a failure when some crossing
// does not lie on a whole x (the generators never make one).
::testing::AssertionResult oracle_area2(const std::vector<Contour>& subject,
                                        const std::vector<Contour>& clip, OverlayRule rule,
                                        FillRule fill, I128& out) {
  std::vector<OEdge> edges;
  auto add = [&](const std::vector<Contour>& rings, bool is_clip) {
    for (const Contour& r : rings) {
      if (r.size() < 3) continue;
      for (std::size_t i = 0; i < r.size(); ++i) {
        const Point a = r.points[i], b = r.points[(i + 1) % r.size()];
        if (a.x != b.x) edges.push_back({a, b, is_clip});
      }
    }
  };
  add(subject, false);
  if (rule != OverlayRule::Subject) add(clip, true);
  std::vector<Coord> xs;
  for (const OEdge& e : edges) {
    xs.push_back(e.a.x);
    xs.push_back(e.b.x);
  }
  for (std::size_t i = 0; i < edges.size(); ++i) {
    for (std::size_t j = i + 1; j < edges.size(); ++j) {
      const Point p = edges[i].a, q = edges[i].b, r = edges[j].a, s = edges[j].b;
      const I128 den =
          (I128{q.x} - p.x) * (I128{s.y} - r.y) - (I128{q.y} - p.y) * (I128{s.x} - r.x);
      if (den == 0) continue;
      const I128 t = (I128{r.x} - p.x) * (I128{s.y} - r.y) - (I128{r.y} - p.y) * (I128{s.x} - r.x);
      const I128 u = (I128{r.x} - p.x) * (I128{q.y} - p.y) - (I128{r.y} - p.y) * (I128{q.x} - p.x);
      const bool inside_t = den > 0 ? (t > 0 && t < den) : (t < 0 && t > den);
      const bool inside_u = den > 0 ? (u > 0 && u < den) : (u < 0 && u > den);
      if (!inside_t || !inside_u) continue;
      const I128 xn = I128{p.x} * den + t * (I128{q.x} - p.x);
      if (xn % den != 0) return ::testing::AssertionFailure() << "crossing off the grid";
      xs.push_back(static_cast<Coord>(xn / den));
    }
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  Ratio total;
  std::vector<std::size_t> in_slab;
  for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
    const Coord x0 = xs[k], x1 = xs[k + 1];
    in_slab.clear();
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const OEdge& e = edges[i];
      if (std::min(e.a.x, e.b.x) <= x0 && std::max(e.a.x, e.b.x) >= x1) in_slab.push_back(i);
    }
    // Height at the slab's middle, doubled and times the edge's width: compared across.
    auto height = [&](const OEdge& e, I128& n, I128& d) {
      d = I128{e.b.x} - e.a.x;
      n = 2 * I128{e.a.y} * d + (I128{x0} + x1 - 2 * I128{e.a.x}) * (I128{e.b.y} - e.a.y);
      if (d < 0) {
        n = -n;
        d = -d;
      }
    };
    std::sort(in_slab.begin(), in_slab.end(), [&](std::size_t l, std::size_t r) {
      I128 nl, dl, nr, dr;
      height(edges[l], nl, dl);
      height(edges[r], nr, dr);
      return nl * dr < nr * dl;
    });
    std::int64_t ws = 0, wc = 0;
    for (std::size_t i : in_slab) {
      const OEdge& e = edges[i];
      const bool before = combine(covered(ws, fill), covered(wc, fill), rule);
      const int step = e.b.x > e.a.x ? 1 : -1;
      (e.clip ? wc : ws) += step;
      const bool after = combine(covered(ws, fill), covered(wc, fill), rule);
      if (before == after) continue;
      I128 n, d;
      height(e, n, d);  // n / d is twice the height at the middle
      total.add((before ? 1 : -1) * n * (I128{x1} - x0), d);
    }
  }
  if (total.den != 1) return ::testing::AssertionFailure() << "area off the grid";
  out = total.num;
  return ::testing::AssertionSuccess();
}

// The doubled area of a result by the shoelace formula (outer rings less holes).
I128 result_area2(const PolygonSet& set) {
  I128 sum = 0;
  for (const Polygon& poly : set.polygons) {
    for (const Contour& ring : poly.rings()) {
      I128 a = 0;
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point p = ring.points[i], q = ring.points[(i + 1) % ring.size()];
        a += I128{p.x} * q.y - I128{q.x} * p.y;
      }
      sum += a;
    }
  }
  return sum;
}

std::string str(I128 v) {
  const bool neg = v < 0;
  U128 u = neg ? U128(-v) : U128(v);
  std::string s;
  do {
    s.insert(s.begin(), char('0' + int(u % 10)));
    u /= 10;
  } while (u != 0);
  return neg ? "-" + s : s;
}

// Every ring of the result simple, and no two rings of the whole set crossing or sharing
// a piece of edge, besides everything the canonical form promises.
::testing::AssertionResult rings_apart(const PolygonSet& set) {
  if (auto v = testing::valid_result(set); !v) return v;
  std::vector<RingEdge> edges;
  std::vector<std::size_t> sizes;
  for (const Polygon& poly : set.polygons) {
    for (const Contour& ring : poly.rings()) {
      auto more = ring_edges(ring.points, sizes.size());
      edges.insert(edges.end(), more.begin(), more.end());
      sizes.push_back(ring.size());
    }
  }
  if (auto hit = find_ring_intersection(edges, sizes)) {
    return ::testing::AssertionFailure()
           << "rings " << hit->first.ring << " and " << hit->second.ring << " meet at "
           << hit->point.x << "," << hit->point.y;
  }
  return ::testing::AssertionSuccess();
}

// Orients a set's rings as the set operations read them: outer rings counter-clockwise.
std::vector<Contour> oriented_rings(const PolygonSet& set) {
  std::vector<Contour> out;
  for (const Polygon& poly : set.polygons) {
    const Polygon o = poly.oriented();
    for (const Contour& ring : o.rings()) out.push_back(ring);
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Generators. Coordinates are even and edges run along the axes or at 45 degrees, so that
// every crossing lies on a whole nanometre; small boxes make edges meet and overlap often.

Contour octilinear_ring(std::mt19937_64& rng, Coord cells, Coord unit) {
  std::uniform_int_distribution<Coord> d(0, cells);
  const std::size_t n = 2 + rng() % 4;
  std::vector<Point> anchors;
  for (std::size_t i = 0; i < n; ++i) anchors.push_back({2 * unit * d(rng), 2 * unit * d(rng)});
  Contour c;
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = anchors[i], b = anchors[(i + 1) % n];
    c.points.push_back(a);
    // The diagonal part first, then the straight rest.
    const Coord dx = b.x - a.x, dy = b.y - a.y;
    const Coord diag = std::min(std::abs(dx), std::abs(dy));
    if (diag != 0 && rng() % 2) {
      c.points.push_back({a.x + (dx > 0 ? diag : -diag), a.y + (dy > 0 ? diag : -diag)});
    } else if (dx != 0 && dy != 0) {
      c.points.push_back({b.x, a.y});  // or around the corner
    }
  }
  return c;
}

Contour grid_rect(std::mt19937_64& rng, Coord cells, Coord unit) {
  std::uniform_int_distribution<Coord> d(0, cells);
  Coord x0 = d(rng), x1 = d(rng), y0 = d(rng), y1 = d(rng);
  if (x0 == x1) ++x1;
  if (y0 == y1) ++y1;
  Contour r = rect_ring(2 * unit * std::min(x0, x1), 2 * unit * std::min(y0, y1),
                        2 * unit * std::max(x0, x1), 2 * unit * std::max(y0, y1));
  if (rng() % 2) r.reverse();
  return r;
}

// A right triangle with legs on the grid: its hypotenuse runs at 45 degrees.
Contour grid_triangle(std::mt19937_64& rng, Coord cells, Coord unit) {
  std::uniform_int_distribution<Coord> d(0, cells);
  const Coord x = 2 * unit * d(rng), y = 2 * unit * d(rng);
  const Coord s = 2 * unit * (1 + d(rng) / 2);
  const Coord sx = rng() % 2 ? s : -s, sy = rng() % 2 ? s : -s;
  return Contour{{{x, y}, {x + sx, y}, {x, y + sy}}};
}

// A polygon whose hole touches or shares edges with its outer ring.
Polygon touching_hole(std::mt19937_64& rng, Coord cells, Coord unit) {
  std::uniform_int_distribution<Coord> d(0, cells / 2);
  const Coord u = 2 * unit;
  const Coord x0 = u * d(rng), y0 = u * d(rng);
  const Coord w = u * (2 + d(rng)), h = u * (2 + d(rng));
  // The hole runs from the outer ring's left or bottom side (or both) inwards.
  const Coord hx0 = rng() % 2 ? x0 : x0 + u, hy0 = rng() % 2 ? y0 : y0 + u;
  const Coord hx1 = rng() % 3 ? x0 + w - u : x0 + w, hy1 = y0 + h - u;
  Polygon p{rect_ring(x0, y0, x0 + w, y0 + h), {}};
  if (hx1 > hx0 && hy1 > hy0) p.holes.push_back(rect_ring(hx0, hy0, hx1, hy1).reversed());
  return p;
}

Contour any_ring(std::mt19937_64& rng, Coord cells, Coord unit) {
  switch (rng() % 3) {
    case 0:
      return grid_rect(rng, cells, unit);
    case 1:
      return grid_triangle(rng, cells, unit);
    default:
      return octilinear_ring(rng, cells, unit);
  }
}

PolygonSet random_set(std::mt19937_64& rng, Coord cells, Coord unit, std::size_t count) {
  PolygonSet set;
  for (std::size_t i = 0; i < count; ++i) {
    if (rng() % 4 == 0) {
      set.polygons.push_back(touching_hole(rng, cells, unit));
    } else if (rng() % 2) {
      set.polygons.push_back(Polygon{grid_rect(rng, cells, unit), {}});
    } else {
      set.polygons.push_back(Polygon{grid_triangle(rng, cells, unit), {}});
    }
  }
  return set;
}

::testing::AssertionResult exact(const GeomResult<PolygonSet>& got,
                                 const std::vector<Contour>& subject,
                                 const std::vector<Contour>& clip, OverlayRule rule,
                                 FillRule fill) {
  if (!got) return ::testing::AssertionFailure() << "error: " << got.error().fmt();
  I128 want = 0;
  if (auto ok = oracle_area2(subject, clip, rule, fill, want); !ok) return ok;
  const I128 have = result_area2(*got);
  if (have != want) {
    return ::testing::AssertionFailure() << "doubled area " << str(have) << ", exact " << str(want);
  }
  return rings_apart(*got);
}

const OverlayRule RULES[] = {OverlayRule::Subject, OverlayRule::Intersect, OverlayRule::Union,
                             OverlayRule::Difference, OverlayRule::Xor};
const FillRule FILLS[] = {FillRule::NonZero, FillRule::EvenOdd, FillRule::Positive,
                          FillRule::Negative};

// ---------------------------------------------------------------------------------------

// The wrong regions found so far, coordinates in nm.
TEST(ExactRegion, KnownCases) {
  auto r = [](Coord x0, Coord y0, Coord x1, Coord y1) {
    return Polygon{rect_ring(x0, y0, x1, y1), {}};
  };
  const PolygonSet three{
      {r(5000, 0, 7000, 9000), r(4000, 7000, 7000, 8000), r(1000, 8000, 5000, 9000)}};
  const PolygonSet cut{{r(2000, 8000, 3000, 9000)}};
  const std::vector<Contour> fan{Contour{{{4000, 2000}, {4000, 3000}, {3000, 3000}}},
                                 Contour{{{5000, 0}, {5000, 3000}, {0, 3000}}},
                                 Contour{{{0, 3000}, {4000, 3000}, {4000, 1000}}}};
  const PolygonSet slotted{{Polygon{rect_ring(0, 0, 7000, 4000),
                                    {Contour{{{0, 4000}, {6000, 4000}, {6000, 1000}, {0, 1000}}}}},
                            Polygon{Contour{{{4000, 1000}, {4000, 4000}, {3000, 4000}}}, {}}}};
  struct Case {
    const char* name;
    GeomResult<PolygonSet> got;
    double area;
  };
  const Case cases[] = {
      {"difference of abutting rectangles", difference(three, cut), 22e6},
      {"union of rings sharing edges and vertices",
       boolean_op(testing::refs(fan), {}, OverlayRule::Union, FillRule::NonZero), 4.0e6},
      {"simplify of a hole along its outer ring", simplify(slotted, FillRule::NonZero), 11.5e6},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.got.has_value()) << c.name;
    EXPECT_EQ(c.got->area(), c.area) << c.name;
    EXPECT_TRUE(rings_apart(*c.got)) << c.name;
  }
  // The triangulation covers what the simplified set covers.
  auto mesh = triangulate_polygon(slotted);
  ASSERT_TRUE(mesh.has_value());
  I128 twice = 0;
  for (const auto& [a, b, c] : mesh->triangles()) twice += cross(a, b, c);
  EXPECT_EQ(twice, I128{23'000'000});
}

// All four set operations on sets of rectangles, 45-degree triangles and polygons whose
// holes touch their outer rings.
TEST(ExactRegion, SetOperationsMatchTheOracle) {
  std::mt19937_64 rng(12);
  using Op = GeomResult<PolygonSet> (*)(const PolygonSet&, const PolygonSet&);
  const std::pair<Op, OverlayRule> ops[] = {{union_, OverlayRule::Union},
                                            {intersection, OverlayRule::Intersect},
                                            {difference, OverlayRule::Difference},
                                            {xor_, OverlayRule::Xor}};
  for (int trial = 0; trial < 2000; ++trial) {
    const Coord cells = trial % 2 ? 4 : 10, unit = trial % 3 ? 1 : 500;
    const PolygonSet a = random_set(rng, cells, unit, 1 + rng() % 5);
    const PolygonSet b = random_set(rng, cells, unit, rng() % 5);
    const auto& [op, rule] = ops[trial % 4];
    EXPECT_TRUE(exact(op(a, b), oriented_rings(a), oriented_rings(b), rule, FillRule::NonZero))
        << "trial " << trial;
  }
}

// Raw rings, self-crossing ones among them, under every rule and fill rule; simplify too.
TEST(ExactRegion, RingOverlaysMatchTheOracle) {
  std::mt19937_64 rng(1212);
  for (int trial = 0; trial < 3000; ++trial) {
    // Small grids make rings touch and overlap; a wide one makes them mostly cross.
    const Coord cells = trial % 3 == 0 ? 3 : trial % 3 == 1 ? 8 : 80, unit = trial % 2 ? 1 : 250;
    std::vector<Contour> s, c;
    const std::size_t ns = 1 + rng() % 4, nc = rng() % 4;
    for (std::size_t i = 0; i < ns; ++i) s.push_back(any_ring(rng, cells, unit));
    for (std::size_t i = 0; i < nc; ++i) c.push_back(any_ring(rng, cells, unit));
    const OverlayRule rule = RULES[trial % 5];
    const FillRule fill = FILLS[(trial / 5) % 4];
    EXPECT_TRUE(exact(boolean_op(testing::refs(s), testing::refs(c), rule, fill), s, c, rule, fill))
        << "trial " << trial;
    if (trial % 5 == 0) {
      PolygonSet set;
      for (const Contour& ring : s) set.polygons.push_back(Polygon{ring, {}});
      EXPECT_TRUE(exact(simplify(set, fill), s, {}, OverlayRule::Subject, fill))
          << "simplify, trial " << trial;
    }
  }
}

// Larger inputs take the partitioned road (32 rings and more) and its pre-simplification.
TEST(ExactRegion, PartitionedRunsMatchTheOracle) {
  std::mt19937_64 rng(77);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<Contour> s, c;
    for (int i = 0; i < 40; ++i) {
      Contour ring = any_ring(rng, 6, 1);
      // Clusters in a row, some of them touching their neighbours.
      const Coord shift = 12 * (rng() % 6);
      for (Point& p : ring.points) p.x += shift;
      (i % 3 ? s : c).push_back(std::move(ring));
    }
    const OverlayRule rule = RULES[trial % 5];
    const FillRule fill = FILLS[(trial / 5) % 4];
    EXPECT_TRUE(exact(boolean_op(testing::refs(s), testing::refs(c), rule, fill), s, c, rule, fill))
        << "trial " << trial;
  }
}

// Rings apart from one another, one of them long: kept or dropped whole, each decided by
// the windings around one of its points.
TEST(ExactRegion, RingsApartMatchTheOracle) {
  // A comb of 40 teeth, tops alternating at 100 and 120, and squares in rows between.
  Contour comb{{{400, 0}, {400, 100}}};
  for (Coord i = 39; i >= 0; --i) {
    const Coord top = 100 + 20 * (i % 2);
    comb.points.push_back({10 * i + 10, top});
    comb.points.push_back({10 * i, top});
  }
  comb.points.push_back({0, 0});
  PolygonSet squares;
  for (Coord i = 0; i < 40; ++i) {
    for (Coord y : {40, 102, 112, 132}) {
      squares.polygons.push_back(Polygon{rect_ring(10 * i + 2, y, 10 * i + 6, y + 4), {}});
    }
  }
  const PolygonSet board = PolygonSet::from_contour(comb);
  using Op = GeomResult<PolygonSet> (*)(const PolygonSet&, const PolygonSet&);
  const std::pair<Op, OverlayRule> ops[] = {{union_, OverlayRule::Union},
                                            {intersection, OverlayRule::Intersect},
                                            {difference, OverlayRule::Difference},
                                            {xor_, OverlayRule::Xor}};
  for (const auto& [op, rule] : ops) {
    EXPECT_TRUE(exact(op(board, squares), oriented_rings(board), oriented_rings(squares), rule,
                      FillRule::NonZero))
        << static_cast<int>(rule);
  }
}

// Exact arrangements split over threads give the same polygons on 1 and 16 threads.
TEST(ExactRegion, SameResultOnOneThreadAndSixteen) {
  std::mt19937_64 rng(16);
  std::vector<Contour> s, c;
  for (int k = 0; k < 400; ++k) {
    const Coord cx = (k % 20) * 100, cy = (k / 20) * 100;
    for (int j = 0; j < 4; ++j) {
      Contour ring = any_ring(rng, 8, 2);
      for (Point& p : ring.points) p = Point{p.x + cx, p.y + cy};
      (j < 3 ? s : c).push_back(std::move(ring));
    }
  }
  const std::vector<RingRef> sr = testing::refs(s), cr = testing::refs(c);
  auto run = [&](int threads) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    return boolean_op(sr, cr, OverlayRule::Xor, FillRule::NonZero);
  };
  auto one = run(1);
  auto many = run(16);
  ASSERT_TRUE(one.has_value());
  ASSERT_TRUE(many.has_value());
  EXPECT_EQ(*one, *many);
  EXPECT_TRUE(exact(one, s, c, OverlayRule::Xor, FillRule::NonZero));
}

}  // namespace
}  // namespace kv_geom
