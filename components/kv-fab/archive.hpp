// The package's zip archive: written in memory from the package's files, read
// straight back as a board house unpacks it, and checked against what was
// written.
//
//   ZipTime t = package_zip_time("2026-01-02T03:04:05Z");
//   auto zip = write_package_zip(files, t);          // bytes, or "The zip couldn't be written: ..."
//   auto entries = read_package_zip(*zip);           // or "The zip can't be read: ..."
//   auto findings = check_zip_names(files, *entries); // empty when the archive is sound
//
// Every entry is deflated at level 6 at the archive's root, carries the one
// date and time, Unix mode 0100644 made by Unix, no extra field, no comment and
// no data descriptor; the UTF-8 flag only for a name with a byte above 127.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fab/files.hpp"
#include "kv-fab/order.hpp"

namespace kv_fab {

// `ArchiveEntry` (files.hpp) is one entry read back: its name as stored (UTF-8, or decoded
// from code page 437) and its uncompressed bytes, in the archive's order.

// The MS-DOS date and time words of a zip entry.
struct ZipTime {
  std::uint16_t date = 0x0021;  // 1980-01-01
  std::uint16_t time = 0;       // 00:00:00
  bool operator==(const ZipTime&) const = default;
};

// The time stamp of every entry, from a creation time written
// "YYYY-MM-DDTHH:MM:SS..." (the separators aren't looked at; each field an
// unsigned decimal with an optional "+"). Anything short, unreadable or outside
// what a zip entry holds (1980 to 2107, real month lengths, seconds to 60)
// gives 1980-01-01 00:00:00. Seconds are halved, 59 and 60 counting as 58.
ZipTime package_zip_time(std::optional<std::string_view> created);

// The archive of the files in list order, or "The zip couldn't be written: "
// and the reason. Nothing partial is returned.
std::expected<std::string, FabError> write_package_zip(const std::vector<PackageFile>& files,
                                                       ZipTime time);

// Every entry in central-directory order with its CRC-32 and declared size
// checked, or "The zip can't be read: " and the reason; never a partial list.
std::expected<std::vector<ArchiveEntry>, FabError> read_package_zip(std::string_view bytes);

// The archive's findings (errors of check "archive"): one for a different list
// of names, one per written file whose entry changed, one per name that isn't a
// plain root name, one per name clashing, ignoring ASCII case, with an earlier.
std::vector<PackageFinding> check_zip_names(const std::vector<PackageFile>& written,
                                            const std::vector<ArchiveEntry>& entries);

}  // namespace kv_fab
