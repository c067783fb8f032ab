#include "store/revision_folder.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"
#include "platform/uuid.hpp"
#include "store/files.hpp"

namespace korvane {

std::expected<void, std::string> rename_no_replace(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
  // A plain rename replaces an empty folder at the target; a revision or a deleted
  // project must never take the place of one that exists.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return std::unexpected(os_error_text(errno));
  }
  note_disk_step(DiskStep::renamed, from, to);
  return {};
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (sync_fd(fd) == 0) note_disk_step(DiskStep::flushed, folder);
  ::close(fd);
}

std::expected<void, std::string> write_files_in_parallel(
    const std::filesystem::path& path, std::vector<RevisionFile> files,
    const std::function<std::expected<void, std::string>()>& beside) {
  using Result = std::expected<void, std::string>;
  UniqueFd opened_folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!opened_folder) return std::unexpected(os_error_text(errno));
  const int folder = opened_folder.get();
  // Every entry is made first, so that flushing the folder (on this thread, while the
  // writers flush the data) covers them all.
  std::vector<std::optional<std::string>> refused(files.size());
  std::vector<UniqueFd> opened(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto file = create_new_file(folder, files[i].name);
    if (file) {
      opened[i] = std::move(*file);
      note_disk_step(DiskStep::made, path / files[i].name);
    } else {
      refused[i] = std::move(file.error());
    }
  }
  ThreadScope<Result> scope;
  scope.reserve(files.size());
  std::vector<std::size_t> started;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (refused[i]) continue;
    started.push_back(i);
    scope.spawn([&path, &file = files[i], fd = std::make_shared<UniqueFd>(std::move(opened[i]))] {
      auto written = write_synced(std::move(*fd), file.bytes);
      if (written) note_disk_step(DiskStep::flushed, path / file.name);
      return written;
    });
  }
  Result side;
  if (sync_fd(folder) == 0) {
    note_disk_step(DiskStep::flushed, path);
  } else {
    side = std::unexpected(os_error_text(errno));
  }
  if (side && beside) side = beside();
  auto& outcomes = scope.join();
  std::vector<std::optional<std::string>> failures = std::move(refused);
  for (std::size_t k = 0; k < started.size(); ++k) {
    auto& outcome = outcomes[k];
    if (!outcome) {
      failures[started[k]] = std::string(COULD_NOT_SAVE_REVISION);
    } else if (!*outcome) {
      failures[started[k]] = std::move(outcome->error());
    }
  }
  for (std::size_t i = 0; i < failures.size(); ++i) {
    if (!failures[i]) continue;
    // A writer whose result was not taken stopped unexpectedly: the whole write fails
    // that way.
    for (std::size_t k = 0; k < started.size(); ++k) {
      if (started[k] > i && !outcomes[k]) std::rethrow_exception(outcomes[k].error());
    }
    return std::unexpected(std::move(*failures[i]));
  }
  if (!side) return side;
  return {};
}

std::expected<void, std::string> write_revision_folder(
    const std::filesystem::path& root, std::string_view project_id, std::string_view revision_id,
    std::vector<RevisionFile> files, const std::function<std::expected<void, std::string>()>& beside) {
  auto target = revision_dir(root, project_id, revision_id);
  if (!target) return std::unexpected(std::move(target.error()));
  const std::filesystem::path parent = target->parent_path();
  if (parent.empty()) return std::unexpected(std::string(INVALID_SAVE_LOCATION));
  std::filesystem::path temp;
  bool made = false;
  for (int attempt = 0; attempt < 65536 && !made; ++attempt) {
    temp = parent / (".building-" + random_alnum(6));
    if (::mkdir(temp.c_str(), 0777) == 0) {
      made = true;
      note_disk_step(DiskStep::made, temp);
    } else if (errno != EEXIST) {
      return std::unexpected(os_error_text(errno));
    }
  }
  if (!made) return std::unexpected(std::string("too many temporary files exist"));
  auto remove_temp = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(temp, ignored);
  };
  // Nothing reads a ".building-" folder, so its files are written under their own names
  // and only flushed: the folder's rename below is what makes them appear, all at once.
  // Every file's data, the folder's entries and whatever the caller prepares beside reach
  // the disk in one round (flushes running at the same time share the file system's
  // journal commits), before the folder takes its name.
  std::expected<void, std::string> written;
  try {
    written = write_files_in_parallel(temp, std::move(files), beside);
  } catch (...) {
    remove_temp();
    throw;
  }
  if (!written) {
    remove_temp();
    return written;
  }
  // A failed move leaves the complete temporary folder behind; nothing lists it.
  if (auto moved = rename_no_replace(temp, *target); !moved) return moved;
  // The new name is on disk before any record names it.
  sync_folder(parent);
  return {};
}

}  // namespace korvane
