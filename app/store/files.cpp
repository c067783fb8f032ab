#include "store/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "kv-model/text.hpp"
#include "platform/os_error.hpp"
#include "platform/uuid.hpp"

namespace korvane {
namespace {

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closing reports the last deferred write error on some file systems, so the writer
  // checks it instead of dropping it in the destructor.
  int close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
};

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

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::string_view bytes) {
  // A bare root (or nothing at all) names no file inside a folder.
  if (path.empty() || path.relative_path().empty()) {
    return std::unexpected(std::string(kInvalidSaveLocation));
  }
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) parent = ".";

  Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(os_error());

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
  Fd temp(temp_fd);

  auto fail = [&](std::string text) -> std::expected<void, std::string> {
    ::unlinkat(dir.get(), temp_name.c_str(), 0);
    return std::unexpected(std::move(text));
  };
  if (!write_all(temp.get(), bytes)) return fail(os_error());
  if (fsync_retrying(temp.get()) != 0) return fail(os_error());
  if (temp.close_checked() != 0 && errno != EINTR) return fail(os_error());

  const std::string target_name = path.filename().string();
  // A path ending in a separator has no file name; renaming onto the folder path itself
  // then fails with the system's own reason, as any other bad target does.
  const int rc = target_name.empty()
                     ? ::renameat(dir.get(), temp_name.c_str(), AT_FDCWD, path.c_str())
                     : ::renameat(dir.get(), temp_name.c_str(), dir.get(), target_name.c_str());
  if (rc != 0) return fail("failed to persist temporary file: " + os_error());

  // The rename is only durable once the folder's entry is on disk. Some file systems
  // cannot sync a folder; the new content is in place either way, so this step is
  // best effort and never turns a completed replacement into a reported failure.
  fsync_retrying(dir.get());
  return {};
}

std::expected<std::string, std::string> read_file_capped(const std::filesystem::path& path,
                                                         std::uint64_t cap) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(os_error());

  // Read at most cap + 1 bytes: one byte past the cap is enough to know it is too large.
  const std::uint64_t limit = cap == UINT64_MAX ? cap : cap + 1;
  std::string content;
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    const auto size = static_cast<std::uint64_t>(info.st_size);
    content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size + 1, limit)));
  }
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
  if (total > cap) return std::unexpected(std::string(kFileTooLarge));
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
  if (characters < 1 || characters > 90) return std::unexpected(std::string(kInvalidName));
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
  if (!ok) return std::unexpected(std::string(kInvalidId));
  return std::string(text);
}

std::expected<std::filesystem::path, std::string> project_dir(const std::filesystem::path& root,
                                                              std::string_view project_id) {
  auto id = check_id(project_id);
  if (!id) return std::unexpected(std::move(id.error()));
  return root / *id;
}

std::expected<std::filesystem::path, std::string> project_assets_dir(
    const std::filesystem::path& root, std::string_view project_id) {
  auto dir = project_dir(root, project_id);
  if (!dir) return dir;
  return *dir / "assets";
}

std::expected<std::filesystem::path, std::string> revision_dir(const std::filesystem::path& root,
                                                               std::string_view project_id,
                                                               std::string_view revision_id) {
  auto dir = project_dir(root, project_id);
  if (!dir) return dir;
  auto revision = check_id(revision_id);
  if (!revision) return std::unexpected(std::move(revision.error()));
  return *dir / "revisions" / *revision;
}

}  // namespace korvane
