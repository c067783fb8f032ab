// The steps of a KiCad project import around the readers: which files make
// up the project the user chose, the design's title, the note on changed net
// names, and the report of where the board and the schematic disagree.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-kicad/import/netlist.hpp"
#include "kv-kicad/notes.hpp"

namespace kv_kicad {

// The text after the file name's last "."; none for a name without one, a
// name whose only "." leads it, and "..".
std::optional<std::string> kicad_file_extension(const std::filesystem::path& path);

// "{folder}/{stem}.{extension}" when that is an existing regular file.
std::optional<std::filesystem::path> project_file(const std::filesystem::path& folder,
                                                  std::string_view stem,
                                                  std::string_view extension);

struct KicadProjectFiles {
  std::filesystem::path folder;  // empty when the chosen path has no parent
  std::string name;              // the project's file stem
  std::optional<std::filesystem::path> project, schematic, board;
  friend bool operator==(const KicadProjectFiles&, const KicadProjectFiles&) = default;
};

// The project of a chosen folder, `.kicad_pro`, `.kicad_sch` or `.kicad_pcb`:
// a folder must hold exactly one "*.kicad_pro" (case as written); a chosen
// file's extension is compared with its case folded; the three files are
// looked for beside it under its stem, extensions in lower case. One error
// sentence otherwise, and the same when neither a schematic nor a board is
// there.
std::expected<KicadProjectFiles, std::string> choose_kicad_project(
    const std::filesystem::path& chosen);

// The schematic's title, else the project name, cut to 90 characters; "KiCad
// project" when that is blank.
std::string kicad_project_title(const std::optional<std::string>& schematic_title,
                                std::string_view project_name);

// The note on KiCad net names the design had to change, none when none
// changed: the first five (KiCad name, design name) pairs in the given order.
std::optional<std::string> list_changed_net_names(
    std::span<const std::pair<std::string, std::string>> changed);

// Board net name to its pads (reference, pad number); "unconnected-" nets
// are left out by the caller.
using BoardPadNets = std::map<std::string, KicadPinSet, std::less<>>;

inline constexpr std::size_t DISAGREEMENT_NOTE_LIMIT = 20;

// Warnings on every board net the schematic splits (board nets by name),
// then every schematic net the board splits or leaves open among the
// imported parts (schematic nets in list order); twenty at most, then a
// count of the rest and one closing sentence. Nothing when they agree.
void report_disagreements(std::span<const KicadSchematicNet> schematic_nets,
                          const BoardPadNets& board_nets,
                          const std::set<std::string, std::less<>>& imported_references,
                          std::vector<KicadNote>& notes);

}  // namespace kv_kicad

// ---- the import ---------------------------------------------------------------

#include "kv-kicad/import/board.hpp"
#include "kv-kicad/import/parts.hpp"
#include "kv-model/design.hpp"

namespace kv_kicad {

class KicadIndex;

struct KicadProjectImport {
  std::optional<KicadPoint> kicad_centre;  // the KiCad point that became the design's origin
  kv_model::Design design;
  std::vector<MadePart> library_parts;
  std::vector<std::pair<std::string, std::filesystem::path>> models;
  std::vector<KicadNote> notes;    // warnings first
  std::vector<std::string> files;  // the files read, relative to the project folder, sorted
};

inline constexpr std::size_t IMPORT_PART_LIMIT = 1000;
inline constexpr std::size_t IMPORT_NET_LIMIT = 2000;

// A KiCad 6 to 10 project as a design that passes the model's checks, or one
// error sentence. Nothing is written.
std::expected<KicadProjectImport, std::string> import_project_from_kicad(
    const std::filesystem::path& chosen, const kv_library::Library& library,
    const KicadIndex* index);

// Where a board part goes: KiCad's placement with the part's own footprint's
// offset turned by the rotation (mirrored on the bottom) and its turn added.
kv_model::Placement kicad_part_placement(const kv_model::Placement& kicad, kv_library::Point offset,
                                         double turn);

}  // namespace kv_kicad
