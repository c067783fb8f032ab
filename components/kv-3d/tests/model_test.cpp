#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "kv-3d/glb.hpp"
#include "kv-3d/kinds.hpp"
#include "kv-3d/model.hpp"
#include "kv-3d/step.hpp"
#include "kv-3d/stl.hpp"
#include "kv-3d/tests/hand_board.hpp"
#include "kv-3d/tests/mesh_check.hpp"
#include "kv-3d/tests/fixture_boards.hpp"
#include "kv-board/tests/board_builder.hpp"

namespace kv_3d {
namespace {

using testing::fixture;

// Per layer and per body mesh: material key, triangle count and bounding box.
std::string model_summary(const BoardModel& model) {
  std::string out;
  char line[256];
  auto mesh_line = [&](const char* what, std::size_t i, const BoardLayerMesh& m) {
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const auto& p : m.positions)
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], p[k]);
        hi[k] = std::max(hi[k], p[k]);
      }
    std::snprintf(line, sizeof line, "%s %zu key %d.%d.%d.%d.%d triangles %zu box %.6f %.6f %.6f %.6f %.6f %.6f\n",
                  what, i, m.material.bytes[0], m.material.bytes[1], m.material.bytes[2],
                  m.material.bytes[3], m.material.bytes[4], m.indices.size() / 3, lo[0], lo[1], lo[2],
                  hi[0], hi[1], hi[2]);
    out += line;
  };
  for (std::size_t i = 0; i < model.layers.size(); ++i) mesh_line("layer", i, model.layers[i]);
  for (std::size_t b = 0; b < model.bodies.size(); ++b)
    for (const auto& m : model.bodies[b].meshes) mesh_line("body", b, m);
  for (const auto& p : model.parts) {
    std::snprintf(line, sizeof line, "part %s body %zu side %d kind %s at %.6f %.6f %.6f\n", p.path.c_str(),
                  p.body, p.side, std::string(part_kind_text(p.kind)).c_str(), p.translation[0],
                  p.translation[1], p.translation[2]);
    out += line;
  }
  return out;
}

TEST(BoardModelBuild, GoldenSummaries) {
  for (const auto& c : testing::fixture_boards) {
    auto model = build_board_model(fixture(c.design, c.bundle), nullptr, NoModels{}, {});
    ASSERT_TRUE(model) << c.design;
    const auto text = model_summary(*model);
    const auto path = std::filesystem::path(KV_TEST_DATA_DIR) / "golden" / (std::string(c.design) + ".txt");
    if (std::getenv("KV_UPDATE_GOLDEN") != nullptr) {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << text;
      continue;
    }
    EXPECT_EQ(text, kv_board::testing::read_file(path)) << c.design;
  }
}

// A board of three parts with pads and bodies: a chip turned a quarter, a two-pin header
// on the bottom side and an SOIC-8.
kv_board::BuiltBoard parts_board() {
  using kv_library::Pad;
  using F = kv_library::BodyFamily;
  auto part = [](std::string path, std::string footprint, kv_library::Body body) {
    kv_board::BundlePart p;
    p.path = std::move(path);
    p.designator = "X";
    p.footprint.name = std::move(footprint);
    p.footprint.body = body;
    return p;
  };
  auto chip = part("r1", "R_0402", kv_library::Body::make(F::chip, {1.0, 0.5, 0.35}));
  chip.designator = "R1";
  chip.footprint.pads = {Pad::smd_roundrect("1", {-0.5, 0}, {0.6, 0.5}), Pad::smd_roundrect("2", {0.5, 0}, {0.6, 0.5})};
  auto header = part("j1", "PinHeader_1x02", kv_library::Body::make(F::pin_header, {2.54, 5.08, 8.5}));
  header.designator = "J1";
  for (int i = 0; i < 2; ++i) {
    auto pad = Pad::make(std::to_string(i + 1), kv_library::PadType::tht, kv_library::PadShape::circle,
                         {0, 2.54 * i}, {1.7, 1.7}, {kv_library::Layer::all_cu, kv_library::Layer::all_mask});
    pad.drill = kv_library::Drill{1.0, {}, {}};
    header.footprint.pads.push_back(pad);
  }
  header.footprint.body->offset = {0, 1.27};
  auto soic = part("u1", "SOIC-8", kv_library::Body::make(F::gull_wing, {3.9, 4.9, 1.75}));
  soic.designator = "U1";
  for (int i = 0; i < 4; ++i) {
    soic.footprint.pads.push_back(Pad::smd_roundrect(std::to_string(i + 1), {-2.7, 1.905 - 1.27 * i}, {1.5, 0.6}));
    soic.footprint.pads.push_back(Pad::smd_roundrect(std::to_string(8 - i), {2.7, 1.905 - 1.27 * i}, {1.5, 0.6}));
  }
  auto board = kv_board::testing::BoardBuilder()
                   .part(chip)
                   .part(header)
                   .part(soic)
                   .place("r1", -10, -5, 90)
                   .place("j1", 5, 5, 0, kv_model::Side::bottom)
                   .place("u1", 10, -5)
                   .build();
  EXPECT_TRUE(board) << (board ? "" : board.error());
  return board ? std::move(*board) : kv_board::BuiltBoard{};
}

TEST(BoardModelBuild, PartsWithPadsAndBodies) {
  const auto board = parts_board();
  ASSERT_EQ(board.parts.size(), 3u);
  auto model = build_board_model(board, nullptr, NoModels{}, {});
  ASSERT_TRUE(model) << model.error();
  ASSERT_EQ(model->parts.size(), 3u);
  ASSERT_EQ(model->bodies.size(), 3u);
  // The chip's pads come back in its own frame, whatever its turn.
  std::size_t r1 = 0;
  while (board.parts[r1].id != "r1") ++r1;
  const auto pads = part_pads(board, r1);
  ASSERT_EQ(pads.size(), 2u);
  EXPECT_EQ(pads[0].at, (Vec2{-0.5, 0}));
  EXPECT_EQ(pads[0].min, (Vec2{-0.8, -0.25}));
  EXPECT_EQ(pads[1].max, (Vec2{0.8, 0.25}));
  std::size_t j1 = 0;
  while (board.parts[j1].id != "j1") ++j1;
  const auto holes = part_pads(board, j1);
  ASSERT_EQ(holes.size(), 2u);
  ASSERT_TRUE(holes[1].hole);
  EXPECT_EQ(holes[1].hole->size, (Vec2{1.0, 1.0}));
  EXPECT_TRUE(holes[1].hole->plated);
  EXPECT_EQ(holes[1].at, (Vec2{0, 2.54}));
  std::vector<PartKind> kinds;
  for (const auto& p : model->parts) kinds.push_back(p.kind);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), PartKind::Header), kinds.end());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), PartKind::Resistor), kinds.end());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), PartKind::Ic), kinds.end());
  // The header's plated holes give the board hole plating and open holes in its region.
  EXPECT_EQ(model->layers.back().material, MaterialKey::hole_plating());
  EXPECT_NEAR(model->region.area() / 1e12, board.area.area() / 1e12 - 2 * std::numbers::pi * 0.25, 0.05);  // chords of 10 um
  ASSERT_TRUE(model->profile);
  EXPECT_EQ(model->profile->loops.size(), 3u);
  // The single STL, read back by admesh when it is installed.
  auto stl = board_and_parts_stl(*model);
  ASSERT_TRUE(stl);
  std::uint32_t facets = 0;
  std::memcpy(&facets, stl->data() + 80, 4);
  EXPECT_EQ(stl->size(), 84 + 50 * std::size_t{facets});
  if (std::system("command -v admesh > /dev/null 2>&1") != 0) return;
  const auto path = std::filesystem::temp_directory_path() / "kv3d_parts_board.stl";
  std::ofstream(path, std::ios::binary) << *stl;
  const auto out = path.string() + ".txt";
  ASSERT_EQ(std::system(("admesh " + path.string() + " > " + out).c_str()), 0);
  const auto text = kv_board::testing::read_file(out);
  const auto at = text.find("Number of facets");
  ASSERT_NE(at, std::string::npos) << text;
  const auto line = text.substr(at, text.find('\n', at) - at);
  EXPECT_NE(line.find(" " + std::to_string(facets) + " "), std::string::npos) << line;
  std::filesystem::remove(path);
  std::filesystem::remove(out);
}

TEST(Placement, QuarterTurnsAreExactAndBottomPartsTurnOver) {
  const struct {
    double angle;
    bool bottom;
    Matrix3 rotation;
  } rows[] = {
      {0, false, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {90, false, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
      {-90, false, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
      {540, false, {-1, 0, 0, 0, -1, 0, 0, 0, 1}},
      {0, true, {-1, 0, 0, 0, 1, 0, 0, 0, -1}},
      {90, true, {0, 1, 0, 1, 0, 0, 0, 0, -1}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(part_rotation(r.angle, r.bottom), r.rotation) << r.angle << " " << r.bottom;
  const auto m = part_rotation(30, false);
  EXPECT_NEAR(m[0], std::sqrt(3) / 2, 1e-15);
  EXPECT_NEAR(m[3], 0.5, 1e-15);
}

TEST(BoardModelBuild, FixtureBoardsPlacePartsOnTheirSurfaces) {
  for (const auto& c : testing::fixture_boards) {
    const auto board = fixture(c.design, c.bundle);
    auto model = build_board_model(board, nullptr, NoModels{}, {});
    ASSERT_TRUE(model) << c.design << ": " << model.error();
    EXPECT_FALSE(model->parts.empty()) << c.design;
    ASSERT_FALSE(model->layers.empty());
    EXPECT_EQ(model->layers.front().material, MaterialKey::core());
    const double h = model->half_thickness;
    bool bottom_seen = false;
    for (const auto& p : model->parts) {
      ASSERT_LT(p.body, model->bodies.size());
      if (p.side == 1) {
        bottom_seen = true;
        EXPECT_DOUBLE_EQ(p.translation[2],
                         -(h + std::max(model->copper_bottom, model->mask_bottom)));
        EXPECT_EQ(p.rotation[8], -1.0);
      } else {
        EXPECT_DOUBLE_EQ(p.translation[2], h + std::max(model->copper_top, model->mask_top));
      }
    }
    EXPECT_TRUE(bottom_seen || std::string(c.design) != "usb_led_board");
    // Every generated solid that writers take as exact closes.
    for (const auto& body : model->bodies)
      for (const auto& s : body.solids) {
        if (s.kind != SolidKind::Exact && s.kind != SolidKind::Boxed) continue;
        auto mesh = mesh_solid(s);
        ASSERT_TRUE(mesh);
        EXPECT_TRUE(testing::is_closed(testing::welded(*mesh))) << c.design;
      }
    // The profile, when kept, agrees with the region.
    if (model->profile) {
      double area = loop_signed_area(model->profile->loops.front());
      for (std::size_t i = 1; i < model->profile->loops.size(); ++i)
        area -= std::abs(loop_signed_area(model->profile->loops[i]));
      EXPECT_NEAR(area, model->region.area() / 1e12, 0.002 * area) << c.design;
    }
    // A build is a function of its board.
    EXPECT_EQ(*model, *build_board_model(board, nullptr, NoModels{}, {}));
  }
}

TEST(BoardModelBuild, EqualInputsShareOneBodyAndHiddenPartsAreLeftOut) {
  auto board = fixture("usb_led_board", kv_board::testing::usb_bundle);
  ASSERT_GE(board.parts.size(), 2u);
  auto model = build_board_model(board, nullptr, NoModels{}, {});
  ASSERT_TRUE(model);
  std::size_t shown = 0;
  for (const auto& p : board.parts) shown += p.placed && !p.do_not_place;
  EXPECT_EQ(model->parts.size(), shown);
  // Two copies of one part (same footprint, same pads in its frame) share a body.
  auto twice = board;
  twice.parts.push_back(board.parts.front());
  twice.parts.back().id = "copy";
  auto more = build_board_model(twice, nullptr, NoModels{}, {});
  ASSERT_TRUE(more);
  EXPECT_EQ(more->bodies.size(), model->bodies.size());
  EXPECT_EQ(more->parts.back().body, more->parts.front().body);
  // A body family "none" leaves the part out.
  auto none = board;
  none.parts.front().body = kv_library::Body{kv_library::BodyFamily::none, {1, 1, 1}, {}, 0, {}, {}};
  auto fewer = build_board_model(none, nullptr, NoModels{}, {});
  ASSERT_TRUE(fewer);
  EXPECT_EQ(fewer->parts.size(), model->parts.size() - (board.parts.front().placed ? 1 : 0));
}

TEST(BoardModelBuild, PadInfoInThePartFrame) {
  const auto board = fixture("usb_led_board", kv_board::testing::usb_bundle);
  for (std::size_t i = 0; i < board.parts.size(); ++i) {
    const auto pads = part_pads(board, i);
    for (const auto& p : pads) {
      EXPECT_LE(p.min[0], p.at[0]);
      EXPECT_LE(p.min[1], p.at[1]);
      EXPECT_GE(p.max[0], p.at[0]);
      EXPECT_GE(p.max[1], p.at[1]);
      EXPECT_EQ(p.at[0], std::round(p.at[0] * 1e4) / 1e4);
      EXPECT_FALSE(std::signbit(p.at[0]) && p.at[0] == 0);
    }
  }
}

TEST(Stl, HeaderAndSizeAndFacets) {
  EXPECT_EQ(stl_header("b\xc3\xa9").size(), 80u);
  EXPECT_EQ(stl_header("b\xc3\xa9").substr(0, 21), "Korvane kv-3d, mm: b ");
  EXPECT_EQ(stl_header(std::string(100, 'x')).substr(79), "x");
  EXPECT_EQ(safe_label("R1/a:b c.d_e-f"), "R1-a-b c.d_e-f");
  const auto board = fixture("usb_led_board", kv_board::testing::usb_bundle);
  auto model = build_board_model(board, nullptr, NoModels{}, {});
  ASSERT_TRUE(model);
  auto slab = board_mesh(*model);
  ASSERT_TRUE(slab);
  EXPECT_TRUE(testing::is_closed(*slab));
  std::size_t facets = slab->triangles.size();
  for (const auto& p : model->parts) {
    auto pieces = part_meshes(p, *model);
    ASSERT_TRUE(pieces);
    for (const auto& piece : *pieces) facets += piece.mesh.triangles.size();
  }
  auto stl = board_and_parts_stl(*model);
  ASSERT_TRUE(stl);
  EXPECT_EQ(stl->size(), 84 + 50 * facets);
  std::uint32_t count = 0;
  std::memcpy(&count, stl->data() + 80, 4);
  EXPECT_EQ(count, facets);
  // A degenerate triangle gets a zero normal.
  PlainMesh flat{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}}};
  const auto bytes = stl_bytes("x", {&flat});
  ASSERT_EQ(bytes.size(), 134u);
  for (int i = 84; i < 96; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

// admesh reads the board slab back as one closed part, when it is installed.
TEST(Stl, AdmeshReadsTheBoardSlabBack) {
  if (std::system("command -v admesh > /dev/null 2>&1") != 0) GTEST_SKIP() << "no admesh";
  const auto board = fixture("usb_led_board", kv_board::testing::usb_bundle);
  auto model = build_board_model(board, nullptr, NoModels{}, {});
  ASSERT_TRUE(model);
  auto slab = board_mesh(*model);
  ASSERT_TRUE(slab);
  const auto path = std::filesystem::temp_directory_path() / "kv3d_board_slab.stl";
  std::ofstream(path, std::ios::binary) << stl_bytes("board", {&*slab});
  const auto out = path.string() + ".txt";
  ASSERT_EQ(std::system(("admesh " + path.string() + " > " + out).c_str()), 0);
  const auto text = kv_board::testing::read_file(out);
  EXPECT_NE(text.find("Number of parts       :     1"), std::string::npos) << text;
  EXPECT_NE(text.find("Degenerate facets     :     0"), std::string::npos) << text;
  EXPECT_NE(text.find("Edges fixed           :     0"), std::string::npos) << text;
  std::filesystem::remove(path);
  std::filesystem::remove(out);
}

TEST(Stl, ArchiveHoldsTheBoardFirstAndOneEntryPerPart) {
  auto board = fixture("usb_led_board", kv_board::testing::usb_bundle);
  board.parts.push_back(board.parts.front());  // the same label twice
  auto model = build_board_model(board, nullptr, NoModels{}, {});
  ASSERT_TRUE(model);
  auto zip = board_and_parts_stl_zip(*model);
  ASSERT_TRUE(zip) << zip.error();
  std::vector<std::string> names{"board.stl"};
  std::vector<std::string> seen;
  for (const auto& p : model->parts) {
    std::string label = part_file_label(p);
    const std::string base = label;
    for (int n = 2; std::find(seen.begin(), seen.end(), label) != seen.end(); ++n)
      label = base + " " + std::to_string(n);
    seen.push_back(label);
    names.push_back("parts/" + label + ".stl");
  }
  EXPECT_EQ(names.back(), names[1].substr(0, names[1].size() - 4) + " 2.stl");
  if (std::system("command -v python3 > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  const auto path = std::filesystem::temp_directory_path() / "kv3d_parts.zip";
  std::ofstream(path, std::ios::binary) << *zip;
  const auto out = path.string() + ".txt";
  const std::string script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "for i in z.infolist():\n"
      "  assert i.compress_type==zipfile.ZIP_DEFLATED and i.date_time==(1980,1,1,0,0,0), i\n"
      "  print(i.filename)\n";
  const auto script_path = path.string() + ".py";
  std::ofstream(script_path) << script;
  ASSERT_EQ(std::system(("python3 " + script_path + " " + path.string() + " > " + out).c_str()), 0);
  std::string listed;
  for (const auto& n : names) listed += n + "\n";
  EXPECT_EQ(kv_board::testing::read_file(out), listed);
  for (const auto& f : {path.string(), out, script_path}) std::filesystem::remove(f);
}

TEST(Stl, PartLabelsAreSafe) {
  PartModel p;
  p.path = "mcu/rp2040";
  EXPECT_EQ(part_file_label(p), "mcu-rp2040");
  p.designator = "U1";
  EXPECT_EQ(part_file_label(p), "U1 mcu-rp2040");
}

// One triangle at (0,0,0), (1,0,0), (0,1,0) under a reference's rotation and scale.
std::vector<BoardLayerMesh> placed_triangle(Vec3 rotate, Vec3 scale = {1, 1, 1}, double unit = 1) {
  ModelMesh shape;
  shape.mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  shape.mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  shape.mesh.triangles = {{0, 1, 2}};
  LoadedModel loaded;
  loaded.model.rotate = rotate;
  loaded.model.scale = scale;
  loaded.file = FileModel{{shape}, unit};
  return place_model_shapes(loaded, MaterialFamily::ic, LeadWord::lead);
}

bool has_position(const BoardLayerMesh& m, std::array<float, 3> p) {
  return std::find(m.positions.begin(), m.positions.end(), p) != m.positions.end();
}

TEST(ModelShapes, ReferenceRotationTurnsTheModelTheOtherWay) {
  // KiCad turns models clockwise for a positive angle; a sign slip turns +x to +y.
  const struct {
    Vec3 rotate;
    std::array<float, 3> x_goes_to, y_goes_to, normal;
  } cases[] = {
      {{0, 0, 90}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 450}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, -90}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
      {{90, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {{0, 90, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
      {{0, 0, 180}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
      // A hair below zero is a whole turn, not three quarters.
      {{0, 0, 1e-20}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    const auto groups = placed_triangle(c.rotate);
    ASSERT_EQ(groups.size(), 1u);
    const auto& m = groups[0];
    EXPECT_TRUE(has_position(m, c.x_goes_to)) << c.rotate[0] << " " << c.rotate[1] << " " << c.rotate[2];
    EXPECT_TRUE(has_position(m, c.y_goes_to)) << c.rotate[0] << " " << c.rotate[1] << " " << c.rotate[2];
    ASSERT_FALSE(m.normals.empty());
    EXPECT_EQ(m.normals[0], c.normal) << c.rotate[0] << " " << c.rotate[1] << " " << c.rotate[2];
  }
  // VRML tenths of an inch and the reference's scale multiply; normals stay unit length.
  const auto scaled = placed_triangle({0, 0, 0}, {2, 1, 1}, 2.54);
  ASSERT_EQ(scaled.size(), 1u);
  EXPECT_TRUE(has_position(scaled[0], {5.08f, 0, 0}));
  EXPECT_TRUE(has_position(scaled[0], {0, 2.54f, 0}));
  EXPECT_EQ(scaled[0].normals[0], (std::array<float, 3>{0, 0, 1}));
}

TEST(ModelShapes, SurfacesAreClassedBrightenedAndGrouped) {
  auto shape = [](std::optional<std::string> name, Rgb colour, double transparency = 0) {
    ModelMesh m;
    m.mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    m.mesh.triangles = {{0, 1, 2}};
    m.name = std::move(name);
    m.colour = colour;
    m.transparency = transparency;
    return m;
  };
  LoadedModel loaded;
  loaded.file.meshes = {shape("pin-1", {51, 51, 51}),          shape("body", {10, 20, 30}),
                        shape("Gold_plating", {100, 50, 0}),   shape("PIN-2", {51, 51, 51}),
                        shape(std::nullopt, {10, 20, 30}),     shape("glass", {1, 1, 1}, 0.9),
                        shape("pi", {1, 2, 3}),                shape("met", {255, 0, 0}, NAN)};
  const auto groups = place_model_shapes(loaded, MaterialFamily::resistor, LeadWord::terminal);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].material, MaterialKey::lead({204, 204, 204}, LeadWord::terminal));
  EXPECT_EQ(groups[0].indices.size(), 6u);  // both pins in one group
  EXPECT_EQ(groups[1].material, MaterialKey::body({10, 20, 30}, MaterialFamily::resistor));
  EXPECT_EQ(groups[1].indices.size(), 6u);  // a name or none, the same plain colour
  EXPECT_EQ(groups[2].material, MaterialKey::body({204, 102, 0}, MaterialFamily::shield));
  EXPECT_EQ(groups[3].material, MaterialKey::body({1, 2, 3}, MaterialFamily::resistor));

  // A crystal keeps its group for metal and shows plain surfaces as a capacitor.
  const auto crystal = place_model_shapes(loaded, MaterialFamily::crystal, LeadWord::lead);
  ASSERT_EQ(crystal.size(), 4u);
  EXPECT_EQ(crystal[1].material, MaterialKey::body({10, 20, 30}, MaterialFamily::capacitor));
  EXPECT_EQ(crystal[2].material, MaterialKey::body({204, 102, 0}, MaterialFamily::crystal));

  loaded.file.meshes = {shape("glass", {1, 1, 1}, 0.95)};
  EXPECT_TRUE(place_model_shapes(loaded, MaterialFamily::ic, LeadWord::lead).empty());
}

// A KiCad model folder with one VRML model: a dark pin square and a body triangle.
TEST(BoardModelBuild, FootprintModelFromTheStoreReplacesTheGeneratedBody) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("kv3d-store-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "kicad/Test.3dshapes");
  std::ofstream(root / "kicad/Test.3dshapes/soic.wrl")
      << "#VRML V2.0 utf8\n"
         "Shape { appearance Appearance { material DEF PIN-01 Material { diffuseColor 0.2 0.2 0.2 } }\n"
         "  geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0] } coordIndex [0 1 2 3 -1] } }\n"
         "Shape { appearance Appearance { material DEF body Material { diffuseColor 1 1 1 } }\n"
         "  geometry IndexedFaceSet { coord Coordinate { point [0 0 1, 1 0 1, 0 1 1] } coordIndex [0 1 2 -1] } }\n";

  auto board = parts_board();
  const auto u1 = static_cast<std::size_t>(
      std::find_if(board.parts.begin(), board.parts.end(), [](const auto& p) { return p.id == "u1"; }) -
      board.parts.begin());
  ASSERT_LT(u1, board.parts.size());
  kv_library::Model3d reference;
  reference.path = "${KICAD8_3DMODEL_DIR}/Test.3dshapes/soic.wrl";
  reference.rotate = {0, 0, 90};
  reference.offset = {0, 0, 0.5};
  board.parts[u1].model = reference;

  const auto plain = build_board_model(board, nullptr, NoModels{}, {});
  ASSERT_TRUE(plain) << plain.error();
  const StoreModels store({{root / "kicad"}, std::nullopt}, ModelStore::automatic());
  const auto model = build_board_model(board, nullptr, store, {});
  ASSERT_TRUE(model) << model.error();
  ASSERT_EQ(model->parts.size(), plain->parts.size());
  for (std::size_t i = 0; i < model->parts.size(); ++i) {
    const auto& body = model->bodies[model->parts[i].body];
    const auto& before = plain->bodies[plain->parts[i].body];
    // The generated solids stay; only the shown meshes change, and only for u1.
    EXPECT_EQ(body.solids, before.solids);
    if (model->parts[i].path != "u1") {
      EXPECT_EQ(body, before);
      continue;
    }
    EXPECT_EQ(body.model_path, fs::canonical(root / "kicad/Test.3dshapes/soic.wrl").string());
    ASSERT_EQ(body.meshes.size(), 2u);
    EXPECT_EQ(body.meshes[0].material.surface(), SurfaceKind::Lead);
    EXPECT_EQ(body.meshes[0].material.bytes[1], 204);
    // Tenths of an inch, turned a quarter clockwise, lifted by the offset.
    EXPECT_TRUE(has_position(body.meshes[0], {2.54f, 0, 0.5f}));
    EXPECT_TRUE(has_position(body.meshes[0], {0, -2.54f, 0.5f}));
    EXPECT_TRUE(has_position(body.meshes[0], {2.54f, -2.54f, 0.5f}));
    EXPECT_EQ(body.meshes[1].material, MaterialKey::body({255, 255, 255}, MaterialFamily::ic));
  }
  // STEP and STL are written from the generated solids, which are exact and closed; only
  // the GLB draws the model file's surfaces.
  const StepClock fixed = [] { return std::int64_t{1797428707}; };
  EXPECT_EQ(write_step(*model, "Demo", fixed), write_step(*plain, "Demo", fixed));
  EXPECT_EQ(board_and_parts_stl(*model), board_and_parts_stl(*plain));
  EXPECT_EQ(board_and_parts_stl_zip(*model), board_and_parts_stl_zip(*plain));
  EXPECT_NE(write_glb(*model), write_glb(*plain));

  // A reference that resolves nowhere leaves the generated body.
  board.parts[u1].model->path = "${KICAD8_3DMODEL_DIR}/Test.3dshapes/none.wrl";
  const auto missing = build_board_model(board, nullptr, store, {});
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(*missing, *plain);
  fs::remove_all(root);
}

}  // namespace
}  // namespace kv_3d
