#include "kv-pdf/documents.hpp"

#include <utility>

#include "kv-pdf/font.hpp"

namespace kv_pdf {
namespace {

struct KindRow {
  std::string_view name;
  std::string_view title;
};

// Indexed by the kind's value; the pack and the file's Title read the same rows.
constexpr std::array<KindRow, 7> KINDS{{
    {"schematic", "Schematic"},
    {"assembly", "Assembly drawings"},
    {"assembly-top", "Assembly drawing, top side"},
    {"assembly-bottom", "Assembly drawing, bottom side"},
    {"fabrication", "Fabrication drawing"},
    {"bom", "Bill of materials"},
    {"documentation", "Documentation pack"},
}};

std::string side_subject(std::string_view side) {
  return "Where each part goes on the " + std::string(side) + " side, and the side's placement list";
}

}  // namespace

DocumentKind document_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < KINDS.size(); ++i)
    if (KINDS[i].name == name) return static_cast<DocumentKind>(i);
  return DocumentKind::Other;
}

std::string_view document_kind_name(DocumentKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < KINDS.size() ? KINDS[i].name : std::string_view{};
}

std::string_view document_title(DocumentKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < KINDS.size() ? KINDS[i].title : std::string_view{};
}

std::string document_subject(DocumentKind kind, bool with_board) {
  switch (kind) {
    case DocumentKind::Schematic: return "The circuit's schematic";
    case DocumentKind::Assembly: return "Where each part goes, side by side, and the placement lists";
    case DocumentKind::AssemblyTop: return side_subject("top");
    case DocumentKind::AssemblyBottom: return side_subject("bottom");
    case DocumentKind::Fabrication:
      return "The board's outline, drills, stackup and fabrication notes";
    case DocumentKind::Bom: return with_board ? "The parts to buy and place" : "The parts to buy";
    case DocumentKind::Documentation:
      return "Schematic, assembly drawings, fabrication drawing and bill of materials";
    case DocumentKind::Other: break;
  }
  return {};
}

PdfOptions PdfOptions::make() {
  return PdfOptions{.colours = SchematicColours::print()};
}

void PdfOptions::set_timestamp(std::string text) {
  std::size_t end = 0;
  for (int n = 0; n < 10 && end < text.size(); ++n) next_utf8(text, end);
  date = text.substr(0, end);
  timestamp = std::move(text);
}

}  // namespace kv_pdf
