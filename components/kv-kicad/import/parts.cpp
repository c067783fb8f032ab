#include "kv-kicad/import/parts.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <variant>

#include "kv-kicad/import/library.hpp"
#include "kv-kicad/import/names.hpp"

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

}  // namespace kv_kicad
