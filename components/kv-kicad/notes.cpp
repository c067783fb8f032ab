#include "kv-kicad/notes.hpp"

#include "kv-kicad/order.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

namespace kv_kicad {

namespace fs = std::filesystem;

void push_unique_note(std::vector<KicadNote>& notes, std::uint8_t level, std::string text) {
  for (const KicadNote& note : notes) {
    if (note.text == text) return;  // the level takes no part: the first note stays
  }
  notes.push_back(KicadNote{std::move(text), level});
}

void push_info_note(std::vector<KicadNote>& notes, std::string_view text) {
  push_unique_note(notes, NOTE_INFO, std::string(text));
}

void push_warning_note(std::vector<KicadNote>& notes, std::string_view text) {
  push_unique_note(notes, NOTE_WARNING, std::string(text));
}

void append_notes(std::vector<KicadNote>& notes, std::vector<KicadNote> other) {
  for (KicadNote& note : other) push_unique_note(notes, note.level, std::move(note.text));
}

std::vector<KicadNote> finish_notes(std::vector<KicadNote> notes) {
  stable_sort_by(notes, compare_kicad_notes);
  return notes;
}

std::string lib_id_library(std::string_view id) {
  const auto colon = id.find(':');
  if (colon == std::string_view::npos) return "project";
  return std::string(id.substr(0, colon));
}

namespace {

// Each maximal ill-formed subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++p;
      continue;
    }
    int n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    int good = n == 0 ? 0 : 1;
    while (good > 0 && good < n && p + good < end) {
      const unsigned char b = p[good];
      if (good == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
      ++good;
    }
    if (n != 0 && good == n) {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
      p += n;
    } else {
      out += "\xEF\xBF\xBD";
      p += std::max(good, 1);
    }
  }
  return out;
}

std::string one_decimal(double value) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
  return std::string(buf, result.ptr);
}

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

constexpr std::uint64_t MIB = 1'048'576;

std::string size_message(const std::string& label, std::uint64_t size, std::uint64_t cap) {
  return label + " is " + one_decimal(static_cast<double>(size) / static_cast<double>(MIB)) +
         " MB; files over " + std::to_string(cap / MIB) + " MB aren't read";
}

}  // namespace

std::string file_label(const fs::path& path) {
  // The last component that names something: trailing separators and "."
  // name the folder before them.
  fs::path name;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    name = part;
  }
  if (name.empty() || name == ".." || name == path.root_directory() || name == path.root_name()) {
    return utf8_lossy(path.native());
  }
  return utf8_lossy(name.native());
}

std::expected<std::string, std::string> read_capped_file(std::uint64_t& total, const fs::path& path,
                                                         std::uint64_t cap) {
  const std::string label = file_label(path);
  const std::string unreadable = "couldn't read " + label + ": ";
  // Opened without blocking and checked on the open descriptor, so a FIFO or
  // device named by an imported project is refused at once, never waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(unreadable + errno_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat meta {};
  if (::fstat(fd, &meta) != 0) return std::unexpected(unreadable + errno_text(errno));
  if (!S_ISREG(meta.st_mode)) return std::unexpected(unreadable + "it isn't a regular file");
  const auto size = static_cast<std::uint64_t>(meta.st_size);
  if (size > cap) return std::unexpected(size_message(label, size, cap));
  // The total keeps a refused file's size: every later file of the import is
  // refused the same way.
  total += size;
  if (total > IMPORT_TOTAL_BYTES) {
    return std::unexpected("the files are over " + std::to_string(IMPORT_TOTAL_BYTES / MIB) +
                           " MB together");
  }
  // Never more than the cap and one byte, whatever the metadata said: a file
  // that grew past its cap gets the size message with what was read.
  const std::uint64_t limit = cap == UINT64_MAX ? cap : cap + 1;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  char chunk[65536];
  while (bytes.size() < limit) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, limit - bytes.size()));
    const ssize_t got = ::read(fd, chunk, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(unreadable + errno_text(errno));
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  if (bytes.size() > cap) return std::unexpected(size_message(label, bytes.size(), cap));
  return bytes;
}

}  // namespace kv_kicad
