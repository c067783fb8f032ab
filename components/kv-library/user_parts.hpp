// The user's own part files, one part (or one family) per JSON file in the
// "parts" folder of the user's library folder. Saving checks the part as the
// loader would, makes sure it reads back unchanged, and writes it through a
// temporary file renamed over the target; a new file name is reserved by
// creating it exclusively, so two saves at once never share a file.
//
//   auto written = kv_library::save_user_part(folder, part, library);
//   auto removed = kv_library::remove_user_part(folder, "user:my-ldo");
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/library.hpp"

namespace kv_library {

struct UserPartFile {
  std::filesystem::path path;
  std::vector<std::string> ids;  // in the file's order; none when unreadable
  bool family = false;           // the file's object has a "family" member
  friend bool operator==(const UserPartFile&, const UserPartFile&) = default;
};

// The entries of a folder whose extension is exactly "json", in listing
// order; entries that fail to list are skipped, a folder that cannot be
// listed gives none.
std::vector<std::filesystem::path> json_file_paths(const std::filesystem::path& folder);

// The part ids one file defines and whether it is a family file; a file that
// cannot be read or parsed gives no ids and false.
struct UserPartIds {
  std::vector<std::string> ids;
  bool family = false;
};
UserPartIds user_part_file_ids(const std::filesystem::path& path);

// The json files of the library folder's "parts", sorted by file-name bytes.
std::vector<UserPartFile> user_part_files(const std::filesystem::path& library_folder);

// Writes through ".{file}.{pid}-{n}.tmp" beside the target, flushed to disk
// and renamed over it; on failure the temporary file is removed and the
// target is untouched. Answers the system's error text.
std::optional<std::string> write_atomic(const std::filesystem::path& target,
                                        std::string_view bytes);

// The part's text as saved: the part writer's members laid out with two
// spaces per level and one line feed at the end.
std::expected<std::string, std::string> user_part_text(const Part& part);

std::expected<std::filesystem::path, std::string> save_user_part(
    const std::filesystem::path& library_folder, const Part& part, const Library& library);
std::expected<std::filesystem::path, std::string> remove_user_part(
    const std::filesystem::path& library_folder, std::string_view id);

}  // namespace kv_library
