// The import of KiCad 6-or-newer symbol and footprint libraries that the user
// picked: parts of the user's library as JSON texts, the 3D model files they
// need, the items left out with their reasons, and notes.
//
//   auto result = import_kicad_libraries(paths, lookup, index);  // index may be null
//   for (const ImportedPart& p : result->parts) write(p.file, p.json);
//
// Writing the files is the caller's step. Only the file limit fails the
// whole call; everything else skips one item with its reason.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "kv-kicad/import/library.hpp"
#include "kv-kicad/notes.hpp"
#include "kv-library/enums.hpp"
#include "kv-library/part_check.hpp"

namespace kv_kicad {

class KicadIndex;

struct ImportedPart {
  std::string id;
  std::string source;  // "{library}:{symbol or footprint}"
  std::string file;    // "parts/{id}.json"
  std::string json;
  kv_library::Verification verification = kv_library::Verification::user;  // or kicad
  friend bool operator==(const ImportedPart&, const ImportedPart&) = default;
};

struct LibraryImport {
  std::vector<ImportedPart> parts;  // by id
  // The model files to copy: their name in the user's library ("models/...")
  // and the file, by name.
  std::vector<std::pair<std::string, std::filesystem::path>> models;
  std::vector<SkippedItem> skipped;  // in the order they arose
  std::vector<KicadNote> notes;      // information first, then warnings
};

// Per footprint or symbol file.
inline constexpr std::uint64_t LIBRARY_FILE_MAX_BYTES = 268'435'456;

std::expected<LibraryImport, std::string> import_kicad_libraries(
    std::span<const std::filesystem::path> paths, const kv_library::InterfaceLookup& lookup,
    const KicadIndex* index);

}  // namespace kv_kicad
