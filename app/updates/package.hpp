#pragma once

// Installing a verified package: a zip archive unpacked into "app/{version}/" of the
// data folder, then "app/current" switched to it in one rename.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvane::updates {

// The program inside a package, at its top level.
inline constexpr std::string_view PACKAGE_PROGRAM = "korvane";

// Checks every entry before anything is written: a name that is absolute, holds "..",
// a backslash or an empty part, repeats another, or passes through a link; a link whose
// target is absolute or holds ".." (it could point outside the folder). One such entry
// refuses the whole package. Then unpacks into a fresh folder beside the target and
// renames it to "{app_root}/{version}" (an earlier unpack of the version is replaced).
// Answers the version's folder.
std::expected<std::filesystem::path, std::string> unpack_package(
    std::string_view archive, const std::filesystem::path& app_root, std::string_view version);

// Points "{app_root}/current" at the version's folder: a new link renamed over the old.
std::expected<void, std::string> switch_current(const std::filesystem::path& app_root,
                                                std::string_view version);

}  // namespace korvane::updates
