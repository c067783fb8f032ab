#include "kv-geom/path.hpp"

#include <gtest/gtest.h>

namespace kv_geom {
namespace {

using PathPts = std::vector<Point>;

Path circle_path() {
  Path p{{1000, 0}, {}};
  p.arc_to({0, 0}, {1000, 0}, false);
  return p;
}

TEST(Path, ToContourChordsOrTangents) {
  EXPECT_EQ(circle_path().to_contour({1000, false})->points, (PathPts{{1000, 0},
                                                                  {707, 707},
                                                                  {0, 1000},
                                                                  {-707, 707},
                                                                  {-1000, 0},
                                                                  {-707, -707},
                                                                  {0, -1000},
                                                                  {707, -707}}));
  EXPECT_EQ(circle_path().to_contour({1000, true})->points, (PathPts{{1000, 0},
                                                                 {1000, 414},
                                                                 {414, 1000},
                                                                 {-414, 1000},
                                                                 {-1000, 414},
                                                                 {-1000, -414},
                                                                 {-414, -1000},
                                                                 {414, -1000},
                                                                 {1000, -414}}));
}

// A clockwise ring with an arc bulging out: the outside flag must still cover the shape.
TEST(Path, ToContourCoversForEitherDirection) {
  Path ccw{{0, 0}, {}};
  ccw.line_to({2000, 0}).arc_to({1000, 0}, {0, 0}, false);  // half disc above the x axis
  Path cw{{0, 0}, {}};
  cw.arc_to({1000, 0}, {2000, 0}, true).line_to({0, 0});  // the same half disc, clockwise
  for (const Path& p : {ccw, cw}) {
    const Contour out = *p.to_contour({50, true});
    const Contour in = *p.to_contour({50, false});
    EXPECT_GT(std::abs(static_cast<double>(out.area2())),
              std::abs(static_cast<double>(in.area2())));
    EXPECT_EQ(out.bounds()->max_y, 1000);  // tangent at the top of the cap
    EXPECT_EQ((ccw.to_contour({50, true})->area()), out.area());
  }
}

TEST(Path, Errors) {
  Path open{{0, 0}, {}};
  open.line_to({10, 0});
  EXPECT_EQ(open.to_contour({1000, false}).error().fmt(),
            "the path must end where it starts to enclose an area");
  EXPECT_EQ(open.to_contour({0, false}).error().fmt(),
            "the maximum arc error must be between 1 nm and 1 m, not 0 nm");
  EXPECT_EQ(open.polyline({0, false}).error().fmt(),
            "the maximum arc error must be between 1 nm and 1 m, not 0 nm");
  Path bad_arc{{0, 0}, {}};
  bad_arc.line_to({1000, 0}).arc_to({0, 0}, {0, 1011}, false);
  EXPECT_EQ(bad_arc.elements().error().fmt(),
            "the arc's endpoints are at different distances from its center (1000 nm and 1011 nm)");
  Path far{{0, 0}, {}};
  far.line_to({10, 0}).line_to({2'000'000'000, 0});
  EXPECT_EQ(far.elements().error(), GeomError::out_of_range(2e9));
  EXPECT_EQ((Path{{0, 3'000'000'000}, {}}.polyline({10, false}).error()),
            GeomError::out_of_range(3e9));
  // Flattening outside a circle at the edge of the range leaves the range.
  Path edge{{999'000'000, 1'000'000}, {}};
  edge.arc_to({999'000'000, 0}, {999'000'000, 1'000'000}, false);
  EXPECT_TRUE(edge.to_contour({1000, false}));
  auto beyond = edge.to_contour({1000, true});
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().kind(), GeomError::Kind::OutOfRange);
  EXPECT_GT(beyond.error().value(), 1e9);
}

TEST(Path, BuildingAndQueries) {
  EXPECT_EQ(Path::from_points(PathPts{}), std::nullopt);
  const Path p = *Path::from_points(PathPts{{0, 0}, {10, 5}});
  EXPECT_EQ(p.bounds(), (Rect{0, 0, 10, 5}));
  EXPECT_EQ(p.end_point(), (Point{10, 5}));
  EXPECT_FALSE(p.is_closed());
  Path q = p;
  q.close();
  EXPECT_TRUE(q.is_closed());
  EXPECT_EQ(q.steps.size(), 2u);
  q.close();
  EXPECT_EQ(q.steps.size(), 2u);
  Path lone{{4, 4}, {}};
  EXPECT_EQ(*lone.polyline({10, false}), (PathPts{{4, 4}}));
  EXPECT_FALSE(lone.is_closed());
  lone.close();
  EXPECT_EQ(lone.steps.size(), 1u);
  EXPECT_TRUE(lone.is_closed());
  Path arc{{1000, 0}, {}};
  arc.arc_to({0, 0}, {-1000, 0}, false);
  EXPECT_EQ(arc.bounds(), (Rect{-1000, 0, 1000, 1000}));
  EXPECT_EQ(arc.polyline({1000, false})->back(), (Point{-1000, 0}));
}

}  // namespace
}  // namespace kv_geom
