#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace korvane {

// Every helper answers failure as a sentence that the caller passes on unchanged.
// None of them retries, logs or creates missing parent folders.

// Whether a symbolic link at the file or at its folder is followed. The project store
// refuses links (LINK_NOT_FOLLOWED): a link planted in its data folder must never lead a
// read or a write somewhere else.
enum class Links { follow, refuse };

// The steps that decide what survives a power cut, reported to an observer that tests
// set: a new entry (file or folder) made in a folder, a file's data or a folder's entries
// flushed to the disk, an entry renamed. Nothing is reported while no observer is set.
enum class DiskStep : std::uint8_t { made, flushed, renamed };
struct DiskEvent {
  DiskStep step = DiskStep::made;
  std::filesystem::path path;
  std::filesystem::path to;  // for renamed: the new name
};
using DiskObserver = void (*)(const DiskEvent&);
void set_disk_observer(DiskObserver observer);
void note_disk_step(DiskStep step, const std::filesystem::path& path,
                    const std::filesystem::path& to = {});

// Replaces the file at `path` with `bytes` so that a reader (or a power cut) sees either
// the old or the new content, never a mix. The parent folder must exist. A replaced file
// keeps its permission bits. With Links::refuse a file or folder that is a symbolic link
// is refused before anything is written.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::string_view bytes,
                                                   Links links = Links::follow);

// A replacement made ready beside its target: the bytes are on the disk under a temporary
// name and nothing a reader sees has changed. `publish` renames it over the target and
// flushes the folder's entry; a replacement dropped unpublished removes its temporary
// file. Preparing first lets a caller flush several files at once and then put them in
// place in the order that keeps the store consistent.
class PendingReplace {
 public:
  PendingReplace() = default;
  PendingReplace(PendingReplace&& other) noexcept;
  PendingReplace& operator=(PendingReplace&& other) noexcept;
  PendingReplace(const PendingReplace&) = delete;
  PendingReplace& operator=(const PendingReplace&) = delete;
  ~PendingReplace() { drop(); }
  std::expected<void, std::string> publish();

 private:
  friend std::expected<PendingReplace, std::string> prepare_replace(
      const std::filesystem::path& path, std::string_view bytes, Links links);
  void drop();
  UniqueFd dir_;
  std::string temp_name_;
  std::string target_name_;
  std::filesystem::path path_;
};

// write_file_atomic's first half: the same checks and answers, up to the rename.
std::expected<PendingReplace, std::string> prepare_replace(const std::filesystem::path& path,
                                                           std::string_view bytes,
                                                           Links links = Links::follow);

// A new file `name` in the open folder `folder`, created exclusively and never through a
// link; then its bytes written and flushed to the disk, and the file closed. Only for a
// folder no reader looks into yet: there is no temporary name, the folder itself is put
// in place once complete.
std::expected<UniqueFd, std::string> create_new_file(int folder, const std::string& name);
std::expected<void, std::string> write_synced(UniqueFd file, std::string_view bytes);
// fsync, retried on interruption; the system's result.
int sync_fd(int fd);

// The whole content of the file, or "The file is larger than Korvane reads." when it
// holds more than `cap` bytes (exactly `cap` bytes is accepted). Only regular files are
// read: a FIFO, a device or a socket is refused at once (NOT_A_REGULAR_FILE) instead of
// waiting on it, and a file that fits the cap but not in memory is refused
// (FILE_TOO_LARGE_FOR_MEMORY). With Links::refuse a file or folder that is a symbolic
// link is refused unread.
std::expected<std::string, std::string> read_file_capped(const std::filesystem::path& path,
                                                         std::uint64_t cap,
                                                         Links links = Links::follow);

// The words of `text` (split at Unicode white space) joined by single spaces; valid when
// it has 1 to 90 characters, else "A name needs 1 to 90 characters."; text that is not
// well-formed UTF-8 is refused with NAME_NOT_UTF8.
std::expected<std::string, std::string> normalize_name(std::string_view text);

// `text` itself when it is a UUID in canonical lower-case hyphenated form, else
// "Invalid project or revision ID.". Only such identifiers ever become store paths.
std::expected<std::string, std::string> check_id(std::string_view text);

// Folders of a project inside the store's root folder; identifiers are checked first and
// nothing is created. A folder on the way below the root (the project's, "assets",
// "library", "revisions", the revision's) that is a symbolic link is refused with
// LINK_NOT_FOLLOWED; an absent one is not, the reading or writing that follows answers
// for it.
std::expected<std::filesystem::path, std::string> project_dir(const std::filesystem::path& root,
                                                              std::string_view project_id);
std::expected<std::filesystem::path, std::string> project_assets_dir(
    const std::filesystem::path& root, std::string_view project_id);
std::expected<std::filesystem::path, std::string> project_library_dir(
    const std::filesystem::path& root, std::string_view project_id);
std::expected<std::filesystem::path, std::string> revision_dir(const std::filesystem::path& root,
                                                               std::string_view project_id,
                                                               std::string_view revision_id);

inline constexpr std::string_view FILE_TOO_LARGE = "The file is larger than Korvane reads.";
inline constexpr std::string_view FILE_TOO_LARGE_FOR_MEMORY =
    "The file is too large to read into memory.";
inline constexpr std::string_view NOT_A_REGULAR_FILE =
    "The path does not name a regular file, so Korvane does not read it.";
inline constexpr std::string_view LINK_NOT_FOLLOWED =
    "The path is a symbolic link, so Korvane does not follow it.";
inline constexpr std::string_view INVALID_SAVE_LOCATION = "Invalid save location.";
inline constexpr std::string_view INVALID_NAME = "A name needs 1 to 90 characters.";
inline constexpr std::string_view NAME_NOT_UTF8 = "A name must be valid UTF-8 text.";
inline constexpr std::string_view INVALID_ID = "Invalid project or revision ID.";

}  // namespace korvane
