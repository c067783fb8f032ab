#include "kv-render/board/draw.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "kv-board/connectivity.hpp"
#include "kv-board/tests/hand_board.hpp"
#include "kv-geom/path.hpp"
#include "kv-render/board/legend.hpp"
#include "kv-render/png.hpp"

#include <tbb/global_control.h>

namespace kv_render {
namespace {

using kv_board::BoardPadShape;
using kv_board::BuiltBoard;
using kv_board::testing::MM;
using kv_board::testing::rect_polygon;
using kv_geom::Point;
using kv_geom::Polygon;

std::string show(Rgba c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

// A 40 × 20 mm board: a 3 mm round pad with a mask opening at (5, 5), a 3 mm
// pad under the mask at (15, 5), a 1 mm track along y = 15, a via at (25, 15)
// and a pour on F.Cu from (28, 2) to (38, 12) with a hole (31, 5)-(35, 9); a
// 1 mm drill in the first pad.
struct DrawBoard {
  kv_board::testing::HandBoard h{{kv_board::F_CU, kv_board::B_CU}, 2};
  std::vector<kv_board::ZoneFill> fills;

  DrawBoard() {
    auto& b = h.board;
    b.area = kv_geom::PolygonSet::from_polygon(rect_polygon(0, 0, 40 * MM, 20 * MM));
    b.outline.polygons = b.area;
    const Point corners[] = {{0, 0}, {40 * MM, 0}, {40 * MM, 20 * MM}, {0, 20 * MM}, {0, 0}};
    b.outline.paths.push_back(*kv_geom::Path::from_points(corners));
    for (Point at : {Point{5 * MM, 5 * MM}, Point{15 * MM, 5 * MM}}) {
      const std::size_t i = h.pad(at, 3 * MM, 0);
      b.pads[i].shape.shape = BoardPadShape::Circle{3 * MM};
      b.pads[i].number = std::to_string(i + 1);
    }
    b.pads[0].mask = {0};
    kv_board::BoardHole hole;
    hole.centre = {5 * MM, 5 * MM};
    hole.diameter = MM;
    b.holes.push_back(hole);
    h.line(1, MM, {{2 * MM, 15 * MM}, {20 * MM, 15 * MM}});
    h.via({25 * MM, 15 * MM}, 2 * MM, 1);
    Polygon pour = rect_polygon(28 * MM, 2 * MM, 38 * MM, 12 * MM);
    // The hole ring is wound the same way as the outer ring: it must still come out empty.
    pour.holes.push_back(rect_polygon(31 * MM, 5 * MM, 35 * MM, 9 * MM).outer);
    fills = kv_board::testing::fill_list(kv_board::testing::hand_fill(kv_board::F_CU, 0, {pour}));
    h.done();
  }
};

struct Drawn {
  Canvas canvas;
  ViewTransform view;
  Rgba at(double x_mm, double y_mm) const {
    return canvas.pixel(static_cast<std::uint32_t>(view.x0 + view.sx * x_mm),
                        static_cast<std::uint32_t>(view.y0 + view.sy * y_mm));
  }
};

Drawn draw(const DrawBoard& db, RenderStyle style, std::vector<RenderLayer> layers = {},
           RenderSide side = RenderSide::Top, bool see_through_holes = false) {
  const auto geometry = board_view_geometry(800, 600, side, {0, 0, 40, 20});
  auto canvas = Canvas::make(800, 600);
  const bool diagram = style == RenderStyle::Diagram;
  auto palette = BoardPalette::make(db.h.board, diagram);
  palette.see_through_holes = see_through_holes;
  canvas->clear(palette.background);
  const auto set = resolve_board_layers(db.h.board, side, style, layers);
  EXPECT_TRUE(set);
  const auto& l = geometry.layout;
  const auto ctx = BoardDrawContext::make(*canvas, geometry.view, db.h.board, std::span(db.fills), *set, palette,
                                          diagram, {l.plot_left, l.plot_top, l.plot_right, l.plot_bottom});
  draw_board_layers(ctx);
  return {std::move(*canvas), geometry.view};
}

TEST(BoardDraw, AsMadeProbes) {
  const DrawBoard db;
  const auto p = BoardPalette::make(db.h.board, false);
  const Drawn d = draw(db, RenderStyle::Fab);
  EXPECT_EQ(show(d.at(10, 12)), show(p.board)) << "mask-covered body";
  EXPECT_EQ(show(d.at(15, 5)), show(p.copper_under_mask)) << "pad under the mask";
  EXPECT_EQ(show(d.at(6, 5)), show(p.finish)) << "exposed pad";
  EXPECT_EQ(show(d.at(5, 5)), show(p.drill_hole)) << "hole";
  EXPECT_EQ(show(d.at(10, 15)), show(p.copper_under_mask)) << "track";
  EXPECT_EQ(show(d.at(25, 15)), show(p.copper_under_mask)) << "via";
  EXPECT_EQ(show(d.at(29, 10)), show(p.pour_under_mask)) << "pour";
  EXPECT_EQ(show(d.at(33, 7)), show(p.board)) << "hole in the pour";
  EXPECT_EQ(show(d.at(39.9, -0.5)), show(p.background)) << "off the board";
  // Without the mask the body is laminate and the copper bare.
  const Drawn bare = draw(db, RenderStyle::Fab, {RenderLayer{RenderLayer::Kind::Layer, CopperLayer::FCu}});
  EXPECT_EQ(show(bare.at(10, 12)), show(p.laminate));
  EXPECT_EQ(show(bare.at(15, 5)), show(p.bare_copper));
  EXPECT_EQ(show(bare.at(29, 10)), show(p.bare_pour));
  EXPECT_EQ(show(bare.at(33, 7)), show(p.laminate));
}

TEST(BoardDraw, DiagramProbes) {
  const DrawBoard db;
  const auto p = BoardPalette::make(db.h.board, true);
  // From the top F.Cu is nearest: opaque tracks, pads 22 % darker, pours at
  // alpha round(0.24 × 255) = 61 over the board.
  const Drawn d = draw(db, RenderStyle::Diagram);
  EXPECT_EQ(show(d.at(10, 12)), show(p.board));
  EXPECT_EQ(show(d.at(15, 5)), "165,55,21,255");
  EXPECT_EQ(show(d.at(10, 15)), "212,71,27,255");
  EXPECT_EQ(show(d.at(25, 15)), show(p.via));
  EXPECT_EQ(show(d.at(5, 5)), show(p.drill_hole));
  const auto over = [](int c, int b, int a) { return (c * a + b * (255 - a) + 127) / 255; };
  const Rgba pour = d.at(29, 10);
  EXPECT_NEAR(pour.r, over(212, 251, 61), 1);
  EXPECT_NEAR(pour.g, over(71, 251, 61), 1);
  EXPECT_NEAR(pour.b, over(27, 247, 61), 1);
  EXPECT_EQ(show(d.at(33, 7)), show(p.board)) << "hole in the pour";
  // From the bottom F.Cu is the far layer: tracks at alpha round(0.42 × 255) = 107.
  const Drawn b = draw(db, RenderStyle::Diagram, {}, RenderSide::Bottom);
  const Rgba track = b.at(10, 15);
  EXPECT_NEAR(track.r, over(212, 251, 107), 1);
  EXPECT_NEAR(track.b, over(27, 247, 107), 1);
}

TEST(BoardDraw, ContextVisibleAndTolerance) {
  const DrawBoard db;
  auto canvas = Canvas::make(100, 100);
  BoardLayerSet set;
  const auto p = BoardPalette::make(db.h.board, true);
  // 10 px/mm, plot (0, 0)-(100, 100) showing x 0..10, y 0..10 mm.
  const ViewTransform view{0, 10, 100, -10, 10};
  const auto ctx = BoardDrawContext::make(*canvas, view, db.h.board, std::nullopt, set, p, true, {0, 0, 100, 100});
  // Grown by 4 / 10 + 1 = 1.4 mm.
  EXPECT_EQ(ctx.visible, (kv_geom::Rect{-1'400'000, -1'400'000, 11'400'000, 11'400'000}));
  EXPECT_EQ(ctx.tolerance.max_error, 25'000);
  EXPECT_FALSE(ctx.has_fills);
  const ViewTransform fine{0, 1e5, 100, -1e5, 1e5}, coarse{0, 1, 100, -1, 1};
  EXPECT_EQ(BoardDrawContext::make(*canvas, fine, db.h.board, std::nullopt, set, p, true, {0, 0, 100, 100})
                .tolerance.max_error, 20);
  EXPECT_EQ(BoardDrawContext::make(*canvas, coarse, db.h.board, std::nullopt, set, p, true, {0, 0, 100, 100})
                .tolerance.max_error, 50'000);
  EXPECT_EQ(opacity_alpha(0.42f), 107);
  EXPECT_EQ(opacity_alpha(0.24f * 0.42f), 26);
  EXPECT_EQ(opacity_alpha(2.0f), 255);
}

TEST(BoardDraw, ZeroLengthTracksAreDotsAndThinOnesStayVisible) {
  DrawBoard db;
  // A track of one point 0.5 mm wide at (10, 10): a disc of 2.5 px at 10 px/mm... here about 19 px/mm.
  db.h.line(1, MM / 2, {{10 * MM, 10 * MM}, {10 * MM, 10 * MM}});
  const Drawn d = draw(db, RenderStyle::Diagram);
  EXPECT_EQ(show(d.at(10, 10)), "212,71,27,255");
}

TEST(BoardDraw, SeeThroughHolesAreClearedWithTheirSlots) {
  DrawBoard db;
  // A 1 mm slot from (20, 8) to (24, 8) beside the round hole in the first pad.
  kv_board::BoardHole slot;
  slot.shape = kv_board::BoardHole::Shape::Slot;
  slot.start = {20 * MM, 8 * MM};
  slot.end = {24 * MM, 8 * MM};
  slot.diameter = MM;
  db.h.board.holes.push_back(slot);
  const auto p = BoardPalette::make(db.h.board, false);
  const Rgba cleared{0, 0, 0, 0};
  struct Probe {
    const char* what;
    double x, y;
    Rgba shut, open;  // without and with see-through holes
  } probes[] = {
      {"round hole", 5, 5, p.drill_hole, cleared},
      {"inside its edge", 5.35, 5, p.drill_hole, cleared},
      {"slot middle", 22, 8, p.drill_hole, cleared},
      {"slot's round end", 24.3, 8, p.drill_hole, cleared},
      {"pad round the hole", 6.1, 5, p.finish, p.finish},
      {"beside the slot", 22, 9, p.board, p.board},
      {"past the slot's end", 25, 8, p.board, p.board},
  };
  const Drawn shut = draw(db, RenderStyle::Fab);
  const Drawn open = draw(db, RenderStyle::Fab, {}, RenderSide::Top, true);
  for (const Probe& probe : probes) {
    EXPECT_EQ(show(shut.at(probe.x, probe.y)), show(probe.shut)) << probe.what;
    EXPECT_EQ(show(open.at(probe.x, probe.y)), show(probe.open)) << probe.what;
  }
  // The picture drops the alpha: a cleared pixel comes out black.
  const auto rgb = canvas_rgb_bytes(open.canvas);
  const std::size_t i = (static_cast<std::size_t>(open.view.y0 + open.view.sy * 8) * 800 +
                         static_cast<std::size_t>(open.view.x0 + open.view.sx * 22)) * 3;
  EXPECT_EQ((std::array<int, 3>{rgb[i], rgb[i + 1], rgb[i + 2]}), (std::array<int, 3>{0, 0, 0}));
}

TEST(BoardDraw, SilkscreenIsCutBackOnlyWhenItsPrintingCanBeWorkedOut) {
  struct Row {
    const char* what;
    RenderStyle style;
    bool break_mask;  // a pad whose opening can't be worked out fails the printed silkscreen
    bool ink_on_pad;
  } rows[] = {
      {"as made, cut back", RenderStyle::Fab, false, false},
      {"as made, printing fails: drawn whole", RenderStyle::Fab, true, true},
      {"diagram: always whole", RenderStyle::Diagram, false, true},
  };
  for (const Row& row : rows) {
    DrawBoard db;
    // A 0.5 mm line across the exposed pad at (5, 5), above its hole.
    kv_board::BoardGraphic silk;
    silk.layer = {1, 0};
    silk.width = MM / 2;
    silk.shape = kv_board::BoardGraphic::Line{{1 * MM, 6 * MM}, {12 * MM, 6 * MM}};
    db.h.board.drawings.push_back(silk);
    if (row.break_mask) db.h.board.pads[0].rotation = std::numeric_limits<double>::quiet_NaN();
    const auto p = BoardPalette::make(db.h.board, row.style == RenderStyle::Diagram);
    const Drawn d = draw(db, row.style,
                         {RenderLayer{RenderLayer::Kind::Layer, CopperLayer::FCu}, RenderLayer{RenderLayer::Kind::Mask},
                          RenderLayer{RenderLayer::Kind::Silkscreen}});
    EXPECT_EQ(show(d.at(11, 6)), show(p.silkscreen)) << row.what << ": away from the pad";
    if (row.ink_on_pad) {
      EXPECT_EQ(show(d.at(5, 6)), show(p.silkscreen)) << row.what;
    } else {
      EXPECT_EQ(show(d.at(5, 6)), show(p.finish)) << row.what;
    }
  }
}

TEST(BoardPicture, CaptionAndPng) {
  const DrawBoard db;
  BoardViewRequest r;
  BuiltBoardView view;
  view.board = &db.h.board;
  view.fills = db.fills;
  auto pic = render_board_picture(r, view);
  ASSERT_TRUE(pic) << pic.error();
  EXPECT_EQ(pic->width, 800u);
  EXPECT_EQ(pic->caption, "TOP \u00b7 AS MADE \u00b7 ALL LAYERS \u00b7 GRID 5 MM");
  ASSERT_GT(pic->png.size(), 8u);
  // The edge is drawn over the body: the left edge of the board at mid-height.
  {
    const auto g = board_view_geometry(800, 600, RenderSide::Top, {0, 0, 40, 20});
    auto canvas = Canvas::make(800, 600);
    const auto p = BoardPalette::make(db.h.board, false);
    const auto set = resolve_board_layers(db.h.board, RenderSide::Top, RenderStyle::Fab, {});
    const auto ctx = BoardDrawContext::make(*canvas, g.view, db.h.board, std::nullopt, *set, p, false,
                                            {g.layout.plot_left, g.layout.plot_top, g.layout.plot_right, g.layout.plot_bottom});
    draw_board_edge(ctx);
    const Rgba edge = canvas->pixel(static_cast<std::uint32_t>(std::lround(g.view.x0)),
                                    static_cast<std::uint32_t>(g.view.y0 + g.view.sy * 10));
    EXPECT_GT(edge.a, 128);
    EXPECT_EQ(edge.r, p.edge.r * edge.a / 255);
  }
  r.style = RenderStyle::Diagram;
  r.side = RenderSide::Bottom;
  r.layers = {RenderLayer{RenderLayer::Kind::Layer, CopperLayer::FCu}, RenderLayer{RenderLayer::Kind::Layer, CopperLayer::FCu},
              RenderLayer{RenderLayer::Kind::Copper, CopperLayer::FCu}, RenderLayer{RenderLayer::Kind::Silkscreen, CopperLayer::FCu}};
  r.nets = {"n1"};
  pic = render_board_picture(r, view);
  ASSERT_TRUE(pic) << pic.error();
  EXPECT_EQ(pic->caption, "BOTTOM (MIRRORED) \u00b7 DIAGRAM \u00b7 F.Cu + COPPER + SILKSCREEN \u00b7 NET N1 \u00b7 GRID 5 MM");
  // pngcheck reads it as plain RGB with no ancillary chunk.
  const auto path = std::filesystem::temp_directory_path() / "kv_render_board_picture.png";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pic->png.data()),
                                              static_cast<std::streamsize>(pic->png.size()));
  EXPECT_EQ(std::system(("pngcheck -q " + path.string() + " > /dev/null").c_str()), 0);
  std::filesystem::remove(path);
}

TEST(BoardPicture, SameBytesOnOneAndSixteenThreads) {
  DrawBoard db;
  // Silkscreen on the top side, so the as-made join works out the printed silkscreen.
  kv_board::BoardGraphic silk;
  silk.layer = {1, 0};
  silk.width = 150'000;
  silk.shape = kv_board::BoardGraphic::Line{{1 * MM, 18 * MM}, {39 * MM, 18 * MM}};
  db.h.board.drawings.push_back(silk);
  BuiltBoardView view;
  view.board = &db.h.board;
  view.fills = db.fills;
  for (RenderStyle style : {RenderStyle::Fab, RenderStyle::Diagram}) {
    BoardViewRequest r;
    r.style = style;
    std::vector<std::uint8_t> one, many;
    {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
      one = render_board_picture(r, view)->png;
    }
    {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 16);
      many = render_board_picture(r, view)->png;
    }
    EXPECT_EQ(one, many);
  }
}

TEST(BoardDraw, Overlays) {
  DrawBoard db;
  kv_board::BoardPart part;
  part.id = "p";
  part.placed = true;
  part.bounds = {2 * MM, 2 * MM, 8 * MM, 8 * MM};  // no courtyard: its box is outlined
  db.h.board.parts.push_back(part);
  const auto g = board_view_geometry(800, 600, RenderSide::Top, {0, 0, 40, 20});
  auto canvas = Canvas::make(800, 600);
  const auto p = BoardPalette::make(db.h.board, false);
  const auto set = *resolve_board_layers(db.h.board, RenderSide::Top, RenderStyle::Fab, {});
  const PixelRect plot{g.layout.plot_left, g.layout.plot_top, g.layout.plot_right, g.layout.plot_bottom};
  const auto ctx = BoardDrawContext::make(*canvas, g.view, db.h.board, std::span(db.fills), set, p, false, plot);
  canvas->clear(p.background);
  draw_board_layers(ctx);
  canvas->fill_rect(plot, p.dim_veil);
  const std::size_t nets[] = {1};  // the track and the via
  draw_highlighted_nets(ctx, nets);
  const auto at = [&](double x, double y) {
    return canvas->pixel(static_cast<std::uint32_t>(g.view.x0 + g.view.sx * x), static_cast<std::uint32_t>(g.view.y0 + g.view.sy * y));
  };
  EXPECT_EQ(show(at(10, 15)), "212,71,27,255") << "highlighted track in F.Cu's colour, even as made";
  EXPECT_EQ(show(at(25, 15)), "93,102,108,255") << "its via";
  const Rgba dimmed = at(15, 5);  // a pad of the other net under the veil
  EXPECT_NE(show(dimmed), show(p.copper_under_mask));
  const std::size_t parts[] = {db.h.board.parts.size() - 1};
  outline_parts(ctx, parts);
  EXPECT_EQ(show(at(2, 5)), "230,0,126,255");
  kv_board::Connectivity conn;
  kv_board::RatsnestLine in_view, outside, other;
  in_view.net = 1, in_view.from_point = {10 * MM, 10 * MM}, in_view.to_point = {30 * MM, 10 * MM};
  outside.net = 1, outside.from_point = {500 * MM, 500 * MM}, outside.to_point = {501 * MM, 500 * MM};
  other.net = 0, other.from_point = {1 * MM, 1 * MM}, other.to_point = {2 * MM, 1 * MM};
  conn.ratsnest = {in_view, outside, other};
  const auto all = draw_ratsnest(ctx, conn, {}, false);
  EXPECT_EQ(all.counted, 3u);
  EXPECT_EQ(all.drawn, 2u);
  const auto only = draw_ratsnest(ctx, conn, nets, true);
  EXPECT_EQ(only.counted, 2u);
  EXPECT_EQ(only.drawn, 1u);
  EXPECT_EQ(show(at(20, 10)), show(p.ratsnest));
  // The origin mark: drawn 8 px inside the plot box, not 7.
  const ViewTransform near{plot.left + 7.5, 10, 300.5, -10, 10}, inside{plot.left + 8.5, 10, 300.5, -10, 10};
  auto c2 = Canvas::make(800, 600);
  c2->clear(p.background);
  auto ctx2 = ctx;
  ctx2.canvas = &*c2;
  ctx2.view = near;
  draw_origin_mark(ctx2, plot);
  EXPECT_EQ(show(c2->pixel(static_cast<std::uint32_t>(plot.left + 11), 300)), show(p.background));
  ctx2.view = inside;
  draw_origin_mark(ctx2, plot);
  EXPECT_EQ(show(c2->pixel(static_cast<std::uint32_t>(plot.left + 11), 300)), show(p.origin_mark));
}

TEST(BoardDraw, KeepoutsAreHatchedInsideTheirClip) {
  DrawBoard db;
  kv_board::BoardKeepout k;
  k.layers = {kv_board::F_CU};
  k.shape.polygons = kv_geom::PolygonSet::from_polygon(rect_polygon(2 * MM, 11 * MM, 12 * MM, 13 * MM));
  db.h.board.keepouts.push_back(k);
  kv_board::BoardKeepout far = k;
  far.layers = {kv_board::IN1_CU};  // not drawn on this board
  far.shape.polygons = kv_geom::PolygonSet::from_polygon(rect_polygon(20 * MM, 2 * MM, 24 * MM, 4 * MM));
  db.h.board.keepouts.push_back(far);
  const Drawn d = draw(db, RenderStyle::Diagram);
  const auto p = BoardPalette::make(db.h.board, true);
  const auto reddish = [](Rgba c) { return c.r > c.g + 40 && c.r > c.b + 40; };
  int inside = 0, below = 0;
  for (double x = 3; x < 11; x += 0.05) {
    inside += reddish(d.at(x, 12));
    below += reddish(d.at(x, 10.5));
  }
  EXPECT_GT(inside, 10);  // hatch lines 7 px apart cross the band
  EXPECT_EQ(below, 0);    // nothing leaks out of the clip
  EXPECT_EQ(show(d.at(22, 3)), show(p.board));
}

TEST(BoardPicture, CaptionItems) {
  BoardViewRequest r;
  FocusView zoom;
  zoom.kind = FocusView::Kind::FindingZoom;
  zoom.caption = "ZOOM FINDING 2";
  const std::string nets[] = {"GND", "VBUS"};
  CaptionFacts f;
  f.request = &r;
  f.focus = &zoom;
  f.highlighted_net_names = nets;
  f.ratsnest_drawn = true;
  f.placed_badges = 3;
  f.grid_step = 0.05;
  r.layers = {RenderLayer{RenderLayer::Kind::All, CopperLayer::FCu}, RenderLayer{RenderLayer::Kind::Paste, CopperLayer::FCu}};
  EXPECT_EQ(board_title(f), "TOP \u00b7 AS MADE \u00b7 ALL LAYERS \u00b7 ZOOM FINDING 2 \u00b7 NET GND, VBUS \u00b7 RATSNEST \u00b7 DRC 3 "
                            "\u00b7 GRID 0.05 MM");
  r.layers = {RenderLayer{RenderLayer::Kind::Inner, CopperLayer::FCu}, RenderLayer{RenderLayer::Kind::Courtyards, CopperLayer::FCu},
              RenderLayer{RenderLayer::Kind::Outline, CopperLayer::FCu}};
  f.focus = nullptr;
  f.highlighted_net_names = {};
  f.ratsnest_drawn = false;
  f.placed_badges = 0;
  f.grid_step = 5;
  EXPECT_EQ(board_title(f), "TOP \u00b7 AS MADE \u00b7 INNER COPPER + COURTYARDS + OUTLINE \u00b7 GRID 5 MM");
}

}  // namespace
}  // namespace kv_render
