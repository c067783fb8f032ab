// The last steps of a KiCad project import around the design: its net
// classes made of the project file's classes and assignments, the project's
// own footprint libraries, and the error of a design that fails its checks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kv-kicad/import/names.hpp"
#include "kv-kicad/parts/parts.hpp"
#include "kv-kicad/import/settings.hpp"
#include "kv-kicad/notes.hpp"
#include "kv-model/board.hpp"
#include "kv-model/error.hpp"

namespace kv_kicad {

// The design's net classes, in the project's order: ids "class_..." made
// unique ("_2"), sizes to the nanometre, each net named as the design names
// it (patterns with "*" or "?" cleaned character by character), a net in two
// classes kept in the first; the default class always, others only with nets.
std::vector<kv_model::NetClass> import_net_classes(const ProjectSettings& settings,
                                                   NetNameMap& nets, std::vector<KicadNote>& notes);

using ProjectLibraries = std::map<std::string, std::filesystem::path, std::less<>>;

// The project's "fp-lib-table": library name to folder, KiCad's own
// libraries and rows that can't be resolved left out; an unreadable table is
// one warning and no libraries.
ProjectLibraries read_project_fp_lib_table(
    const std::filesystem::path& folder, std::uint64_t& budget, std::vector<KicadNote>& notes);

class KicadIndex;

// Whether the name part of a footprint id may name a file in a library
// folder: not empty, no "/", "\\" or ":" (no folder, root or drive), not
// "." or "..". Any other name would read files outside the library.
bool is_plain_footprint_name(std::string_view name);

// Where the footprint a schematic symbol names comes from: KiCad's libraries
// (the index) first, then the project's own; not found, or found but not
// usable (the reason).
struct FootprintNotFound {};
struct FootprintFailure {
  std::string error;
};
using SchematicFootprint = std::variant<KicadLibraryFootprint, FootprintNotFound, FootprintFailure>;
SchematicFootprint find_schematic_footprint(const KicadIndex* index,
                                            const ProjectLibraries& libraries,
                                            std::string_view footprint_id, std::uint64_t& budget);

// "the imported design doesn't pass Korvane's checks: {problems}".
std::string design_check_error(const kv_model::ModelErrors& errors);

}  // namespace kv_kicad
