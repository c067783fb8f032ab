// The render tool's schematic view: the things the sheets show indexed, the
// focus and highlighted names found, a sheet chosen, its drawn items gathered,
// the sheet drawn through the generator's SVG and the picture renderer, and
// notes on where the sheet lies, what is highlighted or elsewhere, which
// blocks it holds and what the other sheets hold.
//
//   auto view = kv_render::render_schematic_view(schematic, request);
//   view->notes[0];  // "Schematic coordinates are millimeters from sheet 1's ..."
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-render/schematic.hpp"
#include "kv-render/tool/args.hpp"
#include "kv-schematic/document.hpp"

namespace kv_render {

// A named thing of the whole schematic: a part, a block or a net.
struct SheetThing {
  std::string id;
  std::string label;                 // a part's designator, a block's title
  std::vector<std::uint32_t> sheets;  // ascending, without repeats
  TargetKind kind = TargetKind::Part;
  friend bool operator==(const SheetThing&, const SheetThing&) = default;
};

// Symbols, then frames, then nets, merged by kind and name.
struct SheetIndex {
  std::vector<SheetThing> things;
  void add(TargetKind kind, std::string_view id, std::string_view label, std::uint32_t sheet);
  // Exact names, then labels, then either ignoring ASCII case; kinds in the order given.
  std::expected<SheetThing, std::string> find(std::string_view name,
                                                  std::initializer_list<TargetKind> kinds) const;
};

SheetIndex index_schematic(const kv_schematic::GeneratedSchematic& schematic);

// "part U1 (`mcu`)", "block `mcu` (MCU)", "net GND".
std::string thing_phrase(const SheetThing& thing);
// "sheet 2", "sheets 1, 2 and 3".
std::string sheets_phrase(const SheetThing& thing);
// A frame's id without a leading "frame:".
std::string_view frame_block_name(std::string_view id);
std::optional<std::uint32_t> sheet_of_region(const std::vector<kv_schematic::SchematicSheet>& sheets,
                                             const std::array<double, 4>& region);
std::string sheet_extents_list(const std::vector<kv_schematic::SchematicSheet>& sheets);
std::vector<std::string> block_highlight_ids(const kv_schematic::GeneratedSchematic& schematic,
                                             const SheetThing& thing, std::uint32_t sheet);
// The better of (count, sheet) so far and this sheet's count of the things:
// more things, then the lower sheet.
std::pair<std::size_t, std::uint32_t> tally_sheet(std::pair<std::size_t, std::uint32_t> best,
                                                  std::uint32_t sheet,
                                                  const std::vector<SheetThing>& things);
std::uint32_t busiest_sheet(std::uint32_t count, const std::vector<SheetThing>& things);
// Wire segments, labels and netted pins as net items, then symbols, then frames.
std::vector<SchematicTarget> drawn_items(const kv_schematic::GeneratedSchematic& schematic,
                                         std::uint32_t sheet);
// "`{name}` “{title}”: {designators}{ and N more}".
std::string block_line(const kv_schematic::GeneratedSchematic& schematic,
                       const kv_schematic::SchematicFrame& frame);
// The picture size without width or height: R within the margins, capped for legible text.
std::pair<std::uint32_t, std::uint32_t> schematic_picture_size(std::optional<std::uint32_t> width,
                                                               std::optional<std::uint32_t> height,
                                                               double box_width, double box_height);

struct SchematicSheetView {
  RenderResult picture;
  std::vector<std::string> notes;
};

std::expected<SchematicSheetView, std::string> render_schematic_view(
    const kv_schematic::GeneratedSchematic& schematic, const RenderRequest& request);

}  // namespace kv_render
