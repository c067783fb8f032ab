// A built board made by hand for the printed-layer tests: a square board area, the
// silkscreen rules, and pads, holes and drawings placed exactly where a test wants them.
//
//   PrintedBoard b(20'000'000);                      // 20 mm square, corner at the origin
//   std::size_t p = b.round_pad(b.placed_part(), {5'000'000, 5'000'000}, 1'000'000);
#pragma once

#include <gtest/gtest.h>

#include "kv-board/board.hpp"
#include "kv-board/pad.hpp"
#include "kv-geom/shapes.hpp"

namespace kv_board::testing {

class PrintedBoard {
 public:
  explicit PrintedBoard(Coord size) {
    auto square = PolygonSet::rect(kv_geom::CenteredRect::from_corners({0, 0}, {size, size}));
    EXPECT_TRUE(square.has_value());
    board.area = *square;
    board.outline.polygons = *square;
    board.copper_layers = {F_CU, B_CU};
    board.recommended.silk_clearance = 100'000;
    board.recommended.silk_width = 150'000;
    board.recommended.silk_text_height = 1'000'000;
    board.minimum = board.recommended;
  }

  std::size_t part(bool placed, std::string designator = "J1") {
    BoardPart p;
    p.id = "p" + std::to_string(board.parts.size());
    p.designator = std::move(designator);
    p.placed = placed;
    p.pads = {board.pads.size(), board.pads.size()};
    board.parts.push_back(std::move(p));
    return board.parts.size() - 1;
  }
  std::size_t placed_part() { return part(true); }

  // A pad of any shape, on both copper layers' side 0 mask and paste unless told.
  std::size_t pad(std::size_t part, BoardPadShape shape, Point at, std::string number = "1",
                  std::vector<std::uint8_t> mask = {0}, std::vector<std::uint8_t> paste = {0}) {
    BoardPad p;
    p.shape = std::move(shape);
    p.number = std::move(number);
    p.layers = {F_CU};
    p.mask = std::move(mask);
    p.paste = std::move(paste);
    p.part = part;
    p.position = at;
    p.index = board.pads.size() - board.parts[part].pads.begin;
    auto stroke = pad_stroke(p.shape, 0, at, "pad");
    EXPECT_TRUE(stroke.has_value());
    p.stroke = *stroke;
    board.pads.push_back(std::move(p));
    board.parts[part].pads.end = board.pads.size();
    return board.pads.size() - 1;
  }
  std::size_t round_pad(std::size_t part, Point at, Coord diameter, std::string number = "1") {
    return pad(part, BoardPadShape{BoardPadShape::Circle{diameter}}, at, std::move(number));
  }

  std::size_t hole(Point at, Coord diameter, std::optional<std::size_t> pad = std::nullopt) {
    BoardHole h;
    h.centre = at;
    h.diameter = diameter;
    h.plated = pad.has_value();
    h.kind = pad ? 1 : 0;
    h.owner = pad ? HoleOwner{HoleOwner::Kind::Pad, *pad} : HoleOwner{HoleOwner::Kind::Via, 0};
    board.holes.push_back(h);
    return board.holes.size() - 1;
  }

  std::size_t drawing(decltype(BoardGraphic::shape) shape, Coord width, BoardLayer layer,
                      std::optional<std::size_t> part = std::nullopt) {
    BoardGraphic g;
    g.owner = part ? ArtOwner{ArtOwner::Kind::Part, *part} : ArtOwner{};
    g.shape = std::move(shape);
    g.width = width;
    g.layer = layer;
    board.drawings.push_back(std::move(g));
    return board.drawings.size() - 1;
  }
  std::size_t silk_line(Point a, Point b, Coord width = 150'000, std::uint8_t side = 0) {
    return drawing(BoardGraphic::Line{a, b}, width, BoardLayer{1, side});
  }

  BuiltBoard board;
};

inline PolygonSet rect_set(Coord x0, Coord y0, Coord x1, Coord y1) {
  return *PolygonSet::rect(kv_geom::CenteredRect::from_corners({x0, y0}, {x1, y1}));
}

}  // namespace kv_board::testing
