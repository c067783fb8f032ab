#include "kv-render/mesh.hpp"

#include "kv-3d/kinds.hpp"
#include "kv-3d/mesh.hpp"

namespace kv_render {
namespace {

void place(std::span<const float> xyz, const Placement& p, bool offset, std::vector<float>& out) {
  const std::size_t n = xyz.size() / 3;
  out.reserve(out.size() + 3 * n);
  const kv_3d::Vec3 none{0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    const kv_3d::Vec3 v = kv_3d::place_point(p.m, offset ? p.t : none,
                                             {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]});
    for (double c : v) out.push_back(static_cast<float>(c));
  }
}

std::span<const float> flat(const std::vector<std::array<float, 3>>& v) {
  return {v.empty() ? nullptr : v.front().data(), 3 * v.size()};
}

void append(Mesh3d& mesh, std::vector<Rgb8>& colours, const kv_3d::BoardLayerMesh& part,
            const Placement& placement, const kv_3d::BoardModel& model) {
  const auto base = static_cast<std::uint32_t>(mesh.positions.size() / 3);
  place_positions(flat(part.positions), placement, mesh.positions);
  if (part.normals.size() == part.positions.size())
    place_normals(flat(part.normals), placement, *mesh.normals);
  else
    mesh.normals->insert(mesh.normals->end(), 3 * part.positions.size(), 0.0f);
  for (std::uint32_t i : part.indices) mesh.indices.push_back(base + i);
  const kv_3d::Rgb c = kv_3d::material_color(part.material, model);
  colours.insert(colours.end(), part.indices.size() / 3, Rgb8{c[0], c[1], c[2]});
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

Mesh3d board_model_mesh(const kv_3d::BoardModel& model) {
  Mesh3d mesh;
  mesh.normals.emplace();
  std::vector<Rgb8> colours;
  for (const auto& layer : model.layers) append(mesh, colours, layer, {}, model);
  for (const auto& part : model.parts) {
    const auto first = static_cast<std::uint32_t>(mesh.indices.size() / 3);
    if (part.body < model.bodies.size())
      for (const auto& m : model.bodies[part.body].meshes)
        append(mesh, colours, m, {part.rotation, part.translation}, model);
    mesh.groups.push_back({part.path, part.designator, first,
                           static_cast<std::uint32_t>(mesh.indices.size() / 3)});
  }
  mesh.colors.kind = MeshColors::Kind::PerTriangle;
  mesh.colors.list = std::move(colours);
  return mesh;
}

}  // namespace kv_render
