#pragma once

// The frame every export shares: the build an export works on, its blocking work with
// the one sentence for a throw, the save dialog asked only once the output exists, and
// the write that is read back before the file is remembered.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boardsetup/pool.hpp"
#include "commands/frame.hpp"
#include "exports/outputs.hpp"
#include "kv-json/record.hpp"

namespace korvane {
class Desktop;
}

namespace korvane::exports {

// A remark for the user: "level" is "warning" or "info", "text" one sentence.
struct ExportNote {
  std::string level;
  std::string text;
  friend bool operator==(const ExportNote&, const ExportNote&) = default;
};

// The reply of a saved export; "command" is left out when there is none.
struct SavedExport {
  std::filesystem::path path;
  std::filesystem::path folder;
  std::vector<std::string> files;
  std::uint64_t bytes = 0;
  std::vector<ExportNote> notes;
  std::optional<std::string> command;
};

const kv_json::RecordInfo& json_record(kv_json::Tag<ExportNote>);
const kv_json::RecordInfo& json_record(kv_json::Tag<SavedExport>);

inline constexpr std::string_view EXPORT_STOPPED = "The export";
inline constexpr std::string_view NO_FOLDER = "Choose a folder to save it in.";

// The build of the project's state that "source" names, with its cache key.
Task<std::expected<KeyedBuild, std::string>> export_build(Call& call, Desktop& desktop,
                                                          Outputs& outputs, std::string id,
                                                          BuildSource source);

// Runs the work on the blocking pool; a throw becomes "The export stopped unexpectedly
// (...).". The work owns everything it reads.
template <class Work>
Task<std::invoke_result_t<Work&>> run_export_task(Call& call, Work work) {
  auto running = on_pool_or_stopped(call, EXPORT_STOPPED, std::move(work));
  co_return co_await std::move(running);
}

// What a command hands to `save_export`.
struct SaveRequest {
  std::string title;
  std::string default_name;
  std::string filter_name;
  std::string extension;  // without the dot
  std::string bytes;
};

// The chosen path with the filter's extension added when it has none.
std::filesystem::path with_extension_if_none(std::filesystem::path chosen,
                                             std::string_view extension);

// Replaces the target's content as a whole; the writer `write_saved_file` uses unless
// told otherwise.
using FileWriter =
    std::function<std::expected<void, std::string>(const std::filesystem::path&, std::string_view)>;
FileWriter atomic_writer();

// Writes the bytes, reads the whole file back and compares. Blocking.
std::expected<SavedExport, std::string> write_saved_file(const std::filesystem::path& path,
                                                         std::string_view bytes,
                                                         const FileWriter& writer = atomic_writer());

// Shows the save dialog, writes the chosen file and records it. None for a cancel.
Task<std::expected<std::optional<SavedExport>, std::string>> save_export(
    Call& call, Outputs& outputs, SaveRequest request, FileWriter writer = atomic_writer());

// The saved export as the reply, or null for a cancel.
Outcome answer_saved(std::expected<std::optional<SavedExport>, std::string> saved);

// The project's title made file-name safe, "board" when nothing is left.
std::string file_stem(std::string_view title);

}  // namespace korvane::exports
