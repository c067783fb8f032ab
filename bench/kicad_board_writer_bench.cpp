// The KiCad board file of a 4-layer board at the document's limits (2,000 placed parts
// over 300 footprints of 8 pads, 20,000 track pieces of which every tenth an arc, 10,000
// vias, 100 filled zones): writing it with write_kicad_pcb and Sexpr::to_text, beside
// reading the written text back with read_kicad_board in the same run; and the project
// footprint library of 2,000 components over 300 distinct library footprints.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "kv-board/build.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-geom/spatial.hpp"
#include "kv-kicad/board/board.hpp"
#include "kv-kicad/export/layout.hpp"
#include "kv-kicad/export/project.hpp"

namespace {

using namespace kv_board;
constexpr Coord MM = 1'000'000;

constexpr int PARTS = 2000, FOOTPRINTS = 300, PIECES = 20000, VIAS = 10000, ZONES = 100;

kv_geom::Path rect_path(Coord x0, Coord y0, Coord x1, Coord y1) {
  kv_geom::Path p{{x0, y0}, {}};
  p.line_to({x1, y0}).line_to({x1, y1}).line_to({x0, y1}).close();
  return p;
}

struct Fixture {
  BuiltBoard board;
  kv_kicad::ProjectLibrary project;
  std::vector<ZoneFill> fills;
  std::string text;
  kv_library::Library library;
  std::vector<kv_circuit::Component> components;

  Fixture() {
    board.copper_layers = board_copper_layers(4);
    board.thickness = 1'600'000;
    board.stackup = board_stackup(board.copper_layers, board.thickness, 1, 0.5);
    board.outline.paths = {rect_path(-200 * MM, -150 * MM, 200 * MM, 150 * MM)};
    board.classes.emplace_back();
    board.classes[0].name = "default";
    for (int n = 0; n < 200; ++n) board.nets.push_back({"N" + std::to_string(n), 0});
    for (int f = 0; f < FOOTPRINTS; ++f) {
      kv_kicad::KicadFootprint fp = kv_kicad::KicadFootprint::make("FP" + std::to_string(f));
      fp.properties = {kv_kicad::new_kicad_property("Reference", "REF**"),
                       kv_kicad::new_kicad_property("Value", fp.name)};
      fp.properties[0].at = kv_kicad::Sexpr::At{0, -2, std::nullopt};
      fp.properties[0].layer = "F.SilkS";
      for (int p = 0; p < 8; ++p) {
        kv_kicad::KicadPad pad;
        pad.number = std::to_string(p + 1);
        pad.position = {-1.5 + 1.0 * (p % 4), p < 4 ? -1.0 : 1.0, std::nullopt};
        pad.size = {0.6, 0.8 + 0.001 * f};
        pad.layers = {"F.Cu", "F.Mask", "F.Paste"};
        fp.pads.push_back(pad);
      }
      project.footprints.push_back(fp);
    }
    for (int i = 0; i < PARTS; ++i) {
      BoardPart part;
      part.id = "/p" + std::to_string(i);
      part.designator = "U" + std::to_string(i + 1);
      part.position = {(-190 + (i % 50) * 7) * MM, (-140 + (i / 50) * 7) * MM};
      part.rotation = (i % 4) * 90;
      part.bottom = i % 5 == 0;
      part.placed = true;
      part.bounds = {part.position.x - 2 * MM, part.position.y - 2 * MM, part.position.x + 2 * MM,
                     part.position.y + 2 * MM};
      board.parts.push_back(part);
      kv_kicad::ProjectPart entry;
      entry.reference = part.designator;
      entry.value = "v";
      entry.footprint = kv_kicad::ProjectFootprintRef{"P:FP" + std::to_string(i % FOOTPRINTS),
                                                      std::size_t(i % FOOTPRINTS)};
      for (int p = 1; p <= 8; ++p) entry.pins[std::to_string(p)] = {std::nullopt, "passive", false};
      project.parts[part.id] = entry;
    }
    for (int t = 0; t < PIECES / 10; ++t) {
      BoardTrack track;
      track.id = "t" + std::to_string(t);
      track.net = t % 200;
      track.width = 200'000;
      track.layer = board.copper_layers[t % 4];
      const Point start{(-195 + (t % 390)) * MM, (-145 + (t / 390) * 5) * MM};
      Point at = start;
      for (int k = 0; k < 9; ++k) {
        const Point next{at.x + 100'000, at.y};
        track.pieces.push_back({TrackPiece::Line{at, next}});
        at = next;
      }
      auto arc = kv_geom::CircularArc::new_({at.x, at.y + 100'000}, at, {at.x + 100'000, at.y + 100'000}, false);
      if (arc) track.pieces.push_back({*arc});
      board.tracks.push_back(std::move(track));
    }
    for (int v = 0; v < VIAS; ++v) {
      BoardVia via;
      via.id = "v" + std::to_string(v);
      via.layers = board.copper_layers;
      via.net = v % 200;
      via.position = {(-195 + (v % 390)) * MM + 500'000, (-145 + (v / 390) * 5) * MM + 500'000};
      via.diameter = 600'000;
      via.drill = 300'000;
      board.vias.push_back(via);
    }
    for (int z = 0; z < ZONES; ++z) {
      BoardZone zone;
      zone.id = "z" + std::to_string(z);
      zone.layers = {board.copper_layers[z % 4]};
      const Coord x0 = (-200 + (z % 10) * 40) * MM, y0 = (-150 + (z / 10) * 30) * MM;
      zone.shape.paths = {rect_path(x0, y0, x0 + 39 * MM, y0 + 29 * MM)};
      zone.net = z % 200;
      board.zones.push_back(zone);
      // A fill of ten strips with forty notches each, as a real pour around pads looks.
      std::vector<kv_geom::Polygon> pieces;
      for (int s = 0; s < 10; ++s) {
        kv_geom::Polygon strip;
        const Coord sy = y0 + s * 2'900'000;
        strip.outer.points.push_back({x0, sy});
        for (int n = 0; n < 40; ++n) {
          const Coord nx = x0 + n * 950'000;
          strip.outer.points.push_back({nx + 300'000, sy});
          strip.outer.points.push_back({nx + 300'000, sy + 200'000});
          strip.outer.points.push_back({nx + 600'000, sy + 200'000});
          strip.outer.points.push_back({nx + 600'000, sy});
        }
        strip.outer.points.push_back({x0 + 39 * MM, sy});
        strip.outer.points.push_back({x0 + 39 * MM, sy + 2'500'000});
        strip.outer.points.push_back({x0, sy + 2'500'000});
        pieces.push_back(std::move(strip));
      }
      ZoneFill fill;
      fill.layer = zone.layers[0];
      fill.net = zone.net;
      fill.zone = z;
      for (auto& polygon : pieces) {
        auto index = kv_geom::PolygonIndex::build(kv_geom::PolygonSet::from_polygon(std::move(polygon)));
        if (index) fill.pieces.emplace_back(std::move(*index));
      }
      fills.push_back(std::move(fill));
    }
    text = write();

    // 2,000 components over 300 library footprints of 8 pads.
    for (int f = 0; f < FOOTPRINTS; ++f) {
      auto part = std::make_shared<kv_library::LibraryPart>();
      part->part.id = "part" + std::to_string(f);
      part->part.name = part->part.id;
      part->part.reference = "U";
      kv_library::Package package;
      package.name = "P";
      part->part.packages = {package};
      kv_library::Resolved resolved;
      resolved.name = "P";
      resolved.footprint.name = "FP" + std::to_string(f);
      resolved.footprint.attributes.mount = kv_library::Mount::smd;
      for (int p = 0; p < 8; ++p) {
        resolved.footprint.pads.push_back(kv_library::Pad::smd(
            std::to_string(p + 1), kv_library::PadShape::roundrect,
            {-1.5 + 1.0 * (p % 4), p < 4 ? -1.0 : 1.0}, {0.6, 0.8 + 0.001 * f}));
      }
      resolved.footprint.courtyard = {{-2.5, -2}, {2.5, -2}, {2.5, 2}, {-2.5, 2}};
      part->packages = {resolved};
      library.parts[part->part.id] = part;
    }
    for (int i = 0; i < PARTS; ++i) {
      kv_circuit::Component c;
      c.path = "/p" + std::to_string(i);
      c.designator = "U" + std::to_string(i + 1);
      c.part = "part" + std::to_string(i % FOOTPRINTS);
      for (int p = 1; p <= 8; ++p) {
        c.pins.push_back({std::to_string(p), "P", kv_library::ElectricalType::passive, "N1", false});
      }
      components.push_back(std::move(c));
    }
  }

  std::string write() const {
    kv_kicad::BoardFileInput input(board, project);
    input.uuid_seed = 42;
    input.title = "bench";
    input.fills = &fills;
    std::vector<kv_kicad::KicadNote> notes;
    return *kv_kicad::write_kicad_pcb(input, notes);
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_WriteBoardFile(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.write());
  state.counters["bytes"] = double(f.text.size());
}
BENCHMARK(BM_WriteBoardFile)->Unit(benchmark::kMillisecond);

void BM_ReadWrittenBoardFile(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto board = kv_kicad::read_kicad_board(f.text);
    if (!board) state.SkipWithError("the written board does not read back");
    benchmark::DoNotOptimize(board);
  }
}
BENCHMARK(BM_ReadWrittenBoardFile)->Unit(benchmark::kMillisecond);

void BM_BuildProjectLibrary(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    std::vector<kv_kicad::KicadNote> notes;
    auto out = kv_kicad::build_project_library({f.library, f.components, nullptr, std::nullopt, "P"}, notes);
    if (out.footprints.size() != FOOTPRINTS) state.SkipWithError("footprints not shared");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BuildProjectLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
