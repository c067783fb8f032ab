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

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "kv-3d/models.hpp"
#include "kv-model/text.hpp"

namespace kv_3d {

std::optional<ModelStamp> model_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  ModelStamp s;
  s.size = static_cast<std::uint64_t>(st.st_size);
  if (st.st_mtim.tv_sec >= 0)
    s.modified_ns = static_cast<unsigned __int128>(st.st_mtim.tv_sec) * 1'000'000'000u +
                    static_cast<unsigned __int128>(st.st_mtim.tv_nsec);
  return s;
}

std::uint64_t cache_key_hash(std::string_view path, const ModelStamp& stamp, std::string_view kicad_cli) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto feed = [&](std::string_view bytes) {
    for (const unsigned char c : bytes) {
      h ^= c;
      h *= 0x100000001b3ull;
    }
    h ^= 0;
    h *= 0x100000001b3ull;
  };
  feed("kv-3d kicad-cli glb 1");
  feed(path);
  std::string size(8, '\0');
  for (int i = 0; i < 8; ++i) size[i] = static_cast<char>((stamp.size >> (8 * i)) & 0xFF);
  feed(size);
  std::string time(16, '\0');
  for (int i = 0; i < 16; ++i) time[i] = static_cast<char>(static_cast<std::uint8_t>(stamp.modified_ns >> (8 * i)));
  feed(time);
  feed(kicad_cli);
  return h;
}

std::string cache_entry_name(const std::filesystem::path& model, const ModelStamp& stamp,
                             const std::filesystem::path& kicad_cli) {
  std::string name = model.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  std::string out = cache_safe_name(kv_model::lossy_utf8(name));
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(cache_key_hash(model.string(), stamp, kicad_cli.string())));
  return out + "-" + hex;
}

std::expected<std::string, std::string> board_model_path(const std::filesystem::path& model) {
  const std::string raw = model.string();
  if (kv_model::lossy_utf8(raw) != raw) return std::unexpected("the model's path isn't Unicode");
  std::string out;
  for (const char32_t c : kv_model::code_points(raw)) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return std::unexpected("the model's path has control characters");
    // Linux keeps a backslash as part of a name; the board's text still escapes it.
    if (c == U'"' || c == U'\\') out.push_back('\\');
    kv_model::append_utf8(out, c);
  }
  return out;
}

std::string stub_board_text(std::string_view model_text) {
  std::string t;
  t += "(kicad_pcb (version 20240108) (generator \"korvane\") (generator_version \"1\")\n";
  t += "\t(general (thickness 1.6))\n";
  t += "\t(paper \"A4\")\n";
  t += "\t(layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))\n";
  t += "\t(setup (pad_to_mask_clearance 0))\n";
  t += "\t(net 0 \"\")\n";
  t += "\t(footprint \"Korvane:Model\" (layer \"F.Cu\") (at 0 0)\n";
  t += "\t\t(property \"Reference\" \"M1\" (at 0 0) (layer \"F.Fab\")\n";
  t += "\t\t\t(effects (font (size 1 1) (thickness 0.15))))\n";
  t += "\t\t(attr smd)\n";
  t += "\t\t(model \"";
  t += model_text;
  t += "\" (offset (xyz 0 0 0)) (scale (xyz 1 1 1)) (rotate (xyz 0 0 0)))))\n";
  return t;
}

std::string exit_status_text(std::uint32_t code) {
  if (code & 0x80000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", code);
    return std::string("exit code: 0x") + hex;
  }
  return "exit code: " + std::to_string(code);
}

std::string log_tail(std::string_view log) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string_view::npos) end = log.size();
    std::string_view line = log.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t\r\v\f") != std::string_view::npos) kept.push_back(line);
    start = end + 1;
  }
  std::string out;
  for (std::size_t i = kept.size() > 4 ? kept.size() - 4 : 0; i < kept.size(); ++i) {
    if (!out.empty()) out += " / ";
    out += kept[i];
  }
  return out;
}

std::optional<std::filesystem::path> find_kicad_cli(const std::function<std::optional<std::filesystem::path>()>& locate) {
  if (const char* env = std::getenv("KORVANE_KICAD_CLI")) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(env, ec)) return std::filesystem::path(env);
    return std::nullopt;
  }
  return locate ? locate() : std::nullopt;
}

struct ConversionJob {
  std::filesystem::path model;
  std::string entry;
  std::filesystem::path kicad_cli;
  std::filesystem::path cache_dir;
};

struct ConversionQueue {
  ConverterSettings settings;
  // The search for kicad-cli; the worker sets it back to missing when kicad-cli can't start.
  std::mutex search_lock;
  enum class Found { Unsearched, Missing, Located } found = Found::Unsearched;
  std::chrono::steady_clock::time_point last_search{};
  std::filesystem::path kicad_cli;

  mutable std::mutex lock;
  mutable std::condition_variable idle;
  std::deque<ConversionJob> jobs;
  std::set<std::string> in_flight;
  bool worker_running = false;
  std::atomic<std::uint64_t> completed{0};
  std::uint64_t next_work = 0;
};

namespace {

std::string sys_error(const std::error_code& ec) { return ec.message(); }

struct JobFailure {
  std::string text;
  bool marker;  // the failure belongs to the model, not to this moment
};

std::optional<JobFailure> convert_one(ConversionQueue& q, const ConversionJob& job, std::uint64_t number) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(job.cache_dir, ec);
  if (ec) return JobFailure{"the cache folder couldn't be made (" + sys_error(ec) + ")", false};
  // A work folder of this process and store alone, so two conversions never share one.
  const fs::path work = job.cache_dir / (job.entry + "." + std::to_string(::getpid()) + "-" + std::to_string(number) + ".work");
  fs::remove_all(work, ec);
  if (!fs::create_directory(work, ec) || ec)
    return JobFailure{"the work folder couldn't be made (" + sys_error(ec) + ")", false};
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{work};
  auto text = board_model_path(job.model);
  if (!text) return JobFailure{text.error(), true};
  {
    std::ofstream board(work / "model.kicad_pcb", std::ios::binary);
    board << stub_board_text(*text);
    if (!board) return JobFailure{"the board couldn't be written (" + std::string(std::strerror(errno)) + ")", false};
  }
  {
    std::ofstream log(work / "kicad-cli.log", std::ios::binary | std::ios::trunc);
    if (!log) return JobFailure{std::strerror(errno), false};
  }
  KicadRun run{job.kicad_cli,
               {"pcb", "export", "glb", "--no-board-body", "--force", "--output", (work / "model.glb").string(),
                (work / "model.kicad_pcb").string()},
               work,
               work / "kicad-cli.log",
               q.settings.deadline};
  const KicadRunResult result = q.settings.runner ? q.settings.runner(run)
                                                  : KicadRunResult{KicadRunResult::End::start_failed, 0, "no process runner"};
  switch (result.end) {
    case KicadRunResult::End::start_failed: {
      // kicad-cli may be gone for a moment (an upgrade): look for it again later.
      std::lock_guard g(q.search_lock);
      q.found = ConversionQueue::Found::Missing;
      q.last_search = std::chrono::steady_clock::now();
      return JobFailure{"kicad-cli couldn't be started (" + result.error + ")", false};
    }
    case KicadRunResult::End::watch_failed:
      return JobFailure{"kicad-cli couldn't be watched (" + result.error + ")", false};
    case KicadRunResult::End::timed_out:
      return JobFailure{"kicad-cli took more than " + std::to_string(q.settings.deadline.count() / 1000) + " s", true};
    case KicadRunResult::End::exited: break;
  }
  if (result.exit_code != 0 || !fs::is_regular_file(work / "model.glb", ec)) {
    std::ifstream in(work / "kicad-cli.log", std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), {});
    if (kv_model::lossy_utf8(log) != log) log.clear();
    return JobFailure{"kicad-cli failed (" + exit_status_text(result.exit_code) + "): " + log_tail(log), true};
  }
  if (auto read = read_model_glb(work / "model.glb"); !read) return JobFailure{read.error(), true};
  fs::rename(work / "model.glb", job.cache_dir / (job.entry + ".glb"), ec);
  if (ec) return JobFailure{"the GLB couldn't be kept (" + sys_error(ec) + ")", false};
  return std::nullopt;
}

void convert_kicad_model(std::shared_ptr<ConversionQueue> q) {
  for (;;) {
    ConversionJob job;
    std::uint64_t number;
    {
      std::lock_guard g(q->lock);
      if (q->jobs.empty()) {
        q->worker_running = false;
        q->idle.notify_all();
        return;
      }
      job = std::move(q->jobs.front());
      q->jobs.pop_front();
      number = q->next_work++;
    }
    if (const auto failure = convert_one(*q, job, number); failure && failure->marker) {
      std::ofstream marker(job.cache_dir / (job.entry + ".failed"), std::ios::binary);
      marker << job.model.string() << "\n" << failure->text << "\n";
    }
    q->completed.fetch_add(1);
    std::lock_guard g(q->lock);
    q->in_flight.erase(job.entry);
    q->idle.notify_all();
  }
}

}  // namespace

KicadConverter::KicadConverter(ConverterSettings settings) : queue_(std::make_shared<ConversionQueue>()) {
  queue_->settings = std::move(settings);
}

std::uint64_t KicadConverter::completed() const { return queue_->completed.load(); }

std::size_t KicadConverter::pending() const {
  std::lock_guard g(queue_->lock);
  return queue_->in_flight.size();
}

void KicadConverter::wait_idle() const {
  std::unique_lock g(queue_->lock);
  queue_->idle.wait(g, [&] { return queue_->in_flight.empty() && !queue_->worker_running; });
}

ModelLookup KicadConverter::lookup(const std::filesystem::path& model, const ModelStamp& stamp) {
  auto& q = *queue_;
  if (!q.settings.cache_dir) return {};
  std::filesystem::path cli;
  {
    std::lock_guard g(q.search_lock);
    if (q.found != ConversionQueue::Found::Located) {
      const auto now = std::chrono::steady_clock::now();
      if (q.found == ConversionQueue::Found::Missing && now - q.last_search < std::chrono::seconds(60)) return {};
      q.last_search = now;
      if (auto found = find_kicad_cli(q.settings.locate)) {
        q.kicad_cli = *found;
        q.found = ConversionQueue::Found::Located;
      } else {
        q.found = ConversionQueue::Found::Missing;
        return {};
      }
    }
    cli = q.kicad_cli;
  }
  const auto& dir = *q.settings.cache_dir;
  const std::string entry = cache_entry_name(model, stamp, cli);
  std::error_code ec;
  if (std::filesystem::is_regular_file(dir / (entry + ".glb"), ec)) {
    auto meshes = read_model_glb(dir / (entry + ".glb"));
    if (!meshes) return {LookupKind::Failed, {}};
    return {LookupKind::Ready, std::move(*meshes)};
  }
  if (std::filesystem::is_regular_file(dir / (entry + ".failed"), ec)) return {LookupKind::Failed, {}};
  std::lock_guard g(q.lock);
  if (!q.in_flight.insert(entry).second) return {};
  q.jobs.push_back({model, entry, cli, dir});
  if (!q.worker_running) {
    try {
      std::thread worker(convert_kicad_model, queue_);
      pthread_setname_np(worker.native_handle(), std::string(MODEL_WORKER_NAME).c_str());
      worker.detach();
      q.worker_running = true;
    } catch (const std::system_error&) {
      q.jobs.clear();
      q.in_flight.clear();
    }
  }
  return {};
}

}  // namespace kv_3d
