#include "kv-3d/glb.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <unordered_map>

#include "kv-3d/kinds.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"

namespace kv_3d {
namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put_u32_at(char* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

constexpr std::uint32_t TARGET_VERTICES = 34962;
constexpr std::uint32_t TARGET_INDICES = 34963;
constexpr std::uint32_t FLOAT = 5126;
constexpr std::uint32_t U16 = 5123;
constexpr std::uint32_t U32 = 5125;
constexpr std::size_t U16_POSITIONS = 65'535;

struct GlbBuilder {
  std::string buffer;
  Array buffer_views;
  Array accessors;
  Array materials;
  Array meshes;
  Array nodes;
  std::unordered_map<std::string, std::size_t> material_index;
  std::unordered_map<std::size_t, std::size_t> mesh_index;
};

std::size_t add_buffer_view(GlbBuilder& b, const std::string& bytes, std::uint32_t target) {
  while (b.buffer.size() % 4 != 0) b.buffer.push_back('\0');
  const std::size_t offset = b.buffer.size();
  b.buffer += bytes;
  Object view;
  view.insert_new("buffer", Value(0u));
  view.insert_new("byteOffset", Value(offset));
  view.insert_new("byteLength", Value(bytes.size()));
  view.insert_new("target", Value(target));
  b.buffer_views.emplace_back(std::move(view));
  return b.buffer_views.size() - 1;
}

std::size_t add_vec3_accessor(GlbBuilder& b, const std::vector<std::array<float, 3>>& vectors,
                              bool bounds) {
  const std::size_t view = add_buffer_view(b, pack_vertices_le(vectors), TARGET_VERTICES);
  Object acc;
  acc.insert_new("bufferView", Value(view));
  acc.insert_new("componentType", Value(FLOAT));
  acc.insert_new("count", Value(vectors.size()));
  acc.insert_new("type", Value("VEC3"));
  if (bounds) {
    std::array<float, 3> lo{}, hi{};
    lo.fill(std::numeric_limits<float>::infinity());
    hi.fill(-std::numeric_limits<float>::infinity());
    for (const auto& v : vectors)
      for (int k = 0; k < 3; ++k) {
        if (std::isnan(v[k])) continue;
        if (v[k] < lo[k]) lo[k] = v[k];
        if (v[k] > hi[k]) hi[k] = v[k];
      }
    // Widened from the 32-bit values, so that they equal what the data holds.
    acc.insert_new("min", Value(Array{Value(double(lo[0])), Value(double(lo[1])), Value(double(lo[2]))}));
    acc.insert_new("max", Value(Array{Value(double(hi[0])), Value(double(hi[1])), Value(double(hi[2]))}));
  }
  b.accessors.emplace_back(std::move(acc));
  return b.accessors.size() - 1;
}

std::expected<Value, std::string> add_primitive(GlbBuilder& b, const BoardLayerMesh& mesh,
                                                const BoardModel& model) {
  std::vector<std::array<float, 3>> positions(mesh.positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const auto& p = mesh.positions[i];
    positions[i] = {p[0] / 1000.0f, p[2] / 1000.0f, -p[1] / 1000.0f};
  }
  std::vector<std::array<float, 3>> normals(mesh.normals.size());
  for (std::size_t i = 0; i < normals.size(); ++i) {
    const auto& n = mesh.normals[i];
    normals[i] = {n[0], n[2], -n[1]};
  }
  const std::size_t position_acc = add_vec3_accessor(b, positions, true);
  const std::size_t normal_acc = add_vec3_accessor(b, normals, false);
  const bool wide = mesh.positions.size() > U16_POSITIONS;
  const std::size_t index_view =
      add_buffer_view(b, wide ? pack_indices_u32_le(mesh.indices) : pack_indices_u16_le(mesh.indices),
                      TARGET_INDICES);
  Object acc;
  acc.insert_new("bufferView", Value(index_view));
  acc.insert_new("componentType", Value(wide ? U32 : U16));
  acc.insert_new("count", Value(mesh.indices.size()));
  acc.insert_new("type", Value("SCALAR"));
  b.accessors.emplace_back(std::move(acc));
  const std::size_t index_acc = b.accessors.size() - 1;

  GlbMaterial material = glb_material(mesh.material, model);
  std::size_t material_pos;
  if (const auto it = b.material_index.find(material.key); it != b.material_index.end()) {
    material_pos = it->second;
  } else {
    material_pos = b.materials.size();
    b.materials.push_back(std::move(material.object));
    b.material_index.emplace(std::move(material.key), material_pos);
  }

  Object attributes;
  attributes.insert_new("POSITION", Value(position_acc));
  attributes.insert_new("NORMAL", Value(normal_acc));
  Object primitive;
  primitive.insert_new("attributes", Value(std::move(attributes)));
  primitive.insert_new("indices", Value(index_acc));
  primitive.insert_new("material", Value(material_pos));
  primitive.insert_new("mode", Value(4u));
  return Value(std::move(primitive));
}

Value matrix_value(const std::array<double, 16>& m) {
  Array a;
  a.reserve(16);
  for (const double v : m) a.emplace_back(v);
  return Value(std::move(a));
}

}  // namespace

std::string pack_vertices_le(const std::vector<std::array<float, 3>>& vertices) {
  std::string out(vertices.size() * 12, '\0');
  char* p = out.data();
  for (const auto& v : vertices)
    for (const float f : v) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &f, 4);
      put_u32_at(p, bits);
      p += 4;
    }
  return out;
}

std::string pack_indices_u32_le(const std::vector<std::uint32_t>& indices) {
  std::string out(indices.size() * 4, '\0');
  for (std::size_t i = 0; i < indices.size(); ++i) put_u32_at(out.data() + 4 * i, indices[i]);
  return out;
}

std::string pack_indices_u16_le(const std::vector<std::uint32_t>& indices) {
  std::string out(indices.size() * 2, '\0');
  for (std::size_t i = 0; i < indices.size(); ++i) {
    out[2 * i] = static_cast<char>(indices[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>((indices[i] >> 8) & 0xFF);
  }
  return out;
}

std::expected<std::vector<Value>, std::string> mesh_primitives(const std::vector<BoardLayerMesh>& meshes,
                                                               const PrimitiveStep& step) {
  std::vector<Value> out;
  for (const auto& mesh : meshes) {
    if (mesh.indices.empty()) continue;
    auto primitive = step(mesh);
    if (!primitive) return std::unexpected(std::move(primitive.error()));
    out.push_back(std::move(*primitive));
  }
  return out;
}

std::string color_text(Rgb color) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "#";
  for (const auto c : color) {
    out.push_back(HEX[c >> 4]);
    out.push_back(HEX[c & 15]);
  }
  return out;
}

GlbMaterial glb_material(const MaterialKey& key, const BoardModel& model) {
  const std::string name = material_name(key);
  const Rgb color = material_color(key, model);
  const std::string color_hex = color_text(color);
  const SurfaceKind surface = key.surface();
  const bool metallic =
      surface == SurfaceKind::Copper || surface == SurfaceKind::HolePlating ||
      surface == SurfaceKind::Lead ||
      (surface == SurfaceKind::Body &&
       (key.bytes[4] == static_cast<std::uint8_t>(MaterialFamily::crystal) ||
        key.bytes[4] == static_cast<std::uint8_t>(MaterialFamily::shield)));
  Object pbr;
  pbr.insert_new("baseColorFactor",
                 Value(Array{Value(srgb_to_linear(color[0])), Value(srgb_to_linear(color[1])),
                             Value(srgb_to_linear(color[2])), Value(1.0)}));
  pbr.insert_new("metallicFactor", Value(metallic ? 1.0 : 0.0));
  pbr.insert_new("roughnessFactor", Value(metallic ? 0.3 : 0.6));
  Object extras;
  extras.insert_new("color", Value(color_hex));
  Object object;
  object.insert_new("name", Value(name));
  object.insert_new("pbrMetallicRoughness", Value(std::move(pbr)));
  object.insert_new("extras", Value(std::move(extras)));
  if (surface == SurfaceKind::Mask || surface == SurfaceKind::Silk || surface == SurfaceKind::Copper ||
      surface == SurfaceKind::HolePlating)
    object.insert_new("doubleSided", Value(true));
  return {name + color_hex, Value(std::move(object))};
}

std::array<double, 16> glb_node_matrix(const PartModel& part) {
  const auto& r = part.rotation;
  // Rotation entries within rounding of zero are written as a positive zero.
  const auto snap = [](double v) { return std::fabs(v) < 1e-15 ? 0.0 : v; };
  const double a0 = r[0], a1 = r[1], a2 = r[2];
  const double b0 = r[3], b1 = r[4], b2 = r[5];
  const double c0 = r[6], c1 = r[7], c2 = r[8];
  const auto& t = part.translation;
  return {snap(a0),  snap(c0),  snap(-b0), 0.0,  //
          snap(a2),  snap(c2),  snap(-b2), 0.0,  //
          snap(-a1), snap(-c1), snap(b1),  0.0,  //
          t[0] / 1000.0, t[2] / 1000.0, t[1] / -1000.0, 1.0};
}

std::expected<std::string, std::string> write_glb(const BoardModel& model) {
  GlbBuilder b;
  const PrimitiveStep step = [&](const BoardLayerMesh& mesh) { return add_primitive(b, mesh, model); };

  auto board = mesh_primitives(model.layers, step);
  if (!board) return std::unexpected(std::move(board.error()));
  if (!board->empty()) {
    Object mesh;
    mesh.insert_new("name", Value("board"));
    mesh.insert_new("primitives", Value(Array(std::make_move_iterator(board->begin()),
                                              std::make_move_iterator(board->end()))));
    b.meshes.emplace_back(std::move(mesh));
    Object extras;
    extras.insert_new("thickness", Value(2 * model.half_thickness));
    extras.insert_new("units", Value("m"));
    Object node;
    node.insert_new("name", Value("board"));
    node.insert_new("mesh", Value(0u));
    node.insert_new("extras", Value(std::move(extras)));
    b.nodes.emplace_back(std::move(node));
  }

  for (const auto& part : model.parts) {
    std::size_t mesh_pos;
    if (const auto it = b.mesh_index.find(part.body); it != b.mesh_index.end()) {
      mesh_pos = it->second;
    } else {
      auto primitives = mesh_primitives(model.bodies[part.body].meshes, step);
      if (!primitives) return std::unexpected(std::move(primitives.error()));
      if (primitives->empty()) continue;
      Object mesh;
      mesh.insert_new("name", Value(kv_model::lossy_utf8(part.footprint)));
      mesh.insert_new("primitives", Value(Array(std::make_move_iterator(primitives->begin()),
                                                std::make_move_iterator(primitives->end()))));
      mesh_pos = b.meshes.size();
      b.meshes.emplace_back(std::move(mesh));
      b.mesh_index.emplace(part.body, mesh_pos);
    }
    Object extras;
    // glTF's JSON is UTF-8: a byte that isn't becomes U+FFFD.
    extras.insert_new("path", Value(kv_model::lossy_utf8(part.path)));
    extras.insert_new("designator", Value(kv_model::lossy_utf8(part.designator)));
    if (part.value) extras.insert_new("value", Value(kv_model::lossy_utf8(*part.value)));
    extras.insert_new("footprint", Value(kv_model::lossy_utf8(part.footprint)));
    extras.insert_new("side", Value(part.side == 0 ? "top" : "bottom"));
    extras.insert_new("kind", Value(part_kind_text(part.kind)));
    extras.insert_new("family", Value(material_family_text(kind_family(part.kind))));
    if (const auto& path = model.bodies[part.body].model_path) {
      const std::string file = std::filesystem::path(*path).filename().string();
      if (!file.empty()) extras.insert_new("model", Value(kv_model::lossy_utf8(file)));
    }
    Object node;
    node.insert_new("name", Value(kv_model::lossy_utf8(part.path)));
    node.insert_new("mesh", Value(mesh_pos));
    node.insert_new("matrix", matrix_value(glb_node_matrix(part)));
    node.insert_new("extras", Value(std::move(extras)));
    b.nodes.emplace_back(std::move(node));
  }

  while (b.buffer.size() % 4 != 0) b.buffer.push_back('\0');

  Array scene_nodes;
  scene_nodes.reserve(b.nodes.size());
  for (std::size_t i = 0; i < b.nodes.size(); ++i) scene_nodes.emplace_back(i);
  Object asset;
  asset.insert_new("version", Value("2.0"));
  asset.insert_new("generator", Value("Korvane kv-3d"));
  Object scene;
  scene.insert_new("name", Value("board"));
  scene.insert_new("nodes", Value(std::move(scene_nodes)));
  Object buffer;
  buffer.insert_new("byteLength", Value(b.buffer.size()));
  Object doc;
  doc.insert_new("asset", Value(std::move(asset)));
  doc.insert_new("scene", Value(0u));
  doc.insert_new("scenes", Value(Array{Value(std::move(scene))}));
  doc.insert_new("nodes", Value(std::move(b.nodes)));
  doc.insert_new("meshes", Value(std::move(b.meshes)));
  doc.insert_new("materials", Value(std::move(b.materials)));
  doc.insert_new("accessors", Value(std::move(b.accessors)));
  doc.insert_new("bufferViews", Value(std::move(b.buffer_views)));
  doc.insert_new("buffers", Value(Array{Value(std::move(buffer))}));

  // The compact writer writes a number that is not finite as null, as a glTF reader
  // expects of a bound or a matrix entry it cannot use; nothing else can fail here.
  std::string json = kv_json::to_compact(Value(std::move(doc)));
  while (json.size() % 4 != 0) json.push_back(' ');

  const std::size_t total = 28 + json.size() + b.buffer.size();
  std::string out;
  out.reserve(total);
  put_u32(out, 0x46546C67);
  put_u32(out, 2);
  put_u32(out, static_cast<std::uint32_t>(total));
  put_u32(out, static_cast<std::uint32_t>(json.size()));
  put_u32(out, 0x4E4F534A);
  out += json;
  put_u32(out, static_cast<std::uint32_t>(b.buffer.size()));
  put_u32(out, 0x004E4942);
  out += b.buffer;
  return out;
}

}  // namespace kv_3d
