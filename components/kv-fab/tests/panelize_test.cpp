// Panelization: the refusals in order, the copies' numbers, offsets and names, V-score
// lines, the mouse-bite branch (gaps, tabs, holes, the chained outline, the tab-count
// sentences) and the fixture boards' panels, whose properties are checked directly and
// whose files read back to their artwork.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "fab_boards.hpp"
#include "kv-fab/areas.hpp"
#include "kv-fab/drill_files.hpp"
#include "kv-fab/files.hpp"
#include "kv-fab/gerber_files.hpp"
#include "kv-fab/panel.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-gerber/compare.hpp"

namespace kv_fab {
namespace {

constexpr Coord PANELIZE_MM = 1'000'000;
using kv_board::ArtFunction;
using kv_geom::PathElement;
using kv_geom::Segment;

kv_geom::Path rect_path(Coord x0, Coord y0, Coord x1, Coord y1) {
  kv_geom::Path p{{x0, y0}, {}};
  p.line_to({x1, y0}).line_to({x1, y1}).line_to({x0, y1}).close();
  return p;
}

// A 40 × 20 mm board with its lower-left corner at (-5, -3) mm: a pad, a track and a
// pour on the top copper, a mask layer, a via hole.
kv_board::Artwork hand_board(bool with_copper = true) {
  kv_board::Artwork art;
  art.profile = {rect_path(-5 * PANELIZE_MM, -3 * PANELIZE_MM, 35 * PANELIZE_MM, 17 * PANELIZE_MM)};
  kv_board::ArtLayer top{{}, {}, {}, {0, 0}};
  kv_board::ArtLayer mask{{}, {}, {}, {2, 0}};
  if (with_copper) {
    top.flashes.push_back({kv_board::Aperture{kv_board::Aperture::Rectangle{PANELIZE_MM, PANELIZE_MM}}, "GND",
                           kv_board::PartPin{"R1", "1"}, {15 * PANELIZE_MM, 7 * PANELIZE_MM}, 0,
                           ArtFunction::of({kv_board::PadFunction::Kind::SmdPad})});
    top.draws.push_back({{kv_board::TrackPiece::Line{{10 * PANELIZE_MM, 7 * PANELIZE_MM}, {15 * PANELIZE_MM, 7 * PANELIZE_MM}}},
                         "GND", 250'000, ArtFunction::conductor()});
    top.regions.push_back({rectangle_contour(0, 0, 5 * PANELIZE_MM, 5 * PANELIZE_MM), "GND", ArtFunction::conductor()});
    mask.flashes.push_back(top.flashes[0]);
    kv_board::ArtDrill via;
    via.centre = {12 * PANELIZE_MM, 7 * PANELIZE_MM};
    via.diameter = 300'000;
    via.plated = true;
    via.net = "GND";
    art.drills.push_back(via);
  }
  art.layers = {top, mask};
  return art;
}

PanelSpec panelize_spec(std::uint32_t columns, std::uint32_t rows, Separation sep, double spacing = 2,
               Rails rails = {}) {
  PanelSpec s;
  s.columns = columns;
  s.rows = rows;
  s.spacing = spacing;
  s.rails = rails;
  s.separation = sep;
  return s;
}

const MouseBites BITES{0.5, 0.8, 5};

TEST(Panelize, RefusalsInOrder) {
  const auto board = hand_board();
  const struct {
    PanelSpec spec;
    const char* message;
  } rows[] = {
      {panelize_spec(0, 5, VScore{}, 0), "A panel holds 1 to 100 columns and rows of boards, not 0 x 5."},
      {panelize_spec(101, 1, VScore{}, 0), "A panel holds 1 to 100 columns and rows of boards, not 101 x 1."},
      {panelize_spec(1, 101, VScore{}, 0), "A panel holds 1 to 100 columns and rows of boards, not 1 x 101."},
      {panelize_spec(2, 2, VScore{}, 0.0001), "V-scored boards touch: set the spacing to 0."},
      {panelize_spec(2, 2, BITES, -1), "The panel's spacing must be a length from 0 to 10 m, not -1 mm."},
      {panelize_spec(2, 2, BITES, 0),
       "Mouse-bite tabs bridge a routed gap: give the boards a spacing (JLCPCB asks for 1.6 or 2 "
       "mm)."},
      {panelize_spec(2, 2, BITES, 2, {0, RailSides::All}), "The rails need a width."},
      // Past the geometry's reach of 1 m a side (40 x 20 mm boards).
      {panelize_spec(26, 1, VScore{}, 0),
       "A panel of 26 x 1 boards would measure 1040 x 20 mm, more than Korvane draws (1000 mm a "
       "side): use fewer boards."},
      {panelize_spec(2, 51, BITES, 2.5, {5, RailSides::TopBottom}),
       "A panel of 2 x 51 boards would measure 82.5 x 1160 mm, more than Korvane draws (1000 mm "
       "a side): use fewer boards."},
      {panelize_spec(2, 2, MouseBites{0.5, 0.4, 5}),
       "Mouse bites need holes, a pitch at least their diameter and tabs at least as wide as a "
       "hole: 0.5 mm holes at 0.4 mm in 5 mm tabs won't do."},
  };
  for (const auto& r : rows) {
    const auto p = panelize(board, r.spec, {}, 0);
    ASSERT_FALSE(p) << r.message;
    EXPECT_EQ(p.error().message, r.message);
    EXPECT_EQ(p.error().kind, FabError::Kind::Design);
  }
  kv_board::Artwork none = board;
  none.profile.clear();
  EXPECT_EQ(panelize(none, panelize_spec(1, 1, VScore{}, 0), {}, 0).error().message,
            "The board has no outline: give it one before panelizing it.");
  // Sides "none" don't read the width.
  EXPECT_TRUE(panelize(board, panelize_spec(1, 1, VScore{}, 0, {-5, RailSides::None}), {}, 0));
}

TEST(Panelize, SingleCopyIsTheBoardMoved) {
  const auto board = hand_board();
  const auto p = panelize(board, panelize_spec(1, 1, VScore{}, 0), {}, 0);
  ASSERT_TRUE(p) << p.error().message;
  ASSERT_EQ(p->copies.size(), 1u);
  EXPECT_EQ(p->copies[0], (PanelCopy{5 * PANELIZE_MM, 3 * PANELIZE_MM, 1, 1, 1}));
  EXPECT_EQ(p->size, (std::array<double, 2>{40, 20}));
  EXPECT_EQ(p->board_bounds, (kv_geom::Rect{-5 * PANELIZE_MM, -3 * PANELIZE_MM, 35 * PANELIZE_MM, 17 * PANELIZE_MM}));
  const auto& f = p->artwork.layers[0].flashes[0];
  EXPECT_EQ(f.net, "GND");
  EXPECT_EQ(f.pin, (kv_board::PartPin{"R1", "1"}));
  EXPECT_EQ(f.position, (Point{20 * PANELIZE_MM, 10 * PANELIZE_MM}));
  EXPECT_EQ(p->artwork.profile, (std::vector<kv_geom::Path>{panel_rectangle(40 * PANELIZE_MM, 20 * PANELIZE_MM)}));
  EXPECT_TRUE(p->vscores.empty());
  // Copper margins from the board's box: the pour's corner at (0, 0) and the pad's right
  // edge at 15.5 mm.
  EXPECT_EQ(p->copper_margins, (std::array<double, 4>{5, 19.5, 3, 9.5}));
  const auto bare = panelize(hand_board(false), panelize_spec(1, 1, VScore{}, 0), {}, 0);
  EXPECT_EQ(bare->copper_margins, (std::array<double, 4>{40, 40, 40, 40}));
}

TEST(Panelize, CopiesNumberedFromTheTopLeftAndRenamed) {
  const auto p = panelize(hand_board(), panelize_spec(2, 2, BITES, 2), {}, 0);
  ASSERT_TRUE(p) << p.error().message;
  ASSERT_EQ(p->copies.size(), 4u);
  const Coord h = 20 * PANELIZE_MM, gap = 2 * PANELIZE_MM;
  EXPECT_EQ(p->copies[0], (PanelCopy{5 * PANELIZE_MM, h + gap + 3 * PANELIZE_MM, 1, 1, 1}));
  EXPECT_EQ(p->copies[1], (PanelCopy{5 * PANELIZE_MM + 40 * PANELIZE_MM + gap, h + gap + 3 * PANELIZE_MM, 2, 2, 1}));
  EXPECT_EQ(p->copies[2], (PanelCopy{5 * PANELIZE_MM, 3 * PANELIZE_MM, 3, 1, 2}));
  const auto& flashes = p->artwork.layers[0].flashes;
  ASSERT_EQ(flashes.size(), 4u);
  EXPECT_EQ(flashes[1].net, "Board_2-GND");
  EXPECT_EQ(flashes[1].pin, (kv_board::PartPin{"R1_2", "1"}));
  EXPECT_EQ(p->artwork.layers[0].draws[3].net, "Board_4-GND");
  EXPECT_EQ(p->artwork.drills[2].net, "Board_3-GND");
}

TEST(Panelize, VScoreLinesThroughTheRails) {
  auto p = panelize(hand_board(), panelize_spec(3, 2, VScore{}, 0), {}, 0);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->vscores, (std::vector<Segment>{{{40 * PANELIZE_MM, 0}, {40 * PANELIZE_MM, 40 * PANELIZE_MM}},
                                              {{80 * PANELIZE_MM, 0}, {80 * PANELIZE_MM, 40 * PANELIZE_MM}},
                                              {{0, 20 * PANELIZE_MM}, {120 * PANELIZE_MM, 20 * PANELIZE_MM}}}));
  p = panelize(hand_board(), panelize_spec(3, 2, VScore{}, 0, {5, RailSides::All}), {}, 0);
  ASSERT_TRUE(p);
  const auto [xs, ys] = vscore_positions(p->vscores);
  EXPECT_EQ(xs, (std::vector<Coord>{5 * PANELIZE_MM, 45 * PANELIZE_MM, 85 * PANELIZE_MM, 125 * PANELIZE_MM}));
  EXPECT_EQ(ys, (std::vector<Coord>{5 * PANELIZE_MM, 25 * PANELIZE_MM, 45 * PANELIZE_MM}));
  EXPECT_EQ(p->vscores.front(), (Segment{{5 * PANELIZE_MM, 0}, {5 * PANELIZE_MM, 50 * PANELIZE_MM}}));
  // A rounded corner can't be V-scored; eight collinear pieces can.
  auto rounded = hand_board();
  kv_geom::Path r{{0, 0}, {}};
  r.line_to({10 * PANELIZE_MM, 0}).arc_to({10 * PANELIZE_MM, PANELIZE_MM}, {11 * PANELIZE_MM, PANELIZE_MM}, false).line_to({11 * PANELIZE_MM, 5 * PANELIZE_MM})
      .line_to({0, 5 * PANELIZE_MM}).close();
  rounded.profile = {r};
  EXPECT_TRUE(panelize(rounded, panelize_spec(2, 1, VScore{}, 0), {}, 0).error().message.starts_with(
      "V-scoring cuts straight lines across the panel"));
  auto eight = hand_board();
  kv_geom::Path e{{0, 0}, {}};
  e.line_to({5 * PANELIZE_MM, 0}).line_to({10 * PANELIZE_MM, 0}).line_to({10 * PANELIZE_MM, 2 * PANELIZE_MM}).line_to({10 * PANELIZE_MM, 4 * PANELIZE_MM})
      .line_to({5 * PANELIZE_MM, 4 * PANELIZE_MM}).line_to({0, 4 * PANELIZE_MM}).line_to({0, 2 * PANELIZE_MM}).line_to({0, 0});
  eight.profile = {e};
  EXPECT_TRUE(panelize(eight, panelize_spec(2, 1, VScore{}, 0), {}, 0));
  const std::vector<PathElement> gap_in_side{Segment{{0, 0}, {4 * PANELIZE_MM, 0}},
                                             Segment{{6 * PANELIZE_MM, 0}, {10 * PANELIZE_MM, 0}}};
  EXPECT_FALSE(is_rectangle(gap_in_side, bounds_sides({0, 0, 10 * PANELIZE_MM, 4 * PANELIZE_MM})));
}

TEST(MouseBiteOutline, CutEdgeKeepsDirectionsAndSplitsCollinearPieces) {
  std::vector<PathElement> pieces{Segment{{0, 0}, {0, 6 * PANELIZE_MM}}, Segment{{0, 10 * PANELIZE_MM}, {0, 6 * PANELIZE_MM}},
                                  Segment{{PANELIZE_MM, 0}, {PANELIZE_MM, 10 * PANELIZE_MM}}};
  cut_edge(pieces, true, 0, 4 * PANELIZE_MM, 8 * PANELIZE_MM);
  EXPECT_EQ(pieces, (std::vector<PathElement>{Segment{{0, 0}, {0, 4 * PANELIZE_MM}},
                                              Segment{{0, 10 * PANELIZE_MM}, {0, 8 * PANELIZE_MM}},
                                              Segment{{PANELIZE_MM, 0}, {PANELIZE_MM, 10 * PANELIZE_MM}}}));
  // Touching the stretch only at an end is no overlap.
  std::vector<PathElement> touching{Segment{{0, 0}, {0, 4 * PANELIZE_MM}}};
  cut_edge(touching, true, 0, 4 * PANELIZE_MM, 8 * PANELIZE_MM);
  EXPECT_EQ(touching.size(), 1u);
  const auto open = chain_outline({Segment{{0, 0}, {12'345'600, 0}}});
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().message, "The panel's outline doesn't close at (12.346, 0.000) mm.");
  const auto closed = chain_outline({Segment{{0, 0}, {PANELIZE_MM, 0}}, Segment{{0, PANELIZE_MM}, {0, 0}},
                                     Segment{{PANELIZE_MM, PANELIZE_MM}, {PANELIZE_MM, 0}}, Segment{{PANELIZE_MM, PANELIZE_MM}, {0, PANELIZE_MM}}});
  ASSERT_TRUE(closed);
  ASSERT_EQ(closed->size(), 1u);
  EXPECT_EQ((*closed)[0].steps.size(), 4u);
  EXPECT_EQ((*closed)[0].end_point(), (Point{0, 0}));
}

TEST(MouseBiteOutline, GapsTabsAndTheirSentences) {
  EXPECT_EQ(panel_gaps(2, 2, RailSides::None),
            (std::vector<PanelGap>{{1, false, 0, 1}, {1, false, 2, 3}, {3, false, 2, 0},
                                   {3, false, 3, 1}}));
  EXPECT_EQ(panel_gaps(1, 1, RailSides::LeftRight),
            (std::vector<PanelGap>{{1, true, 0, std::nullopt}, {0, true, 0, std::nullopt}}));
  // 1 × 1 without rails: nothing to hold, the board's own outline.
  auto p = panelize(hand_board(), panelize_spec(1, 1, BITES), {}, 0);
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_TRUE(p->tabs.empty());
  EXPECT_TRUE(p->mouse_bites.empty());
  EXPECT_TRUE(p->warnings.empty());
  EXPECT_EQ(p->artwork.profile.size(), 1u);
  // Rails left and right: one tab each side, two in all, no warning; holes on the
  // board's side only.
  p = panelize(hand_board(), panelize_spec(1, 1, BITES, 2, {5, RailSides::LeftRight}), {}, 0);
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->tabs.size(), 2u);
  EXPECT_EQ(p->mouse_bites.size(), 12u);
  EXPECT_TRUE(p->warnings.empty());
  EXPECT_EQ(p->mouse_bites[0], (Point{7 * PANELIZE_MM + 40 * PANELIZE_MM + 83'333, 10 * PANELIZE_MM - 2 * PANELIZE_MM}));
  // 2 × 1 without rails: one tab between them holds both boards once each.
  p = panelize(hand_board(), panelize_spec(2, 1, BITES), {}, 0);
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->mouse_bites.size(), 12u);  // both sides of the gap
  ASSERT_EQ(p->warnings.size(), 1u);
  EXPECT_EQ(p->warnings[0],
            "Boards 1 and 2 are each held by one tab, and fabs ask for at least two a board "
            "(JLCPCB: two sets of mouse bites, more every 50 to 60 mm): add rails, or boards "
            "around them.");
  EXPECT_EQ(p->tabs[0], (kv_geom::Rect{40 * PANELIZE_MM, 7'500'000, 42 * PANELIZE_MM, 12'500'000}));
  // The mouse bites are non-plated drills after the copies' own.
  EXPECT_EQ(p->artwork.drills.size(), 2u + 12u);
  EXPECT_FALSE(p->artwork.drills.back().plated);
  EXPECT_EQ(p->artwork.drills.back().diameter, 500'000);
  // A board whose every edge is copper-free but arcs only can't be held.
  auto round = hand_board(false);
  kv_geom::Path circle{{10 * PANELIZE_MM, 0}, {}};
  circle.arc_to({0, 0}, {-10 * PANELIZE_MM, 0}, false).arc_to({0, 0}, {10 * PANELIZE_MM, 0}, false);
  round.profile = {circle};
  const auto held = panelize(round, panelize_spec(2, 1, BITES), {}, 0);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().message,
            "Board 1 has no edge a tab can hold it by: give its edges straight stretches clear of "
            "copper, or panelize it with V-scores.");
  // The size bound refuses before copying.
  auto big = hand_board();
  big.layers[0].draws.assign(2'100, big.layers[0].draws[0]);
  EXPECT_TRUE(panelize(big, panelize_spec(100, 100, BITES), {}, 0).error().message.starts_with(
      "A panel of 10000 boards would hold "));
}

// ---- the fixture boards as panels ----

double panelize_nearest_edge_distance(const kv_geom::Contour& ring, Point c) {
  double best = 1e300;
  const auto& pts = ring.points;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const Point a = pts[i], b = pts[(i + 1) % pts.size()];
    const double dx = double(b.x - a.x), dy = double(b.y - a.y);
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((c.x - a.x) * dx + (c.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(a.x + t * dx - c.x, a.y + t * dy - c.y));
  }
  return best;
}

std::size_t item_count(const kv_board::Artwork& a) {
  std::size_t n = 0;
  for (const auto& l : a.layers) n += l.flashes.size() + l.draws.size() + l.regions.size();
  return n;
}

TEST(PanelFixtures, MouseBitePanelsOfTheFixtureBoards) {
  const kv_geom::ArcTolerance tol{200, false};
  for (const std::string name : {"usb_led_board", "four_layer_board"}) {
    SCOPED_TRACE(name);
    const auto fixture = testing::fixture_board(name);
    ASSERT_TRUE(fixture);
    auto s = panelize_spec(3, 2, BITES, 2, {5, RailSides::All});
    s.fiducials = Fiducials{1, 2, 2.5, 5};
    s.tooling_holes = ToolingHoles{2, 2.5, 12};
    const Coord clearance = 200'000;
    const auto p = panelize(fixture->art, s, overhanging_part_bounds(fixture->board), clearance);
    ASSERT_TRUE(p) << p.error().message;
    // The chained outline: closed, simple paths, one of them the rails' outer frame.
    ASSERT_FALSE(p->artwork.profile.empty());
    const kv_geom::Rect frame{0, 0, kv_geom::round_to_coord(p->size[0] * 1e6),
                              kv_geom::round_to_coord(p->size[1] * 1e6)};
    std::size_t frames = 0;
    for (const auto& path : p->artwork.profile) {
      EXPECT_TRUE(path.is_closed());
      auto ring = path.to_contour(tol);
      ASSERT_TRUE(ring);
      EXPECT_TRUE(ring->is_simple());
      frames += *path.bounds() == frame;
    }
    EXPECT_EQ(frames, 1u);
    // Every board is held: every copy's box meets at least one tab.
    const auto& bb = p->board_bounds;
    for (const auto& c : p->copies) {
      const kv_geom::Rect box{bb.min_x + c.offset_x, bb.min_y + c.offset_y, bb.max_x + c.offset_x,
                              bb.max_y + c.offset_y};
      bool held = false;
      for (const auto& t : p->tabs)
        held |= t.min_x <= box.max_x && box.min_x <= t.max_x && t.min_y <= box.max_y &&
                box.min_y <= t.max_y;
      EXPECT_TRUE(held) << c.number;
    }
    // Every mouse bite lies a sixth of its diameter outside a board's edge.
    std::set<Coord> xs, ys;
    for (const auto& c : p->copies) {
      xs.insert(bb.min_x + c.offset_x - 83'333);
      xs.insert(bb.max_x + c.offset_x + 83'333);
      ys.insert(bb.min_y + c.offset_y - 83'333);
      ys.insert(bb.max_y + c.offset_y + 83'333);
    }
    ASSERT_FALSE(p->mouse_bites.empty());
    for (Point b : p->mouse_bites) EXPECT_TRUE(xs.contains(b.x) || ys.contains(b.y));
    // Every cut pour keeps clearance + hole / 2 from every bite.
    const double keep = clearance + 250'000 - 200 - 1;
    for (const auto& layer : p->artwork.layers) {
      if (layer.layer.kind != 0) continue;
      for (const auto& r : layer.regions) {
        if (r.function != ArtFunction::conductor()) continue;
        const auto box = r.contour.bounds();
        for (Point b : p->mouse_bites) {
          if (b.x < box->min_x - PANELIZE_MM || b.x > box->max_x + PANELIZE_MM || b.y < box->min_y - PANELIZE_MM ||
              b.y > box->max_y + PANELIZE_MM)
            continue;
          EXPECT_FALSE(r.contour.contains(b));
          EXPECT_GE(panelize_nearest_edge_distance(r.contour, b), keep);
        }
      }
    }
    // Names carry their copy's suffix; item counts are copies × the board's (plus the
    // rails' marks on the outer copper and the masks).
    for (const auto& layer : p->artwork.layers) {
      for (const auto& f : layer.flashes) {
        if (f.net) {
          EXPECT_TRUE(f.net->starts_with("Board_")) << *f.net;
        }
        if (f.pin) {
          EXPECT_NE(f.pin->first.find('_'), std::string::npos) << f.pin->first;
        }
      }
    }
    std::size_t marks = 0;
    for (const auto& layer : p->artwork.layers) {
      if (layer.layer.kind == 2) marks += 3 + p->mouse_bites.size() + 4;
      if (layer.layer.kind == 0 && (layer.layer.index == 0 || layer.layer.index == 3)) marks += 3;
    }
    EXPECT_EQ(item_count(p->artwork), 6 * item_count(fixture->art) + marks);
    EXPECT_EQ(p->artwork.drills.size(), 6 * fixture->art.drills.size() + p->mouse_bites.size() + 4);

    // Every layer and drill file of the panel reads back to its artwork.
    const FileContext context{"2.4.1", std::nullopt, std::nullopt, true};
    const auto layers = static_cast<std::uint32_t>(fixture->board.copper_layers.size());
    for (const auto& layer : p->artwork.layers) {
      if (layer.layer.kind > 3) continue;
      GerberFileRequest r;
      const std::uint8_t k = layer.layer.kind, i = layer.layer.index;
      const auto kind =
          k == 0 ? (i == 0 ? PackageFileKind::TopCopper
                           : i == 1 ? PackageFileKind::InnerCopper1
                                    : i == 2 ? PackageFileKind::InnerCopper2
                                             : PackageFileKind::BottomCopper)
                 : static_cast<PackageFileKind>(
                       static_cast<int>(k == 1 ? PackageFileKind::TopSilkscreen
                                               : k == 2 ? PackageFileKind::TopSolderMask
                                                        : PackageFileKind::TopPaste) + i);
      r.title = std::string(title(kind));
      r.file_function = *package_file_function(kind, layers);
      r.panel_fiducials = p->fiducials;
      const auto text = write_layer_gerber(layer, r, context);
      ASSERT_TRUE(text) << text.error().message;
      const auto back = testing::gerber_area(*text, tol);
      ASSERT_TRUE(back);
      const auto want = artwork_area(layer, tol);
      ASSERT_TRUE(want);
      const auto same = kv_gerber::compare_shapes(*want, *back, 1'000);
      ASSERT_TRUE(same);
      EXPECT_LE(same->width, 1'000) << r.title;
      if (k == 0 && (i == 0 || i == 3)) {
        EXPECT_NE(text->find("FiducialPad,Panel"), std::string::npos) << r.title;
        EXPECT_NE(text->find(".Part,Array"), std::string::npos);
      }
    }
    for (const bool plated : {true, false}) {
      DrillFileOptions o;
      o.file_function = *package_file_function(
          plated ? PackageFileKind::PlatedHoles : PackageFileKind::NonPlatedHoles, 2);
      o.title = plated ? "Plated holes" : "Non-plated holes";
      o.tooling_holes = p->tooling_holes;
      o.mouse_bites = p->mouse_bites;
      const auto text = write_drill_file(p->artwork.drills, o, context);
      ASSERT_TRUE(text) << text.error().message;
      if (!plated) {
        EXPECT_NE(text->find("MechanicalDrill,Tooling"), std::string::npos);
        EXPECT_NE(text->find("MechanicalDrill,Breakout"), std::string::npos);
      }
      const auto file = kv_gerber::read_excellon(*text);
      ASSERT_TRUE(file);
      const auto area = kv_gerber::drill_shapes(*file, tol);
      const auto want = drill_outline(p->artwork.drills, plated, 200, false);
      ASSERT_TRUE(area && want);
      EXPECT_LE(kv_gerber::compare_shapes(*want, *area, 1'000)->width, 1'000);
    }
    // The outline file holds the chained outline.
    GerberFileRequest outline;
    outline.title = "Board outline";
    outline.file_function = *package_file_function(PackageFileKind::BoardOutline, layers);
    const auto text = write_outline_gerber(p->artwork.profile, p->vscores, outline, context);
    ASSERT_TRUE(text) << text.error().message;
    auto image = kv_gerber::read_gerber(*text);
    ASSERT_TRUE(image);
    const auto profile = kv_gerber::board_profile(*image, tol);
    ASSERT_TRUE(profile) << profile.error().text();
    const auto inside = outline_area(p->artwork.profile, tol);
    ASSERT_TRUE(inside);
    EXPECT_LE(kv_gerber::compare_shapes(*inside, *profile, 1'000)->width, 1'000);
  }
}

TEST(PanelFixtures, VScoredPanelsOfTheFixtureBoards) {
  for (const std::string name : {"usb_led_board", "four_layer_board"}) {
    SCOPED_TRACE(name);
    const auto fixture = testing::fixture_board(name);
    ASSERT_TRUE(fixture);
    const auto p = panelize(fixture->art, panelize_spec(2, 2, VScore{}, 0), {}, 0);
    if (!p) {
      // Only a board that isn't a rectangle may be refused.
      EXPECT_TRUE(p.error().message.starts_with("V-scoring cuts straight lines")) << p.error().message;
      continue;
    }
    EXPECT_EQ(p->vscores.size(), 2u);
    const FileContext context{"2.4.1", std::nullopt, std::nullopt, true};
    GerberFileRequest outline;
    outline.title = "Board outline";
    outline.file_function = *package_file_function(PackageFileKind::BoardOutline, 2);
    const auto text = write_outline_gerber(p->artwork.profile, p->vscores, outline, context);
    ASSERT_TRUE(text);
    std::size_t vcuts = 0;
    for (std::size_t at = text->find("Other,V-CUT"); at != std::string::npos;
         at = text->find("Other,V-CUT", at + 1))
      ++vcuts;
    EXPECT_GE(vcuts, 1u);
  }
}

TEST(PanelOfABuiltBoard, OverhangsAndTheHoleClearance) {
  const auto fixture = testing::fixture_board("usb_led_board");
  ASSERT_TRUE(fixture);
  auto board = fixture->board;
  const auto box = kv_board::board_outline_bounds(board.outline);
  ASSERT_TRUE(box);
  ASSERT_FALSE(board.parts.empty());
  const std::size_t before = overhanging_part_bounds(board).size();
  // A placed part pushed past the edge joins the list; the same part waiting beside the
  // board doesn't.
  auto& part = board.parts[0];
  part.courtyard = {{box->max_x - PANELIZE_MM, box->min_y + PANELIZE_MM}, {box->max_x + PANELIZE_MM, box->min_y + 2 * PANELIZE_MM}};
  part.placed = true;
  EXPECT_EQ(overhanging_part_bounds(board).size(), before + 1);
  part.placed = false;
  EXPECT_EQ(overhanging_part_bounds(board).size(), before);
  part.placed = true;
  part.courtyard = {{box->max_x - PANELIZE_MM, box->min_y}, {box->max_x, box->min_y + PANELIZE_MM}};
  EXPECT_EQ(overhanging_part_bounds(board).size(), before);  // edges count as inside

  const auto s = panelize_spec(1, 1, VScore{}, 0);
  board.minimum.hole_clearance = -100'000;
  auto r = lay_out_panel(board, {}, s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "The panel's hole clearance must be a length from 0 to 10 m, not -0.1 mm.");
  board.minimum.hole_clearance = 10'000'000'000;
  EXPECT_TRUE(lay_out_panel(board, {}, s) ||
              lay_out_panel(board, {}, s).error().message.starts_with("V-scoring"));
  board.minimum.hole_clearance = 10'000'000'001;
  EXPECT_EQ(lay_out_panel(board, {}, s).error().message,
            "The panel's hole clearance must be a length from 0 to 10 m, not 10000.000001 mm.");
}

}  // namespace
}  // namespace kv_fab
