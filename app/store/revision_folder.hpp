#pragma once

// Writing a revision's folder: every file goes into a ".building-" sibling folder, one
// thread per file, and the folder takes the revision's name only once every file and the
// folder's entries are on the disk, so no reader (nor a restart after a power cut) ever
// sees half a revision.

#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvane {

struct RevisionFile {
  std::string name;  // a plain file name
  std::string bytes;
};

// Threads started inside one scope, which ends only when all have finished. Each result
// is kept as a value or as the failure that stopped its thread.
template <class R>
class ThreadScope {
 public:
  using Outcome = std::expected<R, std::exception_ptr>;
  ThreadScope() = default;
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;
  ~ThreadScope() { join(); }

  // Starts `work` on a thread of its own; the system refusing a thread is a failure of
  // the caller (it throws), after the threads already started have finished.
  void spawn(std::function<R()> work) {
    outcomes_.emplace_back();
    Outcome* slot = &outcomes_.back();
    try {
      threads_.emplace_back([slot, work = std::move(work)] {
        try {
          *slot = work();
        } catch (...) {
          *slot = std::unexpected(std::current_exception());
        }
      });
    } catch (...) {
      join();
      throw;
    }
  }
  // Waits for every thread; the outcomes in the order started.
  std::vector<Outcome>& join() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    return outcomes_;
  }
  void reserve(std::size_t n) {
    outcomes_.reserve(n);
    threads_.reserve(n);
  }

 private:
  std::vector<Outcome> outcomes_;  // reserved up front: threads hold pointers into it
  std::vector<std::thread> threads_;
};

// Writes each file as a new file into `folder` (which no reader looks into) on a thread
// of its own, flushes the folder's entries and then runs `beside` on the
// calling thread while the writers flush their data; waits for all and answers the first
// failure in list order ("Could not save the revision." for a writer that stopped
// unexpectedly), then the failure of `beside`.
std::expected<void, std::string> write_files_in_parallel(
    const std::filesystem::path& folder, std::vector<RevisionFile> files,
    const std::function<std::expected<void, std::string>()>& beside = {});

// The revision's folder with exactly these files, or an error text; on failure no folder
// of that name exists. An existing folder of that name is never replaced. `beside` is
// work that must reach the disk before the folder is named (the record that will name
// it, prepared but not yet in place); it runs while the files are flushed, and its
// failure fails the whole write.
std::expected<void, std::string> write_revision_folder(
    const std::filesystem::path& root, std::string_view project_id, std::string_view revision_id,
    std::vector<RevisionFile> files,
    const std::function<std::expected<void, std::string>()>& beside = {});

// Renames a folder without ever replacing what is at the target; the system's text.
std::expected<void, std::string> rename_no_replace(const std::filesystem::path& from,
                                                   const std::filesystem::path& to);
// Flushes a folder's entries to the disk; best effort.
void sync_folder(const std::filesystem::path& folder);

inline constexpr std::string_view COULD_NOT_SAVE_REVISION = "Could not save the revision.";

}  // namespace korvane
