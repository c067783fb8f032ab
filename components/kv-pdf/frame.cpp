#include "kv-pdf/frame.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "kv-pdf/font.hpp"
#include "kv-pdf/words.hpp"

namespace kv_pdf {
namespace {

constexpr std::string_view DASH = "\u2013";
constexpr std::string_view ELLIPSIS = "\u2026";
constexpr PdfRgb LABEL_GREY{90, 90, 90};

struct Paper {
  std::string_view name;
  double long_side;
  double short_side;
};
constexpr std::array<Paper, 5> PAPERS{{
    {"A4", 297, 210},
    {"A3", 420, 297},
    {"A2", 594, 420},
    {"Letter", 279.4, 215.9},
    {"Tabloid", 431.8, 279.4},
}};

// A cell's grey label and its fitted black value.
void add_cell(PdfPage& page, std::string_view label, PdfPoint label_at, std::string_view value,
              PdfPoint value_at, double size, bool bold, double limit) {
  page.text({.text = std::string(label), .at = label_at, .size = 1.6, .color = LABEL_GREY});
  auto fitted = fit_title_block_text(value, size, limit, bold);
  page.text({.text = std::move(fitted.text), .at = value_at, .size = fitted.size, .bold = bold});
}

}  // namespace

TitleBlockInfo title_block_info(std::string_view design_name, const PdfOptions& options) {
  return {std::string(design_name), options.revision, options.date};
}

std::string paper_name(double width, double height) {
  const double l = std::max(width, height), s = std::min(width, height);
  for (const auto& p : PAPERS)
    if (std::fabs(l - p.long_side) < 0.6 && std::fabs(s - p.short_side) < 0.6)
      return std::string(p.name);
  return pdf_format_fixed(l, 0) + " \u00d7 " + pdf_format_fixed(s, 0) + " mm";
}

FittedText fit_title_block_text(std::string_view text, double size, double limit, bool bold) {
  const double width = pdf_text_width(text, size, bold);
  if (width <= limit) return {std::string(text), size};
  const double shrunk = std::max(size * limit / width, 0.6 * size);
  if (pdf_text_width(text, shrunk, bold) <= limit) return {std::string(text), shrunk};
  // Character boundaries, so a cut never splits one.
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < text.size();) {
    next_utf8(text, i);
    ends.push_back(i);
  }
  // ends.back() is the whole text, already too wide; try shorter heads.
  for (std::size_t k = ends.size(); k-- > 1;) {
    std::string cut = std::string(text.substr(0, ends[k - 1])) + std::string(ELLIPSIS);
    if (pdf_text_width(cut, shrunk, bold) <= limit) return {std::move(cut), shrunk};
  }
  return {std::string(ELLIPSIS), shrunk};
}

void draw_page_frame(std::vector<PdfOp>& ops, double width, double height,
                     const TitleBlockInfo& info, std::string_view title, std::size_t number,
                     std::size_t count, const std::optional<std::string>& scale) {
  PdfPage page;
  page.ops = std::move(ops);
  const PdfStroke edge{.width = 0.35, .cap = LineCap::Square};
  const PdfStroke rule{.width = 0.25, .cap = LineCap::Square};
  const double x0 = width - 120, y0 = height - 34, x1 = width - 10, y1 = height - 10;
  page.ops.emplace_back(PdfPath{edge, std::nullopt, rect_path({10, 10}, {width - 10, height - 10})});
  page.ops.emplace_back(PdfPath{edge, PdfFill{.color = {255, 255, 255}}, rect_path({x0, y0}, {x1, y1})});
  page.line({x0, y0 + 10}, {x1, y0 + 10}, rule);
  page.line({x0, y0 + 17}, {x1, y0 + 17}, rule);
  page.line({x0 + 62, y0 + 10}, {x0 + 62, y1}, rule);
  page.line({x0 + 78, y0 + 10}, {x0 + 78, y0 + 17}, rule);
  page.line({x0 + 24, y0 + 17}, {x0 + 24, y1}, rule);
  page.line({x0 + 40, y0 + 17}, {x0 + 40, y1}, rule);

  add_cell(page, "Title", {x0 + 1.2, y0 + 2.4}, info.design_name, {x0 + 1.2, y0 + 8.2}, 3.6, true,
           107.6);
  add_cell(page, "Document", {x0 + 1.2, y0 + 12.4}, title, {x0 + 1.2, y0 + 15.8}, 2.3, false, 59.6);
  add_cell(page, "Rev", {x0 + 63.2, y0 + 12.4}, info.revision ? *info.revision : DASH,
           {x0 + 63.2, y0 + 15.8}, 2.3, false, 13.6);
  add_cell(page, "Date", {x0 + 79.2, y0 + 12.4}, info.date ? *info.date : DASH,
           {x0 + 79.2, y0 + 15.8}, 2.3, false, 29.6);
  const std::string sheet = std::to_string(number) + " of " + std::to_string(count);
  add_cell(page, "Sheet", {x0 + 1.2, y0 + 19.4}, sheet, {x0 + 1.2, y1 - 1.2}, 2.3, false, 21.6);
  add_cell(page, "Size", {x0 + 25.2, y0 + 19.4}, paper_name(width, height), {x0 + 25.2, y1 - 1.2},
           2.3, false, 13.6);
  add_cell(page, "Scale", {x0 + 41.2, y0 + 19.4}, scale ? *scale : DASH, {x0 + 41.2, y1 - 1.2}, 2.3,
           false, 19.6);
  page.text({.text = "Korvane", .at = {x1 - 1.6, y1 - 1.2}, .size = 2.3, .bold = true,
             .align = TextAlign::Right});
  ops = std::move(page.ops);
}

PdfPage frame_page(PdfPage page, const TitleBlockInfo& info, std::size_t number,
                   std::size_t count) {
  draw_page_frame(page.ops, page.width, page.height, info, page.title, number, count, page.scale);
  page.title.clear();
  page.scale.reset();
  return page;
}

std::vector<PdfPage> frame_pages(std::vector<PdfPage> pages, const TitleBlockInfo& info,
                                 std::size_t count) {
  for (std::size_t i = 0; i < pages.size(); ++i)
    pages[i] = frame_page(std::move(pages[i]), info, i + 1, count);
  return pages;
}

}  // namespace kv_pdf
