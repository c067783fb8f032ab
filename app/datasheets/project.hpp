#pragma once

// Datasheets kept with a project under an id made from their content, the page count
// read from a PDF's raw bytes, local PDF files read within the size cap, display names
// from links, and the sentences datasheet failures are shown in.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv_json {
struct RecordInfo;
template <class T>
struct Tag;
}  // namespace kv_json

namespace korvane::datasheets {

// A stored datasheet's record, "{id}.json" beside "{id}.pdf".
struct Index {
  std::string id;
  std::string name;  // at most 80 characters
  std::uint64_t bytes = 0;
  std::optional<std::uint32_t> pages;
  friend bool operator==(const Index&, const Index&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Index>);

inline constexpr std::size_t NAME_CHARS = 80;

// "ds" and 24 lower-case hexadecimal digits: the first 12 bytes of the SHA-256 digest.
std::string datasheet_id(std::string_view bytes);
bool is_datasheet_id(std::string_view text);

std::expected<Index, std::string> store_project_datasheet(const std::filesystem::path& folder,
                                                          std::string_view name,
                                                          std::string_view bytes);
// The record of `id` when its PDF is there and its record reads and names it; else
// "The datasheet `{id}` is no longer in this project.".
std::expected<Index, std::string> read_index(const std::filesystem::path& folder,
                                             std::string_view id);

// The number of pages from the raw bytes, without a PDF parser; none when unknown. Linear
// in the size of the file whatever its content.
std::optional<std::uint32_t> pdf_page_count(std::string_view bytes);

std::expected<std::string, std::string> read_datasheet_file(const std::filesystem::path& path,
                                                            std::string_view name);
std::string name_from_url(std::string_view url);

// A cancel sentence and a sentence naming Korvane stay as they are; anything else becomes
// "The datasheet couldn't be read: {message}.".
std::string datasheet_error_text(std::string_view message);

// "\"{name}\": id {id}, {n} pages, {size}", sizes in decimal KB or MB with one decimal
// (the decimal rounded half away from zero).
std::string datasheet_summary(const Index& index);

// What the datasheet viewer keeps: the datasheets it holds open and the page pictures it
// drew lately. The viewer's commands fill it.
struct OpenDatasheet {
  std::filesystem::path path;
  std::string name;
  friend bool operator==(const OpenDatasheet&, const OpenDatasheet&) = default;
};
struct DrawnPage {
  std::string id;
  std::uint64_t page = 0;
  std::uint32_t width = 0;
  std::shared_ptr<const std::string> png;
};
struct Viewer {
  std::mutex mutex;
  std::map<std::string, OpenDatasheet> open;
  std::vector<DrawnPage> drawn;
};

std::optional<OpenDatasheet> find_datasheet(Viewer& viewer, const std::filesystem::path& folder,
                                            std::string_view id);
std::shared_ptr<const std::string> viewer_picture(Viewer& viewer, std::string_view id,
                                                  std::uint64_t page, std::uint32_t width);

}  // namespace korvane::datasheets
