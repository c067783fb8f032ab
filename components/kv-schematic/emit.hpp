// Writing the finished layout as the generated schematic: sheets with borders
// and title blocks, titled frames with their edge check, symbols with their
// turned drawings, pins and texts, then per frame its wires, junctions,
// labels, buses and no-connect crosses, then the wires between frames and the
// net summaries sorted by name. Wires, junctions and labels are numbered per
// net over the whole document.
//
//   GeneratedSchematic doc = emit_schematic(model, frames, packing, routes, title, date);
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-schematic/bridges.hpp"
#include "kv-schematic/document.hpp"
#include "kv-schematic/model.hpp"
#include "kv-schematic/records.hpp"
#include "kv-schematic/route.hpp"
#include "kv-schematic/sheets.hpp"

namespace kv_schematic {

// Per net, the sheets it reaches and, per (net, sheet), the box of what it
// draws there.
struct NetExtents {
  std::map<std::size_t, std::set<std::uint32_t>> sheets;
  std::map<std::pair<std::size_t, std::uint32_t>, SchematicRect> bounds;
};
void grow_extent(NetExtents& extents, std::size_t net, std::uint32_t sheet,
                 const SchematicRect& box);

// A text placement (grid units relative to the point) as a document text:
// moved, converted, and raised by 0.36 x size from its middle to its baseline.
SchematicText place_text(const SymbolText& text, GridPoint at);
// The name of a bus, centred, without a turn; the caller turns it.
SymbolText bracket_text(std::string_view text, GridPoint at);

// The pins [first, end) of a placed part, appended in pin order; each pin on
// a net adds its sheet and its pin line to the net's extents.
void emit_symbol_pins(const ModelPart& part, const SymbolPlacement& at, std::uint32_t sheet,
                      const std::vector<ModelNet>& nets, std::size_t first, std::size_t end,
                      NetExtents& extents, std::vector<SchematicPin>& out);

SchematicSheet emit_sheet(const GridXY& origin, std::uint32_t number, std::uint32_t count,
                          kv_model::Sheet paper, const std::string& title,
                          const std::optional<std::string>& date);

// The common prefix of the texts cut at its last '-', '.' or '_'; when that
// leaves fewer than two characters, the interface up to its first '.', in
// upper case.
std::string bus_name(const std::vector<std::string_view>& texts, std::string_view interface);

// The paper of a packing index (any index past tabloid reads as A4).
kv_model::Sheet paper_of(std::uint8_t index) noexcept;

GeneratedSchematic emit_schematic(const SchematicModel& model,
                                  const std::vector<PlacedFrame>& frames,
                                  const SheetPacking& packing, const WireRoutes& routes,
                                  const std::string& title,
                                  const std::optional<std::string>& date);

}  // namespace kv_schematic
