#pragma once

// The library a project's designs see: the shared library with the items the project
// pins (its current revision's snapshot) put in their place. The merge copies the
// library's catalogue, so it is memoised per project on the identity of the shared
// library (a weak reference: a reload makes the memo stale without keeping the old
// library alive) and on the pinned items' ids and hashes.
//
//   auto project = desktop.project_library(id);
//   auto [library, snapshot] = library_for_build(desktop.library(), design,
//                                                project->overlay.get(), project->merge, false);
//   auto pinned = snapshot_for_items(desktop.library(), snapshot, circuit_uses);

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kv-json/value.hpp"
#include "kv-library/snapshot.hpp"
#include "kv-library/snapshot_changes.hpp"
#include "kv-model/design.hpp"
#include "library/library.hpp"
#include "store/project_store.hpp"

namespace korvane {

// The project's pinned items: the store's snapshot holder is the overlay. It is set
// when the store opens or commits the project's current revision.
using PartsOverlay = SnapshotHolder;

// What a design needs from the library: part ids with package names ("" for a part that
// names none) and block ids.
using UsedItems = kv_library::Needs;

using LibraryUpdates = std::shared_ptr<const std::vector<kv_library::LibraryChange>>;

struct LibraryForBuild {
  SharedLibrary library;
  SharedSnapshot snapshot;  // none: nothing pinned
};

// Two one-entry memos: the merged library and the library updates of the last
// (shared library, snapshot) pair; a change to the shared library since (a KiCad part
// added for a design) makes them stale.
class LibraryMerge {
 public:
  // The shared library with the snapshot's items in place (memoised); the shared
  // library itself when the library refuses the snapshot, the memo then unchanged.
  SharedLibrary merged(const SharedLibrary& base, const SharedSnapshot& snapshot);
  // The memo's merged library and snapshot when it was made from this shared library.
  std::optional<LibraryForBuild> merged_for(const SharedLibrary& base) const;
  // The differences between the snapshot and the shared library (memoised).
  LibraryUpdates updates(const SharedLibrary& base, const SharedSnapshot& snapshot);
  // The memo's updates when they were made from this shared library.
  std::optional<LibraryUpdates> updates_for(const SharedLibrary& base) const;

 private:
  mutable std::mutex merged_mutex_;
  std::weak_ptr<const LibraryState> merged_base_;
  std::uint64_t merged_generation_ = 0;
  SharedSnapshot merged_snapshot_;
  SharedLibrary merged_;
  mutable std::mutex updates_mutex_;
  std::weak_ptr<const LibraryState> updates_base_;
  std::uint64_t updates_generation_ = 0;
  SharedSnapshot updates_snapshot_;
  LibraryUpdates updates_;
};

// One project's library record, kept per project id by Desktop::project_library: the
// project's assets folder (none when it cannot be named), its pinned items and the
// memos of the library merged with them.
struct ProjectLibrary {
  std::optional<std::filesystem::path> assets;
  std::shared_ptr<PartsOverlay> overlay = std::make_shared<PartsOverlay>();
  LibraryMerge merge;
};
using SharedProjectLibrary = std::shared_ptr<ProjectLibrary>;

// Whether two handles pin the same items (ids and hashes); two absent ones do.
bool same_items(const SharedSnapshot& a, const SharedSnapshot& b);

// The library a design of the project sees: merged with the pinned items when the
// overlay holds some, else the shared library itself.
SharedLibrary library_with_overlay(ProjectLibrary& project, const SharedLibrary& base);

// The library a design build expands the design with, and the snapshot it used (its
// overlay's, refreshed with what the design newly uses). A fast build reuses the memo
// when it was made from this shared library, without looking at the design.
LibraryForBuild library_for_build(const SharedLibrary& base, const kv_model::Design& design,
                                  const PartsOverlay* overlay, LibraryMerge& merge, bool fast);

// The snapshot to store with a build's revision: the previous one refreshed with and
// trimmed to the used items (the previous handle itself when nothing changed), or a new
// one made from the library; none when none can be made.
SharedSnapshot snapshot_for_items(const SharedLibrary& base, const SharedSnapshot& previous,
                                  const UsedItems& used);

// The library updates a build's report offers: empty without pinned items; a fast build
// only reads the memo.
LibraryUpdates library_updates_for(const SharedLibrary& base, const PartsOverlay* overlay,
                                   LibraryMerge& merge, const SharedSnapshot& build_snapshot,
                                   bool fast);

// The project's library changes against the shared library, as the library-updates
// command and the opened view's library findings list them.
LibraryUpdates library_changes(ProjectLibrary& project, const SharedLibrary& base);

// The change record that takes the library's newer versions of the items:
// {"library": {"update": [ids]}}.
kv_json::Value library_update_change(std::span<const std::string> ids);

}  // namespace korvane
