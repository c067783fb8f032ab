// The design-rule benchmark's generated board: a 150 x 150 mm board near the document
// limits (1,000 parts, 2,000 extra nets, rows of 2.5 mm track segments on every layer, vias
// between the rows, 200 keep-outs). The route step and session world benchmarks cut it
// down to fewer layers, rows and vias.
#pragma once

#include <cstdio>
#include <string>

#include "kv-board/copper.hpp"
#include "kv-board/tests/drc_boards.hpp"
#include "kv-board/tests/fill_boards.hpp"

namespace drc_bench_board {

using namespace kv_board;

inline constexpr Coord MM = 1'000'000;

inline BuiltBoard drc_limit_board(int layers = 4, int rows = 100, int vias = 10'000) {
  fill_testing::GeneratedBoard g;
  g.width_mm = 150;
  g.height_mm = 150;
  g.layers = layers;
  g.parts = 1'000;
  BuiltBoard b = fill_testing::generated_board(17, g);
  drc_testing::own_holes(b);
  // One part per generated pair of pads, as a board of 1,000 parts has them.
  const std::size_t pad_count = b.pads.size();
  for (std::size_t p = 0; p < pad_count; p += 2) {
    BoardPart part;
    part.id = "U" + std::to_string(p / 2 + 1);
    part.designator = part.id;
    part.placed = true;
    part.pads = {p, std::min(p + 2, pad_count)};
    for (std::size_t q = p; q < part.pads.end; ++q) b.pads[q].part = b.parts.size();
    b.parts.push_back(std::move(part));
  }
  // Names after "VCC" keep the net list sorted. Vias sit between the rows of tracks.
  const std::size_t first = b.nets.size();
  for (int i = 0; i < 2'000; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "Z%04d", i);
    b.nets.push_back({name, 0});
  }
  // 50 pieces per row 2.5 mm long on a 3 mm pitch: 100 rows give 5,000 segments a layer.
  std::size_t serial = 0;
  for (CopperCode layer : b.copper_layers) {
    for (int row = 0; row < rows; ++row) {
      for (int k = 0; k < 50; ++k, ++serial) {
        BoardTrack t;
        t.id = "bt" + std::to_string(serial);
        t.net = first + serial % 2'000;
        t.layer = layer;
        t.width = 150'000;
        const Point a{k * 3 * MM + 250'000, row * 1'500'000 + 700'000 + layer * 150'000};
        t.pieces.push_back({TrackPiece::Line{a, {a.x + 2'500'000, a.y}}});
        b.tracks.push_back(std::move(t));
      }
    }
  }
  for (int i = 0; i < vias; ++i) {
    BoardVia v;
    v.id = "bv" + std::to_string(i);
    v.layers = b.copper_layers;
    v.net = first + static_cast<std::size_t>(i) % 2'000;
    v.position = {(i % 100) * 1'500'000 + 1'400'000, (i / 100) * 1'500'000 + 175'000};
    v.diameter = 450'000;
    v.drill = 200'000;
    b.vias.push_back(v);
    BoardHole h;
    h.centre = v.position;
    h.diameter = v.drill;
    h.plated = true;
    h.owner = {HoleOwner::Kind::Via, b.vias.size() - 1};
    h.net = v.net;
    b.holes.push_back(h);
  }
  for (int i = 0; i < 200; ++i) {
    BoardKeepout k;
    k.id = "bk" + std::to_string(i);
    const Coord x = (i % 20) * 7 * MM + 2 * MM, y = (i / 20) * 14 * MM + 5 * MM;
    k.shape.polygons = fill_testing::rect_set(x, y, x + MM, y + MM);
    k.layers = {b.copper_layers[static_cast<std::size_t>(i) % b.copper_layers.size()]};
    k.no_vias = k.no_tracks = true;
    b.keepouts.push_back(std::move(k));
  }
  index_copper(b);
  return b;
}

}  // namespace drc_bench_board
