#pragma once

// A KiCad project brought in as a new project: the reader run on a blocking worker, the
// parts and models it proposes written into the user's library, the design built once,
// and the project created with that design as its first revision and a record of the
// import beside it. A failure on the way removes the half-made project.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/dispatcher.hpp"
#include "imports/kicad_import.hpp"
#include "kv-json/record.hpp"
#include "kv-kicad/import/project.hpp"
#include "kv-model/design.hpp"
#include "store/project.hpp"

namespace korvane {
class Desktop;
class ProjectStore;
struct Report;
struct StoreBuild;
}  // namespace korvane

namespace korvane::imports {

void register_project_import_commands(Dispatcher& dispatcher);

inline constexpr std::string_view IMPORT_RECORD_FILE = "kicad-import.json";
inline constexpr std::uint64_t IMPORT_RECORD_READ_LIMIT = 8'000'000;
inline constexpr std::string_view PICK_A_PROJECT = "Pick a KiCad project to import.";

// "kicad-import.json" in the project's "assets" folder. "origin" is the KiCad board point
// that became the design's origin; a re-export puts the board back there.
struct KicadImportRecord {
  std::optional<std::pair<double, double>> origin;
  std::string source;
  std::vector<std::string> files;
  std::uint64_t imported = 0;  // seconds since 1970, 0 before
  friend bool operator==(const KicadImportRecord&, const KicadImportRecord&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<KicadImportRecord>);

// The record as stored: compact, keys in order; none for a text that isn't one (a key
// twice, "source", "files" or "imported" missing).
std::string write_import_record(const KicadImportRecord& record);
std::optional<KicadImportRecord> parse_import_record(std::string_view text);

// What the KiCad project held, as the import counts it.
struct ImportContents {
  std::uint64_t parts = 0, nets = 0;
  bool board = false;
  std::uint32_t layers = 0;  // 0 without a board
  std::uint64_t tracks = 0, vias = 0, zones = 0;
  friend bool operator==(const ImportContents&, const ImportContents&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ImportContents>);
ImportContents import_contents(const kv_model::Design& design);

// The reader under panic containment: its failure, or a throw, becomes "Korvane couldn't
// import {name}: {sentence}".
std::expected<kv_kicad::KicadProjectImport, std::string> run_project_import(
    const std::filesystem::path& chosen, const kv_library::Library& library,
    const kv_kicad::KicadIndex* index);

// What the blocking import hands the command.
struct ProjectImport {
  kv_model::Design design;
  std::string name;
  std::optional<std::pair<double, double>> origin;
  std::vector<std::string> files;
  ImportContents contents;
  std::vector<WrittenPart> parts;
  std::uint64_t models = 0;
  // The library step's notes, then the reader's own (made sentences).
  std::vector<ImportNote> notes;
};

// The library folder, the reader with the shared library held for reading (and KiCad's
// index when it has loaded), the parts and models written, and the library reloaded when
// parts were written. Runs on a blocking worker.
std::expected<ProjectImport, std::string> run_kicad_import(Desktop& desktop,
                                                           const std::filesystem::path& chosen);

// Creates the project, stores the record in its "assets" folder and commits the build as
// its first revision under a claim of its own. The claim is released on every road; any
// failure deletes the new project again and answers the first failure's text. The caller
// holds the store lock.
std::expected<Project, std::string> create_imported_project(ProjectStore& store,
                                                            std::string_view name,
                                                            const StoreBuild& build,
                                                            RevisionInfo entry,
                                                            const KicadImportRecord& record);

// The stored origin of an imported project; none for any other project, a missing or
// broken record, or a record whose origin is null.
std::optional<std::pair<double, double>> read_import_origin(const ProjectStore& store,
                                                            std::string_view project_id);

// Counts of the first build's findings the reply reports: unwaived errors (one more when
// the build carries an error message) and unwaived warnings.
struct ImportChecks {
  std::uint64_t errors = 0, warnings = 0;
  friend bool operator==(const ImportChecks&, const ImportChecks&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ImportChecks>);
ImportChecks import_checks(const Report& report);

}  // namespace korvane::imports
