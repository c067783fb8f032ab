// The answers of the two lookup tools, around the library's own search and item views:
// the status lines, whether a query is a part search for the catalogue, the search's
// answer with its catalogue sentences, and one part read by id.
//
//   auto hits = library_hits(*library, query, catalog.get());   // on the blocking pool
//   auto answer = search_library_answer(std::move(hits), left, CatalogState::off, std::nullopt);
//   auto part = catalog_part_result(catalog.get(), "C25804", left);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "copilot/tools/arguments.hpp"
#include "copilot/tools/results.hpp"
#include "kv-json/value.hpp"
#include "library/library.hpp"
#include "library/search.hpp"

namespace kv_catalog {
class Catalog;
}

namespace korvane {

inline constexpr std::string_view BROWSING_LIBRARY = "Browsing the parts library\u2026";
inline constexpr std::string_view SEARCH_STOPPED =
    "The library search stopped unexpectedly: try again.";
inline constexpr std::string_view PART_READ_STOPPED =
    "Reading the part stopped unexpectedly: try again.";
inline constexpr std::string_view CATALOG_PREFIX = "lcsc:";

// What the online catalogue step came to for one search.
enum class CatalogState : std::uint8_t { not_needed, off };

// "Searching the library for “{text}”…" (trimmed, cut to 60), or the browsing line.
std::string search_status(const LibraryQuery& query);
// "Looking up {id} in the library…", the id cut to 60.
std::string part_status(std::string_view id);

// The assistant's hits of the three-tier search, best first.
std::vector<kv_json::Value> library_hits(const LibraryState& library, const LibraryQuery& query,
                                         kv_catalog::Catalog* catalog);

// {"hits", "libraryLookupsLeftThisTurn", "catalogSearched"?, "onlineCatalogSearchesLeftThisTurn"?,
// "note"?}: the online count only when the setting is on.
kv_json::Object search_library_answer(std::vector<kv_json::Value> hits, std::uint64_t left,
                                      CatalogState state, std::optional<std::uint64_t> online_left);

// The saved catalogue record of the number as get_part answers it, or the sentence that
// the catalogue knows nothing of it (never online).
ToolResult catalog_part_result(kv_catalog::Catalog* catalog, std::string_view number,
                               std::uint64_t left);
// The library's view of the id with the count added last, or its sentence as a failure.
ToolResult library_part_result(const LibraryState& library, const PartArgs& args,
                               std::string_view id, std::uint64_t left);

}  // namespace korvane
