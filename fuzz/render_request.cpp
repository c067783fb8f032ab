// Any text as the "render_view" tool's JSON arguments, run against a small
// generated set of inputs: a 40 × 30 mm board, a two-sheet schematic with a
// frame, parts, wires, a label, a junction and nets, and a board model of a
// layer and one placed part. A result or a sentence; never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kv-3d/records.hpp"
#include "kv-board/board.hpp"
#include "kv-json/parse.hpp"
#include "kv-render/tool/args.hpp"
#include "kv-render/tool/mod.hpp"
#include "kv-schematic/document.hpp"

namespace {

namespace ks = kv_schematic;
constexpr kv_geom::Coord MM = 1'000'000;

struct Inputs {
  kv_board::BuiltBoard board;
  ks::GeneratedSchematic schematic;
  kv_3d::BoardModel model;

  Inputs() {
    const std::vector<kv_geom::Point> corners{{0, 0}, {40 * MM, 0}, {40 * MM, 30 * MM}, {0, 30 * MM}};
    auto path = kv_geom::Path::from_points(corners);
    path->close();
    board.outline.paths = {*path};
    board.outline.polygons = kv_geom::PolygonSet::from_contour(kv_geom::Contour{corners});
    board.area = board.outline.polygons;
    board.copper_layers = {kv_board::F_CU, kv_board::B_CU};

    for (std::uint32_t n : {1u, 2u})
      schematic.sheets.push_back({.number = n, .origin = {0, 220.0 * (n - 1)}, .size = {297, 210}});
    ks::SchematicFrame frame;
    frame.id = "frame:power";
    frame.title = "Power";
    frame.sheet = 1;
    frame.bounds = {{10, 10}, {120, 80}};
    frame.parts = {"ldo", "c1"};
    schematic.frames.push_back(frame);
    for (const auto& [id, des, x, sheet] :
         {std::tuple{"ldo", "U1", 40.0, 1u}, {"c1", "C1", 80.0, 1u}, {"mcu", "U2", 60.0, 2u}}) {
      ks::SchematicSymbol s;
      s.id = id;
      s.designator = des;
      s.sheet = sheet;
      const double y0 = 220.0 * (sheet - 1) + 30;
      s.body = s.bounds = {{x, y0}, {x + 10, y0 + 8}};
      s.graphics = {ks::GraphicRect{{x, y0}, {x + 10, y0 + 8}, 0.254, ks::GraphicFill::background}};
      ks::SchematicPin pin;
      pin.id = std::string(id) + "#1";
      pin.at = {x - 2.54, y0 + 4};
      pin.end = {x, y0 + 4};
      pin.net = "VBUS";
      s.pins = {pin};
      s.texts = {{.text = des, .at = {x, y0 - 1}, .size = 1.27, .role = ks::TextRole::reference}};
      schematic.symbols.push_back(s);
    }
    schematic.wires.push_back({.id = "w1", .net = "VBUS", .sheet = 1, .frame = "frame:power",
                               .points = {{37.46, 34}, {77.46, 34}}});
    schematic.junctions.push_back({.id = "j1", .net = "VBUS", .sheet = 1, .at = {50, 34}});
    schematic.labels.push_back({.id = "l1", .net = "VBUS", .text = "VBUS", .sheet = 1,
                                .bounds = {{20, 32}, {30, 36}}});
    schematic.nets.push_back({.name = "VBUS", .sheets = {1, 2}});

    kv_3d::BoardLayerMesh layer;
    layer.positions = {{0, 0, 0}, {40, 0, 0}, {40, 30, 0}, {0, 30, 0}};
    layer.indices = {0, 1, 2, 0, 2, 3};
    model.layers.push_back(layer);
    model.bodies.push_back({.meshes = {layer}});
    kv_3d::PartModel part;
    part.path = "ldo";
    part.designator = "U1";
    part.translation = {5, 5, 1};
    model.parts.push_back(part);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Inputs in;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto args = kv_json::parse_json_value(text);
  if (!args) return 0;
  // A 3D view tests every one of its samples against its neighbours and the outlined
  // parts: a tenth of a second for the largest picture in the optimised build, but a
  // minute of wall time and several of CPU in this one (most of it in comparison
  // tracing), and far longer while every target runs at once. Once the arguments as
  // given have passed the reader (its size checks included), a 3D view is drawn at
  // the smallest size, some four seconds here; board and schematic views stay as asked.
  if (const auto request = kv_render::parse_render_args(*args);
      request && request->view == kv_render::RenderView::ThreeD && args->is_object()) {
    args->object().get_or_insert("width") = kv_json::Value(320u);
    args->object().get_or_insert("height") = kv_json::Value(240u);
  }
  const kv_render::RenderInputs inputs{.schematic = &in.schematic, .board = &in.board, .model = &in.model};
  const auto result = kv_render::run_render_request(inputs, *args);
  if (result && (result->png.empty() || result->legend.empty())) __builtin_trap();
  if (!result && result.error().empty()) __builtin_trap();
  return 0;
}
