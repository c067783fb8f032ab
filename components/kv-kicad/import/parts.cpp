#include "kv-kicad/import/parts.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <variant>

#include "kv-kicad/import/library.hpp"
#include "kv-kicad/import/names.hpp"
#include "kv-model/text.hpp"

namespace kv_kicad {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MIB = 1'048'576;

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string whole_mib(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(bytes) / static_cast<double>(MIB));
  return text;
}

// The name the model is kept under, or the reason it isn't; `quiet` is set
// for a file that isn't there.
std::expected<std::string, std::string> gather_model(ModelStore& store, const std::string& text,
                                                     const fs::path& folder, bool& quiet) {
  auto expanded = expand_kicad_path(text, folder);
  if (!expanded) return std::unexpected(std::move(expanded.error()));
  const fs::path& path = *expanded;
  std::string extension = file_label(path.extension());
  extension = path.extension().empty() ? std::string() : ascii_lower(extension.substr(1));
  if (extension != "step" && extension != "stp" && extension != "wrl") {
    return std::unexpected("it isn't a STEP or VRML file");
  }
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  // A FIFO, a device or a folder is never opened.
  if (ec || !fs::is_regular_file(canonical, ec) || ec) {
    quiet = true;
    return std::unexpected("it isn't there");
  }
  if (const auto known = store.model_names.find(canonical.string());
      known != store.model_names.end()) {
    return known->second;
  }
  const std::uint64_t size = fs::file_size(canonical, ec);
  if (ec) return std::unexpected(model_read_error(ec));
  if (size > MODEL_MAX_BYTES) {
    return std::unexpected("it is " + whole_mib(size) + " MB; models over " +
                           std::to_string(MODEL_MAX_BYTES / MIB) + " MB aren't copied");
  }
  if (size + store.model_bytes > MODELS_MAX_BYTES) {
    return std::unexpected("the models are over " + std::to_string(MODELS_MAX_BYTES / MIB) +
                           " MB together");
  }
  std::ifstream in(canonical, std::ios::binary);
  if (!in) return std::unexpected(model_read_error(std::error_code(errno, std::generic_category())));
  // Never more than the size read above: a file that grew isn't followed.
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (in.gcount() != static_cast<std::streamsize>(size)) {
    return std::unexpected(model_read_error(std::make_error_code(std::errc::io_error)));
  }
  store.model_bytes += size;
  std::string name = "models/" + id_slug(file_label(path.stem()), 48) + "-" + name_hash(bytes) +
                     "." + extension;
  store.model_names.emplace(canonical.string(), name);
  const bool listed = std::any_of(store.models.begin(), store.models.end(),
                                  [&](const auto& entry) { return entry.first == name; });
  if (!listed) store.models.emplace_back(name, canonical);
  return name;
}

}  // namespace

std::expected<fs::path, std::string> expand_kicad_path(std::string_view text,
                                                       const fs::path& folder) {
  // With no own-folder endings nothing counts as KiCad's own.
  auto expanded = expand_library_uri(text, folder, {});
  if (!expanded) return std::unexpected(std::move(expanded.error()));
  return std::get<fs::path>(std::move(*expanded));
}

std::string model_read_error(const std::error_code& error) {
  return "it couldn't be read (" + error.message() + ")";
}

void keep_model(ModelStore& store, kv_library::Footprint& footprint, const fs::path& folder,
                std::vector<KicadNote>& notes) {
  if (!footprint.model || !footprint.model->path) return;
  const std::string text = *footprint.model->path;
  bool quiet = false;
  auto name = gather_model(store, text, folder, quiet);
  if (name) {
    footprint.model->path = std::move(*name);
    return;
  }
  footprint.model.reset();
  push_unique_note(notes, quiet ? NOTE_INFO : NOTE_WARNING,
                   "the 3D model " + text + " wasn't kept: " + name.error());
}

namespace {

constexpr std::string_view LCSC_FIELDS[] = {"LCSC",        "LCSC Part",        "LCSC Part #",
                                            "LCSC#",       "LCSC Part Number", "JLCPCB Part #",
                                            "JLC"};
constexpr std::string_view MPN_FIELDS[] = {
    "MPN",         "Manufacturer Part Number", "Manufacturer_Part_Number",
    "MFR Part Number", "Mfr. Part #",          "Part Number",
    "PartNumber",  "MFR PN",                   "MPN#"};
constexpr std::string_view MANUFACTURER_FIELDS[] = {"Manufacturer", "MFR", "Mfr",
                                                    "Manufacturer_Name"};
constexpr std::size_t SOURCING_MAX_CHARS = 60;

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool is_lcsc_number(std::string_view text) {
  if (text.size() < 2 || text.size() > 10 || text[0] != 'C') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string take_chars_kicad(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; at < text.size() && n < count; ++n) {
    at += kv_model::decode_utf8(text, at).size;
  }
  return std::string(text.substr(0, at));
}

std::optional<std::string> field_value(const KicadFields* fields,
                                       std::span<const std::string_view> names) {
  if (fields == nullptr) return std::nullopt;
  for (const std::string_view name : names) {
    const auto field = std::find_if(fields->begin(), fields->end(), [&](const auto& entry) {
      return same_ignoring_ascii_case(entry.first, name);
    });
    if (field == fields->end()) continue;
    const std::string_view text = trim_blanks(field->second);
    if (text.empty() || text == "~") continue;
    return std::string(text);
  }
  return std::nullopt;
}

FieldSourcing symbol_sourcing(const KicadFields* fields) {
  FieldSourcing out;
  if (auto lcsc = field_value(fields, LCSC_FIELDS)) {
    for (char& c : *lcsc) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (is_lcsc_number(*lcsc)) out.lcsc = std::move(lcsc);
  }
  if (auto mpn = field_value(fields, MPN_FIELDS)) out.mpn = take_chars_kicad(*mpn, SOURCING_MAX_CHARS);
  if (auto maker = field_value(fields, MANUFACTURER_FIELDS)) {
    out.manufacturer = take_chars_kicad(*maker, SOURCING_MAX_CHARS);
  }
  return out;
}

}  // namespace kv_kicad
