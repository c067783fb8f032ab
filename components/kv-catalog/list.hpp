// The saved JLCPCB Basic+Preferred list: the reader of its zipped SQLite
// database, its two files beside the cache, the rule of when to ask for a newer
// edition, its download and the provider that answers numbers from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kv-catalog/provider.hpp"
#include "kv-catalog/sqlite.hpp"

namespace kv_catalog {

// The figures of one edition of the list.
struct ListInfo {
  std::string url;  // the base address, without a trailing "/"
  std::uint64_t parts = 0;
  std::uint64_t basic = 0;
  std::uint64_t preferred = 0;
  std::optional<TimeMs> built_at;
  TimeMs fetched_at = 0;
  TimeMs checked_at = 0;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  std::uint64_t bytes = 0;

  // "basic-list.json": two spaces per level, no final line break.
  std::string to_json() const;
  friend bool operator==(const ListInfo&, const ListInfo&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ListInfo>);

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// A loaded edition. Copies share the parts and the index.
struct SavedList {
  ListInfo info;
  std::shared_ptr<const std::vector<CatalogPart>> parts;
  std::shared_ptr<const TextMap<std::size_t>> index;
  // The part under exactly this (normalised) number.
  const CatalogPart* part(std::string_view lcsc) const;
};

// The largest database an archive may unpack to, and the largest archive.
inline constexpr std::size_t LIST_DATABASE_LIMIT = 268'435'456;
inline constexpr std::size_t LIST_ARCHIVE_LIMIT = 33'554'432;
// The largest JSON file of the catalogue folder that is read.
inline constexpr std::size_t CATALOG_JSON_LIMIT = 67'108'864;

std::expected<SavedList, std::string> read_basic_parts(std::string_view archive, std::string url,
                                                       TimeMs fetched_at);

// Where the list's columns sit among its table's FTS5 columns, and the part one
// row of its content table describes (none without a readable number): the rule
// read_basic_parts applies to each row, on whichever thread reads it.
struct ListColumns {
  std::optional<std::size_t> lcsc, category, subcategory, mpn, package, joints, manufacturer, type,
      description, datasheet, price, stock;
};
ListColumns list_columns(std::span<const std::string> names);
std::optional<CatalogPart> list_row_part(SqlRow& row, const ListColumns& columns,
                                         TimeMs checked_at);

// The cell readers of the list's table.
std::optional<std::string> cell_text(const SqlValue& cell);
std::optional<std::uint64_t> cell_count(const SqlValue& cell);
// The build time in the list's "meta" table; none when it gives none.
std::optional<TimeMs> read_list_built_at(const SqliteFile& file, std::string_view meta_sql);

// Whole-file reads with a cap; a file over it reads as an error.
struct FileError {
  bool not_found = false;
  bool too_large = false;
  std::string text;
};
std::expected<std::string, FileError> read_file_capped(const std::filesystem::path& path,
                                                       std::size_t cap);

// Writes through the target's name with the extension "tmp", flushed, then
// renamed over the target; the system's error text on failure.
std::optional<std::string> replace_file(const std::filesystem::path& path, std::string_view bytes);
std::filesystem::path temporary_path(const std::filesystem::path& path, std::string_view ext);
// Each passes an earlier error on untouched and writes nothing after it.
std::optional<std::string> write_list_zip(std::optional<std::string> previous,
                                          const std::filesystem::path& folder,
                                          std::string_view archive);
std::optional<std::string> write_list_info(std::optional<std::string> previous,
                                           const std::filesystem::path& folder,
                                           const ListInfo& info);

// Whether the list should be checked for a newer edition now.
bool basic_list_due(const ListInfo* info, TimeMs now);

// The list's provider: the loaded edition behind its own lock, and the flag of
// the one download that may run.
class BasicListProvider final : public Provider {
 public:
  BasicListProvider(std::string_view url, std::optional<std::filesystem::path> folder);
  const ProviderInfo& info() const override { return BASIC_LIST_PROVIDER; }
  PartsResult lookup(const WebClient& client, std::span<const std::string> lcsc) const override;

  const std::string& url() const { return url_; }
  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  // A copy of the loaded edition (the texts copied, the tables shared).
  std::optional<SavedList> snapshot() const;
  void replace(SavedList list);
  bool due(TimeMs now) const;

  // One refresh: the loaded figures when nothing needs fetching, else the
  // download; see the catalogue's update_basic_list for its outcome.
  std::expected<ListInfo, ProviderError> refresh(const WebClient& client, bool force);

 private:
  std::string url_;
  std::optional<std::filesystem::path> folder_;
  mutable std::mutex mutex_;
  std::optional<SavedList> state_;
  std::atomic<bool> downloading_{false};
};

// The provider over the saved files, and the warning sentence when they don't read.
std::pair<std::shared_ptr<BasicListProvider>, std::optional<std::string>> open_basic_list(
    std::string_view url, std::optional<std::filesystem::path> folder);

// A full copy of the list's part under the number.
std::optional<CatalogPart> saved_list_part(const SavedList& list, std::string_view lcsc);

}  // namespace kv_catalog
