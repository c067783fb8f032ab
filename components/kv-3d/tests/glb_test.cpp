#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include "kv-3d/glb.hpp"
#include "kv-3d/kinds.hpp"
#include "kv-3d/model.hpp"
#include "kv-3d/tests/fixture_boards.hpp"
#include "kv-board/tests/board_builder.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"

namespace kv_3d {
namespace {

using testing::fixture;

std::string hex(const std::string& bytes) {
  static constexpr char H[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(H[c >> 4]);
    out.push_back(H[c & 15]);
  }
  return out;
}

std::uint32_t u32_at(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The JSON chunk's text (padding included) and the binary chunk.
struct GlbParts {
  std::string json;
  std::string bin;
};
GlbParts split(const std::string& glb) {
  const std::uint32_t j = u32_at(glb, 12);
  return {glb.substr(20, j), glb.substr(28 + j, u32_at(glb, 20 + j))};
}

kv_json::Value doc_of(const std::string& glb) {
  auto v = kv_json::parse_json_value(split(glb).json);
  EXPECT_TRUE(v);
  return v ? std::move(*v) : kv_json::Value{};
}

// The same file with its JSON changed.
std::string repack(const std::string& glb, const std::function<void(kv_json::Value&)>& change) {
  auto parts = split(glb);
  auto doc = doc_of(glb);
  change(doc);
  std::string json = kv_json::to_compact(doc);
  while (json.size() % 4) json.push_back(' ');
  std::string out;
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(0x46546C67), put(2), put(static_cast<std::uint32_t>(28 + json.size() + parts.bin.size()));
  put(static_cast<std::uint32_t>(json.size())), put(0x4E4F534A);
  out += json;
  put(static_cast<std::uint32_t>(parts.bin.size())), put(0x004E4942);
  out += parts.bin;
  return out;
}

// A box mesh of one material, flat normals, 24 positions.
BoardLayerMesh box_mesh(Vec3 lo, Vec3 hi, MaterialKey key) {
  BoardLayerMesh m;
  m.material = key;
  for (int axis = 0; axis < 3; ++axis)
    for (int dir = 0; dir < 2; ++dir) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const std::uint32_t base = static_cast<std::uint32_t>(m.positions.size());
      for (int k = 0; k < 4; ++k) {
        std::array<float, 3> p{}, n{};
        p[axis] = static_cast<float>(dir ? hi[axis] : lo[axis]);
        p[u] = static_cast<float>((k == 1 || k == 2) ? hi[u] : lo[u]);
        p[v] = static_cast<float>(k >= 2 ? hi[v] : lo[v]);
        n[axis] = dir ? 1.0f : -1.0f;
        m.positions.push_back(p);
        m.normals.push_back(n);
      }
      if (dir)
        m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
      else
        m.indices.insert(m.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
  return m;
}

PartModel part_at(std::string path, std::string footprint, Vec3 t, std::size_t body) {
  PartModel p;
  p.path = std::move(path);
  p.designator = "R1";
  p.footprint = std::move(footprint);
  p.translation = t;
  p.body = body;
  p.kind = PartKind::Resistor;
  return p;
}

// A board slab with a mask, three parts of which two share a body, and one part whose
// body has only an empty mesh.
BoardModel small_model() {
  BoardModel m;
  m.half_thickness = 0.8;
  m.mask_color = {29, 107, 70};
  m.silk_color = {244, 244, 239};
  m.finish_color = {235, 187, 85};
  m.layers.push_back(box_mesh({0, 0, -0.8}, {20, 10, 0.8}, MaterialKey::core()));
  m.layers.push_back(box_mesh({0, 0, 0.8}, {20, 10, 0.81}, MaterialKey::mask(0)));
  m.layers.push_back(BoardLayerMesh{{}, {}, {}, MaterialKey::silk(0)});
  PartBody chip;
  chip.meshes.push_back(box_mesh({-0.5, -0.25, 0}, {0.5, 0.25, 0.35}, MaterialKey::body({40, 40, 40}, MaterialFamily::resistor)));
  chip.meshes.push_back(box_mesh({-0.5, -0.25, 0}, {-0.4, 0.25, 0.35}, MaterialKey::lead({200, 200, 200}, LeadWord::terminal)));
  PartBody empty;
  empty.meshes.push_back(BoardLayerMesh{{{0, 0, 0}}, {{0, 0, 1}}, {}, MaterialKey::core()});
  PartBody module;
  module.meshes.push_back(box_mesh({-2, -3, 0}, {2, 3, 1}, MaterialKey::body({180, 180, 180}, MaterialFamily::shield)));
  module.model_path = "/lib/Modules.3dshapes/ESP32 \"S3\".wrl";
  m.bodies = {chip, empty, module};
  m.parts.push_back(part_at("r1", "R_0402", {10, 5, 0.81}, 0));
  m.parts.push_back(part_at("x1", "Nothing", {1, 1, 0.81}, 1));
  auto r2 = part_at("r2", "R_0402_other", {12, 0, -0.81}, 0);
  r2.side = 1;
  r2.rotation = part_rotation(90, true);
  r2.value = "10k\n1%";
  m.parts.push_back(r2);
  auto u1 = part_at("u1", "ESP32", {4, 6, 0.81}, 2);
  u1.rotation = part_rotation(30, false);
  u1.kind = PartKind::Module;
  m.parts.push_back(u1);
  return m;
}

// Reads the file with tinygltf and compares it with the model it was written from: the
// node count, each node's mesh by name and every placed vertex in model millimetres.
// Returns the first difference, or an empty text.
std::string tinygltf_mismatch(const std::string& glb, const BoardModel& model) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model g;
  std::string err, warn;
  if (!loader.LoadBinaryFromMemory(&g, &err, &warn, reinterpret_cast<const unsigned char*>(glb.data()),
                                   static_cast<unsigned>(glb.size())))
    return "tinygltf: " + err;
  if (!warn.empty()) return "tinygltf warns: " + warn;
  // What should be there: the board node, then each part whose body has a mesh with indices.
  struct Want {
    std::string name;
    std::vector<const BoardLayerMesh*> meshes;
    const PartModel* part;
  };
  std::vector<Want> wants;
  auto with_indices = [](const std::vector<BoardLayerMesh>& ms) {
    std::vector<const BoardLayerMesh*> out;
    for (const auto& m : ms)
      if (!m.indices.empty()) out.push_back(&m);
    return out;
  };
  if (auto ms = with_indices(model.layers); !ms.empty()) wants.push_back({"board", ms, nullptr});
  for (const auto& p : model.parts)
    if (auto ms = with_indices(model.bodies[p.body].meshes); !ms.empty()) wants.push_back({p.path, ms, &p});
  if (g.nodes.size() != wants.size())
    return "nodes " + std::to_string(g.nodes.size()) + " want " + std::to_string(wants.size());
  if (g.scenes.size() != 1 || g.scenes[0].nodes.size() != wants.size()) return "scene nodes";
  for (std::size_t i = 0; i < wants.size(); ++i) {
    const auto& node = g.nodes[i];
    const auto& want = wants[i];
    if (node.name != want.name) return "node " + std::to_string(i) + " is " + node.name;
    const auto& mesh = g.meshes.at(static_cast<std::size_t>(node.mesh));
    if (mesh.primitives.size() != want.meshes.size()) return want.name + ": primitive count";
    std::array<double, 16> mat{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (!node.matrix.empty()) std::copy(node.matrix.begin(), node.matrix.end(), mat.begin());
    for (std::size_t k = 0; k < want.meshes.size(); ++k) {
      const auto& prim = mesh.primitives[k];
      const auto& src = *want.meshes[k];
      const auto& pos_acc = g.accessors.at(static_cast<std::size_t>(prim.attributes.at("POSITION")));
      const auto& idx_acc = g.accessors.at(static_cast<std::size_t>(prim.indices));
      if (pos_acc.count != src.positions.size() || idx_acc.count != src.indices.size())
        return want.name + ": counts";
      const auto& pv = g.bufferViews.at(static_cast<std::size_t>(pos_acc.bufferView));
      const unsigned char* pdata = g.buffers[0].data.data() + pv.byteOffset + pos_acc.byteOffset;
      const auto& iv = g.bufferViews.at(static_cast<std::size_t>(idx_acc.bufferView));
      const unsigned char* idata = g.buffers[0].data.data() + iv.byteOffset + idx_acc.byteOffset;
      for (std::size_t t = 0; t < src.indices.size(); ++t) {
        std::uint32_t index = 0;
        if (idx_acc.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
          std::uint16_t s;
          std::memcpy(&s, idata + 2 * t, 2);
          index = s;
        } else {
          std::memcpy(&index, idata + 4 * t, 4);
        }
        if (index != src.indices[t]) return want.name + ": index " + std::to_string(t);
      }
      for (std::size_t v = 0; v < src.positions.size(); ++v) {
        float f[3];
        std::memcpy(f, pdata + 12 * v, 12);
        // Placed in the file's frame, then back to model millimetres.
        double w[3];
        for (int r = 0; r < 3; ++r) w[r] = mat[r] * f[0] + mat[4 + r] * f[1] + mat[8 + r] * f[2] + mat[12 + r];
        const double got[3] = {w[0] * 1000, -w[2] * 1000, w[1] * 1000};
        double expect[3];
        const auto& p = src.positions[v];
        for (int r = 0; r < 3; ++r) {
          expect[r] = p[r];
          if (want.part) {
            const auto& rot = want.part->rotation;
            expect[r] = rot[3 * r] * p[0] + rot[3 * r + 1] * p[1] + rot[3 * r + 2] * p[2] +
                        want.part->translation[r];
          }
          if (std::fabs(got[r] - expect[r]) > 1e-4) return want.name + ": vertex " + std::to_string(v);
        }
      }
    }
  }
  return "";
}

// The bounds a reader trusts for culling and framing: every float accessor that declares
// min and max must hold only elements inside them, and each bound must be reached by some
// element (within float rounding). Empty when they hold, else what breaks.
std::string bounds_breach(const std::string& glb) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model g;
  std::string err, warn;
  if (!loader.LoadBinaryFromMemory(&g, &err, &warn, reinterpret_cast<const unsigned char*>(glb.data()),
                                   static_cast<unsigned>(glb.size())))
    return "tinygltf: " + err;
  for (std::size_t a = 0; a < g.accessors.size(); ++a) {
    const auto& acc = g.accessors[a];
    if (acc.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || acc.minValues.empty()) continue;
    const std::size_t n = acc.minValues.size();
    if (acc.maxValues.size() != n) return "accessor " + std::to_string(a) + ": min and max differ in size";
    const auto& view = g.bufferViews.at(static_cast<std::size_t>(acc.bufferView));
    const auto& data = g.buffers.at(static_cast<std::size_t>(view.buffer)).data;
    const std::size_t stride = view.byteStride ? view.byteStride : n * sizeof(float);
    std::vector<double> lo(n, INFINITY), hi(n, -INFINITY);
    for (std::size_t e = 0; e < acc.count; ++e)
      for (std::size_t c = 0; c < n; ++c) {
        float v;
        std::memcpy(&v, data.data() + view.byteOffset + acc.byteOffset + e * stride + c * sizeof(float), sizeof v);
        lo[c] = std::min(lo[c], double(v));
        hi[c] = std::max(hi[c], double(v));
      }
    for (std::size_t c = 0; c < n; ++c) {
      const double tol = 1e-6 * std::max({1.0, std::abs(lo[c]), std::abs(hi[c])});
      if (lo[c] < acc.minValues[c] - tol || hi[c] > acc.maxValues[c] + tol)
        return "accessor " + std::to_string(a) + ": an element outside its bounds";
      if (acc.count > 0 && (std::abs(lo[c] - acc.minValues[c]) > tol || std::abs(hi[c] - acc.maxValues[c]) > tol))
        return "accessor " + std::to_string(a) + ": a bound no element reaches";
    }
  }
  return "";
}

// gltf-validator's verdict on the file: its summary line and messages; true when it
// finds neither errors nor warnings.
bool validator_clean(const std::string& glb, const std::string& name, std::string& report) {
  const auto dir = std::filesystem::temp_directory_path() / ("kv3d-glb-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / (name + ".glb");
  std::ofstream(file, std::ios::binary) << glb;
  const auto out = dir / (name + ".txt");
  const int rc = std::system(("node '" KV_GLTF_VALIDATOR "' '" + file.string() + "' > '" + out.string() + "' 2>&1").c_str());
  {
    std::ifstream in(out);
    report.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return rc == 0 && report.find(" errors 0 warnings 0") != std::string::npos;
}

TEST(GlbPacking, BytesOfTheTable) {
  EXPECT_EQ(hex(pack_indices_u16_le({1, 258})), "01 00 02 01");
  EXPECT_EQ(hex(pack_indices_u32_le({1, 258})), "01 00 00 00 02 01 00 00");
  EXPECT_EQ(hex(pack_vertices_le({{1, 0, -2}})), "00 00 80 3F 00 00 00 00 00 00 00 C0");
  EXPECT_EQ(pack_vertices_le({}), "");
  EXPECT_EQ(pack_indices_u16_le({}), "");
  EXPECT_EQ(pack_indices_u32_le({}), "");
  // The low 16 bits only: the writer never picks this form for larger indices.
  EXPECT_EQ(hex(pack_indices_u16_le({0x12345})), "45 23");
}

TEST(GlbPacking, MeshPrimitivesSkipEmptyMeshesAndStopAtTheFirstError) {
  int calls = 0;
  const PrimitiveStep count = [&](const BoardLayerMesh&) -> std::expected<kv_json::Value, std::string> {
    return kv_json::Value(static_cast<std::uint64_t>(++calls));
  };
  const BoardLayerMesh empty{};
  const BoardLayerMesh full = box_mesh({0, 0, 0}, {1, 1, 1}, MaterialKey::core());
  auto none = mesh_primitives({empty, empty}, count);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(mesh_primitives({}, count)->empty());
  auto some = mesh_primitives({full, empty, full}, count);
  ASSERT_TRUE(some);
  ASSERT_EQ(some->size(), 2u);
  EXPECT_EQ((*some)[1].as_u64(), 2u);
  int n = 0;
  const PrimitiveStep fail_second = [&](const BoardLayerMesh&) -> std::expected<kv_json::Value, std::string> {
    if (++n == 2) return std::unexpected("second failed");
    return kv_json::Value(1u);
  };
  auto failed = mesh_primitives({full, full, full}, fail_second);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "second failed");
  EXPECT_EQ(n, 2);
}

TEST(GlbMatrix, NumbersAsWritten) {
  struct Row {
    Matrix3 rotation;
    Vec3 translation;
    const char* text;
  } rows[] = {
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {10, 20, 0.8},
       "[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.01,0.0008,-0.02,1.0]"},
      // y = 0 stays -0.0 (not snapped); a rotation entry of 1e-16 is a positive zero, a
      // translation of 1e-16 mm is kept.
      {{1, 1e-16, -0.0, -1e-16, 1, 0, 0, 0, 1}, {1e-16, 0, 0},
       "[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,1e-19,0.0,-0.0,1.0]"},
      // The bottom side: the part's +Z points down, the file's -Y.
      {part_rotation(0, true), {5, 5, -0.8},
       "[-1.0,0.0,0.0,0.0,0.0,-1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.005,-0.0008,-0.005,1.0]"},
  };
  for (const auto& r : rows) {
    PartModel p;
    p.rotation = r.rotation;
    p.translation = r.translation;
    kv_json::Array a;
    for (const double v : glb_node_matrix(p)) a.emplace_back(v);
    EXPECT_EQ(kv_json::to_compact(kv_json::Value(std::move(a))), r.text);
  }
}

TEST(GlbMaterial, FactorsAndNames) {
  BoardModel m = small_model();
  struct Row {
    MaterialKey key;
    const char* lookup;
    const char* json;
  } rows[] = {
      {MaterialKey::core(), "core#c9bf8f",
       R"({"name":"core","pbrMetallicRoughness":{"baseColorFactor":[0.5840784178911641,0.5209955732043543,0.27467731206038465,1.0],"metallicFactor":0.0,"roughnessFactor":0.6},"extras":{"color":"#c9bf8f"}})"},
      {MaterialKey::mask(0), "mask-top#1d6b46", nullptr},
      {MaterialKey::copper(1), "copper-bottom#ebbb55", nullptr},
      {MaterialKey::body({1, 2, 3}, MaterialFamily::crystal), "body-crystal#010203", nullptr},
      {MaterialKey::body({1, 2, 3}, MaterialFamily::ic), "body-ic#010203", nullptr},
      {MaterialKey::lead({255, 255, 255}, LeadWord::pin), "pin#ffffff", nullptr},
  };
  for (const auto& r : rows) {
    const auto mat = glb_material(r.key, m);
    EXPECT_EQ(mat.key, r.lookup);
    if (r.json) {
      EXPECT_EQ(kv_json::to_compact(mat.object), r.json);
    }
  }
  auto metal = [&](MaterialKey k) {
    return glb_material(k, m).object.find("pbrMetallicRoughness")->find("metallicFactor")->as_f64();
  };
  auto two_sided = [&](MaterialKey k) { return glb_material(k, m).object.find("doubleSided") != nullptr; };
  EXPECT_EQ(metal(MaterialKey::mask(0)), 0.0);
  EXPECT_TRUE(two_sided(MaterialKey::mask(0)));
  EXPECT_EQ(metal(MaterialKey::copper(1)), 1.0);
  EXPECT_TRUE(two_sided(MaterialKey::copper(1)));
  EXPECT_EQ(glb_material(MaterialKey::copper(1), m).object.find("pbrMetallicRoughness")->find("roughnessFactor")->as_f64(), 0.3);
  EXPECT_TRUE(two_sided(MaterialKey::hole_plating()));
  EXPECT_EQ(metal(MaterialKey::hole_plating()), 1.0);
  EXPECT_FALSE(two_sided(MaterialKey::lead({1, 1, 1}, LeadWord::lead)));
  EXPECT_EQ(metal(MaterialKey::lead({1, 1, 1}, LeadWord::lead)), 1.0);
  EXPECT_EQ(metal(MaterialKey::body({1, 2, 3}, MaterialFamily::shield)), 1.0);
  EXPECT_EQ(metal(MaterialKey::body({1, 2, 3}, MaterialFamily::crystal)), 1.0);
  EXPECT_EQ(metal(MaterialKey::body({1, 2, 3}, MaterialFamily::ic)), 0.0);
  EXPECT_FALSE(two_sided(MaterialKey::core()));
}

TEST(GlbWrite, LayoutOfTheSmallModel) {
  const BoardModel model = small_model();
  auto glb = write_glb(model);
  ASSERT_TRUE(glb);
  const std::string& b = *glb;
  EXPECT_EQ(b.substr(0, 4), "glTF");
  EXPECT_EQ(u32_at(b, 4), 2u);
  EXPECT_EQ(u32_at(b, 8), b.size());
  const std::uint32_t j = u32_at(b, 12);
  EXPECT_EQ(j % 4, 0u);
  EXPECT_EQ(b.substr(16, 4), "JSON");
  EXPECT_EQ(u32_at(b, 20 + j) % 4, 0u);
  EXPECT_EQ(b.substr(24 + j, 4), std::string("BIN\0", 4));
  EXPECT_EQ(28 + j + u32_at(b, 20 + j), b.size());

  const auto doc = doc_of(b);
  const auto& nodes = doc.find("nodes")->array();
  // The board, r1, r2 (sharing r1's mesh) and u1; x1's body has no indices.
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(kv_json::to_compact(*doc.find("scenes")), R"([{"name":"board","nodes":[0,1,2,3]}])");
  EXPECT_EQ(kv_json::to_compact(nodes[0]), R"({"name":"board","mesh":0,"extras":{"thickness":1.6,"units":"m"}})");
  EXPECT_EQ(nodes[1].find("mesh")->as_u64(), 1u);
  EXPECT_EQ(nodes[2].find("mesh")->as_u64(), 1u);
  EXPECT_EQ(nodes[3].find("mesh")->as_u64(), 2u);
  const auto& meshes = doc.find("meshes")->array();
  ASSERT_EQ(meshes.size(), 3u);
  EXPECT_EQ(meshes[1].find("name")->string(), "R_0402");
  EXPECT_EQ(meshes[0].find("primitives")->array().size(), 2u);  // the empty silk layer is passed over
  EXPECT_EQ(kv_json::to_compact(*nodes[1].find("extras")),
            R"({"path":"r1","designator":"R1","footprint":"R_0402","side":"top","kind":"resistor","family":"resistor"})");
  EXPECT_EQ(kv_json::to_compact(*nodes[2].find("extras")),
            R"({"path":"r2","designator":"R1","value":"10k\n1%","footprint":"R_0402_other","side":"bottom","kind":"resistor","family":"resistor"})");
  EXPECT_EQ(nodes[3].find("extras")->find("model")->string(), "ESP32 \"S3\".wrl");
  // The raw text escapes the quotes and the line break.
  const auto json = split(b).json;
  EXPECT_NE(json.find(R"("model":"ESP32 \"S3\".wrl")"), std::string::npos);
  EXPECT_NE(json.find(R"("value":"10k\n1%")"), std::string::npos);
  EXPECT_EQ(json.find("byteStride"), std::string::npos);
  // Five materials: core, mask, body, terminal, shield body.
  EXPECT_EQ(doc.find("materials")->array().size(), 5u);
  for (const auto& view : doc.find("bufferViews")->array())
    EXPECT_EQ(view.find("byteOffset")->as_u64() % 4, 0u);
  for (const auto& acc : doc.find("accessors")->array()) EXPECT_EQ(acc.find("byteOffset"), nullptr);
  EXPECT_EQ(doc.find("buffers")->array()[0].find("byteLength")->as_u64(), split(b).bin.size());
  EXPECT_EQ(tinygltf_mismatch(b, model), "");
  // Texts that aren't UTF-8 are written with U+FFFD, so the JSON stays readable.
  BoardModel odd = small_model();
  odd.parts[0].path = "r\xFF" "1";
  const auto odd_doc = doc_of(*write_glb(odd));
  EXPECT_EQ(odd_doc.find("nodes")->array()[1].find("name")->string(), "r\xEF\xBF\xBD" "1");
}

TEST(GlbWrite, BoundsAreTheWidenedSinglePrecisionValues) {
  BoardModel m;
  m.layers.push_back(box_mesh({0.1, 0, 0}, {1, 1, 1}, MaterialKey::core()));
  auto glb = write_glb(m);
  ASSERT_TRUE(glb);
  const auto doc = doc_of(*glb);
  const auto& acc = doc.find("accessors")->array()[0];
  EXPECT_EQ(kv_json::to_compact(*acc.find("min")), "[0.00010000000474974513,0.0,-0.0010000000474974513]");
  EXPECT_EQ(kv_json::to_compact(*acc.find("max")), "[0.0010000000474974513,0.0010000000474974513,-0.0]");
  // A NaN coordinate is passed over by the bounds and the file still has them.
  m.layers[0].positions[0][0] = NAN;
  const auto nan_doc = doc_of(*write_glb(m));
  EXPECT_EQ(kv_json::to_compact(*nan_doc.find("accessors")->array()[0].find("min")),
            "[0.00010000000474974513,0.0,-0.0010000000474974513]");
}

TEST(GlbWrite, EmptyModelAndBoardOnly) {
  auto empty = write_glb(BoardModel{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(u32_at(*empty, 8), empty->size());
  EXPECT_EQ(split(*empty).bin, "");
  EXPECT_EQ(empty->substr(empty->size() - 4), std::string("BIN\0", 4));
  const auto doc = doc_of(*empty);
  EXPECT_EQ(kv_json::to_compact(*doc.find("scenes")), R"([{"name":"board","nodes":[]}])");
  EXPECT_EQ(kv_json::to_compact(*doc.find("asset")), R"({"version":"2.0","generator":"Korvane kv-3d"})");
}

TEST(GlbWrite, IndexWidthAndPadding) {
  struct Row {
    std::size_t positions;
    std::size_t indices;
    std::uint64_t component;
    std::uint64_t next_offset;  // of the bufferView after the indices
  } rows[] = {
      {65'535, 3, 5123, 0},
      {65'536, 3, 5125, 0},
      {3, 3, 5123, 0},
      {3, 6, 5123, 0},
  };
  for (const auto& r : rows) {
    BoardModel m;
    BoardLayerMesh mesh;
    mesh.positions.assign(r.positions, {0, 0, 0});
    mesh.positions[1] = {1, 0, 0};
    mesh.positions[2] = {0, 1, 0};
    mesh.normals.assign(r.positions, {0, 0, 1});
    for (std::size_t i = 0; i < r.indices; ++i) mesh.indices.push_back(static_cast<std::uint32_t>(i % 3));
    m.layers = {mesh, mesh};
    const auto doc = doc_of(*write_glb(m));
    const auto& acc = doc.find("accessors")->array();
    EXPECT_EQ(acc[2].find("componentType")->as_u64(), r.component) << r.positions;
    const auto& views = doc.find("bufferViews")->array();
    const std::uint64_t end = views[2].find("byteOffset")->as_u64() + views[2].find("byteLength")->as_u64();
    const std::uint64_t next = views[3].find("byteOffset")->as_u64();
    EXPECT_EQ(next, (end + 3) / 4 * 4) << r.positions;
    if (r.component == 5123 && r.indices % 2 == 1) {
      EXPECT_EQ(next - end, 2u);
    }
  }
}

// tinygltf reads every file back to the model's nodes and placed vertices, every
// accessor's declared bounds fit its data, and gltf-validator finds neither errors nor
// warnings. A copy that lost a part, or whose part moved across an axis, or whose bounds
// no longer fit the data, must be caught.
TEST(GlbReadBack, IndependentReaders) {
  const BoardModel model = small_model();
  const auto glb = *write_glb(model);
  struct Row {
    const char* name;
    std::string bytes;
    bool tinygltf_same;
    bool bounds_hold;
  } rows[] = {
      {"small", glb, true, true},
      {"lost-part", repack(glb, [](kv_json::Value& d) {
         d.find("nodes")->array().pop_back();
         d.find("scenes")->array()[0].find("nodes")->array().pop_back();
       }), false, true},
      {"flipped-y", repack(glb, [](kv_json::Value& d) {
         auto& m = d.find("nodes")->array()[1].find("matrix")->array()[14];
         m = kv_json::Value(-m.as_f64());
       }), false, true},
      {"bad-bounds", repack(glb, [](kv_json::Value& d) {
         d.find("accessors")->array()[0].find("max")->array()[0] = kv_json::Value(5.0);
       }), true, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(tinygltf_mismatch(r.bytes, model).empty(), r.tinygltf_same) << r.name << ": " << tinygltf_mismatch(r.bytes, model);
    const std::string breach = bounds_breach(r.bytes);
    EXPECT_EQ(breach.empty(), r.bounds_hold) << r.name << ": " << breach;
    std::string report;
    EXPECT_EQ(validator_clean(r.bytes, r.name, report), r.bounds_hold) << r.name << "\n" << report;
  }

}

TEST(GlbReadBack, BuiltBoards) {
  for (const auto& c : testing::fixture_boards) {
    auto model = build_board_model(fixture(c.design, c.bundle), nullptr, NoModels{}, {});
    ASSERT_TRUE(model) << c.design;
    const auto glb = write_glb(*model);
    ASSERT_TRUE(glb);
    EXPECT_EQ(tinygltf_mismatch(*glb, *model), "") << c.design;
    EXPECT_EQ(bounds_breach(*glb), "") << c.design;
    std::string report;
    EXPECT_TRUE(validator_clean(*glb, c.design, report)) << report;
  }
}

}  // namespace
}  // namespace kv_3d
