#pragma once

// The holder of KiCad's libraries: the index file shipped beside the program, opened once
// on a worker after start-up (readers never wait for it: until it is open they get the
// reason it can't be used), and the KiCad installation on this computer, looked up on the
// first status request and forgotten on every library reload.
//
//   auto kicad = std::make_shared<KicadLibraries>(kicad_index_path(resource_dir));
//   runtime.spawn_blocking([kicad] { kicad->open_index(); });
//   if (const kv_kicad::KicadIndex* index = kicad->index()) ... else kicad->unavailable_message();

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kv-json/value.hpp"
#include "kv-kicad/discovery/discovery.hpp"
#include "kv-kicad/index/mod.hpp"

namespace korvane {

inline constexpr std::string_view KICAD_NOT_IN_BUILD =
    "This build of Korvane doesn't include KiCad's libraries.";
inline constexpr std::string_view KICAD_STILL_OPENING =
    "KiCad's libraries are still opening; try again in a moment.";
inline constexpr std::string_view KICAD_OPEN_FAILED = "Korvane couldn't open KiCad's libraries: ";
// Stands in for the index's licence while no index is open.
inline constexpr std::string_view KICAD_FALLBACK_LICENSE = "CC-BY-SA-4.0";

// "{resources}/resources/kicad-index.bin" when that is a regular file (a folder, or a
// link to one, doesn't count; a path that can't be examined counts as missing).
std::optional<std::filesystem::path> kicad_index_path(
    const std::optional<std::filesystem::path>& resource_dir);

// The licence note of a KiCad item: "From KiCad's libraries, {licence} with ...".
std::string kicad_license_note(std::string_view license);

class KicadLibraries {
 public:
  using Finder = std::function<std::optional<kv_kicad::KicadInstall>()>;

  // No index path: this build has no index. The finder looks KiCad up (the machine's own
  // discovery when none is given).
  explicit KicadLibraries(std::optional<std::filesystem::path> index_path = std::nullopt,
                          Finder finder = {});
  KicadLibraries(const KicadLibraries&) = delete;
  KicadLibraries& operator=(const KicadLibraries&) = delete;

  const std::optional<std::filesystem::path>& index_path() const { return index_path_; }

  // The opened index, or none (still opening, not in this build, or failed). Never waits.
  const kv_kicad::KicadIndex* index() const;
  // Why the index can't be used; empty when it is open.
  std::string unavailable_message() const;
  // The licence the open index names, else the fallback.
  std::string license() const;

  // Opens the index file once (the start-up task); a caller that comes while another
  // opens it waits for that opening. Without an index file the cell holds the
  // not-in-build text, a failed opening the reason.
  void open_index();
  // Puts an opened index or a failure in the cell (the first one stays).
  void set_index(std::expected<kv_kicad::KicadIndex, std::string> opened);

  // {"available", "loading", "version"?, "symbols", "footprints", "license"?,
  // "licenseException"?, "attribution"?, "problem"?}.
  kv_json::Value index_status() const;
  // {"found", "version"?, "cli"?, "models"?}; KiCad is looked up when it hasn't been.
  kv_json::Value installation_status();
  void forget_installation();

 private:
  struct Slot {
    std::expected<kv_kicad::KicadIndex, std::string> opened;
  };
  std::optional<std::filesystem::path> index_path_;
  std::mutex open_mutex_;
  std::unique_ptr<Slot> slot_owner_;
  std::atomic<const Slot*> slot_{nullptr};
  Finder finder_;
  std::mutex installation_mutex_;
  bool looked_up_ = false;
  std::optional<kv_kicad::KicadInstall> installation_;
};

}  // namespace korvane
