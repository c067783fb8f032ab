#include "library/import_paths.hpp"

#include "kv-model/text.hpp"

namespace korvane {

std::vector<std::filesystem::path> library_import_paths(std::span<const std::string> texts) {
  std::vector<std::filesystem::path> out;
  for (const std::string& text : texts) {
    const std::string_view trimmed = kv_model::trim_white_space(text);
    if (!trimmed.empty()) out.emplace_back(std::string(trimmed));
  }
  return out;
}

std::expected<std::vector<std::filesystem::path>, std::string> checked_import_paths(
    std::span<const std::string> texts) {
  std::vector<std::filesystem::path> paths = library_import_paths(texts);
  if (paths.empty())
    return std::unexpected(
        "Pick KiCad libraries to import: .kicad_sym or .kicad_mod files, .pretty folders or "
        "library tables.");
  if (paths.size() > MAX_IMPORTED_LIBRARIES)
    return std::unexpected("Import at most " + std::to_string(MAX_IMPORTED_LIBRARIES) +
                           " libraries at a time; a library table brings in all the libraries "
                           "it lists.");
  return paths;
}

}  // namespace korvane
