// The documentation pack: every document of a design in one file behind a
// cover with a one-line summary, a contents table and a line naming what had
// to be left out, under one bookmark tree. Without a board the pack holds the
// documents that need none.
//
//   auto file = kv_pdf::build_documentation_pack(source, options, info);
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kv-pdf/documents.hpp"
#include "kv-pdf/entry.hpp"
#include "kv-pdf/frame.hpp"

namespace kv_pdf {

struct PackCover {
  std::string summary;
  std::string design_name;
  std::string omission_note;  // why documents are missing
};

using PackDocuments = std::vector<std::pair<DocumentKind, PdfDocument>>;

PdfBytes build_documentation_pack(const BoardSource& source, const PdfOptions& options,
                                  const TitleBlockInfo& info);
PdfBytes build_documentation_pack(const CircuitSource& source, const PdfOptions& options,
                                  const TitleBlockInfo& info);

// "{w} × {h} mm, {n} copper layers, {house} {process} · {n} parts (...)" and
// the counts of parts not populated and BOM lines when there are any.
std::string pack_board_summary(const BoardSource& source);
// "{n} part(s) in the circuit · no board yet".
std::string pack_circuit_summary(const CircuitSource& source);

// One document placed in the pack: its first page in the file (the cover is 0).
struct PackContentsEntry {
  std::size_t first = 0;
  DocumentKind kind = DocumentKind::Other;
  std::size_t count = 0;
};

// The cover before framing: name, revision and date, summary, contents table,
// what is left out and the closing note.
PdfPage draw_pack_cover(const std::vector<PackContentsEntry>& contents, const PackCover& cover,
                        const PdfOptions& options);

PdfBytes write_documentation_pack(PackDocuments documents, const PackCover& cover,
                                  const PdfOptions& options, const TitleBlockInfo& info);

}  // namespace kv_pdf
