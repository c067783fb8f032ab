// Texts, sizes and widths through measurement, fitting, wrapping and encoding,
// and the same values as runs, titles, bookmarks and dates of a document. Never
// a crash, the same bytes twice, and a cross-reference table whose offsets all
// point at their objects.
#include <cstdlib>
#include <string>
#include <vector>

#include "kv-pdf/font.hpp"
#include "kv-pdf/pdf.hpp"
#include "pdf_bytes.hpp"

namespace {

void check_cross_references(const std::vector<std::uint8_t>& bytes) {
  const std::string file(bytes.begin(), bytes.end());
  if (!file.starts_with("%PDF-1.7\n") || !file.ends_with("%%EOF")) std::abort();
  const std::size_t sx = file.rfind("startxref\n");
  if (sx == std::string::npos) std::abort();
  const std::size_t xref = std::stoul(file.substr(sx + 10));
  if (file.compare(xref, 7, "xref\n0 ") != 0) std::abort();
  std::size_t at = file.find('\n', xref + 5) + 1;
  const std::size_t count = std::stoul(file.substr(xref + 7));
  if (file.compare(at, 20, "0000000000 65535 f \n") != 0) std::abort();
  for (std::size_t n = 1; n < count; ++n) {
    at += 20;
    const std::size_t offset = std::stoul(file.substr(at, 10));
    if (file.compare(at + 10, 10, " 00000 n \n") != 0) std::abort();
    const std::string head = std::to_string(n) + " 0 obj\n";
    if (file.compare(offset, head.size(), head) != 0) std::abort();
  }
  if (file.compare(at + 20, 8, "trailer\n") != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in{data, size};
  // Measurement, fitting and wrapping.
  const std::string probe = in.text(200);
  const double max = in.number(200), text_size = in.number(20);
  const bool bold = in.flag();
  (void)kv_pdf::pdf_text_width(probe, text_size, bold);
  const std::string fitted = kv_pdf::pdf_fit_text(probe, max, text_size, bold);
  if (fitted != probe && !fitted.ends_with("\u2026")) std::abort();
  if (fitted != "\u2026" && !(kv_pdf::pdf_text_width(fitted, text_size, bold) <= max)) std::abort();
  const auto lines = kv_pdf::pdf_wrap_text(probe, max, text_size, bold);
  if (lines.empty()) std::abort();

  // A document of the rest.
  std::vector<kv_pdf::PdfPage> pages;
  std::vector<kv_pdf::OutlineItem> outline;
  kv_pdf::DocumentInfo info;
  info.title = in.text(100);
  info.subject = in.text(100);
  if (in.flag()) info.date = in.text(40);
  const int page_count = 1 + in.byte() % 3;
  for (int p = 0; p < page_count; ++p) {
    kv_pdf::PdfPage page{.width = std::fabs(in.number(1000)), .height = std::fabs(in.number(1000))};
    const int ops = in.byte() % 8;
    for (int k = 0; k < ops; ++k) {
      if (in.flag()) {
        page.text({.text = in.text(60),
                   .at = {in.number(300), in.number(300)},
                   .size = in.number(30),
                   .rotation = in.number(720),
                   .bold = in.flag(),
                   .align = kv_pdf::TextAlign(in.byte() % 3),
                   .color = {in.byte(), in.byte(), in.byte()}});
      } else {
        kv_pdf::PdfStroke stroke{.width = std::fabs(in.number(5)), .color = {in.byte(), 0, 0}};
        if (in.flag()) stroke.dash = std::pair(in.number(5), in.number(5));
        kv_pdf::PdfPath path{stroke, std::nullopt,
                             kv_pdf::circle_path({in.number(300), in.number(300)}, in.number(50))};
        if (in.flag()) path.fill = kv_pdf::PdfFill{{0, in.byte(), 0}, in.flag()};
        if (in.flag()) path.stroke.reset();
        page.ops.push_back(std::move(path));
      }
    }
    pages.push_back(std::move(page));
  }
  const int marks = in.byte() % 4;
  for (int k = 0; k < marks; ++k) {
    kv_pdf::OutlineItem item{in.text(30), {}, in.byte()};
    if (in.flag()) item.children.push_back({in.text(30), {}, in.byte()});
    outline.push_back(std::move(item));
  }
  auto first = kv_pdf::write_pdf_document(pages, outline, info);
  auto second = kv_pdf::write_pdf_document(pages, outline, info);
  if (!first || first != second) std::abort();
  check_cross_references(*first);
  return 0;
}
