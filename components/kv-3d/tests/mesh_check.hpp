// Properties of meshes the tests share: closedness and enclosed volume.
#pragma once

#include <map>
#include <utility>

#include "kv-3d/mesh.hpp"

namespace kv_3d::testing {

// Every undirected edge used by exactly two triangles.
inline bool is_closed(const PlainMesh& m) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
  for (const auto& t : m.triangles)
    for (int k = 0; k < 3; ++k) {
      auto a = t[k], b = t[(k + 1) % 3];
      if (a > b) std::swap(a, b);
      ++uses[{a, b}];
    }
  for (const auto& [edge, n] : uses)
    if (n != 2) return false;
  return !uses.empty();
}

inline double signed_volume(const TriangleMesh& m) {
  double v = 0;
  for (const auto& t : m.triangles) {
    const auto& a = m.positions[t[0]];
    const auto& b = m.positions[t[1]];
    const auto& c = m.positions[t[2]];
    v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
         a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return v / 6;
}

inline PlainMesh welded(const TriangleMesh& m) { return weld_mesh(m, identity_rotation(), {0, 0, 0}); }

}  // namespace kv_3d::testing
