#include "store/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <initializer_list>
#include <new>
#include <optional>
#include <stdexcept>

#include "kv-model/text.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"
#include "platform/uuid.hpp"

namespace korvane {
namespace {

std::string os_error() {
  return os_error_text(errno);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t chunk = std::min<std::size_t>(bytes.size(), std::size_t{1} << 30);
    const ssize_t written = ::write(fd, bytes.data(), chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

int fsync_retrying(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// The machine's physical memory: a file at least this large cannot be held whole.
std::uint64_t memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

// A folder opened without following a link at its own name: ELOOP there means the name
// is a symbolic link.
int open_folder(const std::filesystem::path& folder, Links links) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
  return ::open(folder.c_str(), flags);
}

std::string open_error(Links links, int error_number) {
  if (links == Links::refuse && error_number == ELOOP) return std::string(LINK_NOT_FOLLOWED);
  return os_error_text(error_number);
}

// `root` joined with `parts`, unless one of the parts that exists is a symbolic link.
std::expected<std::filesystem::path, std::string> unlinked_below(
    const std::filesystem::path& root, std::initializer_list<std::string_view> parts) {
  std::filesystem::path path = root;
  bool present = true;
  for (std::string_view part : parts) {
    path /= part;
    struct stat info {};
    // Below an absent (or unreadable) folder nothing exists to be followed.
    if (present && ::lstat(path.c_str(), &info) != 0) present = false;
    if (present && S_ISLNK(info.st_mode)) return std::unexpected(std::string(LINK_NOT_FOLLOWED));
  }
  return path;
}

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::atomic<DiskObserver> disk_observer{nullptr};

}  // namespace

void set_disk_observer(DiskObserver observer) {
  disk_observer.store(observer);
}

void note_disk_step(DiskStep step, const std::filesystem::path& path,
                    const std::filesystem::path& to) {
  if (DiskObserver observer = disk_observer.load(); observer != nullptr)
    observer(DiskEvent{step, path, to});
}

PendingReplace::PendingReplace(PendingReplace&& other) noexcept
    : dir_(std::move(other.dir_)),
      temp_name_(std::move(other.temp_name_)),
      target_name_(std::move(other.target_name_)),
      path_(std::move(other.path_)) {
  other.dir_.reset();
}

PendingReplace& PendingReplace::operator=(PendingReplace&& other) noexcept {
  if (this != &other) {
    drop();
    dir_ = std::move(other.dir_);
    temp_name_ = std::move(other.temp_name_);
    target_name_ = std::move(other.target_name_);
    path_ = std::move(other.path_);
  }
  return *this;
}

void PendingReplace::drop() {
  if (dir_) ::unlinkat(dir_.get(), temp_name_.c_str(), 0);
  dir_.reset();
}

std::expected<void, std::string> PendingReplace::publish() {
  if (!dir_) return std::unexpected(std::string(INVALID_SAVE_LOCATION));
  // A path ending in a separator has no file name; renaming onto the folder path itself
  // then fails with the system's own reason, as any other bad target does.
  const int rc = target_name_.empty()
                     ? ::renameat(dir_.get(), temp_name_.c_str(), AT_FDCWD, path_.c_str())
                     : ::renameat(dir_.get(), temp_name_.c_str(), dir_.get(), target_name_.c_str());
  if (rc != 0) {
    const std::string text = "failed to persist temporary file: " + os_error();
    drop();
    return std::unexpected(text);
  }
  const std::filesystem::path folder = path_.parent_path().empty() ? "." : path_.parent_path();
  note_disk_step(DiskStep::renamed, folder / temp_name_, path_);
  // The rename is only durable once the folder's entry is on disk. Some file systems
  // cannot sync a folder; the new content is in place either way, so this step is
  // best effort and never turns a completed replacement into a reported failure.
  if (fsync_retrying(dir_.get()) == 0) note_disk_step(DiskStep::flushed, folder);
  dir_.reset();
  return {};
}

std::expected<PendingReplace, std::string> prepare_replace(const std::filesystem::path& path,
                                                           std::string_view bytes, Links links) {
  // A bare root (or nothing at all) names no file inside a folder.
  if (path.empty() || path.relative_path().empty()) {
    return std::unexpected(std::string(INVALID_SAVE_LOCATION));
  }
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) parent = ".";

  UniqueFd dir(open_folder(parent, links));
  if (dir.get() < 0) return std::unexpected(open_error(links, errno));

  // The replacement keeps the permission bits of the file it replaces (a private 0600
  // file stays private); a new file gets the default mode under the process umask.
  const std::string target_name = path.filename().string();
  std::optional<mode_t> kept_mode;
  {
    struct stat existing {};
    const int no_follow = links == Links::refuse ? AT_SYMLINK_NOFOLLOW : 0;
    const int rc = target_name.empty()
                       ? ::stat(path.c_str(), &existing)
                       : ::fstatat(dir.get(), target_name.c_str(), &existing, no_follow);
    // The rename would replace the link itself, never its target; refusing it keeps the
    // answer the same as reading it.
    if (rc == 0 && no_follow != 0 && S_ISLNK(existing.st_mode)) {
      return std::unexpected(std::string(LINK_NOT_FOLLOWED));
    }
    if (rc == 0 && S_ISREG(existing.st_mode)) kept_mode = existing.st_mode & 07777;
  }

  // The temporary file lives beside the target so that the final rename stays on one
  // file system; O_EXCL guarantees we never open a file someone else owns.
  std::string temp_name;
  int temp_fd = -1;
  for (int attempt = 0; attempt < 64; ++attempt) {
    temp_name = ".tmp" + random_alnum(6);
    temp_fd = ::openat(dir.get(), temp_name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (temp_fd >= 0 || errno != EEXIST) break;
  }
  if (temp_fd < 0) return std::unexpected(os_error());
  UniqueFd temp(temp_fd);
  note_disk_step(DiskStep::made, parent / temp_name);

  auto fail = [&](std::string text) -> std::expected<PendingReplace, std::string> {
    ::unlinkat(dir.get(), temp_name.c_str(), 0);
    return std::unexpected(std::move(text));
  };
  if (kept_mode && ::fchmod(temp.get(), *kept_mode) != 0) return fail(os_error());
  if (!write_all(temp.get(), bytes)) return fail(os_error());
  if (fsync_retrying(temp.get()) != 0) return fail(os_error());
  note_disk_step(DiskStep::flushed, parent / temp_name);
  if (temp.close_checked() != 0 && errno != EINTR) return fail(os_error());
  PendingReplace pending;
  pending.dir_ = std::move(dir);
  pending.temp_name_ = std::move(temp_name);
  pending.target_name_ = target_name;
  pending.path_ = path;
  return pending;
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::string_view bytes, Links links) {
  auto pending = prepare_replace(path, bytes, links);
  if (!pending) return std::unexpected(std::move(pending.error()));
  return pending->publish();
}

std::expected<UniqueFd, std::string> create_new_file(int folder, const std::string& name) {
  UniqueFd file(
      ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!file) return std::unexpected(os_error());
  return file;
}

std::expected<void, std::string> write_synced(UniqueFd file, std::string_view bytes) {
  if (!write_all(file.get(), bytes)) return std::unexpected(os_error());
  if (fsync_retrying(file.get()) != 0) return std::unexpected(os_error());
  if (file.close_checked() != 0 && errno != EINTR) return std::unexpected(os_error());
  return {};
}

int sync_fd(int fd) {
  return fsync_retrying(fd);
}

std::expected<std::string, std::string> read_file_capped(const std::filesystem::path& path,
                                                         std::uint64_t cap, Links links) {
  // Opening without blocking: a FIFO planted where a file should be would otherwise wait
  // for a writer forever (and with it every caller holding a lock across the read).
  constexpr int FLAGS = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  UniqueFd file;
  if (links == Links::follow || path.filename().empty()) {
    file = UniqueFd(::open(path.c_str(), FLAGS | (links == Links::refuse ? O_NOFOLLOW : 0)));
    if (!file) return std::unexpected(open_error(links, errno));
  } else {
    // The folder is opened first, so neither it nor the file is reached through a link.
    std::filesystem::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    UniqueFd dir(open_folder(parent, links));
    if (dir.get() < 0) return std::unexpected(open_error(links, errno));
    file = UniqueFd(::openat(dir.get(), path.filename().c_str(), FLAGS | O_NOFOLLOW));
    if (!file) return std::unexpected(open_error(links, errno));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(os_error());
  // A folder answers the system's own reason, as reading it would.
  if (S_ISDIR(info.st_mode)) return std::unexpected(os_error_text(EISDIR));
  // Devices, FIFOs and sockets can block or never end; only regular files are read.
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string(NOT_A_REGULAR_FILE));

  const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  if (size > cap) return std::unexpected(std::string(FILE_TOO_LARGE));
  // Read at most cap + 1 bytes: one byte past the cap is enough to know it is too large
  // (the file may grow while it is read).
  const std::uint64_t limit = cap == UINT64_MAX ? cap : cap + 1;
  std::string content;
  try {
    // A sparse file can claim far more than memory holds; reserving it is the first
    // allocation to fail, and that failure is an answer, not an exception.
    if (size >= memory_bytes() || size + 1 > content.max_size()) {
      return std::unexpected(std::string(FILE_TOO_LARGE_FOR_MEMORY));
    }
    content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size + 1, limit)));
    char buffer[65536];
    std::uint64_t total = 0;
    while (total < limit) {
      const std::uint64_t want = std::min<std::uint64_t>(sizeof buffer, limit - total);
      const ssize_t got = ::read(file.get(), buffer, static_cast<std::size_t>(want));
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(os_error());
      }
      if (got == 0) break;
      content.append(buffer, static_cast<std::size_t>(got));
      total += static_cast<std::uint64_t>(got);
    }
    if (total > cap) return std::unexpected(std::string(FILE_TOO_LARGE));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(FILE_TOO_LARGE_FOR_MEMORY));
  } catch (const std::length_error&) {
    return std::unexpected(std::string(FILE_TOO_LARGE_FOR_MEMORY));
  }
  return content;
}

std::expected<std::string, std::string> normalize_name(std::string_view text) {
  std::string out;
  std::size_t characters = 0;
  bool pending_space = false;
  std::size_t i = 0;
  while (i < text.size()) {  // each step consumes at least one byte
    const std::size_t start = i;
    const kv_model::Utf8Char c = kv_model::decode_utf8(text, i);
    // A byte that is not part of well-formed UTF-8 (decoded as a one-byte U+FFFD) is no
    // character: such a name could not be written into any JSON document.
    if (c.code == U'\uFFFD' && c.size == 1) return std::unexpected(std::string(NAME_NOT_UTF8));
    i += c.size;
    if (kv_model::is_white_space(c.code)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out += ' ';
      ++characters;
      pending_space = false;
    }
    out.append(text.substr(start, i - start));
    ++characters;
  }
  if (characters < 1 || characters > 90) return std::unexpected(std::string(INVALID_NAME));
  return out;
}

std::expected<std::string, std::string> check_id(std::string_view text) {
  // Canonical form is the only one accepted: upper case, braces, a URN prefix and the
  // 32-digit form all parse as UUIDs elsewhere but would name different folders.
  bool ok = text.size() == 36;
  for (std::size_t i = 0; ok && i < text.size(); ++i) {
    const bool dash_position = i == 8 || i == 13 || i == 18 || i == 23;
    ok = dash_position ? text[i] == '-' : is_lower_hex(text[i]);
  }
  if (!ok) return std::unexpected(std::string(INVALID_ID));
  return std::string(text);
}

std::expected<std::filesystem::path, std::string> project_dir(const std::filesystem::path& root,
                                                              std::string_view project_id) {
  auto id = check_id(project_id);
  if (!id) return std::unexpected(std::move(id.error()));
  return unlinked_below(root, {*id});
}

std::expected<std::filesystem::path, std::string> project_assets_dir(
    const std::filesystem::path& root, std::string_view project_id) {
  auto id = check_id(project_id);
  if (!id) return std::unexpected(std::move(id.error()));
  return unlinked_below(root, {*id, "assets"});
}

std::expected<std::filesystem::path, std::string> project_library_dir(
    const std::filesystem::path& root, std::string_view project_id) {
  auto id = check_id(project_id);
  if (!id) return std::unexpected(std::move(id.error()));
  return unlinked_below(root, {*id, "library"});
}

std::expected<std::filesystem::path, std::string> revision_dir(const std::filesystem::path& root,
                                                               std::string_view project_id,
                                                               std::string_view revision_id) {
  auto id = check_id(project_id);
  if (!id) return std::unexpected(std::move(id.error()));
  auto revision = check_id(revision_id);
  if (!revision) return std::unexpected(std::move(revision.error()));
  return unlinked_below(root, {*id, "revisions", *revision});
}

}  // namespace korvane
