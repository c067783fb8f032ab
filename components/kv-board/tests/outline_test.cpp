#include "kv-board/outline.hpp"

#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include "kv-geom/path.hpp"
#include "kv-geom/spatial.hpp"

namespace kv_board {
namespace {

using kv_model::ResolvedArc;
using kv_model::ResolvedXy;
using Entries = std::vector<kv_model::ResolvedOutlinePoint>;
constexpr double OutlineNaN = std::numeric_limits<double>::quiet_NaN();

class MapDrawings final : public DrawingSource {
 public:
  std::map<std::string, DrawingRings, std::less<>> drawings;
  std::expected<DrawingRings, std::string> load(std::string_view name) const override {
    const auto it = drawings.find(name);
    if (it == drawings.end()) return EmptyDrawings{}.load(name);
    return it->second;
  }
};

DrawingRings square_ring(double x, double y, double s) {
  return {{{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}}};
}

std::size_t arc_steps(const kv_geom::Path& path) {
  std::size_t n = 0;
  for (const auto& step : path.steps)
    n += std::holds_alternative<kv_geom::PathStep::Arc>(step.step);
  return n;
}

TEST(RectShape, OddSizesRadiusOverChamfer) {
  auto odd = rect_shape({0, 0}, 5, 3, 0, 0, 0, OUTLINE_TOLERANCE);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->paths[0].start, (Point{-2, -1}));
  EXPECT_EQ(odd->polygons.bounds(), (Rect{-2, -1, 3, 2}));

  auto both =
      rect_shape({1'000'000, 0}, 10'000'000, 6'000'000, 1'000'000, 500'000, 90, OUTLINE_TOLERANCE);
  ASSERT_TRUE(both);
  EXPECT_EQ(arc_steps(both->paths[0]), 4u);
  EXPECT_EQ(both->paths[0].steps.size(), 8u);
  EXPECT_EQ(both->polygons.bounds(), (Rect{-2'000'000, -5'000'000, 4'000'000, 5'000'000}));

  auto chamfered = rect_shape({0, 0}, 10'000, 10'000, 0, 1'000, 0, OUTLINE_TOLERANCE);
  ASSERT_TRUE(chamfered);
  EXPECT_EQ(chamfered->polygons.polygons[0].outer.size(), 8u);

  EXPECT_FALSE(rect_shape({0, 0}, 10, 10, 0, 0, OutlineNaN, OUTLINE_TOLERANCE));
  EXPECT_FALSE(rect_shape({0, 0}, 10, 10, 6, 0, 0, OUTLINE_TOLERANCE));
}

TEST(PointsPath, EntriesNumberedFromOne) {
  auto repeated = points_path(
      Entries{ResolvedXy{0, 0}, ResolvedXy{10, 0}, ResolvedXy{10, 0}, ResolvedXy{10, 10}},
      "The board outline");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->start, (Point{0, 0}));
  ASSERT_EQ(repeated->steps.size(), 3u);
  EXPECT_EQ(repeated->steps.back().end(), (Point{0, 0}));

  auto full = points_path(Entries{ResolvedArc{{1, 1}, 2, 0, 360}}, "C");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->start, (Point{3'000'000, 1'000'000}));
  ASSERT_EQ(full->steps.size(), 1u);
  EXPECT_EQ(full->steps[0].end(), full->start);

  auto clockwise = points_path(Entries{ResolvedXy{0, 0}, ResolvedArc{{0, 0}, 1, 90, 0}}, "C");
  ASSERT_TRUE(clockwise);
  const auto& arc = std::get<kv_geom::PathStep::Arc>(clockwise->steps[1].step);
  EXPECT_TRUE(arc.clockwise);
  EXPECT_EQ(arc.end, (Point{1'000'000, 0}));

  const std::string too_far = kv_geom::mm_to_nm(5000).error().fmt();
  const struct {
    Entries entries;
    std::string message;
  } failures[] = {
      {{}, "The board outline has no points."},
      {{ResolvedXy{0, 0}, ResolvedXy{1, 1}, ResolvedArc{{5000, 0}, 1, 0, 90}},
       "The board outline's arc 3: " + too_far},
      {{ResolvedArc{{0, 0}, 1, 0, 90}, ResolvedXy{0, OutlineNaN}},
       "The board outline's point 2: the value is not a finite number"},
  };
  for (const auto& f : failures) {
    auto r = points_path(f.entries, "The board outline");
    ASSERT_FALSE(r) << f.message;
    EXPECT_EQ(r.error(), f.message);
  }
}

TEST(OutlineShapeTest, PolygonChecks) {
  const std::string no_area =
      "The board outline encloses no area: give it at least three points that aren't on one line.";
  const struct {
    Entries points;
    std::string message;
  } failures[] = {
      {{ResolvedXy{0, 0}, ResolvedXy{1, 0}, ResolvedXy{2, 0}}, no_area},
      {{ResolvedXy{0, 0}, ResolvedXy{1, 1}, ResolvedXy{0, 0}, ResolvedXy{1, 1}}, no_area},
      {{ResolvedXy{0, 0}, ResolvedXy{10, 10}, ResolvedXy{10, 0}, ResolvedXy{0, 10}},
       "The board outline crosses itself near (0, 0): reorder its points so its edges don't "
       "cross."},
  };
  for (const auto& f : failures) {
    auto r = outline_shape(kv_model::ResolvedPolygon{f.points}, EmptyDrawings{});
    ASSERT_FALSE(r) << f.message;
    EXPECT_EQ(r.error(), f.message);
  }
  auto midpoints = outline_shape(
      kv_model::ResolvedPolygon{{ResolvedXy{0, 0}, ResolvedXy{5, 0}, ResolvedXy{10, 0},
                                 ResolvedXy{10, 5}, ResolvedXy{10, 10}, ResolvedXy{0, 10},
                                 ResolvedXy{0, 5}}},
      EmptyDrawings{});
  ASSERT_TRUE(midpoints);
  EXPECT_EQ(midpoints->polygons.polygons[0].outer.size(), 4u);

  // Clockwise: the path turns round, its arc keeps its centre and turns the other way.
  auto clockwise = outline_shape(
      kv_model::ResolvedPolygon{{ResolvedXy{0, 0}, ResolvedXy{0, 10}, ResolvedXy{10, 10},
                                 ResolvedArc{{10, 5}, 5, 90, -90}}},
      EmptyDrawings{});
  ASSERT_TRUE(clockwise) << clockwise.error();
  const kv_geom::Path& path = clockwise->paths[0];
  EXPECT_EQ(path.start, (Point{0, 0}));
  bool saw_arc = false;
  for (const auto& step : path.steps) {
    if (const auto* arc = std::get_if<kv_geom::PathStep::Arc>(&step.step)) {
      saw_arc = true;
      EXPECT_FALSE(arc->clockwise);
      EXPECT_EQ(arc->center, (Point{10'000'000, 5'000'000}));
      EXPECT_EQ(arc->end, (Point{10'000'000, 10'000'000}));
    }
  }
  EXPECT_TRUE(saw_arc);
  EXPECT_GT(clockwise->polygons.area2(), 0);
  EXPECT_GT(path.to_contour(OUTLINE_TOLERANCE)->area2(), 0);
}

TEST(OutlineShapeTest, RectAndDrawingMessages) {
  MapDrawings drawings;
  drawings.drawings["line"] = {{{0, 0}, {0, 10}}};
  drawings.drawings["square"] = square_ring(3, 3, 2);
  drawings.drawings["bad"] = {{{0, 0}, {OutlineNaN, 1}, {1, 1}}};
  const struct {
    kv_model::ResolvedOutline outline;
    std::string message;
  } failures[] = {
      {kv_model::ResolvedRectOutline{{0, 10}, {}, {}},
       "The board outline's size must be positive."},
      {kv_model::ResolvedRectOutline{{OutlineNaN, 10}, {}, {}},
       "The board outline's size: the value is not a finite number"},
      {kv_model::ResolvedRectOutline{{10, 10}, OutlineNaN, {}},
       "The board outline's corners: the value is not a finite number"},
      {kv_model::ResolvedRectOutline{{10, 10}, {}, OutlineNaN},
       "The board outline's chamfer: the value is not a finite number"},
      {kv_model::ResolvedSvgOutline{"logo", {0, 0}},
       "The board outline uses the drawing `logo`, but there's no imported drawing `logo` in this "
       "project."},
      {kv_model::ResolvedSvgOutline{"square", {0, 20}},
       "The board outline's size must be positive."},
      {kv_model::ResolvedSvgOutline{"line", {40, 20}},
       "The board outline's drawing `line` has no filled area to scale."},
      {kv_model::ResolvedSvgOutline{"bad", {40, 20}},
       "The board outline's drawing `bad` has a point that isn't a finite number."},
  };
  for (const auto& f : failures) {
    auto r = outline_shape(f.outline, drawings);
    ASSERT_FALSE(r) << f.message;
    EXPECT_EQ(r.error(), f.message);
  }
  auto rect = outline_shape(kv_model::ResolvedSvgOutline{"square", {40, 20}}, drawings);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->polygons.bounds(), (Rect{-20'000'000, -10'000'000, 20'000'000, 10'000'000}));
  EXPECT_EQ(rect->paths.size(), 1u);
}

TEST(FitDrawing, OverlapsUniteAndApartStayApart) {
  DrawingRings overlapping = square_ring(0, 0, 2);
  overlapping.push_back(square_ring(1, 1, 2)[0]);
  auto one = fit_drawing(overlapping, 3'000, 3'000, kv_geom::Transform{});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->polygons.size(), 1u);
  EXPECT_EQ(one->paths.size(), 1u);
  DrawingRings apart = square_ring(0, 0, 1);
  apart.push_back(square_ring(5, 0, 1)[0]);
  auto two = fit_drawing(apart, 6'000, 1'000, kv_geom::Transform{});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->polygons.size(), 2u);
  EXPECT_EQ(two->paths.size(), 2u);
  // A point at the centre maps to the transform of the origin.
  const auto moved = kv_geom::Transform::new_(0, false, {7, 9});
  EXPECT_EQ(fit_drawing_points({{{1, 1}}}, 1, 1, 2, 2, *moved)[0][0], (Point{7, 9}));
  EXPECT_EQ(fit_drawing_points({{{OutlineNaN, 1e300}}}, 0, 0, 1, 1, kv_geom::Transform{})[0][0],
            (Point{0, kv_geom::COORD_MAX}));
}

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint, false, false>;

BPolygon to_boost(const Polygon& p) {
  BPolygon out;
  for (Point q : p.outer.points) out.outer().emplace_back(q.x, q.y);
  return out;
}

TEST(AreaShape, ShapesAgainstClosedFormsAndTheToleranceSide) {
  const auto label = [] { return std::string("Cutout `c`"); };
  auto odd = area_shape(kv_model::ResolvedCircleArea{{0, 0}, 0.000003}, CUTOUT_TOLERANCE, label);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->paths[0].start, (Point{1, 0}));

  auto dot_slot =
      area_shape(kv_model::ResolvedSlotArea{{1, 1}, {1, 1}, 2}, OUTLINE_TOLERANCE, label);
  ASSERT_TRUE(dot_slot);
  EXPECT_EQ(
      dot_slot->paths[0],
      (kv_geom::Path{
          {2'000'000, 1'000'000},
          {{kv_geom::PathStep::Arc{{1'000'000, 1'000'000}, {2'000'000, 1'000'000}, false}}}}));

  const double r = 3'000'000;
  const double pi = std::numbers::pi;
  for (bool outside : {true, false}) {
    const ArcTolerance tol{.max_error = 5'000, .outside = outside};
    auto circle = area_shape(kv_model::ResolvedCircleArea{{2, 2}, 6}, tol, label);
    ASSERT_TRUE(circle);
    const BPolygon poly = to_boost(circle->polygons.polygons[0]);
    EXPECT_NEAR(bg::area(poly), pi * r * r, 2 * pi * r * 5'000);
    // Points of the true curve lie inside a cut-out's polygon; a zone's vertices lie on it.
    for (int deg = 0; deg < 360; deg += 7) {
      const double a = deg * pi / 180;
      const BPoint on(2e6 + r * std::cos(a), 2e6 + r * std::sin(a));
      if (outside) {
        EXPECT_TRUE(bg::covered_by(on, poly)) << deg;
      }
    }
    if (!outside) {
      for (Point v : circle->polygons.polygons[0].outer.points)
        EXPECT_LE(std::hypot(v.x - 2e6, v.y - 2e6), r + 1);
    }
    auto slot = area_shape(kv_model::ResolvedSlotArea{{0, 0}, {10, 0}, 2}, tol, label);
    ASSERT_TRUE(slot);
    EXPECT_NEAR(bg::area(to_boost(slot->polygons.polygons[0])), 10e6 * 2e6 + pi * 1e12,
                (20e6 + 2 * pi * 1e6) * 5'000);
    auto rounded = area_shape(kv_model::ResolvedRectArea{{0, 0}, {10, 6}, 1, 30}, tol, label);
    ASSERT_TRUE(rounded);
    EXPECT_NEAR(bg::area(to_boost(rounded->polygons.polygons[0])), 60e12 - (4 - pi) * 1e12,
                32e6 * 5'000);
  }

  const struct {
    kv_model::ResolvedArea area;
    std::string message;
  } failures[] = {
      {kv_model::ResolvedRectArea{{0, 0}, {-1, 1}, {}, 0}, "Cutout `c`'s size must be positive."},
      {kv_model::ResolvedRectArea{{OutlineNaN, 0}, {1, 1}, {}, 0},
       "Cutout `c`'s position: the value is not a finite number"},
      {kv_model::ResolvedRectArea{{0, 0}, {1, 1}, OutlineNaN, 0},
       "Cutout `c`'s corners: the value is not a finite number"},
      {kv_model::ResolvedCircleArea{{0, 0}, OutlineNaN},
       "Cutout `c`'s diameter: the value is not a finite number"},
      {kv_model::ResolvedSlotArea{{0, OutlineNaN}, {1, 1}, 1},
       "Cutout `c`'s start: the value is not a finite number"},
      {kv_model::ResolvedSlotArea{{0, 0}, {OutlineNaN, 1}, 1},
       "Cutout `c`'s end: the value is not a finite number"},
      {kv_model::ResolvedSlotArea{{0, 0}, {1, 1}, OutlineNaN},
       "Cutout `c`'s width: the value is not a finite number"},
      {kv_model::ResolvedPolygon{{ResolvedXy{0, 0}}},
       "Cutout `c` encloses no area: give it at least three points that aren't on one line."},
  };
  for (const auto& f : failures) {
    auto shape = area_shape(f.area, CUTOUT_TOLERANCE, label);
    ASSERT_FALSE(shape) << f.message;
    EXPECT_EQ(shape.error(), f.message);
  }
  auto tiny = area_shape(kv_model::ResolvedCircleArea{{0, 0}, 0.000001}, CUTOUT_TOLERANCE, label);
  ASSERT_FALSE(tiny);
  EXPECT_EQ(tiny.error().rfind("Cutout `c`: ", 0), 0u) << tiny.error();
}

TEST(SmallShapeOperations, UnionsRingsAndContainment) {
  const Polygon a{{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, {}};
  const Polygon b{{{{5, 5}, {15, 5}, {15, 15}, {5, 15}}}, {}};
  const Polygon c{{{{20, 0}, {30, 0}, {30, 10}, {20, 10}}}, {}};
  const std::vector<PolygonSet> overlapping{PolygonSet::from_polygon(a),
                                            PolygonSet::from_polygon(b)};
  EXPECT_EQ(union_shapes(overlapping)->size(), 1u);
  const std::vector<PolygonSet> apart{PolygonSet::from_polygon(a), PolygonSet::from_polygon(c)};
  EXPECT_EQ(union_shapes(apart)->size(), 2u);
  auto reversed = a.outer.reversed();
  EXPECT_EQ(*simplify_ring(reversed.points, kv_geom::FillRule::NonZero),
            *simplify_ring(a.outer.points, kv_geom::FillRule::NonZero));
  auto found = first_polygon_containing({a, c}, {20, 0}, {30, 5});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, c);
  EXPECT_FALSE(first_polygon_containing({a, c}, {5, 5}, {25, 5}));
  EXPECT_FALSE(board_outline_bounds(OutlineShape{}));

  auto index = kv_geom::PolygonIndex::build(PolygonSet::from_polygon(a));
  ASSERT_TRUE(index);
  const std::vector<Point> same{{5, 20}, {20, 5}};
  EXPECT_EQ(nearest_point({-10, 5}, same, *index), (Point{-10, 5}));
  const std::vector<Point> nearer{{5, 20}, {12, 5}, {5, 12}};
  EXPECT_EQ(nearest_point({-10, 5}, nearer, *index), (Point{12, 5}));
}

}  // namespace
}  // namespace kv_board
