#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kv-kicad/items/items.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/tests/sexpr_fixture.hpp"

namespace kv_kicad {
namespace {

std::string board_items_error_of(const auto& result) {
  return result ? std::string("(no error)") : result.error().to_text();
}

::testing::AssertionResult written_as(const Sexpr& written, std::string_view expected) {
  if (written == node(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "written:\n" << written.to_text();
}

KicadGraphic graphic_of(std::string_view text) {
  auto g = read_kicad_graphic(node(text));
  EXPECT_TRUE(g) << text << ": " << board_items_error_of(g);
  return g ? *g : KicadGraphic{};
}

TEST(BoardGraphics, Read) {
  auto line = graphic_of(
      "(gr_line (start 0 0) (end 10 0) (stroke (width 0.1) (type solid)) (layer \"Edge.Cuts\"))");
  EXPECT_EQ(std::get<KicadLine>(line.shape), (KicadLine{{0, 0}, {10, 0}}));
  EXPECT_EQ(line.stroke.width, 0.1);
  EXPECT_EQ(line.layer, "Edge.Cuts");
  EXPECT_FALSE(line.fill);
  EXPECT_FALSE(line.marker);

  auto poly = graphic_of(
      "(fp_poly (pts (xy 0 0) (xy 1 0) (arc (start 1 0) (mid 2 1) (end 1 2)) (xy 0 2)) (layer F.SilkS))");
  const auto& items = std::get<KicadPoly>(poly.shape).items;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<KicadArcPoints>(items[2]));

  auto curve = graphic_of(
      "(gr_curve (pts (xy 0 0) (xy 1 1) (arc (start 1 0) (mid 2 1) (end 1 2)) (xy 2 1) (xy 3 0)))");
  EXPECT_EQ(std::get<KicadCurve>(curve.shape).points[3], (KicadPoint{3, 0}));

  auto old = graphic_of("(fp_arc (start 0 0) (end 1 0) (angle 90) (width 0.12))");
  const auto& arc = std::get<KicadGraphicArc>(old.shape);
  EXPECT_EQ(arc.start, (KicadPoint{1, 0}));
  EXPECT_NEAR(arc.mid.x, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(arc.mid.y, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(arc.end.x, 0, 1e-12);
  EXPECT_NEAR(arc.end.y, 1, 1e-12);
  EXPECT_EQ(old.stroke.width, 0.12);
  auto both = graphic_of("(gr_arc (start 0 0) (mid 1 1) (end 2 0) (angle 90))");
  EXPECT_EQ(std::get<KicadGraphicArc>(both.shape), (KicadGraphicArc{{0, 0}, {1, 1}, {2, 0}}));

  EXPECT_TRUE(graphic_of("(gr_bbox (start 0 0) (end 1 1))").marker);
  EXPECT_TRUE(graphic_of("(gr_vector (start 0 0) (end 1 1))").marker);

  const std::vector<std::pair<std::string, std::optional<KicadGraphicFill>>> fills = {
      {"(fill solid)", KicadGraphicFill::Yes},   {"(fill none)", KicadGraphicFill::No},
      {"(fill (type x))", KicadGraphicFill::Yes}, {"(fill)", KicadGraphicFill::Yes},
      {"(fill hatch)", KicadGraphicFill::Hatch}, {"", std::nullopt},
  };
  for (const auto& [child, fill] : fills) {
    EXPECT_EQ(graphic_of("(gr_rect (start 0 0) (end 1 1) " + child + ")").fill, fill) << child;
  }
  EXPECT_FALSE(graphic_of("(gr_line locked (start 0 0) (end 1 1) (locked no))").locked);
  EXPECT_TRUE(graphic_of("(gr_line locked (start 0 0) (end 1 1))").locked);
  EXPECT_FALSE(graphic_of("(gr_line (start 0 0) (end 1 1) (net 3))").net);
  EXPECT_EQ(graphic_of("(gr_line (start 0 0) (end 1 1) (net 3 \"GND\"))").net, "GND");
  auto kept = graphic_of("(gr_line (start 0 0) (end 1 1) (foo 1) () x)");
  EXPECT_EQ(kept.extras.size(), 2u);
}

TEST(BoardGraphics, Refusals) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(gr_curve (pts (xy 0 0) (xy 1 1) (xy 2 2)))", "line 1: a curve needs exactly four points"},
      {"(gr_spline (start 0 0))", "line 1: `gr_spline` is not a shape"},
      {"(line (start 0 0) (end 1 1))", "line 1: `line` is not a shape"},
      {"(\"x\" 1)", "line 1: `?` is not a shape"},
      {"(gr_line (start 0 0))", "line 1: `gr_line` has no `(end \u2026)`"},
      {"(gr_circle (center 0 x) (end 1 1))", "line 1: `center` needs a number in position 2"},
      {"(gr_poly (pts (foo)))", "line 1: `pts` holds only `xy` and `arc` entries"},
      {"(gr_arc (start 0 0) (end 1 0) (angle))", "line 1: `angle` needs a number in position 1"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(board_items_error_of(read_kicad_graphic(node(text))), message) << text;
}

TEST(BoardGraphics, Write) {
  auto g = KicadGraphic::make(KicadLine{{0, 0}, {10, 0.5}}, "Edge.Cuts", 0.05);
  g.uuid = "u";
  EXPECT_TRUE(written_as(write_kicad_graphic(g, "gr"),
                         "(gr_line (start 0 0) (end 10 0.5) (stroke (width 0.05) (type solid))"
                         " (layer \"Edge.Cuts\") (uuid \"u\"))"));
  KicadGraphic bare;
  bare.shape = KicadPoly{};
  bare.stroke.width = 0.1234567;
  EXPECT_TRUE(written_as(write_kicad_graphic(bare, "fp"), "(fp_poly (pts) (width 0.123457))"));
  KicadGraphic marker;
  marker.shape = KicadLine{{0, 0}, {1, 1}};
  marker.marker = true;
  EXPECT_TRUE(written_as(write_kicad_graphic(marker, "gr"), "(gr_vector (start 0 0) (end 1 1))"));
  KicadGraphic curve;
  curve.shape = KicadCurve{{{{0, 0}, {1, 1}, {2, 1}, {3, 0}}}};
  curve.fill = KicadGraphicFill::CrossHatch;
  curve.locked = true;
  curve.net = "N";
  curve.radius = 0.5;
  curve.extras = {node("(z 1)")};
  EXPECT_TRUE(written_as(write_kicad_graphic(curve, "gr"),
                         "(gr_curve (pts (xy 0 0) (xy 1 1) (xy 2 1) (xy 3 0)) (radius 0.5) (width 0)"
                         " (fill cross_hatch) (locked yes) (net \"N\") (z 1))"));

  // Read, write, read gives the same record.
  for (std::string_view text :
       {"(fp_poly (pts (xy 0 0) (arc (start 1 0) (mid 2 1) (end 1 2))) (stroke (width 0.12) (type solid))"
        " (fill yes) (layer \"F.SilkS\") (uuid \"a\") (foo))",
        "(gr_circle (center 1 2) (end 3 2) (width 0.2) (tstamp \"t\"))"}) {
    auto first = graphic_of(text);
    auto second = graphic_of(write_kicad_graphic(first, text.starts_with("fp") ? "fp" : "gr").to_text());
    EXPECT_EQ(first, second) << text;
  }
}

TEST(BoardTexts, ReadAndWrite) {
  auto t = read_kicad_text(node(
      "(fp_text reference \"R1\" (at 0 -1.5) (layer \"F.SilkS\" knockout) (effects (font (size 1 1))))"));
  ASSERT_TRUE(t) << board_items_error_of(t);
  EXPECT_EQ(t->kind, "reference");
  EXPECT_EQ(t->text, "R1");
  EXPECT_EQ(t->y, -1.5);
  EXPECT_FALSE(t->angle);
  EXPECT_EQ(t->layer, "F.SilkS");
  EXPECT_TRUE(t->knockout);
  auto hidden = read_kicad_text(node("(gr_text \"x\" (at 1 2 90) (effects (font (size 1 1)) (hide yes)))"));
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->hide);
  EXPECT_EQ(hidden->angle, 90.0);
  EXPECT_EQ(hidden->layer, "");
  EXPECT_EQ(board_items_error_of(read_kicad_text(node("(gr_text \"x\")"))), "line 1: `gr_text` has no `(at \u2026)`");
  EXPECT_EQ(board_items_error_of(read_kicad_text(node("(fp_text reference)"))),
            "line 1: `fp_text` needs a value in position 2");

  EXPECT_TRUE(written_as(write_kicad_text(*t),
                         "(fp_text reference \"R1\" (at 0 -1.5) (layer \"F.SilkS\" knockout)"
                         " (effects (font (size 1 1))))"));
  KicadText board = *t;
  board.kind.reset();
  board.unlocked = board.locked = board.hide = true;
  board.knockout = false;
  board.uuid = "u";
  board.extras = {node("(render_cache \"x\" 0)")};
  EXPECT_TRUE(written_as(write_kicad_text(board),
                         "(gr_text \"R1\" (at 0 -1.5) (unlocked yes) (locked yes) (layer \"F.SilkS\")"
                         " (hide yes) (uuid \"u\") (effects (font (size 1 1))) (render_cache \"x\" 0))"));
}

TEST(BoardZones, Read) {
  auto zone = read_kicad_zone(node(
      "(zone (net 0) (net_name \"\") (layer \"F.Cu\") (hatch edge 0.5)"
      " (polygon (pts (xy 0 0) (xy 1 0) (xy 1 1) (xy 0 1))))"));
  ASSERT_TRUE(zone) << board_items_error_of(zone);
  EXPECT_EQ(zone->net, 0);
  EXPECT_EQ(zone->net_name, "");
  EXPECT_EQ(zone->layers, (std::vector<std::string>{"F.Cu"}));
  EXPECT_FALSE(zone->layers_list);
  EXPECT_EQ(zone->hatch, (std::pair<std::string, double>{"edge", 0.5}));
  ASSERT_EQ(zone->polygons.size(), 1u);
  EXPECT_EQ(zone->polygons[0].size(), 4u);

  auto named = read_kicad_zone(node("(zone (net \"GND\") (layers \"F.Cu\" \"B.Cu\") (priority -3))"));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->net_name, "GND");
  EXPECT_FALSE(named->net);
  EXPECT_TRUE(named->layers_list);
  EXPECT_EQ(named->layers.size(), 2u);
  EXPECT_EQ(named->priority, 0u);

  auto fill = read_kicad_zone(node(
      "(zone locked (layer F.Cu) (fill yes (thermal_gap 0.5) (thermal_bridge_width 0.5) (mode hatch))"
      " (keepout (tracks not_allowed) (vias allowed)) (connect_pads (clearance 0.3))"
      " (filled_polygon (layer \"F.Cu\") (island) (pts (xy 0 0))))"));
  ASSERT_TRUE(fill) << board_items_error_of(fill);
  EXPECT_TRUE(fill->locked);
  EXPECT_TRUE(fill->filled);
  EXPECT_EQ(fill->thermal_gap, 0.5);
  ASSERT_EQ(fill->extras.size(), 1u);
  EXPECT_TRUE(written_as(fill->extras[0], "(fill (mode hatch))"));
  EXPECT_EQ(fill->keepout, (KicadZoneKeepout{true, false, false, false, false}));
  EXPECT_FALSE(fill->connect_pads);
  EXPECT_EQ(fill->clearance, 0.3);
  ASSERT_EQ(fill->filled_polygons.size(), 1u);
  EXPECT_TRUE(fill->filled_polygons[0].island);

  auto numbers_only = read_kicad_zone(node("(zone (layer F.Cu) (fill (thermal_gap 0.5) (thermal_bridge_width 0.5)))"));
  EXPECT_TRUE(numbers_only->extras.empty());
  EXPECT_FALSE(numbers_only->filled);
  auto unlocked = read_kicad_zone(node("(zone locked (layer F.Cu) (locked no) (connect_pads yes))"));
  EXPECT_FALSE(unlocked->locked);
  EXPECT_EQ(unlocked->connect_pads, "yes");

  const std::vector<std::pair<std::string, std::string>> errors = {
      {"(zone (net 1))", "line 1: a zone needs a `layer` or `layers`"},
      {"(zone (layer F.Cu) (polygon))", "line 1: `polygon` has no `(pts \u2026)`"},
      {"(zone (layer F.Cu) (hatch edge))", "line 1: `hatch` needs a number in position 2"},
      {"(zone (layer F.Cu)\n (priority 1.5))", "line 2: `priority` needs a whole number"},
      {"(zone (layer F.Cu) (filled_polygon (pts)))", "line 1: `filled_polygon` has no `(layer \u2026)`"},
  };
  for (const auto& [text, message] : errors) EXPECT_EQ(board_items_error_of(read_kicad_zone(node(text))), message) << text;
}

TEST(BoardZones, Write) {
  KicadZone z;
  z.net = 3;
  z.layers = {"F.Cu"};
  EXPECT_TRUE(written_as(write_kicad_zone(z),
                         "(zone (net 3) (net_name \"\") (layer \"F.Cu\") (connect_pads (clearance 0)) (fill))"));
  z.net.reset();
  z.net_name = "GND";
  z.layers_list = true;
  z.keepout = KicadZoneKeepout{false, true, false, false, false};
  EXPECT_TRUE(written_as(write_kicad_zone(z),
                         "(zone (net \"GND\") (layers \"F.Cu\") (connect_pads (clearance 0))"
                         " (keepout (tracks allowed) (vias not_allowed) (pads allowed) (copperpour allowed)"
                         " (footprints allowed)) (fill))"));

  // Read and written: the unread fill children go back inside the fill.
  const std::string text =
      "(zone (net 1) (net_name \"N\") locked (layers \"F.Cu\") (uuid \"u\") (name \"z\") (hatch full 0.508)"
      " (priority 2) (connect_pads thru_hole_only (clearance 0.2)) (min_thickness 0.25)"
      " (placement (enabled no)) (fill yes (mode hatch) (thermal_gap 0.3) (island_removal_mode 1))"
      " (polygon (pts (xy 0 0) (xy 5 0) (xy 5 5))) (filled_polygon (layer \"F.Cu\") (island) (pts (xy 1 1)))"
      " (attr 1))";
  auto first = read_kicad_zone(node(text));
  ASSERT_TRUE(first) << board_items_error_of(first);
  const Sexpr written = write_kicad_zone(*first);
  EXPECT_TRUE(written_as(written,
                         "(zone (net 1) (net_name \"N\") (locked yes) (layers \"F.Cu\") (uuid \"u\") (name \"z\")"
                         " (hatch full 0.508) (priority 2) (connect_pads thru_hole_only (clearance 0.2))"
                         " (min_thickness 0.25) (placement (enabled no))"
                         " (fill yes (thermal_gap 0.3) (island_removal_mode 1) (mode hatch))"
                         " (polygon (pts (xy 0 0) (xy 5 0) (xy 5 5)))"
                         " (filled_polygon (layer \"F.Cu\") (island yes) (pts (xy 1 1))) (attr 1))"));
  auto second = read_kicad_zone(written);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
}

TEST(ArcPoints, ThroughThreePoints) {
  auto upper = arc_through_points({1, 0}, {0, 1}, {-1, 0}, 2);
  ASSERT_EQ(upper.size(), 3u);
  EXPECT_NEAR(upper[1].x, 0, 1e-12);
  EXPECT_NEAR(upper[1].y, 1, 1e-12);
  auto lower = arc_through_points({1, 0}, {0, -1}, {-1, 0}, 2);
  EXPECT_NEAR(lower[1].y, -1, 1e-12);
  EXPECT_EQ(arc_through_points({0, 0}, {1, 1}, {2, 2}, 8), (std::vector<KicadPoint>{{0, 0}, {2, 2}}));
  EXPECT_EQ(arc_through_points({1, 0}, {0, 1}, {-1, 0}, 0), (std::vector<KicadPoint>{{1, 0}, {-1, 0}}));
  // The ends are the given points bit for bit, whatever rounding does inside.
  const KicadPoint s{0.1, 0.7}, e{3.3, -0.2};
  auto run = arc_through_points(s, {1.9, 1.6}, e, 16);
  ASSERT_EQ(run.size(), 17u);
  EXPECT_EQ(run.front(), s);
  EXPECT_EQ(run.back(), e);
  auto flat = flatten_pts({KicadPoint{0, 0}, KicadArcPoints{{0, 0}, {1, 1}, {2, 0}}}, 4);
  ASSERT_EQ(flat.size(), 6u);
  EXPECT_EQ(flat[0], flat[1]);
  EXPECT_TRUE(flatten_pts({}, 4).empty());
}

}  // namespace
}  // namespace kv_kicad
