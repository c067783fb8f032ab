// A built design as a KiCad 10 project folder: the schematic sheets, read back
// with KiCad's netlist rules and repaired with labels where the drawing split
// a net, the board, the project's symbol and footprint libraries with their
// tables, copied 3D models, the design rules and the project settings.
//
// Every file is written to a temporary file beside it and renamed over the
// target, so a failed or interrupted re-export never leaves a truncated file
// where the user had a whole one. Files the export doesn't write are left
// alone.
//
//   KicadExportInput input{design, library, circuit};
//   input.board = &built;
//   auto out = export_kicad_project(input, folder);
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-kicad/export/layout.hpp"
#include "kv-kicad/export/sheet.hpp"
#include "kv-kicad/import/netlist.hpp"
#include "kv-kicad/notes.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "kv-schematic/document.hpp"

namespace kv_kicad {

struct KicadExportInput {
  KicadExportInput(const kv_model::Design& d, const kv_library::Library& l,
                   const kv_circuit::Circuit& c)
      : design(d), library(l), circuit(c) {}

  const kv_model::Design& design;
  const kv_library::Library& library;
  const kv_circuit::Circuit& circuit;
  const kv_board::BuiltBoard* board = nullptr;
  const std::vector<kv_board::ZoneFill>* fills = nullptr;
  std::optional<std::pair<double, double>> page_position;
  std::optional<std::string> project_name;
  std::optional<std::string> date;
  std::optional<std::filesystem::path> library_folder;
};

struct KicadExportOutput {
  std::string project_name;
  std::vector<std::string> files;  // relative, "/" separated, in the order written
  std::vector<KicadNote> notes;    // warnings first
};

std::expected<KicadExportOutput, std::string> export_kicad_project(
    const KicadExportInput& input, const std::filesystem::path& folder);

// ASCII letters, digits, "_" and "." kept, every run of anything else one
// "-", trimmed of "-" and ".", 48 characters at most; "korvane" when empty.
std::string kicad_project_name(std::string_view title);
// FNV-1a 64 of the name, a line feed and the title.
std::uint64_t kicad_project_seed(std::string_view name, std::string_view title);

// Writes `contents` to folder/relative through a temporary file beside it,
// flushed to disk and renamed over the target, making missing folders; the
// relative name is appended to `files` on success.
std::expected<void, std::string> write_project_file(const std::filesystem::path& folder,
                                                    std::string_view relative,
                                                    std::string_view contents,
                                                    std::vector<std::string>& files);

// ---- the read-back check ---------------------------------------------------

// One net of the written schematic as KiCad forms it.
struct ReadBackNet {
  std::string name;
  KicadPinSet pins;
  bool named_after_pin = false;
  bool unconnected = false;
};

// The labels that join the pins of each circuit net split over several read-
// back nets: one per part, at the part's first pin; and "{ref}.{pin} ({net})"
// for every pin off the largest part (ties to the lower read-back index).
struct LabelRepair {
  std::vector<kv_schematic::SchematicLabel> labels;
  std::vector<std::string> left_off;
};
LabelRepair repair_split_nets(std::span<const kv_circuit::Net> nets,
                              std::span<const ReadBackNet> read_back,
                              const kv_schematic::GeneratedSchematic& schematic);

// The names the board and the project settings give the circuit's nets: the
// read-back name where a net is read back whole and alone, else its own name
// escaped, with its pins listed. Differences become warnings.
struct KicadNetNames {
  std::map<std::string, std::string, std::less<>> names;
  std::map<PadNetKey, std::string> pin_nets;
};
KicadNetNames compare_read_back(std::span<const kv_circuit::Net> nets,
                                std::span<const ReadBackNet> read_back,
                                std::vector<KicadNote>& notes);

}  // namespace kv_kicad
