// The libraries a user picks for import: KiCad symbol and footprint files,
// `.pretty` and `.kicad_symdir` folders, plain folders holding them and the
// library tables `sym-lib-table` and `fp-lib-table`, turned into an ordered
// list of library sources and the items left out with their reasons.
//
//   std::uint64_t budget = 0;
//   std::vector<LibrarySource> sources;
//   std::vector<SkippedItem> skipped;
//   collect_library_sources(chosen, std::nullopt, true, budget, sources, skipped);
//
// Only the tables are read here, through the import's capped reads; every
// name and extension test is exact and case-sensitive.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "kv-kicad/sexpr/sexpr.hpp"

namespace kv_kicad {

struct FootprintLibrary {
  std::string name;
  std::vector<std::filesystem::path> files;  // .kicad_mod
  std::filesystem::path base;                // what ${KIPRJMOD} of its 3D models means
  friend bool operator==(const FootprintLibrary&, const FootprintLibrary&) = default;
};

struct SymbolLibrary {
  std::string name;
  std::vector<std::filesystem::path> files;  // .kicad_sym
  friend bool operator==(const SymbolLibrary&, const SymbolLibrary&) = default;
};

using LibrarySource = std::variant<FootprintLibrary, SymbolLibrary>;

std::size_t source_file_count(const LibrarySource& source);

struct SkippedItem {
  std::string item;
  std::string reason;
  friend bool operator==(const SkippedItem&, const SkippedItem&) = default;
};

// One row of a library table.
struct LibTableRow {
  std::string name;
  std::string type;  // "KiCad" when the row has no usable (type ...)
  std::string uri;   // as written
  friend bool operator==(const LibTableRow&, const LibTableRow&) = default;
};

// A (lib ...) node's row; none without a name value or a uri value.
std::optional<LibTableRow> read_lib_table_row(const Sexpr& row);

// Per table file.
inline constexpr std::uint64_t LIBRARY_TABLE_MAX_BYTES = 16'777'216;

// The rows of a table file headed sym_lib_table or fp_lib_table, in order.
std::expected<std::vector<LibTableRow>, std::string> read_library_table(
    const std::filesystem::path& path, std::uint64_t& budget);

// A uri naming one of KiCad's own library folders.
struct KicadOwn {
  friend bool operator==(KicadOwn, KicadOwn) = default;
};
using ExpandedUri = std::variant<std::filesystem::path, KicadOwn>;

// The library path a table row's uri names: ${NAME} and $(NAME) expanded
// (KIPRJMOD as `folder`, KiCad's own folders by the suffixes, anything else
// from the process environment), a relative result joined to `folder`.
std::expected<ExpandedUri, std::string> expand_library_uri(std::string_view uri,
                                                           const std::filesystem::path& folder,
                                                           std::span<const std::string_view> suffixes);

// The folder's entries with exactly that extension ("kicad_mod"), in path
// order; an unreadable folder gives none.
std::vector<std::filesystem::path> list_library_files(const std::filesystem::path& folder,
                                                      std::string_view extension);

// The library of a footprint file chosen on its own: its folder's stem, or
// "footprints".
std::string loose_footprints_library_name(const std::filesystem::path& file);

// A library reached through a table row: the row's name and the table's folder.
struct GivenLibrary {
  std::string name;
  std::filesystem::path folder;
};

// Tables lead to tables at most this deep; deeper ones, and one that leads
// back to a table being read, are skipped.
inline constexpr std::size_t LIBRARY_TABLE_MAX_DEPTH = 16;

// Walks the path and appends its libraries and skipped items; never fails.
void collect_library_sources(const std::filesystem::path& path,
                             const std::optional<GivenLibrary>& given, bool top_level,
                             std::uint64_t& budget, std::vector<LibrarySource>& sources,
                             std::vector<SkippedItem>& skipped);

// ---- The first stage of a library import ----

// At most this many library files are imported at once.
inline constexpr std::size_t IMPORT_MAX_FILES = 20'000;

struct ChosenLibraries {
  std::vector<LibrarySource> sources;
  std::vector<SkippedItem> skipped;
  std::uint64_t budget = 0;  // bytes read so far, carried into the later reads
};

// Every chosen path walked in order (one that doesn't exist is skipped as
// "doesn't exist"); more than IMPORT_MAX_FILES library files in all fail the
// import before any of them is read.
std::expected<ChosenLibraries, std::string> collect_chosen_libraries(
    std::span<const std::filesystem::path> paths);

// The id of an imported part: "{library}.{name}" as id pieces (24 and 39
// characters at most), taken into `taken`. An id already taken gets "-" and
// six hex digits of a hash of "{library}:{name}", its head cut to 56 bytes;
// when that is taken too, further hashes and then a counter are drawn, so
// the id returned was never taken before.
std::string make_part_id(std::string_view library, std::string_view name,
                         std::unordered_set<std::string>& taken);

}  // namespace kv_kicad
