#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "kv-specctra/design.hpp"
#include "kv-specctra/routes.hpp"
#include "kv-specctra/sexpr.hpp"

namespace kv_specctra {
namespace {

using kv_board::BoardPadShape;
using kv_geom::Point;

kv_geom::Polygon rect_polygon(kv_geom::Coord x0, kv_geom::Coord y0, kv_geom::Coord x1,
                              kv_geom::Coord y1) {
  kv_geom::Polygon p;
  p.outer.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return p;
}

// A two-layer board: R1 (two SMD pads, one rotated), J1 (a plated through-hole pad and an
// unplated hole), an unplaced U1, an outline with a hole, a keep-out, a cut-out, a
// hand-drawn track, a locked and an automatic track, and a hand-placed via.
kv_board::BuiltBoard sample_board() {
  kv_board::BuiltBoard board;
  board.copper_layers = {0, 3};
  kv_geom::Polygon outline = rect_polygon(-20'000'000, -10'000'000, 20'000'000, 10'000'000);
  outline.holes.push_back(rect_polygon(-1'000'000, -1'000'000, 1'000'000, 1'000'000).outer);
  board.outline.polygons.polygons = {outline};
  board.recommended.clearance = 200'000;
  board.recommended.track_width = 200'000;
  board.recommended.edge_clearance = 250'000;
  board.recommended.hole_clearance = 250'000;
  board.recommended.hole_to_hole = 250'000;
  board.recommended.via_to_via = 250'000;
  kv_board::BoardNetClass def;
  def.name = "Default";
  def.width = 250'000;
  def.via_diameter = 600'000;
  def.via_drill = 300'000;
  board.classes = {def};
  board.nets = {{"+5V", 0}, {"GND", 0}, {"net \"x\"", 0}};

  auto add_part = [&](std::string id, std::string des, std::string footprint, Point at,
                      bool placed) {
    kv_board::BoardPart part;
    part.id = std::move(id);
    part.designator = std::move(des);
    part.footprint = std::move(footprint);
    part.position = at;
    part.placed = placed;
    part.pads.begin = board.pads.size();
    part.pads.end = board.pads.size();
    board.parts.push_back(part);
  };
  auto add_pad = [&](std::string number, decltype(BoardPadShape::shape) shape,
                     std::vector<kv_board::CopperCode> layers, Point at, double rotation,
                     std::optional<std::size_t> net) {
    kv_board::BoardPad pad;
    pad.number = std::move(number);
    pad.shape.shape = std::move(shape);
    pad.layers = std::move(layers);
    pad.position = at;
    pad.rotation = rotation;
    pad.net = net;
    pad.part = board.parts.size() - 1;
    board.pads.push_back(pad);
    board.parts.back().pads.end = board.pads.size();
  };
  add_part("r1", "R1", "R_0603", {10'000'000, -5'000'000}, true);
  add_pad("1", BoardPadShape::Rect{1'000'000, 500'000}, {0}, {9'200'000, -5'000'000}, 0, 0);
  add_pad("2", BoardPadShape::Rect{1'000'000, 500'000}, {0}, {10'800'000, -5'000'000}, 90, 1);
  board.parts.back().courtyard = {{8'500'000, -5'500'000}, {11'500'000, -5'500'000},
                                  {11'500'000, -4'500'000}, {8'500'000, -4'500'000}};
  add_part("j1", "J1", "Conn 1x1", {0, 5'000'000}, true);
  add_pad("1", BoardPadShape::Circle{1'700'000}, {0, 3}, {0, 5'000'000}, 0, 2);
  board.pads.back().hole = kv_board::BoardHole{};
  board.pads.back().hole->diameter = 1'000'000;
  board.pads.back().hole->plated = true;
  board.pads.back().hole->centre = {0, 5'000'000};
  add_pad("", BoardPadShape::Circle{0}, {}, {3'000'000, 5'000'000}, 0, std::nullopt);
  board.pads.back().hole = kv_board::BoardHole{};
  board.pads.back().hole->diameter = 3'200'000;
  board.pads.back().hole->centre = {3'000'000, 5'000'000};
  add_part("u1", "U1", "SOIC-8", {0, 0}, false);
  add_pad("1", BoardPadShape::Circle{500'000}, {0}, {0, 0}, 0, 1);

  kv_board::BoardKeepout keepout;
  keepout.id = "k\"1";
  keepout.layers = {0};
  keepout.no_tracks = true;
  keepout.shape.polygons.polygons = {rect_polygon(-15'000'000, -5'000'000, -12'000'000, -2'000'000)};
  board.keepouts.push_back(keepout);
  kv_board::BoardCutout cutout;
  cutout.id = "slot";
  cutout.shape.polygons.polygons = {rect_polygon(15'000'000, 0, 16'000'000, 4'000'000)};
  board.cutouts.push_back(cutout);

  auto add_track = [&](std::size_t net, bool auto_routed, bool locked, Point a, Point b) {
    kv_board::BoardTrack t;
    t.net = net;
    t.width = 250'000;
    t.auto_routed = auto_routed;
    t.locked = locked;
    t.pieces.push_back({kv_board::TrackPiece::Line{a, b}});
    board.tracks.push_back(t);
  };
  add_track(2, false, false, {0, 5'000'000}, {9'200'000, 5'000'000});
  add_track(2, true, true, {9'200'000, 5'000'000}, {9'200'000, -5'000'000});
  add_track(1, true, false, {10'800'000, -5'000'000}, {10'800'000, 0});
  kv_board::BoardVia via;
  via.net = 1;
  via.position = {10'800'000, 0};
  via.diameter = 800'000;
  via.drill = 400'000;
  board.vias.push_back(via);
  return board;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SpecctraDesign, GoldenTwoLayerBoard) {
  const auto out = write_specctra_design(sample_board(), {});
  ASSERT_TRUE(out) << specctra_error_text(out.error());
  const std::string path = std::string(KV_TEST_DATA_DIR) + "/two_layer.dsn";
  if (std::getenv("KV_WRITE_GOLDEN")) std::ofstream(path, std::ios::binary) << out->text;
  EXPECT_EQ(out->text, read_text(path));
  EXPECT_EQ(out->unplaced_parts, (std::vector<std::string>{"u1"}));
  EXPECT_EQ(out->components, 2u);
  EXPECT_EQ(out->pins, 3u);
  EXPECT_EQ(out->nets, 3u);
  EXPECT_EQ(out->classes, 1u);
  EXPECT_EQ(out->images, 2u);
  EXPECT_EQ(out->padstacks, 5u);  // two rects, the round pad, the class via, the board via
  EXPECT_EQ(out->keepouts, 4u);   // outline hole, cut-out, keep-out, unplated hole
  EXPECT_EQ(out->wires, 2u);
  EXPECT_EQ(out->vias, 1u);
}

// The file's structure through our own reader: each element where the format puts it,
// and every cross-reference resolved.
TEST(SpecctraDesign, StructureAndCrossReferences) {
  for (const bool all : {false, true}) {
    DsnOptions options;
    options.include_auto_routes = all;
    const auto out = write_specctra_design(sample_board(), options);
    ASSERT_TRUE(out);
    auto tree = parse_specctra_sexpr(out->text);
    ASSERT_TRUE(tree) << tree.error();
    const SpecctraNode root = tree->root();
    ASSERT_TRUE(root.has_keyword("pcb"));
    const char* sections[] = {"parser", "resolution", "unit", "structure", "placement",
                              "library", "network", "wiring"};
    ASSERT_EQ(root.size(), 2 + std::size(sections));
    for (std::size_t i = 0; i < std::size(sections); ++i) {
      EXPECT_TRUE(root.item(i + 2).has_keyword(sections[i])) << sections[i];
    }
    std::set<std::string> layers, padstacks;
    const SpecctraNode structure = *root.find("structure");
    for (std::size_t i = 1; i < structure.size(); ++i) {
      const SpecctraNode item = structure.item(i);
      if (item.has_keyword("layer")) layers.insert(std::string(item.item(1).text()));
    }
    std::map<std::string, std::set<std::string>> image_pins;
    const SpecctraNode library = *root.find("library");
    for (std::size_t i = 1; i < library.size(); ++i) {
      const SpecctraNode item = library.item(i);
      if (item.has_keyword("padstack")) {
        padstacks.insert(std::string(item.item(1).text()));
        for (std::size_t k = 2; k < item.size(); ++k) {
          if (!item.item(k).has_keyword("shape")) continue;
          const SpecctraNode shape = item.item(k).item(1);
          EXPECT_TRUE(layers.contains(std::string(shape.item(1).text())) ||
                      shape.item(1).text() == "signal");
        }
      }
    }
    for (std::size_t i = 1; i < library.size(); ++i) {
      const SpecctraNode item = library.item(i);
      if (!item.has_keyword("image")) continue;
      auto& pins = image_pins[std::string(item.item(1).text())];
      for (std::size_t k = 2; k < item.size(); ++k) {
        const SpecctraNode pin = item.item(k);
        if (!pin.has_keyword("pin")) continue;
        ASSERT_EQ(pin.size(), 5u);
        EXPECT_TRUE(padstacks.contains(std::string(pin.item(1).text())));
        EXPECT_TRUE(pins.insert(std::string(pin.item(2).text())).second);
        EXPECT_TRUE(pin.item(3).number() && pin.item(4).number());
      }
    }
    std::map<std::string, std::string> component_image;
    const SpecctraNode placement = *root.find("placement");
    for (std::size_t i = 1; i < placement.size(); ++i) {
      const SpecctraNode component = placement.item(i);
      ASSERT_TRUE(component.has_keyword("component"));
      ASSERT_TRUE(image_pins.contains(std::string(component.item(1).text())));
      for (std::size_t k = 2; k < component.size(); ++k) {
        const SpecctraNode place = component.item(k);
        ASSERT_EQ(place.size(), 6u);
        EXPECT_EQ(place.item(4).text(), "front");
        component_image[std::string(place.item(1).text())] = component.item(1).text();
      }
    }
    EXPECT_EQ(component_image.size(), out->components);
    const SpecctraNode network = *root.find("network");
    std::map<std::string, int> net_classes;
    std::size_t pins = 0;
    for (std::size_t i = 1; i < network.size(); ++i) {
      const SpecctraNode item = network.item(i);
      if (item.has_keyword("net")) {
        net_classes[std::string(item.item(1).text())];
        const SpecctraNode list = *item.find("pins");
        for (std::size_t k = 1; k < list.size(); ++k) {
          const std::string ref(list.item(k).text());
          const auto dash = ref.find('-');
          ASSERT_NE(dash, std::string::npos);
          const auto image = component_image.find(ref.substr(0, dash));
          ASSERT_NE(image, component_image.end()) << ref;
          EXPECT_TRUE(image_pins[image->second].contains(ref.substr(dash + 1))) << ref;
          ++pins;
        }
      } else if (item.has_keyword("class")) {
        for (std::size_t k = 2; k < item.size(); ++k) {
          const SpecctraNode n = item.item(k);
          if (n.is_atom()) ++net_classes[std::string(n.text())];
          if (n.has_keyword("circuit")) {
            EXPECT_TRUE(padstacks.contains(std::string(n.find("use_via")->item(1).text())));
          }
        }
      }
    }
    EXPECT_EQ(pins, out->pins);
    EXPECT_EQ(net_classes.size(), out->nets);
    for (const auto& [net, classes] : net_classes) EXPECT_EQ(classes, 1) << net;
    // The wiring reads back as a routed design with the written counts.
    auto routes = read_specctra_session(out->text);
    ASSERT_TRUE(routes) << routes.error();
    EXPECT_EQ(routes->wires.size(), out->wires);
    EXPECT_EQ(routes->vias.size(), out->vias);
    EXPECT_EQ(out->wires, all ? 3u : 2u);
    for (const auto& v : routes->vias) EXPECT_TRUE(padstacks.contains(v.padstack));
  }
}

TEST(SpecctraDesign, FailuresReturnNothing) {
  DsnOptions options;
  options.clearance_margin = 0.2;
  kv_board::BuiltBoard empty;
  // The margin is checked before the outline.
  EXPECT_EQ(specctra_error_text(write_specctra_design(empty, options).error()),
            "The clearance margin must be 0 to 0.1 mm, not 0.2 mm.");
  EXPECT_EQ(specctra_error_text(write_specctra_design(empty, {}).error()),
            "The board has no outline: give it one before exporting it for an autorouter.");
  auto board = sample_board();
  board.pads[0].rotation = std::nan("");
  const auto failed = write_specctra_design(board, {});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(specctra_error_text(failed.error()).starts_with("The board's geometry can't be written: "));
}

}  // namespace
}  // namespace kv_specctra
