// Any bytes through the board reader and, when they read, the board import:
// refused with an error, read as an empty board, or imported within every
// limit, with net names the design accepts and ids that are part paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kv-kicad/import/board.hpp"
#include "kv-model/ids.hpp"

namespace {

void check_id(const std::string& id) {
  if (!kv_model::parse_part_path(id)) std::abort();
}

void check_net(const std::string& name) {
  if (!kv_model::check_net_name(name)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kv_kicad::SexprLimits small;
  small.depth = 24;
  small.token_bytes = 4096;
  small.items = 200000;
  auto board = kv_kicad::read_kicad_board(
      std::string_view(reinterpret_cast<const char*>(data), size), small);
  if (!board) return 0;
  kv_kicad::NetNameMap nets;
  std::vector<kv_kicad::KicadNote> notes;
  auto imported = kv_kicad::import_kicad_board(*board, nets, notes);
  if (!imported || !*imported) return 0;
  const kv_kicad::ImportedBoard& b = **imported;
  if (b.tracks.size() > kv_kicad::TRACK_LIMIT || b.vias.size() > kv_kicad::VIA_LIMIT ||
      b.zones.size() > kv_kicad::ZONE_LIMIT || b.keepouts.size() > kv_kicad::KEEPOUT_LIMIT ||
      b.graphics.size() > kv_kicad::GRAPHIC_LIMIT) {
    std::abort();
  }
  if (b.board.layers != 1 && b.board.layers != 2 && b.board.layers != 4) std::abort();
  if (const auto* poly = std::get_if<kv_model::PolygonOutline>(&b.board.outline)) {
    if (poly->points.size() > kv_kicad::OUTLINE_EDGE_LIMIT) std::abort();
  }
  for (const auto& t : b.tracks) check_id(t.id), check_net(t.net);
  for (const auto& v : b.vias) check_id(v.id), check_net(v.net);
  for (const auto& z : b.zones) {
    check_id(z.id), check_net(z.net);
    if (z.priority > 100) std::abort();
    const auto& outline = std::get<kv_model::PolygonOutline>(*z.outline);
    if (outline.points.size() > kv_kicad::RING_CORNER_LIMIT) std::abort();
  }
  for (const auto& k : b.keepouts) check_id(k.id);
  for (const auto& g : b.graphics) check_id(g.id);
  for (const auto& c : b.board.cutouts) check_id(c.id);
  for (const auto& [kicad, design] : nets.by_kicad) check_net(design);
  for (const auto& fp : b.footprints) {
    for (const auto& pad : fp.pads) {
      if (kv_kicad::split_stacked_pin_numbers(pad.number).size() > kv_kicad::STACKED_PIN_LIMIT) {
        std::abort();
      }
    }
  }
  return 0;
}
