// Image geometry: object shapes, polarity runs, the flash cache, the board profile,
// placing copies, the curve helpers and the attribute questions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kv-geom/boolean.hpp"
#include "kv-geom/triangulate.hpp"
#include "kv-gerber/gerber_image.hpp"
#include "kv-gerber/gerber_reader.hpp"

namespace kv_gerber {
namespace {

using kv_geom::I128;
using kv_geom::Rect;

constexpr Coord GERBER_IMAGE_MM = 1'000'000;
const kv_geom::ArcTolerance GERBER_IMAGE_TOL{.max_error = 200, .outside = false};
const std::string GERBER_IMAGE_HEAD = "%FSLAX46Y46*%\n%MOMM*%\n";

GerberImage gerber_image_read(const std::string& body) {
  auto r = read_gerber(GERBER_IMAGE_HEAD + body + "M02*");
  EXPECT_TRUE(r) << r.error().text();
  return r ? *r : GerberImage{};
}

PolygonSet gerber_image_geometry(const std::string& body) {
  auto g = image_geometry(gerber_image_read(body), GERBER_IMAGE_TOL);
  EXPECT_TRUE(g) << g.error().text();
  return g ? *g : PolygonSet{};
}

TEST(GerberImage, Strokes) {
  // A round line from a point to itself is a disc.
  auto g = gerber_image_geometry("%ADD10C,1*%D10*X0Y0D02*X0Y0D01*");
  EXPECT_EQ(g.bounds(), (Rect{-500'000, -500'000, 500'000, 500'000}));
  // A 2 mm square drawn 10 mm along x: the rectangle from (-1, -1) to (11, 1) mm.
  g = gerber_image_geometry("%ADD10R,2X2*%D10*X0Y0D02*X10000000Y0D01*");
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g.bounds(), (Rect{-GERBER_IMAGE_MM, -GERBER_IMAGE_MM, 11 * GERBER_IMAGE_MM, GERBER_IMAGE_MM}));
  EXPECT_EQ(g.polygons[0].outer.size(), 4u);
  // Drawn diagonally: a hexagon.
  g = gerber_image_geometry("%ADD10R,2X2*%D10*X0Y0D02*X10000000Y10000000D01*");
  EXPECT_EQ(g.polygons[0].outer.size(), 6u);
  // Diameter 0, or a matrix without area, draws nothing.
  EXPECT_TRUE(gerber_image_geometry("%ADD10C,0*%D10*X0Y0D02*X5D01*").empty());
  EXPECT_TRUE(gerber_image_geometry("%ADD10C,1*%%LS0.0000000001*%D10*X0Y0D02*X5D01*").empty());
  // An arc from a point to itself is a full ring.
  g = gerber_image_geometry("%ADD10C,0.2*%D10*G75*G03*X1000000Y0D02*X1000000Y0I-1000000J0D01*");
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g.polygons[0].holes.size(), 1u);
}

TEST(GerberImage, Failures) {
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"%ADD10O,1X2*%D10*X0Y0D02*X5D01*",
       "aperture D10 draws a line, but only round (and, deprecated, rectangular) apertures may "
       "(Gerber 2026.05 §4.7)"},
      {"%ADD10R,1X2*%D10*G75*G03*X0Y0D02*X5Y5I5J0D01*",
       "aperture D10 draws an arc, but only round apertures may (Gerber 2026.05 §8.2.3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto g = image_geometry(gerber_image_read(c.body), GERBER_IMAGE_TOL);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().text(), c.error);
  }
  GerberImage image = gerber_image_read("%ADD10C,1*%D10*X0Y0D03*");
  image.apertures.clear();
  EXPECT_EQ(image_geometry(image, GERBER_IMAGE_TOL).error().text(), "aperture D10 isn't defined");
}

TEST(GerberImage, Polarity) {
  // Dark square, a clear disc inside it, a dark dot inside the disc: a ring-shaped hole.
  auto g =
      gerber_image_geometry("%ADD10R,10X10*%%ADD11C,6*%%ADD12C,2*%D10*X0Y0D03*%LPC*%D11*D03*%LPD*%D12*D03*");
  ASSERT_EQ(g.size(), 2u);
  EXPECT_TRUE(kv_geom::rings_contain_point(g, {0, 0}));
  EXPECT_FALSE(kv_geom::rings_contain_point(g, {2 * GERBER_IMAGE_MM, 0}));
  EXPECT_TRUE(kv_geom::rings_contain_point(g, {4 * GERBER_IMAGE_MM, 0}));
  // Only clear objects: nothing.
  EXPECT_TRUE(gerber_image_geometry("%ADD11C,6*%%LPC*%D11*X0Y0D03*").empty());
  EXPECT_TRUE(image_geometry(GerberImage{}, GERBER_IMAGE_TOL)->empty());
}

TEST(GerberImage, StandardApertures) {
  // Circle with a hole, obround, polygon; a hole of 1 nm is ignored; a 1 nm circle is empty.
  auto g = gerber_image_geometry("%ADD10C,2X1*%D10*X0Y0D03*");
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g.polygons[0].holes.size(), 1u);
  g = gerber_image_geometry("%ADD10C,2X0.000001*%D10*X0Y0D03*");
  EXPECT_TRUE(g.polygons[0].holes.empty());
  EXPECT_TRUE(gerber_image_geometry("%ADD10C,0.000001*%D10*X0Y0D03*").empty());
  g = gerber_image_geometry("%ADD10O,4X2*%D10*X0Y0D03*");
  EXPECT_EQ(g.bounds(), (Rect{-2 * GERBER_IMAGE_MM, -GERBER_IMAGE_MM, 2 * GERBER_IMAGE_MM, GERBER_IMAGE_MM}));
  g = gerber_image_geometry("%ADD10P,2X4X45*%D10*X0Y0D03*");
  EXPECT_EQ(g.polygons[0].outer.size(), 4u);
  EXPECT_EQ(g.bounds(), (Rect{-707'107, -707'107, 707'107, 707'107}));
  // A rotated rectangle pad: exact corners at a quarter turn.
  g = gerber_image_geometry("%LR90*%%ADD10R,4X2*%D10*X0Y0D03*");
  EXPECT_EQ(g.bounds(), (Rect{-GERBER_IMAGE_MM, -2 * GERBER_IMAGE_MM, GERBER_IMAGE_MM, 2 * GERBER_IMAGE_MM}));
}

TEST(GerberImage, FlashCacheKey) {
  const ApertureTransform plus{1.0, 0.0, 0.0, 1.0}, minus{1.0, -0.0, -0.0, 1.0};
  EXPECT_EQ(flash_key(10, plus), flash_key(10, minus));
  EXPECT_NE(flash_key(10, plus), flash_key(11, plus));
  GerberImage image = gerber_image_read("%ADD10C,1*%D10*X0Y0D03*X5000000Y0D03*");
  image.objects[1].matrix = minus;
  FlashCache cache;
  for (const ImageObject& o : image.objects) ASSERT_TRUE(object_geometry(image, o, GERBER_IMAGE_TOL, cache));
  EXPECT_EQ(cache.size(), 1u);
}

TEST(GerberImage, Regions) {
  // A contour that returns to its start with two distinct points is skipped; the rest counts.
  auto g = gerber_image_geometry(
      "G36*X0Y0D02*X5000000Y0D01*X0Y0D01*X0Y0D02*X1000000Y0D01*X1000000Y1000000D01*X0Y0D01*G37*");
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g.area2(), I128{GERBER_IMAGE_MM} * GERBER_IMAGE_MM);
  // A region with an arc segment: a half disc.
  g = gerber_image_geometry("G36*G75*X-1000000Y0D02*G02*X1000000Y0I1000000J0D01*G01*X-1000000Y0D01*G37*");
  ASSERT_EQ(g.size(), 1u);
  EXPECT_NEAR(static_cast<double>(g.bounds()->max_y), GERBER_IMAGE_MM, 200);
  EXPECT_EQ(g.bounds()->min_y, 0);
}

TEST(GerberImage, PlaceObject) {
  ImageObject flash;
  flash.kind = ObjectKind::Flash;
  flash.position = {1, 2};
  flash.matrix = {2, 0, 0, 2};
  EXPECT_EQ(place_object(flash, {}, 0, 0, false), flash);
  const ImageObject turned = place_object(flash, {0, -1, 1, 0}, 100, 0, false);
  EXPECT_EQ(turned.position, (Point{98, 1}));
  EXPECT_EQ(turned.matrix, (ApertureTransform{0, -2, 2, 0}));
  flash.position = {5, -5};
  EXPECT_EQ(place_object(flash, {0.5, 0, 0, 0.5}, 0, 0, false).position, (Point{3, -3}));
  flash.position = {10, 0};
  EXPECT_EQ(place_object(flash, {}, std::numeric_limits<Coord>::max(), 0, false).position.x,
            std::numeric_limits<Coord>::max());
  ImageObject arc;
  arc.kind = ObjectKind::Arc;
  arc.counter_clockwise = false;
  arc.polarity = Polarity::Clear;
  const ImageObject mirrored = place_object(arc, {-1, 0, 0, 1}, 0, 0, true);
  EXPECT_TRUE(mirrored.counter_clockwise);
  EXPECT_EQ(mirrored.polarity, Polarity::Dark);
  ImageObject region;
  region.kind = ObjectKind::Region;
  region.contours = {{{0, 0}, {{{10, 0}, {5, 0}, true, false}, {{0, 0}, {}, false, false}}}};
  const ImageObject r2 = place_object(region, {-1, 0, 0, 1}, 0, 0, false);
  EXPECT_TRUE(r2.contours[0].segments[0].counter_clockwise);
  EXPECT_EQ(r2.contours[0].segments[0].end, (Point{-10, 0}));
}

TEST(GerberImage, ApertureTransform) {
  EXPECT_EQ(aperture_transform(false, false, 90, 1), (ApertureTransform{0, -1, 1, 0}));
  EXPECT_EQ(aperture_transform(false, false, -90, 2), (ApertureTransform{0, 2, -2, 0}));
  // Mirror first, then rotate: mirror x then a quarter turn sends (1, 0) to (0, -1).
  const ApertureTransform m = aperture_transform(true, false, 90, 1);
  EXPECT_EQ(m.a * 1 + m.b * 0, 0);
  EXPECT_EQ(m.c * 1 + m.d * 0, -1);
  EXPECT_TRUE(m.mirrors());
}

TEST(GerberImage, TransformPolygons) {
  const PolygonSet square = PolygonSet::from_contour({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
  const PolygonSet m = transform_polygons(square, {-1, 0, 0, 1});
  EXPECT_TRUE(m.polygons[0].outer.is_counter_clockwise());
  EXPECT_EQ(m.bounds(), (Rect{-10, 0, 0, 10}));
  const PolygonSet n = transform_polygons(square, {std::nan(""), 0, 0, 1});
  EXPECT_EQ(n.bounds(), (Rect{0, 0, 0, 10}));
  EXPECT_EQ(translate_polygons(square, {5, -5}).bounds(), (Rect{5, -5, 15, 5}));
}

TEST(GerberImage, ArcPoints) {
  std::vector<Point> pts;
  append_arc_points({GERBER_IMAGE_MM, 0}, {0, GERBER_IMAGE_MM}, {0, 0}, true, GERBER_IMAGE_TOL, pts);
  ASSERT_GT(pts.size(), 2u);
  EXPECT_EQ(pts.back(), (Point{0, GERBER_IMAGE_MM}));
  for (const Point& p : pts)
    EXPECT_NEAR(std::hypot(static_cast<double>(p.x), static_cast<double>(p.y)), GERBER_IMAGE_MM, 1.0);
  pts.clear();
  append_arc_points({GERBER_IMAGE_MM, 0}, {GERBER_IMAGE_MM, 0}, {0, 0}, false, GERBER_IMAGE_TOL, pts);
  EXPECT_EQ(pts.back(), (Point{GERBER_IMAGE_MM, 0}));
  EXPECT_LT(pts.front().y, 0);  // clockwise from (1, 0) goes down first
  pts.clear();
  append_arc_points({0, 0}, {5, 5}, {0, 0}, true, GERBER_IMAGE_TOL, pts);
  EXPECT_EQ(pts, (std::vector<Point>{{5, 5}}));
  // The radius blends from the start's to the end's.
  pts.clear();
  append_arc_points({GERBER_IMAGE_MM, 0}, {-2 * GERBER_IMAGE_MM, 0}, {0, 0}, true, GERBER_IMAGE_TOL, pts);
  const Point mid = pts[pts.size() / 2];
  EXPECT_NEAR(std::hypot(static_cast<double>(mid.x), static_cast<double>(mid.y)), 1.5 * GERBER_IMAGE_MM,
              0.02 * GERBER_IMAGE_MM);
}

TEST(GerberImage, ConvexHull) {
  std::vector<Point> pts{{0, 0}, {10, 10}, {5, 5},  {10, 0}, {0, 10},
                         {5, 0}, {10, 5},  {5, 10}, {0, 5},  {0, 0}};
  EXPECT_EQ(convex_hull(pts), (std::vector<Point>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  std::vector<Point> two{{3, 3}, {1, 1}, {3, 3}};
  EXPECT_EQ(convex_hull(two), (std::vector<Point>{{1, 1}, {3, 3}}));
}

TEST(GerberImage, BoardProfile) {
  // Four lines in any order and direction close into the rectangle.
  GerberImage image = gerber_image_read(
      "%ADD10C,0.1*%D10*X0Y0D02*X10000000Y0D01*X0Y5000000D02*X10000000Y5000000D01*"
      "X0Y0D02*X0Y5000000D01*X10000000Y0D02*X10000000Y5000000D01*");
  auto b = board_profile(image, GERBER_IMAGE_TOL);
  ASSERT_TRUE(b) << b.error().text();
  EXPECT_EQ(b->area2(), I128{2} * 10 * GERBER_IMAGE_MM * 5 * GERBER_IMAGE_MM);
  // An inner rectangle drawn the same way is a hole.
  image = gerber_image_read(
      "%ADD10C,0.1*%D10*X0Y0D02*X10000000Y0D01*Y10000000D01*X0D01*Y0D01*"
      "X2000000Y2000000D02*X4000000D01*Y4000000D01*X2000000D01*Y2000000D01*");
  b = board_profile(image, GERBER_IMAGE_TOL);
  ASSERT_TRUE(b) << b.error().text();
  ASSERT_EQ(b->size(), 1u);
  EXPECT_EQ(b->polygons[0].holes.size(), 1u);
  // A full circle arc is a disc.
  b = board_profile(gerber_image_read("%ADD10C,0.1*%D10*G75*G03*X1000000Y0D02*X1000000Y0I-1000000J0D01*"), GERBER_IMAGE_TOL);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->size(), 1u);
  // Not closed: the chain stops at the end of the first line.
  b = board_profile(gerber_image_read("%ADD10C,0.1*%D10*X0Y0D02*X10000000Y0D01*X10000000Y1D02*X0Y0D01*"), GERBER_IMAGE_TOL);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().text(),
            "the profile isn't closed: an outline ends at (10 mm, 0 mm) without meeting another "
            "(Gerber 2026.05 §6.5)");
  const std::string none =
      "the profile layer outlines no board: it has no closed outline or region";
  EXPECT_EQ(board_profile(gerber_image_read("%ADD10C,1*%D10*X0Y0D03*"), GERBER_IMAGE_TOL).error().text(), none);
  EXPECT_EQ(board_profile(gerber_image_read("%ADD10C,1*%D10*X0Y0D02*X0Y0D01*"), GERBER_IMAGE_TOL).error().text(), none);
  // There and back is a two-point contour, dropped.
  EXPECT_EQ(board_profile(gerber_image_read("%ADD10C,1*%D10*X0Y0D02*X5D01*X0D01*"), GERBER_IMAGE_TOL).error().text(), none);
  b = board_profile(gerber_image_read("G36*X0Y0D02*X1000000Y0D01*Y1000000D01*X0Y0D01*G37*"), GERBER_IMAGE_TOL);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->area2(), I128{GERBER_IMAGE_MM} * GERBER_IMAGE_MM);
}

TEST(GerberImage, AttributeQuestions) {
  EXPECT_EQ(file_polarity({}), FilePolarity::Unspecified);
  EXPECT_EQ(file_polarity({{".FilePolarity", {" Negative "}}}), FilePolarity::Negative);
  EXPECT_EQ(file_polarity({{".FilePolarity", {"negative"}}}), FilePolarity::Unspecified);
  EXPECT_EQ(file_polarity({{".FilePolarity", {}}, {".FilePolarity", {"Positive"}}}),
            FilePolarity::Unspecified);
  EXPECT_EQ(find_file_function({{".FileFunction", {"Profile", "NP"}}}),
            FileFunction::profile(false));
  GerberImage image = gerber_image_read("%TA.AperFunction,Conductor*%%ADD10C,1*%D10*X0Y0D03*");
  EXPECT_EQ(object_aper_function(image, image.objects[0]), AperFunction::of(AperKind::Conductor));
}

TEST(GerberImage, MixColour) {
  using C = std::array<std::uint8_t, 3>;
  EXPECT_EQ(mix_colour(C{16, 94, 52}, 0.22, C{214, 190, 120}), (C{60, 115, 67}));
  EXPECT_EQ(mix_colour(C{236, 236, 230}, 0.12, C{196, 124, 72}), (C{231, 223, 211}));
  EXPECT_EQ(mix_colour(C{0, 0, 0}, 0.5, C{1, 1, 1}), (C{1, 1, 1}));
  EXPECT_EQ(mix_colour(C{0, 0, 0}, 1.5, C{255, 255, 255}), (C{255, 255, 255}));
  EXPECT_EQ(mix_colour(C{100, 100, 100}, -1, C{255, 255, 255}), (C{0, 0, 0}));
}

TEST(GerberImage, InteriorPoint) {
  // An L shape whose box centre lies outside it still gets a point inside.
  const PolygonSet l = PolygonSet::from_contour(
      {{{0, 0}, {10 * GERBER_IMAGE_MM, 0}, {10 * GERBER_IMAGE_MM, GERBER_IMAGE_MM}, {GERBER_IMAGE_MM, GERBER_IMAGE_MM}, {GERBER_IMAGE_MM, 10 * GERBER_IMAGE_MM}, {0, 10 * GERBER_IMAGE_MM}}});
  auto p = kv_geom::interior_point(l);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->has_value());
  EXPECT_TRUE(kv_geom::rings_contain_point(l, **p));
  EXPECT_FALSE(kv_geom::interior_point(PolygonSet{})->has_value());
  // Centroids floor towards negative infinity.
  const PolygonSet t = PolygonSet::from_contour({{{-1, -1}, {1, -1}, {-1, 1}}});
  EXPECT_EQ(**kv_geom::interior_point(t), (Point{-1, -1}));
}

}  // namespace
}  // namespace kv_gerber
