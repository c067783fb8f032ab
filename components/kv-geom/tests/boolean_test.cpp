#include "kv-geom/boolean.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <random>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <polyclipping/clipper.hpp>

#include "ops_fixtures.hpp"

namespace kv_geom {
namespace {

using testing::rect_ring;
using testing::rect_set;
using testing::valid_result;

double area(const PolygonSet& s) {
  return s.area();
}

TEST(BooleanOp, SetOperationCases) {
  const PolygonSet a = rect_set(0, 0, 10, 10);
  const PolygonSet overlapping{
      {Polygon{rect_ring(0, 0, 10, 10), {}}, Polygon{rect_ring(5, 0, 15, 10), {}}}};
  struct Case {
    const char* name;
    GeomResult<PolygonSet> got;
    PolygonSet want;
  };
  const Case cases[] = {
      {"intersection with empty", intersection(a, {}), {}},
      {"difference with empty merges", difference(overlapping, {}), rect_set(0, 0, 15, 10)},
      {"union of empties", union_({}, {}), {}},
      {"xor with itself", xor_(overlapping, overlapping), {}},
      {"union of touching", union_(a, rect_set(10, 0, 20, 10)), rect_set(0, 0, 20, 10)},
      {"difference", difference(rect_set(0, 0, 20, 10), rect_set(10, 0, 30, 10)), a},
      {"intersection", intersection(rect_set(0, 0, 20, 10), rect_set(10, 5, 30, 30)),
       rect_set(10, 5, 20, 10)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.got.has_value()) << c.name;
    EXPECT_EQ(*c.got, c.want) << c.name;
  }
}

TEST(BooleanOp, CoordinateLimits) {
  const Contour edge = rect_ring(-COORD_LIMIT, -COORD_LIMIT, COORD_LIMIT, COORD_LIMIT);
  const Contour two_points{{{0, 0}, {1'000'000'001, 5}}};
  const RingRef ok[] = {edge.points};
  EXPECT_TRUE(boolean_op(ok, {}, OverlayRule::Subject, FillRule::NonZero).has_value());
  // A ring that would be dropped for its size is still checked, and the clip after the
  // subject.
  const RingRef bad[] = {edge.points, two_points.points};
  EXPECT_EQ(boolean_op(bad, {}, OverlayRule::Subject, FillRule::NonZero).error(),
            GeomError::out_of_range(1'000'000'001.0));
  const Contour low{{{0, -1'000'000'002}, {1, 1}, {2, 0}}};
  const RingRef low_clip[] = {low.points};
  EXPECT_EQ(boolean_op(bad, low_clip, OverlayRule::Union, FillRule::NonZero).error(),
            GeomError::out_of_range(1'000'000'001.0));
  EXPECT_EQ(boolean_op(ok, low_clip, OverlayRule::Union, FillRule::NonZero).error(),
            GeomError::out_of_range(-1'000'000'002.0));
}

// A set given with a hole running the same way as its outer ring still means the outer
// ring less the hole.
TEST(BooleanOp, SameDirectionHoleStaysOpen) {
  const Polygon p{rect_ring(0, 0, 10, 10), {rect_ring(2, 2, 4, 4)}};
  const PolygonSet set = PolygonSet::from_polygon(p);
  for (const auto& r :
       {union_(set, {}), difference(set, {}), intersection(set, rect_set(0, 0, 10, 10))}) {
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->polygons.size(), 1u);
    EXPECT_EQ(r->polygons[0].holes.size(), 1u);
    EXPECT_EQ(r->area(), 96.0);
  }
}

std::vector<Contour> far_squares(std::size_t n) {
  std::vector<Contour> out;
  for (std::size_t i = 0; i < n; ++i) {
    const Coord x = static_cast<Coord>(i) * 100;
    out.push_back(rect_ring(x + 10, 0, x, 10).reversed());  // clockwise input, same region
  }
  return out;
}

TEST(BooleanOp, PartitionedRunsMatchOneRun) {
  // 31 rings is one engine run, 32 is partitioned: the regions agree either way.
  for (std::size_t n : {31u, 32u, 40u}) {
    std::vector<Contour> rings = far_squares(n);
    rings.push_back(rect_ring(5, 5, 250, 8));  // links the first three squares
    std::vector<RingRef> refs = testing::refs(rings);
    auto r = boolean_op(refs, {}, OverlayRule::Subject, FillRule::NonZero);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(valid_result(*r));
    EXPECT_EQ(r->polygons.size(), n - 2) << n;
    EXPECT_EQ(r->area(), 100.0 * static_cast<double>(n) + 735 - 75) << n;
  }
}

TEST(BooleanOp, GroupsThatCannotContribute) {
  const std::vector<Contour> squares = far_squares(40);
  const std::vector<RingRef> subject = testing::refs(squares);
  const Contour apart = rect_ring(0, 1000, 10, 1010);
  const RingRef clip[] = {apart.points};
  auto diff = boolean_op(subject, clip, OverlayRule::Difference, FillRule::NonZero);
  ASSERT_TRUE(diff.has_value());
  ASSERT_EQ(diff->polygons.size(), 40u);
  EXPECT_TRUE(valid_result(*diff));
  EXPECT_EQ(diff->polygons[3].outer, rect_ring(300, 0, 310, 10));
  auto inter = boolean_op(subject, {}, OverlayRule::Intersect, FillRule::NonZero);
  ASSERT_TRUE(inter.has_value());
  EXPECT_TRUE(inter->empty());
  // Squares meeting at a corner fall into one group and merge into one polygon.
  const Contour a = rect_ring(0, 0, 10, 10), b = rect_ring(10, 10, 20, 20);
  std::vector<RingRef> corner = subject;
  corner.push_back(a.points);
  corner.push_back(b.points);
  auto u = boolean_op(corner, {}, OverlayRule::Union, FillRule::NonZero);
  ASSERT_TRUE(u.has_value());
  EXPECT_TRUE(valid_result(*u));
  EXPECT_EQ(u->area(), 40 * 100.0 + 100.0);
}

// The engine called directly, as the reference for the region.
double engine_area(const std::vector<Contour>& s, const std::vector<Contour>& c, OverlayRule rule,
                   FillRule fill, double* perimeter = nullptr) {
  namespace cl = ClipperLib;
  const cl::PolyFillType pf[] = {cl::pftNonZero, cl::pftEvenOdd, cl::pftPositive, cl::pftNegative};
  cl::Clipper engine;
  auto add = [&](const std::vector<Contour>& rings, cl::PolyType type) {
    for (const Contour& ring : rings) {
      if (ring.size() < 3) continue;
      cl::Path path;
      for (const Point& p : ring.points) path.emplace_back(p.x, p.y);
      engine.AddPath(path, type, true);
    }
  };
  add(s, cl::ptSubject);
  if (rule != OverlayRule::Subject) add(c, cl::ptClip);
  cl::ClipType ct = cl::ctUnion;
  if (rule == OverlayRule::Intersect) ct = cl::ctIntersection;
  if (rule == OverlayRule::Difference) ct = cl::ctDifference;
  if (rule == OverlayRule::Xor) ct = cl::ctXor;
  cl::Paths out;
  const auto f = pf[static_cast<int>(fill)];
  EXPECT_TRUE(engine.Execute(ct, out, f, f));
  double a = 0;
  for (const cl::Path& p : out) {
    a += cl::Area(p);
    for (std::size_t i = 0; perimeter && i < p.size(); ++i) {
      const cl::IntPoint u = p[i], v = p[(i + 1) % p.size()];
      *perimeter += std::hypot(double(v.X - u.X), double(v.Y - u.Y));
    }
  }
  return a;
}

TEST(BooleanOp, AgreesWithEngineOnRandomRings) {
  std::mt19937_64 rng(7);
  const OverlayRule rules[] = {OverlayRule::Subject, OverlayRule::Intersect, OverlayRule::Union,
                               OverlayRule::Difference, OverlayRule::Xor};
  for (int trial = 0; trial < 600; ++trial) {
    const OverlayRule rule = rules[trial % 5];
    const FillRule fill = static_cast<FillRule>((trial / 5) % 4);
    // Tiny boxes make many touching and collinear edges; scattered clusters make groups.
    const Coord span = trial % 3 == 0 ? 40 : 1'000'000;
    const std::size_t ns = 1 + rng() % 45, nc = rng() % 45;
    std::vector<Contour> s, c;
    for (std::size_t i = 0; i < ns + nc; ++i) {
      const Coord cx = static_cast<Coord>(rng() % 6) * span * 2;
      Contour ring = testing::random_ring(rng, 3 + rng() % 6, cx, cx + span);
      (i < ns ? s : c).push_back(std::move(ring));
    }
    const std::vector<RingRef> sr = testing::refs(s), cr = testing::refs(c);
    auto got = boolean_op(sr, cr, rule, fill);
    ASSERT_TRUE(got.has_value()) << trial;
    EXPECT_TRUE(valid_result(*got)) << trial;
    const double want = engine_area(s, c, rule, fill);
    EXPECT_NEAR(got->area(), want, 1e-9 * want + testing::rounding_allowance(*got)) << trial;
  }
}

// Dense arrangements of self-crossing rings, where the engine's crossing points rounded to
// whole nanometres leave its own rings crossing or touching: every result is still simple,
// and the area stays within the rounding of the engine's.
TEST(BooleanOp, DenseArrangementsGiveSimpleResults) {
  struct Case {
    Coord span;
    std::size_t max_rings;
    std::size_t max_points;
  };
  const Case cases[] = {{1'000'000, 12, 12}, {40, 12, 12}, {1'000'000, 3, 40}, {7, 6, 8}};
  const OverlayRule rules[] = {OverlayRule::Subject, OverlayRule::Intersect, OverlayRule::Union,
                               OverlayRule::Difference, OverlayRule::Xor};
  std::mt19937_64 rng(2024);
  for (const Case& k : cases) {
    int invalid = 0;
    for (int trial = 0; trial < 500; ++trial) {
      const OverlayRule rule = rules[trial % 5];
      const FillRule fill = static_cast<FillRule>((trial / 5) % 4);
      std::vector<Contour> s, c;
      const std::size_t ns = 1 + rng() % k.max_rings, nc = rng() % k.max_rings;
      for (std::size_t i = 0; i < ns + nc; ++i) {
        Contour ring = testing::random_ring(rng, 3 + rng() % k.max_points, 0, k.span);
        (i < ns ? s : c).push_back(std::move(ring));
      }
      const std::vector<RingRef> sr = testing::refs(s), cr = testing::refs(c);
      auto got = boolean_op(sr, cr, rule, fill);
      ASSERT_TRUE(got.has_value()) << k.span << " " << trial;
      const auto valid = valid_result(*got);
      if (!valid) ++invalid;
      EXPECT_TRUE(valid) << k.span << " " << trial;
      // Both answers are rounded from the true region: a sliver thinner than a nanometre
      // may vanish from either, so the allowance counts the larger of the two outlines.
      double engine_perimeter = 1.0;
      const double want = engine_area(s, c, rule, fill, &engine_perimeter);
      EXPECT_NEAR(got->area(), want,
                  1e-9 * want + std::max(testing::rounding_allowance(*got), engine_perimeter))
          << k.span << " " << trial;
    }
    EXPECT_EQ(invalid, 0) << k.span;
  }
}

namespace bgm = boost::geometry::model;
using BPoint = bgm::d2::point_xy<double>;
using BPolygon = bgm::polygon<BPoint>;
using BMulti = bgm::multi_polygon<BPolygon>;

BPolygon to_boost(const Contour& ring) {
  BPolygon p;
  for (const Point& q : ring.points)
    boost::geometry::append(p.outer(), BPoint(double(q.x), double(q.y)));
  boost::geometry::correct(p);
  return p;
}

// Simple convex rings against Boost.Geometry's own overlay, which shares no code with ours.
TEST(BooleanOp, AreasAgreeWithBoostGeometry) {
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 40; ++trial) {
    BMulti ua, ub;
    PolygonSet a, b;
    for (int i = 0; i < 12; ++i) {
      const Coord x = static_cast<Coord>(rng() % 9000), y = static_cast<Coord>(rng() % 9000);
      const Coord w = 1 + static_cast<Coord>(rng() % 3000),
                  h = 1 + static_cast<Coord>(rng() % 3000);
      Contour ring = i % 2 ? rect_ring(x, y, x + w, y + h)
                           : Contour{{{x, y}, {x + w, y + h / 3}, {x + w / 2, y + h}}};
      BMulti& ub_or_ua = i < 6 ? ua : ub;
      BMulti next;
      boost::geometry::union_(ub_or_ua, to_boost(ring), next);
      ub_or_ua = std::move(next);
      (i < 6 ? a : b).polygons.push_back(Polygon{std::move(ring), {}});
    }
    BMulti u, in, df, x;
    boost::geometry::union_(ua, ub, u);
    boost::geometry::intersection(ua, ub, in);
    boost::geometry::difference(ua, ub, df);
    boost::geometry::sym_difference(ua, ub, x);
    const std::pair<GeomResult<PolygonSet>, double> checks[] = {
        {union_(a, b), boost::geometry::area(u)},
        {intersection(a, b), boost::geometry::area(in)},
        {difference(a, b), boost::geometry::area(df)},
        {xor_(a, b), boost::geometry::area(x)},
    };
    for (const auto& [got, want] : checks) {
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(valid_result(*got));
      EXPECT_NEAR(area(*got), want, 1e-9 * want + testing::rounding_allowance(*got)) << trial;
    }
  }
}

TEST(BooleanOp, SameResultOnOneThreadAndSixteen) {
  // Many separate clusters of overlapping rings: partitioned and evaluated in parallel.
  std::mt19937_64 rng(3);
  std::vector<Contour> s, c;
  for (int k = 0; k < 600; ++k) {
    const Coord cx = (k % 30) * 10'000, cy = (k / 30) * 10'000;
    for (int j = 0; j < 3; ++j) {
      Contour ring = testing::random_ring(rng, 5, cx, cx + 6'000);
      for (Point& p : ring.points) p.y += cy - cx;
      s.push_back(std::move(ring));
    }
    c.push_back(rect_ring(cx + 1000, cy, cx + 2000, cy + 3000));
  }
  const std::vector<RingRef> sr = testing::refs(s), cr = testing::refs(c);
  auto run = [&](int threads) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    return boolean_op(sr, cr, OverlayRule::Difference, FillRule::EvenOdd);
  };
  auto one = run(1);
  auto many = run(16);
  ASSERT_TRUE(one.has_value());
  ASSERT_TRUE(many.has_value());
  EXPECT_GT(one->polygons.size(), 100u);
  EXPECT_EQ(*one, *many);
}

TEST(BooleanOp, UnionRingsAndPolygonLists) {
  // Overlapping sets merge in one operation; no sets give nothing.
  const std::vector<PolygonSet> sets{rect_set(0, 0, 10, 10), rect_set(5, 0, 15, 10)};
  const auto u = union_rings(sets);
  ASSERT_TRUE(u);
  EXPECT_EQ(*u, rect_set(0, 0, 15, 10));
  EXPECT_TRUE(union_rings({})->empty());
  // Under even-odd a ring inside another is a hole whatever its direction; under
  // non-zero the same two counter-clockwise rings fill the inside.
  const std::vector<Contour> rings{rect_ring(0, 0, 10, 10), rect_ring(2, 2, 4, 4)};
  const auto even_odd = union_polygon_list(rings, FillRule::EvenOdd);
  ASSERT_TRUE(even_odd);
  ASSERT_EQ(even_odd->size(), 1u);
  EXPECT_EQ(even_odd->polygons[0].holes.size(), 1u);
  const auto non_zero = union_polygon_list(rings, FillRule::NonZero);
  ASSERT_TRUE(non_zero);
  EXPECT_TRUE(non_zero->polygons[0].holes.empty());
}

}  // namespace
}  // namespace kv_geom
