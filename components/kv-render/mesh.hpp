// Gathering meshes into the one mesh the 3D view draws: positions and normals
// mapped by the board model's placement rule in 64-bit floats and rounded back
// to 32-bit; and the board model's layers and part bodies as one `Mesh3d`.
//
//   kv_render::place_positions(mesh.positions, kv_render::Placement{}, out.positions);
//   kv_render::Mesh3d mesh = kv_render::board_model_mesh(model);
#pragma once

#include <span>
#include <vector>

#include "kv-3d/records.hpp"
#include "kv-render/view3d.hpp"

namespace kv_render {

// p -> M p + t, M row by row; directions take M only.
struct Placement {
  kv_3d::Matrix3 m{1, 0, 0, 0, 1, 0, 0, 0, 1};
  kv_3d::Vec3 t{0, 0, 0};
};

// Appends one mapped triple per triple given (x, y, z each), room reserved first.
void place_positions(std::span<const float> positions, const Placement& placement,
                     std::vector<float>& out);
// The same for normals, mapped as directions and not normalised again.
void place_normals(std::span<const float> normals, const Placement& placement,
                   std::vector<float>& out);

// The board's layers, then each part's body meshes under its placement, one
// colour a triangle by material and one group a part (path, designator,
// triangle range); zero normals where a mesh has none of its own.
Mesh3d board_model_mesh(const kv_3d::BoardModel& model);

}  // namespace kv_render
