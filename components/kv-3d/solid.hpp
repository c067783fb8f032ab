// The board's own solid: substrate, exposed outer copper, masks, silkscreens and the walls
// of plated holes, each layer one mesh with its material.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "kv-3d/records.hpp"
#include "kv-board/board.hpp"

namespace kv_3d {

struct LayerThicknesses {
  double copper_top = 0;
  double copper_bottom = 0;
  double mask_top = 0;
  double mask_bottom = 0;
  double half_thickness = 0;
};

struct BoardSolidLayer {
  TriangleMesh mesh;
  MaterialKey material;
};

// A zone fill piece: its copper and the copper layer it lies on.
struct FillPiece {
  kv_geom::PolygonSet copper;
  kv_board::CopperCode layer = 0;
};

LayerThicknesses layer_thicknesses(const kv_board::BuiltBoard& board);

// Core; top copper, mask, silk; bottom copper, mask, silk; hole plating.
std::expected<std::vector<BoardSolidLayer>, std::string> build_board_solid(
    const kv_board::BuiltBoard& board, const std::vector<FillPiece>* fills);

std::expected<TriangleMesh, std::string> plating_barrels(const kv_board::BuiltBoard& board,
                                                         const LayerThicknesses& t);

}  // namespace kv_3d
