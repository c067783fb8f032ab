// The render request: which design the arguments ask for, the size rule, every
// missing-input message, the text's summary line, board, schematic and 3D views
// drawn alike on 1 and 16 threads, the mesh built from a board model with its
// part groups; and the schematic view's index, lookups, sheet choice, sizes and
// notes on a fixture design's schematic.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "../../kv-schematic/tests/model_fixture.hpp"
#include "kv-3d/kinds.hpp"
#include "kv-3d/model.hpp"
#include "kv-3d/tests/fixture_boards.hpp"
#include "kv-board/board.hpp"
#include "kv-json/parse.hpp"
#include "kv-render/board/mod.hpp"
#include "kv-render/mesh.hpp"
#include "kv-render/tool/mod.hpp"
#include "kv-render/tool/sheets.hpp"
#include "kv-schematic/lib.hpp"
#include "readback.hpp"

namespace kv_render {
namespace {

namespace ks = kv_schematic;
using kv_geom::Coord;
using kv_geom::Point;
constexpr Coord MM = 1'000'000;

kv_json::Value render_request_json(const std::string& text) {
  auto v = kv_json::parse_json_value(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : kv_json::Value{};
}

std::string message(const RenderInputs& in, const std::string& args) {
  const auto r = run_render_request(in, render_request_json(args));
  return r ? "<picture>" : r.error();
}

TEST(RenderRequest, SavedOnlyForJsonTrue) {
  struct Row {
    const char* args;
    bool saved;
  } rows[] = {{R"({"view":"board","saved":true})", true}, {R"({"saved":"true"})", false},
              {R"({"saved":1})", false},                   {R"({"saved":null})", false},
              {R"({"saved":false})", false},               {R"({})", false},
              {R"([true])", false}};
  for (const auto& r : rows) EXPECT_EQ(render_wants_saved(render_request_json(r.args)), r.saved) << r.args;
}

TEST(RenderRequest, SizeRule) {
  using S = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(render_picture_size(1000, std::nullopt), S(1000, 750));
  EXPECT_EQ(render_picture_size(320, std::nullopt), S(320, 240));
  EXPECT_EQ(render_picture_size(std::nullopt, 250), S(333, 250));
  EXPECT_EQ(render_picture_size(std::nullopt, 1200), S(1600, 1200));
  EXPECT_EQ(render_picture_size(std::nullopt, std::nullopt), S(800, 600));
  EXPECT_EQ(render_picture_size(500, 900), S(500, 900));
}

TEST(RenderRequest, MissingInputsNameTheDesign) {
  const RenderInputs none;
  struct Row {
    const char* args;
    const char* want;
  } rows[] = {
      {R"({"view":"board","saved":true})", "There's no board in the saved design yet."},
      {R"({"view":"board","saved":"true"})", "There's no board in the draft yet."},
      {R"({"view":"schematic"})", "There's no schematic in the draft yet."},
      {R"({"view":"3d","saved":true})", "There's no 3D board for the saved design yet."},
  };
  for (const auto& r : rows) EXPECT_EQ(message(none, r.args), r.want) << r.args;
  // An argument error comes first, whatever the design has.
  const auto bad = run_render_request(none, render_request_json(R"({"view":"boards"})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), parse_render_args(render_request_json(R"({"view":"boards"})")).error());
}

kv_board::BuiltBoard small_board() {
  kv_board::BuiltBoard b;
  const std::vector<Point> corners{{0, 0}, {40 * MM, 0}, {40 * MM, 30 * MM}, {0, 30 * MM}};
  auto path = kv_geom::Path::from_points(corners);
  path->close();
  b.outline.paths = {*path};
  b.outline.polygons = kv_geom::PolygonSet::from_contour(kv_geom::Contour{corners});
  b.area = b.outline.polygons;
  b.copper_layers = {kv_board::F_CU, kv_board::B_CU};
  return b;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const auto nl = text.find('\n', at);
    out.push_back(text.substr(at, nl - at));
    if (nl == std::string::npos) return out;
    at = nl + 1;
  }
}

// A board model of a layer mesh and two parts: one body without normals, one
// placement past the bodies.
kv_3d::BoardModel small_model() {
  kv_3d::BoardModel m;
  kv_3d::BoardLayerMesh layer;
  layer.positions = {{0, 0, 0}, {40, 0, 0}, {40, 30, 0}, {0, 30, 0}};
  layer.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  layer.indices = {0, 1, 2, 0, 2, 3};
  layer.material = kv_3d::MaterialKey::core();
  m.layers.push_back(layer);
  kv_3d::BoardLayerMesh body;
  body.positions = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
  body.indices = {0, 1, 2, 0, 1, 3, 0};  // a trailing index of no triangle
  body.material = kv_3d::MaterialKey::silk(0);
  m.bodies.push_back({.meshes = {body}});
  kv_3d::PartModel u1;
  u1.path = "mcu";
  u1.designator = "U1";
  u1.rotation = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  u1.translation = {10, 5, 0.8};
  u1.body = 0;
  kv_3d::PartModel lost = u1;
  lost.path = "r1";
  lost.designator = "R1";
  lost.body = 7;
  m.parts = {u1, lost};
  m.mask_color = {20, 90, 40};
  m.silk_color = {250, 250, 240};
  m.finish_color = {200, 170, 90};
  return m;
}

TEST(RenderRequest, MeshOfTheBoardModel) {
  const auto model = small_model();
  const Mesh3d mesh = board_model_mesh(model);
  ASSERT_EQ(mesh.positions.size(), 3u * 8);
  ASSERT_TRUE(mesh.normals);
  ASSERT_EQ(mesh.normals->size(), 3u * 8);
  // The part's vertices turned a quarter about z and moved; no normals of its own.
  EXPECT_EQ(std::vector<float>(mesh.positions.begin() + 12, mesh.positions.begin() + 18),
            (std::vector<float>{10, 5, 0.8f, 10, 7, 0.8f}));
  for (std::size_t i = 12; i < 24; ++i) EXPECT_EQ((*mesh.normals)[i], 0) << i;
  EXPECT_EQ((*mesh.normals)[2], 1);
  EXPECT_EQ(mesh.indices.size(), 6u + 7u);
  EXPECT_EQ(mesh.indices[6], 4u);
  ASSERT_EQ(mesh.colors.kind, MeshColors::Kind::PerTriangle);
  ASSERT_EQ(mesh.colors.list.size(), 4u);
  const auto core = kv_3d::material_color(kv_3d::MaterialKey::core(), model);
  const auto silk = kv_3d::material_color(kv_3d::MaterialKey::silk(0), model);
  EXPECT_EQ(mesh.colors.list[0], (Rgb8{core[0], core[1], core[2]}));
  EXPECT_EQ(mesh.colors.list[3], (Rgb8{silk[0], silk[1], silk[2]}));
  ASSERT_EQ(mesh.groups.size(), 2u);
  EXPECT_EQ(mesh.groups[0].name, "mcu");
  EXPECT_EQ(mesh.groups[0].label, "U1");
  EXPECT_EQ(mesh.groups[0].first_triangle, 2u);
  EXPECT_EQ(mesh.groups[0].end_triangle, 4u);
  EXPECT_EQ(mesh.groups[1].first_triangle, mesh.groups[1].end_triangle);
}

ks::GeneratedSchematic sample_schematic(const std::string& stem) {
  for (const auto& f : ks::testing::fixture_json_files({"samples"}))
    if (f.stem() == stem) {
      const auto b = ks::testing::build_text(ks::testing::read_text(f));
      return ks::generate_schematic(b.circuit, ks::testing::builtin(), b.design.schematic,
                                    {b.design.title, std::nullopt, false});
    }
  ADD_FAILURE() << "no " << stem << " fixture";
  return ks::GeneratedSchematic{};
}

const ks::GeneratedSchematic& rp2040() {
  static const ks::GeneratedSchematic doc = sample_schematic("rp2040-dev-board");
  return doc;
}

// A sample drawn on two sheets.
const ks::GeneratedSchematic& can_node() {
  static const ks::GeneratedSchematic doc = sample_schematic("can-node");
  return doc;
}

TEST(RenderRequest, TheThreeViewsAndTheirTextAlikeOnOneAndSixteenThreads) {
  const auto board = small_board();
  auto model = small_model();
  model.bodies[0].meshes[0].indices.pop_back();  // whole triangles for the view
  RenderInputs in{.schematic = &rp2040(), .board = &board, .model = &model};
  struct Row {
    const char* args;
    const char* view;
    std::size_t notes;  // at least
  } rows[] = {{R"({"view":"board","width":640})", "Board view of the draft, 640 \u00d7 480 px", 0},
              {R"({"view":"schematic","saved":true})", "Schematic view of the saved design, ", 1},
              {R"({"view":"3d"})", "3D view of the draft, 800 \u00d7 600 px", 0}};
  for (const auto& r : rows) {
    std::optional<RenderResult> one, sixteen;
    {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
      auto p = run_render_request(in, render_request_json(r.args));
      ASSERT_TRUE(p) << r.args << ": " << p.error();
      one = std::move(*p);
    }
    {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 16);
      sixteen = *run_render_request(in, render_request_json(r.args));
    }
    EXPECT_EQ(one->legend, sixteen->legend) << r.args;
    EXPECT_EQ(one->png, sixteen->png) << r.args;
    const auto lines = lines_of(one->legend);
    EXPECT_TRUE(lines[0].starts_with(r.view)) << lines[0];
    EXPECT_EQ(lines[0], std::string(lines[0].substr(0, lines[0].find(" px,"))) + " px, captioned \u201c" +
                            one->caption + "\u201d.");
    EXPECT_EQ(lines[0].find(std::to_string(one->width) + " \u00d7 " + std::to_string(one->height) + " px"),
              lines[0].find(", ") + 2);
    const auto d = test::checked_decode(one->png, "request");
    EXPECT_EQ(d.width, one->width);
    EXPECT_EQ(d.height, one->height);
  }
  // Board and 3D views: the summary line and the picture's own legend, nothing else.
  BoardViewRequest plain;
  plain.width = 640;
  plain.height = 480;
  const auto picture = render_board_picture(plain, {&board});
  const auto text = run_render_request(in, render_request_json(R"({"view":"board","width":640})"));
  ASSERT_TRUE(picture && text);
  EXPECT_EQ(text->legend.substr(text->legend.find('\n') + 1), picture->legend);
}

// The fixture boards' own 3D models: one group a placed part, in order, each
// holding exactly its body's triangles, and the board and 3D views drawn.
TEST(RenderRequest, FixtureBoardsAndTheirModels) {
  for (const auto& f : kv_3d::testing::fixture_boards) {
    const auto board = kv_3d::testing::fixture(f.design, f.bundle);
    const auto model = kv_3d::build_board_model(board, nullptr, kv_3d::NoModels{}, {});
    ASSERT_TRUE(model) << f.design << ": " << model.error();
    const Mesh3d mesh = board_model_mesh(*model);
    ASSERT_EQ(mesh.groups.size(), model->parts.size()) << f.design;
    ASSERT_FALSE(mesh.groups.empty());
    std::size_t end = 0;
    for (const auto& l : model->layers) end += l.indices.size() / 3;
    for (std::size_t i = 0; i < mesh.groups.size(); ++i) {
      const auto& part = model->parts[i];
      EXPECT_EQ(mesh.groups[i].name, part.path);
      EXPECT_EQ(mesh.groups[i].label, part.designator);
      EXPECT_EQ(mesh.groups[i].first_triangle, end) << f.design << " " << part.path;
      for (const auto& m : model->bodies.at(part.body).meshes) end += m.indices.size() / 3;
      EXPECT_EQ(mesh.groups[i].end_triangle, end) << f.design << " " << part.path;
    }
    EXPECT_EQ(end, mesh.indices.size() / 3);
    EXPECT_EQ(mesh.colors.list.size(), end);
    const RenderInputs in{.board = &board, .model = &*model};
    const auto view3d = run_render_request(
        in, render_request_json(R"({"view":"3d","focus":{"part":")" + model->parts.front().designator + R"("}})"));
    ASSERT_TRUE(view3d) << f.design << ": " << view3d.error();
    EXPECT_TRUE(view3d->legend.starts_with("3D view of the draft, 800 \u00d7 600 px, captioned \u201c"));
    const auto top = run_render_request(in, render_request_json(R"({"view":"board","height":480})"));
    ASSERT_TRUE(top) << f.design << ": " << top.error();
    EXPECT_TRUE(top->legend.starts_with("Board view of the draft, 640 \u00d7 480 px, captioned \u201c"));
  }
}

TEST(SchematicSheets, IndexAndFind) {
  SheetIndex index;
  index.add(TargetKind::Part, "mcu", "U1", 2);
  index.add(TargetKind::Block, "mcu", "MCU", 1);
  index.add(TargetKind::Net, "GND", "", 3);
  index.add(TargetKind::Net, "GND", "", 1);
  index.add(TargetKind::Net, "GND", "", 3);
  ASSERT_EQ(index.things.size(), 3u);
  EXPECT_EQ(index.things[2].sheets, (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(sheets_phrase(index.things[2]), "sheets 1 and 3");
  const auto all = {TargetKind::Part, TargetKind::Block, TargetKind::Net};
  EXPECT_EQ(index.find(" mcu ", all)->kind, TargetKind::Part);
  EXPECT_EQ(index.find("u1", all)->id, "mcu");
  EXPECT_EQ(thing_phrase(*index.find("u1", all)), "part U1 (`mcu`)");
  EXPECT_EQ(thing_phrase(*index.find("mcu", {TargetKind::Block})), "block `mcu` (MCU)");
  EXPECT_EQ(thing_phrase(*index.find("gnd", {TargetKind::Net})), "net GND");
  EXPECT_EQ(index.find("zzz", all).error(), "There's no part, block or net `zzz` in the schematic.");
  EXPECT_EQ(index.find("GDN", {TargetKind::Net}).error(),
            "There's no net `GDN` in the schematic. Did you mean `GND`?");
  EXPECT_EQ(index.find("x", {TargetKind::Block, TargetKind::Part}).error().substr(0, 28),
            "There's no block or part `x`");
  for (const auto& [id, name] : {std::pair{"frame:mcu", "mcu"}, {"frame:", ""}, {"frames", "frames"},
                                 {"frame", "frame"}, {"group:x", "group:x"}})
    EXPECT_EQ(frame_block_name(id), name) << id;
  std::vector<SheetThing> things{{"a", "", {1, 2, 3}, TargetKind::Net}, {"b", "", {2, 3}, TargetKind::Net},
                                     {"c", "", {2, 3}, TargetKind::Net},    {"d", "", {3, 2}, TargetKind::Net},
                                     {"e", "", {2, 3}, TargetKind::Net}};
  things.resize(5);
  EXPECT_EQ(busiest_sheet(3, things), 2u);
  EXPECT_EQ(busiest_sheet(3, {}), 1u);
  EXPECT_EQ(busiest_sheet(3, {{"x", "", {3}, TargetKind::Part}}), 3u);
}

TEST(SchematicSheets, FramesMembersJunctionsAndSizes) {
  ks::GeneratedSchematic s;
  s.sheets = {{.number = 1, .origin = {0, 0}, .size = {297, 210}}};
  ks::SchematicFrame f;
  f.id = "frame:power";
  f.title = "Power";
  f.sheet = 1;
  f.bounds = {{10, 10}, {20, 20}};
  for (int i = 0; i < 31; ++i) f.parts.push_back("p" + std::to_string(i));
  s.frames.push_back(f);
  ks::SchematicSymbol sym;
  sym.id = "p0";
  sym.designator = "R1";
  s.symbols.push_back(sym);
  const std::string line = block_line(s, s.frames[0]);
  EXPECT_TRUE(line.starts_with("`power` \u201cPower\u201d: R1, p1, p2")) << line;
  EXPECT_TRUE(line.ends_with(", p29 and 1 more")) << line;
  s.frames[0].parts.resize(30);
  EXPECT_TRUE(block_line(s, s.frames[0]).ends_with(", p29")) << block_line(s, s.frames[0]);
  for (const auto& [x, in] : {std::pair{20.0, true}, {20.000001, true}, {20.000002, false}}) {
    s.junctions = {{.id = "j", .sheet = 1, .at = {x, 15}}};
    const auto ids = block_highlight_ids(s, {"power", "Power", {1}, TargetKind::Block}, 1);
    EXPECT_EQ(ids.size(), in ? 2u : 1u) << x;
  }
  s.wires = {{.id = "w", .sheet = 1, .points = {{0, 0}, {50, 50}}}};
  EXPECT_EQ(block_highlight_ids(s, {"power", "", {1}, TargetKind::Block}, 1).size(), 1u);
  EXPECT_TRUE(block_highlight_ids(s, {"power", "", {1}, TargetKind::Block}, 2).empty());

  using S = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(schematic_picture_size(1000, std::nullopt, 1, 1), S(1000, 750));
  EXPECT_EQ(schematic_picture_size(std::nullopt, 300, 1, 1), S(400, 300));
  EXPECT_EQ(schematic_picture_size(std::nullopt, 240, 1, 1), S(320, 240));
  EXPECT_EQ(schematic_picture_size(std::nullopt, std::nullopt, 10, 10), S(800, 600));
  // A4: R = 1583.1999988555908 / 297 decides; the height follows it.
  const double r = 1583.1999988555908 / 297;
  EXPECT_EQ(schematic_picture_size(std::nullopt, std::nullopt, 297, 210),
            S(1600, std::uint32_t(std::ceil(210 * r + 45.80000114440918))));
  // A large square: the height decides and is held at 1200.
  EXPECT_EQ(schematic_picture_size(std::nullopt, std::nullopt, 2000, 2000), S(1171, 1200));
}

TEST(SchematicSheets, ViewMessagesAndNotesOfAFixture) {
  const auto& s = can_node();
  ASSERT_GE(s.sheets.size(), 2u);
  const auto view = [&](const std::string& args) {
    return render_schematic_view(s, *parse_render_args(render_request_json(args)));
  };
  const std::string count = std::to_string(s.sheets.size());
  EXPECT_EQ(view(R"({"view":"schematic","sheet":99})").error(),
            "There's no sheet 99: the schematic has " + count + " sheets.");
  EXPECT_EQ(view(R"({"view":"schematic","highlight":["GND","zzz"]})").error(),
            "There's no part, block or net `zzz` in the schematic.");
  EXPECT_EQ(view(R"({"view":"schematic","focus":{"region":{"min":[5,10],"max":[5,40]}}})").error(),
            "`focus.region`'s corners must differ in both x and y (they're the box's opposite corners, in mm).");
  const auto whole = view(R"({"view":"schematic"})");
  ASSERT_TRUE(whole) << whole.error();
  ASSERT_GE(whole->notes.size(), 2u);
  EXPECT_TRUE(whole->notes[0].starts_with("Schematic coordinates are millimeters from sheet 1's top-left corner"))
      << whole->notes[0];
  EXPECT_TRUE(whole->notes[0].ends_with("sheet 1 spans x 0 to " + format_mm(s.sheets[0].size.x) + " mm, y 0 to " +
                                        format_mm(s.sheets[0].size.y) + " mm."))
      << whole->notes[0];
  EXPECT_TRUE(whole->notes.back().starts_with("Other sheets: sheet 2")) << whole->notes.back();
  EXPECT_TRUE(std::any_of(whole->notes.begin(), whole->notes.end(), [](const std::string& n) {
    return n.starts_with("Blocks on this sheet, with their parts: `");
  }));
  EXPECT_EQ(whole->picture.caption.substr(0, 13), "SHEET 1 OF " + count);
  // A whole sheet is drawn too small to read its pins: the zoom-in hint follows the blocks.
  const auto blocks = std::find_if(whole->notes.begin(), whole->notes.end(), [](const std::string& n) {
    return n.starts_with("Blocks on this sheet");
  });
  ASSERT_NE(blocks + 1, whole->notes.end());
  EXPECT_EQ(blocks[1],
            "To read pins and values, zoom in: {\"focus\": {\"block\": \u2026}} or {\"focus\": {\"part\": \u2026}}.");
  // A thing highlighted on another sheet is named with where it is.
  const auto far = std::find_if(s.symbols.begin(), s.symbols.end(), [](const auto& x) { return x.sheet == 2; });
  ASSERT_NE(far, s.symbols.end());
  const auto elsewhere = view(R"({"view":"schematic","sheet":1,"highlight":[")" + far->id + R"("]})");
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  EXPECT_NE(std::find(elsewhere->notes.begin(), elsewhere->notes.end(),
                      "Not on this sheet: part " + far->designator + " (`" + far->id + "`) is on sheet 2."),
            elsewhere->notes.end());

  // A region in reverse draws as in order; a part found by its designator in any case.
  const auto a = view(R"({"view":"schematic","focus":{"region":{"min":[100,80],"max":[20,10]}}})");
  const auto b = view(R"({"view":"schematic","focus":{"region":{"min":[20,10],"max":[100,80]}}})");
  ASSERT_TRUE(a && b) << (a ? "" : a.error());
  EXPECT_EQ(a->picture.png, b->picture.png);
  // A part whose designator, lower-cased, is no part's path: found by the third pass.
  const auto lowered = [](std::string t) {
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  const auto it = std::find_if(s.symbols.begin(), s.symbols.end(), [&](const ks::SchematicSymbol& a) {
    return lowered(a.designator) != a.designator &&
           std::none_of(s.symbols.begin(), s.symbols.end(),
                        [&](const ks::SchematicSymbol& b) { return b.id == lowered(a.designator); });
  });
  ASSERT_NE(it, s.symbols.end());
  const auto& sym = *it;
  const std::string lower = lowered(sym.designator);
  const auto zoom = view(R"({"view":"schematic","focus":{"part":")" + lower + R"("}})");
  ASSERT_TRUE(zoom) << zoom.error();
  EXPECT_NE(zoom->picture.caption.find("ZOOM PART " + sym.designator), std::string::npos) << zoom->picture.caption;
  const std::string other = std::to_string(sym.sheet == 1 ? 2 : 1);
  EXPECT_EQ(view(R"({"view":"schematic","sheet":)" + other + R"(,"focus":{"part":")" + sym.id + R"("}})").error(),
            "part " + sym.designator + " (`" + sym.id + "`) is on sheet " + std::to_string(sym.sheet) +
                ", not sheet " + other + "; leave out `sheet` to draw it where it is.");
}

}  // namespace
}  // namespace kv_render
