// The "paths" argument of import_kicad_libraries: the texts as paths, and the
// answers for none and for too many.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace korvane {

inline constexpr std::size_t MAX_IMPORTED_LIBRARIES = 64;

// Each text trimmed, the blank ones dropped, in order, repeats kept.
std::vector<std::filesystem::path> library_import_paths(std::span<const std::string> texts);

// The paths, or the sentence for none or for more than 64.
std::expected<std::vector<std::filesystem::path>, std::string> checked_import_paths(
    std::span<const std::string> texts);

}  // namespace korvane
