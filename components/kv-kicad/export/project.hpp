// The project files written beside the board that need no schematic: the
// custom design-rule file and the 3D model paths of the project footprints.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-kicad/notes.hpp"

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

}  // namespace kv_kicad
