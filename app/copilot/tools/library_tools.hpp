// The answers of the two lookup tools, around the library's own search and item views:
// the status lines, whether a query is a part search for the catalogue, the search's
// answer with its catalogue sentences, and one part read by id.
//
//   auto hits = library_hits(*library, query, catalog.get());   // on the blocking pool
//   auto answer = search_library_answer(std::move(hits), left, {CatalogState::off}, std::nullopt);
//   auto part = catalog_part_result(catalog.get(), "C25804", left);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "copilot/tools/arguments.hpp"
#include "copilot/tools/results.hpp"
#include "kv-json/value.hpp"
#include "library/library.hpp"
#include "library/search.hpp"

namespace kv_catalog {
class Cancel;
class Catalog;
}  // namespace kv_catalog

namespace korvane {

inline constexpr std::string_view BROWSING_LIBRARY = "Browsing the parts library\u2026";
inline constexpr std::string_view SEARCH_STOPPED =
    "The library search stopped unexpectedly: try again.";
inline constexpr std::string_view PART_READ_STOPPED =
    "Reading the part stopped unexpectedly: try again.";
inline constexpr std::string_view CATALOG_PREFIX = "lcsc:";

// What the online catalogue step came to for one search.
enum class CatalogState : std::uint8_t { not_needed, off, used_up, failed, searched };
struct CatalogStep {
  CatalogState state = CatalogState::not_needed;
  std::string reason;  // why it failed
};

// The online search is abandoned after this long; the answer names the same number.
inline constexpr std::uint64_t ONLINE_SEARCH_SECONDS = 10;
inline constexpr std::uint64_t ONLINE_SEARCH_LIMIT = 15;
inline constexpr std::size_t REASON_CHARS = 160;

// What the catalogue's keyword search over its online sources came to: online lookups
// off, an error text, or the parts found with whether any source answered and the
// messages of those that failed.
struct OnlineLookupsOff {};
struct OnlineParts {
  std::vector<kv_catalog::CatalogPart> parts;
  bool answered = false;
  std::vector<std::string> source_errors;
};
using OnlineSearch = std::variant<OnlineLookupsOff, std::string, OnlineParts>;

// Blocking: the catalogue's keyword search of the query with its limit set to 15.
OnlineSearch catalog_search_online(kv_catalog::Catalog& catalog, LibraryQuery query,
                                   const kv_catalog::Cancel& cancel);
// The step's state from a search that ended in time.
CatalogStep online_step_of(const OnlineSearch& found);
// "Searching JLCPCB's catalog for “{text}”…" (trimmed, cut to 60).
std::string online_search_status(const LibraryQuery& query);
// The online hits after the library's: parts with an LCSC number no library hit has,
// the saved basic list's last, the first five, each marked "online".
std::vector<kv_json::Value> online_hits(const kv_catalog::Catalog& catalog,
                                        std::span<const kv_catalog::CatalogPart> parts,
                                        std::span<const kv_json::Value> library_hits);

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
                                      const CatalogStep& step,
                                      std::optional<std::uint64_t> online_left);

// The saved catalogue record of the number as get_part answers it, or the sentence that
// the catalogue knows nothing of it (never online).
ToolResult catalog_part_result(kv_catalog::Catalog* catalog, std::string_view number,
                               std::uint64_t left);
// The library's view of the id with the count added last, or its sentence as a failure.
ToolResult library_part_result(const LibraryState& library, const PartArgs& args,
                               std::string_view id, std::uint64_t left);

}  // namespace korvane
