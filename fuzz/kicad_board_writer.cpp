// The KiCad board writer on boards made from the input: a header chooses the copper
// layers, the outline's rounded corner, the part's side and turn and whether the zones
// are filled; every further 7 bytes add a pad, a track, an arc, a via, a hole or a
// keep-out. The written text must always read back with our board reader and pass the
// keyword check (bare words are KiCad keywords, names and nets are quoted).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "board_items.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-kicad/board/board.hpp"
#include "kv-kicad/export/layout.hpp"
#include "kv-kicad/tests/board_keywords.hpp"

namespace {

using namespace kv_board;
using board_items::Reader;
using fill_testing::FillBoard;

constexpr Coord W = 30'000'000, H = 20'000'000;

// Closed paths of a shape's rings, for shapes the test board gives polygons only.
void add_paths(OutlineShape& shape) {
  if (!shape.paths.empty()) return;
  for (const auto& ring : shape.polygons.rings()) {
    if (auto path = kv_geom::Path::from_points(ring.points)) shape.paths.push_back(path->close());
  }
}

kv_kicad::ProjectLibrary project_of(std::uint8_t flags) {
  kv_kicad::ProjectLibrary project;
  kv_kicad::KicadFootprint fp = kv_kicad::KicadFootprint::make("FUZZ");
  kv_kicad::KicadProperty reference = kv_kicad::new_kicad_property("Reference", "REF**");
  reference.at = kv_kicad::Sexpr::At{0, -1, std::nullopt};
  reference.layer = "F.SilkS";
  fp.properties = {reference, kv_kicad::new_kicad_property("Value", "FUZZ")};
  kv_kicad::KicadPad pad;
  pad.number = "1";
  pad.size = {1, 0.5};
  pad.position = {0.5, 0, (flags & 1) ? std::optional<double>(90) : std::nullopt};
  pad.layers = {"F.Cu", "F.Mask"};
  pad.chamfer = {"top_left"};
  fp.pads = {pad};
  project.footprints.push_back(fp);
  kv_kicad::ProjectPart part;
  part.reference = "U1";
  part.value = "x";
  part.footprint = kv_kicad::ProjectFootprintRef{"Fuzz:FUZZ", 0};
  part.fields = {{"MPN", "m\"p\\n"}};
  part.pins["1"] = {"A", "passive", (flags & 2) != 0};
  project.parts["board"] = part;
  return project;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t mode = in.byte();
  const std::uint8_t corner = in.byte();
  const std::uint8_t turn = in.byte();
  const std::vector<CopperCode> layers = board_items::layers_of(mode);
  FillBoard fb(W, H, layers);
  fb.nets({"GND", "A \"quoted\"", "B", "C"});
  board_items::add_items(in, fb, layers, 4, 12, W, H, {.zone_connection = true});
  fb.zone("gnd", 0, layers);
  fb.zone("a", 1, {layers.front()}, fill_testing::rect_set(W / 4, H / 4, W / 2, H), 1);
  BuiltBoard& raw = fb.raw();
  // An outline with one rounded corner (or a square one when the radius is 0).
  const Coord r = Coord{corner % 32} * 250'000;
  kv_geom::Path outline{{0, 0}, {}};
  outline.line_to({W, 0}).line_to({W, H - r});
  if (r > 0) outline.arc_to({W - r, H - r}, {W - r, H}, false);
  outline.line_to({0, H}).close();
  raw.outline.paths = {outline};
  for (auto& zone : raw.zones) add_paths(zone.shape);
  for (auto& keepout : raw.keepouts) add_paths(keepout.shape);
  raw.parts[0].position = {W / 2, H / 2};
  raw.parts[0].rotation = double(turn) * 15.0 / 8.0;
  raw.parts[0].bottom = (mode & 8) != 0;
  raw.parts[0].designator = "U1";
  const BuiltBoard board = fb.build();

  std::optional<std::vector<ZoneFill>> fills;
  if (mode & 4) {
    FillCache cache;
    auto filled = fill_board(board, cache, nullptr, FillSettings{});
    if (filled) fills = std::move(*filled);
  }
  const kv_kicad::ProjectLibrary project = project_of(mode >> 4);
  kv_kicad::BoardFileInput input(board, project);
  input.pad_nets = {{{"U1", "1"}, "unconnected-(U1-Pad1)"}};
  input.net_names = {{"B", "B/renamed"}};
  input.uuid_seed = mode;
  input.title = "fuzz \"board\"";
  if (fills) input.fills = &*fills;
  std::vector<kv_kicad::KicadNote> notes;
  auto text = kv_kicad::write_kicad_pcb(input, notes);
  if (!text) std::abort();
  auto read = kv_kicad::read_kicad_board(*text);
  if (!read) {
    std::fprintf(stderr, "the written board does not read back: %s\n",
                 read.error().to_text().c_str());
    std::abort();
  }
  if (auto fault = kv_kicad::testing::keyword_fault(*text)) {
    std::fprintf(stderr, "%s\n", fault->c_str());
    std::abort();
  }
  return 0;
}
