#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "kv-3d/convert.hpp"
#include "kv-3d/kinds.hpp"

namespace kv_3d {
namespace {

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_f32(std::string& out, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  put_u32(out, v);
}

std::string glb(std::string json, const std::string& bin) {
  while (json.size() % 4) json.push_back(' ');
  std::string out;
  put_u32(out, 0x46546C67);
  put_u32(out, 2);
  put_u32(out, static_cast<std::uint32_t>(28 + json.size() + bin.size()));
  put_u32(out, static_cast<std::uint32_t>(json.size()));
  put_u32(out, 0x4E4F534A);
  out += json;
  put_u32(out, static_cast<std::uint32_t>(bin.size()));
  put_u32(out, 0x004E4942);
  out += bin;
  return out;
}

// One triangle's three positions (bytes 0..35) and u16 indices 0 1 2 (36..41, padded to 44).
std::string triangle_bin(std::array<float, 9> p) {
  std::string bin;
  for (const float f : p) put_f32(bin, f);
  for (const std::uint16_t i : {0, 1, 2}) {
    bin.push_back(static_cast<char>(i));
    bin.push_back(0);
  }
  bin.append(2, '\0');
  return bin;
}

constexpr const char* TRIANGLE_DATA =
    R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
    R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],)"
    R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],)"
    R"("buffers":[{"byteLength":44}])";

std::string doc(const std::string& nodes, const std::string& scene_roots, const std::string& extra = "",
                const std::string& materials = R"([{"pbrMetallicRoughness":{"baseColorFactor":[0.5,0.5,0.5,1]}}])",
                const std::string& mode = "") {
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":)" + scene_roots + R"(}],"nodes":)" + nodes +
         R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0)" + mode + R"(}]}],)" +
         "\"materials\":" + materials + "," + TRIANGLE_DATA + extra + "}";
}

const std::array<float, 9> UNIT{0, 0, 0, 0.001f, 0, 0, 0, 0.002f, 0.003f};

TEST(ModelGlb, FootprintFrameAndAxes) {
  // The parent's translation and M1's own rotation are dropped; the child's 1 mm applies.
  const auto g = glb(doc(R"([{"translation":[1,0,0],"children":[1]},)"
                         R"({"name":"M1","rotation":[0,0,0.7071068,0.7071068],"children":[2]},)"
                         R"({"translation":[0.001,0,0],"mesh":0}])",
                         "[0]"),
                     triangle_bin(UNIT));
  auto meshes = read_model_glb_bytes(g);
  ASSERT_TRUE(meshes) << meshes.error();
  ASSERT_EQ(meshes->size(), 1u);
  const auto& m = (*meshes)[0].mesh;
  ASSERT_EQ(m.positions.size(), 3u);
  auto near = [](Vec3 a, Vec3 b) { return std::fabs(a[0] - b[0]) < 1e-6 && std::fabs(a[1] - b[1]) < 1e-6 && std::fabs(a[2] - b[2]) < 1e-6; };
  EXPECT_TRUE(near(m.positions[0], {1, 0, 0}));
  EXPECT_TRUE(near(m.positions[1], {2, 0, 0}));
  // glTF (0, 0.002, 0.003) is 2 mm up and 3 mm towards -Y.
  EXPECT_TRUE(near(m.positions[2], {1, -3, 2}));
  EXPECT_EQ(m.triangles, (std::vector<std::array<std::uint32_t, 3>>{{0, 1, 2}}));
  EXPECT_EQ((*meshes)[0].colour, (Rgb{188, 188, 188}));
  EXPECT_EQ((*meshes)[0].transparency, 0.0);
  EXPECT_EQ((*meshes)[0].name, std::nullopt);
  // Without normals each corner has the face normal.
  const Vec3 n = m.normals[0];
  EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1, 1e-12);
}

TEST(ModelGlb, FailuresAndLimits) {
  const std::string tri = triangle_bin(UNIT);
  const struct {
    const char* name;
    std::string bytes;
    const char* error;  // nullptr: reads
  } rows[] = {
      {"no footprint node", glb(doc(R"([{"name":"X","mesh":0}])", "[0]"), tri), "the GLB has no footprint"},
      {"no scene", glb(R"({"asset":{"version":"2.0"},"nodes":[{"name":"M1"}]})", ""), "the GLB has no scene"},
      {"first scene without a default",
       glb(R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]},{"nodes":[]}],"nodes":[{"name":"M1"}]})", ""), nullptr},
      {"a default scene that is missing", glb(R"({"scene":3,"scenes":[{"nodes":[0]}],"nodes":[{"name":"M1"}]})", ""),
       "the GLB doesn't read (the default scene is missing)"},
      {"not JSON", glb("{nope", ""), nullptr},
      {"version 1", [] { auto g = glb("{}", ""); g[4] = 1; return g; }(), "the GLB doesn't read (the container isn't version 2)"},
      {"cut short", glb(doc(R"([{"name":"M1","mesh":0}])", "[0]"), tri).substr(0, 60),
       "the GLB doesn't read (the file is shorter than its header says)"},
      {"indices past the vertices", [&] { auto b = tri; b[40] = 3; return glb(doc(R"([{"name":"M1","mesh":0}])", "[0]"), b); }(),
       "the GLB's indices run past its vertices"},
      {"an accessor past its data",
       glb(doc(R"([{"name":"M1","mesh":0}])", "[0]"), tri.substr(0, 20)), "the GLB doesn't read (accessor 0 runs past its data)"},
      {"a node with two parents", glb(doc(R"([{"name":"M1","children":[2]},{"children":[2]},{"mesh":0}])", "[0,1]"), tri),
       "the GLB doesn't read (a node has two parents)"},
      {"a cycle through a root", glb(doc(R"([{"name":"M1","children":[1]},{"children":[0]}])", "[0]"), tri),
       "the GLB doesn't read (a scene's root has a parent)"},
      {"M1 without mesh or children", glb(doc(R"([{"name":"M1"}])", "[0]"), tri), nullptr},
  };
  for (const auto& r : rows) {
    const auto got = read_model_glb_bytes(r.bytes);
    if (r.error == nullptr) {
      if (std::string(r.name) == "not JSON") {
        ASSERT_FALSE(got) << r.name;
        EXPECT_TRUE(got.error().starts_with("the GLB doesn't read (")) << got.error();
      } else {
        ASSERT_TRUE(got) << r.name << ": " << got.error();
        EXPECT_TRUE(got->empty()) << r.name;
      }
    } else {
      ASSERT_FALSE(got) << r.name;
      EXPECT_EQ(got.error(), r.error) << r.name;
    }
  }
}

TEST(ModelGlb, SkippedPrimitivesDepthAndBudget) {
  const std::string tri = triangle_bin(UNIT);
  // A triangle strip, and a primitive whose data is in an outside buffer, add nothing.
  auto strip = read_model_glb_bytes(glb(doc(R"([{"name":"M1","mesh":0}])", "[0]", "", "[{}]", R"(,"mode":5)"), tri));
  ASSERT_TRUE(strip);
  EXPECT_TRUE(strip->empty());
  std::string outside = doc(R"([{"name":"M1","mesh":0}])", "[0]");
  outside.replace(outside.find(R"("buffers":[{"byteLength":44}])"), 29, R"("buffers":[{"byteLength":44,"uri":"x.bin"}])");
  auto elsewhere = read_model_glb_bytes(glb(outside, tri));
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  EXPECT_TRUE(elsewhere->empty());

  // A chain of nodes from the root: the mesh at depth 64 reads, at 65 fails.
  for (const int depth : {64, 65}) {
    std::string nodes = "[";
    for (int i = 0; i <= depth; ++i) {
      if (i) nodes += ",";
      nodes += i == 0 ? R"({"name":"M1")" : "{";
      if (i < depth) nodes += std::string(i == 0 ? "," : "") + "\"children\":[" + std::to_string(i + 1) + "]";
      if (i == depth) nodes += std::string(i == 0 ? "," : "") + "\"mesh\":0";
      nodes += "}";
    }
    nodes += "]";
    auto got = read_model_glb_bytes(glb(doc(nodes, "[0]"), tri));
    if (depth == 64) {
      EXPECT_TRUE(got) << got.error();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "the GLB's nodes nest too deep");
    }
  }

  // 100,000 triangles over the file read; one more fails. Seven indices are two triangles.
  for (const std::uint64_t count : {std::uint64_t{300'000}, std::uint64_t{300'003}, std::uint64_t{7}}) {
    std::string bin;
    for (const float f : UNIT) put_f32(bin, f);
    bin.append(count, '\0');
    if (count == 7) bin[36 + 6] = 1;
    while (bin.size() % 4) bin.push_back('\0');
    const std::string json =
        R"({"scenes":[{"nodes":[0]}],"nodes":[{"name":"M1","mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},{"bufferView":1,"componentType":5121,"count":)" +
        std::to_string(count) + R"(,"type":"SCALAR"}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":)" +
        std::to_string(count) + R"(}],"buffers":[{"byteLength":)" + std::to_string(bin.size()) + "}]}";
    auto got = read_model_glb_bytes(glb(json, bin));
    if (count == 300'003) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "the model has too many triangles");
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ((*got)[0].mesh.triangles.size(), count / 3);
      // No material: the default white.
      EXPECT_EQ((*got)[0].colour, (Rgb{255, 255, 255}));
    }
  }
}

TEST(ModelGlb, MaterialsColoursAndPieces) {
  auto linear = [](Rgb c) {
    return "[" + std::to_string(srgb_to_linear(c[0])) + "," + std::to_string(srgb_to_linear(c[1])) + "," +
           std::to_string(srgb_to_linear(c[2]));
  };
  const struct {
    std::string material;
    Rgb colour;
    std::optional<std::string> name;
    double transparency;
  } rows[] = {
      {R"({"pbrMetallicRoughness":{"baseColorFactor":)" + linear({211, 208, 200}) + ",1]}}", {211, 208, 200}, "PIN-01", 0},
      {R"({"pbrMetallicRoughness":{"baseColorFactor":)" + linear({219, 190, 124}) + ",1]}}", {219, 190, 124}, "PIN-02", 0},
      {R"({"pbrMetallicRoughness":{"baseColorFactor":)" + linear({222, 188, 126}) + ",1]}}", {222, 188, 126}, std::nullopt, 0},
      {R"({"pbrMetallicRoughness":{"baseColorFactor":[1,1,1,0.25]},"alphaMode":"BLEND"})", {255, 255, 255}, std::nullopt, 0.75},
      {R"({"pbrMetallicRoughness":{"baseColorFactor":[1,1,1,0.25]},"alphaMode":"OPAQUE"})", {255, 255, 255}, std::nullopt, 0},
      {R"({"pbrMetallicRoughness":{"baseColorFactor":[2,-1,0.5,1]}})", {255, 0, 188}, std::nullopt, 0},
  };
  for (const auto& r : rows) {
    auto got = read_model_glb_bytes(glb(doc(R"([{"name":"M1","mesh":0}])", "[0]", "", "[" + r.material + "]"), triangle_bin(UNIT)));
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].colour, r.colour) << r.material;
    EXPECT_EQ((*got)[0].name, r.name) << r.material;
    EXPECT_DOUBLE_EQ((*got)[0].transparency, r.transparency) << r.material;
  }
  // Two nodes with primitives of one material make one piece; the second half's indices
  // start after the first half's positions.
  auto two = read_model_glb_bytes(glb(doc(R"([{"name":"M1","mesh":0,"children":[1]},{"translation":[0,0.001,0],"mesh":0}])", "[0]"),
                                      triangle_bin(UNIT)));
  ASSERT_TRUE(two) << two.error();
  ASSERT_EQ(two->size(), 1u);
  EXPECT_EQ((*two)[0].mesh.triangles, (std::vector<std::array<std::uint32_t, 3>>{{0, 1, 2}, {3, 4, 5}}));
  EXPECT_NEAR((*two)[0].mesh.positions[3][2], 1.0, 1e-6);
}

TEST(ModelGlb, FileSizeLimit) {
  const auto dir = std::filesystem::temp_directory_path() / ("kv3d-glbread-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string json = R"({"scenes":[{"nodes":[0]}],"nodes":[{"name":"M1"}]})";
  for (const std::uint64_t extra : {std::uint64_t{0}, std::uint64_t{1}}) {
    std::string j = json;
    while (j.size() % 4) j.push_back(' ');
    const std::size_t bin = MODEL_GLB_MAX_BYTES - 28 - j.size();
    std::string bytes = glb(j, std::string(bin, '\0'));
    ASSERT_EQ(bytes.size(), MODEL_GLB_MAX_BYTES);
    bytes.append(extra, '\0');
    const auto file = dir / "big.glb";
    std::ofstream(file, std::ios::binary) << bytes;
    auto got = read_model_glb(file);
    if (extra == 0) {
      EXPECT_TRUE(got) << got.error();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "the GLB is over 64 MB");
    }
  }
  auto missing = read_model_glb(dir / "missing.glb");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kv_3d
