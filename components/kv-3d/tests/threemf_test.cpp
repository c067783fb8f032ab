#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <Model/COM/NMR_DLLInterfaces.h>

#include "kv-3d/kinds.hpp"
#include "kv-3d/model.hpp"
#include "kv-3d/threemf.hpp"
#include "kv-3d/zip_image.hpp"

namespace kv_3d {
namespace {

std::filesystem::path temp_file(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("kv3d-3mf-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

std::string run(const std::string& command) {
  const auto out = temp_file("out.txt");
  EXPECT_EQ(std::system((command + " > " + out.string() + " 2>&1").c_str()), 0) << command;
  std::ifstream in(out);
  return {std::istreambuf_iterator<char>(in), {}};
}

BoxStack threemf_box_at(double hx, double hy, double h) { return BoxStack{{{hx, hy, 0}, {hx, hy, h}}}; }

PartModel threemf_part_at(std::string path, std::string des, std::size_t body, Vec3 at, PartKind kind) {
  PartModel p;
  p.path = std::move(path);
  p.designator = std::move(des);
  p.footprint = "F";
  p.body = body;
  p.translation = at;
  p.kind = kind;
  return p;
}

// A 20 x 10 mm board with a resistor, a part without solids and a capacitor; every
// coordinate is at y >= 0.
BoardModel threemf_small_model() {
  BoardModel m;
  m.half_thickness = 0.8;
  m.mask_color = {29, 107, 70};
  m.silk_color = {244, 244, 239};
  m.finish_color = {235, 187, 85};
  m.region = kv_geom::PolygonSet::from_contour(
      kv_geom::Contour{{{0, 0}, {20'000'000, 0}, {20'000'000, 10'000'000}, {0, 10'000'000}}});
  PartBody chip;
  chip.solids.push_back({threemf_box_at(0.5, 0.25, 0.35), SolidKind::Exact, MaterialKey::body({40, 40, 40}, MaterialFamily::resistor)});
  chip.solids.push_back({threemf_box_at(0.1, 0.25, 0.36), SolidKind::Exact, MaterialKey::lead({200, 200, 200}, LeadWord::terminal)});
  PartBody nothing;
  PartBody cap;
  // A body in the mask colour is drawn with "Board"; a lead in the same grey as the
  // resistor's terminal shares "Metal".
  cap.solids.push_back({threemf_box_at(2, 1, 1), SolidKind::Exact, MaterialKey::body({29, 107, 70}, MaterialFamily::capacitor)});
  cap.solids.push_back({threemf_box_at(0.2, 0.2, 1.2), SolidKind::Exact, MaterialKey::lead({200, 200, 200}, LeadWord::lead)});
  m.bodies = {chip, nothing, cap};
  m.parts.push_back(threemf_part_at("power/r1", "R1", 0, {10, 5, 0.81}, PartKind::Resistor));
  m.parts.push_back(threemf_part_at("x1", "", 1, {1, 1, 0.81}, PartKind::Ic));
  m.parts.push_back(threemf_part_at("leds/c1", "", 2, {4, 6, 0.81}, PartKind::Capacitor));
  return m;
}

TEST(ThreeMfText, EscapeAndNumbers) {
  EXPECT_EQ(xml_escape("A&B <rev 2"), "A&amp;B &lt;rev 2");
  EXPECT_EQ(xml_escape("\"x\" > 'y'"), "&quot;x&quot; &gt; &apos;y&apos;");
  EXPECT_EQ(xml_escape("a\nb\r\tc\x01"), "ab\tc");
  EXPECT_EQ(xml_escape("caf\xC3\xA9 \xF0\x9F\x98\x80"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  // The two non-characters XML never allows are dropped; a byte that isn't UTF-8 is U+FFFD.
  EXPECT_EQ(xml_escape("a\xEF\xBF\xBE\xEF\xBF\xBF" "b\xFF"), "ab\xEF\xBF\xBD");
  const struct {
    float x;
    const char* text;
  } rows[] = {{2, "2"}, {0.1f, "0.1"}, {-12.7f, "-12.7"}, {0.0000001f, "0.0000001"}, {-0.0f, "0"}, {0, "0"},
              {1e10f, "10000000000"}, {-1.5f, "-1.5"}, {0.80999994f, "0.80999994"}};
  for (const auto& r : rows) EXPECT_EQ(threemf_number(r.x), r.text) << r.text;
  EXPECT_EQ(THREEMF_CONTENT_TYPES.size(), 324u);
  EXPECT_EQ(THREEMF_RELATIONSHIPS.size(), 263u);
}

TEST(ThreeMfText, BaseMaterialsMergeByColour) {
  const BoardModel m = threemf_small_model();
  std::vector<BaseMaterial> list;
  EXPECT_EQ(base_material_index(m, list, MaterialKey::mask(0)), 0u);
  EXPECT_EQ(base_material_index(m, list, MaterialKey::mask(1)), 0u);
  EXPECT_EQ(base_material_index(m, list, MaterialKey::body({29, 107, 70}, MaterialFamily::ic)), 0u);
  EXPECT_EQ(base_material_index(m, list, MaterialKey::body({1, 2, 3}, MaterialFamily::resistor)), 1u);
  EXPECT_EQ(base_material_index(m, list, MaterialKey::lead({1, 2, 3}, LeadWord::pin)), 1u);
  EXPECT_EQ(base_material_index(m, list, MaterialKey::lead({9, 9, 9}, LeadWord::pin)), 2u);
  EXPECT_EQ(base_material_index(m, list, MaterialKey::copper(1)), 3u);
  EXPECT_EQ(base_material_index(m, list, MaterialKey::hole_plating()), 3u);
  EXPECT_EQ(base_material_index(m, list, MaterialKey::core()), 4u);
  EXPECT_EQ(base_material_index(m, list, MaterialKey::silk(1)), 5u);
  EXPECT_EQ(list, (std::vector<BaseMaterial>{{{29, 107, 70}, "Board"},
                                             {{1, 2, 3}, "Body (resistor)"},
                                             {{9, 9, 9}, "Metal"},
                                             {{235, 187, 85}, "copper-bottom"},
                                             {{0xC9, 0xBF, 0x8F}, "core"},
                                             {{244, 244, 239}, "silk-bottom"}}));
}

TEST(ThreeMfText, ObjectDefaultMaterialAndNumbering) {
  PlainMesh a{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}};
  PlainMesh b = a;  // the same volume: the later piece decides
  PlainMesh c{{{-0.0f, 2, 0.1f}}, {}};
  std::string text;
  write_3mf_object(text, 7, MeshObject{"R1 & <x>\n", {{&a, 4}, {&b, 2}, {&c, 9}}});
  const std::string want =
      "  <object id=\"7\" type=\"model\" name=\"R1 &amp; &lt;x&gt;\" pid=\"1\" pindex=\"2\">\n"
      "   <mesh>\n    <vertices>\n"
      "     <vertex x=\"0\" y=\"0\" z=\"0\"/>\n     <vertex x=\"1\" y=\"0\" z=\"0\"/>\n"
      "     <vertex x=\"0\" y=\"1\" z=\"0\"/>\n     <vertex x=\"0\" y=\"0\" z=\"1\"/>\n"
      "     <vertex x=\"0\" y=\"0\" z=\"0\"/>\n     <vertex x=\"1\" y=\"0\" z=\"0\"/>\n"
      "     <vertex x=\"0\" y=\"1\" z=\"0\"/>\n     <vertex x=\"0\" y=\"0\" z=\"1\"/>\n"
      "     <vertex x=\"0\" y=\"2\" z=\"0.1\"/>\n"
      "    </vertices>\n    <triangles>\n"
      "     <triangle v1=\"0\" v2=\"2\" v3=\"1\" pid=\"1\" p1=\"4\"/>\n"
      "     <triangle v1=\"0\" v2=\"1\" v3=\"3\" pid=\"1\" p1=\"4\"/>\n"
      "     <triangle v1=\"1\" v2=\"2\" v3=\"3\" pid=\"1\" p1=\"4\"/>\n"
      "     <triangle v1=\"0\" v2=\"3\" v3=\"2\" pid=\"1\" p1=\"4\"/>\n"
      "     <triangle v1=\"4\" v2=\"6\" v3=\"5\"/>\n"
      "     <triangle v1=\"4\" v2=\"5\" v3=\"7\"/>\n"
      "     <triangle v1=\"5\" v2=\"6\" v3=\"7\"/>\n"
      "     <triangle v1=\"4\" v2=\"7\" v3=\"6\"/>\n"
      "    </triangles>\n   </mesh>\n  </object>\n";
  EXPECT_EQ(text, want);
  std::string empty;
  write_3mf_object(empty, 3, MeshObject{"e", {}});
  EXPECT_NE(empty.find("pindex=\"0\""), std::string::npos);
}

TEST(ThreeMfDocument, ObjectsIdsAndBuild) {
  auto doc = threemf_model_document(threemf_small_model(), "A&B <rev 2");
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_TRUE(doc->starts_with(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<model unit=\"millimeter\" xml:lang=\"en-US\" xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n"
      " <metadata name=\"Application\">Korvane</metadata>\n"));
  EXPECT_NE(doc->find(" <metadata name=\"Title\">A&amp;B &lt;rev 2</metadata>\n"), std::string::npos);
  EXPECT_NE(doc->find("  <basematerials id=\"1\">\n   <base name=\"Board\" displaycolor=\"#1D6B46FF\"/>\n"
                      "   <base name=\"Body (resistor)\" displaycolor=\"#282828FF\"/>\n"
                      "   <base name=\"Metal\" displaycolor=\"#C8C8C8FF\"/>\n  </basematerials>\n"),
            std::string::npos);
  EXPECT_NE(doc->find("<object id=\"2\" type=\"model\" name=\"Board\" pid=\"1\" pindex=\"0\">"), std::string::npos);
  EXPECT_NE(doc->find("<object id=\"3\" type=\"model\" name=\"R1 (power/r1)\" pid=\"1\" pindex=\"1\">"), std::string::npos);
  // x1 has no solids: leds/c1 takes id 4, and the Parts object 5.
  EXPECT_NE(doc->find("<object id=\"4\" type=\"model\" name=\"leds/c1\" pid=\"1\" pindex=\"0\">"), std::string::npos);
  EXPECT_NE(doc->find("  <object id=\"5\" type=\"model\" name=\"Parts\">\n   <components>\n"
                      "    <component objectid=\"3\"/>\n    <component objectid=\"4\"/>\n   </components>\n  </object>\n"
                      " </resources>\n <build>\n  <item objectid=\"2\"/>\n  <item objectid=\"5\"/>\n </build>\n</model>\n"),
            std::string::npos);

  BoardModel bare = threemf_small_model();
  bare.parts.clear();
  auto only = threemf_model_document(bare, "");
  ASSERT_TRUE(only);
  EXPECT_NE(only->find(" <metadata name=\"Title\"></metadata>\n"), std::string::npos);
  EXPECT_EQ(only->find("Parts"), std::string::npos);
  EXPECT_NE(only->find(" <build>\n  <item objectid=\"2\"/>\n </build>\n"), std::string::npos);
}

TEST(ThreeMfDocument, ManyPartsGatherByKind) {
  for (const std::size_t count : {std::size_t{240}, std::size_t{241}}) {
    BoardModel m = threemf_small_model();
    m.parts.clear();
    const PartKind kinds[] = {PartKind::Tantalum, PartKind::Resistor, PartKind::Capacitor, PartKind::Connector};
    for (std::size_t i = 0; i < count; ++i)
      m.parts.push_back(threemf_part_at("p" + std::to_string(i), "", 0, {1.0 + (i % 18), 1.0 + (i / 18) % 8, 0.81}, kinds[i % 4]));
    auto doc = threemf_model_document(m, "many");
    ASSERT_TRUE(doc);
    std::vector<std::string> names;
    const std::regex object_name("<object id=\"[0-9]+\" type=\"model\" name=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(doc->begin(), doc->end(), object_name); it != std::sregex_iterator(); ++it)
      names.push_back((*it)[1]);
    if (count == 240) {
      ASSERT_EQ(names.size(), 242u);  // board, 240 parts, Parts
      EXPECT_EQ(names[1], "p0");
      EXPECT_EQ(names[240], "p239");
    } else {
      EXPECT_EQ(names, (std::vector<std::string>{"Board", "capacitor parts", "connector parts", "resistor parts",
                                                 "tantalum parts", "Parts"}));
    }
  }
}

// What lib3mf reads: the number of mesh objects, each one's name, vertices and triangle
// count, the base materials and the components. The first difference, or "".
struct Expected {
  std::vector<std::string> names;
  std::vector<std::vector<std::array<float, 3>>> vertices;
  std::vector<std::size_t> triangles;
  std::vector<BaseMaterial> materials;
  std::size_t components = 0;
};

Expected expected_of(const BoardModel& m) {
  Expected e;
  e.names.push_back("Board");
  e.vertices.push_back(board_mesh(m)->positions);
  e.triangles.push_back(board_mesh(m)->triangles.size());
  std::vector<BaseMaterial> mats;
  base_material_index(m, mats, MaterialKey::mask(0));
  for (const auto& p : m.parts) {
    auto pieces = *part_meshes(p, m);
    std::vector<std::array<float, 3>> v;
    std::size_t t = 0;
    for (const auto& piece : pieces) {
      base_material_index(m, mats, piece.material);
      v.insert(v.end(), piece.mesh.positions.begin(), piece.mesh.positions.end());
      t += piece.mesh.triangles.size();
    }
    if (t == 0) continue;
    e.names.push_back(p.designator.empty() ? p.path : p.designator + " (" + p.path + ")");
    e.vertices.push_back(v);
    e.triangles.push_back(t);
  }
  e.materials = mats;
  e.components = e.names.size() - 1;
  return e;
}

std::string lib3mf_mismatch_here(const std::filesystem::path& file, const Expected& want);

// lib3mf 1.8 leaves the zip entries it opens allocated, so it reads in a child process of
// its own that leaves without the exit handlers: a sanitized build's leak check then sees
// only this program's memory.
std::string lib3mf_mismatch(const std::string& package, const Expected& want) {
  const auto file = temp_file("check.3mf");
  std::ofstream(file, std::ios::binary) << package;
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    const std::string verdict = lib3mf_mismatch_here(file, want);
    (void)!::write(out[1], verdict.data(), verdict.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string verdict;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) verdict.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the reader's process failed";
  return verdict;
}

std::string lib3mf_mismatch_here(const std::filesystem::path& file, const Expected& want) {
  using namespace NMR;
  PLib3MFModel* model = nullptr;
  if (lib3mf_createmodel(&model) != LIB3MF_OK) return "no model";
  PLib3MFModelReader* reader = nullptr;
  std::string result;
  auto fail = [&](std::string why) {
    if (result.empty()) result = std::move(why);
  };
  if (lib3mf_model_queryreader(model, "3mf", &reader) != LIB3MF_OK) fail("no reader");
  if (result.empty() && lib3mf_reader_readfromfileutf8(reader, file.c_str()) != LIB3MF_OK) fail("not read");
  DWORD warnings = 1;
  if (result.empty()) lib3mf_reader_getwarningcount(reader, &warnings);
  if (result.empty() && warnings != 0) fail("warnings " + std::to_string(warnings));
  if (result.empty()) {
    PLib3MFModelResourceIterator* it = nullptr;
    lib3mf_model_getmeshobjects(model, &it);
    BOOL more = false;
    std::size_t i = 0;
    while (lib3mf_resourceiterator_movenext(it, &more) == LIB3MF_OK && more) {
      PLib3MFModelResource* res = nullptr;
      lib3mf_resourceiterator_getcurrent(it, &res);
      if (i >= want.names.size()) {
        fail("more mesh objects");
      } else {
        char name[512];
        ULONG needed = 0;
        lib3mf_object_getnameutf8(res, name, sizeof name, &needed);
        DWORD nv = 0, nt = 0;
        lib3mf_meshobject_getvertexcount(res, &nv);
        lib3mf_meshobject_gettrianglecount(res, &nt);
        std::vector<MODELMESHVERTEX> verts(nv);
        if (nv) lib3mf_meshobject_getvertices(res, verts.data(), nv, nullptr);
        if (want.names[i] != name) fail("object " + std::to_string(i) + " is " + name);
        if (nt != want.triangles[i]) fail(want.names[i] + ": triangles " + std::to_string(nt));
        if (nv != want.vertices[i].size()) fail(want.names[i] + ": vertices " + std::to_string(nv));
        for (std::size_t k = 0; k < verts.size() && k < want.vertices[i].size(); ++k)
          for (int c = 0; c < 3; ++c)
            if (verts[k].m_fPosition[c] != want.vertices[i][k][c]) fail(want.names[i] + ": vertex " + std::to_string(k));
      }
      lib3mf_release(res);
      ++i;
    }
    lib3mf_release(it);
    if (i != want.names.size()) fail("mesh objects " + std::to_string(i));
    PLib3MFModelBaseMaterial* group = nullptr;
    if (lib3mf_model_getbasematerialbyid(model, 1, &group) != LIB3MF_OK) {
      fail("no base materials");
    } else {
      DWORD count = 0;
      lib3mf_basematerial_getcount(group, &count);
      if (count != want.materials.size()) fail("base materials " + std::to_string(count));
      for (DWORD k = 0; k < count && k < want.materials.size(); ++k) {
        char name[256];
        ULONG needed = 0;
        BYTE r, g, b, a;
        lib3mf_basematerial_getnameutf8(group, k, name, sizeof name, &needed);
        lib3mf_basematerial_getdisplaycolor(group, k, &r, &g, &b, &a);
        if (want.materials[k].name != name || Rgb{r, g, b} != want.materials[k].color || a != 255)
          fail("base material " + std::to_string(k));
      }
      lib3mf_release(group);
    }
    PLib3MFModelResourceIterator* comps = nullptr;
    lib3mf_model_getcomponentsobjects(model, &comps);
    std::size_t components = 0;
    while (lib3mf_resourceiterator_movenext(comps, &more) == LIB3MF_OK && more) {
      PLib3MFModelResource* res = nullptr;
      lib3mf_resourceiterator_getcurrent(comps, &res);
      DWORD n = 0;
      lib3mf_componentsobject_getcomponentcount(res, &n);
      components += n;
      lib3mf_release(res);
    }
    lib3mf_release(comps);
    if (components != want.components) fail("components " + std::to_string(components));
  }
  if (reader) lib3mf_release(reader);
  lib3mf_release(model);
  return result;
}

std::string package_of(const std::string& document) {
  ZipImage zip;
  EXPECT_TRUE(zip.add("[Content_Types].xml", std::string(THREEMF_CONTENT_TYPES), 6));
  EXPECT_TRUE(zip.add("_rels/.rels", std::string(THREEMF_RELATIONSHIPS), 6));
  EXPECT_TRUE(zip.add("3D/3dmodel.model", document, 6));
  return *zip.finish();
}

// lib3mf reads the package with no warning to the model's objects, vertices, materials
// and components; a copy that lost a part or whose y axis was flipped must be caught.
TEST(ThreeMfReadBack, Lib3mfAndTheZipTools) {
  const BoardModel model = threemf_small_model();
  const auto package = write_3mf(model, "Demo");
  ASSERT_TRUE(package) << package.error();
  const Expected want = expected_of(model);
  auto lost = model;
  lost.parts.pop_back();
  const std::string document = *threemf_model_document(model, "Demo");
  const std::string flipped = std::regex_replace(document, std::regex(" y=\""), " y=\"-");
  const struct {
    const char* name;
    std::string bytes;
    bool same;
  } rows[] = {{"written", *package, true},
              {"lost-part", *write_3mf(lost, "Demo"), false},
              {"flipped-y", package_of(flipped), false}};
  for (const auto& r : rows) {
    const auto mismatch = lib3mf_mismatch(r.bytes, want);
    EXPECT_EQ(mismatch.empty(), r.same) << r.name << ": " << mismatch;
    if (!r.same) std::printf("%s: %s\n", r.name, mismatch.c_str());
  }

  const auto file = temp_file("demo.3mf");
  std::ofstream(file, std::ios::binary) << *package;
  const auto listing = run("unzip -Z1 " + file.string());
  EXPECT_EQ(listing, "[Content_Types].xml\n_rels/.rels\n3D/3dmodel.model\n");
  const auto info = run("zipinfo -l " + file.string());
  std::istringstream lines(info);
  int entries = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("defN") == std::string::npos) continue;
    ++entries;
    EXPECT_NE(line.find("80-Jan-01 00:00"), std::string::npos) << line;
  }
  EXPECT_EQ(entries, 3);
  EXPECT_EQ(run("unzip -p " + file.string() + " '\\[Content_Types].xml'"), THREEMF_CONTENT_TYPES);
  const auto model_file = temp_file("3dmodel.model");
  std::ofstream(model_file, std::ios::binary) << document;
  run("xmllint --noout " + model_file.string());
  EXPECT_EQ(run("unzip -p " + file.string() + " 3D/3dmodel.model"), document);
}

// The files the read-back checks wrote go when the suite ends.
class ThreemfRemoveReadBackFiles : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("kv3d-3mf-" + std::to_string(::getpid())), ignored);
  }
};
[[maybe_unused]] ::testing::Environment* const threemf_remove_read_back_files =
    ::testing::AddGlobalTestEnvironment(new ThreemfRemoveReadBackFiles);

}  // namespace
}  // namespace kv_3d
