// The schematic generator's drawing as KiCad 10 schematic documents: one
// document per generated sheet and, with two or more sheets, a root document
// holding one sheet block per sheet. Every part's library symbol is built from
// the generator's own drawing of it, turned back into the symbol's frame, so
// KiCad shows what Korvane shows; supply ports become power symbols, nets that
// no power output drives get a PWR_FLAG, and nets joined by wires alone get a
// global label so that KiCad names them as Korvane does.
//
// Nothing here writes files: the documents come back as trees with their file
// names. Every uuid is `stable_uuid` of the export's seed and a name built by
// `uuid_name`, so exporting the same design twice gives the same bytes.
//
//   KicadExportContext context{"demo", "Demo", std::nullopt, seed, nets};
//   std::vector<KicadNote> notes;
//   KicadSheetSet set = write_kicad_sheet(generated, symbols, context, notes);
//   for (const SheetDocument& d : set.documents) write(d.file, d.document.to_text());
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-kicad/export/project.hpp"
#include "kv-kicad/notes.hpp"
#include "kv-kicad/sexpr/sexpr.hpp"
#include "kv-kicad/symbol/symbol.hpp"
#include "kv-kicad/uuid.hpp"
#include "kv-schematic/document.hpp"

namespace kv_kicad {

// What every sheet of one export shares.
struct KicadExportContext {
  std::string project;
  std::string title;
  std::optional<std::string> date;
  std::uint64_t seed = 0;
  std::set<std::string, std::less<>> nets;  // the circuit's named nets
};

// By component path.
using ProjectSymbols = std::map<std::string, ProjectSymbol, std::less<>>;

struct SheetDocument {
  std::string file;
  Sexpr document;
};

// Where an exported part's symbol stands in KiCad's sheet tree.
struct PartSheetPath {
  std::string path;        // "/{sheet instance uuid}/{symbol uuid}", or "/{symbol uuid}"
  std::string net_prefix;  // "/" or "/Sheet2/"
  std::string file;
  friend bool operator==(const PartSheetPath&, const PartSheetPath&) = default;
};

struct KicadSheetSet {
  std::string root_file;
  std::vector<SheetDocument> documents;                     // the root first
  std::vector<KicadSymbol> symbols;                         // by name
  std::vector<std::pair<std::string, std::string>> sheets;  // (uuid, name), the root first
  std::map<std::string, PartSheetPath, std::less<>> part_paths;
};

// Never fails: a symbol whose part the project lacks is left out with a note.
KicadSheetSet write_kicad_sheet(const kv_schematic::GeneratedSchematic& schematic,
                                const ProjectSymbols& symbols, const KicadExportContext& context,
                                std::vector<KicadNote>& notes);

// ---- the conventions of the sheet writer -----------------------------------

// Times 10,000, halves away from zero, back; minus zero is zero.
double round4(double value);
// A sheet coordinate: relative to the sheet's origin, to 4 decimals.
double sheet_coord(double value, double origin);
// Whole micrometres, halves away from zero, saturating; not a number is 0.
std::int64_t micrometres(double mm);

// The generated paper as KiCad names it ("Letter" is "USLetter").
std::string_view kicad_paper_name(kv_model::Sheet paper);

// The justification words of a sheet text: "center" is KiCad's default and
// not one of its words, so it is left out.
std::vector<std::string> justify_words(std::string_view horizontal, std::string_view vertical);

// A sheet point in the frame of a library symbol placed at `at` with
// `quarter_turns` and `mirror` (y up, the anchor at 0, 0), to 4 decimals.
KicadPoint to_symbol_frame(kv_schematic::MmPoint point, kv_schematic::MmPoint at,
                           std::uint32_t quarter_turns, bool mirror);

// A generated text inside a library symbol.
struct SymbolTextPlacement {
  KicadPoint at;
  double angle = 0;                    // 0 or 90
  std::optional<std::string> justify;  // none: centred
  double size = 1.27;
  bool bold = false;
  friend bool operator==(const SymbolTextPlacement&, const SymbolTextPlacement&) = default;
};
SymbolTextPlacement place_text_in_symbol(const kv_schematic::SchematicText& text,
                                         kv_schematic::MmPoint at, std::uint32_t quarter_turns,
                                         bool mirror);

// A placed field's position on the sheet (before the origin is taken off),
// angle and justification, from the generated text and the symbol's pose.
struct FieldPlacement {
  double x = 0, y = 0, angle = 0;
  std::optional<std::string> justify;
};
FieldPlacement place_symbol_field(const kv_schematic::SchematicText& text,
                                  std::uint32_t quarter_turns, bool mirror);

// The whole (global_label ...) element. Orientation codes: 0 extends to -x,
// 1 to +x, 2 up the sheet, 3 down.
Sexpr global_label_node(std::string_view text, std::string_view shape, double x, double y,
                        std::uint8_t orientation, std::string_view uuid);

// The frame of every schematic document: version, generator, uuid, paper,
// title block, the used library symbols named "{project}:{name}", the items,
// then (embedded_fonts no).
Sexpr kicad_sch_document(std::string_view uuid, std::string_view paper,
                         const KicadExportContext& context,
                         const std::map<std::string, KicadSymbol, std::less<>>& symbols,
                         const std::set<std::string, std::less<>>& used, std::vector<Sexpr> items);

}  // namespace kv_kicad
