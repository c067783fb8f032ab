// The frame every page is finished with: a border 10 mm inside the paper's
// edge and a title block in the lower right corner naming the design, the
// page, its revision and date, the sheet, the paper and the scale. It is drawn
// last, and the block is filled white so nothing under it shows.
//
//   auto info = kv_pdf::title_block_info(design_name, options);
//   auto pages = kv_pdf::frame_pages(std::move(document.pages), info, count);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-pdf/documents.hpp"
#include "kv-pdf/page.hpp"

namespace kv_pdf {

struct TitleBlockInfo {
  std::string design_name;
  std::optional<std::string> revision;
  std::optional<std::string> date;
};

TitleBlockInfo title_block_info(std::string_view design_name, const PdfOptions& options);

// Pages numbered 1 to `count` in order; each keeps its operations and size,
// its title and scale having gone into the title block.
std::vector<PdfPage> frame_pages(std::vector<PdfPage> pages, const TitleBlockInfo& info,
                                 std::size_t count);
PdfPage frame_page(PdfPage page, const TitleBlockInfo& info, std::size_t number,
                   std::size_t count);
void draw_page_frame(std::vector<PdfOp>& ops, double width, double height,
                     const TitleBlockInfo& info, std::string_view title, std::size_t number,
                     std::size_t count, const std::optional<std::string>& scale);

struct FittedText {
  std::string text;
  double size = 0;
};
// Shrunk to fit down to 60 % of the size, then cut with "…".
FittedText fit_title_block_text(std::string_view text, double size, double limit, bool bold);

// "A4", "A3", "A2", "Letter" or "Tabloid" within 0.6 mm on both sides, either
// way round; else "{long} × {short} mm" in whole millimetres.
std::string paper_name(double width, double height);

}  // namespace kv_pdf
