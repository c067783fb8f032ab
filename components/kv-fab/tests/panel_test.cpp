// The panel's shared steps: rails, rectangles, V-score positions, the mouse-bite tabs of
// one side (count, slide order, stretches, warnings, twins), pours cut back from the
// holes (judged by exact distances), the fiducials and tooling holes on the rails and the
// panel's size bound.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kv-fab/panel.hpp"
#include "kv-geom/boolean.hpp"

namespace kv_fab {
namespace {

constexpr Coord PANEL_MM = 1'000'000;
using kv_geom::Contour;
using kv_geom::PathElement;
using kv_geom::PolygonSet;
using kv_geom::Segment;

TEST(PanelRecords, RailsRectanglesAndVScores) {
  EXPECT_TRUE(rail_outlines(RailSides::None, 100 * PANEL_MM, 80 * PANEL_MM, 5 * PANEL_MM).empty());
  EXPECT_EQ(rail_outlines(RailSides::TopBottom, 100 * PANEL_MM, 80 * PANEL_MM, 5 * PANEL_MM),
            (std::vector<Contour>{rectangle_contour(0, 0, 100 * PANEL_MM, 5 * PANEL_MM),
                                  rectangle_contour(0, 75 * PANEL_MM, 100 * PANEL_MM, 80 * PANEL_MM)}));
  EXPECT_EQ(rail_outlines(RailSides::LeftRight, 100 * PANEL_MM, 80 * PANEL_MM, 5 * PANEL_MM),
            (std::vector<Contour>{rectangle_contour(0, 0, 5 * PANEL_MM, 80 * PANEL_MM),
                                  rectangle_contour(95 * PANEL_MM, 0, 100 * PANEL_MM, 80 * PANEL_MM)}));
  EXPECT_EQ(rail_outlines(RailSides::All, 100 * PANEL_MM, 80 * PANEL_MM, 5 * PANEL_MM),
            (std::vector<Contour>{rectangle_contour(0, 0, 100 * PANEL_MM, 80 * PANEL_MM),
                                  rectangle_contour(5 * PANEL_MM, 5 * PANEL_MM, 95 * PANEL_MM, 75 * PANEL_MM)}));
  EXPECT_EQ(rectangle_contour(1, 2, 3, 4).points,
            (std::vector<Point>{{1, 2}, {3, 2}, {3, 4}, {1, 4}}));
  const auto [xs, ys] = vscore_positions({Segment{{30, 0}, {30, 80}}, Segment{{10, 0}, {10, 80}},
                                          Segment{{0, 40}, {100, 40}}, Segment{{30, 0}, {30, 80}},
                                          Segment{{0, 20}, {100, 20}}});
  EXPECT_EQ(xs, (std::vector<Coord>{10, 30}));
  EXPECT_EQ(ys, (std::vector<Coord>{20, 40}));
  const auto rect = panel_rectangle(7, 5);
  EXPECT_EQ(rect.start, (Point{0, 0}));
  EXPECT_EQ(rect.end_point(), (Point{0, 0}));
  EXPECT_EQ(rect.steps.size(), 4u);
  const auto sides = bounds_sides({1, 2, 11, 22});
  EXPECT_EQ(sides[0], (BoundsSide{"left", 1, -1, 2, 22, true}));
  EXPECT_EQ(sides[3], (BoundsSide{"top", 22, 1, 1, 11, false}));
  EXPECT_EQ(one_decimal_mm(20 * PANEL_MM), "20.0");
  EXPECT_EQ(one_decimal_mm(12'500'000), "12.5");
}

MouseBiteLayout layout(double hole, double pitch, double tab) {
  return *mouse_bite_layout(MouseBites{hole, pitch, tab});
}

// A right edge at x = 0 from y = 0 to `length`, straight all along (or along the given
// stretches).
BoundsSide right_edge(Coord length) { return BoundsSide{"right", 0, 1, 0, length, true}; }
std::vector<PathElement> straight(Coord from, Coord to, Coord x = 0) {
  return {Segment{{x, from}, {x, to}}};
}

TEST(Tabs, HoleRowOfTheLayoutExample) {
  const auto l = layout(0.5, 0.8, 5);
  EXPECT_EQ(l.holes_per_tab, 6);
  EXPECT_EQ(l.half_tab, 2'500'000);
  EXPECT_EQ(l.bite_offset, 83'333);
  const auto holes = tab_holes(right_edge(40 * PANEL_MM), std::nullopt, l, 20 * PANEL_MM);
  std::vector<Point> want;
  for (const Coord at : {-2'000'000, -1'200'000, -400'000, 400'000, 1'200'000, 2'000'000})
    want.push_back({83'333, 20 * PANEL_MM + at});
  EXPECT_EQ(holes, want);
  // A twin for each off the facing side, at x = -10 mm less the offset.
  const BoundsSide left{"left", -10 * PANEL_MM, -1, 0, 40 * PANEL_MM, true};
  const auto twins = tab_holes(right_edge(40 * PANEL_MM), left, l, 20 * PANEL_MM);
  ASSERT_EQ(twins.size(), 12u);
  EXPECT_EQ(twins[0], want[0]);
  EXPECT_EQ(twins[1], (Point{-10 * PANEL_MM - 83'333, want[0].y}));
}

TEST(Tabs, CountPerStartedFiftyMillimetres) {
  const auto l = layout(0.5, 0.8, 5);
  const struct {
    Coord length;
    std::size_t tabs;
  } rows[] = {{50 * PANEL_MM, 1}, {50 * PANEL_MM + 1'000, 2}, {100 * PANEL_MM, 2}, {100 * PANEL_MM + 1'000, 3}, {10 * PANEL_MM, 1}};
  for (const auto& r : rows) {
    const auto p = place_tabs(right_edge(r.length), std::nullopt, straight(0, r.length), l, {});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->tabs.size(), r.tabs) << r.length;
    EXPECT_TRUE(p->warnings.empty());
  }
  const auto p = place_tabs(right_edge(40 * PANEL_MM), std::nullopt, straight(0, 40 * PANEL_MM), l, {});
  EXPECT_EQ(p->tabs, (std::vector<Coord>{20 * PANEL_MM}));
  // Two tabs on 100 mm sit at the middles of their halves.
  const auto two = place_tabs(right_edge(100 * PANEL_MM), std::nullopt, straight(0, 100 * PANEL_MM), l, {});
  EXPECT_EQ(two->tabs, (std::vector<Coord>{25 * PANEL_MM, 75 * PANEL_MM}));
}

TEST(Tabs, SlidesUpBeforeDownAndOffRoundedCorners) {
  // One hole per tab; a copper dot at the nominal centre keeps the hole 0.45 mm away
  // (0.1 mm dot half-size, 0.1 mm clearance, 0.25 mm hole radius), so the first passing
  // slide is 0.5 mm, and up is tried first.
  const auto one = layout(0.5, 0.8, 0.5);
  ASSERT_EQ(one.holes_per_tab, 1);
  TabKeepouts k;
  k.clearance = 100'000;
  k.copper = PolygonSet::from_contour(rectangle_contour(-20'000, 10 * PANEL_MM - 100'000, 180'000,
                                                        10 * PANEL_MM + 100'000));
  const auto p = place_tabs(right_edge(20 * PANEL_MM), std::nullopt, straight(0, 20 * PANEL_MM), one, k);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->tabs, (std::vector<Coord>{10 * PANEL_MM + 500'000}));
  EXPECT_TRUE(p->warnings.empty());
  // A rounded corner below 3 mm: the 5 mm tab centred at 5 mm reaches the arc and slides
  // up to 5.5 mm.
  const auto l = layout(0.5, 0.8, 5);
  std::vector<PathElement> pieces = straight(3 * PANEL_MM, 10 * PANEL_MM);
  pieces.push_back(*kv_geom::CircularArc::new_({-3 * PANEL_MM, 3 * PANEL_MM}, {-3 * PANEL_MM, 0}, {0, 3 * PANEL_MM}, false));
  const auto r = place_tabs(right_edge(10 * PANEL_MM), std::nullopt, pieces, l, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tabs, (std::vector<Coord>{5'500'000}));
}

TEST(Tabs, ManyTouchingHolesAreJudgedCircleByCircle) {
  // 249 holes of 0.05 mm at their own diameter apart touch along the whole tab; joining
  // them before the copper test took minutes. The copper comes within the clearance of
  // the holes only where it reaches past 22 mm along the edge.
  const auto l = layout(0.05, 0.05, 12.45);
  ASSERT_EQ(l.holes_per_tab, 249);
  TabKeepouts k;
  k.clearance = 200'000;
  k.copper = PolygonSet::from_contour(
      rectangle_contour(-PANEL_MM, 22 * PANEL_MM, -100'000, 40 * PANEL_MM));
  auto p = place_tabs(right_edge(40 * PANEL_MM), std::nullopt, straight(0, 40 * PANEL_MM), l, k);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->tabs.size(), 1u);
  EXPECT_TRUE(p->warnings.empty());
  EXPECT_LE(p->tabs[0] + l.half_tab, 22 * PANEL_MM);
  // All along the edge: the first fitting position stays, with the warning.
  k.copper = PolygonSet::from_contour(rectangle_contour(-PANEL_MM, 0, -100'000, 40 * PANEL_MM));
  p = place_tabs(right_edge(40 * PANEL_MM), std::nullopt, straight(0, 40 * PANEL_MM), l, k);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->tabs, (std::vector<Coord>{20 * PANEL_MM}));
  EXPECT_EQ(p->warnings.size(), 1u);
}

TEST(Tabs, WarningsForCopperAndForMissingStretches) {
  const auto l = layout(0.5, 0.8, 5);
  TabKeepouts k;
  k.clearance = 200'000;
  // Copper all along the edge: the first fitting position is kept, with the warning.
  k.copper = PolygonSet::from_contour(rectangle_contour(-PANEL_MM, 0, -100'000, 40 * PANEL_MM));
  auto p = place_tabs(right_edge(40 * PANEL_MM), std::nullopt, straight(0, 40 * PANEL_MM), l, k);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->tabs, (std::vector<Coord>{20 * PANEL_MM}));
  ASSERT_EQ(p->warnings.size(), 1u);
  EXPECT_EQ(p->warnings[0],
            "The mouse bites of the tab on the board's right edge, 20.0 mm along it, cut into "
            "the board's copper, a hole or a part reaching past the edge: move what's there, or "
            "panelize with V-scores.");
  // A pour that stops short of the holes' third inside the edge doesn't block: the solid
  // test is overlap only.
  k.copper = {};
  k.solid = PolygonSet::from_contour(rectangle_contour(-PANEL_MM, 0, -170'000, 40 * PANEL_MM));
  p = place_tabs(right_edge(40 * PANEL_MM), std::nullopt, straight(0, 40 * PANEL_MM), l, k);
  EXPECT_TRUE(p->warnings.empty());
  k.solid = PolygonSet::from_contour(rectangle_contour(-PANEL_MM, 0, -160'000, 40 * PANEL_MM));
  p = place_tabs(right_edge(40 * PANEL_MM), std::nullopt, straight(0, 40 * PANEL_MM), l, k);
  EXPECT_EQ(p->warnings.size(), 1u);
  // No straight stretch long enough: no tab, and the nominal position named.
  std::vector<PathElement> short_pieces{Segment{{0, 0}, {0, 4 * PANEL_MM}},
                                        Segment{{0, 5 * PANEL_MM}, {0, 9 * PANEL_MM}},
                                        Segment{{0, 10 * PANEL_MM}, {0, 14 * PANEL_MM}},
                                        Segment{{0, 15 * PANEL_MM}, {0, 19 * PANEL_MM}},
                                        Segment{{0, 20 * PANEL_MM}, {0, 24 * PANEL_MM}}};
  p = place_tabs(right_edge(25 * PANEL_MM), std::nullopt, short_pieces, l, {});
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->tabs.empty());
  ASSERT_EQ(p->warnings.size(), 1u);
  EXPECT_EQ(p->warnings[0],
            "The board's right edge has no straight stretch 5.0 mm long near 12.5 mm along it "
            "for a tab, so the board hangs by its other tabs there.");
  // The facing side must be straight too.
  const BoundsSide left{"left", -10 * PANEL_MM, -1, 0, 25 * PANEL_MM, true};
  std::vector<PathElement> both = straight(0, 25 * PANEL_MM);
  both.push_back(Segment{{-10 * PANEL_MM, 0}, {-10 * PANEL_MM, 4 * PANEL_MM}});
  p = place_tabs(right_edge(25 * PANEL_MM), left, both, l, {});
  EXPECT_TRUE(p->tabs.empty());
}

TEST(Tabs, AKeepOutUnderAnyOneHoleMovesTheTab) {
  // Six holes a tab, with twins off the facing side: a dot over any one of the twelve,
  // behind another keep-out elsewhere along the edge, moves the tab off its nominal 20 mm,
  // as copper (within the clearance) and as a pour (overlapping); copper just beyond the
  // clearance leaves it there.
  const auto l = layout(0.5, 0.8, 5);
  const BoundsSide left{"left", -10 * PANEL_MM, -1, 0, 40 * PANEL_MM, true};
  std::vector<PathElement> both = straight(0, 40 * PANEL_MM);
  both.push_back(Segment{{-10 * PANEL_MM, 0}, {-10 * PANEL_MM, 40 * PANEL_MM}});
  const auto holes = tab_holes(right_edge(40 * PANEL_MM), left, l, 20 * PANEL_MM);
  ASSERT_EQ(holes.size(), 12u);
  const Coord clearance = 200'000, radius = 250'000;
  const auto dot = [](Point c, Coord r) {
    return rectangle_contour(c.x - r, c.y - r, c.x + r, c.y + r);
  };
  const auto with_far_spot = [&](Contour near) {
    PolygonSet set = PolygonSet::from_contour(dot({0, 36 * PANEL_MM}, 50'000));
    set.polygons.push_back(kv_geom::Polygon{std::move(near), {}});
    return set;
  };
  for (std::size_t i = 0; i < holes.size(); ++i) {
    TabKeepouts copper;
    copper.clearance = clearance;
    // The dot's side lies 50 µm inside the reach of the hole's centre.
    copper.copper = with_far_spot(dot({holes[i].x + clearance + radius, holes[i].y}, 50'000 + 50'000));
    auto p = place_tabs(right_edge(40 * PANEL_MM), left, both, l, copper);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->tabs.size(), 1u);
    EXPECT_NE(p->tabs[0], 20 * PANEL_MM) << "copper at hole " << i;
    EXPECT_TRUE(p->warnings.empty()) << i;

    TabKeepouts pour;
    pour.clearance = clearance;
    pour.solid = with_far_spot(dot(holes[i], 20'000));
    p = place_tabs(right_edge(40 * PANEL_MM), left, both, l, pour);
    ASSERT_TRUE(p);
    EXPECT_NE(p->tabs[0], 20 * PANEL_MM) << "pour at hole " << i;

    // 10 µm past the reach on the outer side: no hole comes near.
    copper.copper = with_far_spot(
        rectangle_contour(holes[i].x + clearance + radius + 10'000, holes[i].y - 50'000,
                          holes[i].x + clearance + radius + 110'000, holes[i].y + 50'000));
    p = place_tabs(right_edge(40 * PANEL_MM), left, both, l, copper);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->tabs, (std::vector<Coord>{20 * PANEL_MM})) << "clear of hole " << i;
  }
}

// Every point of the cut pours keeps the radius from every hole centre, by exact squared
// distances to the ring's edges.
double nearest_edge_distance(const PolygonSet& set, Point c) {
  double best = 1e300;
  for (const auto& ring : set.rings()) {
    const auto& pts = ring.points;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const Point a = pts[i], b = pts[(i + 1) % pts.size()];
      const double dx = double(b.x - a.x), dy = double(b.y - a.y);
      const double len2 = dx * dx + dy * dy;
      double t = len2 > 0 ? ((c.x - a.x) * dx + (c.y - a.y) * dy) / len2 : 0;
      t = std::clamp(t, 0.0, 1.0);
      best = std::min(best, std::hypot(a.x + t * dx - c.x, a.y + t * dy - c.y));
    }
  }
  return best;
}

TEST(Tabs, PoursCutBackFromTheHoles) {
  using kv_board::ArtFunction;
  std::vector<kv_board::ArtLayer> layers(2);
  layers[0].layer = {0, 0};
  layers[1].layer = {2, 0};
  // A 10 mm pour, a 0.6 mm strip the cut parts in two, a drawing region and a far pour.
  layers[0].regions = {
      {rectangle_contour(0, 0, 10 * PANEL_MM, 10 * PANEL_MM), "GND", ArtFunction::conductor()},
      {rectangle_contour(0, 20 * PANEL_MM, 10 * PANEL_MM, 20 * PANEL_MM + 600'000), "VCC", ArtFunction::conductor()},
      {rectangle_contour(0, 0, 10 * PANEL_MM, 10 * PANEL_MM), std::nullopt, ArtFunction::non_conductor()},
      {rectangle_contour(50 * PANEL_MM, 0, 60 * PANEL_MM, 10 * PANEL_MM), "GND", ArtFunction::conductor()}};
  layers[1].regions = {layers[0].regions[0]};
  const std::vector<Point> holes{{5 * PANEL_MM, 10 * PANEL_MM}, {5 * PANEL_MM, 20 * PANEL_MM + 300'000}};
  const Coord radius = 100'000 + 500'000 / 2;
  ASSERT_TRUE(cut_pours_at_mouse_bites(layers, holes, radius));
  const auto& r = layers[0].regions;
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].net, "GND");
  EXPECT_EQ(r[1].net, "VCC");
  EXPECT_EQ(r[2].net, "VCC");  // the strip in two, on its own net
  EXPECT_EQ(r[3].function, ArtFunction::non_conductor());
  EXPECT_EQ(r[3].contour, rectangle_contour(0, 0, 10 * PANEL_MM, 10 * PANEL_MM));
  EXPECT_EQ(r[4].contour, rectangle_contour(50 * PANEL_MM, 0, 60 * PANEL_MM, 10 * PANEL_MM));
  for (std::size_t i = 0; i < 3; ++i) {
    const auto set = PolygonSet::from_contour(r[i].contour);
    for (Point h : holes) {
      EXPECT_GE(nearest_edge_distance(set, h), radius - PANEL_ARC_ERROR - 1) << i;
      EXPECT_FALSE(set.polygons[0].contains(h));
    }
  }
  EXPECT_EQ(layers[1].regions.size(), 1u);  // only copper is cut
}

PanelSpec rails_spec(RailSides sides, double width) {
  PanelSpec s;
  s.rails = {width, sides};
  return s;
}

TEST(RailMarks, PlacesChecksAndOrder) {
  auto s = rails_spec(RailSides::None, 0);
  EXPECT_EQ(*place_fiducials_and_tooling(s, 100 * PANEL_MM, 80 * PANEL_MM, 0), RailMarks{});
  s.tooling_holes = ToolingHoles{2, 2.5, 5};
  auto r = place_fiducials_and_tooling(s, 100 * PANEL_MM, 80 * PANEL_MM, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Fiducials and tooling holes go on the rails: give the panel rails, or leave them out.");

  s = rails_spec(RailSides::TopBottom, 5);
  s.fiducials = Fiducials{1, 2, 2.5, 5};
  r = place_fiducials_and_tooling(s, 100 * PANEL_MM, 80 * PANEL_MM, 5 * PANEL_MM);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->fiducials, (std::vector<Point>{{5 * PANEL_MM, 77'500'000},
                                              {95 * PANEL_MM, 77'500'000},
                                              {5 * PANEL_MM, 2'500'000}}));
  auto all = s;
  all.rails.sides = RailSides::All;
  EXPECT_EQ(*place_fiducials_and_tooling(all, 100 * PANEL_MM, 80 * PANEL_MM, 5 * PANEL_MM), *r);
  auto lr = s;
  lr.rails.sides = RailSides::LeftRight;
  EXPECT_EQ(place_fiducials_and_tooling(lr, 100 * PANEL_MM, 80 * PANEL_MM, 5 * PANEL_MM)->fiducials,
            (std::vector<Point>{{97'500'000, 5 * PANEL_MM}, {97'500'000, 75 * PANEL_MM}, {2'500'000, 5 * PANEL_MM}}));
  s.fiducials->inset = 4.5;
  r = place_fiducials_and_tooling(s, 100 * PANEL_MM, 80 * PANEL_MM, 5 * PANEL_MM);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "The fiducials' mask openings (2 mm) don't fit on 5 mm rails 4.5 mm in and 5 mm from "
            "the corners.");
  s.fiducials->inset = -1;
  EXPECT_EQ(place_fiducials_and_tooling(s, 100 * PANEL_MM, 80 * PANEL_MM, 5 * PANEL_MM).error().message,
            "The panel's fiducials' inset must be a length from 0 to 10 m, not -1 mm.");

  // A fiducial and a 2 mm tooling hole at the same corner overlap; 8 mm apart they pass.
  s.fiducials = Fiducials{1, 2, 2.5, 5};
  s.tooling_holes = ToolingHoles{2, 2.5, 5};
  r = place_fiducials_and_tooling(s, 100 * PANEL_MM, 80 * PANEL_MM, 5 * PANEL_MM);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "The fiducials' openings and the tooling holes overlap on the rails: move them apart "
            "along the rails.");
  s.tooling_holes->from_corner = 13;
  r = place_fiducials_and_tooling(s, 100 * PANEL_MM, 80 * PANEL_MM, 5 * PANEL_MM);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->tooling_holes, (std::vector<Point>{{13 * PANEL_MM, 2'500'000},
                                                  {87 * PANEL_MM, 2'500'000},
                                                  {13 * PANEL_MM, 77'500'000},
                                                  {87 * PANEL_MM, 77'500'000}}));
  // Touching is allowed: centres exactly (2 + 2) / 2 = 2 mm apart along the rail.
  s.tooling_holes->from_corner = 7;
  EXPECT_TRUE(place_fiducials_and_tooling(s, 100 * PANEL_MM, 80 * PANEL_MM, 5 * PANEL_MM));
  // A hole whose edge reaches the rail's inner edge fits.
  EXPECT_TRUE(check_fits_on_rails(5 * PANEL_MM, 80 * PANEL_MM, 2 * PANEL_MM, 4 * PANEL_MM, 5 * PANEL_MM, "tooling holes"));
  EXPECT_FALSE(check_fits_on_rails(5 * PANEL_MM, 80 * PANEL_MM, 2 * PANEL_MM, 4 * PANEL_MM + 1, 5 * PANEL_MM, "tooling holes"));
}

TEST(RailMarks, AddedToThePanelArtwork) {
  kv_board::Artwork art;
  for (const kv_board::BoardLayer l : {kv_board::BoardLayer{0, 0}, kv_board::BoardLayer{0, 1},
                                       kv_board::BoardLayer{0, 3}, kv_board::BoardLayer{2, 0},
                                       kv_board::BoardLayer{1, 0}})
    art.layers.push_back(kv_board::ArtLayer{{}, {}, {}, l});
  art.drills.push_back(kv_board::ArtDrill{});
  auto s = rails_spec(RailSides::TopBottom, 5);
  s.fiducials = Fiducials{1, 2, 2.5, 5};
  s.tooling_holes = ToolingHoles{2, 2.5, 13};
  const auto marks = place_fiducials_and_tooling(s, 100 * PANEL_MM, 80 * PANEL_MM, 5 * PANEL_MM);
  ASSERT_TRUE(marks);
  const std::vector<Point> bites{{50 * PANEL_MM, 40 * PANEL_MM}};
  ASSERT_TRUE(add_rail_marks(art, s, *marks, bites, 500'000));
  const auto diameter = [](const kv_board::ArtFlash& f) {
    return std::get<kv_board::Aperture::Circle>(f.aperture.shape).diameter;
  };
  EXPECT_EQ(art.layers[0].flashes.size(), 3u);
  EXPECT_EQ(diameter(art.layers[0].flashes[0]), PANEL_MM);
  EXPECT_TRUE(art.layers[1].flashes.empty());  // never an inner layer
  EXPECT_EQ(art.layers[2].flashes.size(), 3u);
  EXPECT_TRUE(art.layers[4].flashes.empty());
  const auto& mask = art.layers[3].flashes;
  ASSERT_EQ(mask.size(), 3u + 1u + 4u);
  EXPECT_EQ(diameter(mask[0]), 2 * PANEL_MM);
  EXPECT_EQ(mask[0].function.pad.kind, kv_board::PadFunction::Kind::FiducialPad);
  EXPECT_EQ(diameter(mask[3]), 600'000);
  EXPECT_EQ(mask[3].position, bites[0]);
  EXPECT_EQ(diameter(mask[4]), 2'100'000);
  EXPECT_EQ(mask[4].function.pad.kind, kv_board::PadFunction::Kind::None);
  ASSERT_EQ(art.drills.size(), 5u);
  EXPECT_EQ(art.drills[1].centre, marks->tooling_holes[0]);
  EXPECT_EQ(art.drills[1].diameter, 2 * PANEL_MM);
  EXPECT_FALSE(art.drills[1].plated);
  EXPECT_EQ(art.drills[1].net, std::nullopt);
}

TEST(PanelBound, RefusedBeforeCopying) {
  kv_board::Artwork art;
  art.layers.resize(1);
  art.layers[0].flashes.assign(
      1'999, kv_board::ArtFlash{kv_board::Aperture{kv_board::Aperture::Circle{PANEL_MM}}, {}, {}, {}, 0,
                                kv_board::ArtFunction::conductor()});
  art.drills.resize(1);
  EXPECT_EQ(artwork_item_count(art), 2'000u);
  EXPECT_TRUE(check_panel_items(10'000, art));
  art.drills.resize(2);
  const auto r = check_panel_items(10'000, art);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "A panel of 10000 boards would hold 20010000 drawn items, more than Korvane writes "
            "(20000000): use fewer boards.");
}

TEST(PanelBound, SidesUpToOneMetre) {
  EXPECT_TRUE(check_panel_size(25, 1, 1'000 * PANEL_MM, 20 * PANEL_MM));
  EXPECT_TRUE(check_panel_size(1, 50, 40 * PANEL_MM, 1'000 * PANEL_MM));
  const auto r = check_panel_size(7, 3, 1'000 * PANEL_MM + 1, 60 * PANEL_MM);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FabError::Kind::Design);
  EXPECT_EQ(r.error().message,
            "A panel of 7 x 3 boards would measure 1000.000001 x 60 mm, more than Korvane draws "
            "(1000 mm a side): use fewer boards.");
}

// ---- list builders ----

TEST(PanelLists, EdgeSpansOnALine) {
  using kv_geom::CircularArc;
  // A left edge on x = 0 in two straight pieces (drawn downwards), an arc
  // from and to points on the line, a piece leaving the line at one end, and
  // the bottom edge.
  const std::vector<PathElement> outline = {
      Segment{{0, 30 * PANEL_MM}, {0, 20 * PANEL_MM}},
      CircularArc{{0, 15 * PANEL_MM}, {0, 20 * PANEL_MM}, {0, 10 * PANEL_MM}, 180},
      Segment{{0, 10 * PANEL_MM}, {0, 0}},
      Segment{{0, 0}, {5 * PANEL_MM, 0}},
      Segment{{0, 30 * PANEL_MM}, {PANEL_MM, 31 * PANEL_MM}},
  };
  EXPECT_EQ(edge_spans_on_line(outline, true, 0),
            (std::vector<std::pair<Coord, Coord>>{{20 * PANEL_MM, 30 * PANEL_MM}, {0, 10 * PANEL_MM}}));
  EXPECT_EQ(edge_spans_on_line(outline, false, 0),
            (std::vector<std::pair<Coord, Coord>>{{0, 5 * PANEL_MM}}));
  EXPECT_TRUE(edge_spans_on_line(outline, true, PANEL_MM).empty());
  EXPECT_TRUE(edge_spans_on_line({}, true, 0).empty());
}

TEST(PanelLists, VScoreLinesShiftedOneWayRound) {
  constexpr Coord MAX = std::numeric_limits<Coord>::max();
  constexpr Coord MIN = std::numeric_limits<Coord>::min();
  const std::vector<Segment> drawn = {
      {{50 * PANEL_MM, 5 * PANEL_MM}, {0, 5 * PANEL_MM}},    // right to left
      {{0, 5 * PANEL_MM}, {50 * PANEL_MM, 5 * PANEL_MM}},    // left to right
      {{7 * PANEL_MM, 40 * PANEL_MM}, {7 * PANEL_MM, 0}},    // downwards: ordered by y
  };
  EXPECT_EQ(vscore_lines_shifted(drawn, {PANEL_MM, 2 * PANEL_MM}),
            (std::vector<Segment>{{{-PANEL_MM, 3 * PANEL_MM}, {49 * PANEL_MM, 3 * PANEL_MM}},
                                  {{-PANEL_MM, 3 * PANEL_MM}, {49 * PANEL_MM, 3 * PANEL_MM}},
                                  {{6 * PANEL_MM, -2 * PANEL_MM}, {6 * PANEL_MM, 38 * PANEL_MM}}}));
  // The offset's negation and the sums saturate.
  EXPECT_EQ(vscore_lines_shifted({{{0, 0}, {PANEL_MM, 0}}}, {MIN, MAX}),
            (std::vector<Segment>{{{MAX, -MAX}, {MAX, -MAX}}}));
}

TEST(PanelLists, BoundsOfEachSet) {
  const auto square = PolygonSet::from_contour(rectangle_contour(PANEL_MM, 2 * PANEL_MM, 3 * PANEL_MM, 5 * PANEL_MM));
  EXPECT_EQ(polygon_set_bounds({square, PolygonSet{}, square}),
            (std::vector<std::optional<kv_geom::Rect>>{
                kv_geom::Rect{PANEL_MM, 2 * PANEL_MM, 3 * PANEL_MM, 5 * PANEL_MM}, std::nullopt,
                kv_geom::Rect{PANEL_MM, 2 * PANEL_MM, 3 * PANEL_MM, 5 * PANEL_MM}}));
}

}  // namespace
}  // namespace kv_fab
