#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <filesystem>
#include <fstream>

#include "kv-3d/models.hpp"
#include "kv-3d/wrl.hpp"

namespace kv_3d {
namespace {

const std::string HEAD = "#VRML V2.0 utf8\n";

std::string quad_shape(const std::string& extra_geometry = "", const std::string& appearance = "") {
  return "Shape { " + appearance +
         " geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0] } coordIndex [0 1 2 3 -1] " +
         extra_geometry + " } }\n";
}

std::vector<ModelMesh> read_ok(const std::string& text, std::uint64_t budget = 100'000) {
  auto got = read_vrml(text, budget);
  EXPECT_TRUE(got) << (got ? "" : got.error()) << "\n" << text;
  return got ? std::move(*got) : std::vector<ModelMesh>{};
}

// The triangles of a mesh as the points of their corners.
std::vector<std::array<Vec3, 3>> corners(const ModelMesh& m) {
  std::vector<std::array<Vec3, 3>> out;
  for (const auto& t : m.mesh.triangles) out.push_back({m.mesh.positions[t[0]], m.mesh.positions[t[1]], m.mesh.positions[t[2]]});
  return out;
}

TEST(Vrml, ErrorsOfTheText) {
  const struct {
    std::string text;
    const char* error;
  } rows[] = {
      {"", "The 3D model isn't a VRML 2.0 file."},
      {"#VRML V1.0 ascii\n", "The 3D model isn't a VRML 2.0 file."},
      {"\n#VRML V2.0 utf8\n", "The 3D model isn't a VRML 2.0 file."},
      {"#VRML V2.", "The 3D model isn't a VRML 2.0 file."},
      {HEAD + "Shape { geometry IndexedFaceSet { coord Coordinate { point [ 1e999 ] } } }", "The VRML file has a number out of range."},
      {HEAD + "Shape { url \"abc", "The VRML file has a string that never ends."},
      {HEAD + "[ ]", "The VRML file has a stray bracket."},
      {HEAD + "Group { children [ Shape { } ", "The VRML file has a list that never ends."},
      {HEAD + "Group { children [ } ] }", "The VRML file has a list it can't read."},
      {HEAD + "Shape geometry", "The VRML file lacks the `{` after `Shape`."},
      {HEAD + "Shape {", "The VRML file has a `Shape` it can't read."},
      {HEAD + "DEF [", "The VRML file lacks a name where one belongs."},
      {HEAD + "DEF", "The VRML file ends early."},
      {HEAD + "ROUTE a TO", "The VRML file ends early."},
      {HEAD + "PROTO P { }", "The VRML file has a prototype it can't read."},
      {HEAD + "PROTO P [ field SFFloat x 1 ] [ ]", "The VRML file has a prototype it can't read."},
      {HEAD + "Shape { } nan", "The VRML file ends early."},
      {HEAD + "Shape { x -inf }", "The VRML file has a number out of range."},
  };
  for (const auto& r : rows) {
    auto got = read_vrml(r.text, 100'000);
    ASSERT_FALSE(got) << r.text;
    EXPECT_EQ(got.error(), r.error) << r.text;
  }
}

TEST(Vrml, HeadersCommentsAndSkippedStatements) {
  EXPECT_TRUE(read_ok(HEAD + "# nothing but comments\n").empty());
  const std::string body = quad_shape();
  EXPECT_EQ(read_ok("\xEF\xBB\xBF\xEF\xBB\xBF" + HEAD + body), read_ok(HEAD + body));
  // PROTO, EXTERNPROTO and ROUTE at the top and inside nodes; a prototype's instance and an
  // unknown USE are ignored.
  const auto got = read_ok(HEAD +
                           "PROTO Thing [ field SFFloat a 1 ] { Group { children [ " + quad_shape() + " ] } }\n"
                           "EXTERNPROTO Far [ field SFFloat a ] [ \"urn:x\" \"http://x\" ]\n"
                           "Thing { a 2 }\n"
                           "Group { ROUTE a.b TO c.d children [ USE nothing " + quad_shape() + " ] }\n"
                           "ROUTE x.y TO z.w\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mesh.triangles.size(), 2u);
  // Shapes without geometry, or with another geometry, give nothing.
  EXPECT_TRUE(read_ok(HEAD + "Shape { } Shape { geometry Box { size 1 1 1 } }").empty());
  // A number too small to hold is a zero, not an error.
  EXPECT_TRUE(read_ok(HEAD + "Shape { x 1e-999 y -0.0001e-400 }").empty());
}

TEST(Vrml, FacesWindingAndTransforms) {
  const Vec3 p0{0, 0, 0}, p1{1, 0, 0}, p2{1, 1, 0}, p3{0, 1, 0};
  auto plain = read_ok(HEAD + quad_shape());
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(corners(plain[0]), (std::vector<std::array<Vec3, 3>>{{p0, p1, p2}, {p0, p2, p3}}));
  EXPECT_EQ(plain[0].mesh.positions.size(), 6u);
  EXPECT_EQ(plain[0].mesh.normals[0], (Vec3{0, 0, 1}));
  EXPECT_EQ(plain[0].colour, (Rgb{204, 204, 204}));
  EXPECT_EQ(plain[0].transparency, 0.0);
  EXPECT_EQ(plain[0].name, std::nullopt);
  auto cw = read_ok(HEAD + quad_shape("ccw FALSE"));
  EXPECT_EQ(corners(cw[0]), (std::vector<std::array<Vec3, 3>>{{p0, p2, p1}, {p0, p3, p2}}));
  auto mirrored = read_ok(HEAD + "Transform { scale -1 1 1 children " + quad_shape() + " }");
  const Vec3 m1{-1, 0, 0}, m2{-1, 1, 0}, m3{0, 1, 0};
  EXPECT_EQ(corners(mirrored[0]), (std::vector<std::array<Vec3, 3>>{{p0, m2, m1}, {p0, m3, m2}}));
  EXPECT_EQ(mirrored[0].mesh.normals[0], (Vec3{0, 0, 1}));  // still the declared front
  // A face of two indices, and a last face without its -1; a bad index drops its face alone.
  auto faces = read_ok(HEAD +
                       "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0 7 7] } "
                       "coordIndex [0 1 -1 0 7 2 -1 0 1.5 2 -1 0 1 2] } }");
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(corners(faces[0]), (std::vector<std::array<Vec3, 3>>{{p0, p1, p2}}));
  // Two numbers of a translation move nothing; the later of two counts; an axis 0 0 0 turns nothing.
  auto moved = read_ok(HEAD + "Transform { translation 5 5 translation 0 0 2 rotation 0 0 0 1.5 children " + quad_shape() + " }");
  EXPECT_EQ(moved[0].mesh.positions[0], (Vec3{0, 0, 2}));
  auto short_t = read_ok(HEAD + "Transform { translation 5 5 children " + quad_shape() + " }");
  EXPECT_EQ(short_t[0].mesh.positions[1], p1);
  // A quarter turn about +Z around the centre (1, 0, 0), then moved up 1.
  auto turned = read_ok(HEAD + "Transform { translation 0 0 1 center 1 0 0 rotation 0 0 1 1.5707963267948966 children " +
                        quad_shape() + " }");
  const Vec3 q = turned[0].mesh.positions[0];  // the point (0, 0, 0)
  EXPECT_NEAR(q[0], 1, 1e-12);
  EXPECT_NEAR(q[1], -1, 1e-12);
  EXPECT_NEAR(q[2], 1, 1e-12);
  EXPECT_EQ(vrml_transform_point({1, 2, 3}, {{{1, 0, 0, 10}, {0, 2, 0, 0}, {0, 0, 1, -1}}}), (Vec3{11, 4, 2}));
}

TEST(Vrml, MaterialsDefUseAndChoices) {
  auto coloured = read_ok(HEAD + quad_shape("", "appearance Appearance { material DEF PIN-01 Material { diffuseColor 1.2 -0.1 0.5 transparency 0.25 } }") +
                          quad_shape("", "appearance Appearance { material USE PIN-01 }"));
  ASSERT_EQ(coloured.size(), 2u);
  for (const auto& m : coloured) {
    EXPECT_EQ(m.colour, (Rgb{255, 0, 128}));
    EXPECT_EQ(m.transparency, 0.25);
    EXPECT_EQ(m.name, "PIN-01");
  }
  // A DEF is entered only at its closing brace: a USE inside its own body finds nothing.
  auto self = read_ok(HEAD + "DEF G Group { children [ USE G " + quad_shape() + " ] } USE G");
  EXPECT_EQ(self.size(), 2u);  // the root and its USE, each with its one shape
  const std::string choice = "Switch { whichChoice {} choice [ " + quad_shape() +
                             " Transform { translation 0 0 5 children " + quad_shape() + " } ] }";
  const auto pick = [&](const std::string& which) {
    std::string text = choice;
    text.replace(text.find("{}"), 2, which);
    return read_ok(HEAD + text);
  };
  ASSERT_EQ(pick("1").size(), 1u);
  EXPECT_EQ(pick("1")[0].mesh.positions[0][2], 5);
  EXPECT_TRUE(pick("-1").empty());
  EXPECT_TRUE(pick("2").empty());
  EXPECT_TRUE(pick("1e300").empty());
  auto lod = read_ok(HEAD + "LOD { level [ " + quad_shape() + " Transform { children " + quad_shape() + " } ] }");
  EXPECT_EQ(lod.size(), 1u);
  // 0x1F in a list is a word, and so ignored.
  EXPECT_EQ(read_ok(HEAD + "Shape { geometry IndexedFaceSet { coord Coordinate { point [0x1F 0 0 0 1 0 0 0 1 0] } coordIndex [0 1 2] } }")[0]
                .mesh.triangles.size(),
            1u);
}

TEST(Vrml, NumbersReadExactlyAsTheFullConversion) {
  // Short decimals take a quicker road than long ones or those with exponents; both must
  // give the correctly rounded value, bit for bit.
  std::mt19937_64 random(7);
  std::vector<std::string> words = {"0.1", "0.3", "123456789012345", "1234567890123456", "9.99999999999999",
                                    "0.000000000000001", "-2.675", "+0.7", ".5", "5.", "17", "1e-3", "4.35E2"};
  while (words.size() < 3000) {
    const int digits = 1 + static_cast<int>(random() % 17);
    std::string w;
    for (int d = 0; d < digits; ++d) w += static_cast<char>('1' + random() % 9);
    w.insert(random() % (w.size() + 1), ".");
    if (random() % 2) w.insert(0, "-");
    words.push_back(w);
  }
  std::string text = "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate { point [";
  for (const auto& w : words) text += " " + w;
  text += " ] } coordIndex [";
  const std::size_t points = words.size() / 3;
  for (std::size_t i = 0; i + 3 <= points; i += 3)
    text += " " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + " -1";
  text += " ] } }\n";
  const auto meshes = read_ok(text);
  ASSERT_EQ(meshes.size(), 1u);
  const auto& positions = meshes[0].mesh.positions;
  ASSERT_EQ(positions.size(), points / 3 * 3);
  for (std::size_t i = 0; i < positions.size() * 3; ++i) {
    const std::string_view w = words[i][0] == '+' ? std::string_view(words[i]).substr(1) : std::string_view(words[i]);
    double want = 0;
    std::from_chars(w.data(), w.data() + w.size(), want);
    const double got = positions[i / 3][i % 3];
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << words[i];
  }
}

TEST(Vrml, CreasesAndBudgets) {
  // Two faces meeting at about 20 degrees along the shared points 1 and 2.
  const double a = 20 * 3.141592653589793 / 180;
  const std::string pts = "0 0 0, 1 0 0, 1 1 0, " + std::to_string(1 + std::cos(a)) + " 0 " + std::to_string(std::sin(a)) + ", " +
                          std::to_string(1 + std::cos(a)) + " 1 " + std::to_string(std::sin(a));
  const auto hinge = [&](const std::string& extra) {
    return read_ok(HEAD + "Shape { geometry IndexedFaceSet { coord Coordinate { point [" + pts +
                   "] } coordIndex [0 1 2 -1 1 3 4 2 -1] " + extra + " } }")[0];
  };
  const auto smooth = hinge("creaseAngle 0.5");
  const auto sharp = hinge("");
  // Corner 1 of the first triangle (point 1) is shared with the second face.
  EXPECT_GT(std::fabs(smooth.mesh.normals[1][0]), 1e-3);
  EXPECT_EQ(sharp.mesh.normals[1], (Vec3{0, 0, 1}));
  for (const auto& n : smooth.mesh.normals) EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1, 1e-12);

  // Nesting: 65 levels read, 66 do not.
  for (const int levels : {65, 66}) {
    std::string text = HEAD;
    for (int i = 0; i < levels; ++i) text += "Group { children [ ";
    for (int i = 0; i < levels; ++i) text += "] } ";
    auto got = read_vrml(text, 100'000);
    if (levels == 65) {
      EXPECT_TRUE(got) << got.error();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "The VRML file nests its nodes too deep.");
    }
  }
  // Each group uses the one before twice, twenty deep: the walk stops at its node budget.
  std::string doubling = HEAD + "DEF G0 Group { }\n";
  for (int i = 1; i <= 20; ++i)
    doubling += "DEF G" + std::to_string(i) + " Group { children [ USE G" + std::to_string(i - 1) + " USE G" + std::to_string(i - 1) + " ] }\n";
  auto exploded = read_vrml(doubling, 100'000);
  ASSERT_FALSE(exploded);
  EXPECT_EQ(exploded.error(), "The VRML file expands to too many nodes.");
  // The triangle budget counts every fan triangle, zero-area ones too.
  std::string flat = HEAD + "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0 0 0 0 0 0 0] } coordIndex [";
  for (int i = 0; i < 51; ++i) flat += "0 1 2 -1 ";
  flat += "] } }";
  EXPECT_TRUE(read_ok(flat, 51).empty());
  auto over = read_vrml(flat, 50);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "The 3D model has too many triangles to show.");
  // The whole text is read before a walk's failure counts: a later fault in the text is
  // what the reader reports, and a later root that would fit changes nothing.
  const struct {
    std::string after;
    const char* error;
  } later[] = {
      {"Group { children [ ", "The VRML file has a list that never ends."},
      {"DEF S Shape { } USE S Shape geometry", "The VRML file lacks the `{` after `Shape`."},
      {quad_shape(), "The 3D model has too many triangles to show."},
  };
  for (const auto& row : later) {
    auto got = read_vrml(flat + "\n" + row.after, 50);
    ASSERT_FALSE(got) << row.after;
    EXPECT_EQ(got.error(), row.error) << row.after;
  }
}

// The model store reads VRML files of at most 16 MiB and scales them by 2.54; a file one
// byte longer, or one that doesn't parse, is remembered as no model.
TEST(Vrml, StoreReadsFilesWithinTheLimit) {
  const auto dir = std::filesystem::temp_directory_path() / ("kv3d-wrl-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ModelStore store(ConverterSettings{});
  std::string text = HEAD + quad_shape();
  for (const std::uint64_t extra : {std::uint64_t{0}, std::uint64_t{1}}) {
    std::string padded = text;
    padded.append(VRML_FILE_MAX_BYTES - text.size() + extra, ' ');
    const auto file = dir / ("m" + std::to_string(extra) + ".WRL");
    std::ofstream(file, std::ios::binary) << padded;
    auto got = store.model_for_file(file);
    if (extra == 0) {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->scale, 2.54);
      EXPECT_EQ(got->meshes.size(), 1u);
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
  }
  const auto broken = dir / "broken.wrl";
  std::ofstream(broken, std::ios::binary) << HEAD << "Shape {";
  EXPECT_EQ(store.model_for_file(broken), std::nullopt);
  // Remembered: a repaired file of the same size and time is not read again.
  const auto time = std::filesystem::last_write_time(broken);
  std::ofstream(broken, std::ios::binary) << HEAD << "Group{}";
  std::filesystem::last_write_time(broken, time);
  EXPECT_EQ(store.model_for_file(broken), std::nullopt);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kv_3d

#include "kv-3d/model.hpp"
#include "kv-board/tests/board_builder.hpp"

namespace kv_3d {
namespace {

// A VRML text of one mesh: its positions as the points, its triangles as the faces.
std::string vrml_of(const BoardLayerMesh& m, Rgb colour) {
  std::string t = HEAD + "Shape { appearance Appearance { material Material { diffuseColor ";
  for (const auto c : colour) t += std::to_string(c / 255.0) + " ";
  t += "} } geometry IndexedFaceSet { coord Coordinate { point [";
  char buf[128];
  for (const auto& p : m.positions) {
    std::snprintf(buf, sizeof buf, " %.9g %.9g %.9g,", p[0], p[1], p[2]);
    t += buf;
  }
  t += "] } coordIndex [";
  for (std::size_t i = 0; i < m.indices.size(); i += 3)
    t += " " + std::to_string(m.indices[i]) + " " + std::to_string(m.indices[i + 1]) + " " + std::to_string(m.indices[i + 2]) + " -1";
  return t + " ] } }\n";
}

// The body meshes of a built board, written as VRML and read back: the same triangles,
// corner for corner, and the same colour.
TEST(Vrml, BuiltBodiesRoundTrip) {
  std::size_t meshes = 0;
  using Bundle = kv_board::CircuitBundle (*)();
  for (const auto& [design, bundle] : {std::pair<const char*, Bundle>{"usb_led_board", kv_board::testing::usb_bundle},
                                       std::pair<const char*, Bundle>{"can_sensor", kv_board::testing::can_bundle}}) {
  const auto input = kv_board::prepare_board(kv_board::testing::fixture_design(design), bundle());
  ASSERT_TRUE(input);
  auto board = kv_board::build_board(*input, kv_board::EmptyDrawings{});
  ASSERT_TRUE(board);
  auto model = build_board_model(*board, nullptr, NoModels{}, {});
  ASSERT_TRUE(model);
  for (const auto& body : model->bodies)
    for (const auto& m : body.meshes) {
      const Rgb colour{m.material.bytes[1], m.material.bytes[2], m.material.bytes[3]};
      auto got = read_vrml(vrml_of(m, colour), 100'000);
      ASSERT_TRUE(got) << got.error();
      // Zero-area triangles are not drawn; every other one comes back.
      std::vector<std::array<std::array<float, 3>, 3>> want;
      for (std::size_t i = 0; i < m.indices.size(); i += 3) {
        const auto& a = m.positions[m.indices[i]];
        const auto& b = m.positions[m.indices[i + 1]];
        const auto& c = m.positions[m.indices[i + 2]];
        const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2], vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        if (nx * nx + ny * ny + nz * nz > 0) want.push_back({a, b, c});
      }
      if (want.empty()) continue;
      ASSERT_EQ(got->size(), 1u);
      const auto& back = (*got)[0];
      EXPECT_EQ(back.colour, colour);
      ASSERT_EQ(back.mesh.triangles.size(), want.size());
      for (std::size_t t = 0; t < want.size(); ++t)
        for (int k = 0; k < 3; ++k)
          for (int d = 0; d < 3; ++d)
            EXPECT_EQ(static_cast<float>(back.mesh.positions[back.mesh.triangles[t][k]][d]), want[t][k][d]);
      ++meshes;
    }
  }
  EXPECT_GE(meshes, 2u);
}

}  // namespace
}  // namespace kv_3d

#ifdef KV_VRML_CHECK
#include <cstdio>
#include <sstream>

namespace kv_3d {
namespace {

struct OcctScene {
  bool read = false;
  long triangles = 0;
  std::array<double, 6> box{};
};

OcctScene occt_scene(const std::string& text) {
  const auto dir = std::filesystem::temp_directory_path();
  const auto file = dir / ("kv3d-vrml-check-" + std::to_string(::getpid()) + ".wrl");
  std::ofstream(file, std::ios::binary) << text;
  OcctScene s;
  FILE* p = ::popen((std::string(KV_VRML_CHECK) + " '" + file.string() + "' 2>/dev/null").c_str(), "r");
  if (!p) return s;
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  std::filesystem::remove(file);
  std::istringstream lines(out);
  std::string word;
  while (lines >> word) {
    if (word == "status") {
      int v = 0;
      lines >> v;
      s.read = v == 1;
    } else if (word == "triangles") {
      lines >> s.triangles;
    } else if (word == "bbox") {
      for (auto& v : s.box) lines >> v;
    }
  }
  return s;
}

// OpenCASCADE's VRML reader reads the plain texts to the same triangle count and the
// same placed bounds as ours: transforms, groups, DEF and USE, several shapes, and the
// built boards' body meshes. Its placements hold no scale that differs between axes (it
// keeps only a uniform factor), so the texts scale alike on every axis.
TEST(Vrml, OpenCascadeReadsThePlainTextsAlike) {
  std::vector<std::pair<std::string, std::string>> texts = {
      {"quad", HEAD + quad_shape()},
      {"transforms", HEAD + "Group { children [ Transform { translation 1 2 3 rotation 0 0 1 0.5 scale 2 2 2 children [ " +
                         quad_shape() + " ] } Transform { translation -4 0 0 children Transform { rotation 1 0 0 1.2 "
                         "children " + quad_shape() + " } } ] }"},
      {"def-use", HEAD + "DEF Q Transform { translation 0 0 1 children " + quad_shape() +
                      " } Transform { translation 5 0 0 rotation 0 1 0 0.3 children USE Q }"},
      {"polygon", HEAD + "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 2 0 0, 3 1 0, 2 2 0, 0 2 0] } "
                         "coordIndex [0 1 2 3 4 -1] } }"},
  };
  std::string bodies = HEAD;
  const auto input = kv_board::prepare_board(kv_board::testing::fixture_design("usb_led_board"), kv_board::testing::usb_bundle());
  ASSERT_TRUE(input);
  auto board = kv_board::build_board(*input, kv_board::EmptyDrawings{});
  ASSERT_TRUE(board);
  auto model = build_board_model(*board, nullptr, NoModels{}, {});
  ASSERT_TRUE(model);
  for (const auto& body : model->bodies)
    for (const auto& m : body.meshes) bodies += vrml_of(m, {128, 128, 128}).substr(HEAD.size());
  texts.emplace_back("bodies", bodies);
  for (const auto& [name, text] : texts) {
    const auto ours = read_ok(text);
    long triangles = 0;
    std::array<double, 6> box{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    for (const auto& mesh : ours) {
      triangles += static_cast<long>(mesh.mesh.triangles.size());
      for (const auto& t : mesh.mesh.triangles)
        for (const auto i : t)
          for (int k = 0; k < 3; ++k) {
            box[k] = std::min(box[k], mesh.mesh.positions[i][k]);
            box[k + 3] = std::max(box[k + 3], mesh.mesh.positions[i][k]);
          }
    }
    const OcctScene theirs = occt_scene(text);
    ASSERT_TRUE(theirs.read) << name;
    EXPECT_EQ(theirs.triangles, triangles) << name;
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(theirs.box[k], box[k], 1e-6 * (1 + std::abs(box[k]))) << name << " " << k;
  }
}

}  // namespace
}  // namespace kv_3d
#endif
