#pragma once

// "export_pdf": one of the seven documents of a build, made before the dialog asks where.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/frame.hpp"
#include "kv-catalog/pricing.hpp"
#include "kv-fab/assembly.hpp"
#include "kv-pdf/documents.hpp"

namespace kv_catalog {
class Catalog;
}

namespace korvane {
struct DesignBuild;
class LibraryState;
}  // namespace korvane

namespace korvane::exports {

// Whether the build can give the document: everything with a board; without one the
// schematic, and the bill of materials and the pack of a design with no board section.
// Otherwise the reason the build has no board.
std::optional<std::string> pdf_unavailable(const DesignBuild& build, kv_pdf::DocumentKind kind);

// The bill of materials of a board as its package would list it: both sides assembled,
// the board's own process (the generic one for its layer count without one), and that
// process's default board quantity.
struct PdfBom {
  std::vector<kv_fab::BomLine> rows;
  std::uint32_t quantity = 0;
};
// The rows, or the board's missing reason, or "Korvane couldn't list the BOM: ...".
std::expected<PdfBom, std::string> pdf_bom_rows(std::shared_ptr<const DesignBuild> build);

// The rows as catalogue lines: rows without a catalogue number skipped, rows of one number
// (ASCII case ignored) merged under the first one's spelling, counts added and
// designators joined in row order.
std::vector<kv_catalog::BomLine> bom_price_lines(std::span<const kv_fab::BomLine> rows);

// The lines priced in "USD" for max(quantity, 1) boards from the catalogue's saved
// records (nothing is looked up online); no catalogue or no lines, no prices. Never fails.
std::vector<kv_pdf::BomPrice> bom_prices(kv_catalog::Catalog* catalog,
                                         std::span<const kv_catalog::BomLine> lines,
                                         std::uint32_t quantity);

// What the bill of materials and the order add to a document.
struct PdfExtras {
  std::vector<kv_fab::BomLine> rows;
  std::vector<kv_pdf::BomPrice> prices;
  std::optional<kv_pdf::FabPlanFigures> plan;
};

// The document's bytes, or a sentence. The revision text is the committed revision's
// number; the time stamp is the local one.
std::expected<std::string, std::string> make_pdf_document(const DesignBuild& build,
                                                          const LibraryState& library,
                                                          kv_pdf::DocumentKind kind,
                                                          std::optional<std::uint64_t> revision,
                                                          const std::string& timestamp, bool values,
                                                          const PdfExtras& extras = {});

Task<Outcome> export_pdf_body(Call& call);

}  // namespace korvane::exports
