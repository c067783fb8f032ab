#include <gtest/gtest.h>

#include <string>

#include "kv-specctra/dsn.hpp"
#include "kv-specctra/keepouts.hpp"
#include "kv-specctra/names.hpp"

namespace kv_specctra {
namespace {

using kv_geom::Point;

kv_geom::Polygon square(kv_geom::Coord x, kv_geom::Coord y, kv_geom::Coord s) {
  kv_geom::Polygon p;
  p.outer.points = {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
  return p;
}

// Four layers: keep-outs of each kind, a part keep-out of an unplaced part, holes (plated
// with copper on F.Cu only, a zero-length slot, a slot), a copper mark and inner planes.
kv_board::BuiltBoard keepout_board() {
  kv_board::BuiltBoard board;
  board.copper_layers = {0, 1, 2, 3};
  kv_geom::Polygon outline = square(0, 0, 50'000'000);
  outline.holes.push_back({{{1'000'000, 1'000'000}, {2'000'000, 1'000'000}}});  // too short
  outline.holes.push_back(square(5'000'000, 5'000'000, 1'000'000).outer);
  board.outline.polygons.polygons = {outline};
  board.nets = {{"GND", 0}, {"VCC", 0}};
  kv_board::BoardPart placed, unplaced;
  placed.id = "p";
  placed.placed = true;
  unplaced.id = "u";
  board.parts = {placed, unplaced};
  auto keepout = [&](std::string id, bool tracks, bool vias, std::vector<kv_board::CopperCode> l,
                     kv_board::KeepoutSource::Kind owner, std::size_t index) {
    kv_board::BoardKeepout k;
    k.id = std::move(id);
    k.no_tracks = tracks;
    k.no_vias = vias;
    k.layers = std::move(l);
    k.source = {owner, index};
    k.shape.polygons.polygons = {square(0, 0, 1'000'000)};
    board.keepouts.push_back(k);
  };
  using K = kv_board::KeepoutSource::Kind;
  keepout("all", true, true, {0, 1, 2, 3}, K::Design, 0);
  keepout("wires", true, false, {0, 3}, K::Design, 0);
  keepout("vias", false, true, {1}, K::Design, 0);
  keepout("none", false, false, {0}, K::Design, 0);
  keepout("parked", true, true, {0}, K::Part, 1);
  auto pad = [&](kv_board::BoardHole hole, std::vector<kv_board::CopperCode> layers,
                 std::size_t part, std::string number) {
    kv_board::BoardPad p;
    p.hole = hole;
    p.layers = std::move(layers);
    p.part = part;
    p.number = std::move(number);
    p.index = board.pads.size();  // its place in the footprint's pad list
    board.pads.push_back(p);
  };
  kv_board::BoardHole plated;
  plated.plated = true;
  plated.diameter = 1'000'000;
  plated.centre = {10'000'000, 10'000'000};
  pad(plated, {0}, 0, "1");
  pad(plated, {0, 1, 2, 3}, 0, "2");
  kv_board::BoardHole dot;
  dot.shape = kv_board::BoardHole::Shape::Slot;
  dot.start = dot.end = {20'000'000, 0};
  dot.diameter = 600'000;
  pad(dot, {}, 0, "");
  kv_board::BoardHole slot = dot;
  slot.end = {21'000'000, 0};
  pad(slot, {}, 0, "");
  pad(plated, {0}, 1, "9");  // an unplaced part's hole
  board.parts[0].pads = {0, 4};
  board.parts[1].pads = {4, 5};

  kv_board::BoardGraphic silk;
  silk.layer.kind = 1;
  kv_board::BoardGraphic copper;
  copper.layer.kind = 0;
  copper.layer.index = 3;
  board.drawings = {silk, copper};
  kv_board::CopperItem mark;
  mark.source = {kv_board::CopperSource::Kind::Drawing, 1, 0};
  mark.layer = 3;
  mark.stroke = kv_board::Stroke::segment({0, 0}, {1'000'000, 0}, 200'000);
  board.copper.push_back(mark);

  kv_board::BoardZone zone;
  zone.net = 0;
  zone.layers = {0, 1, 2};
  zone.clearance = 300'000;
  zone.shape.polygons.polygons = {square(0, 0, 2'000'000), square(10'000'000, 0, 2'000'000)};
  board.zones.push_back(zone);
  zone.net = 1;
  zone.layers = {2};
  zone.clearance = 150'000;
  zone.shape.polygons.polygons = {square(0, 0, 3'000'000)};
  board.zones.push_back(zone);
  return board;
}

TEST(SpecctraKeepouts, GroupsInOrder) {
  const auto board = keepout_board();
  DsnOptions options;
  const auto planes = plane_layers(board, options);
  SexprWriter w;
  KeepoutCounts counts;
  ASSERT_TRUE(write_keepouts_and_planes(w, board, net_names(board), planes, counts));
  const std::string text = w.finish();
  std::vector<std::string> heads;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t nl = text.find('\n', at);
    const std::string line = text.substr(at, nl - at);
    heads.push_back(line.substr(0, line.find(" (", line.find(' ') + 1)));
    at = nl + 1;
  }
  EXPECT_EQ(heads, (std::vector<std::string>{
                       "(keepout \"outline-hole-0-1\"",
                       "(keepout \"keepout-all\"",
                       "(wire_keepout \"keepout-wires\"",
                       "(wire_keepout \"keepout-wires\"",
                       "(via_keepout \"keepout-vias\"",
                       "(keepout \"hole-p#1\"",
                       "(keepout \"hole-p#1\"",
                       "(keepout \"hole-p#1\"",
                       "(keepout \"hole-p@2\"",
                       "(keepout \"hole-p@3\"",
                       "(keepout \"copper-mark-1\"",
                       "(plane GND",
                       "(plane GND",
                       "(plane GND",
                       "(plane GND",
                       "(plane VCC",
                   }))
      << text;
  EXPECT_EQ(counts.keepouts, 11u);
  EXPECT_EQ(counts.planes, 5u);
  EXPECT_NE(text.find("(keepout \"outline-hole-0-1\" (polygon signal 0 5000 6000 6000 6000 6000 "
                      "5000 5000 5000 5000 6000) (clearance_class kv.edge))"),
            std::string::npos);
  EXPECT_NE(text.find("(keepout \"keepout-all\" (polygon signal "), std::string::npos);
  EXPECT_NE(text.find("(wire_keepout \"keepout-wires\" (polygon F.Cu "), std::string::npos);
  EXPECT_NE(text.find("(wire_keepout \"keepout-wires\" (polygon B.Cu "), std::string::npos);
  // A plated hole with copper on F.Cu only keeps the three other layers clear.
  EXPECT_NE(text.find("(keepout \"hole-p#1\" (circle In1.Cu 1000 10000 10000) "
                      "(clearance_class kv.hole))"),
            std::string::npos);
  EXPECT_NE(text.find("(keepout \"hole-p@2\" (circle signal 600 20000 0) (clearance_class kv.hole))"),
            std::string::npos);
  EXPECT_NE(text.find("(keepout \"hole-p@3\" (polygon signal 0 "), std::string::npos);
  EXPECT_NE(text.find("(keepout \"copper-mark-1\" (polygon B.Cu 0 "), std::string::npos);
  EXPECT_NE(text.find("(plane GND (polygon In1.Cu 0 0 0 2000 0 2000 2000 0 2000 0 0) "
                      "(clearance_class kv.zone2))"),
            std::string::npos);
  EXPECT_NE(text.find("(plane VCC (polygon In2.Cu 0 0 0 3000 0 3000 3000 0 3000 0 0) "
                      "(clearance_class kv.zone1))"),
            std::string::npos);
  EXPECT_EQ(text.find("F.Cu 0 0 0 2000"), std::string::npos);  // outer zones are no planes
}

TEST(SpecctraKeepouts, SlotStrokeFailureEndsTheRun) {
  auto board = keepout_board();
  board.pads[3].hole->diameter = 0;
  SexprWriter w;
  KeepoutCounts counts;
  const auto r = write_keepouts_and_planes(w, board, net_names(board), {}, counts);
  ASSERT_FALSE(r);
  EXPECT_TRUE(specctra_error_text(r.error()).starts_with("The board's geometry can't be written: "))
      << specctra_error_text(r.error());
}

}  // namespace
}  // namespace kv_specctra
