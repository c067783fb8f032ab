#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/tests/sexpr_fixture.hpp"

namespace kv_kicad {
namespace {

using kv_library::Corner;
using kv_library::Layer;
using kv_library::Pad;
using kv_library::PadShape;
using kv_library::PadType;
using kv_library::Point;
using Points = std::vector<Point>;

KicadPad pad_of(std::string_view text) {
  auto pad = read_kicad_pad(node(text));
  EXPECT_TRUE(pad) << text << ": " << (pad ? "" : pad.error().to_text());
  return pad ? *pad : KicadPad{};
}

KicadFootprint footprint_of(std::string_view text) {
  auto f = read_kicad_footprint_node(node(text));
  EXPECT_TRUE(f) << text << ": " << (f ? "" : f.error().to_text());
  return f ? *f : KicadFootprint{};
}

struct PadResult {
  std::vector<Pad> pads;
  KicadConversionState state;
};
PadResult convert_pad(std::string_view text, const KicadPadDefaults& defaults = {}) {
  PadResult r;
  r.pads = convert_kicad_pad(pad_of(text), defaults, r.state);
  return r;
}

ConvertedFootprint converted(std::string_view text,
                             std::optional<std::string_view> nickname = std::nullopt) {
  auto r = convert_kicad_footprint(footprint_of(text), nickname);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
  return r ? *r : ConvertedFootprint{};
}

// A pad that every footprint fixture carries so that it converts.
constexpr std::string_view PAD1 = "(pad \"1\" smd rect (at 0 0) (size 1 1) (layers F.Cu))";

// With a pad and a courtyard, so that only what `body` adds is noted.
std::string with_pad(std::string_view body) {
  return "(footprint \"X\" " + std::string(PAD1) +
         " (fp_rect (start -1 -1) (end 1 1) (layer F.CrtYd) (width 0.05)) " + std::string(body) +
         ")";
}

TEST(KicadConvertSteps, Rounding) {
  const std::vector<std::pair<double, double>> mm = {
      {0.0005, 0.001}, {-0.0005, -0.001}, {-0.0004, 0.0}, {1.0004, 1.0}, {0.1234567, 0.123}};
  for (auto [in, out] : mm) {
    EXPECT_EQ(round_mm(in), out) << in;
    if (out == 0) {
      EXPECT_FALSE(std::signbit(round_mm(in))) << in << " (no -0)";
    }
  }
  const std::vector<std::pair<double, double>> angles = {
      {-90, 270}, {359.9996, 0}, {360, 0}, {720.5, 0.5}, {-0.0001, 0}, {45.0004, 45}};
  for (auto [in, out] : angles) EXPECT_EQ(normalize_angle(in), out) << in;
  EXPECT_FALSE(std::signbit(normalize_angle(-0.0001)));
}

TEST(KicadConvertSteps, SnapVerticesInward) {
  const Points square4 = {{0, 0}, {1.0004, 0}, {1.0004, 1.0004}, {0, 1.0004}};
  EXPECT_EQ(snap_vertices_inward(square4, 1), (Points{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  // Rounding 1.0006 would put the vertex outside: the floor is taken.
  const Points square6 = {{0, 0}, {1.0006, 0}, {1.0006, 1.0006}, {0, 1.0006}};
  EXPECT_EQ(snap_vertices_inward(square6, 1), (Points{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  // The same square walked clockwise with its sign: still inward.
  const Points clockwise = {{0, 1.0006}, {1.0006, 1.0006}, {1.0006, 0}, {0, 0}};
  EXPECT_EQ(snap_polygon_inward(clockwise), (Points{{0, 1}, {1, 1}, {1, 0}, {0, 0}}));
  // No sign: every vertex takes its plain rounding.
  EXPECT_EQ(snap_vertices_inward(square6, NAN),
            (Points{{0, 0}, {1.001, 0}, {1.001, 1.001}, {0, 1.001}}));
}

TEST(KicadConvertSteps, PadClearanceKeepout) {
  Pad circle = Pad::make("", PadType::npth, PadShape::circle, {0, 0}, {1, 1}, {Layer::all_cu});
  auto k = pad_clearance_keepout(0.2, circle);
  ASSERT_TRUE(k);
  ASSERT_EQ(k->polygon.size(), 24u);
  EXPECT_EQ(k->polygon[0], (Point{0.706, 0}));
  EXPECT_EQ(k->polygon[6], (Point{0, 0.706}));
  EXPECT_EQ(k->layers, std::vector<Layer>{Layer::all_cu});
  EXPECT_TRUE(k->no_tracks && k->no_vias && k->no_copper_pour);
  EXPECT_FALSE(k->no_pads || k->no_footprints);

  Pad rect =
      Pad::make("", PadType::smd, PadShape::rect, {0, 0}, {2, 1}, {Layer::b_cu, Layer::f_cu});
  k = pad_clearance_keepout(0.25, rect);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->polygon, (Points{{-1.25, -0.75}, {1.25, -0.75}, {1.25, 0.75}, {-1.25, 0.75}}));
  EXPECT_EQ(k->layers, (std::vector<Layer>{Layer::b_cu, Layer::f_cu}));

  rect.layers = {Layer::f_mask, Layer::f_paste};
  EXPECT_FALSE(pad_clearance_keepout(0.25, rect));

  EXPECT_EQ(circle_points(0, 7, 0.2617993877991494, 0.5, {1, 2})[6], (Point{1, 2.5}));
  EXPECT_TRUE(circle_points(3, 3, 0.1, 1, {0, 0}).empty());
}

TEST(KicadConvertSteps, OutlineContoursRunCounterClockwise) {
  Pad p = Pad::make("1", PadType::smd, PadShape::custom, {0, 0}, {1, 1}, {Layer::f_cu});
  p.polygon = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};  // clockwise
  auto rings = pad_outline_contours(std::vector<Pad>{p});
  ASSERT_TRUE(rings);
  EXPECT_GT((*rings)[0].area2(), 0);
  EXPECT_EQ((*rings)[0].points.front(), (kv_geom::Point{1'000'000, 0}));
  p.at = {NAN, 0};
  EXPECT_FALSE(pad_outline_contours(std::vector<Pad>{p}));
}

TEST(KicadConvertSteps, Courtyard) {
  using Piece = CourtyardPiece;
  // Four lines of a rectangle, in no order and mixed directions.
  std::vector<Piece> lines = {{{{0, 0}, {2, 0}}, false},
                              {{{0, 1}, {2, 1}}, false},
                              {{{0, 0}, {0, 1}}, false},
                              {{{2, 1}, {2, 0}}, false}};
  auto ring = choose_courtyard_outline(lines);
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->size(), 4u);
  // Ends within 0.001 mm join; 0.002 mm does not.
  std::vector<Piece> near = {
      {{{0, 0}, {2, 0}}, false}, {{{2.001, 0}, {1, 1}}, false}, {{{1, 1}, {0.001, 0.001}}, false}};
  ring = choose_courtyard_outline(near);
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->size(), 3u);
  near[1].points[0] = {2.002, 0};
  EXPECT_FALSE(choose_courtyard_outline(near));
  // A matched chain's slot takes the list's last chain, so here the walk
  // meets the dead end (1,1)-(2,2) before the chain that would close the
  // square, and no ring forms.
  std::vector<Piece> order = {{{{0, 1}, {0, 0}}, false},
                              {{{1, 0}, {1, 1}}, false},
                              {{{1, 1}, {0, 1}}, false},
                              {{{1, 1}, {2, 2}}, false},
                              {{{0, 0}, {1, 0}}, false}};
  EXPECT_FALSE(choose_courtyard_outline(order));
  std::swap(order[2], order[3]);
  ring = choose_courtyard_outline(order);
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->size(), 4u);
  // The largest ring wins; of equal areas the later one.
  std::vector<std::vector<Point>> rings = {{{0, 0}, {1, 0}, {1, 1}},
                                           {{0, 0}, {2, 0}, {2, 2}, {0, 2}},
                                           {{5, 5}, {7, 5}, {7, 7}, {5, 7}},
                                           {{0, 0}, {9, 0}}};
  EXPECT_EQ(largest_outline(rings), 2u);
}

TEST(KicadConvertPad, Rows) {
  struct Row {
    std::string text;
    std::function<void(const PadResult&)> check;
  };
  KicadPadDefaults fp_defaults;
  fp_defaults.solder_mask_margin = 0.05;
  fp_defaults.thermal_width = 0.3;
  const std::vector<Row> rows = {
      {"(pad \"1\" smd rect (at 1 2) (size 1 1) (layers F.Cu F.Paste F.Mask In1.Cu))",
       [](const PadResult& r) {
         ASSERT_EQ(r.pads.size(), 1u);
         EXPECT_EQ(r.pads[0].layers,
                   (std::vector<Layer>{Layer::f_cu, Layer::f_paste, Layer::f_mask}));
         EXPECT_EQ(r.state.unknown_layers.at("In1.Cu"), 1u);
         EXPECT_EQ(r.pads[0].at, (Point{1, -2}));
         EXPECT_TRUE(r.state.notes.empty());
       }},
      {"(pad \"5\" smd rect (at 0 0) (size 1 1) (layers In1.Cu In2.Cu))",
       [](const PadResult& r) {
         EXPECT_TRUE(r.pads.empty());
         EXPECT_EQ(r.state.notes,
                   std::vector<std::string>{"pad 5 is on no layer Korvane uses and was left out"});
       }},
      {"(pad \"1\" smd rect (at -0.0004 0.0004 -90) (size 1 1) (layers F.Cu))",
       [](const PadResult& r) {
         EXPECT_EQ(r.pads[0].at, (Point{0, 0}));
         EXPECT_FALSE(std::signbit(r.pads[0].at[0]));
         EXPECT_EQ(r.pads[0].rotation, 270);
       }},
      {"(pad \"1\" smd rect (at 0 0 359.9996) (size 1 1) (layers F.Cu) (solder_paste_margin_ratio "
       "-1.5)"
       " (zone_connect 3) (thermal_gap 0.2))",
       [](const PadResult& r) {
         EXPECT_EQ(r.pads[0].rotation, 0);
         EXPECT_EQ(r.pads[0].mask_margin, 0.05);  // the footprint's
         EXPECT_EQ(r.pads[0].paste_ratio, -1);
         EXPECT_EQ(r.pads[0].zone_connection, kv_library::ZoneConnection::thermal);
         ASSERT_TRUE(r.pads[0].thermal);
         EXPECT_EQ(r.pads[0].thermal->gap, 0.2);
         EXPECT_EQ(r.pads[0].thermal->spoke_width, 0.3);
         EXPECT_EQ(r.pads[0].thermal->spoke_angle, std::nullopt);
       }},
      {"(pad \"3\" smd rect (at 0 0) (size 1 1) (layers F.Cu) (zone_connect 0) (property "
       "pad_prop_xyz))",
       [](const PadResult& r) {
         EXPECT_EQ(r.pads[0].zone_connection, kv_library::ZoneConnection::none);
         EXPECT_EQ(r.pads[0].property, std::nullopt);
         EXPECT_EQ(r.state.notes,
                   std::vector<std::string>{"pad 3's property `pad_prop_xyz` isn't kept"});
       }},
      {"(pad \"3\" smd rect (at 0 0) (size 1 1) (layers F.Cu) (property pad_prop_bga))",
       [](const PadResult& r) { EXPECT_TRUE(r.state.notes.empty()); }},
      {"(pad \"3\" smd rect (at 0 0) (size 1 1) (layers F.Cu) (property pad_prop_heatsink))",
       [](const PadResult& r) {
         EXPECT_EQ(r.pads[0].property, kv_library::PadProperty::heatsink);
       }},
      // A surface pad's offset shape: the copper moves, there is no hole.
      {"(pad \"1\" smd rect (at 1 1) (size 1 1) (drill (offset 0.5 0)) (layers F.Cu))",
       [](const PadResult& r) {
         EXPECT_EQ(r.pads[0].at, (Point{1.5, -1}));
         EXPECT_EQ(r.pads[0].drill, std::nullopt);
         EXPECT_TRUE(r.state.notes.empty());
       }},
      {"(pad \"1\" smd rect (at 1 1) (size 1 1) (drill 0.3) (layers F.Cu))",
       [](const PadResult& r) {
         EXPECT_EQ(r.pads[0].drill, std::nullopt);
         EXPECT_EQ(r.state.notes,
                   std::vector<std::string>{
                       "pad 1 is surface-mount with a drill; the drill was left out"});
       }},
      // The drill offset uses KiCad's angle as written.
      {"(pad \"1\" thru_hole rect (at 1 2 -270) (size 2 2) (drill 0.8 (offset 0.5 0.25)) (layers "
       "*.Cu))",
       [](const PadResult& r) {
         EXPECT_EQ(r.pads[0].at, (Point{1.25, -1.5}));
         EXPECT_EQ(r.pads[0].rotation, 90);
         EXPECT_EQ(r.pads[0].drill->diameter, 0.8);
         EXPECT_EQ(r.pads[0].drill->offset, (Point{-0.5, 0.25}));
       }},
      // An oval slot across the pad turns the pad a quarter turn.
      {"(pad \"1\" thru_hole oval (at 0 0) (size 2.0 1.4) (drill oval 1.2 0.6) (layers *.Cu))",
       [](const PadResult& r) {
         EXPECT_EQ(r.pads[0].drill->slot, (Point{0.6, 1.2}));
         EXPECT_EQ(r.pads[0].drill->diameter, std::nullopt);
         EXPECT_EQ(r.pads[0].rotation, 90);
         EXPECT_EQ(r.pads[0].size, (Point{1.4, 2.0}));
       }},
      {"(pad \"1\" thru_hole trapezoid (at 0 0 10) (size 2.0 1.4) (rect_delta 0.2 0.1)"
       " (drill oval 1.2 0.6 (offset 0.1 0.2)) (layers *.Cu))",
       [](const PadResult& r) {
         EXPECT_EQ(r.pads[0].rotation, 100);
         EXPECT_EQ(r.pads[0].trapezoid_delta, (Point{0.1, -0.2}));
         EXPECT_EQ(r.pads[0].drill->offset, (Point{0.2, 0.1}));
       }},
      {"(pad \"1\" thru_hole oval (at 0 0) (size 1.4 2.0) (drill oval 0.6 1.2) (layers *.Cu))",
       [](const PadResult& r) {
         EXPECT_EQ(r.pads[0].drill->slot, (Point{0.6, 1.2}));
         EXPECT_EQ(r.pads[0].rotation, 0);
       }},
      {"(pad \"1\" thru_hole circle (at 0 0) (size 1.4 1.4) (drill 0) (layers *.Cu))",
       [](const PadResult& r) {
         EXPECT_TRUE(r.pads.empty());
         EXPECT_EQ(r.state.notes,
                   std::vector<std::string>{
                       "pad 1 is a through-hole pad without a drill and was left out"});
       }},
      {"(pad \"\" np_thru_hole circle (at 0 0) (size 1.4 1.4) (layers *.Cu))",
       [](const PadResult& r) {
         EXPECT_EQ(r.state.notes,
                   std::vector<std::string>{
                       "an unnumbered pad is a through-hole pad without a drill and was left out"});
       }},
      {"(pad \"\" np_thru_hole circle (at 0 0) (size 0 0) (drill 3.2) (layers *.Cu *.Mask))",
       [](const PadResult& r) {
         EXPECT_EQ(r.pads[0].size, (Point{3.2, 3.2}));
         EXPECT_EQ(r.pads[0].type, PadType::npth);
       }},
      {"(pad \"1\" smd roundrect (at 0 0) (size 1 1) (layers F.Cu))",
       [](const PadResult& r) {
         EXPECT_EQ(r.pads[0].shape, PadShape::roundrect);
         EXPECT_EQ(r.pads[0].roundrect_ratio, 0.25);
       }},
      {"(pad \"1\" smd roundrect (at 0 0) (size 1 1) (roundrect_rratio 0.7) (layers F.Cu))",
       [](const PadResult& r) { EXPECT_EQ(r.pads[0].roundrect_ratio, 0.5); }},
      {"(pad \"1\" smd roundrect (at 0 0) (size 1 1) (chamfer top_left bottom_right) (layers "
       "F.Cu))",
       [](const PadResult& r) {
         EXPECT_EQ(r.pads[0].shape, PadShape::chamfered_rect);
         EXPECT_EQ(r.pads[0].chamfer_ratio, 0.2);
         EXPECT_EQ(r.pads[0].roundrect_ratio, 0.25);
         EXPECT_EQ(r.pads[0].chamfer,
                   (std::vector<Corner>{Corner::top_left, Corner::bottom_right}));
       }},
      {"(pad \"1\" smd roundrect (at 0 0) (size 1 1) (roundrect_rratio 0) (chamfer_ratio 0.9)"
       " (chamfer top_right middle) (layers F.Cu))",
       [](const PadResult& r) {
         EXPECT_EQ(r.pads[0].chamfer_ratio, 0.5);
         EXPECT_EQ(r.pads[0].roundrect_ratio, std::nullopt);
         EXPECT_EQ(r.pads[0].chamfer, std::vector<Corner>{Corner::top_right});
       }},
      {"(pad \"1\" connect circle (at 0 0) (size 1 2) (layers F.Cu))",
       [](const PadResult& r) {
         EXPECT_EQ(r.pads[0].type, PadType::connector);
         EXPECT_EQ(r.pads[0].size, (Point{1, 1}));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    row.check(convert_pad(row.text, fp_defaults));
  }
  // The corners of a pad turned a quarter turn for its slot turn with it.
  EXPECT_EQ(map_chamfer_corners(std::vector<std::string>{"top_left", "top_right", "bottom_right",
                                                         "bottom_left", "x"},
                                true),
            (std::vector<Corner>{Corner::top_right, Corner::bottom_right, Corner::bottom_left,
                                 Corner::top_left}));
  // Without any default the margins stay absent.
  EXPECT_EQ(convert_pad(PAD1).pads[0].mask_margin, std::nullopt);
}

TEST(KicadConvertCustomPad, Rows) {
  const std::string poly =
      "(gr_poly (pts (xy -1 -1) (xy 1 -1) (xy 1 1) (xy -1 1)) (width %W) (fill yes))";
  auto custom = [](std::string head, std::string prims) {
    return "(pad \"1\" " + head + " custom (at 1 2) (size 0.5 0.5) (layers F.Cu)" +
           " (options (clearance outline) (anchor rect)) (primitives " + prims + "))";
  };
  auto width = [&](std::string w) {
    std::string p = poly;
    p.replace(p.find("%W"), 2, w);
    return p;
  };
  // A filled polygon around the anchor is taken as it is.
  auto r = convert_pad(custom("smd", width("0")));
  ASSERT_EQ(r.pads.size(), 1u);
  EXPECT_EQ(r.pads[0].shape, PadShape::custom);
  EXPECT_EQ(r.pads[0].polygon, (Points{{-1, 1}, {1, 1}, {1, -1}, {-1, -1}}));
  EXPECT_EQ(r.pads[0].size, (Point{2, 2}));
  EXPECT_EQ(r.pads[0].at, (Point{1, -2}));
  EXPECT_TRUE(r.state.notes.empty());
  // With a stroke the copper grows: the united outline, in the pad's frame.
  r = convert_pad(custom("smd", width("0.1")));
  ASSERT_EQ(r.pads.size(), 1u);
  EXPECT_EQ(r.pads[0].size, (Point{2.1, 2.1}));
  EXPECT_GT(r.pads[0].polygon.size(), 4u);
  for (const Point& p : r.pads[0].polygon) {
    EXPECT_LE(std::fabs(p[0]), 1.05);
    EXPECT_LE(std::fabs(p[1]), 1.05);
  }
  // A through-hole custom pad keeps its drill on the merged pad.
  r = convert_pad(
      "(pad \"1\" thru_hole custom (at 0 0) (size 0.5 0.5) (drill 0.3) (layers *.Cu)"
      " (primitives " +
      width("0") + "))");
  ASSERT_EQ(r.pads.size(), 1u);
  EXPECT_EQ(r.pads[0].type, PadType::tht);
  EXPECT_EQ(r.pads[0].drill->diameter, 0.3);

  // A circle anchor without primitives (or with strokes of no width) is a plain circle.
  r = convert_pad(
      "(pad \"1\" smd custom (at 0 0) (size 0.6 0.4) (layers F.Cu) (options (anchor circle))"
      " (primitives (gr_line (start 0 0) (end 1 0) (width 0)) (gr_circle (center 0 0)"
      " (end 1 0) (width 0) (fill none))))");
  ASSERT_EQ(r.pads.size(), 1u);
  EXPECT_EQ(r.pads[0].shape, PadShape::circle);
  EXPECT_EQ(r.pads[0].size, (Point{0.6, 0.6}));
  EXPECT_TRUE(r.state.notes.empty());

  // Copper far from the anchor stays in pieces.
  r = convert_pad(
      "(pad \"1\" thru_hole custom (at 1 2) (size 0.5 0.5) (drill 0.3) (layers *.Cu)"
      " (primitives (gr_poly (pts (xy 5 5) (xy 6 5) (xy 6 6)) (width 0) (fill yes))))");
  ASSERT_EQ(r.pads.size(), 2u);
  EXPECT_EQ(
      r.state.notes,
      std::vector<std::string>{
          "custom-shaped pad 1 is drawn as 2 pads with its number, as its copper is in pieces"});
  EXPECT_EQ(r.pads[0].shape, PadShape::rect);
  EXPECT_EQ(r.pads[0].drill->diameter, 0.3);
  EXPECT_EQ(r.pads[1].type, PadType::connector);
  EXPECT_EQ(r.pads[1].drill, std::nullopt);
  EXPECT_EQ(r.pads[1].number, "1");

  // Copper 1 µm away from the anchor joins through the grow-and-shrink.
  r = convert_pad(
      "(pad \"2\" smd custom (at 0 0) (size 1 1) (layers F.Cu) (primitives"
      " (gr_rect (start 0.501 -0.5) (end 1.501 0.5) (width 0) (fill yes))))");
  ASSERT_EQ(r.pads.size(), 1u) << (r.state.notes.empty() ? "" : r.state.notes[0]);
  EXPECT_EQ(r.pads[0].size, (Point{2.001, 1}));
  // ... and 3 µm away it does not.
  r = convert_pad(
      "(pad \"2\" smd custom (at 0 0) (size 1 1) (layers F.Cu) (primitives"
      " (gr_rect (start 0.503 -0.5) (end 1.503 0.5) (width 0) (fill yes))))");
  EXPECT_EQ(r.pads.size(), 2u);

  // An unfilled ring around the anchor: two half rings, not one outline.
  r = convert_pad(
      "(pad \"3\" smd custom (at 0 0) (size 0.2 0.2) (layers F.Cu) (primitives"
      " (gr_circle (center 0 0) (end 1 0) (width 0.2) (fill none))))");
  ASSERT_EQ(r.pads.size(), 3u);
  for (int i : {1, 2}) {
    EXPECT_EQ(r.pads[i].shape, PadShape::custom);
    EXPECT_EQ(r.pads[i].size, (Point{2.2, 2.2}));
    ASSERT_EQ(r.pads[i].polygon.size(), 26u);
    EXPECT_EQ(r.pads[i].polygon[13][0], i == 1 ? -0.9 : 0.9);
  }
  EXPECT_EQ(r.pads[1].polygon[0], (Point{1.1, 0}));
  EXPECT_EQ(half_ring_points(180, 1.1, 0.9)[0], (Point{-1.1, 0}));

  // Without a fill, a circle or rectangle with a stroke width is its outline
  // (Debian's mounting pads ring a hole this way); with no width, and for a
  // polygon, it is filled. The pieces before any merge tell which.
  struct FillRow {
    const char* primitive;
    std::size_t pieces;  // anchor included
    PadShape second;
  };
  const FillRow fill_rows[] = {
      {"(gr_circle (center 3 0) (end 4 0) (width 0.2))", 3, PadShape::custom},
      {"(gr_circle (center 3 0) (end 4 0) (width 0))", 2, PadShape::circle},
      {"(gr_circle (center 3 0) (end 4 0) (width 0.2) (fill yes))", 2, PadShape::circle},
      {"(gr_rect (start 3 0) (end 4 1) (width 0.2))", 5, PadShape::oval},
      {"(gr_rect (start 3 0) (end 4 1) (width 0))", 2, PadShape::rect},
      {"(gr_poly (pts (xy 3 0) (xy 4 0) (xy 4 1)) (width 0.2))", 5, PadShape::custom},
  };
  for (const FillRow& row : fill_rows) {
    SCOPED_TRACE(row.primitive);
    // Far from the anchor, so the pieces stay apart and can be counted.
    r = convert_pad(
        std::string("(pad \"5\" smd custom (at 0 0) (size 0.2 0.2) (layers F.Cu) (primitives ") +
        row.primitive + "))");
    ASSERT_EQ(r.pads.size(), row.pieces);
    EXPECT_EQ(r.pads[1].shape, row.second);
  }

  // A zero-length stroke is a circle of the stroke's width; an edge to -X turns 180.
  Pad piece = Pad::make("1", PadType::smd, PadShape::rect, {0, 0}, {1, 1}, {Layer::f_cu});
  const KicadPoint dot[2] = {{1, 1}, {1, 1}};
  auto pads = stroke_pads(dot, false, 0.3, piece, 0, {0, 0});
  ASSERT_EQ(pads.size(), 1u);
  EXPECT_EQ(pads[0].shape, PadShape::circle);
  EXPECT_EQ(pads[0].size, (Point{0.3, 0.3}));
  EXPECT_EQ(pads[0].at, (Point{1, -1}));
  const KicadPoint back[2] = {{1, 0}, {0, 0}};
  pads = stroke_pads(back, false, 0.2, piece, 0, {0, 0});
  EXPECT_EQ(pads[0].rotation, 180);
  EXPECT_EQ(pads[0].size, (Point{1.2, 0.2}));
  const KicadPoint square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(stroke_pads(square, true, 0.1, piece, 0, {0, 0}).size(), 4u);

  // Markers draw nothing.
  r = convert_pad(
      "(pad \"4\" smd custom (at 0 0) (size 0.2 0.2) (layers F.Cu) (primitives"
      " (gr_vector (start 0 0) (end 3 0)) (gr_bbox (start 2 2) (end 3 3))))");
  ASSERT_EQ(r.pads.size(), 1u);
  EXPECT_EQ(r.pads[0].shape, PadShape::rect);
}

TEST(KicadConvertFootprint, NamesAndRefusals) {
  const std::string r0603 = "(footprint \"Passives:R_0603\" " + std::string(PAD1) + ")";
  auto with_nick = converted(r0603, "Passives");
  EXPECT_EQ(with_nick.footprint.name, "R_0603");
  EXPECT_EQ(with_nick.footprint.aliases, std::vector<std::string>{"Passives:R_0603"});
  EXPECT_EQ(with_nick.footprint.description, "KiCad footprint Passives:R_0603");
  auto without = converted(r0603);
  EXPECT_TRUE(without.footprint.aliases.empty());
  EXPECT_EQ(without.footprint.description, "KiCad footprint R_0603");
  EXPECT_EQ(converted("(footprint \"A:B:C\" (descr \"  a resistor \n\") " + std::string(PAD1) + ")")
                .footprint.description,
            "a resistor");
  EXPECT_EQ(converted("(footprint \"A:B:C\" " + std::string(PAD1) + ")").footprint.name, "B:C");

  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"(footprint \"L:Inner\" (pad \"1\" smd rect (at 0 0) (size 1 1) (layers In1.Cu)))",
       "footprint `Inner` has no pads"},
      {"(footprint \"Logo\" (fp_line (start 0 0) (end 1 1) (layer F.SilkS) (width 0.1)))",
       "footprint `Logo` has no pads"},
      {"(footprint \"Big\" (pad \"1\" thru_hole circle (at 0 0) (size 1 1) (drill 1.5) (layers "
       "*.Cu)))",
       "footprint `Big` pad 1's drill is bigger than its copper."},
  };
  for (const auto& [text, message] : refusals) {
    auto r = convert_kicad_footprint(footprint_of(text), std::nullopt);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), message);
  }
}

TEST(KicadConvertFootprint, ClearancesZonesAttributesModels) {
  auto notes_of = [](std::string_view text) { return converted(text).notes; };
  EXPECT_EQ(
      notes_of(
          "(footprint \"X\" (clearance 0.2) (pad \"1\" smd rect (at 0 0) (size 1 1) (layers F.Cu))"
          " (pad \"2\" smd rect (at 2 0) (size 1 1) (layers F.Cu))"
          " (pad \"1\" smd rect (at 4 0) (size 1 1) (layers F.Cu)))")[0],
      "pads 1, 2 have clearances of their own, which weren't kept (the net class's applies)");
  EXPECT_EQ(notes_of("(footprint \"X\" (pad \"1\" smd rect (at 0 0) (size 1 1) (layers F.Cu) "
                     "(clearance 0.1)))")[0],
            "pad 1 has a clearance of its own, which wasn't kept (the net class's applies)");

  auto hole =
      converted(with_pad("(pad \"\" np_thru_hole circle (at 3 0) (size 3.2 3.2) (drill 3.2)"
                         " (layers *.Cu *.Mask) (clearance 0.5))"
                         " (pad \"\" np_thru_hole circle (at 9 0) (size 3.2 3.2) (drill 3.2)"
                         " (layers *.Mask) (clearance 0.5))"));
  ASSERT_EQ(hole.footprint.keepouts.size(), 1u);
  EXPECT_EQ(hole.footprint.keepouts[0].layers, std::vector<Layer>{Layer::all_cu});
  EXPECT_EQ(hole.footprint.keepouts[0].polygon[0],
            (Point{round_mm(3 + 2.1 / 0.9914448613738104), 0}));
  EXPECT_TRUE(hole.notes.empty());

  const std::string zone =
      "(zone (net 0) (net_name \"\") (layer \"F.Cu\") (hatch edge 0.5) (connect_pads (clearance 0))"
      " (min_thickness 0.25) %K (polygon (pts (xy 0 0) (xy 1.0006 0) (xy 1.0006 1.0006) (xy 0 "
      "1.0006))))";
  auto zone_with = [&](std::string k) {
    std::string z = zone;
    z.replace(z.find("%K"), 2, k);
    return z;
  };
  auto zones =
      converted(with_pad(zone_with("") + " " + zone_with("") + " " +
                         zone_with("(keepout (tracks not_allowed) (vias not_allowed)"
                                   " (pads allowed) (copperpour allowed) (footprints allowed))")));
  EXPECT_EQ(zones.notes,
            std::vector<std::string>{"copper zones inside the footprint are left out"});
  ASSERT_EQ(zones.footprint.keepouts.size(), 1u);
  const auto& k = zones.footprint.keepouts[0];
  EXPECT_TRUE(k.no_tracks && k.no_vias);
  EXPECT_FALSE(k.no_pads || k.no_copper_pour || k.no_footprints);
  EXPECT_EQ(k.layers, std::vector<Layer>{Layer::f_cu});
  // KiCad's (x, y) is (x, -y) here; the corners stay inside the outline.
  EXPECT_EQ(k.polygon, (Points{{0, 0}, {1, 0}, {1, -1}, {0, -1}}));

  using M = kv_library::Mount;
  auto dnp = converted(with_pad("(attr smd dnp allow_soldermask_bridges)"));
  EXPECT_EQ(dnp.footprint.attributes.mount, M::smd);
  EXPECT_EQ(dnp.notes,
            (std::vector<std::string>{"KiCad marks it do-not-populate",
                                      "KiCad's footprint lets the solder mask bridge its pads"}));
  EXPECT_EQ(converted(with_pad("(attr through_hole exclude_from_bom)")).footprint.attributes,
            (kv_library::Attributes{M::through_hole, true, false}));
  EXPECT_EQ(converted(with_pad("(attr virtual)")).footprint.attributes,
            (kv_library::Attributes{M::unspecified, true, true}));
  EXPECT_EQ(converted(with_pad("")).footprint.attributes.mount, M::unspecified);

  auto models =
      converted(with_pad("(model \"a.wrl\" hide) (model \"b.wrl\" (offset (xyz 0 0 0))"
                         " (scale (xyz 1 1 1)) (rotate (xyz 0 0 -90))) (model \"c.wrl\")"));
  ASSERT_TRUE(models.footprint.model);
  EXPECT_EQ(models.footprint.model->path, "b.wrl");
  EXPECT_EQ(models.footprint.model->rotate, (kv_library::Vec3{0, 0, -90}));
  const std::vector<std::string> unusable = {
      "(model \"a.wrl\" (rotate (xyz 0 0 400))) (model \"c.wrl\")",
      "(model \"a.wrl\" (offset (xyz 501 0 0)))",
      "(model \"a.wrl\" (scale (xyz 1 0 1)))",
  };
  for (const std::string& m : unusable) {
    auto r = converted(with_pad(m));
    EXPECT_EQ(r.footprint.model, std::nullopt) << m;
    EXPECT_EQ(r.notes,
              std::vector<std::string>{
                  "its 3D model `a.wrl` has a placement Korvane can't use and was left out"})
        << m;
  }
  EXPECT_EQ(converted(with_pad("(model \"  \")")).notes.size(), 1u);
  // A number that is not one fails every range test.
  KicadFootprint nan_scale = footprint_of(with_pad("(model \"a.wrl\")"));
  nan_scale.models[0].scale.y = NAN;
  auto r = convert_kicad_footprint(nan_scale, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->footprint.model, std::nullopt);
}

TEST(KicadConvertFootprint, DrawingsTextsAndCourtyard) {
  auto fp = converted(
      std::string("(footprint \"X\" ") + std::string(PAD1) +
      "(fp_line (start 0 1) (end 2 -1) (layer \"*.SilkS\") (width 0.12))"
      " (fp_line (start 0 0) (end 1 1) (layer \"Cmts.User\") (width 0.1))"
      " (fp_rect (start 0 0) (end 1 1) (layer \"F.Fab\") (width 0.1) (radius 0.2))"
      " (fp_rect (start 0 0) (end 2 2) (layer \"F.Fab\") (width 0.1) (radius 0.2))"
      " (fp_curve (pts (xy 0 0) (xy 1 1) (xy 2 1) (xy 3 0)) (layer \"B.Fab\") (width 0.1))"
      " (fp_text reference \"R1\" (at 1 -2 90) (layer \"F.SilkS\") (effects (font (size 1 1))))"
      " (fp_text value \"10k\" (at 0 0) (layer \"F.Fab\") hide (effects (font (size 1 1))))"
      " (property \"Reference\" \"R1\" (at 0 3 -90) (layer \"F.SilkS\")"
      "  (effects (font (size 1.2 1.2) (thickness 0.2))))"
      " (property \"Datasheet\" \"x.pdf\" (at 0 3) (layer \"F.Fab\") hide)"
      " (pad \"2\" smd rect (at 3 0) (size 1 1) (layers F.Cu In1.Cu)))");
  const auto& g = fp.footprint.graphics;
  ASSERT_EQ(g.size(), 2u + 2u + 16u + 2u);
  EXPECT_EQ(
      g[0],
      (kv_library::Graphic{kv_library::GraphicLine{Layer::f_silkscreen, {0, -1}, {2, 1}, 0.12}}));
  EXPECT_EQ(std::get<kv_library::GraphicLine>(g[1]).layer, Layer::b_silkscreen);
  EXPECT_EQ(std::get<kv_library::GraphicRect>(g[2]).end, (Point{1, -1}));
  EXPECT_EQ(std::get<kv_library::GraphicLine>(g[4]).start, (Point{0, 0}));
  EXPECT_EQ(std::get<kv_library::GraphicLine>(g[19]).end, (Point{3, 0}));
  EXPECT_EQ(g[20], (kv_library::Graphic{kv_library::GraphicText{
                       Layer::f_silkscreen, "${REFERENCE}", {1, 2}, 1, 0.15, 90}}));
  EXPECT_EQ(g[21], (kv_library::Graphic{kv_library::GraphicText{
                       Layer::f_silkscreen, "${REFERENCE}", {0, -3}, 1.2, 0.2, 270}}));
  // The notes in their order, the unknown layers last.
  EXPECT_EQ(fp.notes,
            (std::vector<std::string>{
                "rounded rectangles are drawn with square corners",
                "KiCad's footprint has no closed courtyard; it is the pads' bounds plus 0.25 mm",
                "2 items on layers Korvane doesn't use (Cmts.User, In1.Cu) left out"}));
  EXPECT_EQ(fp.footprint.courtyard,
            (Points{{-0.75, -0.75}, {3.75, -0.75}, {3.75, 0.75}, {-0.75, 0.75}}));

  // The front courtyard only; lines, an arc and a gap of 0.001 mm close one ring.
  auto crt =
      converted(std::string("(footprint \"X\" ") + std::string(PAD1) +
                "(fp_rect (start -5 -5) (end 5 5) (layer \"B.CrtYd\") (width 0.05))"
                " (fp_line (start -1 -1) (end 1 -1) (layer \"F.CrtYd\") (width 0.05))"
                " (fp_arc (start 1.001 -1) (mid 2 0) (end 1 1) (layer \"F.CrtYd\") (width 0.05))"
                " (fp_line (start -1 1) (end 1 1) (layer \"F.CrtYd\") (width 0.05))"
                " (fp_line (start -1 1) (end -1 -1) (layer \"F.CrtYd\") (width 0.05)))");
  EXPECT_TRUE(crt.notes.empty()) << crt.notes[0];
  EXPECT_EQ(crt.footprint.courtyard.size(), 2u + 16u + 1u);
  for (const Point& p : crt.footprint.courtyard) EXPECT_LE(std::fabs(p[1]), 1.0);
  auto back = converted(std::string("(footprint \"X\" ") + std::string(PAD1) +
                        "(fp_circle (center 0 0) (end 2 0) (layer \"B.CrtYd\") (width 0.05)))");
  ASSERT_EQ(back.footprint.courtyard.size(), 32u);
  EXPECT_EQ(back.footprint.courtyard[8], (Point{0, -2}));
}

TEST(KicadConvertSteps, FootprintNoteLines) {
  kv_library::Footprint fp;
  fp.name = "SOIC-8";
  const std::vector<std::string> notes{"no closed courtyard", "pad 3: drill moved"};
  EXPECT_EQ(footprint_note_lines(notes, fp),
            (std::vector<std::string>{"SOIC-8: no closed courtyard", "SOIC-8: pad 3: drill moved"}));
  EXPECT_TRUE(footprint_note_lines({}, fp).empty());
}

TEST(KicadConvertSteps, KeepoutsEqual) {
  kv_library::Keepout base;
  base.layers = {Layer::f_cu, Layer::b_cu};
  base.polygon = {{0, 0}, {1, 0}, {1, 1}};
  base.no_tracks = true;
  using Change = std::function<void(kv_library::Keepout&)>;
  struct Row {
    const char* what;
    Change change;
  };
  const Row rows[] = {
      {"layers", [](auto& k) { k.layers = {Layer::f_cu}; }},
      {"layer order", [](auto& k) { k.layers = {Layer::b_cu, Layer::f_cu}; }},
      {"a point by one ulp", [](auto& k) { k.polygon[1][0] = std::nextafter(1.0, 2.0); }},
      {"one point fewer", [](auto& k) { k.polygon.pop_back(); }},
      {"no tracks", [](auto& k) { k.no_tracks = false; }},
      {"no vias", [](auto& k) { k.no_vias = true; }},
      {"no pads", [](auto& k) { k.no_pads = true; }},
      {"no copper pour", [](auto& k) { k.no_copper_pour = true; }},
      {"no footprints", [](auto& k) { k.no_footprints = true; }},
  };
  const std::vector<kv_library::Keepout> one{base, base};
  EXPECT_TRUE(keepouts_equal(one, std::vector<kv_library::Keepout>{base, base}));
  EXPECT_TRUE(keepouts_equal({}, {}));
  EXPECT_FALSE(keepouts_equal(one, std::vector<kv_library::Keepout>{base})) << "lengths";
  for (const Row& row : rows) {
    std::vector<kv_library::Keepout> other = one;
    row.change(other[1]);
    EXPECT_FALSE(keepouts_equal(one, other)) << row.what;
    EXPECT_FALSE(keepouts_equal(other, one)) << row.what;
  }
}

}  // namespace
}  // namespace kv_kicad
