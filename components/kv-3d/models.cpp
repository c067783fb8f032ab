#include "kv-3d/models.hpp"

#include <fstream>
#include <system_error>

#include "kv-3d/wrl.hpp"

#include "kv-model/text.hpp"

namespace kv_3d {
namespace {

namespace fs = std::filesystem;

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trim_unicode(std::string_view text) {
  const std::u32string cps = kv_model::code_points(text);
  std::size_t a = 0, b = cps.size();
  while (a < b && unicode_space(cps[a])) ++a;
  while (b > a && unicode_space(cps[b - 1])) --b;
  std::string out;
  for (std::size_t i = a; i < b; ++i) kv_model::append_utf8(out, cps[i]);
  return out;
}

std::optional<fs::path> canonical_or_none(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool is_model_extension(std::string_view ext) {
  return ext == "wrl" || ext == "step" || ext == "stp" || ext == "stpz" || ext == "iges" || ext == "igs";
}

}  // namespace

std::optional<std::string> model_extension(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext.size() < 2) return std::nullopt;
  return lower_ascii(kv_model::lossy_utf8(ext.substr(1)));
}

bool is_model_file(const fs::path& path) {
  const auto ext = model_extension(path);
  if (!ext || !is_model_extension(*ext)) return false;
  std::error_code ec;
  return fs::is_regular_file(path, ec) && !ec;
}

std::optional<std::pair<std::string, std::string>> model_file_candidates(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view after = text.substr(dot + 1);
  if (after.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  const std::string ext = lower_ascii(std::string(after));
  const std::string stem(text.substr(0, dot));
  if (ext == "wrl") return std::pair{std::string(text), stem + ".step"};
  if (ext == "step" || ext == "stp" || ext == "stpz" || ext == "igs" || ext == "iges")
    return std::pair{stem + ".wrl", std::string(text)};
  return std::nullopt;
}

bool folder_contains(const fs::path& folder, const fs::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
    if (p == path.end() || *f != *p) return false;
  }
  return true;
}

std::optional<fs::path> model_candidate_path(const std::vector<std::string>& candidates,
                                             const std::vector<fs::path>& allowed) {
  for (const auto& candidate : candidates) {
    const auto resolved = canonical_or_none(fs::path(candidate));
    if (!resolved) continue;
    for (const auto& folder : allowed) {
      if (!folder_contains(folder, *resolved)) continue;
      if (is_model_file(*resolved)) return resolved;
      break;  // the first containing folder decides
    }
  }
  return std::nullopt;
}

std::optional<fs::path> resolve_in_folders(const std::vector<fs::path>& folders, std::string_view relative) {
  const auto candidates = model_file_candidates(relative);
  if (!candidates) return std::nullopt;
  for (const auto& folder : folders) {
    for (const std::string& candidate : {candidates->first, candidates->second}) {
      fs::path joined = folder;
      bool refused = false;
      std::size_t start = 0;
      while (start <= candidate.size()) {
        const std::size_t end = candidate.find_first_of("/\\", start);
        const std::string part = candidate.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? candidate.size() + 1 : end + 1;
        if (part.empty() || part == ".") continue;
        if (part == ".." || part.find('\0') != std::string::npos || part.find(':') != std::string::npos) {
          refused = true;
          break;
        }
        joined /= part;
      }
      if (refused) continue;
      const auto base = canonical_or_none(folder);
      const auto file = canonical_or_none(joined);
      if (!base || !file || !folder_contains(*base, *file) || !is_model_file(*file)) continue;
      return file;
    }
  }
  return std::nullopt;
}

std::optional<std::string> resolve_model_path(const ModelContext& context, const kv_library::Model3d& model) {
  std::vector<fs::path> project;
  if (context.project_folder) project.push_back(*context.project_folder);
  const auto text_of = [](const std::optional<fs::path>& p) -> std::optional<std::string> {
    if (!p) return std::nullopt;
    return p->string();
  };
  if (model.kicad) {
    const std::size_t colon = model.kicad->find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string relative =
        model.kicad->substr(0, colon) + ".3dshapes/" + model.kicad->substr(colon + 1) + ".step";
    return text_of(resolve_in_folders(context.kicad_folders, relative));
  }
  if (!model.path) return std::nullopt;
  const std::string path = trim_unicode(*model.path);
  if (path.starts_with("${") || path.starts_with("$(")) {
    const char close = path[1] == '{' ? '}' : ')';
    const std::size_t end = path.find(close, 2);
    if (end != std::string::npos) {
      const std::string_view name = std::string_view(path).substr(2, end - 2);
      bool versioned = false;
      if (name.starts_with("KICAD") && name.ends_with("_3DMODEL_DIR") && name.size() > 17) {
        const std::string_view digits = name.substr(5, name.size() - 17);
        versioned = digits.find_first_not_of("0123456789") == std::string_view::npos;
      }
      if (versioned || name == "KISYS3DMOD")
        return text_of(resolve_in_folders(context.kicad_folders, std::string_view(path).substr(end + 1)));
    }
  }
  if (path.starts_with("${KIPRJMOD}") || path.starts_with("$(KIPRJMOD)"))
    return text_of(resolve_in_folders(project, std::string_view(path).substr(11)));
  if (path.starts_with("$")) return std::nullopt;
  const bool rooted = fs::path(path).is_absolute() || path.starts_with("/") || path.starts_with("\\") ||
                      (path.size() >= 2 && path[1] == ':');
  if (!rooted) return text_of(resolve_in_folders(project, path));
  std::vector<fs::path> folders;
  for (const auto& f : context.kicad_folders)
    if (auto c = canonical_or_none(f)) folders.push_back(*c);
  for (const auto& f : project)
    if (auto c = canonical_or_none(f)) folders.push_back(*c);
  const auto candidates = model_file_candidates(path);
  if (!candidates) return std::nullopt;
  return text_of(model_candidate_path({candidates->first, candidates->second}, folders));
}

std::string cache_safe_name(std::string_view text) {
  std::string out;
  std::size_t count = 0;
  for (const char32_t c : kv_model::code_points(text)) {
    if (count++ == 48) break;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_';
    out.push_back(keep ? static_cast<char>(c) : '_');
  }
  return out;
}

ModelStore::ModelStore(ConverterSettings settings) : converter_(std::move(settings)) {}

std::shared_ptr<ModelStore> ModelStore::automatic() { return std::make_shared<ModelStore>(ConverterSettings{}); }

std::optional<FileModel> ModelStore::model_for_file(const fs::path& path) {
  const auto stamp = model_stamp(path);
  if (!stamp) return std::nullopt;
  const std::string key = path.string();
  {
    std::lock_guard g(lock_);
    if (const auto it = memory_.find(key); it != memory_.end() && it->second.stamp == *stamp) return it->second.model;
  }
  // The lock is not held while a file is read or converted.
  if (model_extension(path) == "wrl") {
    std::optional<FileModel> model;
    if (stamp->size <= VRML_FILE_MAX_BYTES) {
      std::ifstream in(path, std::ios::binary);
      std::string bytes(VRML_FILE_MAX_BYTES + 1, '\0');
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<std::size_t>(in.gcount()));
      // A file that grew past the limit while it was read gives no model either.
      if (!in.bad() && bytes.size() <= VRML_FILE_MAX_BYTES)
        if (auto meshes = read_vrml(kv_model::lossy_utf8(bytes), VRML_TRIANGLES)) model = FileModel{std::move(*meshes), 2.54};
    }
    std::lock_guard g(lock_);
    memory_[key] = Entry{*stamp, model};
    return model;
  }
  ModelLookup found = lookup_kicad_model(converter_, path, *stamp);
  if (found.kind == LookupKind::NotYet) return std::nullopt;
  std::optional<FileModel> model;
  if (found.kind == LookupKind::Ready) model = FileModel{std::move(found.meshes), 1.0};
  std::lock_guard g(lock_);
  memory_[key] = Entry{*stamp, model};
  return model;
}

}  // namespace kv_3d
