#include "library/library.hpp"

#include <algorithm>

#include "kv-json/utf8.hpp"
#include "kv-library/snapshot.hpp"
#include "kv-library/user_parts.hpp"
#include "kv-model/text.hpp"
#include "library/sources.hpp"
#include "store/files.hpp"

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view KICAD_PREFIX = "kicad:";

LibraryCounts counts_of(const kv_library::Library& library) {
  return {library.parts.size(), library.blocks.size(), library.interfaces.size()};
}

// The JSON files of one subfolder in byte order of their names. A file named ".json"
// has no extension and is left out.
std::vector<fs::path> sorted_json_files(const fs::path& folder) {
  std::vector<fs::path> paths = kv_library::json_file_paths(folder);
  std::erase_if(paths, [](const fs::path& p) { return p.filename().string() == ".json"; });
  std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  return paths;
}

// The file name as text, each broken sequence replaced by U+FFFD.
std::string name_text(const fs::path& file) {
  return kv_model::lossy_utf8(file.filename().string());
}

}  // namespace

std::pair<kv_library::Library, LibraryCounts> assemble_library(
    const std::vector<LibraryFile>& files, const std::map<std::string, std::string>& kicad_texts) {
  kv_library::Library library = kv_library::builtin_library();
  const LibraryCounts curated = counts_of(library);
  std::vector<kv_library::LibraryEntry> entries;
  entries.reserve(files.size());
  for (const LibraryFile& file : files) entries.push_back({file.name, file.text});
  kv_library::load_library_entries(library, entries, kv_library::ItemOrigin::user);
  if (!kicad_texts.empty()) {
    const std::vector<EntrySource> sources = user_part_sources(kicad_texts);
    kv_library::load_library_entries(library, loader_entries(sources), kv_library::ItemOrigin::user);
  }
  return {std::move(library), curated};
}

SharedLibrary load_library_state(const fs::path& root, std::shared_ptr<KicadLibraries> kicad) {
  std::vector<LibraryFile> files;
  std::vector<LibraryIssue> problems;
  for (const char* sub : {"interfaces", "parts", "blocks"}) {
    for (const fs::path& path : sorted_json_files(root / sub)) {
      std::string name = std::string(sub) + "/" + name_text(path);
      auto text = read_file_capped(path, LIBRARY_FILE_LIMIT);
      if (!text) {
        problems.push_back({std::move(name), text.error() == FILE_TOO_LARGE
                                                 ? std::string(LIBRARY_FILE_TOO_LARGE)
                                                 : "couldn't read it: " + text.error()});
      } else if (!kv_json::is_utf8(*text)) {
        problems.push_back({std::move(name), std::string(LIBRARY_FILE_NOT_UTF8)});
      } else {
        files.push_back({std::move(name), std::move(*text)});
      }
    }
  }
  auto [library, curated] = assemble_library(files, {});
  std::unordered_set<std::string> user_kicad;
  for (const auto& [id, part] : library.parts) {
    if (part->origin == kv_library::ItemOrigin::user && id.starts_with(KICAD_PREFIX)) {
      user_kicad.insert(id);
    }
  }
  auto state = std::make_shared<LibraryState>(std::move(library));
  state->root = root;
  state->files = std::move(files);
  state->read_problems = std::move(problems);
  state->user_kicad_ids = std::move(user_kicad);
  state->kicad = std::move(kicad);
  state->curated_counts = curated;
  return state;
}

std::expected<SharedLibrary, std::string> LibraryState::with_snapshot(SharedSnapshot pinned) const {
  const kv_library::Snapshot* items = pinned ? pinned->items() : nullptr;
  std::optional<kv_library::Library> merged;
  {
    LibraryReadGuard library = read_library();
    if (items == nullptr) {
      merged.emplace(library->clone());
    } else {
      auto view = library->with_snapshot(*items);
      if (!view) return std::unexpected(std::move(view.error()));
      merged.emplace(std::move(*view));
    }
  }
  auto state = std::make_shared<LibraryState>(std::move(*merged));
  {
    auto lock = lock_kicad_cache();
    state->kicad_cache_ = kicad_cache_;
  }
  state->root = root;
  state->files = files;
  state->read_problems = read_problems;
  state->user_kicad_ids = user_kicad_ids;
  state->kicad = kicad;
  state->curated_counts = curated_counts;
  state->snapshot = std::move(pinned);
  return state;
}

std::uint64_t LibraryState::generation() const {
  return generation_.load(std::memory_order_acquire);
}

void LibraryState::note_library_change() const {
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

LibraryStatus LibraryState::status() const {
  LibraryStatus out;
  out.curated = curated_counts;
  out.folder = root.string();
  out.issues = read_problems;
  LibraryReadGuard library = read_library();
  for (const auto& [id, part] : library->parts) {
    if (part->origin != kv_library::ItemOrigin::user) continue;
    // KiCad parts added for designs carry the user flag but are not the user's.
    if (id.starts_with(KICAD_PREFIX) && !user_kicad_ids.contains(id)) continue;
    ++out.user.parts;
  }
  for (const auto& [id, block] : library->blocks) {
    if (block.origin == kv_library::ItemOrigin::user) ++out.user.blocks;
  }
  const std::uint64_t interfaces = library->interfaces.size();
  out.user.interfaces =
      interfaces > curated_counts.interfaces ? interfaces - curated_counts.interfaces : 0;
  for (const kv_library::LoadProblem& problem : library->problems) {
    // Problems of KiCad parts added for designs are reported to those designs.
    if (problem.path.starts_with("parts/kicad:")) continue;
    out.issues.push_back({problem.path, problem.message});
  }
  return out;
}

}  // namespace korvane
