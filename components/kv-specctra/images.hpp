// The parts of the Specctra design file: every placed part becomes an image (its pins with
// their padstacks, and its courtyard) in board orientation, placed on the front at
// rotation 0; images and padstacks are named once per definition text.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-specctra/dsn.hpp"
#include "kv-specctra/writer.hpp"

namespace kv_specctra {

struct ComponentPlace {
  std::string component;
  kv_geom::Coord x = 0;
  kv_geom::Coord y = 0;
};

struct ImageTables {
  PadstackRegistry pad_padstacks;
  PadstackRegistry image_registry;
  std::map<std::string, std::vector<ComponentPlace>> component_places;  // byte order
  std::vector<std::pair<std::size_t, std::string>> pin_refs;            // ascending pad
  std::vector<std::string> unplaced_parts;
  std::size_t components = 0;
  std::size_t pins = 0;
};

// The pad's copper in board orientation, centred on the pad.
kv_geom::GeomResult<Shape> pad_shape(const kv_board::BoardPad& pad);
// (proposed name, definition text) of the pad's padstack.
kv_geom::GeomResult<std::pair<std::string, std::string>> pad_padstack(
    const kv_board::BoardPad& pad, std::size_t copper_layers);

std::expected<ImageTables, SpecctraError> prepare_images(
    const kv_board::BuiltBoard& board, const std::vector<std::string>& component_names);

void write_placement(SexprWriter& writer, const ImageTables& tables);
// The images, then the pads' padstacks and the via padstacks.
void write_library(SexprWriter& writer, const ImageTables& tables, const PadstackRegistry& vias);

}  // namespace kv_specctra
