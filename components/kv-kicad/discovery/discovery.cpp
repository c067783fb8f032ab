#include "kv-kicad/discovery/discovery.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "kv-json/parse.hpp"
#include "kv-json/value.hpp"

namespace kv_kicad {

namespace winpath {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string_view trim_trailing_separators(std::string_view path) {
  while (path.size() > 1 && is_separator(path.back())) path.remove_suffix(1);
  return path;
}

// A "C:" alone is a drive, not a name.
bool is_drive(std::string_view text) { return text.size() == 2 && text[1] == ':'; }

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      if (i > start) out.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

std::string join(std::string_view path, std::string_view name) {
  std::string out(path);
  if (!out.empty() && !is_separator(out.back())) out += '\\';
  out += name;
  return out;
}

std::optional<std::string> file_name(std::string_view path) {
  path = trim_trailing_separators(path);
  const std::size_t cut = path.find_last_of("\\/");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (name.empty() || is_separator(name.front()) || is_drive(name)) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> parent(std::string_view path) {
  path = trim_trailing_separators(path);
  const std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos || cut + 1 == path.size()) return std::nullopt;
  std::string_view head = path.substr(0, cut);
  while (!head.empty() && is_separator(head.back())) head.remove_suffix(1);
  // "C:\bin" and "\bin" keep their root.
  if (head.empty() || is_drive(head)) return std::string(path.substr(0, head.size() + 1));
  return std::string(head);
}

bool same_path(std::string_view a, std::string_view b) {
  const bool rooted_a = !a.empty() && is_separator(a.front());
  const bool rooted_b = !b.empty() && is_separator(b.front());
  return rooted_a == rooted_b && components(a) == components(b);
}

std::vector<std::string> split_path_list(std::string_view value) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (const char c : value) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

}  // namespace winpath

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The settings file's value of the variable, when it names an existing folder.
std::optional<std::string> settings_library_dir(const KicadHost& host, std::uint32_t major,
                                                std::uint32_t minor, std::string_view variable) {
  const std::optional<std::string> appdata = host.env_var("APPDATA");
  if (!appdata) return std::nullopt;
  const std::string file = winpath::join(
      winpath::join(winpath::join(*appdata, "kicad"), std::to_string(major) + "." + std::to_string(minor)),
      "kicad_common.json");
  const std::optional<std::string> text = host.read_to_string(file);
  if (!text) return std::nullopt;
  const auto document = kv_json::parse_json_value(*text);
  if (!document) return std::nullopt;
  const kv_json::Object* top = document->if_object();
  const kv_json::Value* environment = top ? top->find("environment") : nullptr;
  const kv_json::Object* env_object = environment ? environment->if_object() : nullptr;
  const kv_json::Value* vars = env_object ? env_object->find("vars") : nullptr;
  const kv_json::Object* vars_object = vars ? vars->if_object() : nullptr;
  const kv_json::Value* value = vars_object ? vars_object->find(variable) : nullptr;
  const std::string* folder_text = value ? value->if_string() : nullptr;
  if (folder_text == nullptr || folder_text->empty()) return std::nullopt;
  std::string folder(*folder_text);
  if (!host.is_dir(folder)) return std::nullopt;
  return folder;
}

struct Candidate {
  std::string root;
  std::optional<std::string> hint;
  KicadInstallSource source;
};

// The folder a configured path stands for.
std::optional<std::string> configured_root(const std::string& path) {
  const auto name = winpath::file_name(path);
  if (!name || !equals_ignoring_ascii_case(*name, "kicad-cli.exe")) return path;
  const auto bin = winpath::parent(path);
  if (!bin) return std::nullopt;
  return winpath::parent(*bin);
}

}  // namespace

std::optional<std::string> kicad_library_dir(const KicadHost& host, std::string_view root,
                                             std::uint32_t major, std::uint32_t minor,
                                             std::string_view suffix, std::string_view folder) {
  const std::string variable = "KICAD" + std::to_string(major) + "_" + std::string(suffix);
  if (const auto value = host.env_var(variable)) {
    if (host.is_dir(*value)) return *value;
  } else if (auto found = settings_library_dir(host, major, minor, variable)) {
    return found;
  }
  std::string inside = winpath::join(winpath::join(winpath::join(root, "share"), "kicad"), folder);
  if (host.is_dir(inside)) return inside;
  return std::nullopt;
}

std::optional<KicadInstall> check_kicad_candidate(const KicadHost& host, std::string root,
                                                  std::optional<std::string> hint,
                                                  KicadInstallSource source) {
  std::string cli = winpath::join(winpath::join(root, "bin"), "kicad-cli.exe");
  if (!host.is_file(cli)) return std::nullopt;
  std::optional<std::string> version;
  if (hint && parse_kicad_version(*hint)) {
    version = std::move(hint);
  } else if (auto name = winpath::file_name(root); name && parse_kicad_version(*name)) {
    version = std::move(name);
  } else {
    return std::nullopt;
  }
  const KicadVersion parsed = *parse_kicad_version(*version);
  KicadInstall install;
  install.models_dir =
      kicad_library_dir(host, root, parsed.major, parsed.minor, "3DMODEL_DIR", "3dmodels");
  install.symbol_dir =
      kicad_library_dir(host, root, parsed.major, parsed.minor, "SYMBOL_DIR", "symbols");
  install.footprint_dir =
      kicad_library_dir(host, root, parsed.major, parsed.minor, "FOOTPRINT_DIR", "footprints");
  install.version = std::move(*version);
  install.root = std::move(root);
  install.cli = std::move(cli);
  install.major = parsed.major;
  install.minor = parsed.minor;
  install.source = source;
  return install;
}

std::vector<KicadInstall> locate_kicad(const KicadHost& host,
                                       std::optional<std::string> explicit_path) {
  std::vector<Candidate> candidates;
  if (!explicit_path) explicit_path = host.env_var("KORVANE_KICAD_CLI");
  if (explicit_path) {
    if (auto root = configured_root(*explicit_path)) {
      candidates.push_back({std::move(*root), std::nullopt, KicadInstallSource::Configured});
    }
  }

  std::vector<UninstallEntry> entries = host.uninstall_entries();
  stable_sort_by(entries, [](const UninstallEntry& a, const UninstallEntry& b) {
    return compare_uninstall_entries(a.key_name, b.key_name);
  });
  for (UninstallEntry& entry : entries) {
    if (!entry.install_location) continue;
    std::string_view location = *entry.install_location;
    while (!location.empty() && location.front() == '"') location.remove_prefix(1);
    while (!location.empty() && location.back() == '"') location.remove_suffix(1);
    std::optional<std::string> hint = std::move(entry.display_version);
    if (!hint) {
      if (const auto v = parse_kicad_version(entry.key_name)) {
        hint = std::to_string(v->major) + "." + std::to_string(v->minor);
      }
    }
    candidates.push_back({std::string(location), std::move(hint), KicadInstallSource::Registry});
  }

  std::vector<std::string> folders;
  for (const auto& [variable, below] : {std::pair{"ProgramFiles", "KiCad"},
                                        std::pair{"LOCALAPPDATA", "Programs\\KiCad"}}) {
    if (const auto base = host.env_var(variable)) {
      for (std::string& folder : host.list_dir(winpath::join(*base, below))) {
        folders.push_back(std::move(folder));
      }
    }
  }
  // By the version of each folder's own name, newest first, unversioned last.
  const auto folder_version = [](const std::string& folder) -> std::optional<KicadVersion> {
    const auto name = winpath::file_name(folder);
    return name ? parse_kicad_version(*name) : std::nullopt;
  };
  stable_sort_by(folders, [&](const std::string& a, const std::string& b) {
    return version_order(folder_version(a), folder_version(b));
  });
  for (std::string& folder : folders) {
    candidates.push_back({std::move(folder), std::nullopt, KicadInstallSource::InstallFolder});
  }

  if (const auto path = host.env_var("PATH")) {
    for (const std::string& folder : winpath::split_path_list(*path)) {
      if (!host.is_file(winpath::join(folder, "kicad-cli.exe"))) continue;
      if (auto root = winpath::parent(folder)) {
        candidates.push_back({std::move(*root), std::nullopt, KicadInstallSource::SearchPath});
      }
    }
  }

  std::vector<KicadInstall> found;
  for (Candidate& candidate : candidates) {
    auto install = check_kicad_candidate(host, std::move(candidate.root),
                                         std::move(candidate.hint), candidate.source);
    if (!install) continue;
    const bool seen = std::any_of(found.begin(), found.end(), [&](const KicadInstall& other) {
      return winpath::same_path(other.root, install->root);
    });
    if (!seen) found.push_back(std::move(*install));
  }
  const auto rest = found.begin() + (!found.empty() && found.front().source ==
                                                           KicadInstallSource::Configured
                                         ? 1
                                         : 0);
  std::stable_sort(rest, found.end(), [](const KicadInstall& a, const KicadInstall& b) {
    return compare_install_candidates({a.major, a.minor}, {b.major, b.minor}) < 0;
  });
  return found;
}

std::optional<KicadInstall> find_kicad(std::optional<std::string> explicit_path) {
  std::vector<KicadInstall> found = locate_kicad(SystemKicadHost{}, std::move(explicit_path));
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::optional<std::string> kicad_cli_path() {
  // Read directly: an empty value still decides, unlike `env_var`.
  if (const char* value = std::getenv("KORVANE_KICAD_CLI")) {
    std::string path(value);
    if (SystemKicadHost{}.is_file(path)) return path;
    return std::nullopt;
  }
  std::vector<KicadInstall> found = locate_kicad(SystemKicadHost{});
  if (found.empty()) return std::nullopt;
  return std::move(found.front().cli);
}

}  // namespace kv_kicad
