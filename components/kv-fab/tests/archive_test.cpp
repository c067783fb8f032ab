// The package's archive: the time stamp, the written bytes as independent
// readers see them, the read-back's refusals and the names check.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "csv_rows.hpp"
#include "kv-fab/archive.hpp"

namespace kv_fab {
namespace {

PackageFile file(std::string name, std::string bytes) {
  return PackageFile{.name = std::move(name), .bytes = std::move(bytes), .kind = PackageFileKind::TopCopper};
}

std::vector<PackageFile> sample_files() {
  std::string gerber = "%FSLAX46Y46*%\n%MOMM*%\n";
  for (int i = 0; i < 500; ++i) gerber += "X" + std::to_string(i * 1000) + "Y0D01*\n";
  gerber += "M02*\n";
  return {file("Demo-F_Cu.gbr", gerber), file("empty.txt", ""), file("Demo-PTH.drl", "M48\nM30\n"),
          file("b\xC3\xA9.txt", "accented")};
}

std::uint16_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(const std::string& b, std::size_t at) {
  return u16(b, at) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

TEST(PackageZipTime, FieldsByPosition) {
  struct Case {
    std::optional<std::string_view> text;
    std::uint16_t date, time;
  };
  const std::uint16_t d0 = 0x0021;
  const std::vector<Case> cases = {
      {"2026-01-02T03:04:05Z", 2 + 1 * 32 + 46 * 512, 2 + 4 * 32 + 3 * 2048},
      {"2026-01-02T03:04:05", 2 + 1 * 32 + 46 * 512, 2 + 4 * 32 + 3 * 2048},  // exactly 19 bytes
      {"2026/01/02 03.04.05", 2 + 1 * 32 + 46 * 512, 2 + 4 * 32 + 3 * 2048},  // separators not looked at
      {"2026-+1-02T03:04:05", 2 + 1 * 32 + 46 * 512, 2 + 4 * 32 + 3 * 2048},  // a "+" before a field
      {"2024-02-29T23:59:59", 29 + 2 * 32 + 44 * 512, 29 + 59 * 32 + 23 * 2048},  // 59 s counts as 58
      {"2024-02-29T23:59:60", 29 + 2 * 32 + 44 * 512, 29 + 59 * 32 + 23 * 2048},
      {"1980-01-01T00:00:00", d0, 0},
      {"2107-12-31T23:59:58", 31 + 12 * 32 + 127 * 512, 29 + 59 * 32 + 23 * 2048},
      {"2023-02-29T00:00:00", d0, 0},  // not a leap year
      {"1900-02-29T00:00:00", d0, 0},
      {"2000-02-29T00:00:00", 29 + 2 * 32 + 20 * 512, 0},  // a leap year by the 400 rule
      {"2026-04-31T00:00:00", d0, 0},
      {"1979-12-31T23:59:59", d0, 0},
      {"2108-01-01T00:00:00", d0, 0},
      {"2026-13-01T00:00:00", d0, 0},
      {"2026-01-01T24:00:00", d0, 0},
      {"2026-01-01T00:60:00", d0, 0},
      {"2026-01-01T00:00:61", d0, 0},
      {"2026-01-00T00:00:00", d0, 0},
      {"2026-01-02T03:04:0", d0, 0},  // too short
      {"2026-01-02T03:04:-5", d0, 0},
      {"2026-01-02T03:04:+", d0, 0},
      {"20\xC3\xA9-01-02T03:04:05", d0, 0},
      {"", d0, 0},
      {std::nullopt, d0, 0},
  };
  for (const auto& c : cases) {
    const ZipTime t = package_zip_time(c.text);
    EXPECT_EQ(t.date, c.date) << (c.text ? *c.text : "none");
    EXPECT_EQ(t.time, c.time) << (c.text ? *c.text : "none");
  }
}

TEST(PackageZip, RoundTripKeepsNamesBytesAndOrder) {
  const auto files = sample_files();
  const auto zip = write_package_zip(files, package_zip_time("2026-01-02T03:04:05Z"));
  ASSERT_TRUE(zip.has_value()) << zip.error().message;
  const auto entries = read_package_zip(*zip);
  ASSERT_TRUE(entries.has_value()) << entries.error().message;
  ASSERT_EQ(entries->size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ((*entries)[i].name, files[i].name);
    EXPECT_EQ((*entries)[i].content, files[i].bytes);
  }
  EXPECT_TRUE(check_zip_names(files, *entries).size() == 1);  // only the accented name
  // Two runs give the same bytes.
  EXPECT_EQ(*zip, *write_package_zip(files, package_zip_time("2026-01-02T03:04:05Z")));
}

// Every local header: deflate, the one date and time, sizes and checksum in
// the header (no data descriptor), no extra field, the UTF-8 flag only on the
// name with a byte above 127; the central directory: made by Unix, mode
// 0100644, no extra field or comment.
TEST(PackageZip, HeadersCarryTheFixedSettings) {
  const auto files = sample_files();
  const ZipTime t = package_zip_time("2026-01-02T03:04:05Z");
  const auto zip = write_package_zip(files, t);
  ASSERT_TRUE(zip.has_value());
  const std::string& b = *zip;
  std::size_t at = 0;
  for (const auto& f : files) {
    ASSERT_EQ(u32(b, at), 0x04034b50u) << f.name;
    const bool wide = f.name.find('\xC3') != std::string::npos;
    EXPECT_EQ(u16(b, at + 6), wide ? 0x0800 : 0) << f.name;
    EXPECT_EQ(u16(b, at + 8), 8) << f.name;
    EXPECT_EQ(u16(b, at + 10), t.time);
    EXPECT_EQ(u16(b, at + 12), t.date);
    EXPECT_EQ(u32(b, at + 22), f.bytes.size()) << f.name;
    const std::uint32_t packed = u32(b, at + 18);
    EXPECT_EQ(b.substr(at + 30, u16(b, at + 26)), f.name);
    EXPECT_EQ(u16(b, at + 28), 0) << f.name;
    at += 30 + u16(b, at + 26) + u16(b, at + 28) + packed;
  }
  for (const auto& f : files) {
    ASSERT_EQ(u32(b, at), 0x02014b50u) << f.name;
    EXPECT_EQ(u16(b, at + 4) >> 8, 3) << f.name;
    EXPECT_EQ(u32(b, at + 38), 0100644u << 16) << f.name;
    EXPECT_EQ(u16(b, at + 30), 0) << f.name;
    EXPECT_EQ(u16(b, at + 32), 0) << f.name;
    at += 46 + u16(b, at + 28) + u16(b, at + 30) + u16(b, at + 32);
  }
  ASSERT_EQ(u32(b, at), 0x06054b50u);
  EXPECT_EQ(u16(b, at + 20), 0);  // no archive comment
  EXPECT_EQ(at + 22, b.size());
}

TEST(PackageZip, PythonAndUnzipReadIt) {
  const auto files = sample_files();
  const auto zip = write_package_zip(files, package_zip_time("2026-01-02T03:04:05Z"));
  ASSERT_TRUE(zip.has_value());
  const std::string out = testing::run_script(KV_TEST_DATA_DIR "/zip_entries.py", *zip);
  // Names, methods, modes, one date (seconds halved), flags, extras and hosts.
  std::vector<std::string> lines;
  for (std::size_t from = 0, nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1)
    lines.push_back(out.substr(from, nl - from));
  ASSERT_EQ(lines.size(), files.size() + 1) << out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string flags = files[i].name.find('\xC3') != std::string::npos ? "2048" : "0";
    EXPECT_EQ(lines[i].substr(0, lines[i].rfind('|')),
              files[i].name + "|8|100644|2026-1-2-3-4-4|" + flags + "|0|0|3");
  }
  EXPECT_EQ(lines[1].substr(lines[1].rfind('|') + 1),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(lines.back(), "ok");

  const auto path = std::filesystem::temp_directory_path() / ("kv-fab-zip-" + std::to_string(::getpid()) + ".zip");
  { std::ofstream(path, std::ios::binary) << *zip; }
  EXPECT_EQ(std::system(("unzip -tq '" + path.string() + "' > /dev/null").c_str()), 0);
  std::filesystem::remove(path);
}

TEST(PackageZip, EmptyListIsTheEndRecordAlone) {
  const auto zip = write_package_zip({}, ZipTime{});
  ASSERT_TRUE(zip.has_value());
  EXPECT_EQ(*zip, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  const auto entries = read_package_zip(*zip);
  ASSERT_TRUE(entries.has_value()) << entries.error().message;
  EXPECT_TRUE(entries->empty());
  EXPECT_TRUE(check_zip_names({}, *entries).empty());
}

TEST(PackageZip, WriterRefusals) {
  struct Case {
    std::vector<PackageFile> files;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{file("a.gbr", "1"), file("b.gbr", "2"), file("a.gbr", "3")},
       "The zip couldn't be written: invalid Zip archive: Duplicate filename: a.gbr"},
      {{file(std::string(65506, 'n'), "")},
       "The zip couldn't be written: invalid Zip archive: ZipLocalBlock + filename + extra fields must be "
       "less than 64KiB when combined"},
      {{file(std::string("a\0b", 3), ""), file(std::string("a\0c", 3), "")},
       "The zip couldn't be written: a file name holds a zero byte"},
  };
  for (const auto& c : cases) {
    const auto zip = write_package_zip(c.files, ZipTime{});
    ASSERT_FALSE(zip.has_value());
    EXPECT_EQ(zip.error().message, c.message);
    EXPECT_EQ(zip.error().kind, FabError::Kind::Archive);
  }
  // Names differing only by case are written; the names check reports them.
  const std::vector<PackageFile> cased{file("Top.GTL", "1"), file("top.gtl", "2")};
  const auto zip = write_package_zip(cased, ZipTime{});
  ASSERT_TRUE(zip.has_value());
  EXPECT_EQ(read_package_zip(*zip)->size(), 2u);
  // A name one byte shorter than the limit is written.
  EXPECT_TRUE(write_package_zip({file(std::string(65505, 'n'), "x")}, ZipTime{}).has_value());
  for (const std::string name : {"", "dir/", "/abs", "a\\b", "..", "\xF6q", "\xC3\xA7\xC3\xA7\x03", "\xC3\xA7"}) {
    const auto z = write_package_zip({file(name, "x")}, ZipTime{});
    ASSERT_TRUE(z.has_value()) << name << ": " << z.error().message;
    const auto back = read_package_zip(*z);
    ASSERT_TRUE(back.has_value()) << name << ": " << back.error().message;
    EXPECT_EQ(back->at(0).content, "x") << name;
  }
}

// Lists of distinct names, odd ones among them, write and read back.
TEST(PackageZip, OddDistinctNamesRoundTrip) {
  const std::vector<std::vector<PackageFile>> lists = {
      {file("o-\xC2\xA0", std::string(75, 'a')), file("", ""), file("o-\xFF\xFF\xFF", "b")},
      {file("\xC3\xA7\xC3\xA7\x03", "a"), file("4", "b")},
  };
  // A name that isn't UTF-8 reads, byte 255 being U+00A0 in code page 437,
  // as the first one: the library refuses it as a second entry of that name.
  const auto same = write_package_zip({file("o-\xC2\xA0", "a"), file("o-\xFF", "b")}, ZipTime{});
  ASSERT_FALSE(same.has_value());
  EXPECT_EQ(same.error().message, "The zip couldn't be written: File already exists");
  for (const auto& files : lists) {
    const auto zip = write_package_zip(files, ZipTime{});
    ASSERT_TRUE(zip.has_value()) << zip.error().message;
    const auto back = read_package_zip(*zip);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    ASSERT_EQ(back->size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ((*back)[i].content, files[i].bytes);
  }
}

TEST(PackageZip, ReaderRefusesDamage) {
  const auto files = sample_files();
  const auto zip = write_package_zip(files, ZipTime{});
  ASSERT_TRUE(zip.has_value());
  const std::string& b = *zip;
  // Where the first entry's stored data lies.
  const std::size_t data = 30 + u16(b, 26) + u16(b, 28);
  const std::size_t packed = u32(b, 18);

  std::string flipped_crc = b;
  flipped_crc[14] ^= 0x01;  // the local header's checksum is not what the reader trusts
  std::size_t central = b.find(std::string("PK\x01\x02", 4));
  flipped_crc[central + 16] ^= 0x01;  // the central directory's is
  const auto crc = read_package_zip(flipped_crc);
  ASSERT_FALSE(crc.has_value());
  EXPECT_EQ(crc.error().message, "The zip can't be read: Invalid checksum");

  // A byte flipped in the deflate stream: the checksum or the inflater fails.
  std::string flipped_data = b;
  flipped_data[data + packed / 2] ^= 0x10;
  const auto broken = read_package_zip(flipped_data);
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().message.starts_with("The zip can't be read: ")) << broken.error().message;

  // Declared smaller than it inflates to, in both headers.
  std::string grown = b;
  const auto shrink = [&](std::size_t at) {
    const std::uint32_t size = u32(grown, at) - 1;
    for (int k = 0; k < 4; ++k) grown[at + k] = static_cast<char>((size >> (8 * k)) & 0xFF);
  };
  shrink(22);
  shrink(central + 24);
  const auto larger = read_package_zip(grown);
  ASSERT_FALSE(larger.has_value());
  EXPECT_EQ(larger.error().message, "The zip can't be read: File is larger than its declared uncompressed size");

  // Cut anywhere in the central directory or the end record.
  for (std::size_t cut = central; cut < b.size(); cut += 7) {
    const auto r = read_package_zip(std::string_view(b).substr(0, cut));
    ASSERT_FALSE(r.has_value()) << cut;
    EXPECT_TRUE(r.error().message.starts_with("The zip can't be read: invalid Zip archive: ") ||
                r.error().message.starts_with("The zip can't be read: unsupported Zip archive: "))
        << r.error().message;
  }
  const auto nothing = read_package_zip("");
  ASSERT_FALSE(nothing.has_value());
  EXPECT_TRUE(nothing.error().message.starts_with("The zip can't be read: invalid Zip archive: "));
}

TEST(PackageZip, NamesNotUtf8ReadAsCodePage437) {
  auto zip = write_package_zip({file("aXY.txt", "x")}, ZipTime{});
  ASSERT_TRUE(zip.has_value());
  // The same name with two bytes that start no UTF-8 character, in both headers.
  for (std::size_t at = 0; (at = zip->find("aXY", at)) != std::string::npos; at += 3) {
    (*zip)[at + 1] = '\x82';
    (*zip)[at + 2] = '\xE1';
  }
  const auto entries = read_package_zip(*zip);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->at(0).name, "a\xC3\xA9\xC3\x9F.txt");  // é, ß
}

PackageFinding archive(std::string message, std::optional<std::string> name) {
  return PackageFinding{.at = std::nullopt, .message = std::move(message), .file = std::move(name),
                        .severity = Severity::Error, .check = PackageCheck::Archive};
}

ArchiveEntry entry(std::string name, std::string content) { return ArchiveEntry{std::move(name), std::move(content)}; }

std::string not_plain(const std::string& n) {
  return n + " isn't a plain file name at the zip's root: fabs want letters, digits, '-', '_' and '.' only.";
}
std::string clash(const std::string& n) {
  return "Two files in the zip are called " + n + ", ignoring case, which fabs and Windows don't tell apart.";
}

TEST(CheckZipNames, Findings) {
  struct Case {
    std::vector<PackageFile> written;
    std::vector<ArchiveEntry> entries;
    std::vector<PackageFinding> findings;
  };
  const std::vector<Case> cases = {
      {{file("a.gbr", "1"), file("b.gbr", "2")},
       {entry("b.gbr", "2"), entry("a.gbr", "1")},
       {archive("The zip holds b.gbr, a.gbr where a.gbr, b.gbr were written.", std::nullopt)}},
      {{file("a.gbr", "1"), file("b.gbr", "2"), file("c.gbr", "3")},
       {entry("a.gbr", "1"), entry("c.gbr", "3")},
       {archive("The zip holds a.gbr, c.gbr where a.gbr, b.gbr, c.gbr were written.", std::nullopt)}},
      {{file("a.gbr", "1"), file("b.gbr", "2")},
       {entry("a.gbr", "1"), entry("b.gbr", "22")},
       {archive("b.gbr changed in the zip.", "b.gbr")}},
      {{file("a.gbr", "1")}, {entry("a.gbr", "2")}, {archive("a.gbr changed in the zip.", "a.gbr")}},
      {{file("gerbers/top.gtl", "")}, {entry("gerbers/top.gtl", "")},
       {archive(not_plain("gerbers/top.gtl"), "gerbers/top.gtl")}},
      {{file("Board Top.gtl", "")}, {entry("Board Top.gtl", "")},
       {archive(not_plain("Board Top.gtl"), "Board Top.gtl")}},
      {{file("\xC3\xA9t.gtl", "")}, {entry("\xC3\xA9t.gtl", "")}, {archive(not_plain("\xC3\xA9t.gtl"), "\xC3\xA9t.gtl")}},
      {{file("Top.GTL", "1"), file("top.gtl", "2")},
       {entry("Top.GTL", "1"), entry("top.gtl", "2")},
       {archive(clash("top.gtl"), "top.gtl")}},
      {{}, {entry("A.g", ""), entry("a.g", ""), entry("a.G", "")},
       {archive("The zip holds A.g, a.g, a.G where  were written.", std::nullopt), archive(clash("a.g"), "a.g"),
        archive(clash("a.G"), "a.G")}},
      // Exactly equal names clash too; a name that isn't plain still takes part.
      {{file("a b", "1"), file("a b", "1")},
       {entry("a b", "1"), entry("A b", "1")},
       {archive("The zip holds a b, A b where a b, a b were written.", std::nullopt),
        archive(not_plain("a b"), "a b"), archive(not_plain("A b"), "A b"), archive(clash("A b"), "A b")}},
      // Only letters, digits, "-", "_" and "." are plain; the empty name is.
      {{file("", ""), file("a-_.9Z", "")}, {entry("", ""), entry("a-_.9Z", "")}, {}},
      {{}, {}, {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(check_zip_names(cases[i].written, cases[i].entries), cases[i].findings) << "case " << i;
  for (const char c : std::string("+ ~\\:*?\"<>|\t")) {
    const std::string name = std::string("a") + c;
    EXPECT_EQ(check_zip_names({file(name, "")}, {entry(name, "")}).size(), 1u) << name;
  }
}

}  // namespace
}  // namespace kv_fab
