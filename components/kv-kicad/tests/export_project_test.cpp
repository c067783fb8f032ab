// The rule file, the 3D model paths and the project footprint library of the
// project export.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../kv-board/tests/fill_boards.hpp"
#include "board_keywords.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-kicad/export/library.hpp"
#include "kv-kicad/export/project.hpp"

namespace kv_kicad {
namespace {

TEST(DesignRulesTest, VersionLineAloneUnlessHolesNeedMoreRoomThanVias) {
  struct Row {
    kv_geom::Coord hole_to_hole, via_to_via;
    std::string text;
  };
  const std::string rule_head =
      "(version 1)\n(rule \"Hole to hole\"\n\t(condition \"A.Type != 'Via' || B.Type != "
      "'Via'\")\n\t(constraint hole_to_hole (min ";
  const Row rows[] = {
      {500'000, 254'000, rule_head + "0.5mm)))\n"},
      {1'000'000, 254'000, rule_head + "1mm)))\n"},
      {254'000, 200'000, rule_head + "0.254mm)))\n"},
      {254'000, 254'000, "(version 1)\n"},
      {200'000, 254'000, "(version 1)\n"},
  };
  for (const Row& row : rows) {
    kv_board::BuiltBoard board;
    board.minimum.hole_to_hole = row.hole_to_hole;
    board.minimum.via_to_via = row.via_to_via;
    EXPECT_EQ(kicad_design_rules_text(&board), row.text) << row.hole_to_hole;
  }
  EXPECT_EQ(kicad_design_rules_text(nullptr), "(version 1)\n");
  EXPECT_EQ(plain_decimal(0.000001), "0.000001");
  EXPECT_EQ(plain_decimal(-0.0), "0");
  EXPECT_EQ(plain_decimal(12.0), "12");
}

TEST(ModelPathTest, KicadVariablesAndVrml) {
  struct Row {
    std::string_view path, written;
  };
  const Row rows[] = {
      {"${KICAD6_3DMODEL_DIR}/lib.3dshapes/part.wrl", "${KICAD10_3DMODEL_DIR}/lib.3dshapes/part.step"},
      {"${KISYS3DMOD}/lib.3dshapes/part.step", "${KICAD10_3DMODEL_DIR}/lib.3dshapes/part.step"},
      {"$(KICAD7_3DMODEL_DIR)/x.WRL", "${KICAD10_3DMODEL_DIR}/x.step"},
      {"${KICAD_3DMODEL_DIR}/x.step", "${KICAD10_3DMODEL_DIR}/x.step"},
      {"${KICADX_3DMODEL_DIR}/x.step", "${KICADX_3DMODEL_DIR}/x.step"},
      {"${MY_MODELS}/x.step", "${MY_MODELS}/x.step"},
      {"${KICAD6_3DMODEL_DIR", "${KICAD6_3DMODEL_DIR"},
      {"/abs/nowhere/x.step", "/abs/nowhere/x.step"},
  };
  for (const Row& row : rows) {
    std::vector<ModelCopy> copies;
    std::vector<KicadNote> notes;
    EXPECT_EQ(export_model_path(row.path, std::nullopt, copies, notes), std::string(row.written))
        << row.path;
    EXPECT_TRUE(copies.empty());
    EXPECT_TRUE(notes.empty());
  }
}

TEST(ModelPathTest, RelativeModelsAreGatheredUnderUniqueNames) {
  const auto folder = std::filesystem::temp_directory_path() / "kv-kicad-model-paths";
  std::filesystem::remove_all(folder);
  for (const char* dir : {"a", "b", "c"}) {
    std::filesystem::create_directories(folder / "lib" / dir);
    std::ofstream(folder / "lib" / dir / "body.step") << dir;
  }
  std::ofstream(folder / "secret.step") << "outside";
  const std::optional<std::filesystem::path> library = folder / "lib";
  std::vector<ModelCopy> copies;
  std::vector<KicadNote> notes;
  EXPECT_EQ(export_model_path("a/body.step", library, copies, notes), "${KIPRJMOD}/3d/body.step");
  EXPECT_EQ(export_model_path("./a//body.step", library, copies, notes), "${KIPRJMOD}/3d/body.step");
  EXPECT_EQ(export_model_path("b/body.step", library, copies, notes), "${KIPRJMOD}/3d/2-body.step");
  EXPECT_EQ(export_model_path("c/body.step", library, copies, notes), "${KIPRJMOD}/3d/3-body.step");
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(copies[1].name, "2-body.step");
  EXPECT_EQ(copies[1].source, *library / "b/body.step");
  EXPECT_TRUE(notes.empty());

  // Missing, without a library folder, or leaving the folder: none, one note each.
  EXPECT_EQ(export_model_path("d/body.step", library, copies, notes), std::nullopt);
  EXPECT_EQ(export_model_path("d/body.step", library, copies, notes), std::nullopt);
  EXPECT_EQ(export_model_path("a/body.step", std::nullopt, copies, notes), std::nullopt);
  EXPECT_EQ(export_model_path("../secret.step", library, copies, notes), std::nullopt);
  EXPECT_EQ(copies.size(), 3u) << "nothing from outside the library folder is copied";
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].text,
            "the 3D model d/body.step isn't in the library folder, so its footprint has no model");
  EXPECT_EQ(notes[0].level, NOTE_INFO);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kv_kicad

// ---- the project footprint library -------------------------------------------------

namespace kv_kicad {
namespace {

using kv_library::Layer;
using kv_library::Pad;
using kv_library::PadShape;

kv_library::Footprint named_footprint(std::string name, double pad_width) {
  kv_library::Footprint fp;
  fp.name = std::move(name);
  fp.attributes.mount = kv_library::Mount::smd;
  fp.pads = {Pad::smd("1", PadShape::rect, {-1, 0}, {pad_width, 1}),
             Pad::smd("2", PadShape::rect, {1, 0}, {pad_width, 1})};
  return fp;
}

void add_part(kv_library::Library& library, std::string id, kv_library::Footprint fp) {
  auto part = std::make_shared<kv_library::LibraryPart>();
  part->part.id = id;
  part->part.name = id + " part";
  part->part.reference = "R";
  part->part.description = "A resistor";
  part->part.datasheet = "https://example.com/" + id;
  kv_library::Package package;
  package.name = "P";
  part->part.packages = {package};
  kv_library::Resolved resolved;
  resolved.name = "P";
  resolved.footprint = std::move(fp);
  kv_library::SymbolPin low;
  low.number = "2";
  low.active_low = true;
  resolved.symbol.pins = {low};
  part->packages = {resolved};
  library.parts[id] = part;
}

kv_circuit::Component component(std::string path, std::string designator, std::string part) {
  kv_circuit::Component c;
  c.path = std::move(path);
  c.designator = std::move(designator);
  c.part = std::move(part);
  c.pins = {{"1", "A", kv_library::ElectricalType::passive, "GND", false},
            {"2", "B", kv_library::ElectricalType::input, std::nullopt, false}};
  return c;
}

TEST(ProjectLibraryTest, FootprintsOnceUnderUniqueNames) {
  kv_library::Library library;
  add_part(library, "r-a", named_footprint("N", 0.8));
  add_part(library, "r-b", named_footprint("N", 0.9));
  add_part(library, "r-c", named_footprint("N", 1.0));
  add_part(library, "r-d", named_footprint("N_2", 1.1));
  std::vector<kv_circuit::Component> components{
      component("/r1", "R1", "r-a"), component("/r2", "R2", "r-a"), component("/r3", "R3", "r-d"),
      component("/r4", "R4", "r-b"), component("/r5", "R5", "r-c"), component("/u9", "U9", "gone"),
      component("/r7", "R7", "gone")};
  components[0].value = "10k";
  components[0].sourcing.mpn = "  RC0603 ";
  components[1].sourcing.mpn = "   ";
  std::vector<KicadNote> notes;
  const auto out = build_project_library({library, components, nullptr, std::nullopt, "proj"}, notes);
  std::vector<std::string> names;
  for (const auto& fp : out.footprints) names.push_back(fp.name);
  // N_2 was taken by a footprint of that name, so the second N becomes N_3.
  EXPECT_EQ(names, (std::vector<std::string>{"N", "N_2", "N_3", "N_4"}));
  for (const auto& fp : out.footprints) EXPECT_EQ(fp.properties[1].value, fp.name);
  EXPECT_EQ(out.symbols.at("/r1").footprint, "proj:N");
  EXPECT_EQ(out.symbols.at("/r2").footprint, "proj:N") << "the same text is written once";
  EXPECT_EQ(out.symbols.at("/r4").footprint, "proj:N_3");
  const ProjectSymbol& r1 = out.symbols.at("/r1");
  EXPECT_EQ(r1.value, "10k");
  EXPECT_EQ(r1.name, "r-a part");
  EXPECT_EQ(r1.reference_prefix, "R");
  EXPECT_EQ(r1.fields, (std::vector<std::pair<std::string, std::string>>{
                           {"Datasheet", "https://example.com/r-a"},
                           {"Description", "A resistor"},
                           {"MPN", "  RC0603 "}}));
  EXPECT_EQ(out.symbols.at("/r2").fields.size(), 2u) << "a blank MPN gives no field";
  EXPECT_EQ(r1.active_low, (std::set<std::string>{"2"}));
  EXPECT_EQ(r1.pins.at("1"), (ProjectSymbolPin{"A", 4, false}));
  EXPECT_EQ(r1.pins.at("2"), (ProjectSymbolPin{"B", 0, true})) << "no net: unconnected";
  const ProjectSymbol& u9 = out.symbols.at("/u9");
  EXPECT_EQ(u9.footprint, std::nullopt);
  EXPECT_EQ(u9.reference_prefix, "U");
  EXPECT_EQ(u9.value, "gone");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, "U9, R7 aren't in the library, so they have symbols but no footprints");
  EXPECT_EQ(notes[0].level, NOTE_WARNING);

  // The board writer's table follows the symbols.
  const ProjectLibrary table = board_project_library(out);
  EXPECT_EQ(table.parts.at("/r4").footprint, (ProjectFootprintRef{"proj:N_3", 2}));
  EXPECT_EQ(table.parts.at("/r1").fields.size(), 1u);
  EXPECT_EQ(table.parts.at("/r1").pins.at("2").type, "input");
}

// A 2 x 2 mm pad over a via at its centre: the opening is the pad less the
// via's 0.3 mm clearance circle.
kv_geom::PolygonSet pad_over_via() {
  kv_geom::Polygon square;
  square.outer.points = {{-1'000'000, -1'000'000}, {1'000'000, -1'000'000}, {1'000'000, 1'000'000},
                         {-1'000'000, 1'000'000}};
  auto circle = kv_geom::PolygonSet::circle({0, 0}, 300'000, {.max_error = 5'000, .outside = true});
  EXPECT_TRUE(circle.has_value());
  auto cut = kv_geom::difference(kv_geom::PolygonSet::from_polygon(square), *circle);
  EXPECT_TRUE(cut.has_value());
  return *cut;
}

TEST(ProjectLibraryTest, PasteWindowsAreCutOnlyAtHoles) {
  // A hole-free opening stays one piece: its paste isn't split where no hole forces it.
  kv_geom::Polygon plain;
  plain.outer.points = {{0, 0}, {2'000'000, 0}, {2'000'000, 1'000'000}, {0, 1'000'000}};
  EXPECT_EQ(paste_window_pieces(kv_geom::PolygonSet::from_polygon(plain)).size(), 1u);
  // Over a via: two halves, each with half the clearance circle out of its edge.
  const auto pieces = paste_window_pieces(pad_over_via());
  ASSERT_EQ(pieces.size(), 2u);
  for (const auto& piece : pieces) {
    const auto box = piece.bounds();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->max_x - box->min_x, 2'000'000);
    EXPECT_EQ(box->max_y - box->min_y, 1'000'000);
  }
  const auto pads = paste_window_pads(pieces, {Layer::f_paste, Layer::b_paste});
  ASSERT_EQ(pads.size(), 2u);
  for (const auto& pad : pads) {
    EXPECT_TRUE(pad.number.empty());
    EXPECT_EQ(pad.shape, PadShape::custom);
    EXPECT_EQ(pad.layers, (std::vector<Layer>{Layer::f_paste, Layer::b_paste}));
    for (const auto& p : pad.polygon) {
      for (double v : p) {
        EXPECT_FALSE(std::signbit(v) && v == 0) << "no -0";
        EXPECT_NEAR(v * 1000, std::round(v * 1000), 1e-9) << "on the 0.001 mm grid";
      }
    }
  }
  EXPECT_EQ(pads[0].at, (kv_library::Point{0, -0.5}));
  EXPECT_EQ(pads[1].at, (kv_library::Point{0, 0.5}));
  // A sliver that collapses on the grid gives no pad.
  kv_geom::Contour sliver{{{0, 0}, {100, 0}, {100, 100}}};
  EXPECT_TRUE(paste_window_pads(std::vector{sliver}, {Layer::f_paste}).empty());
}

TEST(ProjectLibraryTest, GoldenFootprintWithPasteWindows) {
  kv_library::Footprint fp = named_footprint("VIA_PAD", 2);
  fp.pads.resize(1);
  fp.pads[0].at = {0, 0};
  fp.pads[0].size = {2, 2};
  fp.pads[0].paste_margin = -0.05;
  // As the project library applies a window: paste layers off the pad, windows appended.
  std::erase_if(fp.pads[0].layers, [](Layer l) { return l == Layer::f_paste; });
  fp.pads[0].paste_margin.reset();
  for (auto& pad : paste_window_pads(paste_window_pieces(pad_over_via()), {Layer::f_paste})) {
    fp.pads.push_back(std::move(pad));
  }
  const std::string text = write_kicad_footprint(convert_footprint_to_kicad(fp, true)).to_text();
  EXPECT_FALSE(testing::keyword_fault(text).has_value()) << testing::keyword_fault(text).value_or("");
  const auto path = std::filesystem::path(KV_TEST_DATA_DIR) / "export" / "via_pad_windows.kicad_mod";
  if (std::getenv("KV_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << text;
  } else {
    std::ifstream in(path, std::ios::binary);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(golden.str(), text);
  }
}

TEST(ProjectLibraryTest, APadOverAViaGetsItsOwnFootprintWithWindows) {
  constexpr kv_geom::Coord MM = 1'000'000;
  kv_board::fill_testing::FillBoard fb(30 * MM, 20 * MM);
  fb.nets({"GND"});
  const std::size_t p =
      fb.pad(0, {kv_board::BoardPadShape::Rect{2 * MM, 2 * MM}}, {10 * MM, 10 * MM}, 0, {kv_board::F_CU});
  fb.raw().pads[p].paste = {0};
  fb.raw().pads[p].part = 0;
  fb.raw().pads[p].index = 0;
  fb.raw().parts[0].pads = {0, 1};
  fb.via(0, {10 * MM, 10 * MM}, 600'000, 300'000);
  const kv_board::BuiltBoard board = fb.build();

  kv_library::Footprint fp = named_footprint("PAD", 2);
  fp.pads.resize(1);
  fp.pads[0].at = {10, 10};
  fp.pads[0].size = {2, 2};
  fp.pads[0].paste_margin = 0;
  kv_library::Library library;
  add_part(library, "pad", fp);
  std::vector<kv_circuit::Component> components{component("board", "U 1", "pad"),
                                                component("/other", "U2", "pad")};
  std::vector<KicadNote> notes;
  const auto out = build_project_library({library, components, &board, std::nullopt, "proj"}, notes);
  ASSERT_EQ(out.footprints.size(), 2u);
  const KicadFootprint& own = out.footprints[0];
  EXPECT_EQ(own.name, "PAD_U_1") << "named after the designator, made file-safe";
  ASSERT_EQ(own.pads.size(), 3u);
  EXPECT_EQ(own.pads[0].layers, (std::vector<std::string>{"F.Cu", "F.Mask"}));
  EXPECT_EQ(own.pads[0].solder_paste_margin, std::nullopt);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(own.pads[i].layers, (std::vector<std::string>{"F.Paste"}));
    EXPECT_EQ(own.pads[i].shape, KicadPadShape::Custom);
  }
  EXPECT_EQ(out.footprints[1].name, "PAD");
  EXPECT_EQ(out.footprints[1].pads.size(), 1u) << "the other component keeps the shared footprint";
  EXPECT_EQ(out.symbols.at("board").footprint, "proj:PAD_U_1");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text,
            "the paste of U 1 keeps 0.15 mm off the holes under it, as Korvane's stencil does: "
            "KiCad can't cut a pad's paste, so it has a footprint of its own in the project "
            "library with its paste in windows");
  EXPECT_EQ(notes[0].level, NOTE_INFO);
}

TEST(ProjectLibraryTest, PasteNoteWording) {
  // The wording is checked through a board-free run: no windows, no note.
  kv_library::Library library;
  add_part(library, "r-a", named_footprint("N", 0.8));
  std::vector<kv_circuit::Component> components{component("/r1", "R1", "r-a")};
  std::vector<KicadNote> notes;
  build_project_library({library, components, nullptr, std::nullopt, "proj"}, notes);
  EXPECT_TRUE(notes.empty());
}

}  // namespace
}  // namespace kv_kicad
