// Gathering meshes into the one mesh the 3D view draws: positions and normals
// mapped through a placement in 64-bit floats and rounded back to 32-bit.
//
//   kv_render::place_positions(mesh.positions, kv_render::Placement{}, out.positions);
#pragma once

#include <array>
#include <span>
#include <vector>

namespace kv_render {

// p -> M p + t, M stored row by row; directions take M only.
struct Placement {
  std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<double, 3> t{0, 0, 0};
};

// Appends one mapped triple per triple given (x, y, z each), room reserved first.
void place_positions(std::span<const float> positions, const Placement& placement,
                     std::vector<float>& out);
// The same for normals, mapped as directions and not normalised again.
void place_normals(std::span<const float> normals, const Placement& placement,
                   std::vector<float>& out);

}  // namespace kv_render
