// The cache of looked-up parts, the numbers the providers didn't have and the
// searches run online, kept in "catalog.json" in the catalogue folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-catalog/list.hpp"
#include "kv-catalog/part.hpp"

namespace kv_catalog {

struct Missing {
  std::string lcsc;
  TimeMs checked_at = 0;
  std::string source;  // the provider that answered without it
  friend bool operator==(const Missing&, const Missing&) = default;
};

struct Searched {
  std::string key;
  TimeMs checked_at = 0;
  std::vector<std::string> lcsc;  // in the provider's order
  friend bool operator==(const Searched&, const Searched&) = default;
};

// The whole file.
struct Stored {
  std::uint32_t version = 0;
  std::vector<CatalogPart> parts;
  std::vector<Missing> missing;
  std::vector<Searched> searches;
};

const kv_json::RecordInfo& json_record(kv_json::Tag<Missing>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Searched>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Stored>);

// The most entries a saved file holds.
inline constexpr std::size_t CACHE_PART_LIMIT = 20'000;
inline constexpr std::size_t CACHE_MISSING_LIMIT = 5'000;
inline constexpr std::size_t CACHE_SEARCH_LIMIT = 500;

// Used with the catalogue's lock held.
class PartCache {
 public:
  // The cache of the file (none: memory only) and the start-up warning, if any.
  static std::pair<PartCache, std::optional<std::string>> load(
      std::optional<std::filesystem::path> path);
  // The cache of a file's text; the reader's error when it isn't one. A version
  // other than 1 gives an empty cache.
  static std::expected<PartCache, std::string> from_text(std::string_view text);

  // Writes the file when something changed since the last attempt.
  std::optional<std::string> save();
  // The file's text as save writes it, without pruning.
  std::string text() const;

  void store_part(CatalogPart part, bool knows_preferred);
  void record_missing(std::string lcsc, TimeMs checked_at, std::string source);
  void record_search(std::string key, std::vector<std::string> lcsc, TimeMs checked_at);
  // Empties the three maps (a change like any other).
  void clear();

  const CatalogPart* part(std::string_view lcsc) const;
  const Missing* missing(std::string_view lcsc) const;
  const Searched* search(std::string_view key) const;
  std::size_t part_count() const { return parts_.size(); }
  const TextMap<CatalogPart>& parts() const { return parts_; }
  const TextMap<Missing>& missing_entries() const { return missing_; }
  const TextMap<Searched>& searches() const { return searches_; }
  std::uint64_t generation() const { return generation_; }
  bool dirty() const { return dirty_; }
  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  void changed();
  void prune();
  std::optional<std::filesystem::path> path_;
  TextMap<CatalogPart> parts_;
  TextMap<Missing> missing_;
  TextMap<Searched> searches_;
  std::uint64_t generation_ = 0;
  bool dirty_ = false;
};

}  // namespace kv_catalog
