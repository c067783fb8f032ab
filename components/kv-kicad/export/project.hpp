// The project files written beside the board that need no schematic: the
// custom design-rule file and the 3D model paths of the project footprints.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <optional>
#include <string>
#include <tuple>
#include <string_view>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-geom/polygon.hpp"
#include "kv-json/value.hpp"
#include "kv-kicad/export/layout.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/notes.hpp"
#include "kv-kicad/symbol/symbol.hpp"
#include "kv-library/library.hpp"

namespace kv_kicad {

// "(version 1)" and a line feed, plus a hole-to-hole rule for every pair of
// holes that isn't two vias when the process wants more room between holes
// than between vias.
std::string kicad_design_rules_text(const kv_board::BuiltBoard* board);

// A millimetre value as the rule file writes it: the shortest digits that
// read back, plain notation, no ".0" for whole values.
std::string plain_decimal(double value);

// One model file the export copies into the project's "3d" folder.
struct ModelCopy {
  std::filesystem::path source;
  std::string name;
  friend bool operator==(const ModelCopy&, const ModelCopy&) = default;
};

// The path to write for a footprint's model, or none when the model is left
// out (with a note). KiCad's model variables become ${KICAD10_3DMODEL_DIR}
// and ".wrl" becomes ".step"; a relative path found in the library folder is
// gathered into `copies` and written inside the project. A relative path that
// leaves the library folder is treated as missing: the export never copies a
// file from outside the folder it was given.
std::optional<std::string> export_model_path(std::string_view path,
                                             const std::optional<std::filesystem::path>& library,
                                             std::vector<ModelCopy>& copies,
                                             std::vector<KicadNote>& notes);

// ---- the project settings ---------------------------------------------------

// The .kicad_pro document: design rules from the board's minimum rules, the
// net classes and their nets, and KiCad's other sections at fixed values. A
// class that would be written with the name of an earlier one ("default" and
// "Default" both give "Default") takes "{name}_2", "{name}_3", ..., and its
// nets follow it.
kv_json::Value kicad_project_settings(std::string_view project_name,
                                      const kv_board::BuiltBoard* board,
                                      const std::map<std::string, std::string, std::less<>>& net_names,
                                      const std::vector<std::pair<std::string, std::string>>& sheets);
// The file's text: the pretty form and a final line feed.
std::string kicad_project_text(const kv_json::Value& settings);

// ---- schematic records ------------------------------------------------------

struct SheetSpec {
  std::uint32_t number = 1;
  std::string paper;
};

struct SheetFile {
  std::string file;
  std::string file_uuid;
  std::string name;
  std::optional<std::string> sheet_uuid;
  std::string paper;
  std::uint32_t number = 1;
  friend bool operator==(const SheetFile&, const SheetFile&) = default;
};

// "{stem}-{n}.kicad_sch" named "Sheet{n}" for a schematic of several sheets;
// the root file "Root" for a single one.
std::vector<SheetFile> sheet_files(std::span<const SheetSpec> sheets, bool several,
                                   std::string_view stem, std::string_view root_file,
                                   std::string_view root_uuid, std::uint64_t seed);

// A pin the schematic generator placed (sheet coordinates, +Y down).
struct PlacedPin {
  std::string number;
  std::string label;
  KicadPoint point;
  KicadPoint end;
  std::uint8_t side = 0;  // 0 to 3
};

struct SymbolPlacement {
  KicadPoint anchor;
  bool mirror = false;
  std::uint32_t quarter_turns = 0;
};

// The KiCad pins of a generated symbol, in its own frame.
std::vector<KicadPin> generated_pins(std::span<const PlacedPin> pins,
                                     std::span<const kv_library::ElectricalType> types,
                                     const std::vector<bool>& hidden, const SymbolPlacement& placement,
                                     const std::set<std::string, std::less<>>& overbar);

// Whether each pin is hidden: its number in `numbers` and its (x, y in µm,
// label) in `keys`.
using StackedPinKey3 = std::tuple<std::int64_t, std::int64_t, std::string>;
std::vector<bool> stacked_pin_flags(std::span<const PlacedPin> pins,
                                    const std::set<std::string, std::less<>>& numbers,
                                    const std::set<StackedPinKey3>& keys);

// ---- the project footprint library and the symbol fields ------------------

struct ProjectSymbolPin {
  std::string name;
  std::uint8_t type = 4;  // KiCad's pin-type code
  bool unconnected = false;
  friend bool operator==(const ProjectSymbolPin&, const ProjectSymbolPin&) = default;
};

struct ProjectSymbol {
  std::string designator;
  std::string value;
  std::string name;
  std::string reference_prefix;
  std::vector<std::pair<std::string, std::string>> fields;
  std::optional<std::string> footprint;            // "{nickname}:{name}"
  std::optional<std::size_t> footprint_index;      // into ProjectFootprints::footprints
  std::set<std::string> active_low;
  std::set<std::string> stacked;
  std::map<std::string, ProjectSymbolPin> pins;
  bool dnp = false;
  bool in_bom = true;
  bool in_position_files = true;
  friend bool operator==(const ProjectSymbol&, const ProjectSymbol&) = default;
};

struct ProjectFootprints {
  std::vector<KicadFootprint> footprints;
  std::vector<ModelCopy> model_copies;
  std::map<std::string, ProjectSymbol, std::less<>> symbols;  // by component path
};

struct ProjectLibraryInput {
  const kv_library::Library& library;
  const std::vector<kv_circuit::Component>& components;
  const kv_board::BuiltBoard* board = nullptr;
  std::optional<std::filesystem::path> library_folder;
  std::string nickname;
};

// The project's footprints, each once under a unique name, and every
// component's symbol fields. A pad with a hole under it keeps its copper and
// mask but has its paste drawn by paste-only windows that stay 0.15 mm off the
// hole, in a footprint of the component's own.
ProjectFootprints build_project_library(const ProjectLibraryInput& input,
                                        std::vector<KicadNote>& notes);

// The half height of every hole, polygon by polygon (integer halves toward zero).
std::vector<kv_geom::Coord> cut_heights_for_holes(std::span<const kv_geom::Polygon> polygons);

// A paste opening (footprint nanometres) as hole-free pieces: cut at the half
// height of every hole, so that each hole is cut through its middle; an
// opening without holes stays whole.
std::vector<kv_geom::Contour> paste_window_pieces(const kv_geom::PolygonSet& opening);

// Window pads for the pieces: points on the 0.001 mm grid about the box centre.
std::vector<kv_library::Pad> paste_window_pads(std::span<const kv_geom::Contour> pieces,
                                               const std::vector<kv_library::Layer>& layers);

// The board writer's part table: by component path, the designator, value,
// footprint, sourcing fields, pins and do-not-place flag.
ProjectLibrary board_project_library(const ProjectFootprints& footprints);

// KiCad's name of a pin-type code ("passive" for 4).
std::string_view kicad_pin_type_name(std::uint8_t code);

}  // namespace kv_kicad
