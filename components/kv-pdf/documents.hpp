// The records every document maker shares: which document is asked for, the
// settings of one export, the two views of a design build the drawings read,
// and one drawn document before it is framed and written.
//
//   auto kind = kv_pdf::document_kind_from_name("assembly-top");  // AssemblyTop
//   auto options = kv_pdf::PdfOptions::make();
//   options.set_timestamp("2024-05-01T10:00:00Z");                // date "2024-05-01"
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-fab/assembly.hpp"
#include "kv-fab/order.hpp"
#include "kv-fabs/options.hpp"
#include "kv-fabs/process.hpp"
#include "kv-model/design.hpp"
#include "kv-pdf/page.hpp"
#include "kv-pdf/parts.hpp"
#include "kv-pdf/pdf.hpp"
#include "kv-schematic/palette.hpp"

namespace kv_schematic {
struct GeneratedSchematic;
}  // namespace kv_schematic

namespace kv_pdf {

enum class DocumentKind : std::uint8_t {
  Schematic = 0,
  Assembly = 1,
  AssemblyTop = 2,
  AssemblyBottom = 3,
  Fabrication = 4,
  Bom = 5,
  Documentation = 6,
  Other = 7,
};

// Exact and case-sensitive: "Assembly" and "documentation " are Other.
DocumentKind document_kind_from_name(std::string_view name);
// The name the export command takes; empty for Other.
std::string_view document_kind_name(DocumentKind kind);
// The document's title in the file and the pack; empty for Other.
std::string_view document_title(DocumentKind kind);
// The PDF's Subject; the bill of materials says more when there is a board.
std::string document_subject(DocumentKind kind, bool with_board);

// The schematic's seventeen colour texts ("#rrggbb") are the generator's own
// palette; the print set is the default.
using SchematicColours = kv_schematic::SvgPalette;

struct PdfOptions {
  SchematicColours colours;
  std::optional<std::string> revision;
  std::optional<std::string> date;
  std::optional<std::string> timestamp;
  bool state_ipc_class = true;
  std::uint8_t ipc_class = 2;
  bool show_values = false;

  // Print colours, no revision, date or timestamp, IPC class 2 stated, no values.
  static PdfOptions make();
  // The timestamp, and the date as its first ten characters.
  void set_timestamp(std::string text);
};

// The board house's part classes as the bill of materials prints them.
enum class JlcClass : std::uint8_t { Basic = 0, Preferred = 1, Extended = 2, None = 3 };

// One catalogue record the caller looked up for the bill of materials.
struct BomPrice {
  std::optional<double> price;  // unit price at the quantity ordered
  std::optional<std::uint64_t> stock;
  std::string lcsc;
  std::string currency;  // "USD", "EUR" ...
  std::optional<std::string> checked;  // a timestamp, its date first
  JlcClass jlc_class = JlcClass::None;
};

// What the documents read of the fabrication plan of the package being made:
// its process and options replace the board's, its stack-up id picks the
// process's stack-up and its panel is drawn on the panel page.
struct FabPlanFigures {
  kv_fabs::ProcessRef process;
  kv_fabs::Options options;
  std::optional<std::string> stackup;
  std::optional<kv_fab::PanelSpec> panel;
};

struct CircuitSource {
  std::string_view design_name;
  const kv_model::Design* design = nullptr;
  std::span<const BomPrice> prices;
  const kv_circuit::Circuit* circuit = nullptr;
  const kv_schematic::GeneratedSchematic* schematic = nullptr;
};

struct BoardSource {
  std::string_view design_name;
  const kv_model::Design* design = nullptr;
  std::span<const BomPrice> prices;
  const kv_circuit::Circuit* circuit = nullptr;
  const kv_schematic::GeneratedSchematic* schematic = nullptr;
  const kv_board::BuiltBoard& board;
  std::vector<PartFootprint> footprints;
  std::optional<std::span<const kv_board::ZoneFill>> fills;
  std::span<const kv_fab::BomLine> bom_rows;
  const FabPlanFigures* fab_plan = nullptr;
};

struct PdfDocument {
  std::vector<PdfPage> pages;
  std::vector<OutlineItem> outline;  // pages counted from this document's first
  std::string subject;
};

}  // namespace kv_pdf
