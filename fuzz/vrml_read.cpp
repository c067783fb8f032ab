// Any text as a VRML 2.0 model with a small triangle budget: never a crash; a failure is
// one sentence; every triangle indexes its own mesh's positions, every mesh has one normal
// per position, and the budget holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kv-3d/wrl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t BUDGET = 2'000;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto meshes = kv_3d::read_vrml(text, BUDGET);
  if (!meshes) {
    const std::string& e = meshes.error();
    if (e.empty() || e.find('\n') != std::string::npos || e.back() != '.') std::abort();
    return 0;
  }
  std::size_t triangles = 0;
  for (const auto& m : *meshes) {
    if (m.mesh.normals.size() != m.mesh.positions.size() || m.mesh.triangles.empty()) std::abort();
    for (const auto& t : m.mesh.triangles)
      for (const auto i : t)
        if (i >= m.mesh.positions.size()) std::abort();
    triangles += m.mesh.triangles.size();
  }
  if (triangles > BUDGET) std::abort();
  return 0;
}
