// Which 3D model file a footprint's model reference names: KiCad path variables, library
// references "library:name", project-relative and absolute paths, each resolved only to an
// existing model file inside the folders the caller allows. Nothing here opens a file.
//
//   ModelContext context{{"/usr/share/kicad/3dmodels"}, "/home/me/board"};
//   std::optional<std::string> file = resolve_model_path(context, *part.model);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "kv-3d/convert.hpp"
#include "kv-3d/records.hpp"
#include "kv-library/footprint/footprint.hpp"

namespace kv_3d {

struct ModelContext {
  std::vector<std::filesystem::path> kicad_folders;  // in order of preference
  std::optional<std::filesystem::path> project_folder;
};

// The path's extension lower-cased (ASCII), or none.
std::optional<std::string> model_extension(const std::filesystem::path& path);
// An existing regular file whose extension is wrl, step, stp, stpz, iges or igs.
bool is_model_file(const std::filesystem::path& path);
// The two files to try for a model name, VRML first: "a.wrl" gives a.wrl, a.step;
// "a.step" (and stp, stpz, igs, iges) gives a.wrl, a.step; other names none.
std::optional<std::pair<std::string, std::string>> model_file_candidates(std::string_view text);
// True when `path` lies inside `folder`, compared by whole components; both canonical.
bool folder_contains(const std::filesystem::path& folder, const std::filesystem::path& path);
// The first candidate that resolves to a model file inside the first allowed folder that
// contains it, in canonical form.
std::optional<std::filesystem::path> model_candidate_path(const std::vector<std::string>& candidates,
                                                          const std::vector<std::filesystem::path>& allowed);
// A relative name joined onto each folder in turn; ".." components, NUL and ":" refuse it.
std::optional<std::filesystem::path> resolve_in_folders(const std::vector<std::filesystem::path>& folders,
                                                        std::string_view relative);
// The model file a footprint's reference names, canonical, or none. The 3D board cache's
// fingerprint of a part's model uses it too.
std::optional<std::string> resolve_model_path(const ModelContext& context, const kv_library::Model3d& model);

// What a part's model looks like to the 3D board cache: the reference chosen for it in full,
// the part's key in the table of model choices, and its file as the file system reports it
// (where it resolved, size and last-write time), or missing. Equal fingerprints mean the
// cached model still holds; a changed reference, key or file, or a file that went, does not.
struct ModelFingerprint {
  std::string model;  // every member of the reference
  std::string key;
  std::optional<std::string> path;  // none: missing
  ModelStamp stamp;
  friend bool operator==(const ModelFingerprint&, const ModelFingerprint&) = default;
  friend auto operator<=>(const ModelFingerprint& a, const ModelFingerprint& b) {
    return std::tie(a.model, a.key, a.path, a.stamp.size, a.stamp.modified_ns) <=>
           std::tie(b.model, b.key, b.path, b.stamp.size, b.stamp.modified_ns);
  }
};
// The fingerprint of the part keyed `key` whose own model is `own`: the table's entry for
// the key when the table has one, else `own`; with neither, none.
std::optional<ModelFingerprint> model_fingerprint(const ModelContext& context,
                                                  const std::unordered_map<std::string, kv_library::Model3d>& choices,
                                                  std::string_view key, const std::optional<kv_library::Model3d>& own);

// A cache entry's file-name part: the first 48 characters, letters, digits, "-", "." and
// "_" kept, every other character "_".
std::string cache_safe_name(std::string_view text);

constexpr std::uint64_t VRML_FILE_MAX_BYTES = 16'777'216;
constexpr std::uint64_t VRML_TRIANGLES = 100'000;

// A model file's meshes and the scale the builder places them at.
struct FileModel {
  std::vector<ModelMesh> meshes;
  double scale = 1;
  bool operator==(const FileModel&) const = default;
};

// The 3D models of footprints' model files: a converter for the files KiCad's tool turns
// into GLB, and a memory of what each file gave, valid while its size and time stay.
class ModelStore {
 public:
  explicit ModelStore(ConverterSettings settings);
  // A store whose converter finds kicad-cli itself; without a cache folder from the
  // application it converts nothing.
  static std::shared_ptr<ModelStore> automatic();

  // The meshes of a resolved model file, or none. "Not yet converted" is not remembered.
  std::optional<FileModel> model_for_file(const std::filesystem::path& path);
  std::uint64_t completed_conversions() const { return converter_.completed(); }
  std::size_t pending_conversions() const { return converter_.pending(); }
  KicadConverter& converter() { return converter_; }

 private:
  struct Entry {
    ModelStamp stamp;
    std::optional<FileModel> model;
  };
  KicadConverter converter_;
  std::mutex lock_;
  std::unordered_map<std::string, Entry> memory_;
};

// A footprint's model file as loaded for one part: where it was found, the reference that
// named it (its offset, rotation and scale) and what the file gave.
struct LoadedModel {
  std::string path;
  kv_library::Model3d model;
  FileModel file;
  bool operator==(const LoadedModel&) const = default;
};

// The model's surfaces in the part's own frame, grouped by material: turned by the
// reference's rotation (negated, quarter turns exact), scaled, moved by its offset; nearly
// invisible surfaces left out; pin and metal surfaces brightened. Empty means no model.
std::vector<BoardLayerMesh> place_model_shapes(const LoadedModel& loaded, MaterialFamily group,
                                               LeadWord metal);

}  // namespace kv_3d
