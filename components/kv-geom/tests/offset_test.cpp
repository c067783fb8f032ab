#include "kv-geom/offset.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <limits>

#include "ops_fixtures.hpp"

namespace kv_geom {
namespace {

using testing::rect_ring;
using testing::rect_set;
using testing::valid_result;

const ArcTolerance kTol{.max_error = 100, .outside = false};

PolygonSet with_hole(Coord h0, Coord h1) {
  return PolygonSet::from_polygon(
      Polygon{rect_ring(0, 0, 100'000, 100'000), {rect_ring(h0, h0, h1, h1).reversed()}});
}

TEST(Offset, SquareCorners) {
  const PolygonSet square = rect_set(0, 0, 100'000, 100'000);
  const PolygonSet octagon = PolygonSet::from_contour(Contour{{{-4'142, -10'000},
                                                               {104'142, -10'000},
                                                               {110'000, -4'142},
                                                               {110'000, 104'142},
                                                               {104'142, 110'000},
                                                               {-4'142, 110'000},
                                                               {-10'000, 104'142},
                                                               {-10'000, -4'142}}});
  struct Case {
    const char* name;
    OffsetJoin join;
    PolygonSet want;
  };
  const Case cases[] = {
      {"miter past sqrt 2", OffsetJoin::miter(1.5), rect_set(-10'000, -10'000, 110'000, 110'000)},
      {"miter 1", OffsetJoin::miter(1.0), octagon},
      {"square", OffsetJoin::square(), octagon},
  };
  for (const Case& c : cases) {
    auto got = offset_polygon(square, 10'000, c.join, kTol);
    ASSERT_TRUE(got.has_value()) << c.name;
    PolygonSet want = c.want;
    want.polygons[0] = want.polygons[0].canonical();
    EXPECT_EQ(*got, want) << c.name;
  }
  // Round corners are quarter circles of radius 10,000 around the old corners.
  auto round = offset_polygon_simple(square, 10'000, kTol);
  ASSERT_TRUE(round.has_value());
  EXPECT_EQ(round->bounds(), (Rect{-10'000, -10'000, 110'000, 110'000}));
  const double exact = 120'000.0 * 120'000.0 - (4 - M_PI) * 1e8;
  EXPECT_NEAR(round->area(), exact, 2 * M_PI * 10'000 * kTol.max_error);  // chords cut the arcs
  EXPECT_LT(round->area(), exact);  // vertices on the curve lie inside it
  for (const Polygon& p : round->polygons) {
    for (const Point& v : p.outer.points) {
      const double dx = std::max({0.0, -double(v.x), double(v.x) - 100'000});
      const double dy = std::max({0.0, -double(v.y), double(v.y) - 100'000});
      EXPECT_NEAR(std::hypot(dx, dy), 10'000, 1.0);
    }
  }
}

TEST(Offset, ShrinkingTakesTheRingsOwnCorners) {
  const PolygonSet square = rect_set(0, 0, 100'000, 100'000);
  for (OffsetJoin join : {OffsetJoin::round(), OffsetJoin::miter(2), OffsetJoin::square()}) {
    EXPECT_EQ(*offset_polygon(square, -10'000, join, kTol),
              rect_set(10'000, 10'000, 90'000, 90'000));
    EXPECT_TRUE(offset_polygon(square, -60'000, join, kTol)->empty());
  }
}

TEST(Offset, Holes) {
  const PolygonSet set = with_hole(40'000, 60'000);
  auto grown = offset_polygon_simple(set, 5'000, kTol);
  ASSERT_TRUE(grown.has_value());
  ASSERT_EQ(grown->polygons.size(), 1u);
  EXPECT_EQ(grown->polygons[0].holes,
            std::vector{rect_ring(45'000, 45'000, 55'000, 55'000).reversed().rotated_to_least()});
  EXPECT_TRUE(offset_polygon_simple(set, 10'000, kTol)->polygons[0].holes.empty());
  auto shrunk = offset_polygon(set, -5'000, OffsetJoin::miter(2), kTol);
  ASSERT_TRUE(shrunk.has_value());
  const Polygon want{rect_ring(5'000, 5'000, 95'000, 95'000),
                     {rect_ring(35'000, 35'000, 65'000, 65'000).reversed().rotated_to_least()}};
  EXPECT_EQ(*shrunk, PolygonSet{{want}});
  EXPECT_TRUE(valid_result(*offset_polygon_simple(set, -5'000, kTol)));
}

TEST(Offset, NotchesCloseAndNecksSplit) {
  // A U shape whose slot is 4,000 wide closes when grown by 2,000.
  const Contour u{{{0, 0},
                   {30'000, 0},
                   {30'000, 20'000},
                   {17'000, 20'000},
                   {17'000, 5'000},
                   {13'000, 5'000},
                   {13'000, 20'000},
                   {0, 20'000}}};
  auto grown = offset_polygon(PolygonSet::from_contour(u), 2'000, OffsetJoin::miter(2), kTol);
  ASSERT_TRUE(grown.has_value());
  EXPECT_EQ(*grown, rect_set(-2'000, -2'000, 32'000, 22'000));
  // A dumbbell with a neck 2,000 high splits in two when shrunk by more than 1,000.
  const Contour bell{{{0, 0},
                      {10'000, 0},
                      {10'000, 4'000},
                      {20'000, 4'000},
                      {20'000, 0},
                      {30'000, 0},
                      {30'000, 10'000},
                      {20'000, 10'000},
                      {20'000, 6'000},
                      {10'000, 6'000},
                      {10'000, 10'000},
                      {0, 10'000}}};
  auto shrunk = offset_polygon_simple(PolygonSet::from_contour(bell), -1'001, kTol);
  ASSERT_TRUE(shrunk.has_value());
  EXPECT_EQ(shrunk->polygons.size(), 2u);
  EXPECT_EQ(offset_polygon_simple(PolygonSet::from_contour(bell), -999, kTol)->polygons.size(), 1u);
}

TEST(Offset, Errors) {
  const PolygonSet square = rect_set(0, 0, 10, 10);
  struct Case {
    const char* name;
    GeomResult<PolygonSet> got;
    GeomError want;
  };
  const Case cases[] = {
      {"miter limit", offset_polygon(square, 5, OffsetJoin::miter(0.5), kTol),
       GeomError::message("the miter limit must be at least 1, not 0.5")},
      {"nan limit", offset_polygon(square, 5, OffsetJoin::miter(std::nan("")), kTol),
       GeomError::not_finite()},
      {"tolerance first", offset_polygon(square, 0, OffsetJoin::miter(0.5), {.max_error = 0}),
       GeomError::message("the maximum arc error must be between 1 nm and 1 m, not 0 nm")},
      {"reach", offset_polygon_simple(rect_set(0, 0, 999'000'000, 10), 1'000'000, kTol),
       GeomError::out_of_range(1'000'100'002.0)},
      {"range", offset_polygon_simple(rect_set(0, 0, 1'000'000'001, 10), 1, kTol),
       GeomError::out_of_range(1'000'000'001.0)},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.got.has_value()) << c.name;
    EXPECT_EQ(c.got.error(), c.want) << c.name;
  }
  // Round and Square carry no limit, and an empty set is empty for any distance.
  EXPECT_TRUE(offset_polygon(square, 5, {OffsetJoin::Kind::Square, -3}, kTol).has_value());
  EXPECT_TRUE(offset_polygon({}, 5, OffsetJoin::round(), kTol)->empty());
  EXPECT_TRUE(offset_polygon(PolygonSet{{Polygon{}}}, -5, OffsetJoin::round(), kTol)->empty());
}

TEST(Offset, ZeroDistanceMerges) {
  const PolygonSet two{
      {Polygon{rect_ring(0, 0, 10, 10), {}}, Polygon{rect_ring(5, 5, 20, 20), {}}}};
  auto merged = offset_polygon_simple(two, 0, kTol);
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->polygons.size(), 1u);
  EXPECT_EQ(merged->area(), 100.0 + 225.0 - 25.0);
}

TEST(Offset, OutsideFlagCoversEveryPointWithinTheDistance) {
  const Contour tri{{{0, 0}, {50'000, 3'000}, {20'000, 40'000}}};
  const PolygonSet set = PolygonSet::from_contour(tri);
  auto grown = offset_polygon_simple(set, 7'000, {.max_error = 500, .outside = true});
  ASSERT_TRUE(grown.has_value());
  for (const Point& corner : tri.points) {
    for (int k = 0; k < 360; k += 5) {
      const double a = k * M_PI / 180;
      const Point p{corner.x + static_cast<Coord>(std::floor(6'999 * std::cos(a))),
                    corner.y + static_cast<Coord>(std::floor(6'999 * std::sin(a)))};
      EXPECT_TRUE(rings_contain_point(*grown, p)) << k;
    }
  }
}

TEST(Offset, SameResultOnOneThreadAndSixteen) {
  PolygonSet set;
  for (int i = 0; i < 300; ++i) {
    // Concave stars of 16 points: 4,800 ring points take the parallel branch.
    Contour star;
    for (int k = 0; k < 16; ++k) {
      const double a = k * M_PI / 8, r = k % 2 ? 3'000 : 8'000;
      star.points.push_back({(i % 20) * 20'000 + static_cast<Coord>(r * std::cos(a)),
                             (i / 20) * 20'000 + static_cast<Coord>(r * std::sin(a))});
    }
    set.polygons.push_back(Polygon{std::move(star), {}});
  }
  auto run = [&](int threads) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    return offset_polygon_simple(set, 2'500, kTol);
  };
  auto one = run(1), many = run(16);
  ASSERT_TRUE(one.has_value());
  EXPECT_TRUE(valid_result(*one));
  EXPECT_EQ(*one, *many);
}

}  // namespace
}  // namespace kv_geom
