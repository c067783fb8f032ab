// Boards and fills made by hand for the connectivity and obstacle tests: pads, tracks and
// vias placed in nanometres on one placed part, indexed as the build indexes them.
//
//   HandBoard h;                          // F.Cu and B.Cu, nets N0..N2
//   h.pad({0, 0}, MM, 0);                 // a round pad of net 0
//   h.line(0, 200'000, {{0, 0}, {5 * MM, 0}});
//   const BuiltBoard& board = h.done();
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/copper.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-geom/spatial.hpp"

namespace kv_board::testing {

inline constexpr Coord MM = 1'000'000;

inline Polygon rect_polygon(Coord x0, Coord y0, Coord x1, Coord y1) {
  Polygon p;
  p.outer.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return p;
}

inline FillPiece fill_piece(Polygon polygon) {
  auto index = kv_geom::PolygonIndex::build(PolygonSet::from_polygon(std::move(polygon)));
  EXPECT_TRUE(index.has_value());
  return FillPiece(std::move(*index));
}

inline ZoneFill hand_fill(CopperCode layer, std::size_t net, std::vector<Polygon> pieces) {
  ZoneFill fill;
  fill.layer = layer;
  fill.net = net;
  for (auto& p : pieces) fill.pieces.push_back(fill_piece(std::move(p)));
  return fill;
}

// Fills cannot be copied (their indexes are built once), so lists are moved together.
template <class... F>
std::vector<ZoneFill> fill_list(F... fills) {
  std::vector<ZoneFill> out;
  (out.push_back(std::move(fills)), ...);
  return out;
}

inline TrackPiece line_piece(Point a, Point b) {
  return {TrackPiece::Line{a, b}};
}

struct HandBoard {
  BuiltBoard board;

  explicit HandBoard(std::vector<CopperCode> layers = {F_CU, B_CU}, std::size_t nets = 3) {
    board.copper_layers = std::move(layers);
    board.classes.push_back(BoardNetClass{});
    board.classes[0].name = "default";
    for (std::size_t n = 0; n < nets; ++n) board.nets.push_back({"N" + std::to_string(n), 0});
    BoardPart part;
    part.placed = true;
    board.parts.push_back(part);
    board.area = PolygonSet::from_polygon(rect_polygon(-50 * MM, -50 * MM, 50 * MM, 50 * MM));
  }

  std::size_t pad_stroke(Stroke stroke, Point at, std::optional<std::size_t> net,
                         std::vector<CopperCode> layers = {F_CU}) {
    BoardPad pad;
    pad.net = net;
    pad.position = at;
    pad.stroke = std::move(stroke);
    pad.layers = std::move(layers);
    board.pads.push_back(pad);
    return board.pads.size() - 1;
  }
  std::size_t pad(Point at, Coord diameter, std::optional<std::size_t> net,
                  std::vector<CopperCode> layers = {F_CU}) {
    return pad_stroke(Stroke::dot(at, diameter), at, net, std::move(layers));
  }
  std::size_t track(std::size_t net, Coord width, std::vector<TrackPiece> pieces,
                    CopperCode layer = F_CU) {
    BoardTrack t;
    t.id = "t" + std::to_string(board.tracks.size());
    t.net = net;
    t.width = width;
    t.pieces = std::move(pieces);
    t.layer = layer;
    board.tracks.push_back(t);
    return board.tracks.size() - 1;
  }
  // Straight pieces through the points.
  std::size_t line(std::size_t net, Coord width, std::vector<Point> points,
                   CopperCode layer = F_CU) {
    std::vector<TrackPiece> pieces;
    for (std::size_t i = 1; i < points.size(); ++i)
      pieces.push_back(line_piece(points[i - 1], points[i]));
    return track(net, width, std::move(pieces), layer);
  }
  std::size_t via(Point at, Coord diameter, std::size_t net,
                  std::optional<std::vector<CopperCode>> layers = std::nullopt) {
    BoardVia v;
    v.id = "v" + std::to_string(board.vias.size());
    v.position = at;
    v.diameter = diameter;
    v.net = net;
    v.layers = layers ? *layers : board.copper_layers;
    board.vias.push_back(v);
    return board.vias.size() - 1;
  }
  const BuiltBoard& done() {
    index_copper(board);
    return board;
  }
};

}  // namespace kv_board::testing
