#include "store/leftovers.hpp"

#include <sys/stat.h>

#include <system_error>

#include "store/files.hpp"

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view TEMP_PREFIX = ".tmp";
constexpr std::string_view BUILDING_PREFIX = ".building-";
constexpr std::size_t SUFFIX_LENGTH = 6;

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool prefix_and_suffix(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + SUFFIX_LENGTH || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size())) {
    if (!is_alnum(c)) return false;
  }
  return true;
}

enum class Kind { other, file, folder };

Kind kind_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Kind::other;
  if (S_ISREG(info.st_mode)) return Kind::file;
  if (S_ISDIR(info.st_mode)) return Kind::folder;
  return Kind::other;
}

// Removes the temporary files directly inside `folder`; with `building`, the building
// folders too. Calls `enter` for every other real subfolder whose name has no leading dot.
template <class Enter>
void sweep(const fs::path& folder, bool building, LeftoversRemoved& removed, Enter enter) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    const std::string name = path.filename().string();
    const Kind kind = kind_of(path);
    std::error_code ignored;
    if (kind == Kind::file && is_temporary_file_name(name)) {
      if (fs::remove(path, ignored)) ++removed.files;
    } else if (kind == Kind::folder && building && is_building_folder_name(name)) {
      fs::remove_all(path, ignored);
      if (!ignored) ++removed.folders;
    } else if (kind == Kind::folder && !name.starts_with('.')) {
      enter(path, name);
    }
  }
}

}  // namespace

bool is_temporary_file_name(std::string_view name) {
  return prefix_and_suffix(name, TEMP_PREFIX);
}

bool is_building_folder_name(std::string_view name) {
  return prefix_and_suffix(name, BUILDING_PREFIX);
}

LeftoversRemoved remove_save_leftovers(const fs::path& root) {
  LeftoversRemoved removed;
  std::error_code ec;
  fs::directory_iterator projects(root, ec);
  for (; !ec && projects != fs::directory_iterator(); projects.increment(ec)) {
    const fs::path project = projects->path();
    if (!check_id(project.filename().string()) || kind_of(project) != Kind::folder) continue;
    // The project's folder, its "library" folder, its "revisions" folder and each
    // revision's folder: the places where saves write.
    const auto nothing_below = [](const fs::path&, const std::string&) {};
    sweep(project, false, removed, [&](const fs::path& sub, const std::string& sub_name) {
      if (sub_name == "library") sweep(sub, false, removed, nothing_below);
      if (sub_name != "revisions") return;
      sweep(sub, true, removed, [&](const fs::path& revision, const std::string& name) {
        if (check_id(name)) sweep(revision, false, removed, nothing_below);
      });
    });
  }
  return removed;
}

}  // namespace korvane
