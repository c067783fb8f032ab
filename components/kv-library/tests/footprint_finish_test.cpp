// The shared finishing of generated footprints: convex outlines, the pad
// clearance of silkscreen lines, the courtyard grid, outlines, marks and
// texts, paste windows and thermal vias; goldens first, then independent
// checks with Boost.Geometry.
#include <gtest/gtest.h>

#include <bit>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <limits>
#include <random>

#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/convex.hpp"
#include "kv-library/footprint/finish.hpp"
#include "kv-library/footprint/paste.hpp"

namespace kv_library {
namespace {

namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint, false>;
using BgLine = bg::model::linestring<BgPoint>;

constexpr double FootprintFinishNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ConvexOutline, Hulls) {
  using Pts = std::vector<Point>;
  const std::pair<Pts, Pts> rows[] = {
      {{}, {}},
      {{{3, 4}}, {{3, 4}}},
      {{{1, 1}, {0, 0}}, {{0, 0}, {1, 1}}},
      {{{2, 0}, {0, 0}, {2, 0}}, {{0, 0}, {2, 0}}},
      {{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}, {1, 0}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
      {{{0, 0}, {0, 1}, {1, 0}}, {{0, 0}, {1, 0}, {0, 1}}},
      {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{0, 0}, {3, 3}}},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(convex_hull(in), out);
  const auto signed_zero = convex_hull({{+0.0, 1}, {-0.0, 1}, {5, 5}});
  ASSERT_EQ(signed_zero.size(), 2u);
  EXPECT_TRUE(std::signbit(signed_zero[0][0]));
}

TEST(ConvexOutline, Distances) {
  const std::vector<Point> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<Point> clockwise{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  const std::vector<Point> two{{0, 0}, {2, 0}};
  struct Row {
    double x, y;
    const std::vector<Point>* corners;
    double d;
  };
  const std::vector<Point> none;
  const std::vector<Point> one{{3, 3}};
  const Row rows[] = {
      {0.5, 0.5, &square, 0},
      {1, 0.5, &square, 0},
      {1, 1, &square, 0},
      {2, 0.5, &square, 1},
      {4, 5, &square, 5},
      {-3, -4, &square, 5},
      {0.5, 0.5, &clockwise, 0.5},
      {7, 7, &none, 0},
      {7, 7, &one, 0},
      {5, 0, &two, 0},
      {1, 3, &two, 3},
      {-3, 4, &two, 5},
      {FootprintFinishNaN, 0.5, &square, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(distance_to_convex_outline(r.x, r.y, *r.corners), r.d) << r.x << "," << r.y;
  }
}

// The outline measured many times (its edges worked out once) against the
// one-off routine: the same bits for every point, odd ones included, and the
// early-stopping comparisons agree with comparing that distance.
TEST(ConvexOutline, PrecomputedOutlineAgreesBitForBit) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<Point>> hulls{
      {},
      {{3, 3}},
      {{0, 0}, {2, 0}},
      {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
      {{0, 0}, {0, 1}, {1, 1}, {1, 0}},  // clockwise
      convex_hull(polygon(Pad::smd_roundrect("1", {0.3, -0.2}, {1.5, 0.3}))),
      convex_hull(polygon(Pad::smd("1", PadShape::circle, {-1, 2}, {0.4, 0.4}))),
      {{0, 0}, {1e200, 0}, {1e200, 1e200}},  // squares overflow
      {{0, 0}, {inf, 0}, {0, 1}},
      {{0, 0}, {FootprintFinishNaN, 0}, {1, 1}},
      {{0, 0}, {1e-170, 0}, {0, 1e-170}},  // squares underflow
  };
  std::vector<double> values{-3, -0.0,   0,     0.2,    0.5, 1,    1.275,
                             2,  1e-300, 1e155, -1e200, inf, -inf, FootprintFinishNaN};
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> near(-3, 3);
  for (int i = 0; i < 40; ++i) values.push_back(near(rng));
  for (const auto& hull : hulls) {
    const ConvexOutline outline(hull);
    std::size_t hint = 0;
    for (double x : values) {
      for (double y : values) {
        const double d = distance_to_convex_outline(x, y, hull);
        const double got = outline.distance(x, y);
        ASSERT_TRUE(std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(d))
            << x << "," << y << ": " << got << " vs " << d;
        for (double limit : {0.275, 0.0, -1.0, inf, FootprintFinishNaN, d, std::nextafter(d, inf),
                             std::nextafter(d, -inf), 1e-160, 1e160}) {
          hint = hint * 7 + 3;  // any start, in range or not
          ASSERT_EQ(outline.within(x, y, limit, hint), d <= limit) << x << "," << y << " " << limit;
          ASSERT_EQ(outline.closer_than(x, y, limit, hint), d < limit)
              << x << "," << y << " " << limit;
        }
      }
    }
    // Points of a line, measured only against the edges that can reach it.
    std::vector<std::uint32_t> reach;
    for (int line = 0; line < 200; ++line) {
      const Point a{values[rng() % values.size()], values[rng() % values.size()]};
      const Point b = line % 2 ? Point{near(rng), near(rng)} : Point{near(rng), a[1]};
      for (double limit : {0.275, 0.0, 1.0, inf, FootprintFinishNaN}) {
        outline.edges_near({std::min(a[0], b[0]), std::min(a[1], b[1])},
                           {std::max(a[0], b[0]), std::max(a[1], b[1])}, limit, reach);
        for (double t : {0.0, 1e-9, 0.3, 0.5, 0.71, 1.0}) {
          const double x = a[0] + (b[0] - a[0]) * t, y = a[1] + (b[1] - a[1]) * t;
          hint = hint * 7 + 3;
          const double d = distance_to_convex_outline(x, y, hull);
          ASSERT_EQ(outline.within(x, y, limit, hint, reach), d <= limit)
              << x << "," << y << " " << limit;
          for (double under : {limit, limit / 2, d}) {
            if (!(under <= limit)) continue;
            ASSERT_EQ(outline.closer_than(x, y, under, hint, reach), d < under)
                << x << "," << y << " " << under;
          }
          const double got = outline.distance(x, y, reach, limit);
          ASSERT_TRUE(std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(d))
              << x << "," << y << ": " << got << " vs " << d;
        }
      }
    }
  }
}

// The clearance searches against their steps written out plainly with the
// one-off distance, on random pads and lines: the same parameters exactly.
TEST(FootprintFinish, ClearanceIntervalsMatchThePlainSteps) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> centre(-1, 1);
  std::uniform_real_distribution<double> coord(-4, 4);
  std::uniform_real_distribution<double> size(0.1, 2);
  const PadShape shapes[] = {PadShape::rect, PadShape::roundrect, PadShape::circle, PadShape::oval};
  const Bounds everywhere{-1e9, -1e9, 1e9, 1e9};
  int cut = 0;
  for (int n = 0; n < 400; ++n) {
    const Pad pad =
        Pad::smd("1", shapes[n % 4], {centre(rng), centre(rng)}, {size(rng), size(rng)});
    // Lines through, along and past the pad; some along an axis.
    Point a{coord(rng), coord(rng)};
    Point b{coord(rng), coord(rng)};
    if (n % 3 == 0) b[1] = a[1];
    const auto hull = convex_hull(polygon(pad));
    const auto d = [&](double t) {
      return distance_to_convex_outline(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, hull);
    };
    const double c = 0.275;
    double lo = 0, hi = 1;
    for (int i = 0; i < 80; ++i) {
      const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
      if (d(m1) <= d(m2)) {
        hi = m2;
      } else {
        lo = m1;
      }
    }
    const double nearest = (lo + hi) / 2;
    const auto bisect = [&](double in, double out) {
      for (int i = 0; i < 60; ++i) {
        const double mid = (in + out) / 2;
        if (d(mid) <= c) {
          in = mid;
        } else {
          out = mid;
        }
      }
      return (in + out) / 2;
    };
    std::optional<std::pair<double, double>> expected;
    if (d(nearest) <= c) {
      expected =
          std::pair{d(0) <= c ? 0.0 : bisect(nearest, 0), d(1) <= c ? 1.0 : bisect(nearest, 1)};
    }
    std::size_t next = 0;
    const std::vector<Pad> pads{pad};
    EXPECT_EQ(pad_clearance_interval(a, b, everywhere, c, pads, next), expected) << n;
    cut += expected.has_value() && expected->first > 0 && expected->second < 1;
  }
  EXPECT_GT(cut, 40);  // a good share search both ends
}

TEST(FootprintFinish, PointSequences) {
  const auto four = circle_points(4, 1, 0, 4);
  ASSERT_EQ(four, (std::vector<Point>{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}));
  for (const Point& p : four) EXPECT_FALSE(std::signbit(p[0]) && p[0] == 0);
  EXPECT_EQ(circle_points(8, 0.0015, 0, 1), (std::vector<Point>{{0.002, 0}}));
  EXPECT_TRUE(circle_points(4, 1, 3, 3).empty());
  EXPECT_EQ(spaced_positions(-1.5, 1, 0, 4), (std::vector<double>{-1.5, -0.5, 0.5, 1.5}));
}

Pad copper(Point at, Point size) {
  return Pad::smd("1", PadShape::rect, at, size);
}

std::vector<std::pair<Point, Point>> footprint_finish_lines_of(const std::vector<Graphic>& gs) {
  std::vector<std::pair<Point, Point>> out;
  for (const Graphic& g : gs) {
    if (const auto* l = std::get_if<GraphicLine>(&g)) out.emplace_back(l->start, l->end);
  }
  return out;
}

TEST(FootprintFinish, PadClearanceIntervals) {
  // A pad edge at y = 0.5: a line 0.3 above misses it, 0.25 above is cut.
  const std::vector<Pad> pads{copper({0, 0}, {1, 1})};
  const Bounds box{-5.275, 0.525, 5.275, 1.075};
  std::size_t next = 0;
  EXPECT_FALSE(pad_clearance_interval({-5, 0.8}, {5, 0.8}, box, 0.275, pads, next));
  next = 0;
  const Bounds near_box{-5.275, 0.475, 5.275, 1.025};
  auto cut = pad_clearance_interval({-5, 0.75}, {5, 0.75}, near_box, 0.275, pads, next);
  ASSERT_TRUE(cut);
  EXPECT_EQ(next, 1u);
  // The stretch ends where the line is 0.275 from the hull's corner.
  const double reach = std::sqrt(0.275 * 0.275 - 0.25 * 0.25);
  EXPECT_NEAR(cut->first, (5 - 0.5 - reach) / 10, 1e-12);
  EXPECT_NEAR(cut->second, (5 + 0.5 + reach) / 10, 1e-12);

  // Starting and ending inside; only copper and bare holes count.
  const std::vector<Pad> inside{copper({0, 0}, {4, 4})};
  next = 0;
  EXPECT_EQ(pad_clearance_interval({-1, 0}, {1, 0}, {-1.3, -0.3, 1.3, 0.3}, 0.275, inside, next),
            (std::pair{0.0, 1.0}));
  Pad paste = Pad::paste_aperture({0, 0}, {1, 1});
  Pad hole = Pad::make("", PadType::npth, PadShape::circle, {0, 0}, {1, 1}, {});
  EXPECT_EQ(silk_segment_clear_of_pads({-5, 0}, {5, 0}, std::vector{paste}).size(), 1u);
  EXPECT_EQ(silk_segment_clear_of_pads({-5, 0}, {5, 0}, std::vector{hole}).size(), 2u);

  // Two pads give two intervals in pad order, even when the second is nearer a.
  const std::vector<Pad> two{copper({3, 0}, {1, 1}), copper({-3, 0}, {1, 1})};
  next = 0;
  auto first =
      pad_clearance_interval({-5, 0}, {5, 0}, {-5.275, -0.275, 5.275, 0.275}, 0.275, two, next);
  auto second =
      pad_clearance_interval({-5, 0}, {5, 0}, {-5.275, -0.275, 5.275, 0.275}, 0.275, two, next);
  ASSERT_TRUE(first && second);
  EXPECT_GT(first->first, second->first);
  EXPECT_FALSE(
      pad_clearance_interval({-5, 0}, {5, 0}, {-5.275, -0.275, 5.275, 0.275}, 0.275, two, next));

  // A concave pad counts by its hull: the notch of an L is filled.
  Pad ell = Pad::smd("L", PadShape::custom, {0, 0}, {2, 2});
  ell.polygon = {{0, 0}, {2, 0}, {2, 0.5}, {0.5, 0.5}, {0.5, 2}, {0, 2}};
  next = 0;
  auto notch = pad_clearance_interval({-1, 1.5}, {3, 1.5}, {-1.275, 1.225, 3.275, 1.775}, 0.275,
                                      std::vector{ell}, next);
  ASSERT_TRUE(notch);
  const double at_notch = (0.9 + 1) / 4;  // (0.9, 1.5): 0.4 from the L, inside its hull
  EXPECT_LE(notch->first, at_notch);
  EXPECT_GE(notch->second, at_notch);
  // Grazing at exactly the clearance still counts, as a very short stretch.
  next = 0;
  auto graze =
      pad_clearance_interval({-2, 0.75}, {2, 0.75}, {-2.25, 0.5, 2.25, 1.0}, 0.25, pads, next);
  ASSERT_TRUE(graze);
  EXPECT_NEAR(graze->second - graze->first, 0.25, 1e-6);  // along the pad's flat top edge

  // The broken line: two pieces ending 0.775 from the pad centre; a piece under
  // 0.25 mm dropped; a line wholly inside the clearance draws nothing.
  EXPECT_EQ(footprint_finish_lines_of(silk_segment_clear_of_pads({-2, 0}, {2, 0}, pads)),
            (std::vector<std::pair<Point, Point>>{{{-2, 0}, {-0.775, 0}}, {{0.775, 0}, {2, 0}}}));
  EXPECT_EQ(footprint_finish_lines_of(silk_segment_clear_of_pads({-1, 0}, {2, 0}, pads)),
            (std::vector<std::pair<Point, Point>>{{{0.775, 0}, {2, 0}}}));
  EXPECT_TRUE(silk_segment_clear_of_pads({-0.5, 0}, {0.5, 0}, pads).empty());
  EXPECT_TRUE(silk_segment_clear_of_pads({1, 1}, {1, 1}, pads).empty());
}

FootprintSketch two_pads(double reach) {
  FootprintSketch s;
  s.name = "T";
  s.pads = {Pad::smd("1", PadShape::rect, {-(reach - 0.25), 0}, {0.5, 0.5}),
            Pad::smd("2", PadShape::rect, {reach - 0.25, 0}, {0.5, 0.5})};
  return s;
}

TEST(FootprintFinish, CourtyardGrid) {
  // Pads reaching 0.75 with a 0.25 margin give exactly 1.0; 0.751 gives 1.01.
  EXPECT_EQ(finish_footprint(two_pads(0.75)).courtyard,
            (std::vector<Point>{{-1, -0.5}, {1, -0.5}, {1, 0.5}, {-1, 0.5}}));
  EXPECT_EQ(finish_footprint(two_pads(0.751)).courtyard[1][0], 1.01);
  // An edge at -0 is written 0.
  FootprintSketch s;
  s.name = "Z";
  s.pads = {Pad::smd("1", PadShape::rect, {0.5, 0.5}, {1, 1})};
  s.courtyard_margin = 0;
  const Footprint fp = finish_footprint(s);
  EXPECT_EQ(fp.courtyard[0], (Point{0, 0}));
  EXPECT_FALSE(std::signbit(fp.courtyard[0][0]) || std::signbit(fp.courtyard[0][1]));
}

TEST(FootprintFinish, NoBodyNoOutlines) {
  FootprintSketch s = two_pads(2);
  s.pin1 = Pin1Arrow{{-2, 0.6}, 0, false};
  s.bounds_points = {{0, 3}};
  s.mount = Mount::unspecified;
  const Footprint fp = finish_footprint(s);
  // Arrow, reference, value, courtyard: no fabrication or silkscreen outline.
  ASSERT_EQ(fp.graphics.size(), 4u);
  EXPECT_EQ(std::get<GraphicPolygon>(fp.graphics[0]).points,
            (std::vector<Point>{{-2, 0.6}, {-2.24, 0.93}, {-1.76, 0.93}}));
  EXPECT_TRUE(std::get<GraphicPolygon>(fp.graphics[0]).fill);
  const auto& ref = std::get<GraphicText>(fp.graphics[1]);
  EXPECT_EQ(ref.text, "${REFERENCE}");
  EXPECT_EQ(ref.layer, Layer::f_silkscreen);
  EXPECT_EQ(ref.at, (Point{0, 3.95}));  // courtyard 3.25 (bounds point + margin), + 0.7
  const auto& value = std::get<GraphicText>(fp.graphics[2]);
  EXPECT_EQ(value.at, (Point{0, -1.2}));
  EXPECT_EQ(value.layer, Layer::f_fab);
  EXPECT_EQ(std::get<GraphicPolygon>(fp.graphics[3]).layer, Layer::f_courtyard);
  EXPECT_EQ(fp.pin1, (Point{-2, 0.6}));
  EXPECT_EQ(fp.attributes, (Attributes{Mount::unspecified, false, true}));
  EXPECT_FALSE(fp.model);
  EXPECT_TRUE(fp.keepouts.empty());
}

TEST(FootprintFinish, BodyOutlinesMarksAndTexts) {
  FootprintSketch s;
  s.name = "SO";
  s.body = Body::make(BodyFamily::gull_wing, {4, 2, 1});
  s.pads = {copper({-2.5, 0.5}, {1, 0.6}), copper({2.5, 0.5}, {1, 0.6})};
  s.pin1 = Pin1Arrow{pin1_mark_point(s.pads[0], true), 0, true};
  const Footprint fp = finish_footprint(s);
  // The fabrication outline with its -X/+Y corner cut by 0.5.
  EXPECT_EQ(std::get<GraphicPolygon>(fp.graphics[0]).points,
            (std::vector<Point>{{-2, 0.5}, {-1.5, 1}, {2, 1}, {2, -1}, {-2, -1}}));
  EXPECT_EQ(s.pin1, (SketchPin1{Pin1Arrow{{-3.275, 0.5}, 0, true}}));
  // The silkscreen rectangle 0.11 outside the body, its sides broken at pads.
  const auto silk = footprint_finish_lines_of(fp.graphics);
  EXPECT_EQ(silk.front(), (std::pair{Point{-2.11, -1.11}, Point{2.11, -1.11}}));
  for (const auto& [a, b] : silk) {
    for (const Pad& p : s.pads) {
      const auto hull = convex_hull(polygon(p));
      EXPECT_GE(distance_to_convex_outline(a[0], a[1], hull), 0.275 - 0.001);
      EXPECT_GE(distance_to_convex_outline(b[0], b[1], hull), 0.275 - 0.001);
    }
  }
  // Texts: the fabrication reference at the body, sized from it.
  const auto& fab_ref = std::get<GraphicText>(fp.graphics[fp.graphics.size() - 2]);
  EXPECT_EQ(fab_ref.layer, Layer::f_fab);
  EXPECT_EQ(fab_ref.size, 1.0);
  EXPECT_EQ(fab_ref.thickness, 0.15);
  EXPECT_EQ(fp.attributes, (Attributes{Mount::smd, false, false}));

  // A bracketed bar replaces the silkscreen rectangle; legs only when they
  // point to +X of the bar.
  FootprintSketch b = s;
  b.pin1 = Pin1Bar{true, 0.0, -3.5, -0.5, 0.5};
  const Footprint barred = finish_footprint(b);
  const auto bar_lines = footprint_finish_lines_of(barred.graphics);
  ASSERT_EQ(bar_lines.size(), 4u);  // the upper leg passes pad 1 and is broken
  EXPECT_EQ(bar_lines[0], (std::pair{Point{-3.825, -0.825}, Point{-3.825, 0.825}}));
  EXPECT_EQ(barred.pin1, (Point{-3.825, 0}));
  b.pin1 = Pin1Bar{true, -4.0, -3.5, -0.5, 0.5};
  EXPECT_EQ(footprint_finish_lines_of(finish_footprint(b).graphics).size(), 1u);
}

TEST(FootprintFinish, DShapedBody) {
  FootprintSketch s;
  s.name = "CAN";
  s.body = Body::make(BodyFamily::electrolytic, {6.6, 5.0, 5.4});
  s.d_shape = true;
  s.pads = {copper({-10, 0}, {1, 1})};  // far from the arc
  const Footprint far = finish_footprint(s);
  // Fabrication: the flat edge and one arc; silkscreen: the flat edge and one arc.
  const auto& fab = std::get<GraphicArc>(far.graphics[1]);
  EXPECT_EQ(fab.layer, Layer::f_fab);
  EXPECT_EQ(fab.mid, (Point{0, 2.5}));
  const auto& flat = std::get<GraphicLine>(far.graphics[0]);
  EXPECT_EQ(flat.start[1], -2.5);
  EXPECT_NEAR(flat.end[0], std::sqrt(3.3 * 3.3 - 1.7 * 1.7), 0.0005);
  EXPECT_EQ(std::get<GraphicLine>(far.graphics[2]).start[1], -2.61);
  EXPECT_EQ(std::get<GraphicArc>(far.graphics[3]).mid, (Point{0, 2.61}));
  // A pad near the arc turns it into chords broken around the pad.
  s.pads.push_back(copper({0, 3.0}, {1, 1}));
  const Footprint near = finish_footprint(s);
  std::size_t arcs = 0;
  for (const Graphic& g : near.graphics) arcs += std::holds_alternative<GraphicArc>(g);
  EXPECT_EQ(arcs, 1u);  // only the fabrication arc
  const auto hull = convex_hull(polygon(s.pads[1]));
  for (const auto& [a, b] : footprint_finish_lines_of(near.graphics)) {
    EXPECT_GE(distance_to_convex_outline(a[0], a[1], hull), 0.275 - 0.001);
  }
}

TEST(FootprintFinish, LandOverride) {
  const std::string bad = "`land` needs z > g > 0 and x > 0 (mm).";
  EXPECT_EQ((LandOverride{2.0, 0.5, 0.6}.check()), (LandOverride{2.0, 0.5, 0.6}));
  for (LandOverride l : {LandOverride{2, 0, 0.6}, LandOverride{2, 2, 0.6}, LandOverride{2, 0.5, 0},
                         LandOverride{100, 0.5, 0.6}, LandOverride{FootprintFinishNaN, 0.5, 0.6}}) {
    EXPECT_EQ(l.check(), std::unexpected(bad));
  }
}

std::vector<std::pair<Point, Point>> windows(const std::vector<Pad>& pads) {
  std::vector<std::pair<Point, Point>> out;
  for (const Pad& p : pads) {
    EXPECT_EQ(p.layers, std::vector{Layer::f_paste});
    EXPECT_EQ(p.number, "");
    out.emplace_back(p.at, p.size);
  }
  return out;
}

TEST(PasteWindows, Grid) {
  using W = std::vector<std::pair<Point, Point>>;
  EXPECT_EQ(windows(*paste_grid({1, 2}, {3.1, 3.1}, {PasteSpec::Coverage{1}})),
            (W{{{1, 2}, {3.1, 3.1}}}));
  const auto cover = *paste_grid({0, 0}, {3.1, 3.1}, {PasteSpec::Coverage{0.65}});
  EXPECT_EQ(windows(cover), (W{{{-0.775, 0.775}, {1.25, 1.25}},
                               {{0.775, 0.775}, {1.25, 1.25}},
                               {{-0.775, -0.775}, {1.25, 1.25}},
                               {{0.775, -0.775}, {1.25, 1.25}}}));
  EXPECT_EQ(cover[0].roundrect_ratio, 0.2);
  EXPECT_EQ(windows(*paste_grid({0, 0}, {2, 2}, {PasteSpec::Grid{0.5, 0.2}})),
            (W{{{-0.525, 0.525}, {0.55, 0.55}},
               {{0.525, 0.525}, {0.55, 0.55}},
               {{-0.525, -0.525}, {0.55, 0.55}},
               {{0.525, -0.525}, {0.55, 0.55}}}));
  EXPECT_EQ(paste_grid({0, 0}, {1.2, 1.2}, {PasteSpec::Grid{0.5, 0.1}}),
            std::unexpected(std::string(
                "Paste windows 0.5 mm apart and 0.1 mm inside a 1.2 \u00d7 1.2 mm pad would be "
                "0.25 mm wide, under the 0.3 mm that prints well; use a smaller `pasteGap`, or "
                "`pasteCoverage`.")));
  // One column under 1 mm; three rows from 4 to 6 mm.
  const auto tall = *paste_grid({0, 0}, {0.8, 5}, {PasteSpec::Coverage{0.5}});
  ASSERT_EQ(tall.size(), 3u);
  EXPECT_GT(tall[0].at[1], tall[2].at[1]);  // rows from the top
  // Exactly 0.3 mm windows print: (1.8 - 0.2 - 1.0) / 2.
  EXPECT_TRUE(paste_grid({0, 0}, {1.8, 1.8}, {PasteSpec::Grid{1.0, 0.1}}));
}

TEST(PasteWindows, ThermalVias) {
  const auto vias = *thermal_via_pads("EP", {3.45, 3.45}, ThermalVias{0.3, 0.6, 3, 3});
  ASSERT_EQ(vias.size(), 9u);
  EXPECT_EQ(vias[0].at, (Point{-1.15, 1.15}));
  EXPECT_EQ(vias[4].at, (Point{0, 0}));
  EXPECT_EQ(vias[8].at, (Point{1.15, -1.15}));
  EXPECT_EQ(vias[0].number, "EP");
  EXPECT_EQ(vias[0].type, PadType::tht);
  EXPECT_EQ(vias[0].layers, std::vector{Layer::all_cu});
  EXPECT_EQ(vias[0].drill->diameter, 0.3);
  EXPECT_EQ(vias[0].zone_connection, ZoneConnection::solid);
  const std::string range =
      "`thermalVias` needs drill > 0.1 mm, diameter > drill and 1 to 100 vias.";
  const std::string fit = "The thermal vias don't fit in the exposed pad at that count.";
  EXPECT_EQ(thermal_via_pads("EP", {50, 50}, ThermalVias{0.3, 0.6, 11, 10}),
            std::unexpected(range));
  EXPECT_EQ(thermal_via_pads("EP", {5, 5}, ThermalVias{0.3, 0.6, 0, 1}), std::unexpected(range));
  EXPECT_EQ(thermal_via_pads("EP", {5, 5}, ThermalVias{0.1, 0.6, 1, 1}), std::unexpected(range));
  EXPECT_EQ(thermal_via_pads("EP", {5, 5}, ThermalVias{0.3, 0.3, 1, 1}), std::unexpected(range));
  EXPECT_EQ(thermal_via_pads("EP", {2, 5}, ThermalVias{0.3, 0.6, 3, 1}), std::unexpected(fit));
}

// Independent checks: every silkscreen line keeps its clearance from each
// counted pad (measured by Boost.Geometry on the pad outline), every stretch
// left out is near a pad or a dropped short piece, and the courtyard covers
// every pad and the body.
TEST(FootprintFinish, RandomSketchesKeepClearAndCovered) {
  std::mt19937_64 rng(46);
  std::uniform_real_distribution<double> pos(-6, 6);
  std::uniform_real_distribution<double> len(0.2, 3);
  std::uniform_int_distribution<int> count(1, 12);
  for (int n = 0; n < 300; ++n) {
    FootprintSketch s;
    s.name = "R";
    s.body = Body::make(BodyFamily::chip, {len(rng) * 3, len(rng) * 3, 1});
    s.body.offset = {pos(rng) / 4, pos(rng) / 4};
    s.d_shape = n % 5 == 0 && s.body.size[1] <= s.body.size[0];
    for (int i = count(rng); i > 0; --i) {
      Pad p = Pad::smd(std::to_string(i), n % 3 ? PadShape::rect : PadShape::oval,
                       {pos(rng), pos(rng)}, {len(rng), len(rng)});
      p.rotation = pos(rng) * 15;
      s.pads.push_back(p);
    }
    const Footprint fp = finish_footprint(s);

    std::vector<BgPolygon> pads;
    for (const Pad& p : s.pads) {
      BgPolygon poly;
      for (const Point& q : convex_hull(polygon(p))) poly.outer().emplace_back(q[0], q[1]);
      poly.outer().push_back(poly.outer().front());
      pads.push_back(poly);
    }
    for (const Graphic& g : fp.graphics) {
      const auto* l = std::get_if<GraphicLine>(&g);
      if (!l || l->layer != Layer::f_silkscreen) continue;
      BgLine seg{{l->start[0], l->start[1]}, {l->end[0], l->end[1]}};
      EXPECT_GE(bg::length(seg), 0.25 - 0.002);
      for (const BgPolygon& pad : pads) {
        EXPECT_GE(bg::distance(seg, pad), 0.275 - 0.001) << n;
      }
    }
    // The courtyard holds every pad outline point and the body corners.
    const auto& c = fp.courtyard;
    for (const Pad& p : s.pads) {
      for (const Point& q : polygon(p)) {
        EXPECT_GE(q[0], c[0][0]);
        EXPECT_LE(q[0], c[1][0]);
        EXPECT_GE(q[1], c[0][1]);
        EXPECT_LE(q[1], c[2][1]);
      }
    }
    EXPECT_LE(c[0][0], s.body.offset[0] - s.body.size[0] / 2);
    EXPECT_GE(c[2][1], s.body.offset[1] + s.body.size[1] / 2);
  }
}

TEST(FootprintFinish, LeftOutStretchesAreNearPads) {
  // Along the rectangle's sides: every point of a side either lies on a drawn
  // line, or within 0.276 mm of a pad, or on a piece under 0.25 mm.
  std::mt19937_64 rng(47);
  std::uniform_real_distribution<double> pos(-3, 3);
  for (int n = 0; n < 100; ++n) {
    std::vector<Pad> pads;
    for (int i = 0; i < 4; ++i) pads.push_back(copper({pos(rng), pos(rng)}, {0.8, 0.5}));
    const Point a{-4, pos(rng)};
    const Point b{4, a[1]};
    const auto lines = footprint_finish_lines_of(silk_segment_clear_of_pads(a, b, pads));
    std::vector<double> drawn_from, drawn_to;
    for (const auto& [p, q] : lines) {
      drawn_from.push_back(p[0]);
      drawn_to.push_back(q[0]);
    }
    double run_start = FootprintFinishNaN;  // start of the current stretch neither drawn nor near a pad
    for (double x = -4; x <= 4; x += 0.001) {
      bool drawn = false;
      for (std::size_t i = 0; i < drawn_from.size(); ++i) {
        drawn = drawn || (x >= drawn_from[i] - 0.001 && x <= drawn_to[i] + 0.001);
      }
      bool near = false;
      for (const Pad& p : pads) {
        near = near || distance_to_convex_outline(x, a[1], convex_hull(polygon(p))) <= 0.276;
      }
      if (drawn || near) {
        if (!std::isnan(run_start)) {
          EXPECT_LT(x - run_start, 0.25 + 0.002) << n;
        }
        run_start = FootprintFinishNaN;
      } else if (std::isnan(run_start)) {
        run_start = x;
      }
    }
  }
}

}  // namespace
}  // namespace kv_library
