#include "library/kicad.hpp"

#include <system_error>

namespace korvane {

namespace fs = std::filesystem;

std::optional<fs::path> kicad_index_path(const std::optional<fs::path>& resource_dir) {
  if (!resource_dir) return std::nullopt;
  fs::path path = *resource_dir / "resources" / kv_kicad::KICAD_INDEX_FILE;
  std::error_code error;
  if (!fs::is_regular_file(fs::status(path, error))) return std::nullopt;
  return path;
}

std::string kicad_license_note(std::string_view license) {
  return "From KiCad's libraries, " + std::string(license) +
         " with the libraries' design exception: boards made with these parts aren't bound by "
         "the license.";
}

KicadLibraries::KicadLibraries(std::optional<fs::path> index_path, Finder finder)
    : index_path_(std::move(index_path)), finder_(std::move(finder)) {
  if (!finder_) finder_ = [] { return kv_kicad::find_kicad(); };
}

const kv_kicad::KicadIndex* KicadLibraries::index() const {
  const Slot* slot = slot_.load(std::memory_order_acquire);
  return slot != nullptr && slot->opened ? &*slot->opened : nullptr;
}

std::string KicadLibraries::unavailable_message() const {
  const Slot* slot = slot_.load(std::memory_order_acquire);
  if (slot == nullptr) {
    return std::string(index_path_ ? KICAD_STILL_OPENING : KICAD_NOT_IN_BUILD);
  }
  return slot->opened ? std::string() : slot->opened.error();
}

std::string KicadLibraries::license() const {
  const kv_kicad::KicadIndex* open = index();
  return open ? open->info.license : std::string(KICAD_FALLBACK_LICENSE);
}

void KicadLibraries::set_index(std::expected<kv_kicad::KicadIndex, std::string> opened) {
  std::lock_guard lock(open_mutex_);
  if (slot_owner_) return;
  slot_owner_ = std::make_unique<Slot>(Slot{std::move(opened)});
  slot_.store(slot_owner_.get(), std::memory_order_release);
}

void KicadLibraries::open_index() {
  std::lock_guard lock(open_mutex_);
  if (slot_owner_) return;
  std::expected<kv_kicad::KicadIndex, std::string> opened =
      std::unexpected(std::string(KICAD_NOT_IN_BUILD));
  if (index_path_) {
    auto loaded = kv_kicad::load_kicad_index(*index_path_);
    if (loaded) {
      opened = std::move(*loaded);
    } else {
      opened = std::unexpected(std::string(KICAD_OPEN_FAILED) + loaded.error().to_text());
    }
  }
  slot_owner_ = std::make_unique<Slot>(Slot{std::move(opened)});
  slot_.store(slot_owner_.get(), std::memory_order_release);
}

kv_json::Value KicadLibraries::index_status() const {
  kv_json::Object o;
  const Slot* slot = slot_.load(std::memory_order_acquire);
  const kv_kicad::KicadIndex* open = index();
  o.insert("available", kv_json::Value(open != nullptr));
  o.insert("loading", kv_json::Value(slot == nullptr && index_path_.has_value()));
  if (open) {
    const kv_kicad::IndexInfo& info = open->info;
    o.insert("version", kv_json::Value(info.kicad_version));
    o.insert("symbols", kv_json::Value(info.symbols));
    o.insert("footprints", kv_json::Value(info.footprints));
    o.insert("license", kv_json::Value(info.license));
    o.insert("licenseException", kv_json::Value(info.license_exception));
    o.insert("attribution", kv_json::Value(info.attribution));
  } else {
    o.insert("symbols", kv_json::Value(0u));
    o.insert("footprints", kv_json::Value(0u));
    o.insert("problem", kv_json::Value(unavailable_message()));
  }
  return o;
}

kv_json::Value KicadLibraries::installation_status() {
  std::lock_guard lock(installation_mutex_);
  if (!looked_up_) {
    installation_ = finder_();
    looked_up_ = true;
  }
  kv_json::Object o;
  o.insert("found", kv_json::Value(installation_.has_value()));
  if (installation_) {
    o.insert("version", kv_json::Value(installation_->version));
    o.insert("cli", kv_json::Value(installation_->cli));
    if (installation_->models_dir) o.insert("models", kv_json::Value(*installation_->models_dir));
  }
  return o;
}

void KicadLibraries::forget_installation() {
  std::lock_guard lock(installation_mutex_);
  looked_up_ = false;
  installation_.reset();
}

}  // namespace korvane
