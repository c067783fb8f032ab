// The machine's own KicadHost on a system without a registry.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "kv-json/utf8.hpp"
#include "kv-kicad/discovery/discovery.hpp"
#include "kv-kicad/notes.hpp"

namespace kv_kicad {

namespace fs = std::filesystem;

bool is_kicad_uninstall_key(std::string_view name) {
  return name.size() >= 5 && name.starts_with("KiCad");
}

std::vector<UninstallEntry> SystemKicadHost::uninstall_entries() const { return {}; }

std::optional<std::string> SystemKicadHost::env_var(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0' || !kv_json::is_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool SystemKicadHost::is_file(const std::string& path) const {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool SystemKicadHost::is_dir(const std::string& path) const {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::vector<std::string> SystemKicadHost::list_dir(const std::string& path) const {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    if (it->is_directory(entry_ec) && !entry_ec) out.push_back(it->path().string());
  }
  return out;
}

std::optional<std::string> SystemKicadHost::read_to_string(const std::string& path) const {
  // A settings file is small; a FIFO, a device or a huge file is refused
  // rather than read without end.
  std::uint64_t total = 0;
  auto text = read_capped_file(total, path, KICAD_SETTINGS_MAX_BYTES);
  if (!text || !kv_json::is_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

}  // namespace kv_kicad
