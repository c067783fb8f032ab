#pragma once

// The text of a PDF kept beside it ("X.pdf" gives "X.text.json"), so that it is read by a
// child once and every later read is one file read; and the folder of downloaded
// datasheets, kept under the digest of their link and bounded in size.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "datasheets/protocol.hpp"
#include "platform/async_sync.hpp"
#include "platform/task.hpp"

namespace kv_json {
struct RecordInfo;
template <class T>
struct Tag;
}  // namespace kv_json

namespace korvane::datasheets {

struct DatasheetService;

inline constexpr std::uint32_t TEXT_READER_VERSION = 1;
inline constexpr std::size_t KEEP_FROM_PAGES = 3'000;

// The text file: the reader's version and the text's fields.
struct Datasheet {
  std::uint32_t reader = TEXT_READER_VERSION;
  Text text;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Datasheet>);
// A text file's content when it reads and its reader is the current one.
std::optional<Text> parse_text_file(std::string_view bytes);

// Where a download record came from and when it was kept.
struct Fetched {
  std::string url;
  std::uint64_t at = 0;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Fetched>);

std::filesystem::path text_cache_path(const std::filesystem::path& pdf);
std::filesystem::path record_path(const std::filesystem::path& pdf);

// The text of any PDF, from its text file or else from a child, one read per path at a
// time; a complete read (or at least 3,000 pages) is kept.
Task<std::expected<Text, std::string>> cached_text(DatasheetService& service,
                                                   std::filesystem::path pdf,
                                                   CancellationToken token);
// The text of a project's datasheet by id.
Task<std::expected<Text, std::string>> datasheet_text(DatasheetService& service,
                                                      std::filesystem::path folder,
                                                      std::string id, CancellationToken token);

// The cache folder joined with the first 16 bytes of the link's SHA-256 in hex and ".pdf".
std::filesystem::path fetched_cache_path(const std::filesystem::path& cache_dir,
                                         std::string_view url);
// Keeps a download under `pdf`, writes its record, drops an older text, then deletes the
// oldest PDFs of the folder while they pass `budget` bytes.
std::expected<void, std::string> keep_fetched_datasheet(const std::filesystem::path& cache_dir,
                                                        std::uint64_t budget,
                                                        const std::filesystem::path& pdf,
                                                        std::string_view url,
                                                        std::string_view bytes);
// Seconds since 1970 UTC; 0 before.
std::uint64_t unix_now();

}  // namespace korvane::datasheets
