// The schematic document's pages: one page of the sheet's own size per sheet,
// sheets in number order, drawn in the export's schematic colours: paper,
// dashed rounded frames, wires, symbols (bodies, pins, the rest, texts), labels,
// buses, no-connect crosses and junction dots. Each page gets a bookmark naming
// the sheet and its frames. The border and title block come later.
//
//   auto drawn = kv_pdf::draw_schematic_pages(schematic, options);
//   drawn.outline[0].title;  // "Sheet 1: Power, MCU"
#pragma once

#include <optional>
#include <string_view>

#include "kv-pdf/assembly.hpp"
#include "kv-pdf/documents.hpp"
#include "kv-pdf/page.hpp"
#include "kv-schematic/document.hpp"

namespace kv_pdf {

// "#rgb" (each digit doubled) or "#rrggbb", white space around it ignored, any
// case; none for anything else.
std::optional<PdfRgb> parse_hex_colour(std::string_view text);

// Appends at most one path: the graphic stroked in `stroke` (dashed 0.6/0.4
// with butt caps when `dashed`), filled by its fill rule with `stroke` or
// `paper`. Positions are taken relative to `origin`.
void draw_schematic_graphic(PdfPage& page, const kv_schematic::SchematicGraphic& graphic,
                            PdfRgb stroke, PdfRgb paper, bool dashed,
                            kv_schematic::MmPoint origin);
// Appends the overline, if any, then the text.
void draw_schematic_text(PdfPage& page, const kv_schematic::SchematicText& text, PdfRgb colour,
                         kv_schematic::MmPoint origin);

// A schematic with at least one sheet: the pages and one bookmark per page.
DrawnPages draw_schematic_pages(const kv_schematic::GeneratedSchematic& schematic,
                                const PdfOptions& options);

}  // namespace kv_pdf
