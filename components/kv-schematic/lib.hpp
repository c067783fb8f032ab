// The schematic generator's entry and its drawing: `generate_schematic` runs
// every stage in a fixed order and returns the whole document;
// `render_schematic_svg` draws a finished document as SVG text.
//
//   GeneratedSchematic doc = generate_schematic(circuit, library, design.schematic,
//                                               {design.title, std::nullopt, false});
//   std::string svg = render_schematic_svg(doc, SvgStyle::make_default());
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-library/library.hpp"
#include "kv-model/schematic.hpp"
#include "kv-schematic/document.hpp"
#include "kv-schematic/framing.hpp"
#include "kv-schematic/palette.hpp"
#include "kv-schematic/route.hpp"
#include "kv-schematic/sheets.hpp"

namespace kv_schematic {

struct SchematicOptions {
  std::string title;
  std::optional<std::string> date;  // printed in every title block
  bool resolve_afresh = false;
};

// Every group laid out and framed, in group order.
std::vector<FramedGroup> frame_groups(const SchematicModel& model, std::size_t first,
                                      std::size_t end);
// Every framed group laid out at its slot, in group order.
std::vector<PlacedFrame> place_frames(const SchematicModel& model,
                                      const std::vector<FramedGroup>& framed,
                                      const SheetPacking& packing);

// The placed box lies in the slot box grown by 0.01 (and 1e-6); NaN misfits.
bool fits_slot(const GridBox& box, const GridBox& slot) noexcept;

// A placed frame brought to its new slot: moved as it is when it stays on its
// sheet, its slot box moved exactly by the change of origin, and it is a
// block, positions none of its parts or did not move; otherwise laid out
// again there.
PlacedFrame repack_group(const SchematicModel& model, PlacedFrame old, const FramedGroup& framed,
                         const FrameSlot& slot, const GridBox& slot_box,
                         const GridBox& old_slot_box);

// Never fails on the design: a broken internal invariant throws GeneratorFault.
GeneratedSchematic generate_schematic(const kv_circuit::Circuit& circuit,
                                      const kv_library::Library& library,
                                      const kv_model::Schematic& section,
                                      const SchematicOptions& options);

// ---- the SVG drawing ----

struct SvgStyle {
  std::optional<SchematicRect> view;
  std::optional<double> scale;
  SvgPalette palette;
  std::string font;
  std::vector<std::string> highlight;  // element ids and net names
  std::optional<std::uint32_t> sheet;
  static SvgStyle make_default();
};

// Three decimals, trailing zeros and point removed, "-0" written "0".
std::string format_coordinate(double v);
// The five XML escapes (the ampersand first); a C0 control other than tab,
// line feed and carriage return, which XML cannot carry, becomes U+FFFD.
std::string escape_xml(std::string_view text);
// The sheets numbered `sheet`, or all sheets.
std::vector<const SchematicSheet*> sheets_to_draw(const std::vector<SchematicSheet>& sheets,
                                                  std::optional<std::uint32_t> sheet);

std::string render_schematic_svg(const GeneratedSchematic& doc, const SvgStyle& style);

}  // namespace kv_schematic
