#include "kv-3d/convert.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>

#include "kv-json/parse.hpp"

namespace kv_3d {
namespace {

using kv_json::Value;
using Mat4 = std::array<double, 16>;  // column-major, as glTF writes it

constexpr Mat4 IDENTITY{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  return r;
}

std::uint32_t u32_at(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::string unreadable(const std::string& why) { return "the GLB doesn't read (" + why + ")"; }

const Value* member(const Value& v, std::string_view key) { return v.is_object() ? v.find(key) : nullptr; }

// A whole number at the key, when it is one and fits.
std::optional<std::uint64_t> index_at(const Value& v, std::string_view key) {
  const Value* m = member(v, key);
  if (m == nullptr) return std::nullopt;
  if (m->is_u64()) return m->as_u64();
  if (m->is_f64() && m->as_f64() >= 0 && m->as_f64() < 9e15 && std::floor(m->as_f64()) == m->as_f64())
    return static_cast<std::uint64_t>(m->as_f64());
  return std::nullopt;
}

const Value* array_item(const Value& doc, std::string_view key, std::uint64_t i) {
  const Value* a = member(doc, key);
  if (a == nullptr || !a->is_array() || i >= a->array().size()) return nullptr;
  return &a->array()[i];
}

// A 32-bit float read from JSON and widened, as the file's numbers are single precision.
double f32_number(const Value& v, double fallback) {
  if (!v.is_number()) return fallback;
  return static_cast<double>(static_cast<float>(v.number_as_f64()));
}

struct Collector {
  const Value& doc;
  std::string_view blob;
  bool has_blob = false;
  std::vector<std::pair<std::int64_t, ModelMesh>> pieces;
  std::size_t budget = MODEL_GLB_TRIANGLES;
  bool footprint_found = false;
};

struct AccessorView {
  const char* data = nullptr;
  std::uint64_t count = 0;
  std::uint64_t stride = 0;
  std::uint32_t component = 0;
};

enum class Data { ok, elsewhere, bad };

// Where an accessor's elements lie in the binary chunk. Data in any other buffer, or an
// accessor without a buffer view, is "elsewhere"; bounds that leave the chunk are "bad".
Data accessor_view(const Collector& c, std::uint64_t index, std::string_view type, std::uint32_t want_float,
                   AccessorView& out, std::string& why) {
  const Value* acc = array_item(c.doc, "accessors", index);
  if (acc == nullptr) {
    why = "accessor " + std::to_string(index) + " is missing";
    return Data::bad;
  }
  const auto view_index = index_at(*acc, "bufferView");
  if (!view_index) return Data::elsewhere;
  const Value* view = array_item(c.doc, "bufferViews", *view_index);
  const auto component = index_at(*acc, "componentType");
  const auto count = index_at(*acc, "count");
  const Value* acc_type = member(*acc, "type");
  if (view == nullptr || !component || !count || acc_type == nullptr || !acc_type->is_string()) {
    why = "accessor " + std::to_string(index) + " is incomplete";
    return Data::bad;
  }
  if (acc_type->string() != type) {
    why = "accessor " + std::to_string(index) + " is not " + std::string(type);
    return Data::bad;
  }
  std::uint64_t size;
  if (want_float != 0) {
    if (*component != want_float) {
      why = "accessor " + std::to_string(index) + " is not of floats";
      return Data::bad;
    }
    size = 12;
  } else if (*component == 5121) {
    size = 1;
  } else if (*component == 5123) {
    size = 2;
  } else if (*component == 5125) {
    size = 4;
  } else {
    why = "accessor " + std::to_string(index) + " has an index type that isn't unsigned";
    return Data::bad;
  }
  const auto buffer = index_at(*view, "buffer");
  if (!buffer || array_item(c.doc, "buffers", *buffer) == nullptr) {
    why = "buffer view " + std::to_string(*view_index) + " has no buffer";
    return Data::bad;
  }
  if (*buffer != 0 || member(*array_item(c.doc, "buffers", *buffer), "uri") != nullptr || !c.has_blob)
    return Data::elsewhere;
  const std::uint64_t view_offset = index_at(*view, "byteOffset").value_or(0);
  const auto view_length = index_at(*view, "byteLength");
  const std::uint64_t stride = index_at(*view, "byteStride").value_or(0);
  const std::uint64_t acc_offset = index_at(*acc, "byteOffset").value_or(0);
  const std::uint64_t step = stride != 0 ? stride : size;
  const std::uint64_t blob = c.blob.size();
  const bool fits = view_length && view_offset <= blob && *view_length <= blob - view_offset &&
                    (stride == 0 || stride >= size) && acc_offset <= *view_length &&
                    (*count == 0 || (*count - 1 <= (*view_length - acc_offset) / step &&
                                     (*count - 1) * step + size <= *view_length - acc_offset));
  if (!fits) {
    why = "accessor " + std::to_string(index) + " runs past its data";
    return Data::bad;
  }
  out = {c.blob.data() + view_offset + acc_offset, *count, step, static_cast<std::uint32_t>(*component)};
  return Data::ok;
}

std::array<double, 3> vec3_at(const AccessorView& v, std::uint64_t i) {
  float f[3];
  std::memcpy(f, v.data + i * v.stride, 12);
  return {f[0], f[1], f[2]};
}

std::uint32_t index_value(const AccessorView& v, std::uint64_t i) {
  const char* p = v.data + i * v.stride;
  if (v.component == 5121) return static_cast<unsigned char>(*p);
  if (v.component == 5123) {
    std::uint16_t s;
    std::memcpy(&s, p, 2);
    return s;
  }
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

Vec3 normalised(Vec3 v) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0) v = {v[0] / len, v[1] / len, v[2] / len};
  return v;
}

ModelMesh new_piece(const Collector& c, std::int64_t key) {
  ModelMesh piece;
  double rgba[4] = {1, 1, 1, 1};
  bool opaque = true;
  if (key >= 0) {
    if (const Value* mat = array_item(c.doc, "materials", static_cast<std::uint64_t>(key))) {
      if (const Value* pbr = member(*mat, "pbrMetallicRoughness"))
        if (const Value* f = member(*pbr, "baseColorFactor"); f && f->is_array())
          for (std::size_t i = 0; i < 4 && i < f->array().size(); ++i)
            rgba[i] = f->array()[i].is_number() ? f->array()[i].number_as_f64() : rgba[i];
      if (const Value* mode = member(*mat, "alphaMode"); mode && mode->is_string()) opaque = mode->string() == "OPAQUE";
    }
  }
  for (int i = 0; i < 3; ++i) piece.colour[i] = linear_to_srgb_byte(rgba[i]);
  piece.transparency = opaque ? 0.0 : 1.0 - std::clamp(rgba[3], 0.0, 1.0);
  const auto near = [&](Rgb want) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(int{piece.colour[i]} - int{want[i]}) > 2) return false;
    return true;
  };
  if (near({210, 209, 199}))
    piece.name = "PIN-01";
  else if (near({219, 188, 126}))
    piece.name = "PIN-02";
  return piece;
}

std::expected<void, std::string> collect_primitive(Collector& c, const Value& primitive, const Mat4& world) {
  if (index_at(primitive, "mode").value_or(4) != 4) return {};
  const Value* attributes = member(primitive, "attributes");
  const auto position_index = attributes ? index_at(*attributes, "POSITION") : std::nullopt;
  if (!position_index) return {};
  std::string why;
  AccessorView positions;
  switch (accessor_view(c, *position_index, "VEC3", 5126, positions, why)) {
    case Data::bad: return std::unexpected(unreadable(why));
    case Data::elsewhere: return {};
    case Data::ok: break;
  }
  AccessorView indices;
  bool indexed = false;
  if (const auto idx = index_at(primitive, "indices")) {
    switch (accessor_view(c, *idx, "SCALAR", 0, indices, why)) {
      case Data::bad: return std::unexpected(unreadable(why));
      case Data::elsewhere: break;
      case Data::ok: indexed = true; break;
    }
  }
  const std::uint64_t index_count = indexed ? indices.count : positions.count;
  const std::uint64_t triangles = index_count / 3;
  if (triangles > c.budget) return std::unexpected("the model has too many triangles");
  c.budget -= static_cast<std::size_t>(triangles);
  const auto index_of = [&](std::uint64_t i) -> std::uint64_t { return indexed ? index_value(indices, i) : i; };
  for (std::uint64_t i = 0; i < index_count; ++i)
    if (index_of(i) >= positions.count) return std::unexpected("the GLB's indices run past its vertices");
  AccessorView normals;
  bool with_normals = false;
  if (const auto n = attributes ? index_at(*attributes, "NORMAL") : std::nullopt) {
    std::string ignored;
    with_normals = accessor_view(c, *n, "VEC3", 5126, normals, ignored) == Data::ok && normals.count == positions.count;
  }
  TriangleMesh mesh;
  mesh.positions.reserve(triangles * 3);
  mesh.normals.reserve(triangles * 3);
  mesh.triangles.reserve(triangles);
  for (std::uint64_t t = 0; t < triangles; ++t) {
    Vec3 v[3];
    std::uint64_t corner[3];
    for (int k = 0; k < 3; ++k) {
      corner[k] = index_of(3 * t + k);
      const auto p = vec3_at(positions, corner[k]);
      double w[3];
      for (int r = 0; r < 3; ++r) w[r] = world[r] * p[0] + world[4 + r] * p[1] + world[8 + r] * p[2] + world[12 + r];
      v[k] = {1000 * w[0], -1000 * w[2], 1000 * w[1]};
    }
    const Vec3 e1{v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]};
    const Vec3 e2{v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]};
    const Vec3 face = normalised({e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]});
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    for (int k = 0; k < 3; ++k) {
      mesh.positions.push_back(v[k]);
      if (with_normals) {
        const auto n = vec3_at(normals, corner[k]);
        double w[3];
        for (int r = 0; r < 3; ++r) w[r] = world[r] * n[0] + world[4 + r] * n[1] + world[8 + r] * n[2];
        mesh.normals.push_back(normalised({w[0], -w[2], w[1]}));
      } else {
        mesh.normals.push_back(face);
      }
    }
    mesh.triangles.push_back({base, base + 1, base + 2});
  }
  const std::int64_t key = index_at(primitive, "material") ? static_cast<std::int64_t>(*index_at(primitive, "material")) : -1;
  for (auto& [k, piece] : c.pieces)
    if (k == key) {
      piece.mesh.append(mesh);
      return {};
    }
  ModelMesh piece = new_piece(c, key);
  piece.mesh = std::move(mesh);
  c.pieces.emplace_back(key, std::move(piece));
  return {};
}

Mat4 local_transform(const Value& node) {
  if (const Value* m = member(node, "matrix"); m && m->is_array() && m->array().size() == 16) {
    Mat4 r;
    for (int i = 0; i < 16; ++i) r[i] = f32_number(m->array()[i], IDENTITY[i]);
    return r;
  }
  double t[3] = {0, 0, 0}, q[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
  const auto read = [&](std::string_view key, double* out, std::size_t n) {
    if (const Value* a = member(node, key); a && a->is_array() && a->array().size() == n)
      for (std::size_t i = 0; i < n; ++i) out[i] = f32_number(a->array()[i], out[i]);
  };
  read("translation", t, 3);
  read("rotation", q, 4);
  read("scale", s, 3);
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  const Mat4 rotation{1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
                      2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
                      2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
                      0,                       0,                       0,                       1};
  const Mat4 translation{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t[0], t[1], t[2], 1};
  const Mat4 scale{s[0], 0, 0, 0, 0, s[1], 0, 0, 0, 0, s[2], 0, 0, 0, 0, 1};
  return multiply(translation, multiply(rotation, scale));
}

std::expected<void, std::string> collect_node(Collector& c, std::uint64_t index, const Mat4& parent, bool inside,
                                              int depth) {
  if (depth > MODEL_GLB_DEPTH) return std::unexpected("the GLB's nodes nest too deep");
  const Value* node = array_item(c.doc, "nodes", index);
  if (node == nullptr) return std::unexpected(unreadable("node " + std::to_string(index) + " is missing"));
  Mat4 world;
  const Value* name = member(*node, "name");
  if (!inside && name != nullptr && name->is_string() && name->string() == "M1") {
    c.footprint_found = true;
    world = IDENTITY;
    inside = true;
  } else {
    world = multiply(parent, local_transform(*node));
  }
  if (inside)
    if (const auto mesh_index = index_at(*node, "mesh")) {
      const Value* mesh = array_item(c.doc, "meshes", *mesh_index);
      if (mesh == nullptr) return std::unexpected(unreadable("mesh " + std::to_string(*mesh_index) + " is missing"));
      if (const Value* prims = member(*mesh, "primitives"); prims && prims->is_array())
        for (const auto& p : prims->array())
          if (auto ok = collect_primitive(c, p, world); !ok) return ok;
    }
  if (const Value* children = member(*node, "children"); children && children->is_array())
    for (const auto& child : children->array()) {
      if (!child.is_u64()) return std::unexpected(unreadable("a child isn't a node number"));
      if (auto ok = collect_node(c, child.as_u64(), world, inside, depth + 1); !ok) return ok;
    }
  return {};
}

// Every node has at most one parent and no scene root has one, so the walk from the roots
// visits each node at most once and never goes round a cycle.
std::expected<void, std::string> check_forest(const Value& doc, const Value& roots) {
  const Value* nodes = member(doc, "nodes");
  const std::size_t n = nodes && nodes->is_array() ? nodes->array().size() : 0;
  std::vector<std::uint8_t> parents(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    if (const Value* children = member(nodes->array()[i], "children"); children && children->is_array())
      for (const auto& child : children->array()) {
        if (!child.is_u64() || child.as_u64() >= n) return std::unexpected(unreadable("node " + std::to_string(i) + " has a bad child"));
        if (++parents[child.as_u64()] > 1) return std::unexpected(unreadable("a node has two parents"));
      }
  for (const auto& root : roots.array()) {
    if (!root.is_u64() || root.as_u64() >= n) return std::unexpected(unreadable("a scene names a missing node"));
    if (parents[root.as_u64()] != 0) return std::unexpected(unreadable("a scene's root has a parent"));
  }
  return {};
}

}  // namespace

std::uint8_t linear_to_srgb_byte(double c) {
  if (!(c > 0)) c = 0;  // NaN too
  if (c > 1) c = 1;
  const double s = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::clamp(std::round(s * 255), 0.0, 255.0));
}

std::expected<std::vector<ModelMesh>, std::string> read_model_glb_bytes(std::string_view bytes) {
  if (bytes.size() > MODEL_GLB_MAX_BYTES) return std::unexpected("the GLB is over 64 MB");
  std::string_view json;
  std::string_view blob;
  bool has_blob = false;
  if (bytes.substr(0, 4) == "glTF") {
    if (bytes.size() < 20) return std::unexpected(unreadable("the header is cut short"));
    if (u32_at(bytes, 4) != 2) return std::unexpected(unreadable("the container isn't version 2"));
    const std::uint64_t total = u32_at(bytes, 8);
    if (total > bytes.size()) return std::unexpected(unreadable("the file is shorter than its header says"));
    const std::uint64_t json_length = u32_at(bytes, 12);
    if (u32_at(bytes, 16) != 0x4E4F534A || json_length > total - 20)
      return std::unexpected(unreadable("the first chunk isn't JSON"));
    json = bytes.substr(20, json_length);
    std::uint64_t at = 20 + json_length;
    if (at + 8 <= total) {
      const std::uint64_t bin_length = u32_at(bytes, at);
      if (u32_at(bytes, at + 4) == 0x004E4942) {
        if (bin_length > total - at - 8) return std::unexpected(unreadable("the binary chunk runs past the file"));
        blob = bytes.substr(at + 8, bin_length);
        has_blob = true;
      }
    }
  } else {
    json = bytes;
  }
  auto parsed = kv_json::parse_json_value(json);
  if (!parsed) return std::unexpected(unreadable(parsed.error().text()));
  const Value& doc = *parsed;
  if (!doc.is_object()) return std::unexpected(unreadable("the document isn't an object"));
  const Value* scenes = member(doc, "scenes");
  if (scenes == nullptr || !scenes->is_array() || scenes->array().empty()) return std::unexpected("the GLB has no scene");
  std::uint64_t scene = 0;
  if (member(doc, "scene") != nullptr) {
    const auto s = index_at(doc, "scene");
    if (!s || *s >= scenes->array().size()) return std::unexpected(unreadable("the default scene is missing"));
    scene = *s;
  }
  const Value* roots = member(scenes->array()[scene], "nodes");
  static const Value NO_ROOTS{kv_json::Array{}};
  if (roots == nullptr || !roots->is_array()) roots = &NO_ROOTS;
  if (auto ok = check_forest(doc, *roots); !ok) return std::unexpected(ok.error());
  Collector c{doc, blob, has_blob, {}, MODEL_GLB_TRIANGLES, false};
  for (const auto& root : roots->array())
    if (auto ok = collect_node(c, root.as_u64(), IDENTITY, false, 0); !ok) return std::unexpected(ok.error());
  if (!c.footprint_found) return std::unexpected("the GLB has no footprint");
  std::vector<ModelMesh> out;
  out.reserve(c.pieces.size());
  for (auto& [key, piece] : c.pieces) out.push_back(std::move(piece));
  return out;
}

std::expected<std::vector<ModelMesh>, std::string> read_model_glb(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(ec.message());
  if (size > MODEL_GLB_MAX_BYTES) return std::unexpected("the GLB is over 64 MB");
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(size) + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return read_model_glb_bytes(bytes);
}

}  // namespace kv_3d
