#include "kv-fab/archive.hpp"
#include "kv-fab/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_set>

#include <zip.h>
#include <zlib.h>

namespace kv_fab {
namespace {

FabError written_error(std::string_view reason) {
  return FabError{.kind = FabError::Kind::Archive,
                  .message = "The zip couldn't be written: " + std::string(reason)};
}

FabError read_error(std::string_view reason) {
  return FabError{.kind = FabError::Kind::Archive,
                  .message = "The zip can't be read: " + std::string(reason)};
}

// An unsigned decimal with an optional leading "+", nothing else.
std::optional<std::uint32_t> parse_field(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

std::uint32_t month_length(std::uint32_t year, std::uint32_t month) {
  static constexpr std::array<std::uint32_t, 12> DAYS{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : DAYS[month - 1];
}

// The end-of-central-directory record of an archive without entries.
std::string empty_archive() { return std::string("PK\x05\x06", 4) + std::string(18, '\0'); }

// Code page 437's characters for the bytes 128 to 255; the lower half is ASCII.
constexpr std::array<char16_t, 128> CP437_HIGH{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string entry_name(std::string_view raw) {
  if (is_utf8(raw)) return std::string(raw);
  std::string out;
  out.reserve(raw.size() * 2);
  for (const char ch : raw) {
    const auto b = static_cast<unsigned char>(ch);
    append_utf8(out, b < 0x80 ? char32_t{b} : char32_t{CP437_HIGH[b - 0x80]});
  }
  return out;
}

// The reader's reason for an archive it can't open: structure faults read
// "invalid Zip archive: ...", what the format allows but isn't handled here
// "unsupported Zip archive: ...".
std::string open_reason(zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  const std::string text = zip_error_strerror(error);
  switch (code) {
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
      return "unsupported Zip archive: " + text;
    case ZIP_ER_MEMORY:
      return text;
    default:
      return "invalid Zip archive: " + text;
  }
}

std::string entry_reason(zip_error_t* error) {
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_CRC:
      return "Invalid checksum";
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_MULTIDISK:
      return std::string("unsupported Zip archive: ") + zip_error_strerror(error);
    default:
      return std::string("invalid Zip archive: ") + zip_error_strerror(error);
  }
}

struct ArchiveCloser {
  void operator()(zip_t* a) const { zip_discard(a); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

bool plain_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

std::string join_names(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

PackageFinding archive_finding(std::string message, std::optional<std::string> file) {
  return PackageFinding{.at = std::nullopt,
                        .message = std::move(message),
                        .file = std::move(file),
                        .severity = Severity::Error,
                        .check = PackageCheck::Archive};
}

}  // namespace

ZipTime package_zip_time(std::optional<std::string_view> created) {
  if (!created || created->size() < 19) return {};
  const std::string_view t = *created;
  const auto field = [&](std::size_t from, std::size_t length) { return parse_field(t.substr(from, length)); };
  const auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
  const auto hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return {};
  if (*year < 1980 || *year > 2107 || *month < 1 || *month > 12 || *day < 1 ||
      *day > month_length(*year, *month) || *hour > 23 || *minute > 59 || *second > 60)
    return {};
  const std::uint32_t halves = std::min<std::uint32_t>(*second, 58) / 2;
  return ZipTime{.date = static_cast<std::uint16_t>(*day + *month * 32 + (*year - 1980) * 512),
                 .time = static_cast<std::uint16_t>(halves + *minute * 32 + *hour * 2048)};
}

std::expected<std::string, FabError> write_package_zip(const std::vector<PackageFile>& files,
                                                       ZipTime time) {
  // The refusals the archive's format imposes, with their own sentences,
  // before the library sees anything.
  std::unordered_set<std::string_view> names;
  for (const auto& f : files) {
    if (!names.insert(f.name).second)
      return std::unexpected(written_error("invalid Zip archive: Duplicate filename: " + f.name));
    if (f.name.size() >= 65506)
      return std::unexpected(written_error(
          "invalid Zip archive: ZipLocalBlock + filename + extra fields must be less than 64KiB when combined"));
    if (f.bytes.size() >= 0xFFFFFFFFull) return std::unexpected(written_error("Large file option has not been set"));
    // The library takes names as C strings: a zero byte would cut the name
    // short and store another file's name.
    if (f.name.find('\0') != std::string::npos)
      return std::unexpected(written_error("a file name holds a zero byte"));
  }
  // The library writes nothing at all for an archive without entries.
  if (files.empty()) return empty_archive();

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) {
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(written_error(reason));
  }
  // The buffer outlives the archive: the finished bytes are read from it.
  zip_source_keep(buffer);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> buffer_owner(buffer, &zip_source_free);
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
  if (!archive) {
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(written_error(reason));
  }
  zip_error_fini(&error);
  const auto failed = [&] { return std::unexpected(written_error(zip_strerror(archive.get()))); };

  for (const auto& f : files) {
    // The library reads the file's bytes when the archive is closed; they
    // stay in the caller's list until then.
    zip_source_t* data = zip_source_buffer(archive.get(), f.bytes.data(), f.bytes.size(), 0);
    if (data == nullptr) return failed();
    // The UTF-8 flag marks a name with a byte above 127; bytes that aren't
    // UTF-8 at all are stored as they are, without it (readers take them as
    // code page 437).
    const bool wide = std::any_of(f.name.begin(), f.name.end(), [](char c) { return static_cast<unsigned char>(c) > 127; }) &&
                      is_utf8(f.name);
    zip_int64_t index = zip_file_add(archive.get(), f.name.c_str(), data, wide ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS);
    // The library refuses to mark as UTF-8 a name holding control characters;
    // such a name is stored as it is, unmarked, and still reads back the same.
    if (index < 0 && wide && zip_error_code_zip(zip_get_error(archive.get())) == ZIP_ER_INVAL) {
      zip_error_clear(archive.get());
      index = zip_file_add(archive.get(), f.name.c_str(), data, ZIP_FL_ENC_GUESS);
    }
    if (index < 0) {
      zip_source_free(data);
      return failed();
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive.get(), i, ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_dostime(archive.get(), i, time.time, time.date, 0) != 0 ||
        zip_file_set_external_attributes(archive.get(), i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0)
      return failed();
  }
  if (zip_close(archive.get()) != 0) return failed();
  archive.release();  // closed and freed by zip_close

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0)
    return std::unexpected(written_error(zip_error_strerror(zip_source_error(buffer))));
  std::string out(static_cast<std::size_t>(st.size), '\0');
  const zip_int64_t got = zip_source_read(buffer, out.data(), st.size);
  zip_source_close(buffer);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size)
    return std::unexpected(written_error(zip_error_strerror(zip_source_error(buffer))));
  return out;
}

std::expected<std::vector<ArchiveEntry>, FabError> read_package_zip(std::string_view bytes) {
  // The library takes no bytes at all for an archive without entries; a
  // reader of the format finds no end record there.
  if (bytes.empty()) return std::unexpected(read_error("invalid Zip archive: Not a zip archive"));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(read_error(reason));
  }
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    std::string reason = open_reason(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    return std::unexpected(read_error(reason));
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::vector<ArchiveEntry> entries;
  entries.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t n = 0; n < count; ++n) {
    const auto i = static_cast<zip_uint64_t>(n);
    const char* raw = zip_get_name(archive.get(), i, ZIP_FL_ENC_RAW);
    zip_stat_t st;
    zip_stat_init(&st);
    if (raw == nullptr || zip_stat_index(archive.get(), i, 0, &st) != 0)
      return std::unexpected(read_error(entry_reason(zip_get_error(archive.get()))));
    ArchiveEntry entry{.name = entry_name(raw), .content = {}};
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), i, 0));
    if (!file) return std::unexpected(read_error(entry_reason(zip_get_error(archive.get()))));
    const zip_uint64_t declared = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
    std::array<char, 1 << 16> chunk{};
    uLong crc = crc32(0, nullptr, 0);
    while (true) {
      const zip_int64_t got = zip_fread(file.get(), chunk.data(), chunk.size());
      if (got < 0) return std::unexpected(read_error(entry_reason(zip_file_get_error(file.get()))));
      if (got == 0) break;
      if (entry.content.size() + static_cast<std::size_t>(got) > declared)
        return std::unexpected(read_error("File is larger than its declared uncompressed size"));
      entry.content.append(chunk.data(), static_cast<std::size_t>(got));
      crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(got));
    }
    // The library checks the checksum as the data ends; this holds for an
    // entry it took as stored without one, too.
    if ((st.valid & ZIP_STAT_CRC) != 0 && crc != st.crc) return std::unexpected(read_error("Invalid checksum"));
    if (entry.content.size() != declared) return std::unexpected(read_error("Invalid checksum"));
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<PackageFinding> check_zip_names(const std::vector<PackageFile>& written,
                                            const std::vector<ArchiveEntry>& entries) {
  std::vector<PackageFinding> findings;
  std::vector<std::string_view> entry_names, written_names;
  for (const auto& e : entries) entry_names.push_back(e.name);
  for (const auto& f : written) written_names.push_back(f.name);
  if (entry_names != written_names)
    findings.push_back(archive_finding(
        "The zip holds " + join_names(entry_names) + " where " + join_names(written_names) + " were written.",
        std::nullopt));

  for (const auto& f : written) {
    const auto e = std::find_if(entries.begin(), entries.end(), [&](const ArchiveEntry& a) { return a.name == f.name; });
    if (e != entries.end() && e->content != f.bytes)
      findings.push_back(archive_finding(f.name + " changed in the zip.", f.name));
  }

  std::unordered_set<std::string> seen;
  for (const auto& e : entries) {
    // Any byte outside the plain set fails, so a non-ASCII character fails
    // at its first byte.
    if (!std::all_of(e.name.begin(), e.name.end(), plain_name_char))
      findings.push_back(archive_finding(e.name +
                                             " isn't a plain file name at the zip's root: fabs want letters, "
                                             "digits, '-', '_' and '.' only.",
                                         e.name));
    std::string folded = e.name;
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!seen.insert(std::move(folded)).second)
      findings.push_back(archive_finding(
          "Two files in the zip are called " + e.name + ", ignoring case, which fabs and Windows don't tell apart.",
          e.name));
  }
  return findings;
}

}  // namespace kv_fab
