// The steps of the package job after the plan: every planned file written at
// once on threads of its own, the archived ones zipped in memory, the zip read
// straight back and its names checked.
//
//   auto written = write_package_files(plan.files, writer);   // archive list, then beside list
//   auto zipped = zip_and_unzip(std::move(*written), plan.files, plan.created);
//   zipped->archive;    // the zip's bytes
//   zipped->findings;   // check_zip_names's
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fab/archive.hpp"
#include "kv-fab/files.hpp"
#include "kv-fab/order.hpp"

namespace kv_fab {

// Writes one planned file; it may run beside the writers of the other files.
using PackageFileWriter = std::function<std::expected<PackageFile, FabError>(const PlannedFile&)>;

// The files of the archive list, then of the beside list, one thread each,
// under the "write" timer with "  write {name}" per file; the files in list
// order, or the first error in list order, whichever writer failed first.
std::expected<std::vector<PackageFile>, FabError> write_package_files(const PlannedFiles& files,
                                                                      const PackageFileWriter& write);

// The package once zipped and read back.
struct ZippedPackage {
  std::string archive;                  // the zip's bytes
  std::vector<PackageFile> archived;    // the files in the zip, in written order
  std::vector<PackageFile> beside;      // the files kept beside it
  std::vector<ArchiveEntry> entries;    // what the zip gives back
  std::vector<PackageFinding> findings; // of the names check
};

// The written files split by the archive list's exact names, the archived
// ones zipped with the creation time's stamp and read back (the "zip and
// unzip" timer), then their names checked. Fails with the zip's sentence.
std::expected<ZippedPackage, FabError> zip_and_unzip(std::vector<PackageFile> written, const PlannedFiles& files,
                                                     std::optional<std::string_view> created);

}  // namespace kv_fab
