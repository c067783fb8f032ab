#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvane {

// Every helper answers failure as a sentence that the caller passes on unchanged.
// None of them retries, logs or creates missing parent folders.

// Replaces the file at `path` with `bytes` so that a reader (or a power cut) sees either
// the old or the new content, never a mix. The parent folder must exist.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::string_view bytes);

// The whole content of the file, or "The file is larger than Korvane reads." when it
// holds more than `cap` bytes (exactly `cap` bytes is accepted).
std::expected<std::string, std::string> read_file_capped(const std::filesystem::path& path,
                                                         std::uint64_t cap);

// The words of `text` (split at Unicode white space) joined by single spaces; valid when
// it has 1 to 90 characters, else "A name needs 1 to 90 characters.".
std::expected<std::string, std::string> normalize_name(std::string_view text);

// `text` itself when it is a UUID in canonical lower-case hyphenated form, else
// "Invalid project or revision ID.". Only such identifiers ever become store paths.
std::expected<std::string, std::string> check_id(std::string_view text);

// Folders of a project inside the store's root folder; identifiers are checked first and
// nothing is created.
std::expected<std::filesystem::path, std::string> project_dir(const std::filesystem::path& root,
                                                              std::string_view project_id);
std::expected<std::filesystem::path, std::string> project_assets_dir(
    const std::filesystem::path& root, std::string_view project_id);
std::expected<std::filesystem::path, std::string> revision_dir(const std::filesystem::path& root,
                                                               std::string_view project_id,
                                                               std::string_view revision_id);

inline constexpr std::string_view kFileTooLarge = "The file is larger than Korvane reads.";
inline constexpr std::string_view kInvalidSaveLocation = "Invalid save location.";
inline constexpr std::string_view kInvalidName = "A name needs 1 to 90 characters.";
inline constexpr std::string_view kInvalidId = "Invalid project or revision ID.";

}  // namespace korvane
