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

// A cache entry's file-name part: the first 48 characters, letters, digits, "-", "." and
// "_" kept, every other character "_".
std::string cache_safe_name(std::string_view text);

}  // namespace kv_3d
