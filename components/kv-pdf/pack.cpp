#include "kv-pdf/pack.hpp"

#include <algorithm>
#include <array>

#include "kv-board/outline.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-pdf/parts.hpp"
#include "kv-pdf/pdf.hpp"
#include "kv-pdf/table.hpp"
#include "kv-pdf/words.hpp"

namespace kv_pdf {
namespace {

constexpr PdfRgb NOTE_GREY{70, 70, 70};
constexpr std::string_view DOT = " \u00b7 ";
constexpr std::array REPORTED{DocumentKind::Schematic, DocumentKind::Assembly,
                              DocumentKind::Fabrication};

// Tries each kind in order: a failure of a kind in `may_fail` leaves it out,
// any other failure ends the pack with its message.
template <typename Make>
std::expected<PackDocuments, std::string> make_documents(std::initializer_list<DocumentKind> kinds,
                                                         std::initializer_list<DocumentKind> may_fail,
                                                         Make make) {
  PackDocuments out;
  for (DocumentKind kind : kinds) {
    auto d = make(kind);
    if (d) {
      out.emplace_back(kind, std::move(*d));
    } else if (std::ranges::find(may_fail, kind) == may_fail.end()) {
      return std::unexpected(std::move(d.error()));
    }
  }
  return out;
}

std::string pages_text(const PackContentsEntry& e) {
  const std::size_t first = e.first + 1, last = e.first + e.count;
  if (e.count == 1) return std::to_string(first);
  return std::to_string(first) + "\u2013" + std::to_string(last);
}

}  // namespace

std::string pack_board_summary(const BoardSource& source) {
  const auto& board = source.board;
  double w = 0, h = 0;
  if (const auto b = kv_board::board_outline_bounds(board.outline)) {
    w = double(b->max_x - b->min_x) / 1e6;
    h = double(b->max_y - b->min_y) / 1e6;
  }
  const kv_fabs::ProcessRef& process =
      source.fab_plan != nullptr ? source.fab_plan->process : board.process.process;
  PartsListSource parts{.board = board, .footprints = source.footprints, .circuit = source.circuit};
  if (source.design)
    for (const auto& path : source.design->assembly.exclude) parts.exclude.push_back(path.text());
  const auto assembled = list_assembled_parts(parts);
  std::size_t top = 0, dnp = 0;
  for (const auto& p : assembled) {
    top += !p.part->bottom;
    dnp += p.dnp;
  }
  std::string s = pdf_format_fixed(w, 2) + " \u00d7 " + pdf_format_fixed(h, 2) + " mm, " +
                  std::to_string(board.copper_layers.size()) + " copper layers, " +
                  (process.profile ? process.profile->name : std::string()) + " " +
                  (process.process ? process.process->name : std::string()) + std::string(DOT) +
                  std::to_string(assembled.size()) + " parts (" + std::to_string(top) + " top, " +
                  std::to_string(assembled.size() - top) + " bottom)";
  if (dnp != 0) s += ", " + std::to_string(dnp) + " not populated";
  if (!source.bom_rows.empty())
    s += std::string(DOT) + std::to_string(source.bom_rows.size()) + " BOM lines";
  return s;
}

std::string pack_circuit_summary(const CircuitSource& source) {
  const std::size_t n = source.circuit ? source.circuit->components.size() : 0;
  return std::to_string(n) + (n == 1 ? " part" : " parts") + " in the circuit" + std::string(DOT) +
         "no board yet";
}

PdfBytes build_documentation_pack(const BoardSource& source, const PdfOptions& options,
                                  const TitleBlockInfo& info) {
  auto documents = make_documents(
      {DocumentKind::Schematic, DocumentKind::Assembly, DocumentKind::Fabrication,
       DocumentKind::Bom},
      {DocumentKind::Schematic, DocumentKind::Assembly},
      [&](DocumentKind kind) { return document_with_board(kind, source, options); });
  if (!documents) return std::unexpected(std::move(documents.error()));
  return write_documentation_pack(
      std::move(*documents),
      {pack_board_summary(source), std::string(source.design_name), "for want of a source"},
      options, info);
}

PdfBytes build_documentation_pack(const CircuitSource& source, const PdfOptions& options,
                                  const TitleBlockInfo& info) {
  auto documents = make_documents(
      {DocumentKind::Schematic, DocumentKind::Bom}, {DocumentKind::Schematic},
      [&](DocumentKind kind) { return document_without_board(kind, source, options); });
  if (!documents) return std::unexpected(std::move(documents.error()));
  return write_documentation_pack(
      std::move(*documents),
      {pack_circuit_summary(source), std::string(source.design_name),
       "until the design has a board (or, for the schematic, a schematic)"},
      options, info);
}

PdfPage draw_pack_cover(const std::vector<PackContentsEntry>& contents, const PackCover& cover,
                        const PdfOptions& options) {
  PdfPage cover_page{.width = 297, .height = 210, .title = "Documentation pack"};
  cover_page.text({.text = cover.design_name, .at = {20, 30}, .size = 9.0, .bold = true});
  cover_page.text({.text = "Documentation pack", .at = {20, 39}, .size = 5.0});
  std::vector<std::string> when;
  if (options.revision) when.push_back("Revision " + *options.revision);
  if (options.date) when.push_back(*options.date);
  double y0 = 50;
  if (!when.empty()) {
    std::string line = when[0];
    for (std::size_t i = 1; i < when.size(); ++i) line += std::string(DOT) + when[i];
    cover_page.text({.text = line, .at = {20, 46}, .size = 3.2, .color = {60, 60, 60}});
    y0 = 56;
  }
  cover_page.text({.text = cover.summary, .at = {20, y0}, .size = 3.0});

  PdfTable table{{{"Document", false, ColumnAlign::Left},
                  {"Sheets", false, ColumnAlign::Right},
                  {"Pages", false, ColumnAlign::Right}},
                 {}};
  for (const auto& e : contents)
    table.rows.push_back(
        {{std::string(document_title(e.kind)), std::to_string(e.count), pages_text(e)},
         RowStyle::Normal});
  const auto layout = layout_table(table, 150);
  draw_table(layout, table, cover_page, 0, table.rows.size(), 20, y0 + 12);
  double y1 = y0 + 12 + layout.header_height;
  for (double h : layout.row_heights) y1 += h;
  y1 += 8;

  std::string missing;
  for (DocumentKind kind : REPORTED) {
    if (std::ranges::any_of(contents, [&](const PackContentsEntry& e) { return e.kind == kind; }))
      continue;
    if (!missing.empty()) missing += ", ";
    missing += document_title(kind);
  }
  double closing = y1;
  if (!missing.empty()) {
    cover_page.text({.text = "Not included, " + cover.omission_note + ": " + missing + ".",
                     .at = {20, y1},
                     .size = 2.6,
                     .color = NOTE_GREY});
    closing = y1 + 6;
  }
  cover_page.text({.text = "Made by Korvane from the design's build. The fab files govern where "
                           "they and this pack differ.",
                   .at = {20, closing},
                   .size = 2.6,
                   .color = NOTE_GREY});

  return cover_page;
}

PdfBytes write_documentation_pack(PackDocuments documents, const PackCover& cover,
                                  const PdfOptions& options, const TitleBlockInfo& info) {
  std::vector<OutlineItem> outline{{.title = "Contents", .page = 0}};
  std::vector<PackContentsEntry> contents;
  std::vector<PdfPage> body;
  std::size_t p = 1;
  for (auto& [kind, document] : documents) {
    const std::size_t c = document.pages.size();
    contents.push_back({p, kind, c});
    OutlineItem item{.title = std::string(document_title(kind)), .page = p};
    if (!(c == 1 && document.outline.size() == 1))
      for (const auto& own : document.outline) item.children.push_back(own.shifted(p));
    outline.push_back(std::move(item));
    for (auto& page : frame_pages(std::move(document.pages), info, c))
      body.push_back(std::move(page));
    p += c;
  }

  PdfPage cover_page = draw_pack_cover(contents, cover, options);
  std::vector<PdfPage> pages;
  pages.reserve(body.size() + 1);
  pages.push_back(frame_page(std::move(cover_page), info, 1, 1));
  for (auto& page : body) pages.push_back(std::move(page));
  return write_pdf_document(
      pages, outline,
      {.title = cover.design_name + ": " + std::string(document_title(DocumentKind::Documentation)),
       .subject = document_subject(DocumentKind::Documentation, true),
       .date = options.timestamp});
}

}  // namespace kv_pdf
