// The PDF file writer: drawn pages, bookmarks and document information into
// the bytes of one PDF 1.7 file, with the faces embedded as subset Type0 fonts.
// The same input always gives the same bytes: no clock, no randomness.
//
//   auto file = kv_pdf::write_pdf_document(pages, outline, {.title = "Assembly"});
//   if (!file) return file.error();  // "The document has no pages."
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-pdf/page.hpp"

namespace kv_pdf {

struct OutlineItem {
  std::string title;
  std::vector<OutlineItem> children;
  std::size_t page = 0;  // past the last page means the last page

  std::size_t count() const;  // this item and all its descendants
  OutlineItem shifted(std::size_t offset) const;
};

struct DocumentInfo {
  std::string title;
  std::string subject;
  std::optional<std::string> date;
};

std::expected<std::vector<std::uint8_t>, std::string> write_pdf_document(
    const std::vector<PdfPage>& pages, const std::vector<OutlineItem>& outline,
    const DocumentInfo& info);

// zlib format at level 6.
std::vector<std::uint8_t> deflate_bytes(std::span<const std::uint8_t> bytes);

// Pieces of the writer with rules of their own, open for the tests.
// A 32-bit float in the shortest fixed text that reads back as the same float.
std::string pdf_number(double value);
// The PDF date string for a date text ("D:20240131..."), or none when malformed.
std::optional<std::string> pdf_date(std::string_view text);
// The six-letter subset tag of a glyph list in new-id order.
std::string subset_tag(std::span<const std::uint16_t> face_ids);

}  // namespace kv_pdf
