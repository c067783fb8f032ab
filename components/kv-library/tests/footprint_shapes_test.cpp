// Pad construction and outlines: golden rows, and two properties over random
// footprints (outlines are valid counter-clockwise rings with the bounds as
// envelope, checked with Boost.Geometry; both writers agree and every route
// reads the text back equal).
#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/multi_point.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <limits>
#include <random>

#include "kv-json/buffered.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/footprint/footprint.hpp"

namespace kv_library {
namespace {

namespace bg = boost::geometry;
using FootprintShapesBgPoint = bg::model::d2::point_xy<double>;
using BgRing = bg::model::polygon<FootprintShapesBgPoint, false>;  // counter-clockwise

constexpr double FootprintShapesNaN = std::numeric_limits<double>::quiet_NaN();

void expect_near(const std::vector<Point>& got, const std::vector<Point>& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i][0], want[i][0], tol) << "point " << i;
    EXPECT_NEAR(got[i][1], want[i][1], tol) << "point " << i;
  }
}

TEST(PadShapes, Construction) {
  const Pad p = Pad::make("1", PadType::smd, PadShape::rect, {0.00049, -0.0004}, {1.0005, 0.3334},
                          {Layer::f_cu});
  EXPECT_EQ(p.at, (Point{0, 0}));
  EXPECT_FALSE(std::signbit(p.at[0]) || std::signbit(p.at[1]));
  EXPECT_EQ(p.size, (Point{1.001, 0.333}));
  EXPECT_TRUE(std::isnan(Pad::make("1", PadType::smd, PadShape::rect, {FootprintShapesNaN, 0}, {1, 1}, {}).at[0]));

  const Pad smd = Pad::smd("2", PadShape::oval, {1, 2}, {1, 1});
  EXPECT_EQ(smd.layers, (std::vector{Layer::f_cu, Layer::f_mask, Layer::f_paste}));
  EXPECT_EQ(smd.type, PadType::smd);
  EXPECT_FALSE(smd.roundrect_ratio);

  const std::pair<Point, double> ratios[] = {{{0, 1}, 0.25},        {{0.3, 0.3}, 0.25},
                                             {{2, 4}, 0.125},       {{0.5, 0.6}, 0.25},
                                             {{1.6, 3.0}, 0.15625}, {{3, 0.7}, 0.25}};
  for (auto [size, ratio] : ratios) {
    const Pad r = Pad::smd_roundrect("1", {0, 0}, size);
    EXPECT_EQ(r.shape, PadShape::roundrect);
    EXPECT_EQ(r.roundrect_ratio, ratio) << size[0] << " x " << size[1];
  }
  const Pad paste = Pad::paste_aperture({0.0004, 1}, {2, 4});
  EXPECT_EQ(paste.number, "");
  EXPECT_EQ(paste.layers, std::vector{Layer::f_paste});
  EXPECT_EQ(paste.at, (Point{0, 1}));
  EXPECT_EQ(paste.roundrect_ratio, 0.125);
}

TEST(PadShapes, Outlines) {
  Pad circle = Pad::smd("1", PadShape::circle, {0, 0}, {2, 1});
  const auto c = polygon(circle);
  ASSERT_EQ(c.size(), 24u);
  EXPECT_EQ(c[0], (Point{1, 0}));
  for (const Point& p : c) EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-12);
  EXPECT_NEAR(c[6][0], 0.0, 1e-12);  // a quarter turn on: +Y
  EXPECT_NEAR(c[6][1], 1.0, 1e-12);

  Pad rect = Pad::smd("1", PadShape::rect, {1, 2}, {2, 1});
  rect.rotation = 90;
  expect_near(polygon(rect), {{1.5, 1}, {1.5, 3}, {0.5, 3}, {0.5, 1}}, 1e-12);
  rect.shape = PadShape::chamfered_rect;  // drawn as its rectangle
  expect_near(polygon(rect), {{1.5, 1}, {1.5, 3}, {0.5, 3}, {0.5, 1}}, 1e-12);

  Pad trap = Pad::smd("1", PadShape::trapezoid, {0, 0}, {2, 1});
  trap.trapezoid_delta = Point{0.2, 0};
  expect_near(polygon(trap), {{-1, -0.6}, {1, -0.4}, {1, 0.4}, {-1, 0.6}}, 1e-15);
  trap.trapezoid_delta = Point{0, 0.4};
  expect_near(polygon(trap), {{-1.2, -0.5}, {1.2, -0.5}, {0.8, 0.5}, {-0.8, 0.5}}, 1e-15);
  trap.trapezoid_delta.reset();
  expect_near(polygon(trap), {{-1, -0.5}, {1, -0.5}, {1, 0.5}, {-1, 0.5}}, 0);

  Pad round = Pad::smd("1", PadShape::roundrect, {1, 0}, {2, 1});
  auto expected = rounded_rect_outline(2, 1, 0.25);
  for (Point& p : expected) p[0] += 1;
  expect_near(polygon(round), expected, 1e-15);  // no ratio: a quarter of the shorter side

  Pad oval = Pad::smd("1", PadShape::oval, {0, 0}, {2, 1});
  expect_near(polygon(oval), rounded_rect_outline(2, 1, 0.5), 0);

  Pad custom = Pad::smd("1", PadShape::custom, {0, 0}, {2, 1});
  expect_near(polygon(custom), {{-1, -0.5}, {1, -0.5}, {1, 0.5}, {-1, 0.5}}, 0);
  custom.polygon = {{0, 0}, {1, 0}, {0, 1}};
  custom.at = {10, 0};
  custom.rotation = 180;
  expect_near(polygon(custom), {{10, 0}, {9, 0}, {10, -1}}, 1e-12);

  const auto rr = rounded_rect_outline(2, 1, 5);  // radius limited to 0.5
  ASSERT_EQ(rr.size(), 28u);
  EXPECT_EQ(rr[0], (Point{1, 0}));
  EXPECT_NEAR(rr[6][0], 0.5, 1e-15);
  EXPECT_NEAR(rr[6][1], 0.5, 1e-15);
  const auto sharp = rounded_rect_outline(2, 1, -1);  // r = 0 repeats every corner
  ASSERT_EQ(sharp.size(), 28u);
  for (int q = 0; q < 4; ++q) {
    for (int k = 1; k < 7; ++k) EXPECT_EQ(sharp[q * 7 + k], sharp[q * 7]);
  }
  EXPECT_EQ(sharp[0], (Point{1, 0.5}));
  EXPECT_EQ(sharp[7], (Point{-1, 0.5}));

  Pad nan = Pad::smd("1", PadShape::rect, {FootprintShapesNaN, 0}, {1, 1});
  const Bounds b = bounds(nan);
  EXPECT_EQ(b.min_y, -0.5);
  EXPECT_EQ(b.max_y, 0.5);
  EXPECT_EQ(b.min_x, std::numeric_limits<double>::infinity());
}

TEST(PadShapes, OutlinesAreCounterClockwiseRingsInsideTheirBounds) {
  std::mt19937_64 rng(18);
  std::uniform_real_distribution<double> len(0.05, 8.0);
  std::uniform_real_distribution<double> pos(-50, 50);
  std::uniform_real_distribution<double> unit(0, 1);
  const PadShape shapes[] = {PadShape::circle, PadShape::rect,           PadShape::roundrect,
                             PadShape::oval,   PadShape::chamfered_rect, PadShape::trapezoid};
  for (int i = 0; i < 3000; ++i) {
    Pad pad = Pad::smd("1", shapes[i % 6], {pos(rng), pos(rng)}, {len(rng), len(rng)});
    if (pad.shape == PadShape::circle) pad.size[1] = pad.size[0];
    pad.rotation = (unit(rng) - 0.5) * 720;
    if (i % 5 == 0) pad.roundrect_ratio = unit(rng) * 0.5;
    // A delta under each side keeps the trapezoid from crossing itself.
    pad.trapezoid_delta = Point{(unit(rng) - 0.5) * pad.size[1], 0};
    if (i % 2) pad.trapezoid_delta = Point{0, (unit(rng) - 0.5) * pad.size[0]};

    const auto pts = polygon(pad);
    // Arcs that meet end to end give points equal up to rounding (the end of
    // one quarter and the start of the next): those are the repeated points.
    const auto same = [](const Point& a, const Point& b) {
      return std::abs(a[0] - b[0]) < 1e-9 && std::abs(a[1] - b[1]) < 1e-9;
    };
    std::vector<Point> kept;
    for (const Point& p : pts) {
      if (kept.empty() || !same(kept.back(), p)) kept.push_back(p);
    }
    while (kept.size() > 1 && same(kept.back(), kept.front())) kept.pop_back();
    BgRing ring;
    for (const Point& p : kept) ring.outer().emplace_back(p[0], p[1]);
    ring.outer().push_back(ring.outer().front());
    std::string why;
    EXPECT_TRUE(bg::is_valid(ring, why)) << i << ": " << why;
    EXPECT_GT(bg::area(ring), 0) << i;

    bg::model::multi_point<FootprintShapesBgPoint> all;
    for (const Point& p : pts) all.emplace_back(p[0], p[1]);
    bg::model::box<FootprintShapesBgPoint> env;
    bg::envelope(all, env);
    const Bounds b = bounds(pad);
    EXPECT_EQ(b, (Bounds{env.min_corner().x(), env.min_corner().y(), env.max_corner().x(),
                         env.max_corner().y()}))
        << i;
  }
}

// A random finite footprint using every member.
Footprint random_footprint(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> num(-100, 100);
  std::uniform_int_distribution<int> small(0, 3);
  const auto pt = [&] { return Point{num(rng), num(rng)}; };
  const auto coin = [&] { return small(rng) == 0; };
  Footprint fp;
  fp.name = "FP" + std::to_string(small(rng));
  if (coin()) fp.aliases = {"A", "B\"\\"};
  fp.description = coin() ? "" : "d\u00b5";
  for (int i = small(rng); i >= 0; --i) {
    Pad p;
    p.number = std::to_string(i);
    p.type = static_cast<PadType>(small(rng));
    p.shape = static_cast<PadShape>(small(rng) + 3);
    p.at = pt();
    p.size = pt();
    p.rotation = coin() ? 0.0 : num(rng);
    if (coin()) p.roundrect_ratio = num(rng);
    if (coin()) p.chamfer_ratio = num(rng);
    if (coin()) p.chamfer = {Corner::bottom_left, Corner::top_right};
    if (coin()) p.trapezoid_delta = pt();
    if (coin()) p.polygon = {pt(), pt(), pt()};
    if (coin()) p.drill = Drill{num(rng), coin() ? std::optional(pt()) : std::nullopt, pt()};
    p.layers = {Layer::all_cu, static_cast<Layer>(small(rng) + 8)};
    if (coin()) p.mask_margin = num(rng);
    if (coin()) p.paste_margin = num(rng);
    if (coin()) p.paste_ratio = num(rng);
    if (coin()) p.zone_connection = ZoneConnection::thermal;
    if (coin()) p.thermal = ThermalRelief{num(rng), num(rng), coin() ? num(rng) : 0.0};
    if (coin()) p.die_length = num(rng);
    if (coin()) p.property = PadProperty::heatsink;
    fp.pads.push_back(std::move(p));
  }
  fp.graphics = {
      GraphicLine{Layer::f_fab, pt(), pt(), num(rng)},
      GraphicArc{Layer::f_silkscreen, pt(), pt(), pt(), num(rng)},
      GraphicCircle{Layer::b_fab, pt(), num(rng), num(rng), coin()},
      GraphicRect{Layer::edge_cuts, pt(), pt(), num(rng), coin()},
      GraphicPolygon{Layer::f_courtyard, {pt(), pt()}, num(rng), coin()},
      GraphicText{Layer::f_fab, "${VALUE}", pt(), num(rng), num(rng), coin() ? 0.0 : num(rng)}};
  fp.courtyard = {pt(), pt(), pt()};
  if (coin()) fp.pin1 = pt();
  if (coin())
    fp.keepouts = {Keepout{{Layer::all_cu}, {pt(), pt()}, coin(), coin(), coin(), coin(), coin()}};
  fp.attributes = Attributes{static_cast<Mount>(small(rng) % 3), coin(), coin()};
  if (coin()) {
    Body b{BodyFamily::d_sub,
           {num(rng), num(rng), num(rng)},
           coin() ? pt() : Point{},
           num(rng),
           std::nullopt,
           std::nullopt};
    if (coin()) b.leads = Leads{num(rng), num(rng), num(rng), num(rng), 7};
    if (coin()) b.color = "#00ff00";
    fp.body = b;
  }
  if (coin()) {
    Model3d m;
    if (coin()) m.kicad = "A:B";
    if (coin()) m.offset = {num(rng), 0, 0};
    if (coin()) m.scale = {1, 1, num(rng)};
    fp.model = m;
  }
  return fp;
}

TEST(PadShapes, RandomFootprintsRoundTripOnEveryRoute) {
  std::mt19937_64 rng(1818);
  for (int i = 0; i < 500; ++i) {
    const Footprint fp = random_footprint(rng);
    const std::string text = kv_json::to_json_text(fp);
    ASSERT_EQ(kv_json::to_json_text(kv_json::to_json_value(fp)), text) << i;
    ASSERT_EQ(kv_json::json_size(fp), text.size());

    auto from_text = kv_json::from_text<Footprint>(text);
    ASSERT_TRUE(from_text) << from_text.error().text() << "\n" << text;
    EXPECT_EQ(*from_text, fp) << text;

    auto value = kv_json::parse_json_value(text);
    ASSERT_TRUE(value);
    auto from_value = kv_json::from_value_with_path<Footprint>(*value);
    ASSERT_TRUE(from_value) << from_value.error().error.text();
    EXPECT_EQ(*from_value, fp) << text;

    kv_json::Reader reader(text);
    kv_json::TextSource src(reader);
    auto held = kv_json::buffer_value(src, kv_json::Link{});
    ASSERT_TRUE(held);
    auto from_buffer = kv_json::from_buffered<Footprint>(*held);
    ASSERT_TRUE(from_buffer) << from_buffer.error().text();
    EXPECT_EQ(*from_buffer, fp) << text;
  }
}

}  // namespace
}  // namespace kv_library
