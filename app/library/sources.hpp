#pragma once

// The paths the library loader knows parts by when they exist only as JSON text (the
// user's parts, the KiCad parts converted for designs): "parts/{id}.json" with the id
// unchanged, "kicad:" and ":" included.

#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kv-library/library.hpp"

namespace korvane {

// A part's path and its text (a view of the caller's map, which outlives the entry).
struct EntrySource {
  std::string path;
  std::string_view text;
  friend bool operator==(const EntrySource&, const EntrySource&) = default;
};

std::string part_entry_path(std::string_view id);
// One entry per text, in id order.
std::vector<EntrySource> user_part_sources(const std::map<std::string, std::string>& texts);
// One entry per listed id, in the list's order; every listed id is in the map.
std::vector<EntrySource> kicad_part_sources(std::span<const std::string> ids,
                                            const std::map<std::string, std::string>& texts);
// The loader's entries over the sources (which must outlive them).
std::vector<kv_library::LibraryEntry> loader_entries(const std::vector<EntrySource>& sources);
// The ids of the library's parts that came from KiCad's libraries: verification
// "kicad" and an id that begins "kicad:".
std::set<std::string> kicad_part_ids(const kv_library::Library& library);

}  // namespace korvane
