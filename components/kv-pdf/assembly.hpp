// The assembly drawing of one board side: the board to scale as seen from
// that side (the bottom mirrored), pads, holes, part outlines, pin-1 dots,
// crosses over parts left off, a designator on every part, the origin with
// its axes, a heading with a legend, and the side's placement list beside the
// board or on pages of its own.
//
//   auto top = kv_pdf::draw_assembly_drawing(source, options, 0);
//   if (!top) ...;  // the side has no assembled parts
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-pdf/documents.hpp"
#include "kv-pdf/page.hpp"
#include "kv-pdf/parts.hpp"
#include "kv-pdf/pdf.hpp"
#include "kv-pdf/table.hpp"

namespace kv_pdf {

struct DrawnPages {
  std::vector<PdfPage> pages;
  std::vector<OutlineItem> outline;
};

// Side 0 is the top, 1 the bottom; none when no assembled part lies on the side.
std::optional<DrawnPages> draw_assembly_drawing(const BoardSource& source,
                                                const PdfOptions& options, int side);

// A line from `from` to `tip`, a filled head at the tip and a bold letter at `at`.
void draw_arrow(PdfPage& page, PdfPoint from, PdfPoint tip, const PdfStroke& stroke, PdfPoint at,
                std::string_view letter);

// Mode 0: drawing page, 1: drawing page with board-only items, 2: list page.
void draw_assembly_heading(PdfPage& page, int side, const std::vector<ListedPart>& parts,
                           std::size_t count, int mode);
// "1 part", "{} parts" or "{} parts, {} not populated".
std::string assembly_count_text(const std::vector<ListedPart>& parts, std::size_t count);
PdfTable placement_list_table(const std::vector<ListedPart>& parts, kv_geom::Point origin);
// The layout at the room's width when the whole list fits there, else none.
std::optional<TableLayout> placement_list_beside(const PdfTable& table, double room,
                                                 double height);
std::vector<PdfPage> placement_list_pages(const PdfTable& table, int side,
                                          const std::vector<ListedPart>& parts, double width,
                                          double height, const std::string& title);

}  // namespace kv_pdf
