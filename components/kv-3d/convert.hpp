// Reading the GLB that KiCad's command-line tool makes of a one-footprint board: only the
// footprint's node "M1" and what lies below it, in millimetres with +Z up, one coloured
// piece per material.
//
//   auto meshes = read_model_glb(cache / (entry + ".glb"));
//   if (!meshes) write_marker(entry, meshes.error());
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-3d/records.hpp"

namespace kv_3d {

// One coloured piece of a part's 3D model, one per material.
struct ModelMesh {
  TriangleMesh mesh;
  std::optional<std::string> name;
  double transparency = 0;
  Rgb colour{};
  bool operator==(const ModelMesh&) const = default;
};

constexpr std::uint64_t MODEL_GLB_MAX_BYTES = 67'108'864;
constexpr std::size_t MODEL_GLB_TRIANGLES = 100'000;
constexpr int MODEL_GLB_DEPTH = 64;

// The file's bytes through read_model_glb_bytes, after its size is checked.
std::expected<std::vector<ModelMesh>, std::string> read_model_glb(const std::filesystem::path& path);
// The meshes of a GLB (or glTF JSON text) held in memory.
std::expected<std::vector<ModelMesh>, std::string> read_model_glb_bytes(std::string_view bytes);

// An sRGB byte of a linear colour component (clamped to 0..1).
std::uint8_t linear_to_srgb_byte(double c);

}  // namespace kv_3d
