#pragma once

// The application's main state object. Built once by the setup hook and registered with
// the shell; every command reaches it by type. Each mutable field has its own lock, a
// lock that records a holder that failed: a method that finds its lock so marked stops
// with an unexpected failure (it throws), which the command boundary reports.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "brannox-ai/engine/model_cache.hpp"
#include "desktop/catalog_operations.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "library/merge.hpp"
#include "platform/process.hpp"
#include "platform/sync.hpp"
#include "settings/key_store.hpp"
#include "settings/settings.hpp"
#include "shell/app.hpp"
#include "store/project_store.hpp"

namespace brannox_ai::engine {
class Engine;
}

namespace kv_catalog {
class Catalog;
}

namespace korvane {

class BuildContext;
class Editor;
struct TurnDraft;

// The editor of a new Desktop (its previews; never persisted).
std::shared_ptr<Editor> make_editor();

class Desktop {
 public:
  static constexpr std::string_view TYPE_NAME = "korvane::Desktop";

  Desktop(AppHandle app, std::filesystem::path data_dir, Settings settings, UniqueFd instance_lock,
          std::unique_ptr<ProjectStore> project_store = nullptr)
      : app(std::move(app)),
        data_dir(std::move(data_dir)),
        settings(std::move(settings)),
        store(project_store ? std::move(project_store)
                            : std::make_unique<ProjectStore>(this->data_dir / "projects")),
        instance_lock(std::move(instance_lock)) {}

  // "library" in the data folder with "parts", "blocks" and "interfaces" inside, made
  // when missing; the first failure's system text.
  std::expected<std::filesystem::path, std::string> library_dir() const;

  // The shared library, loaded by the first caller under its lock (later first callers
  // wait and share it).
  SharedLibrary library();
  // Loads the library again outside every lock, puts it in place under the library lock
  // (holders of the old state keep it until they let go), forgets the KiCad installation
  // so the next status looks again, and tells the front end "library-changed".
  SharedLibrary reload_library();
  // The project's library record, made once per project id and kept until the project
  // is deleted. Never fails: a project whose folder cannot be named gets no assets folder.
  SharedProjectLibrary project_library(std::string_view id);
  // The library a design of the project sees: the shared library merged with the
  // project's pinned items (memoised in its record), or the shared library itself.
  SharedLibrary design_library(std::string_view id);

  AppHandle app;
  const std::filesystem::path data_dir;
  PoisonMutex<Settings> settings;
  // The store lock: every project-store operation runs with it held.
  PoisonMutex<std::unique_ptr<ProjectStore>> store;
  CatalogOperations catalog_operations;
  // The parts catalogue over "cache/catalog", shared with its commands' operations and
  // the library search's background search; the setup hook makes it.
  std::shared_ptr<kv_catalog::Catalog> catalog;
  // The library lock over the shared library (absent until first needed).
  PoisonMutex<SharedLibrary> shared_library;
  // The token of the library search's background catalogue lookup; every search puts a
  // new one in place and cancels the one before.
  PoisonMutex<CancellationToken> library_lookup;
  std::shared_ptr<KicadLibraries> kicad = std::make_shared<KicadLibraries>();
  // The project-libraries lock; never held together with the store lock.
  PoisonMutex<std::map<std::string, SharedProjectLibrary, std::less<>>> project_libraries;
  // The build context of each project (drawings and the last fill and check), made once
  // per project id; never held together with the store lock.
  PoisonMutex<std::map<std::string, std::shared_ptr<BuildContext>, std::less<>>> build_contexts;
  // The previews of every project's edits, under the editor's own lock; never held
  // when the store lock is taken.
  const std::shared_ptr<Editor> editor = make_editor();
  // The drafts lock over each project's latest chat draft (copilot/drafts.hpp); held only
  // to swap an entry, never together with another lock.
  PoisonMutex<std::map<std::string, std::shared_ptr<const TurnDraft>, std::less<>>> drafts;
  // The secret store of own-key connections' keys.
  std::shared_ptr<KeyStore> credentials = std::make_shared<UnavailableKeyStore>();
  // The assistant engine with its one agent runtime; the setup hook makes it.
  std::shared_ptr<brannox_ai::engine::Engine> engine;
  // The model picker's last list; taken before the engine's status cache and runtime.
  brannox_ai::engine::ModelCache model_cache;
  // "instance.lock", locked for as long as the process runs.
  const UniqueFd instance_lock;
};

// The data folder named by KORVANE_DATA_DIR: none when unset or empty, the path when it
// is absolute, else the message "KORVANE_DATA_DIR must be an absolute path.".
std::expected<std::optional<std::filesystem::path>, std::string> data_dir_override();
// The same rule over a given value (nullptr: unset).
std::expected<std::optional<std::filesystem::path>, std::string> data_dir_override(
    const char* value);

inline constexpr std::string_view RELATIVE_DATA_DIR = "KORVANE_DATA_DIR must be an absolute path.";

}  // namespace korvane
