// The panel laid out without its drawing against the drawn panel, and both against the
// whole board's copper: the margins from every copper layer's united area, and the tabs
// placed against keep-outs united from every item of the board, on the fixture boards and
// on generated boards with items strewn along and across their edges.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fab_boards.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-fab/areas.hpp"
#include "kv-fab/panel.hpp"
#include "kv-geom/boolean.hpp"

namespace kv_fab {
namespace {

constexpr Coord PANEL_REACH_MM = 1'000'000;
using kv_geom::PolygonSet;
using kv_geom::Rect;

struct Case {
  std::string name;
  kv_board::Artwork art;
  std::vector<Rect> overhangs;
};

// The margins as the whole of every copper layer gives them.
std::array<double, 4> whole_margins(const kv_board::Artwork& art, const Rect& bounds) {
  std::optional<Rect> box;
  for (const auto& layer : art.layers) {
    if (layer.layer.kind != 0) continue;
    auto area = artwork_area(layer, {PANEL_ARC_ERROR, false});
    EXPECT_TRUE(area) << area.error().message;
    if (!area) continue;
    if (auto b = area->bounds()) box = box ? Rect::union_(*box, *b) : *b;
  }
  if (!box) {
    const double m = static_cast<double>(std::max(bounds.max_x - bounds.min_x,
                                                  bounds.max_y - bounds.min_y)) / 1e6;
    return {m, m, m, m};
  }
  return {static_cast<double>(box->min_x - bounds.min_x) / 1e6,
          static_cast<double>(bounds.max_x - box->max_x) / 1e6,
          static_cast<double>(box->min_y - bounds.min_y) / 1e6,
          static_cast<double>(bounds.max_y - box->max_y) / 1e6};
}

// Keep-outs united from every copper item, pour, hole and overhanging part of the board.
TabKeepouts whole_keepouts(const Case& c, Coord clearance) {
  const kv_geom::ArcTolerance tol{PANEL_ARC_ERROR, false};
  std::vector<PolygonSet> copper, solid;
  for (const auto& layer : c.art.layers) {
    if (layer.layer.kind != 0) continue;
    kv_board::ArtLayer rest{layer.flashes, layer.draws, {}, layer.layer};
    kv_board::ArtLayer pours{{}, {}, {}, layer.layer};
    for (const auto& r : layer.regions)
      (r.function == kv_board::ArtFunction::conductor() ? pours : rest).regions.push_back(r);
    copper.push_back(*artwork_area(rest, tol));
    solid.push_back(*artwork_area(pours, tol));
  }
  for (const bool plated : {true, false})
    solid.push_back(*drill_outline(c.art.drills, plated, PANEL_ARC_ERROR, false));
  for (const Rect& r : c.overhangs)
    solid.push_back(*PolygonSet::rect(
        kv_geom::CenteredRect::from_corners({r.min_x, r.min_y}, {r.max_x, r.max_y})));
  return {*kv_geom::union_rings(copper), *kv_geom::union_rings(solid), clearance};
}

// The drawn panel's tabs, gap by gap, against tabs placed on the whole board's keep-outs.
void expect_whole_board_tabs(const Case& c, const PanelSpec& spec, Coord clearance,
                             const Panel& panel) {
  const auto& bites = std::get<MouseBites>(spec.separation);
  const auto layout = mouse_bite_layout(bites);
  ASSERT_TRUE(layout);
  const auto keepouts = whole_keepouts(c, clearance);
  const auto sides = bounds_sides(panel.board_bounds);
  std::vector<kv_geom::PathElement> outer;
  for (const auto& path : c.art.profile) {
    const auto b = *path.bounds();
    const auto& box = panel.board_bounds;
    if (b.min_x == box.min_x || b.min_y == box.min_y || b.max_x == box.max_x || b.max_y == box.max_y)
    {
      auto elements = path.elements();
      ASSERT_TRUE(elements);
      outer.insert(outer.end(), elements->begin(), elements->end());
    }
  }
  static constexpr std::uint8_t OPPOSITE[4] = {1, 0, 3, 2};
  std::vector<std::string> warnings;
  std::map<std::pair<std::uint8_t, bool>, std::vector<Coord>> tabs_of;
  for (const auto& g : panel_gaps(spec.columns, spec.rows, spec.rails.sides)) {
    const auto key = std::pair{g.edge, g.to_rail};
    if (tabs_of.contains(key)) continue;
    std::optional<BoundsSide> facing;
    if (!g.to_rail) facing = sides[OPPOSITE[g.edge]];
    auto placed = place_tabs(sides[g.edge], facing, outer, *layout, keepouts);
    ASSERT_TRUE(placed);
    for (auto& w : placed->warnings) warnings.push_back(w);
    tabs_of[key] = placed->tabs;
  }
  std::size_t next = 0;
  for (const auto& g : panel_gaps(spec.columns, spec.rows, spec.rails.sides)) {
    const auto& side = sides[g.edge];
    const auto& copy = panel.copies[g.board];
    const Coord along = side.vertical ? copy.offset_y : copy.offset_x;
    for (const Coord p : tabs_of[{g.edge, g.to_rail}]) {
      ASSERT_LT(next, panel.tabs.size());
      const Rect& t = panel.tabs[next++];
      const Coord centre = side.vertical ? (t.min_y + t.max_y) / 2 : (t.min_x + t.max_x) / 2;
      EXPECT_EQ(centre - along, p) << side.name << " of board " << copy.number;
    }
  }
  EXPECT_EQ(next, panel.tabs.size());
  // The tab placements' warnings lead the panel's, the tab-count sentence after them.
  ASSERT_GE(panel.warnings.size(), warnings.size());
  EXPECT_EQ(std::vector<std::string>(panel.warnings.begin(),
                                     panel.warnings.begin() + static_cast<long>(warnings.size())),
            warnings);
}

// A generated, poured board with pads, tracks, arcs, holes and overhanging parts strewn
// near, on and across its edges.
Case generated(std::uint32_t seed) {
  kv_board::fill_testing::GeneratedBoard g;
  g.layers = seed % 2 ? 4 : 2;
  g.parts = 30;
  g.width_mm = 40;
  g.height_mm = 30;
  auto board = kv_board::fill_testing::generated_board(seed, g);
  kv_board::FillCache cache;
  auto fills = kv_board::fill_board(board, cache, nullptr);
  EXPECT_TRUE(fills);
  auto art = kv_board::build_artwork(board, fills ? *fills : std::vector<kv_board::ZoneFill>{});
  EXPECT_TRUE(art) << art.error();
  Case c{"generated " + std::to_string(seed), art ? std::move(*art) : kv_board::Artwork{}, {}};
  if (c.art.profile.empty()) c.art.profile = {panel_rectangle(40 * PANEL_REACH_MM, 30 * PANEL_REACH_MM)};
  std::mt19937 rng(seed);
  const auto pick = [&](Coord lo, Coord hi) { return std::uniform_int_distribution<Coord>(lo, hi)(rng); };
  // A point within 1.5 mm of a random edge, inside or out.
  const auto near_edge = [&]() -> Point {
    const Coord d = pick(-1'500'000, 1'500'000);
    switch (pick(0, 3)) {
      case 0: return {d, pick(0, 30 * PANEL_REACH_MM)};
      case 1: return {40 * PANEL_REACH_MM + d, pick(0, 30 * PANEL_REACH_MM)};
      case 2: return {pick(0, 40 * PANEL_REACH_MM), d};
      default: return {pick(0, 40 * PANEL_REACH_MM), 30 * PANEL_REACH_MM + d};
    }
  };
  using A = kv_board::Aperture;
  for (auto& layer : c.art.layers) {
    if (layer.layer.kind != 0) continue;
    for (int k = 0; k < 6; ++k) {
      const Coord w = pick(200'000, 1'500'000), h = pick(200'000, 1'500'000);
      A a{A::Circle{w}};
      switch (pick(0, 4)) {
        case 1: a.shape = A::Rectangle{w, h}; break;
        case 2: a.shape = A::RoundedRectangle{w, h, std::min(w, h) / 4}; break;
        case 3: a.shape = A::Oval{w, h}; break;
        case 4: a.shape = A::Polygon{{{0, 0}, {w, 0}, {w, h}}}; break;
        default: break;
      }
      layer.flashes.push_back({a, "N1", std::nullopt, near_edge(),
                               static_cast<double>(pick(0, 7)) * 30.0,
                               kv_board::ArtFunction::of({kv_board::PadFunction::Kind::SmdPad})});
    }
    for (int k = 0; k < 3; ++k) {
      const Point a = near_edge();
      const Point b{a.x + pick(-2 * PANEL_REACH_MM, 2 * PANEL_REACH_MM), a.y + pick(-2 * PANEL_REACH_MM, 2 * PANEL_REACH_MM)};
      layer.draws.push_back({{kv_board::TrackPiece::Line{a, b}}, "N2", pick(100'000, 400'000),
                             kv_board::ArtFunction::conductor()});
    }
    const Point centre = near_edge();
    if (auto arc = kv_geom::CircularArc::new_(centre, {centre.x + PANEL_REACH_MM, centre.y},
                                              {centre.x, centre.y + PANEL_REACH_MM}, false))
      layer.draws.push_back({{*arc}, "N2", 200'000, kv_board::ArtFunction::conductor()});
  }
  for (int k = 0; k < 4; ++k) {
    kv_board::ArtDrill d;
    d.centre = near_edge();
    d.start = d.end = d.centre;
    d.diameter = pick(300'000, 1'000'000);
    d.plated = k % 2 == 0;
    c.art.drills.push_back(d);
  }
  for (int k = 0; k < 2; ++k) {
    const Point p = near_edge();
    c.overhangs.push_back(Rect{p.x - PANEL_REACH_MM, p.y - PANEL_REACH_MM, p.x + PANEL_REACH_MM, p.y + PANEL_REACH_MM});
  }
  return c;
}

// A 20 x 10 mm board whose copper's box is set by items reaching past points already known
// to lie inside it: a large round pad and a rotated rectangle just inside the left and bottom
// edges beside small pads nearer them, an arc bulging past the top between its ends, and
// a fill's pour over the right edge.
Case reaching() {
  using A = kv_board::Aperture;
  const auto pad = [](A a, Point at, double rotation) {
    return kv_board::ArtFlash{std::move(a), "N1", std::nullopt, at, rotation,
                              kv_board::ArtFunction::of({kv_board::PadFunction::Kind::SmdPad})};
  };
  kv_board::ArtLayer top{{}, {}, {}, {0, 0}};
  top.flashes = {pad(A{A::Circle{200'000}}, {500'000, 5 * PANEL_REACH_MM}, 0),
                 pad(A{A::Circle{4 * PANEL_REACH_MM}}, {2 * PANEL_REACH_MM, 3 * PANEL_REACH_MM}, 0),
                 pad(A{A::Circle{200'000}}, {10 * PANEL_REACH_MM, 200'000}, 0),
                 pad(A{A::Rectangle{3 * PANEL_REACH_MM, 400'000}}, {12 * PANEL_REACH_MM, 1'400'000}, 45)};
  auto arc = kv_geom::CircularArc::new_({15 * PANEL_REACH_MM, 8 * PANEL_REACH_MM}, {13 * PANEL_REACH_MM, 8 * PANEL_REACH_MM}, {17 * PANEL_REACH_MM, 8 * PANEL_REACH_MM}, true);
  EXPECT_TRUE(arc);
  if (arc) top.draws.push_back({{*arc}, "N2", 200'000, kv_board::ArtFunction::conductor()});
  // A pour over the middle of the right edge, as a fill leaves it.
  const auto pour = rectangle_contour(18 * PANEL_REACH_MM, 3 * PANEL_REACH_MM, 20'200'000, 7 * PANEL_REACH_MM);
  top.regions.push_back({pour, "GND", kv_board::ArtFunction::conductor()});
  auto source = std::make_shared<kv_board::ArtRegionSource>();
  source->polygons = PolygonSet::from_contour(pour);
  source->rings = {pour};
  top.region_sets.push_back({0, std::move(source)});
  kv_board::Artwork art;
  art.profile = {panel_rectangle(20 * PANEL_REACH_MM, 10 * PANEL_REACH_MM)};
  art.layers = {top};
  return {"reaching", std::move(art), {}};
}

TEST(PanelReach, UndrawnPanelsAndTheWholeBoardAgree) {
  std::vector<Case> cases{reaching()};
  for (const std::string name : {"usb_led_board", "four_layer_board"}) {
    auto fixture = testing::fixture_board(name);
    ASSERT_TRUE(fixture);
    cases.push_back({name, fixture->art, overhanging_part_bounds(fixture->board)});
  }
  for (const std::uint32_t seed : {1u, 2u, 5u, 8u}) cases.push_back(generated(seed));

  const struct {
    std::uint32_t columns, rows;
    Separation separation;
    double spacing;
    Rails rails;
    Coord clearance;
  } specs[] = {
      {3, 2, MouseBites{0.5, 0.8, 5}, 2, {5, RailSides::TopBottom}, 200'000},
      {2, 2, MouseBites{0.6, 1.0, 4}, 1.6, {4, RailSides::All}, 500'000},
      {3, 1, MouseBites{0.5, 0.8, 3}, 2, {}, 0},
      {2, 3, VScore{}, 0, {5, RailSides::LeftRight}, 200'000},
  };
  for (const auto& c : cases) {
    for (const auto& row : specs) {
      SCOPED_TRACE(c.name + ", " + std::to_string(row.columns) + " x " + std::to_string(row.rows));
      PanelSpec s;
      s.columns = row.columns;
      s.rows = row.rows;
      s.spacing = row.spacing;
      s.rails = row.rails;
      s.separation = row.separation;
      if (row.rails.sides != RailSides::None) {
        s.fiducials = Fiducials{1, 2, 2, 5};
        s.tooling_holes = ToolingHoles{2, 2, 8};
      }
      const auto drawn = panelize(c.art, s, c.overhangs, row.clearance);
      const auto undrawn = panelize_undrawn(c.art, s, c.overhangs, row.clearance);
      ASSERT_EQ(drawn.has_value(), undrawn.has_value());
      if (!drawn) {
        EXPECT_EQ(drawn.error().message, undrawn.error().message);
        EXPECT_TRUE(drawn.error().message.starts_with("V-scoring")) << drawn.error().message;
        continue;
      }
      // Everything the panel's checks and the checklist read.
      EXPECT_EQ(undrawn->tabs, drawn->tabs);
      EXPECT_EQ(undrawn->mouse_bites, drawn->mouse_bites);
      EXPECT_EQ(undrawn->warnings, drawn->warnings);
      EXPECT_EQ(undrawn->vscores, drawn->vscores);
      EXPECT_EQ(undrawn->fiducials, drawn->fiducials);
      EXPECT_EQ(undrawn->tooling_holes, drawn->tooling_holes);
      EXPECT_EQ(undrawn->copies, drawn->copies);
      EXPECT_EQ(undrawn->size, drawn->size);
      EXPECT_EQ(undrawn->copper_margins, drawn->copper_margins);
      EXPECT_EQ(undrawn->artwork.profile, drawn->artwork.profile);
      EXPECT_TRUE(undrawn->artwork.layers.empty());

      EXPECT_EQ(drawn->copper_margins, whole_margins(c.art, drawn->board_bounds));
      if (std::holds_alternative<MouseBites>(s.separation)) {
        EXPECT_FALSE(drawn->tabs.empty());
        expect_whole_board_tabs(c, s, row.clearance, *drawn);
      }
    }
  }
}

}  // namespace
}  // namespace kv_fab
