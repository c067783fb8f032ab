#include "kv-kicad/export/project.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "kv-kicad/export/layout.hpp"

namespace kv_kicad {

namespace {

constexpr std::string_view MODEL_DIR = "${KICAD10_3DMODEL_DIR}";

bool is_model_variable(std::string_view name) {
  if (name == "KISYS3DMOD") return true;
  constexpr std::string_view HEAD = "KICAD", TAIL = "_3DMODEL_DIR";
  if (!name.starts_with(HEAD) || !name.ends_with(TAIL) || name.size() < HEAD.size() + TAIL.size())
    return false;
  const std::string_view digits = name.substr(HEAD.size(), name.size() - HEAD.size() - TAIL.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ends_with_wrl(std::string_view rest) {
  if (rest.size() < 4) return false;
  const std::string_view tail = rest.substr(rest.size() - 4);
  constexpr std::string_view WRL = ".wrl";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != WRL[i]) return false;
  }
  return true;
}

// A relative path that stays inside its folder: no root, no "..".
bool stays_inside(const std::filesystem::path& relative) {
  if (relative.has_root_name() || relative.has_root_directory()) return false;
  for (const auto& part : relative.lexically_normal()) {
    if (part == "..") return false;
  }
  return true;
}

std::string path_text(const std::filesystem::path& name) {
  // Bytes that are not UTF-8 become U+FFFD.
  const std::string raw = name.string();
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    const unsigned char c = raw[i];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len != 0 && i + len <= raw.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (raw[i + k] & 0xC0) == 0x80;
    if (ok) {
      out.append(raw, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string plain_decimal(double value) {
  if (!std::isfinite(value)) return "0";
  if (value == 0) value = 0;
  char buffer[512];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc{}) return "0";
  return std::string(buffer, end);
}

std::string kicad_design_rules_text(const kv_board::BuiltBoard* board) {
  std::string text = "(version 1)\n";
  if (!board || board->minimum.hole_to_hole <= board->minimum.via_to_via) return text;
  text += "(rule \"Hole to hole\"\n\t(condition \"A.Type != 'Via' || B.Type != 'Via'\")\n"
          "\t(constraint hole_to_hole (min " +
          plain_decimal(kicad_mm(board->minimum.hole_to_hole)) + "mm)))\n";
  return text;
}

std::optional<std::string> export_model_path(std::string_view path,
                                             const std::optional<std::filesystem::path>& library,
                                             std::vector<ModelCopy>& copies,
                                             std::vector<KicadNote>& notes) {
  if (path.size() >= 2 && (path.starts_with("${") || path.starts_with("$("))) {
    const char close = path[1] == '{' ? '}' : ')';
    const std::size_t end = path.find(close, 2);
    if (end == std::string_view::npos) return std::string(path);
    if (!is_model_variable(path.substr(2, end - 2))) return std::string(path);
    const std::string_view rest = path.substr(end + 1);
    if (ends_with_wrl(rest)) {
      return std::string(MODEL_DIR) + std::string(rest.substr(0, rest.size() - 4)) + ".step";
    }
    return std::string(MODEL_DIR) + std::string(rest);
  }
  const std::filesystem::path relative{std::string(path)};
  if (relative.is_absolute()) return std::string(path);
  if (library && stays_inside(relative)) {
    const std::filesystem::path joined = *library / relative;
    std::error_code error;
    if (std::filesystem::is_regular_file(joined, error)) {
      const auto normal = joined.lexically_normal();
      for (const ModelCopy& copy : copies) {
        if (copy.source.lexically_normal() == normal) return "${KIPRJMOD}/3d/" + copy.name;
      }
      const std::string base =
          joined.has_filename() ? path_text(joined.filename()) : std::string("model.step");
      std::string name = base;
      auto taken = [&](const std::string& candidate) {
        return std::any_of(copies.begin(), copies.end(),
                           [&](const ModelCopy& copy) { return copy.name == candidate; });
      };
      for (std::size_t n = 2; taken(name); ++n) name = std::to_string(n) + "-" + base;
      copies.push_back({joined, name});
      return "${KIPRJMOD}/3d/" + name;
    }
  }
  push_info_note(notes, "the 3D model " + std::string(path) +
                            " isn't in the library folder, so its footprint has no model");
  return std::nullopt;
}

}  // namespace kv_kicad
