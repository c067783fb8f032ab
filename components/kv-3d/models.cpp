#include "kv-3d/models.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <system_error>

#include "kv-3d/mesh.hpp"
#include "kv-3d/wrl.hpp"
#include "kv-library/debug_text.hpp"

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

std::optional<ModelFingerprint> model_fingerprint(const ModelContext& context,
                                                  const std::unordered_map<std::string, kv_library::Model3d>& choices,
                                                  std::string_view key, const std::optional<kv_library::Model3d>& own) {
  const kv_library::Model3d* chosen = own ? &*own : nullptr;
  if (!choices.empty())
    if (const auto it = choices.find(std::string(key)); it != choices.end()) chosen = &it->second;
  if (!chosen) return std::nullopt;
  // The diagnostic form names every member, numbers in their shortest round-trip digits,
  // so any change of the reference changes the text.
  ModelFingerprint f{kv_library::debug_text(*chosen), std::string(key), std::nullopt, {}};
  if (auto path = resolve_model_path(context, *chosen))
    if (const auto stamp = model_stamp(*path)) {
      f.path = std::move(*path);
      f.stamp = *stamp;
    }
  return f;
}

namespace {

// Sine and cosine of one reference angle, negated because KiCad turns models clockwise;
// whole quarter turns give exact values so that a turned model stays on its grid.
std::pair<double, double> model_sin_cos(double degrees) {
  double a = std::fmod(-degrees, 360.0);
  if (a < 0) a += 360.0;
  if (std::fmod(a, 90.0) == 0.0) {
    // A tiny negative angle lands on 360, which is a whole turn.
    switch (static_cast<int>(std::clamp(a / 90.0, 0.0, 255.0)) % 4) {
      case 0: return {0.0, 1.0};
      case 1: return {1.0, 0.0};
      case 2: return {0.0, -1.0};
      default: return {-1.0, 0.0};
    }
  }
  const double r = a * std::numbers::pi / 180.0;
  return {std::sin(r), std::cos(r)};
}

using M3 = std::array<std::array<double, 3>, 3>;

M3 multiply(const M3& a, const M3& b) {
  M3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) out[i][j] += a[i][k] * b[k][j];
  return out;
}

Vec3 apply(const M3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

enum class SurfaceClass { Plain, Metal, Pin };

SurfaceClass surface_class(const std::optional<std::string>& name) {
  if (!name) return SurfaceClass::Plain;
  std::string up = *name;
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (up.size() >= 3 && up.starts_with("PIN")) return SurfaceClass::Pin;
  if (up.starts_with("MET")) return SurfaceClass::Metal;
  for (const char* metal : {"GOLD", "SILVER", "COPPER", "BRASS", "BRONZE", "ALUMIN", "STEEL", "CHROME", "NICKEL"})
    if (up.find(metal) != std::string::npos) return SurfaceClass::Metal;
  return SurfaceClass::Plain;
}

// Dark model colours lifted so that the brightest channel reaches 204.
Rgb brightened(Rgb c) {
  const int m = std::max({c[0], c[1], c[2]});
  if (m >= 204) return c;
  Rgb out{};
  for (int i = 0; i < 3; ++i)
    out[i] = static_cast<std::uint8_t>(std::clamp(std::round(c[i] * 204.0 / std::max(m, 1)), 0.0, 255.0));
  return out;
}

}  // namespace

std::vector<BoardLayerMesh> place_model_shapes(const LoadedModel& loaded, MaterialFamily group,
                                               LeadWord metal) {
  const auto& ref = loaded.model;
  const auto [sx, cx] = model_sin_cos(ref.rotate[0]);
  const auto [sy, cy] = model_sin_cos(ref.rotate[1]);
  const auto [sz, cz] = model_sin_cos(ref.rotate[2]);
  const M3 rx{{{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}}};
  const M3 ry{{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}};
  const M3 rz{{{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}}};
  const M3 r = multiply(rz, multiply(ry, rx));
  const double unit = loaded.file.scale;
  const M3 scale{{{unit * ref.scale[0], 0, 0}, {0, unit * ref.scale[1], 0}, {0, 0, unit * ref.scale[2]}}};
  const M3 inverse_scale{{{1 / ref.scale[0], 0, 0}, {0, 1 / ref.scale[1], 0}, {0, 0, 1 / ref.scale[2]}}};
  const M3 position_matrix = multiply(r, scale);
  const M3 normal_matrix = multiply(r, inverse_scale);

  std::vector<std::pair<MaterialKey, TriangleMesh>> groups;
  for (const auto& shape : loaded.file.meshes) {
    // NaN transparency is left out with the nearly invisible.
    if (!(shape.transparency < 0.9)) continue;
    MaterialKey material;
    switch (surface_class(shape.name)) {
      case SurfaceClass::Pin: material = MaterialKey::lead(brightened(shape.colour), metal); break;
      case SurfaceClass::Metal:
        material = MaterialKey::body(brightened(shape.colour), group == MaterialFamily::crystal || group == MaterialFamily::shield
                                                                    ? group
                                                                    : MaterialFamily::shield);
        break;
      case SurfaceClass::Plain:
        material = MaterialKey::body(shape.colour, group == MaterialFamily::crystal  ? MaterialFamily::capacitor
                                                   : group == MaterialFamily::shield ? MaterialFamily::ic
                                                                                     : group);
        break;
    }
    TriangleMesh placed;
    placed.positions.reserve(shape.mesh.positions.size());
    for (const auto& p : shape.mesh.positions) {
      const Vec3 q = apply(position_matrix, p);
      placed.positions.push_back({q[0] + ref.offset[0], q[1] + ref.offset[1], q[2] + ref.offset[2]});
    }
    placed.normals.reserve(shape.mesh.normals.size());
    for (const auto& n : shape.mesh.normals) {
      Vec3 q = apply(normal_matrix, n);
      const double len2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
      if (len2 > 0) {
        const double len = std::sqrt(len2);
        q = {q[0] / len, q[1] / len, q[2] / len};
      }
      placed.normals.push_back(q);
    }
    placed.triangles = shape.mesh.triangles;
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == material; });
    if (it == groups.end())
      groups.emplace_back(material, std::move(placed));
    else
      it->second.append(placed);
  }
  std::vector<BoardLayerMesh> out;
  out.reserve(groups.size());
  for (const auto& [material, mesh] : groups) out.push_back(shade_mesh(mesh, material));
  return out;
}

}  // namespace kv_3d
