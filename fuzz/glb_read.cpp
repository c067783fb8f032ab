// Any bytes as a GLB that KiCad's command-line tool converted: never a crash; a failure is
// one of the reader's texts; a reading's triangles index their own positions, stay within
// the triangle budget and carry one normal per position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kv-3d/convert.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto meshes = kv_3d::read_model_glb_bytes(bytes);
  if (!meshes) {
    const std::string& e = meshes.error();
    const bool known = e.starts_with("the GLB doesn't read (") || e == "the GLB is over 64 MB" ||
                       e == "the GLB has no scene" || e == "the GLB's nodes nest too deep" ||
                       e == "the model has too many triangles" || e == "the GLB's indices run past its vertices" ||
                       e == "the GLB has no footprint";
    if (!known) std::abort();
    return 0;
  }
  std::size_t triangles = 0;
  for (const auto& m : *meshes) {
    if (m.mesh.normals.size() != m.mesh.positions.size()) std::abort();
    if (m.transparency < 0 || m.transparency > 1) std::abort();
    for (const auto& t : m.mesh.triangles)
      for (const auto i : t)
        if (i >= m.mesh.positions.size()) std::abort();
    triangles += m.mesh.triangles.size();
  }
  if (triangles > kv_3d::MODEL_GLB_TRIANGLES) std::abort();
  return 0;
}
