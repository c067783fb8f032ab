#pragma once

// One search over everything the application can offer as a part: the library (built-in
// and the user's items), KiCad's libraries and the catalogue parts saved on this
// computer, answered as one list in three tiers (library, KiCad, catalogue), each best
// first, with room kept for the later tiers. Nothing goes on line: the catalogue is read
// only through its local cache.
//
//   auto query = read_library_query(args);                   // or the reader's sentence
//   auto rows = library_search(*state, *query, catalog.get(), COMMAND_SEARCH);
//   kv_json::Value answer = search_rows_value(rows);

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-catalog/part.hpp"
#include "kv-json/record.hpp"
#include "kv-json/value.hpp"
#include "kv-library/search/ranking.hpp"
#include "library/library.hpp"

namespace kv_catalog {
class Catalog;
}

namespace korvane {

namespace library {

// The kind of a library item.
enum class Kind : std::uint8_t { part, block, footprint };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Kind>);
// Where a search looks.
enum class Tier : std::uint8_t { library, kicad, catalog };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Tier>);

}  // namespace library

// What the catalogue knows of a row's LCSC number.
struct CatalogInfo {
  std::optional<std::uint64_t> stock;
  std::optional<double> price;
  std::string currency;
  std::optional<kv_library::JlcClass> jlc;
  kv_catalog::TimeMs checked_at = 0;
  std::string source;
  friend bool operator==(const CatalogInfo&, const CatalogInfo&) = default;
};

// One search result: a library, KiCad or catalogue item with its sourcing facts.
struct SearchRow {
  library::Kind kind = library::Kind::part;
  std::string id;
  std::string name;
  std::string description;
  kv_library::Category category = kv_library::Category::other;
  kv_library::Verification verification = kv_library::Verification::unverified;
  std::string source;
  std::optional<std::string> manufacturer;
  std::optional<std::string> mpn;
  std::optional<std::string> lcsc;
  std::optional<kv_library::JlcClass> jlc;
  std::vector<std::string> packages;
  std::optional<kv_library::LifecycleStatus> lifecycle;
  double score = 0.0;
  std::optional<CatalogInfo> catalog;
  friend bool operator==(const SearchRow&, const SearchRow&) = default;
};

// The row of a library search hit, of the given kind (none: the hit's own); no catalogue data.
SearchRow search_row_from_hit(const kv_library::LibraryHit& hit, std::optional<library::Kind> kind);
// The catalogue's data of a part: stock, first price break, currency, class, the stock's
// time (else the record's) and the part's source.
CatalogInfo catalog_info_of(const kv_catalog::CatalogPart& part);
// The row of a catalogue part; `provider_names` maps a source to its display name.
SearchRow search_row_from_catalog_part(const kv_catalog::CatalogPart& part,
                                       const std::map<std::string, std::string>& provider_names);

kv_json::Value search_row_value(const SearchRow& row);
kv_json::Value search_rows_value(std::span<const SearchRow> rows);
// The assistant's compact hit: no score or source, the description cut to 160 characters.
kv_json::Value search_hit_json(const SearchRow& row);

// The first six texts joined with ", ", then " and N more" for the rest.
std::string short_list(std::span<const std::string> texts);

// The query of "search_library" (the command's and the assistant's).
struct LibraryQuery {
  std::string text;
  std::optional<library::Kind> kind;
  std::optional<kv_library::Category> category;
  std::optional<std::string> package;
  bool verified_only = false;
  std::optional<std::uint64_t> limit;
  std::optional<std::vector<library::Tier>> sources;
  std::optional<std::uint64_t> query_id;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<LibraryQuery>);
std::expected<LibraryQuery, std::string> read_library_query(const kv_json::Value& value);

// The catalogue as the search may read it, without going on line: its cache of LCSC
// numbers and the saved parts it can search. Called after the library's read lock is
// released, or from inside it only through `cached` (the lock order is always the
// library's, then the catalogue's).
class LocalCatalog {
 public:
  virtual ~LocalCatalog() = default;
  virtual std::optional<kv_catalog::CatalogPart> cached(std::string_view lcsc) const = 0;
  // The saved parts as a search source named "catalog"; it yields nothing for a block or
  // footprint query or a verified-only one.
  virtual std::shared_ptr<const kv_library::SearchSource> searchable() const = 0;
};

// The catalogue store read through that seam: its cache and list for `cached`, and its
// searchable pool (rebuilt by the store only when the cache or list changed) searched as
// the catalogue's own source.
class StoredCatalog final : public LocalCatalog {
 public:
  explicit StoredCatalog(kv_catalog::Catalog& catalog) : catalog_(catalog) {}
  std::optional<kv_catalog::CatalogPart> cached(std::string_view lcsc) const override;
  std::shared_ptr<const kv_library::SearchSource> searchable() const override;

 private:
  kv_catalog::Catalog& catalog_;
};

// What each caller fixes: its default and largest limit, and whether KiCad footprints
// are searched when the query names no kind.
struct SearchSettings {
  std::uint32_t default_limit;
  std::uint32_t largest_limit;
  bool include_footprints;
};
inline constexpr SearchSettings COMMAND_SEARCH{20, 1000, true};
inline constexpr SearchSettings ASSISTANT_SEARCH{10, 25, false};
inline constexpr std::size_t SEARCH_TEXT_LIMIT = 200;

// The effective limit: the query's (else the default), at least 1, at most the largest.
std::uint32_t effective_limit(std::optional<std::uint64_t> limit, const SearchSettings& settings);

// How many hits of each tier the merge takes, in tier order.
struct TierTake {
  std::size_t library = 0;
  std::size_t kicad = 0;
  std::size_t catalog = 0;
  friend bool operator==(const TierTake&, const TierTake&) = default;
};
TierTake merge_takes(std::size_t limit, std::size_t library, std::size_t kicad, std::size_t catalog);

// The three-tier search. Never fails: a tier that can't be searched gives nothing.
std::vector<SearchRow> library_search(const LibraryState& state, const LibraryQuery& query,
                                      const LocalCatalog* catalog, const SearchSettings& settings);

// The stock and class the catalogue's cache knows of a number, for the library's ranking.
class CachedRanking final : public kv_library::RankingContext {
 public:
  explicit CachedRanking(const LocalCatalog* catalog) : catalog_(catalog) {}
  kv_library::Rating rate(std::string_view lcsc) const override;

 private:
  const LocalCatalog* catalog_;
};

}  // namespace korvane
