#include "kv-render/mesh.hpp"

namespace kv_render {
namespace {

void place(std::span<const float> xyz, const Placement& p, bool offset, std::vector<float>& out) {
  const std::size_t n = xyz.size() / 3;
  out.reserve(out.size() + 3 * n);
  const auto& m = p.m;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = xyz[3 * i], y = xyz[3 * i + 1], z = xyz[3 * i + 2];
    for (int r = 0; r < 3; ++r) {
      double v = m[3 * r] * x + m[3 * r + 1] * y + m[3 * r + 2] * z;
      if (offset) v += p.t[r];
      out.push_back(static_cast<float>(v));
    }
  }
}

}  // namespace

void place_positions(std::span<const float> positions, const Placement& placement,
                     std::vector<float>& out) {
  place(positions, placement, true, out);
}

void place_normals(std::span<const float> normals, const Placement& placement,
                   std::vector<float>& out) {
  place(normals, placement, false, out);
}

}  // namespace kv_render
