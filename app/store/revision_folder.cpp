#include "store/revision_folder.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/os_error.hpp"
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
  return {};
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

std::expected<void, std::string> write_files_in_parallel(const std::filesystem::path& folder,
                                                         std::vector<RevisionFile> files) {
  using Result = std::expected<void, std::string>;
  ThreadScope<Result> scope;
  scope.reserve(files.size());
  for (RevisionFile& file : files) {
    scope.spawn([&folder, &file] {
      return write_file_atomic(folder / file.name, file.bytes, Links::refuse);
    });
  }
  auto& outcomes = scope.join();
  std::optional<std::string> first;
  for (auto& outcome : outcomes) {
    if (first) {
      // A writer whose result was not taken stopped unexpectedly: the whole write fails
      // that way.
      if (!outcome) std::rethrow_exception(outcome.error());
      continue;
    }
    if (!outcome) {
      first = std::string(COULD_NOT_SAVE_REVISION);
    } else if (!*outcome) {
      first = std::move(outcome->error());
    }
  }
  if (first) return std::unexpected(std::move(*first));
  return {};
}

std::expected<void, std::string> write_revision_folder(const std::filesystem::path& root,
                                                       std::string_view project_id,
                                                       std::string_view revision_id,
                                                       std::vector<RevisionFile> files) {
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
    } else if (errno != EEXIST) {
      return std::unexpected(os_error_text(errno));
    }
  }
  if (!made) return std::unexpected(std::string("too many temporary files exist"));
  auto remove_temp = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(temp, ignored);
  };
  std::expected<void, std::string> written;
  try {
    written = write_files_in_parallel(temp, std::move(files));
  } catch (...) {
    remove_temp();
    throw;
  }
  if (!written) {
    remove_temp();
    return written;
  }
  // Each file's atomic write has already flushed the temporary folder's entries.
  // A failed move leaves the complete temporary folder behind; nothing lists it.
  if (auto moved = rename_no_replace(temp, *target); !moved) return moved;
  // The new name is on disk before any record names it.
  sync_folder(parent);
  return {};
}

}  // namespace korvane
