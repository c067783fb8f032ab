// Built boards for the board-file writer tests: 1, 2 and 4 copper layers, an
// outline with an arc and a round cut-out, parts on both sides (one staged off
// the board), a turned and a chamfered pad, legends, tracks with arcs, vias,
// two zones with fills and a keep-out; and the project library that names the
// parts' KiCad footprints.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../kv-board/tests/hand_board.hpp"
#include "kv-board/build.hpp"
#include "kv-kicad/export/layout.hpp"

namespace kv_kicad::testing {

using kv_board::BuiltBoard;
using kv_board::testing::MM;
using kv_geom::Coord;
using kv_geom::Path;
using kv_geom::Point;

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Compares with the golden file; KV_UPDATE_GOLDEN=1 writes it instead.
inline void expect_golden(const std::string& name, const std::string& text) {
  const auto path = std::filesystem::path(KV_TEST_DATA_DIR) / "export" / name;
  if (std::getenv("KV_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(read_text(path), text) << "golden " << name << " differs";
}

inline kv_board::OutlineShape shape_of(std::vector<Path> paths) {
  kv_board::OutlineShape shape;
  for (const auto& path : paths) {
    auto ring = path.to_contour(kv_board::OUTLINE_TOLERANCE);
    EXPECT_TRUE(ring.has_value());
    if (ring) shape.polygons.polygons.push_back(kv_geom::Polygon{*ring, {}});
  }
  shape.paths = std::move(paths);
  return shape;
}

inline Path rect_path(Coord x0, Coord y0, Coord x1, Coord y1) {
  Path p{{x0, y0}, {}};
  p.line_to({x1, y0}).line_to({x1, y1}).line_to({x0, y1}).close();
  return p;
}

// A ring of two half circles (a full 360 degree arc cannot be stepped).
inline Path circle_path(Point c, Coord r) {
  Path p{{c.x + r, c.y}, {}};
  p.arc_to(c, {c.x - r, c.y}, false).arc_to(c, {c.x + r, c.y}, false);
  return p;
}

// 40 x 30 mm about the origin, its top-right corner rounded by a 5 mm arc.
inline Path outline_path() {
  Path p{{-20 * MM, -15 * MM}, {}};
  p.line_to({20 * MM, -15 * MM})
      .line_to({20 * MM, 10 * MM})
      .arc_to({15 * MM, 10 * MM}, {15 * MM, 15 * MM}, false)
      .line_to({-20 * MM, 15 * MM})
      .close();
  return p;
}

struct PartSpec {
  std::string id;
  std::string designator;
  Point position;
  double rotation = 0;
  bool bottom = false;
  bool placed = true;
};

inline kv_board::BoardPart board_part(const PartSpec& s) {
  kv_board::BoardPart part;
  part.id = s.id;
  part.designator = s.designator;
  part.position = s.position;
  part.rotation = s.rotation;
  part.bottom = s.bottom;
  part.placed = s.placed;
  auto t = kv_geom::Transform::new_(s.bottom ? -s.rotation : s.rotation, s.bottom, s.position);
  EXPECT_TRUE(t.has_value());
  if (t) part.transform = *t;
  part.bounds = {s.position.x - 3 * MM, s.position.y - 3 * MM, s.position.x + 3 * MM,
                 s.position.y + 3 * MM};
  return part;
}

inline BuiltBoard export_board(std::uint32_t layers) {
  BuiltBoard b;
  b.copper_layers = kv_board::board_copper_layers(layers);
  b.thickness = 1'600'000;
  b.stackup = kv_board::board_stackup(b.copper_layers, b.thickness, 1.0, 0.5);
  b.mask_colour = layers == 4 ? kv_model::MaskColor::matte_black : kv_model::MaskColor::green;
  b.finish = kv_model::Finish::enig;
  b.recommended.mask_expansion = 50'000;
  b.minimum.hole_to_hole = 500'000;
  b.minimum.via_to_via = 254'000;
  b.outline = shape_of({outline_path()});
  b.cutouts.push_back({"hole", shape_of({circle_path({-10 * MM, 0}, 2 * MM)})});
  b.classes.push_back(kv_board::BoardNetClass{});
  b.classes[0].name = "default";
  b.nets = {{"GND", 0}, {"SIG", 0}, {"VCC", 0}};
  b.parts.push_back(board_part({"r1", "R1", {5 * MM, 5 * MM}, 90}));
  b.parts.push_back(board_part({"u1", "U1", {-8 * MM, -6 * MM}, 30, true}));
  b.parts.push_back(board_part({"c1", "C1", {40 * MM, 0}, 0, false, false}));

  // The designator legend of R1 (tall box) and two pin legends of U1.
  kv_board::DesignatorLabel label;
  label.text.owner = {kv_board::ArtOwner::Kind::Part, 0};
  label.text.at = {6 * MM, 5 * MM};
  label.text.height = 800'000;
  label.text.width = 120'000;
  label.text.bounds = {5'800'000, 4'000'000, 6'200'000, 6'000'000};
  label.text.layer = {1, 0};
  label.text.kind = kv_board::TextKind::Designator;
  b.designators.push_back(label);
  for (int i = 0; i < 2; ++i) {
    kv_board::LegendText text;
    text.width = 100'000;
    b.texts.push_back(text);
    kv_board::BoardLegend legend;
    legend.drawn = true;
    legend.text_index = b.texts.size() - 1;
    legend.pin = i == 0 ? "1" : "2";
    legend.text = i == 0 ? "IN" : "OUT";
    legend.part = 1;
    legend.position = {-9 * MM + i * 2 * MM, -9 * MM};
    legend.rotation = i == 0 ? 90 : 0;
    legend.height = 700'000;
    legend.bottom = true;
    b.legends.push_back(legend);
  }

  // Tracks: a line and a quarter arc on the top, a locked line on the bottom.
  kv_board::BoardTrack t1;
  t1.id = "t1";
  t1.net = 1;
  t1.width = 250'000;
  t1.layer = kv_board::F_CU;
  t1.pieces.push_back(kv_board::testing::line_piece({0, 0}, {5 * MM, 0}));
  auto arc = kv_geom::CircularArc::new_({5 * MM, 2 * MM}, {5 * MM, 0}, {7 * MM, 2 * MM}, false);
  EXPECT_TRUE(arc.has_value());
  if (arc) t1.pieces.push_back({*arc});
  b.tracks.push_back(t1);
  kv_board::BoardTrack t2;
  t2.id = "t2";
  t2.net = 0;
  t2.width = 400'000;
  t2.layer = kv_board::B_CU;
  t2.locked = true;
  t2.pieces.push_back(kv_board::testing::line_piece({-5 * MM, -10 * MM}, {5 * MM, -10 * MM}));
  if (layers == 1) t2.layer = kv_board::F_CU;
  b.tracks.push_back(t2);

  kv_board::BoardVia v1;
  v1.id = "v1";
  v1.layers = b.copper_layers;
  v1.net = 0;
  v1.position = {10 * MM, -10 * MM};
  v1.diameter = 600'000;
  v1.drill = 300'000;
  v1.locked = true;
  if (layers > 1) b.vias.push_back(v1);

  // Zones: GND on the top with a hole, VCC on the bottom (and the inner layers).
  kv_board::BoardZone z1;
  z1.id = "gnd";
  z1.layers = {kv_board::F_CU};
  Path hole{{-6 * MM, -2 * MM}, {}};  // clockwise
  hole.line_to({-6 * MM, 2 * MM}).line_to({-2 * MM, 2 * MM}).line_to({-2 * MM, -2 * MM}).close();
  z1.shape = shape_of({rect_path(-18 * MM, -13 * MM, 0, 13 * MM), hole});
  z1.net = 0;
  z1.clearance = 200'000;
  z1.min_width = 250'000;
  z1.thermal_gap = 300'000;
  z1.spoke_width = 350'000;
  z1.priority = 2;
  z1.connect = kv_model::ZoneConnect::solid;
  b.zones.push_back(z1);
  kv_board::BoardZone z2;
  z2.id = "vcc";
  z2.name = "Power";
  z2.layers = layers == 1 ? std::vector<kv_board::CopperCode>{kv_board::F_CU} : b.copper_layers;
  if (layers == 4) z2.layers = {kv_board::IN1_CU, kv_board::B_CU};
  z2.shape = shape_of({rect_path(2 * MM, -13 * MM, 18 * MM, 8 * MM)});
  z2.net = 2;
  z2.clearance = 300'000;
  z2.min_width = 200'000;
  z2.thermal_gap = 500'000;
  z2.spoke_width = 500'000;
  z2.islands = kv_model::Islands::keep;
  z2.connect = kv_model::ZoneConnect::none;
  b.zones.push_back(z2);

  // The design's drawings: one of each kind.
  using kv_model::BoardLayer;
  auto graphic = [&](std::string id, BoardLayer layer, kv_model::ResolvedGraphicShape shape) {
    b.design_graphics.push_back({std::move(id), layer, std::move(shape)});
  };
  graphic("label", BoardLayer::BackSilkscreen,
          kv_model::ResolvedTextGraphic{"REV A", {-15, 12}, 1, std::nullopt, -90,
                                        kv_model::Align::right});
  graphic("rule", BoardLayer::FrontFab, kv_model::ResolvedLineGraphic{{-15, -14}, {-5, -14}, 0.1});
  graphic("box", BoardLayer::FrontSilkscreen,
          kv_model::ResolvedRectGraphic{{10, 12}, {4, 2}, 0.5, -270, 0.15, false});
  graphic("tilted", BoardLayer::FrontSilkscreen,
          kv_model::ResolvedRectGraphic{{-12, -10}, {3, 1}, 0.5, 30, 0.15, true});
  graphic("dot", BoardLayer::FrontCopper, kv_model::ResolvedCircleGraphic{{0, 0}, 2, 0.2, true});
  graphic("tab", BoardLayer::FrontFab,
          kv_model::ResolvedPolygonGraphic{
              {kv_model::ResolvedXy{16, -14}, kv_model::ResolvedArc{{17, -13}, 1, 270, 360},
               kv_model::ResolvedXy{18, -12}},
              0.05,
              false});

  kv_board::BoardKeepout k1;
  k1.id = "no-tracks";
  k1.shape = shape_of({rect_path(12 * MM, 9 * MM, 14 * MM, 11 * MM)});
  k1.layers = {kv_board::F_CU};
  k1.no_tracks = true;
  b.keepouts.push_back(k1);
  kv_board::BoardKeepout part_keepout = k1;
  part_keepout.id = "part-owned";
  part_keepout.source = {kv_board::KeepoutSource::Kind::Part, 0};
  b.keepouts.push_back(part_keepout);
  return b;
}

inline std::vector<kv_board::ZoneFill> export_fills() {
  using kv_board::testing::hand_fill;
  using kv_board::testing::rect_polygon;
  kv_geom::Polygon with_hole = rect_polygon(-17 * MM, -12 * MM, -500'000, 12 * MM);
  with_hole.holes.push_back(kv_geom::Contour{
      {{-7 * MM, -3 * MM}, {-7 * MM, 3 * MM}, {-1 * MM, 3 * MM}, {-1 * MM, -3 * MM}}});
  auto gnd = hand_fill(kv_board::F_CU, 0, {with_hole});
  gnd.zone = 0;
  auto vcc = hand_fill(kv_board::F_CU, 2, {rect_polygon(3 * MM, -12 * MM, 17 * MM, 7 * MM)});
  vcc.zone = 1;
  return kv_board::testing::fill_list(std::move(gnd), std::move(vcc));
}

inline KicadPad smd_pad(std::string number, double x, double y, double w, double h) {
  KicadPad pad;
  pad.number = std::move(number);
  pad.pad_type = KicadPadType::Smd;
  pad.shape = KicadPadShape::Rect;
  pad.position = {x, y, std::nullopt};
  pad.size = {w, h};
  pad.layers = {"F.Cu", "F.Mask", "F.Paste"};
  return pad;
}

inline KicadProperty silk_property(std::string name, std::string value, std::string layer,
                                   double y) {
  KicadProperty p = new_kicad_property(std::move(name), std::move(value));
  p.at = Sexpr::At{0, y, std::nullopt};
  p.layer = std::move(layer);
  p.effects = TextEffects{};
  return p;
}

// Two footprints: a resistor with a turned pad, and an IC with a chamfered
// pad, a drilled pad and a reference text that isn't a property.
inline ProjectLibrary export_project() {
  ProjectLibrary project;
  KicadFootprint r = KicadFootprint::make("R_0603");
  r.properties = {silk_property("Reference", "REF**", "F.SilkS", -1.5),
                  silk_property("Value", "R_0603", "F.Fab", 1.5)};
  r.pads = {smd_pad("1", -0.8, 0, 0.8, 0.9), smd_pad("2", 0.8, 0, 0.8, 0.9)};
  r.pads[1].position.angle = 270;
  r.items.push_back(KicadGraphic::make(KicadLine{{-1.5, -0.8}, {1.5, -0.8}}, "F.SilkS", 0.12));
  r.attr = KicadAttr{.smd = true};
  project.footprints.push_back(r);

  KicadFootprint u = KicadFootprint::make("SOIC-4");
  u.properties = {silk_property("Reference", "REF**", "F.Fab", -3),
                  silk_property("Value", "SOIC-4", "F.Fab", 3)};
  KicadPad p1 = smd_pad("1", -2.5, -0.635, 1.5, 0.6);
  p1.shape = KicadPadShape::Roundrect;
  p1.roundrect_rratio = 0.25;
  p1.chamfer_ratio = 0.2;
  p1.chamfer = {"top_left"};
  KicadPad p2 = smd_pad("2", -2.5, 0.635, 1.5, 0.6);
  KicadPad p3 = smd_pad("3", 2.5, 0.635, 1.5, 0.6);
  KicadPad p4 = smd_pad("4", 2.5, -0.635, 1.5, 0.6);
  KicadPad hole = smd_pad("5", 0, 0, 1.2, 1.2);
  hole.pad_type = KicadPadType::ThruHole;
  hole.shape = KicadPadShape::Circle;
  hole.drill = KicadDrill{std::pair{0.6, 0.6}, std::nullopt, false};
  hole.layers = {"*.Cu", "*.Mask"};
  u.pads = {p1, p2, p3, p4, hole};
  KicadText reference;
  reference.text = "${REFERENCE}";
  reference.layer = "F.SilkS";
  reference.kind = "user";
  reference.y = -2.5;
  u.items.push_back(reference);
  u.items.push_back(KicadGraphic::make(KicadLine{{-1, -2}, {1, -2}}, "F.SilkS", 0.12));
  project.footprints.push_back(u);

  ProjectPart r1;
  r1.reference = "R1";
  r1.value = "10k";
  r1.footprint = ProjectFootprintRef{"Project:R_0603", 0};
  r1.fields = {{"MPN", "RC0603"}, {"LCSC", "C25804"}};
  r1.pins = {{"1", {std::nullopt, "passive", false}}, {"2", {std::nullopt, "passive", false}}};
  project.parts["r1"] = r1;
  ProjectPart u1;
  u1.reference = "U1";
  u1.value = "LM321";
  u1.footprint = ProjectFootprintRef{"Project:SOIC-4", 1};
  u1.pins = {{"1", {"IN", "input", false}},
             {"2", {"GND", "power_in", false}},
             {"3", {"NC", "passive", true}},
             {"4", {"NC", "passive", true}}};
  project.parts["u1"] = u1;
  ProjectPart c1;
  c1.reference = "C1";
  c1.value = "100n";
  c1.footprint = ProjectFootprintRef{"Project:R_0603", 0};
  project.parts["c1"] = c1;
  return project;
}

inline std::map<PadNetKey, std::string> export_pad_nets() {
  return {{{"R1", "1"}, "SIG"},
          {{"R1", "2"}, "+3V3"},
          {{"U1", "1"}, "SIG"},
          {{"U1", "2"}, "GND"},
          {{"U1", "3"}, "unconnected-(U1-NC)"},
          {{"U1", "4"}, "unconnected-(U1-NC)"},
          {{"C1", "1"}, "+3V3"},
          {{"C1", "2"}, "GND"}};
}

}  // namespace kv_kicad::testing
