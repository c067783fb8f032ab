#pragma once

// KiCad libraries brought into the user's library: the dialogs that choose them (and a
// KiCad project), the conversion on a blocking worker, and the writing of the parts and
// 3D models under file names that are safe on every system and never take another
// part's file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"
#include "kv-kicad/import/library_import.hpp"
#include "kv-library/enums.hpp"

namespace kv_json {
class Sink;
}
namespace kv_library {
class Library;
}

namespace korvane::imports {

void register_kicad_import_commands(Dispatcher& dispatcher);

inline constexpr std::uint64_t MODEL_SOURCE_LIMIT = 67'108'864;
inline constexpr std::uint64_t PART_FILE_READ_LIMIT = 8'000'000;
inline constexpr unsigned FILE_NAME_TRIES = 999;
// A reader that threw: what the user is told to do about the files.
inline constexpr std::string_view READING_STOPPED =
    "reading the files stopped unexpectedly. They may be damaged: open them in KiCad, save "
    "them again and import them once more";

struct WrittenPart {
  std::string id;
  std::string kicad;
  std::string file;  // relative to the library folder, "/" between folders
  kv_library::Verification verification = kv_library::Verification::user;
  bool replaced = false;
  friend bool operator==(const WrittenPart&, const WrittenPart&) = default;
};

struct ImportNote {
  bool warning = true;
  std::string text;
  friend bool operator==(const ImportNote&, const ImportNote&) = default;
};

struct LibraryWrite {
  std::vector<WrittenPart> parts;
  std::vector<ImportNote> notes;
  std::uint64_t models = 0;
  // A warning for every written part file the reloaded library couldn't load.
  void report_unloaded(const kv_library::Library& library);
};

// The reply forms shared by both imports: the written parts as {"id", "kicad", "file",
// "verification", "replaced"} and a note as {"level", "text"}.
void write_written_parts(std::span<const WrittenPart> parts, kv_json::Sink& sink);
void write_import_note(bool warning, std::string_view text, kv_json::Sink& sink);

// Trims Unicode white space and ends the text with "." unless it ends with ".", "!" or
// "?"; empty stays empty.
std::string close_sentence(std::string_view text);
// close_sentence, and a first word of lower-case ASCII letters (and apostrophes) gets a
// capital.
std::string as_sentence(std::string_view text);

// The path's last component, its bytes read leniently as UTF-8, or the whole path when it
// has none.
std::string path_display_name(const std::filesystem::path& path);
// "Korvane couldn't make your library folder: {error}."
std::string library_folder_error(std::string_view error);

// The proposed name as a relative path under `folder` ("parts" or "models"), or
// "The import named a file Korvane won't write: {name}.".
std::expected<std::filesystem::path, std::string> check_import_path(std::string_view name,
                                                                    std::string_view folder);
// "_" before a file name whose stem (up to its first ".") is a reserved device name.
std::string safe_device_name(std::string_view name);

// Writes the models (never over an existing one; sources read without following links,
// without blocking, regular files of at most 64 MiB) and then the parts (a taken name
// moves on to "-2" ... "-999"; a file holding another id, or no JSON, is never written
// over). The first refused name or failed part write ends the step with its sentence.
std::expected<LibraryWrite, std::string> write_imported_files(
    const std::filesystem::path& library, std::span<const kv_kicad::ImportedPart> parts,
    std::span<const std::pair<std::string, std::filesystem::path>> models);

}  // namespace korvane::imports
