#pragma once

// The shared library state: the built-in library with the user's own library folder laid
// over it, loaded once and then only read (KiCad parts that designs pull in are the one
// later addition, under the write lock). A design whose project pins library items gets
// a derived state with those items put in place of the library's.
//
//   auto state = load_library_state(data_dir / "library", kicad);
//   {
//     auto library = state->read_library();       // shared lock until the guard goes
//     auto part = library->find_part("ne555dr");
//   }
//   auto derived = state->with_snapshot(snapshot);  // or the snapshot check's sentence

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kv-library/library.hpp"
#include "store/build_view.hpp"

namespace korvane {

// The holder of KiCad's libraries (library/kicad.hpp); every state shares the one handed in.
class KicadLibraries;

// The KiCad parts added to a library for designs: per (KiCad id, requested package) the
// footprint added for it (none: the part's own package serves) or why the part cannot
// be used; the extra footprints each added part carries; the added parts' JSON texts.
struct KicadPartCache {
  using Choice = std::expected<std::optional<std::string>, std::string>;
  std::map<std::pair<std::string, std::optional<std::string>>, Choice> choices;
  std::map<std::string, std::vector<std::string>> footprints;
  std::map<std::string, std::string> texts;
};

// One user library file that was read: "parts/my-ldo.json" and its whole text.
struct LibraryFile {
  std::string name;
  std::string text;
  friend bool operator==(const LibraryFile&, const LibraryFile&) = default;
};

// A user file that could not be taken, or a loader problem, by file name.
struct LibraryIssue {
  std::string file;
  std::string message;
  friend bool operator==(const LibraryIssue&, const LibraryIssue&) = default;
};

struct LibraryCounts {
  std::uint64_t parts = 0;
  std::uint64_t blocks = 0;
  std::uint64_t interfaces = 0;
  friend bool operator==(const LibraryCounts&, const LibraryCounts&) = default;
};

// What "library_status" and "reload_library" answer, less the KiCad index and
// installation statuses, which come with the KiCad libraries.
struct LibraryStatus {
  LibraryCounts curated;
  LibraryCounts user;
  std::string folder;
  std::vector<LibraryIssue> issues;
};

// The library under a shared lock until the guard is dropped.
class LibraryReadGuard {
 public:
  LibraryReadGuard(std::shared_mutex& mutex, const kv_library::Library& library)
      : lock_(mutex), library_(&library) {}
  const kv_library::Library& operator*() const { return *library_; }
  const kv_library::Library* operator->() const { return library_; }

 private:
  std::shared_lock<std::shared_mutex> lock_;
  const kv_library::Library* library_;
};

// The library under the exclusive lock; only the KiCad additions take it.
class LibraryWriteGuard {
 public:
  LibraryWriteGuard(std::shared_mutex& mutex, kv_library::Library& library)
      : lock_(mutex), library_(&library) {}
  kv_library::Library& operator*() const { return *library_; }
  kv_library::Library* operator->() const { return library_; }

 private:
  std::unique_lock<std::shared_mutex> lock_;
  kv_library::Library* library_;
};

class LibraryState {
 public:
  explicit LibraryState(kv_library::Library library) : library_(std::move(library)) {}
  LibraryState(const LibraryState&) = delete;
  LibraryState& operator=(const LibraryState&) = delete;

  std::filesystem::path root;
  std::vector<LibraryFile> files;
  std::vector<LibraryIssue> read_problems;
  // The user's own parts whose id begins "kicad:", taken right after loading: KiCad parts
  // added later for designs carry the user flag too, and this tells them apart.
  std::unordered_set<std::string> user_kicad_ids;
  std::shared_ptr<KicadLibraries> kicad;
  LibraryCounts curated_counts;
  // Absent on the shared state; the pinned items of a state derived for a design.
  SharedSnapshot snapshot;

  LibraryReadGuard read_library() const { return {library_mutex_, library_}; }
  LibraryWriteGuard write_library() const { return {library_mutex_, library_}; }

  // A copy of this state whose library has the snapshot's items in place of its own, or
  // the library's sentence refusing the snapshot. The copy is independent afterwards.
  std::expected<std::shared_ptr<const LibraryState>, std::string> with_snapshot(
      SharedSnapshot pinned) const;
  LibraryStatus status() const;

  // The KiCad part cache; taken before the library's write lock where both are needed.
  std::unique_lock<std::mutex> lock_kicad_cache() const {
    return std::unique_lock(kicad_cache_mutex_);
  }
  KicadPartCache& kicad_cache() const { return kicad_cache_; }

  // Counts the changes made to the library after loading (the KiCad parts added for
  // designs), so that copies made from this state can tell they are stale.
  std::uint64_t generation() const;
  void note_library_change() const;

 private:
  mutable std::atomic<std::uint64_t> generation_{0};
  mutable std::shared_mutex library_mutex_;
  mutable kv_library::Library library_;
  mutable std::mutex kicad_cache_mutex_;
  mutable KicadPartCache kicad_cache_;
};

using SharedLibrary = std::shared_ptr<const LibraryState>;

// The built-in library, then the user's files (as the user's), then the KiCad parts'
// texts in id order (as the user's, each named "parts/{id}.json"); and the built-in
// library's own counts. Never fails: problems land among the library's problems.
std::pair<kv_library::Library, LibraryCounts> assemble_library(
    const std::vector<LibraryFile>& files, const std::map<std::string, std::string>& kicad_texts);

// Reads the user's folder ("interfaces", "parts", "blocks", each a folder of JSON files)
// and assembles the library. Never fails: a file that cannot be taken becomes one of the
// read problems, a missing folder gives nothing.
SharedLibrary load_library_state(const std::filesystem::path& root,
                                 std::shared_ptr<KicadLibraries> kicad);

// The most a user library file may hold.
inline constexpr std::uint64_t LIBRARY_FILE_LIMIT = 8'000'000;
inline constexpr std::string_view LIBRARY_FILE_TOO_LARGE =
    "it's larger than the 8 MB a library file may be";
inline constexpr std::string_view LIBRARY_FILE_NOT_UTF8 = "it isn't UTF-8 text";

}  // namespace korvane
