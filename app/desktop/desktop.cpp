#include "desktop/desktop.hpp"

#include <cstdlib>
#include <system_error>

#include "platform/os_error.hpp"

namespace korvane {

std::expected<std::filesystem::path, std::string> Desktop::library_dir() const {
  const std::filesystem::path library = data_dir / "library";
  for (const char* sub : {"parts", "blocks", "interfaces"}) {
    std::error_code ec;
    std::filesystem::create_directories(library / sub, ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
  }
  return library;
}

std::expected<std::optional<std::filesystem::path>, std::string> data_dir_override(
    const char* value) {
  if (value == nullptr || *value == '\0') return std::optional<std::filesystem::path>{};
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::unexpected(std::string(RELATIVE_DATA_DIR));
  return std::optional<std::filesystem::path>{std::move(path)};
}

std::expected<std::optional<std::filesystem::path>, std::string> data_dir_override() {
  return data_dir_override(std::getenv("KORVANE_DATA_DIR"));
}

}  // namespace korvane
