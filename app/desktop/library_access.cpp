// Desktop's library access: the shared library, loaded once, and the per-project library
// records with the pinned items of each project's current revision.
#include <stdexcept>

#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "store/files.hpp"

namespace korvane {

namespace {

template <class Guard>
void refuse_poisoned(const Guard& guard, const char* what) {
  if (guard.was_poisoned()) throw std::runtime_error(std::string("the ") + what + " was poisoned");
}

}  // namespace

SharedLibrary Desktop::library() {
  auto held = shared_library.lock();
  refuse_poisoned(held, "library lock");
  // Loaded under the lock, so concurrent first callers wait and all get this one.
  if (!*held) *held = load_library_state(data_dir / "library", kicad);
  return *held;
}

SharedLibrary Desktop::reload_library() {
  kicad->forget_installation();
  // Built with no lock held: searches and builds go on with the old state meanwhile.
  SharedLibrary fresh = load_library_state(data_dir / "library", kicad);
  {
    auto held = shared_library.lock();
    refuse_poisoned(held, "library lock");
    *held = fresh;
  }
  // The per-project memos hold the old state by a weak reference and merge again.
  if (app) (void)app->emit("library-changed", "{}");
  return fresh;
}

SharedProjectLibrary Desktop::project_library(std::string_view id) {
  {
    auto map = project_libraries.lock();
    refuse_poisoned(map, "project-libraries lock");
    if (auto it = map->find(id); it != map->end()) return it->second;
  }
  std::optional<std::filesystem::path> assets;
  SharedSnapshotHolder holder;
  {
    StoreLock store(*this);
    if (auto dir = project_assets_dir(store->root(), id)) assets = std::move(*dir);
    holder = store->project_snapshot_holder(id);
  }
  auto map = project_libraries.lock();
  refuse_poisoned(map, "project-libraries lock");
  // Another caller may have made the record while neither lock was held.
  if (auto it = map->find(id); it != map->end()) return it->second;
  auto made = std::make_shared<ProjectLibrary>();
  made->assets = std::move(assets);
  made->overlay = std::move(holder);
  map->emplace(std::string(id), made);
  return made;
}

SharedLibrary Desktop::design_library(std::string_view id) {
  SharedProjectLibrary project = project_library(id);
  return library_with_overlay(*project, library());
}

}  // namespace korvane
