// The door into the PDF documents for the application's export: one document
// of the asked kind drawn from a design build without a board or with one,
// every page framed and titled, bookmarked and written; or one sentence that
// says why it can't be made.
//
//   auto file = kv_pdf::make_pdf_with_board(kv_pdf::DocumentKind::Fabrication, source, options);
//   if (!file) return file.error();  // "The board has no outline to draw."
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kv-pdf/documents.hpp"
#include "kv-pdf/frame.hpp"

namespace kv_pdf {

using PdfBytes = std::expected<std::vector<std::uint8_t>, std::string>;
using DocumentResult = std::expected<PdfDocument, std::string>;

PdfBytes make_pdf_without_board(DocumentKind kind, const CircuitSource& source,
                                const PdfOptions& options);
PdfBytes make_pdf_with_board(DocumentKind kind, const BoardSource& source,
                             const PdfOptions& options);

// Only the schematic and the bill of materials need no board.
DocumentResult document_without_board(DocumentKind kind, const CircuitSource& source,
                                      const PdfOptions& options);
DocumentResult document_with_board(DocumentKind kind, const BoardSource& source,
                                   const PdfOptions& options);
DocumentResult schematic_document(const kv_schematic::GeneratedSchematic* schematic,
                                  const PdfOptions& options);
// Side 0 is the top, 1 the bottom.
DocumentResult assembly_side_document(const BoardSource& source, const PdfOptions& options,
                                      int side);

// Frames the pages 1 to n, titles the file "{design}: {kind's title}" and writes it.
PdfBytes write_single_document(DocumentKind kind, PdfDocument document,
                               std::string_view design_name, const PdfOptions& options,
                               const TitleBlockInfo& info);

}  // namespace kv_pdf
