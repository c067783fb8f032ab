#include "updates/package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace korvane::updates {

namespace fs = std::filesystem;

namespace {

struct Entry {
  zip_uint64_t index = 0;
  std::string name;  // without a trailing "/"
  bool directory = false;
  bool link = false;
  bool executable = false;
  std::string target;  // a link's target
};

using ZipPtr = std::unique_ptr<zip_t, decltype(&zip_discard)>;
using FilePtr = std::unique_ptr<zip_file_t, decltype(&zip_fclose)>;

std::string unreadable(zip_t* archive) {
  return std::string("the package isn't a readable archive (") + zip_strerror(archive) + ")";
}

// A relative path of plain parts: no empty part, ".", "..", or backslash.
bool plain_relative(std::string_view path, bool allow_dot) {
  if (path.empty() || path.front() == '/') return false;
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part.empty() || part == ".." || (!allow_dot && part == ".") ||
        part.find('\\') != std::string_view::npos) {
      return false;
    }
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

std::string refused(std::string_view name, std::string_view why) {
  return "the package's entry `" + std::string(name) + "` " + std::string(why);
}

std::expected<std::string, std::string> read_entry(zip_t* archive, zip_uint64_t index,
                                                   zip_uint64_t size) {
  FilePtr file(zip_fopen_index(archive, index, 0), &zip_fclose);
  if (!file) return std::unexpected(unreadable(archive));
  std::string out(static_cast<std::size_t>(size), '\0');
  const zip_int64_t n = zip_fread(file.get(), out.data(), size);
  if (n < 0 || static_cast<zip_uint64_t>(n) != size) return std::unexpected(unreadable(archive));
  return out;
}

std::expected<std::vector<Entry>, std::string> checked_entries(zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::vector<Entry> entries;
  std::set<std::string, std::less<>> names;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
        (st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0) {
      return std::unexpected(unreadable(archive));
    }
    Entry e;
    e.index = static_cast<zip_uint64_t>(i);
    e.name = st.name;
    if (e.name.ends_with('/')) {
      e.directory = true;
      e.name.pop_back();
    }
    if (!plain_relative(e.name, false)) {
      return std::unexpected(refused(st.name, "would be written outside the update's folder"));
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, e.index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
      const mode_t mode = static_cast<mode_t>(attributes >> 16);
      e.link = S_ISLNK(mode);
      e.executable = (mode & 0111) != 0;
      if (S_ISDIR(mode)) e.directory = true;
    }
    if (e.link) {
      if (e.directory) return std::unexpected(refused(e.name, "is a link and a folder at once"));
      auto target = read_entry(archive, e.index, st.size);
      if (!target) return std::unexpected(std::move(target.error()));
      // A link that only goes down from its own folder cannot leave the update's folder,
      // whatever other links it passes through.
      if (target->find('\0') != std::string::npos || !plain_relative(*target, true)) {
        return std::unexpected(
            refused(e.name, "is a link that points outside the update's folder"));
      }
      e.target = std::move(*target);
    }
    if (!names.insert(e.name).second) return std::unexpected(refused(e.name, "appears twice"));
    entries.push_back(std::move(e));
  }
  // Nothing is written through a link: a link's target is not looked at when it is made.
  for (const Entry& e : entries) {
    for (std::size_t slash = e.name.find('/'); slash != std::string::npos;
         slash = e.name.find('/', slash + 1)) {
      const std::string_view parent = std::string_view(e.name).substr(0, slash);
      for (const Entry& l : entries) {
        if (l.link && l.name == parent) {
          return std::unexpected(refused(e.name, "lies behind a link"));
        }
      }
    }
  }
  return entries;
}

std::string random_suffix() {
  static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string out;
  for (int i = 0; i < 8; ++i) out.push_back(LETTERS[device() % (sizeof LETTERS - 1)]);
  return out;
}

std::expected<void, std::string> write_entry(zip_t* archive, const Entry& e, const fs::path& root) {
  const fs::path path = root / e.name;
  std::error_code ec;
  fs::create_directories(e.directory ? path : path.parent_path(), ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  if (e.directory) return {};
  if (e.link) {
    if (::symlink(e.target.c_str(), path.c_str()) != 0)
      return std::unexpected(os_error_text(errno));
    return {};
  }
  FilePtr file(zip_fopen_index(archive, e.index, 0), &zip_fclose);
  if (!file) return std::unexpected(unreadable(archive));
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                     e.executable ? 0755 : 0644));
  if (!fd) return std::unexpected(os_error_text(errno));
  char buffer[1 << 16];
  while (true) {
    const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) return std::unexpected(unreadable(archive));
    if (n == 0) break;
    for (zip_int64_t done = 0; done < n;) {
      const ssize_t w = ::write(fd.get(), buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(os_error_text(errno));
      }
      done += w;
    }
  }
  if (::fsync(fd.get()) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

}  // namespace

std::expected<fs::path, std::string> unpack_package(std::string_view archive_bytes,
                                                    const fs::path& app_root,
                                                    std::string_view version) {
  if (!plain_relative(version, false) || version.find('/') != std::string_view::npos ||
      version == "current" || version.starts_with('.')) {
    return std::unexpected("`" + std::string(version) + "` can't name an update's folder");
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected("the package isn't a readable archive (" + text + ")");
  }
  ZipPtr archive(zip_open_from_source(source, ZIP_RDONLY, &error), &zip_discard);
  if (!archive) {
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected("the package isn't a readable archive (" + text + ")");
  }
  zip_error_fini(&error);
  auto entries = checked_entries(archive.get());
  if (!entries) return std::unexpected(std::move(entries.error()));

  std::error_code ec;
  fs::create_directories(app_root, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  const fs::path staging = app_root / (".unpack-" + random_suffix());
  fs::create_directory(staging, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  auto fail = [&](std::string text) -> std::expected<fs::path, std::string> {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return std::unexpected(std::move(text));
  };
  for (const Entry& e : *entries) {
    if (auto written = write_entry(archive.get(), e, staging); !written) {
      return fail(std::move(written.error()));
    }
  }
  const fs::path target = app_root / std::string(version);
  fs::remove_all(target, ec);
  if (ec) return fail(os_error_text(ec.value()));
  fs::rename(staging, target, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return target;
}

std::expected<void, std::string> switch_current(const fs::path& app_root,
                                                std::string_view version) {
  const fs::path link = app_root / (".current-" + random_suffix());
  if (::symlink(std::string(version).c_str(), link.c_str()) != 0) {
    return std::unexpected(os_error_text(errno));
  }
  std::error_code ec;
  fs::rename(link, app_root / "current", ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(link, ignored);
    return std::unexpected(os_error_text(ec.value()));
  }
  return {};
}

}  // namespace korvane::updates
