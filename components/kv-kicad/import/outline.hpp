// The outline step of the board import, shared by its driver and its tests.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kv-kicad/import/board.hpp"

namespace kv_kicad {

// The closed outlines of Edge.Cuts (board and footprints), open chains closed
// with their note; with none, the rectangle 5 mm around the footprints, pads,
// segments and vias with its note; empty when there is nothing at all.
std::vector<OutlineShape> collect_outline_shapes(const KicadBoard& board,
                                                 std::vector<KicadNote>& notes);

struct BoardOutline {
  KicadPoint origin;
  kv_model::Outline outline;
  std::vector<kv_model::Cutout> cutouts;
};
// The largest shape as the board, the others inside it as cut-outs; fails
// past 1,000 mm a side or 2,000 outline edges.
std::expected<BoardOutline, std::string> make_board_outline(std::vector<OutlineShape> shapes,
                                                            std::vector<KicadNote>& notes);

}  // namespace kv_kicad
