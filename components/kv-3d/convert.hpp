// Reading the GLB that KiCad's command-line tool makes of a one-footprint board: only the
// footprint's node "M1" and what lies below it, in millimetres with +Z up, one coloured
// piece per material.
//
//   auto meshes = read_model_glb(cache / (entry + ".glb"));
//   if (!meshes) write_marker(entry, meshes.error());
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-3d/records.hpp"

namespace kv_3d {

// One coloured piece of a part's 3D model, one per material.
struct ModelMesh {
  TriangleMesh mesh;
  std::optional<std::string> name;
  double transparency = 0;
  Rgb colour{};
  bool operator==(const ModelMesh&) const = default;
};

constexpr std::uint64_t MODEL_GLB_MAX_BYTES = 67'108'864;
constexpr std::size_t MODEL_GLB_TRIANGLES = 100'000;
constexpr int MODEL_GLB_DEPTH = 64;

// The file's bytes through read_model_glb_bytes, after its size is checked.
std::expected<std::vector<ModelMesh>, std::string> read_model_glb(const std::filesystem::path& path);
// The meshes of a GLB (or glTF JSON text) held in memory.
std::expected<std::vector<ModelMesh>, std::string> read_model_glb_bytes(std::string_view bytes);

// An sRGB byte of a linear colour component (clamped to 0..1).
std::uint8_t linear_to_srgb_byte(double c);

}  // namespace kv_3d

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace kv_3d {

// The model file's size and last change, nanoseconds since 1970 (0 when unknown or earlier).
struct ModelStamp {
  std::uint64_t size = 0;
  unsigned __int128 modified_ns = 0;
  bool operator==(const ModelStamp&) const = default;
};
// The stamp of an existing file from its status, or none when it can't be examined.
std::optional<ModelStamp> model_stamp(const std::filesystem::path& path);

// The cache entry's name: the file's stem made safe, "-", and 16 hexadecimal digits of a
// hash over the path, the stamp and kicad-cli's path.
std::string cache_entry_name(const std::filesystem::path& model, const ModelStamp& stamp,
                             const std::filesystem::path& kicad_cli);
std::uint64_t cache_key_hash(std::string_view path, const ModelStamp& stamp, std::string_view kicad_cli);

// The model's path as the stub board's model text: Unicode without control characters,
// backslashes as "/", double quotes escaped; or the failure text.
std::expected<std::string, std::string> board_model_path(const std::filesystem::path& model);
std::string stub_board_text(std::string_view model_text);
// "exit code: 3", or "exit code: 0xc0000005" when the code's top bit is set.
std::string exit_status_text(std::uint32_t code);
// The log's last four non-blank lines joined by " / ".
std::string log_tail(std::string_view log);

// One run of kicad-cli as the application's process layer makes it: the argument list
// (never a shell), standard input from the null device, standard output and error both
// appended to `log`, its process group killed at the deadline, polled every 50 ms.
struct KicadRun {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path working_dir;
  std::filesystem::path log;
  std::chrono::milliseconds deadline{180'000};
};
struct KicadRunResult {
  enum class End { exited, start_failed, watch_failed, timed_out } end = End::exited;
  std::uint32_t exit_code = 0;
  std::string error;  // the system's text for a start or watch failure
};
using KicadRunner = std::function<KicadRunResult(const KicadRun&)>;

enum class LookupKind { Ready, Failed, NotYet };
struct ModelLookup {
  LookupKind kind = LookupKind::NotYet;
  std::vector<ModelMesh> meshes;
};

struct ConverterSettings {
  // The application's cache folder + "cache/models"; none: every lookup is NotYet.
  std::optional<std::filesystem::path> cache_dir;
  // Finds KiCad's command-line program when KORVANE_KICAD_CLI is not set.
  std::function<std::optional<std::filesystem::path>()> locate;
  KicadRunner runner;
  std::chrono::milliseconds deadline{180'000};
};

// KORVANE_KICAD_CLI when set (the answer is its value if that names a file, else none),
// otherwise the locator's answer.
std::optional<std::filesystem::path> find_kicad_cli(
    const std::function<std::optional<std::filesystem::path>()>& locate);

// The conversion queue and the search state shared by a converter and its worker thread.
struct ConversionQueue;

class KicadConverter {
 public:
  explicit KicadConverter(ConverterSettings settings);
  ModelLookup lookup(const std::filesystem::path& model, const ModelStamp& stamp);
  std::uint64_t completed() const;
  std::size_t pending() const;
  // Waits until no conversion is queued or running (tests, shutdown).
  void wait_idle() const;

 private:
  std::shared_ptr<ConversionQueue> queue_;
};

// The converted model of a resolved model file, or why there is none yet.
inline ModelLookup lookup_kicad_model(KicadConverter& converter, const std::filesystem::path& model,
                                      const ModelStamp& stamp) {
  return converter.lookup(model, stamp);
}

// The worker thread's name (at most 15 bytes, as the system allows).
inline constexpr std::string_view MODEL_WORKER_NAME = "kv-3d-models";

}  // namespace kv_3d
