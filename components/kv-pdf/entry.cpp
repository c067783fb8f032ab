#include "kv-pdf/entry.hpp"

#include <utility>

#include "kv-pdf/assembly.hpp"
#include "kv-pdf/bom.hpp"
#include "kv-pdf/fab.hpp"
#include "kv-pdf/pack.hpp"
#include "kv-pdf/pdf.hpp"
#include "kv-pdf/schematic.hpp"

namespace kv_pdf {

PdfBytes make_pdf_without_board(DocumentKind kind, const CircuitSource& source,
                                const PdfOptions& options) {
  const auto info = title_block_info(source.design_name, options);
  if (kind == DocumentKind::Documentation) return build_documentation_pack(source, options, info);
  auto document = document_without_board(kind, source, options);
  if (!document) return std::unexpected(std::move(document.error()));
  return write_single_document(kind, std::move(*document), source.design_name, options, info);
}

PdfBytes make_pdf_with_board(DocumentKind kind, const BoardSource& source,
                             const PdfOptions& options) {
  const auto info = title_block_info(source.design_name, options);
  if (kind == DocumentKind::Documentation) return build_documentation_pack(source, options, info);
  auto document = document_with_board(kind, source, options);
  if (!document) return std::unexpected(std::move(document.error()));
  return write_single_document(kind, std::move(*document), source.design_name, options, info);
}

DocumentResult document_without_board(DocumentKind kind, const CircuitSource& source,
                                      const PdfOptions& options) {
  switch (kind) {
    case DocumentKind::Schematic: return schematic_document(source.schematic, options);
    case DocumentKind::Bom: {
      PdfDocument d = bom_from_circuit(source);
      d.subject = document_subject(kind, false);
      return d;
    }
    default:
      return std::unexpected(
          "Lay out the design's board first: the assembly and fabrication drawings are drawn "
          "from it.");
  }
}

DocumentResult document_with_board(DocumentKind kind, const BoardSource& source,
                                   const PdfOptions& options) {
  switch (kind) {
    case DocumentKind::Schematic: return schematic_document(source.schematic, options);
    case DocumentKind::Assembly: {
      PdfDocument d;
      for (int side : {0, 1}) {
        auto drawn = draw_assembly_drawing(source, options, side);
        if (!drawn) continue;
        for (const auto& item : drawn->outline) d.outline.push_back(item.shifted(d.pages.size()));
        for (auto& p : drawn->pages) d.pages.push_back(std::move(p));
      }
      if (d.pages.empty()) return std::unexpected("There are no placed parts on the board to draw.");
      d.subject = document_subject(kind, true);
      return d;
    }
    case DocumentKind::AssemblyTop: return assembly_side_document(source, options, 0);
    case DocumentKind::AssemblyBottom: return assembly_side_document(source, options, 1);
    case DocumentKind::Fabrication: {
      auto d = draw_fabrication_drawing(source, options);
      if (d) d->subject = document_subject(kind, true);
      return d;
    }
    case DocumentKind::Bom: {
      PdfDocument d = bom_from_board(source);
      d.subject = document_subject(kind, true);
      return d;
    }
    case DocumentKind::Documentation:
      return std::unexpected("The documentation pack isn't a part of itself.");
    case DocumentKind::Other: break;
  }
  // The export command refuses other names before any document is asked for.
  return std::unexpected("There's no such document to draw.");
}

DocumentResult schematic_document(const kv_schematic::GeneratedSchematic* schematic,
                                  const PdfOptions& options) {
  if (schematic == nullptr)
    return std::unexpected("There's no schematic to print: lay the design's schematic out first.");
  if (schematic->sheets.empty()) return std::unexpected("The schematic has no sheets to print.");
  auto drawn = draw_schematic_pages(*schematic, options);
  return PdfDocument{std::move(drawn.pages), std::move(drawn.outline),
                     document_subject(DocumentKind::Schematic, true)};
}

DocumentResult assembly_side_document(const BoardSource& source, const PdfOptions& options,
                                      int side) {
  auto drawn = draw_assembly_drawing(source, options, side);
  const bool top = side == 0;
  if (!drawn)
    return std::unexpected(std::string("There are no parts on the board's ") +
                           (top ? "top" : "bottom") + " side to draw.");
  return PdfDocument{
      std::move(drawn->pages), std::move(drawn->outline),
      document_subject(top ? DocumentKind::AssemblyTop : DocumentKind::AssemblyBottom, true)};
}

PdfBytes write_single_document(DocumentKind kind, PdfDocument document,
                               std::string_view design_name, const PdfOptions& options,
                               const TitleBlockInfo& info) {
  const std::size_t count = document.pages.size();
  const auto pages = frame_pages(std::move(document.pages), info, count);
  const DocumentInfo doc_info{
      .title = std::string(design_name) + ": " + std::string(document_title(kind)),
      .subject = std::move(document.subject),
      .date = options.timestamp};
  return write_pdf_document(pages, document.outline, doc_info);
}

}  // namespace kv_pdf
