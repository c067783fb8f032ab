// Binary glTF 2.0 of a board model: metres with +Y up, one node for the board and one per
// placed part with geometry, parts sharing a body sharing its mesh, equal materials once.
//
//   auto bytes = write_glb(model);
//   if (!bytes) show("Korvane couldn't write the file: " + bytes.error());
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "kv-3d/records.hpp"
#include "kv-json/value.hpp"

namespace kv_3d {

// Little-endian bytes: 12 per vertex, 4 per index, or the low 16 bits of each index.
std::string pack_vertices_le(const std::vector<std::array<float, 3>>& vertices);
std::string pack_indices_u32_le(const std::vector<std::uint32_t>& indices);
std::string pack_indices_u16_le(const std::vector<std::uint32_t>& indices);

using PrimitiveStep = std::function<std::expected<kv_json::Value, std::string>(const BoardLayerMesh&)>;

// The step's results for the meshes that have indices, in order; the first error ends it.
std::expected<std::vector<kv_json::Value>, std::string> mesh_primitives(
    const std::vector<BoardLayerMesh>& meshes, const PrimitiveStep& step);

struct GlbMaterial {
  std::string key;  // material name followed by the colour text
  kv_json::Value object;
};
GlbMaterial glb_material(const MaterialKey& key, const BoardModel& model);

// "#" and the three components as two lower-case hexadecimal digits each.
std::string color_text(Rgb color);

// The node matrix of a placed part, column-major, in the file's frame.
std::array<double, 16> glb_node_matrix(const PartModel& part);

std::expected<std::string, std::string> write_glb(const BoardModel& model);

}  // namespace kv_3d
